// Saved games: names and listing, the file a save writes, loads that put every part back, refusals
// that change nothing, and writes that fail halfway.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/Format.h"
#include "app/ZorCD.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorFolderIndex.h"
#include "app/ZorMain.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSaveRecord.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "tests/support/InterpFixture.h"
#include "tests/support/OutsideLink.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/SaveFile.h"
#include "tests/writers/SaveRecord.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSuiveur.h"

namespace {

using fixtures::SaveFileState;
using fixtures::SaveFileText;

std::tm FixedClock() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 18;
  t.tm_min = 30;
  t.tm_sec = 5;
  return t;
}

class ZorSaveTest : public testsupport::InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ZorSave_SetClock(&FixedClock);
    ZorSave_SetProfil(0);
    // Views 1 to 9; view 1 leads to 3 and view 3 to 2.
    fixtures::WamLayout scene = fixtures::WamViewsScene({1, 2, 3, 4, 5, 6, 7, 8, 9});
    scene.lieux[0].vues[0].zones = {{1, 3, "vers3", false, fixtures::WamSquareZone(0.0f, 0.0f, 0.2f)}};
    scene.lieux[0].vues[2].zones = {{1, 2, "vers2", false, fixtures::WamSquareZone(1.0f, 0.0f, 0.2f)}};
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWamPath("village.wam")), fixtures::WamBytes(scene)));
    WriteChapter(50, {"/INIT", "/set(X=5)", "/FININIT"});
    WriteChapter(0, {"/INIT", "/FININIT"});
    std::filesystem::create_directories(folder_.Path() + "/Datas/save");
    std::filesystem::create_directories(folder_.Path() + "/Datas/menu/spr_1024/32bits/save");
    ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/Datas/spr/plein.spr",
                                    fixtures::SprBankFile({fixtures::SprPicture::Filled(4, 4, 0xFF0000)})));
    for (int i = 0; i < 16; ++i) ZorDial_AddPersoJoueur("Hero" + std::to_string(i));
    ZorDial_SetPlayerName("Hero0");
    ZorConfig_Get().logFile = true;
    // The screen a menu keeps when it opens, which the thumbnail is made of.
    ZorDisplay_SaveScreen();
    testsupport::CapturedLines().clear();
  }
  void TearDown() override {
    ZorSave_SetClock(nullptr);
    ZorFile_SetReplaceFault(-1);
    ZorSpr_CloseBank(ZorSpr_PleinEcran());
    ZorSpr_PleinEcran().clear();
    InterpTest::TearDown();
  }

  // The state a described save gives, as a test of the fixture's slots sees it.
  static SaveFileState Full() {
    SaveFileState s = fixtures::FullSaveState();
    s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kLoading))] = 0;
    // A request to quit, which a load never carries over.
    s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kExit))] = 0;
    s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kChapter))] = s.chapitre;
    // The fourth of the heroes a game starts with.
    s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kPlayerName))] = 3;
    // A walk under way, to a view of the scene.
    s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kNextVue))] = 2;
    s.zones = {{2, 1, 3, 0}, {3, 1, 1, 1}};
    return s;
  }
  CString SavePath(const std::string& name) { return ZorFile_GetSavePath(CString(name)); }
  std::string SaveFile(const std::string& name) { return Read("Datas/save/" + name); }
  void WriteSave(const std::string& name, const std::string& text) { Write("Datas/save/" + name, text); }
  // What the game holds, as a quick save writes it.
  std::string Snapshot() {
    EXPECT_TRUE(ZorSave_Save(SavePath("quick9_9.sav")));
    return SaveFile("quick9_9.sav") + "|" + ZorWam_GetName() + "|" + ZorDial_GetPlayerName();
  }
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.Path()))
      if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().string());
    return found;
  }
};

TEST_F(ZorSaveTest, NamesListingAndHeader) {
  struct Case {
    std::vector<int> present;
    const char* newName;
    const char* listed;
  };
  const Case cases[] = {
      {{1, 2}, "Datas\\save\\game0_3.sav", "Datas\\save\\game0_2.sav"},
      {{2}, "Datas\\save\\game0_1.sav", "Datas\\save\\game0_2.sav"},
      {{}, "Datas\\save\\game0_1.sav", "Rien"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_.Path() + "/Datas/save");
    std::filesystem::create_directories(folder_.Path() + "/Datas/save");
    for (int slot : c.present) WriteSave("game0_" + std::to_string(slot) + ".sav", "x\n");
    EXPECT_EQ(std::string(ZorSave_GetNewName()), c.newName);
    EXPECT_EQ(std::string(ZorSave_ListSaves()), c.listed);
  }
  ZorSave_SetProfil(4);
  EXPECT_EQ(ZorSave_GetProfil(), 4);
  EXPECT_EQ(std::string(ZorSave_GameSavePath(3)), "Datas\\save\\game4_3.sav");
  EXPECT_EQ(std::string(ZorSave_QuickSavePath(2)), "Datas\\save\\quick4_2.sav");
  EXPECT_EQ(std::string(ZorSave_ThumbnailPath(ZorSave_GameSavePath(3))),
            "Datas\\menu\\spr_1024\\32bits\\save\\game4_3.sav.spr");
  for (const char* quick : {"quick0_1.sav", "Datas\\save\\quick12_34.sav"})
    EXPECT_TRUE(ZorSave_IsQuickSaveName(quick)) << quick;
  for (const char* other : {"game0_1.sav", "quick_1.sav", "quick0_.sav", "quick0_1.sa", "quicka_1.sav", "quick0_1x.sav"})
    EXPECT_FALSE(ZorSave_IsQuickSaveName(other)) << other;
  WriteSave("h.sav", "CurrentCD = 1\r\nDateAndTime = 01/02/03 04:05:06\r\n");
  EXPECT_EQ(std::string(ZorSave_ReadHeader(SavePath("h.sav"))), "01/02/03 04:05:06");
  EXPECT_EQ(std::string(ZorSave_ReadHeader(SavePath("absent.sav"))), "");
  // A huge file without a line end, a header line without an end, and a header before a huge tail:
  // only the file's start is read (sparse files, so nothing of their size is written).
  WriteSave("huge.sav", "");
  std::filesystem::resize_file(folder_.Path() + "/Datas/save/huge.sav", uintmax_t{2} << 30);
  EXPECT_EQ(std::string(ZorSave_ReadHeader(SavePath("huge.sav"))), "");
  WriteSave("long.sav", "CurrentCD = 1\nDateAndTime = " + std::string(1 << 20, 'x'));
  EXPECT_LE(ZorSave_ReadHeader(SavePath("long.sav")).size(), 4096u);
  WriteSave("tail.sav", "CurrentCD = 1\nDateAndTime = 01/02/03 04:05:06\n");
  std::filesystem::resize_file(folder_.Path() + "/Datas/save/tail.sav", uintmax_t{2} << 30);
  EXPECT_EQ(std::string(ZorSave_ReadHeader(SavePath("tail.sav"))), "01/02/03 04:05:06");
}

// The save a profile goes on from is its most recently written game save, wherever the numbering
// has gaps: one made in a gap, or the newest above a gap left open. Equal times (a file system
// that keeps them in 2-second steps gives many) go to the higher slot. Quick saves, other
// profiles' saves, thumbnails and the empty claim of a name are never taken.
TEST_F(ZorSaveTest, TheListedSaveIsTheMostRecentGameSave) {
  struct File {
    const char* name;
    int64_t second;  // written this many seconds after the first
    long nanosecond = 0;
    const char* text = "x\n";
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* listed;
  };
  const Case cases[] = {
      {"made in order", {{"game0_1.sav", 0}, {"game0_2.sav", 1}}, "game0_2.sav"},
      {"a gap filled last",
       {{"game0_1.sav", 0}, {"game0_2.sav", 1}, {"game0_3.sav", 2}, {"game0_4.sav", 3}, {"game0_6.sav", 5},
        {"game0_5.sav", 9}},
       "game0_5.sav"},
      {"a gap left open", {{"game0_1.sav", 0}, {"game0_2.sav", 1}, {"game0_4.sav", 3}, {"game0_6.sav", 5}}, "game0_6.sav"},
      {"no slot 1", {{"game0_3.sav", 0}, {"game0_2.sav", 4}}, "game0_2.sav"},
      {"a nanosecond apart", {{"game0_1.sav", 0}, {"game0_3.sav", 4}, {"game0_2.sav", 4, 1}}, "game0_2.sav"},
      {"equal times", {{"game0_1.sav", 2}, {"game0_4.sav", 2}, {"game0_9.sav", 0}, {"game0_3.sav", 2}}, "game0_4.sav"},
      {"an empty claim left by a kill", {{"game0_1.sav", 0}, {"game0_2.sav", 5, 0, ""}}, "game0_1.sav"},
      {"another case", {{"game0_1.sav", 0}, {"GAME0_2.SAV", 5}, {"game0_3.sav", 1}}, "game0_2.sav"},
      {"not game saves of the profile",
       {{"game0_1.sav", 0}, {"quick0_1.sav", 7}, {"game1_9.sav", 7}, {"game0_3.sav.spr", 7}}, "game0_1.sav"},
  };
  const std::string saves = folder_.Path() + "/Datas/save/";
  constexpr time_t kFirst = 1700000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    for (const File& f : c.files) {
      WriteSave(f.name, f.text);
      const timespec times[2] = {{kFirst, 0}, {kFirst + f.second, f.nanosecond}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (saves + f.name).c_str(), times, 0), 0) << f.name;
    }
    EXPECT_EQ(std::string(ZorSave_ListSaves()), std::string("Datas\\save\\") + c.listed);
  }
}

// The record of a profile's saves takes exactly what the game writes: its own profile's game save
// names, each once, each line ended, at most as many as it holds; anything else is refused whole,
// naming the line.
TEST_F(ZorSaveTest, TheRecordOfAProfilesSavesTakesOnlyWhatTheGameWrites) {
  std::vector<int32_t> full;
  for (int32_t slot = 1000; slot < 1000 + static_cast<int32_t>(kSaveRecordEntries); ++slot) full.push_back(slot);
  std::vector<int32_t> over = full;
  over.push_back(7);
  struct Case {
    const char* what;
    std::string text;
    std::vector<int32_t> slots;
    const char* refusal;
  };
  const Case cases[] = {
      {"one save", fixtures::SaveRecordText(0, {3}), {3}, ""},
      {"the last written first", fixtures::SaveRecordText(0, {12, 2147483646, 1}), {12, 2147483646, 1}, ""},
      {"as many as it holds", fixtures::SaveRecordText(0, full), full, ""},
      {"one more", fixtures::SaveRecordText(0, over), {}, "ligne 65 : trop de lignes"},
      {"empty", "", {}, "ligne 1 : liste vide"},
      {"another profile's", fixtures::SaveRecordText(1, {3}), {}, "ligne 1 : pas une sauvegarde du profil"},
      {"a name twice", fixtures::SaveRecordText(0, {3, 4, 3}), {}, "ligne 3 : sauvegarde deja nommee"},
      {"cut short", "game0_3.sav\ngame0_4", {}, "ligne 2 : sans fin de ligne"},
      {"CR LF", "game0_3.sav\r\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"an empty line", "game0_3.sav\n\n", {}, "ligne 2 : pas une sauvegarde du profil"},
      {"a leading zero", "game0_03.sav\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"slot 0", "game0_0.sav\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"beyond the slots", "game0_2147483647.sav\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"another case", "GAME0_3.SAV\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"a quick save", "quick0_3.sav\n", {}, "ligne 1 : pas une sauvegarde du profil"},
      {"longer than the longest", std::string(kSaveRecordMaxBytes + 1, '\n'), {}, "ligne 1 : trop longue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> slots{99};
    std::string refusal;
    EXPECT_EQ(ZorSaveRecord_Parse(c.text, 0, slots, refusal), c.slots.size() > 0);
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(refusal, c.refusal);
    if (!c.slots.empty()) {
      EXPECT_EQ(ZorSaveRecord_Text(0, c.slots), c.text);
    }
  }
}

// The start page goes on from the save the profile's record names first, whatever times the other
// saves carry (three hours ahead here, as FAT's local time gives them where the clock was ahead);
// the load page lists the record's saves first, then the others by time, so that every save is
// there (another copy's, whose record entry was lost, too). A save of the record that is gone or is
// an empty claim is passed over; without a record, with one refused (another profile's, damaged,
// told once) or with none of its saves there, the files' times decide.
TEST_F(ZorSaveTest, TheStartPageGoesOnFromTheRecordsSaveAndFallsBackOnTheTimes) {
  const std::string saves = folder_.Path() + "/Datas/save/";
  constexpr time_t kFirst = 1700000000;
  constexpr time_t kAhead = 3 * 3600;
  // Slot 5 is an empty claim; slot 6 another copy's save, which no record names.
  const std::vector<std::pair<int, time_t>> files = {{1, 0}, {2, kAhead}, {3, kAhead}, {4, 1}, {5, kAhead + 1}, {6, 2}};
  struct Case {
    const char* what;
    std::optional<std::string> record;
    int listed;
    std::vector<int32_t> order;
    bool refused = false;
  };
  const std::vector<int32_t> byTime = {3, 2, 6, 4, 1};
  const Case cases[] = {
      {"naming the last written", fixtures::SaveRecordText(0, {4, 1}), 4, {4, 1, 3, 2, 6}},
      {"its first save gone", fixtures::SaveRecordText(0, {9, 4, 1}), 4, {4, 1, 3, 2, 6}},
      {"its first save an empty claim", fixtures::SaveRecordText(0, {5, 4}), 4, {4, 3, 2, 6, 1}},
      {"none of its saves there", fixtures::SaveRecordText(0, {5, 9}), 3, byTime},
      {"no record", std::nullopt, 3, byTime},
      {"another profile's", fixtures::SaveRecordText(1, {4}), 3, byTime, true},
      {"damaged", "game0_4.sav\n\x01\xff", 3, byTime, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(saves);
    std::filesystem::create_directories(saves);
    for (const auto& [slot, ahead] : files) {
      const std::string name = "game0_" + std::to_string(slot) + ".sav";
      WriteSave(name, slot == 5 ? "" : "x\n");
      const timespec times[2] = {{kFirst, 0}, {kFirst + ahead, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (saves + name).c_str(), times, 0), 0) << name;
    }
    if (c.record) WriteSave(fixtures::SaveRecordFileName(0), *c.record);
    testsupport::CapturedLines().clear();
    EXPECT_EQ(std::string(ZorSave_ListSaves()), "Datas\\save\\game0_" + std::to_string(c.listed) + ".sav");
    EXPECT_EQ(ZorSave_LastWrittenSlots(100), c.order);
    EXPECT_EQ(ZorSave_LastWrittenSlots(2), std::vector<int32_t>(c.order.begin(), c.order.begin() + 2));
    size_t told = 0;
    for (const std::string& line : testsupport::CapturedLines())
      told += line.find("profile0.txt refusee") != std::string::npos && line.find("encore") == std::string::npos ? 1 : 0;
    EXPECT_EQ(told, c.refused ? 1u : 0u);
  }
}

// The menus' save puts itself first in the profile's record, whatever number it took (a gap filled
// moves up, never twice), the record kept to its bound; the scenario's quick saves and the plain
// save leave it alone, and a killed write's temporary of it is swept. A damaged record gives way to
// one naming the new save. A record that cannot be written fails no save: told once, it is removed
// (naming an older save as the last would be worse than none) and not tried again in the run, and
// the files' times take its place.
TEST_F(ZorSaveTest, TheMenusSaveGoesFirstInTheProfilesRecord) {
  WriteSave("game0_1.sav", SaveFileText(Full()));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  const std::string record = fixtures::SaveRecordFileName(0);
  WriteSave(record + ".zorvania-part-ABCDEF.tmp", "game0_1.sav\n");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_EQ(SaveFile(record), fixtures::SaveRecordText(0, {4, 3, 2}));
  EXPECT_TRUE(TemporaryFiles().empty());
  std::filesystem::remove(folder_.Path() + "/Datas/save/game0_3.sav");
  ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_EQ(SaveFile(record), fixtures::SaveRecordText(0, {3, 4, 2}));
  Interp_QuickSave(1);
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_9.sav")));
  EXPECT_EQ(SaveFile(record), fixtures::SaveRecordText(0, {3, 4, 2}));
  std::vector<int32_t> full;
  for (int32_t slot = 100; slot < 100 + static_cast<int32_t>(kSaveRecordEntries); ++slot) full.push_back(slot);
  WriteSave(record, fixtures::SaveRecordText(0, full));
  ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  full.insert(full.begin(), 5);
  full.pop_back();
  EXPECT_EQ(SaveFile(record), fixtures::SaveRecordText(0, full));
  WriteSave(record, "game0_2.sav\ngame0_x.sav\n");
  ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_EQ(SaveFile(record), fixtures::SaveRecordText(0, {6}));
  EXPECT_TRUE(Logged("profile0.txt refusee (ligne 2 : pas une sauvegarde du profil)"));
  testsupport::CapturedLines().clear();
  ZorFile_SetReplaceFault(0, ENOSPC, record);
  EXPECT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  ZorFile_SetReplaceFault(-1);
  EXPECT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  for (const int slot : {7, 8, 10}) EXPECT_EQ(SaveFile("game0_" + std::to_string(slot) + ".sav"), SaveFile("game0_1.sav"));
  EXPECT_FALSE(Exists("Datas/save/" + record));
  EXPECT_TRUE(TemporaryFiles().empty());
  size_t told = 0;
  for (const std::string& line : testsupport::CapturedLines())
    told += line.find("profile0.txt") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 2u);
  EXPECT_TRUE(Logged("ecriture impossible pour Datas/save/recent/profile0.txt : No space left on device"));
  EXPECT_TRUE(Logged("liste des dernieres sauvegardes Datas\\save\\recent\\profile0.txt non ecrite et retiree"));
  EXPECT_EQ(ZorSave_ListSaves(), SavePath("game0_10.sav"));
}

// A full save loads back whole, and saving it again writes the same bytes; a scrambled game loads
// back to the same state.
TEST_F(ZorSaveTest, RoundTripOfEveryPart) {
  const SaveFileState full = Full();
  const std::string text = SaveFileText(full);
  WriteSave("game0_1.sav", text);
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_TRUE(Logged("-- Debut Load --"));
  EXPECT_TRUE(Logged("-- Fin de Load --"));
  EXPECT_TRUE(Logged("Les 4 Param du Quaternion ont ete trouves"));
  // Each part where the game keeps it.
  EXPECT_EQ(ZorWam_GetName(), "village.wam");
  EXPECT_EQ(Interp_GetCurrentChapter(), 50);
  EXPECT_EQ(Interp_GetCurrentVue(), 3);
  EXPECT_EQ(ZorWam_GetCurrentVue()->id, 3);
  for (int i = 0; i < kInterpVarCount; ++i) ASSERT_EQ(Interp_Vars[i], full.vars[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(Interp_Flags[17], -3);
  EXPECT_EQ(Interp_Flags[2047], 9);
  EXPECT_EQ(Interp_Flags[1], 0);
  ASSERT_EQ(ZorInventaire_CopyList().size(), 2u);
  EXPECT_EQ(ZorInventaire_CopyList()[0].id, 2);      // LAMPE
  EXPECT_EQ(ZorInventaire_CopyList()[0].sprite, 3);
  EXPECT_EQ(ZorInventaire_CopyList()[1].id, 1);      // CLE
  EXPECT_EQ(ZorSujet_GetTable()[3].count, 2);
  EXPECT_FALSE(ZorSujet_GetTable()[3].entries[1].etat);
  EXPECT_EQ(ZorSujet_GetTable()[7].entries[0].nbSprite, 42);
  EXPECT_EQ(ZorSujet_GetTable()[4].count, 0);
  EXPECT_EQ(ZorSpw_GetHideState(5, 2), 1);
  EXPECT_EQ(ZorSpw_GetHideState(4, 1), 0);
  EXPECT_GE(ZorWam_FindVue(3)->firstZclic->kind, kZoneDisabled);
  EXPECT_LT(ZorWam_FindVue(1)->firstZclic->kind, kZoneDisabled);
  EXPECT_EQ(std::string(ZorSpr_PleinEcran()), "Datas\\spr\\plein.spr");
  EXPECT_EQ(ZorDial_GetPlayerName(), "DravelZorvane");
  ASSERT_NE(ZorNav_State().nextVue, nullptr);
  EXPECT_EQ(ZorNav_State().nextVue->id, 2);
  const CQuaternion q = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  EXPECT_NEAR(q.y, 0.382683f, 1e-6f);
  EXPECT_NEAR(q.w, 0.923880f, 1e-6f);
  EXPECT_EQ(ZorCD_GetRequestedDiscs(), 2);
  EXPECT_EQ(std::string(ZorFile_GetDiscRoot()), "dvd1024/");
  EXPECT_TRUE(ZorSuiveur_GetList().empty());

  // Saved again, the same bytes (the date comes from the fixed clock).
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_2.sav")));
  EXPECT_EQ(SaveFile("game0_2.sav"), text);
  EXPECT_TRUE(Logged("-- Debut de la sauvegarde --"));
  EXPECT_TRUE(Logged("-- Fin de la sauvegarde --"));
  const std::string thumbnail = Read("Datas/menu/spr_1024/32bits/save/game0_2.sav.spr");
  ASSERT_GT(thumbnail.size(), 8u);
  EXPECT_EQ(thumbnail.substr(0, 8), "SPRVRAX1");

  // Scrambled, then loaded back.
  for (int32_t& v : Interp_Vars) v = 77;
  Interp_Flags[5] = 1;
  ZorInventaire_Clear();
  ZorSujet_Reset();
  ZorSpw_ClearHideTable();
  ZorWam_EnableZoneVue(3, 2, true);
  ZorWarp_SetCameraQuat(CQuaternion(0, 0, 0, 1));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_2.sav")));
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_3.sav")));
  EXPECT_EQ(SaveFile("game0_3.sav"), text);
}

TEST_F(ZorSaveTest, WorkedCases) {
  // No flag: the count line alone, and every flag 0 after a load.
  SaveFileState s = Full();
  s.flags.clear();
  s.quat.reset();
  s.varText[Interp_GetIdVariable("P")] = "pas un nombre";
  s.varText[Interp_GetIdVariable("Q")] = "12abc";
  // Numbers past 32 bits saturate.
  s.varText[Interp_GetIdVariable("R")] = "99999999999";
  s.varText[Interp_GetIdVariable("Y")] = "-99999999999";
  std::fill(std::begin(Interp_Flags), std::end(Interp_Flags), 1);
  // Entering view 3 turns the camera to a known orientation the load must keep.
  const CQuaternion before(0.0f, 0.0f, 0.0f, 1.0f);
  ZorWarp_SetCameraQuat(before);
  WriteSave("quick0_1.sav", SaveFileText(s));
  ASSERT_TRUE(ZorSave_Load(SavePath("quick0_1.sav")));
  for (int32_t f : Interp_Flags) ASSERT_EQ(f, 0);
  EXPECT_EQ(Var("P"), 0);
  EXPECT_EQ(Var("Q"), 12);
  EXPECT_EQ(Var("R"), INT32_MAX);
  EXPECT_EQ(Var("Y"), INT32_MIN);
  EXPECT_FALSE(Logged("Les 4 Param du Quaternion"));
  // The camera stays as entering the view turned it.
  const CQuaternion after = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  RunOneCommand("(Vue=3)", true);
  const CQuaternion entered = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  EXPECT_FLOAT_EQ(after.y, entered.y);
  EXPECT_FLOAT_EQ(after.w, entered.w);
  // A quick save writes no thumbnail; its flag count line is followed by the objects.
  ASSERT_TRUE(ZorSave_Save(SavePath("quick0_2.sav")));
  EXPECT_FALSE(Exists("Datas/menu/spr_1024/32bits/save/quick0_2.sav.spr"));
  EXPECT_NE(SaveFile("quick0_2.sav").find("\nNBFlag = 0\nNBObjet = 2\n"), std::string::npos);
  EXPECT_EQ(SaveFile("quick0_2.sav").find('\r'), std::string::npos);

  // CR LF lines, a non-finite quaternion and a hero outside the table.
  s = Full();
  s.quat = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
  s.vars[static_cast<size_t>(Interp_Slot(InterpVar::kPlayerName))] = 40;
  std::string crlf;
  for (char c : SaveFileText(s)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  WriteSave("quick0_3.sav", crlf);
  ZorDial_SetPlayerName("Hero1");
  ZorWarp_SetCameraQuat(before);
  ASSERT_TRUE(ZorSave_Load(SavePath("quick0_3.sav")));
  EXPECT_EQ(Interp_Flags[17], -3);
  // The hero a game starts with, not the one of the game before the load.
  EXPECT_EQ(ZorDial_GetPlayerName(), "Dravel");
  EXPECT_TRUE(Logged("hors de la table des heros"));
  EXPECT_TRUE(Logged("quaternion inutilisable"));
  for (const char* bad : {"nan", "inf"}) {
    std::string text = SaveFileText(Full());
    text.replace(text.find("Quaternion1 = ") + 14, 8, bad);
    WriteSave("quick0_4.sav", text);
    ZorWarp_SetCameraQuat(before);
    ASSERT_TRUE(ZorSave_Load(SavePath("quick0_4.sav")));
    EXPECT_FALSE(std::isnan(ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root).y)) << bad;
  }
}

// The lines of a move under way at the end of a save: read only together and with the kind of a
// doorway or a link, never a reason to refuse the save. Loaded in view 1, the walk through its
// doorway (zone 3) goes on from the camera once the panorama plays, to the view the save's NEXTVUE
// redirects it to; a zone the view does not hold gives the walk up with a warning.
TEST_F(ZorSaveTest, TheWalkLinesOfASave) {
  struct Case {
    const char* trailing;
    int32_t zone, kind;
  };
  const Case cases[] = {
      {"MarcheZone = 3\nMarcheType = 1\n", 3, 1},
      {"MarcheType = 2\nMarcheZone = 3\n", 3, 2},
      {"MarcheZone = 3\n", 0, 0},
      {"MarcheType = 1\n", 0, 0},
      {"MarcheZone = 3\nMarcheType = 4\n", 0, 0},
      {"MarcheZone = 3\nMarcheType = rien\n", 0, 0},
  };
  SaveFileState s = Full();
  s.vue = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trailing);
    auto data = std::make_unique<ZorSaveData>();
    std::string refusal;
    ASSERT_TRUE(ZorSave_Parse(SaveFileText(s) + c.trailing, *data, refusal)) << refusal;
    EXPECT_EQ(data->walk.zone, c.zone);
    EXPECT_EQ(data->walk.kind, c.kind);
    EXPECT_EQ(data->walk.nextVue, c.kind != 0 ? 2 : 0);
    EXPECT_TRUE(data->hasQuat);
  }
  const int32_t mode = ZorMain_SetMode(3);
  for (const int32_t zone : {3, 9}) {
    SCOPED_TRACE(zone);
    s.walk = std::array<int32_t, 2>{zone, 1};
    WriteSave("quick0_1.sav", SaveFileText(s));
    ASSERT_TRUE(ZorSave_Load(SavePath("quick0_1.sav")));
    ASSERT_EQ(ZorWam_GetCurrentVue()->id, 1);
    EXPECT_EQ(ZorNav_WalkUnderWay(), nullptr);
    ZorNav_ResumeWalk();
    const ZorNavWalk* walk = ZorNav_WalkUnderWay();
    if (zone == 3) {
      ASSERT_NE(walk, nullptr);
      EXPECT_EQ(walk->zone, 3);
      EXPECT_EQ(walk->nextVue, 2);
      ASSERT_NE(ZorNav_State().nextVue, nullptr);
      EXPECT_EQ(ZorNav_State().nextVue->id, 2);
      EXPECT_EQ(Interp_GetVar(InterpVar::kNextVue), 0);
      // Saved again on its way, the save is the one loaded.
      ASSERT_TRUE(ZorSave_Save(SavePath("quick0_2.sav")));
      const std::string again = SaveFile("quick0_2.sav");
      EXPECT_EQ(again.substr(0, again.find("Quaternion0")), SaveFileText(s).substr(0, again.find("Quaternion0")));
      EXPECT_NE(again.find("\nMarcheZone = 3\nMarcheType = 1\n"), std::string::npos);
    } else {
      EXPECT_EQ(walk, nullptr);
      EXPECT_TRUE(Logged("pas de zone 9 de type 1 dans la vue 1, marche de la sauvegarde abandonnee"));
      EXPECT_EQ(Interp_GetVar(InterpVar::kNextVue), 2);
    }
  }
  ZorMain_SetMode(mode);
}

// Each load names the file it reads beside its first line in the run log: after a refused save,
// the log says which one was loaded instead (here as the start page goes on from the next one).
TEST_F(ZorSaveTest, TheRunLogNamesTheSaveEachLoadReads) {
  const std::string good = SaveFileText(Full());
  WriteSave("game0_2.sav", good.substr(0, good.find("NBFlag")));
  WriteSave("game0_1.sav", good);
  for (const char* name : {"game0_2.sav", "game0_1.sav"}) {
    auto data = std::make_unique<ZorSaveData>();
    std::string damaged;
    if (ZorSave_ReadUnlessDamaged(SavePath(name), *data, damaged)) {
      EXPECT_TRUE(ZorSave_Apply(*data)) << name;
    }
    EXPECT_EQ(damaged, "") << name;
  }
  // Each line from what it says to its end (a refusal up to its reason).
  std::vector<std::string> told;
  for (const std::string& line : testsupport::CapturedLines())
    for (const char* part :
         {"-- Debut Load --", "-- Fin de Load --", "Chargement de la sauvegarde", "sauvegarde refusee"})
      if (const size_t at = line.find(part); at != std::string::npos)
        told.push_back(line.substr(at, line.find_first_of(":\n", at) - at));
  const std::vector<std::string> expected = {
      "-- Debut Load --",
      "Chargement de la sauvegarde Datas\\save\\game0_2.sav",
      "sauvegarde refusee Datas\\save\\game0_2.sav ",
      "-- Debut Load --",
      "Chargement de la sauvegarde Datas\\save\\game0_1.sav",
      "-- Fin de Load --",
  };
  EXPECT_EQ(told, expected);
}

TEST_F(ZorSaveTest, RefusedFilesChangeNothing) {
  const std::string good = SaveFileText(Full());
  // Cut at every line end before SprPleinEcran.
  std::vector<std::pair<std::string, std::string>> cases;
  const size_t sprLine = good.find("SprPleinEcran");
  for (size_t at = 0; at < sprLine; at = good.find('\n', at) + 1) cases.emplace_back("cut at " + std::to_string(at), good.substr(0, at));
  const auto with = [&](auto change) {
    SaveFileState s = Full();
    change(s);
    return SaveFileText(s);
  };
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  cases.emplace_back("flag index", with([](SaveFileState& s) { s.flags.push_back({2048, 1}); }));
  cases.emplace_back("negative flag index", with([](SaveFileState& s) { s.flags.push_back({-1, 1}); }));
  cases.emplace_back("flag count", replaced("NBFlag = 3", "NBFlag = 2049"));
  // 2^32 + 3 wrapped would read as 3.
  cases.emplace_back("flag count past 32 bits", replaced("NBFlag = 3", "NBFlag = 4294967299"));
  cases.emplace_back("flag line without =", replaced("17 = -3", "17 -3"));
  cases.emplace_back("object count", replaced("NBObjet = 2", "NBObjet = 5"));
  cases.emplace_back("negative object count", replaced("NBObjet = 2", "NBObjet = -1"));
  cases.emplace_back("unknown object", with([](SaveFileState& s) { s.objects.push_back("MARTEAU"); }));
  cases.emplace_back("topic character", with([](SaveFileState& s) { s.topics[0].perso = 256; }));
  cases.emplace_back("topic count", with([](SaveFileState& s) { s.topics[0].topics.resize(17); }));
  cases.emplace_back("characters", replaced("NBPersoAvecDial = 2", "NBPersoAvecDial = 257"));
  cases.emplace_back("topic block first line", replaced("//== Sauvegarde des dialogues ==", "//=="));
  cases.emplace_back("hide entries", replaced("NBSpwHideTable = 2", "NBSpwHideTable = 1025"));
  cases.emplace_back("zone rows", replaced("NBZoneTable = 2", "NBZoneTable = 2000000000"));
  // The table holds 128 rows: a 129th, all present in the file, is more than it can take.
  cases.emplace_back("zone rows past the table", with([](SaveFileState& s) {
    s.zones.clear();
    for (int32_t i = 0; i < 129; ++i) s.zones.push_back({i, 1, 3, 0});
  }));
  cases.emplace_back("wrong key", replaced("Chapitre = ", "Chapter = "));
  cases.emplace_back("disc", replaced("CurrentCD = 2", "CurrentCD = 99"));
  cases.emplace_back("missing scene", replaced("Wam = village.wam", "Wam = absent.wam"));
  cases.emplace_back("unsafe scene", replaced("Wam = village.wam", "Wam = ../village.wam"));
  cases.emplace_back("absolute scene", replaced("Wam = village.wam", "Wam = /tmp/village.wam"));
  cases.emplace_back("no scene", replaced("Wam = village.wam", "Wam = Rien"));
  cases.emplace_back("view not in the scene", replaced("Vue = 3", "Vue = 12"));
  cases.emplace_back("missing chapter", replaced("Chapitre = 50", "Chapitre = 51"));
  cases.emplace_back("negative chapter", replaced("Chapitre = 50", "Chapitre = -1"));
  cases.emplace_back("unsafe picture", replaced("SprPleinEcran = Datas", "SprPleinEcran = ..\\Datas"));
  cases.emplace_back("absolute picture", replaced("SprPleinEcran = Datas\\spr\\plein.spr", "SprPleinEcran = /etc/passwd"));
  // Scenes that are folders: the scene folder itself, one below it, and the folder a name cut short
  // by a NUL byte leaves.
  std::filesystem::create_directories(folder_.Path() + "/Datas/wam/sub");
  cases.emplace_back("scene folder", replaced("Wam = village.wam", "Wam = ."));
  cases.emplace_back("scene subfolder", replaced("Wam = village.wam", "Wam = sub"));
  cases.emplace_back("scene after a NUL", replaced("Wam = village.wam", std::string("Wam = \0village.wam", 18)));
  const std::string before = Snapshot();
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    WriteSave("game0_1.sav", text);
    EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_TRUE(Logged("sauvegarde refusee"));
  // The value after the NUL shows in the message, escaped, with why the name cut short there is
  // no scene.
  EXPECT_TRUE(Logged("scene \\x00village.wam illisible : c'est un dossier"));
  EXPECT_FALSE(ZorSave_Load(SavePath("absent.sav")));
  EXPECT_TRUE(Logged("sauvegarde introuvable"));
  // A quick save that is a folder.
  std::filesystem::create_directories(folder_.Path() + "/Datas/save/quick0_1.sav");
  Interp_QuickLoad(1);
  EXPECT_TRUE(Logged("sauvegarde refusee Datas\\save\\quick0_1.sav : c'est un dossier"));
  EXPECT_EQ(Snapshot(), before);
  // A file too large is refused for that alone, not told as a file that is not there.
  testsupport::CapturedLines().clear();
  WriteSave("game0_1.sav", std::string(kSaveMaxFileBytes + 1, '\n'));
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_TRUE(Logged("sauvegarde refusee Datas\\save\\game0_1.sav : fichier trop grand"));
  EXPECT_FALSE(Logged("introuvable"));
  EXPECT_EQ(Snapshot(), before);
}

// The inventory holds what a game can carry: a save of that many objects loads; one more is refused
// in play and in a save (which would otherwise check each object against the whole list).
TEST_F(ZorSaveTest, TheInventoryAndTheSaveFileHaveTheirCaps) {
  fixtures::DefNamesContent names = fixtures::SampleDefNames();
  const int first = static_cast<int>(names.sections[kDefObjets].size());
  for (int i = 0; i <= kInventaireMaxObjets; ++i) names.sections[kDefObjets].push_back("OBJ" + std::to_string(i));
  Write("Datas/scenar/defnames.con", fixtures::DefNamesText(names));
  DefName_Reset();
  LoadDefNames();
  SaveFileState s = Full();
  s.objects.clear();
  for (int i = 0; i < kInventaireMaxObjets; ++i) s.objects.push_back("OBJ" + std::to_string(i));
  WriteSave("game0_1.sav", SaveFileText(s));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_EQ(ZorInventaire_GetNbObjet(), kInventaireMaxObjets);
  testsupport::CapturedLines().clear();
  ZorInventaire_AddObjet(first + kInventaireMaxObjets, 0);
  EXPECT_EQ(ZorInventaire_GetNbObjet(), kInventaireMaxObjets);
  EXPECT_TRUE(Logged("inventaire plein (200 objets), l'objet OBJ200 est refuse"));
  const std::string before = Snapshot();
  s.objects.push_back("OBJ200");
  WriteSave("game0_1.sav", SaveFileText(s));
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_TRUE(Logged("NBObjet hors limites : 201"));
  EXPECT_EQ(Snapshot(), before);

  // A save of exactly the file cap (comment lines after the camera) loads; one byte more is the
  // refusal RefusedFilesChangeNothing shows.
  std::string text = SaveFileText(Full());
  const size_t fill = kSaveMaxFileBytes - text.size();
  text += "//" + std::string(fill - 3, 'x') + "\n";
  ASSERT_EQ(text.size(), kSaveMaxFileBytes);
  WriteSave("game0_2.sav", text);
  EXPECT_TRUE(ZorSave_Load(SavePath("game0_2.sav")));
  EXPECT_EQ(ZorInventaire_GetNbObjet(), 2);
}

TEST_F(ZorSaveTest, AFullZoneTableLoadsAndACameraBeyondTheFloatRangeIsRefused) {
  SaveFileState s = Full();
  s.zones.clear();
  for (int32_t i = 0; i < 128; ++i) s.zones.push_back({i, 1, 3, 0});
  WriteSave("quick0_1.sav", SaveFileText(s));
  ASSERT_TRUE(ZorSave_Load(SavePath("quick0_1.sav")));
  EXPECT_EQ(ZorNav_GetZoneTable().size(), 128u);
  EXPECT_FALSE(ZorNav_TestZoneState(127, 1, 3));
  // A 129th row of play has no room, and a save of the full table loads back.
  ZorNav_SetZoneState(500, 1, 3, 0);
  EXPECT_TRUE(ZorNav_TestZoneState(500, 1, 3));
  ASSERT_TRUE(ZorSave_Save(SavePath("quick0_2.sav")));
  EXPECT_TRUE(ZorSave_Load(SavePath("quick0_2.sav")));

  // 1e39 is finite as a double but has no float: the camera stays as it was.
  for (const char* big : {"1e39", "-3.5e38"}) {
    SCOPED_TRACE(big);
    std::string text = SaveFileText(Full());
    text.replace(text.find("Quaternion2 = ") + 14, 8, big);
    std::string refusal;
    ZorSaveData data;
    ASSERT_TRUE(ZorSave_Parse(text, data, refusal)) << refusal;
    EXPECT_FALSE(data.hasQuat);
    WriteSave("quick0_3.sav", text);
    const CQuaternion before(0.0f, 0.0f, 0.0f, 1.0f);
    ZorWarp_SetCameraQuat(before);
    testsupport::CapturedLines().clear();
    ASSERT_TRUE(ZorSave_Load(SavePath("quick0_3.sav")));
    EXPECT_TRUE(Logged("quaternion hors limites"));
    EXPECT_FALSE(Logged("Les 4 Param du Quaternion"));
  }
}

// The full installation keeps each disc in a folder "cdN": a save naming a disc whose folder is not
// there is refused before anything else is looked at.
TEST_F(ZorSaveTest, ADiscFolderThatIsNotThereIsRefused) {
  ZorMain_SetEdition("FLA");
  WriteSave("game0_1.sav", SaveFileText(Full()));  // CurrentCD = 2
  const std::string before = Snapshot();
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_TRUE(Logged("dossier du disque absent : cd2"));
  EXPECT_EQ(Snapshot(), before);
  testsupport::CapturedLines().clear();
  std::filesystem::create_directories(folder_.Path() + "/CD2");
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));  // this folder has no full installation
  EXPECT_FALSE(Logged("dossier du disque absent"));
  EXPECT_TRUE(Logged("sauvegarde refusee"));
}

// What an interrupted save left (a temporary file per kill) goes when a save is written, in the
// save folder and the thumbnails' folder; nothing else there is touched. Each folder is written
// out once its new file is there under its own name.
TEST_F(ZorSaveTest, ASaveRemovesTheTemporariesOfInterruptedSavesAndSyncsItsFolder) {
  const std::string saves = "Datas/save/", thumbnails = "Datas/menu/spr_1024/32bits/save/";
  const std::vector<std::string> stale = {saves + "game0_1.sav.zorvania-part-Ab12Cd.tmp",
                                          saves + "quick3_2.sav.zorvania-part-ZZZZZZ.tmp",
                                          thumbnails + "game0_4.sav.spr.zorvania-part-0a1b2c.tmp"};
  // A user's files that only look like temporaries are not the program's.
  const std::vector<std::string> kept = {saves + "game0_1.sav", saves + "notes.tmpABCDEF", saves + "mine.sav.tmpABCDEF",
                                         saves + "game0_1.sav.zorvania-part-AB.tmp", thumbnails + "game0_1.sav.spr"};
  for (const std::string& name : stale) Write(name, "cut short");
  for (const std::string& name : kept) Write(name, "kept");
  // Each folder written out, with the names it held then.
  std::map<std::string, std::set<std::string>> synced;
  ZorFile_SetFolderSync([&](const std::string& folder) {
    std::set<std::string>& names = synced[std::filesystem::canonical(folder).string()];
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return true;
  });
  const bool saved = ZorSave_Save(SavePath("game0_2.sav"));
  ZorFile_SetFolderSync(nullptr);
  ASSERT_TRUE(saved);
  const std::string saveFolder = std::filesystem::canonical(saves).string();
  const std::string thumbnailFolder = std::filesystem::canonical(thumbnails).string();
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_TRUE(synced[saveFolder].contains("game0_2.sav"));
  EXPECT_TRUE(synced[thumbnailFolder].contains("game0_2.sav.spr"));
  for (const auto& [folder, names] : synced)
    for (const std::string& name : names) EXPECT_EQ(name.find("game0_2.sav.tmp"), std::string::npos) << folder << " " << name;
  for (const std::string& name : stale) EXPECT_FALSE(Exists(name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(Read(name), "kept") << name;
  EXPECT_TRUE(Exists(saves + "game0_2.sav"));
  EXPECT_TRUE(Logged("fichier temporaire abandonne supprime"));
}

// A temporary that another copy of the program running meanwhile (two may run, with different
// runtime folders) is still writing holds its lock: a save here leaves it alone, and removes only
// the abandoned one.
TEST_F(ZorSaveTest, ASaveLeavesTheTemporaryAnotherRunIsWriting) {
  const std::string live = "Datas/save/game0_1.sav.zorvania-part-Live01.tmp";
  const std::string abandoned = "Datas/save/game0_1.sav.zorvania-part-Gone01.tmp";
  Write(live, "being written");
  Write(abandoned, "cut short");
  const int other = ::open((folder_.Path() + "/" + live).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_TRUE(ZorSave_Save(SavePath("game0_2.sav")));
  ::close(other);
  EXPECT_EQ(Read(live), "being written");
  EXPECT_FALSE(Exists(abandoned));
}

// A write the system refuses (a full disk here) on each file a save writes, and on the settings:
// told once naming the file and the cause, the old file whole, no temporary left; a refused
// thumbnail leaves the save made.
TEST_F(ZorSaveTest, AFullDiskIsToldOnceForEachFileWritten) {
  struct Case {
    const char* name;
    const char* file;  // below the folder
    const char* told;
    bool saved;
  };
  const Case cases[] = {
      {"save", "Datas/save/game0_1.sav", "sauvegarde impossible", false},
      {"thumbnail", "Datas/menu/spr_1024/32bits/save/game0_1.sav.spr", "vignette non ecrite", true},
      {"settings", "Datas/Zorvania4.cfg", "Impossible d'ecrire dans le fichier .cfg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file, "old file");
    testsupport::CapturedLines().clear();
    ZorFile_SetReplaceFault(4, ENOSPC, c.file);
    if (std::string(c.name) == "settings")
      ZorConfig_MainWrite();
    else
      EXPECT_EQ(ZorSave_Save(SavePath("game0_1.sav")), c.saved);
    ZorFile_SetReplaceFault(-1);
    EXPECT_EQ(Read(c.file), "old file");
    EXPECT_TRUE(TemporaryFiles().empty());
    size_t named = 0;
    for (const std::string& line : testsupport::CapturedLines())
      named += line.find(std::string("ecriture impossible pour ") + c.file + " : No space left on device") != std::string::npos;
    EXPECT_EQ(named, 1u);
    EXPECT_TRUE(Logged(c.told));
  }
}

// A save folder (or thumbnail folder) that is a link to a folder outside the program's: the saves
// go there, but nothing there is removed, not even what has the shape of the program's own
// temporaries.
TEST_F(ZorSaveTest, ASaveRemovesNothingThroughALinkedFolder) {
  for (const std::string folder : {"Datas/save", "Datas/menu/spr_1024/32bits/save"}) {
    SCOPED_TRACE(folder);
    testsupport::TempFolder outside;
    const std::vector<std::string> users = {"mine.sav.tmpABCDEF", "game0_1.sav.zorvania-part-ABCDEF.tmp",
                                            "game0_1.sav.spr.zorvania-part-ABCDEF.tmp"};
    for (const std::string& name : users) ASSERT_TRUE(fixtures::WriteTextFile(outside.Path() + "/" + name, "mine"));
    // What the folder held goes with it.
    if (std::filesystem::exists(folder_.Path() + "/" + folder))
      std::filesystem::copy(folder_.Path() + "/" + folder, outside.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(folder_.Path() + "/" + folder);
    std::filesystem::create_directories(std::filesystem::path(folder_.Path() + "/" + folder).parent_path());
    std::filesystem::create_directory_symlink(outside.Path(), folder_.Path() + "/" + folder);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(ZorSave_Save(SavePath("game0_1.sav")));
    for (const std::string& name : users) EXPECT_EQ(testsupport::ReadWholeFile(outside.Path() + "/" + name), "mine") << name;
    std::filesystem::remove(folder_.Path() + "/" + folder);
    std::filesystem::copy(outside.Path(), folder_.Path() + "/" + folder, std::filesystem::copy_options::recursive);
  }
}

// A save and its thumbnail are made in place of symbolic links found at their names, never
// written through them.
TEST_F(ZorSaveTest, ASaveReplacesLinksAtItsNames) {
  testsupport::OutsideLink save(folder_.Path() + "/Datas/save/game0_1.sav");
  testsupport::OutsideLink thumbnail(folder_.Path() + "/Datas/menu/spr_1024/32bits/save/game0_1.sav.spr");
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_1.sav")));
  EXPECT_TRUE(save.TargetUnchanged());
  EXPECT_TRUE(thumbnail.TargetUnchanged());
  EXPECT_NE(save.Written().find("DateAndTime = "), std::string::npos) << save.Written();
  EXPECT_EQ(thumbnail.Written().rfind("SPRVRAX1", 0), 0u);
}

TEST_F(ZorSaveTest, AWriteFailingHalfwayKeepsTheOldSave) {
  WriteSave("game0_1.sav", "old save\n");
  Write("Datas/menu/spr_1024/32bits/save/game0_1.sav.spr", "old thumbnail");
  ASSERT_TRUE(ZorSave_Save(SavePath("quick0_1.sav")));
  const int64_t size = static_cast<int64_t>(SaveFile("quick0_1.sav").size());
  for (int64_t after : {int64_t{0}, int64_t{1}, size / 2, size - 1}) {
    SCOPED_TRACE(after);
    ZorFile_SetReplaceFault(after);
    EXPECT_FALSE(ZorSave_Save(SavePath("game0_1.sav")));
    EXPECT_EQ(SaveFile("game0_1.sav"), "old save\n");
    EXPECT_EQ(Read("Datas/menu/spr_1024/32bits/save/game0_1.sav.spr"), "old thumbnail");
    EXPECT_TRUE(TemporaryFiles().empty());
  }
  ZorFile_SetReplaceFault(-1);
  // A folder that does not exist, and a save over a folder.
  EXPECT_FALSE(ZorSave_Save(ZorFile_GetSavePath("absent\\game0_1.sav")));
  std::filesystem::create_directories(folder_.Path() + "/Datas/save/game0_5.sav");
  EXPECT_FALSE(ZorSave_Save(SavePath("game0_5.sav")));
  EXPECT_TRUE(TemporaryFiles().empty());
  // The save's and the thumbnail's folders missing (a copy that left out empty folders): both are
  // made again, and the save and its thumbnail written.
  std::filesystem::remove_all(folder_.Path() + "/Datas/menu");
  std::filesystem::remove_all(folder_.Path() + "/Datas/save");
  EXPECT_TRUE(ZorSave_Save(SavePath("game0_6.sav")));
  EXPECT_TRUE(Logged("dossier manquant refait : Datas/save/"));
  EXPECT_TRUE(Logged("dossier manquant refait : Datas/menu/spr_1024/32bits/save/"));
  EXPECT_FALSE(Logged("vignette non ecrite"));
  EXPECT_EQ(Read("Datas/menu/spr_1024/32bits/save/game0_6.sav.spr").rfind("SPRVRAX1", 0), 0u);
  EXPECT_TRUE(TemporaryFiles().empty());
}

// The menus' save writes only a game its loader takes back: before any scene nothing is written
// (and the save in the slot stays); once a save is loaded, the menus' save loads back.
TEST_F(ZorSaveTest, TheMenusSaveOnlyWhatLoadsBack) {
  ZorWam_InstallScene("", nullptr);
  WriteSave("game0_1.sav", "old save\n");
  EXPECT_FALSE(ZorSave_SaveGame(SavePath("game0_1.sav")));
  EXPECT_TRUE(Logged("partie non sauvegardable"));
  EXPECT_EQ(SaveFile("game0_1.sav"), "old save\n");
  EXPECT_FALSE(ZorFile_Exists(ZorSave_ThumbnailPath(SavePath("game0_1.sav"))));
  WriteSave("game0_2.sav", SaveFileText(Full()));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_2.sav")));
  ASSERT_TRUE(ZorSave_SaveGame(SavePath("game0_3.sav")));
  EXPECT_TRUE(ZorSave_Load(SavePath("game0_3.sav")));
}

// The menus' save under a name that another copy of the program sharing the save folder took since
// it was chosen: that save and its thumbnail stay, and this one takes the next free slot above it
// (past one taken too), its thumbnail named after it, on a file system that renames without
// replacing, on one that only links (renameat2 answering EINVAL or ENOSYS: a second name for the
// file, then the temporary one removed) and on one with neither (FAT or exFAT through FUSE, whose
// link answers EPERM: the name claimed by an exclusive create). A name that is no game save's is
// only taken free.
TEST_F(ZorSaveTest, TheMenusSaveTakesTheNextFreeSlotWhenItsNameIsTaken) {
  const std::string thumbnails = "Datas/menu/spr_1024/32bits/save/";
  WriteSave("game0_1.sav", SaveFileText(Full()));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  struct FileSystem {
    int rename, link;
  };
  for (const FileSystem fs : {FileSystem{0, 0}, {EINVAL, 0}, {ENOSYS, 0}, {EINVAL, EPERM}, {EINVAL, ENOSYS}}) {
    SCOPED_TRACE(testing::Message() << "rename " << fs.rename << ", link " << fs.link);
    WriteSave("game0_3.sav", "other copy\n");
    WriteSave("game0_4.sav", "other copy too\n");
    Write(thumbnails + "game0_3.sav.spr", "other thumbnail");
    testsupport::CapturedLines().clear();
    ZorFile_SetNoReplaceRenameFault(fs.rename, fs.link);
    EXPECT_TRUE(ZorSave_SaveGame(SavePath("game0_3.sav")));
    ZorFile_SetNoReplaceRenameFault(0);
    EXPECT_EQ(SaveFile("game0_3.sav"), "other copy\n");
    EXPECT_EQ(SaveFile("game0_4.sav"), "other copy too\n");
    EXPECT_TRUE(Read(thumbnails + "game0_3.sav.spr") == "other thumbnail") << "replaced";
    EXPECT_FALSE(Exists("Datas/save/game0_2.sav"));
    EXPECT_EQ(SaveFile("game0_5.sav"), SaveFile("game0_1.sav"));
    EXPECT_EQ(Read(thumbnails + "game0_5.sav.spr").rfind("SPRVRAX1", 0), 0u);
    EXPECT_TRUE(Logged("game0_3.sav pris entre-temps, sauvegarde ecrite sous Datas\\save\\game0_5.sav"));
    EXPECT_TRUE(TemporaryFiles().empty());
    std::filesystem::remove(folder_.Path() + "/Datas/save/game0_5.sav");
    std::filesystem::remove(folder_.Path() + "/" + thumbnails + "game0_5.sav.spr");
  }
  WriteSave("autre.sav", "other copy\n");
  EXPECT_FALSE(ZorSave_SaveGame(SavePath("autre.sav")));
  EXPECT_EQ(SaveFile("autre.sav"), "other copy\n");
  EXPECT_TRUE(Logged("aucun nom libre"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A save reads its folder at most once, its new name's lookup included, as the menus make it: the
// program's own saves enter the folder's listing as they are made. Once a step of the clock has
// passed since the last of them, the folder is read once more, in case another program's file came
// within that step; another copy's save is seen.
namespace folderreads {
int saves = 0;
void Count(const std::string& folder) { saves += folder == "Datas/save/" ? 1 : 0; }
int64_t now = 0;
int64_t Now() { return now; }
}  // namespace folderreads

TEST_F(ZorSaveTest, ASaveReadsItsFolderOnceAndAnotherCopysSaveIsSeen) {
  WriteSave("game0_1.sav", SaveFileText(Full()));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  // An hour on: the folder's last change, made by the test just now, is long past.
  folderreads::now = platform::FileClockNow() + int64_t{3600} * 1'000'000'000;
  const platform::FileClock clock = platform::SetFileClock(&folderreads::Now);
  const CString first = ZorSave_GetNewName();
  folderreads::saves = 0;
  const platform::FolderProbe previous = platform::SetFolderProbe(&folderreads::Count);
  const auto save = [](const CString& path) {
    const ZorFolderPass pass;
    return ZorSave_SaveGame(path.IsEmpty() ? ZorSave_GetNewName() : path);
  };
  EXPECT_TRUE(save(first));
  EXPECT_EQ(folderreads::saves, 0);
  EXPECT_TRUE(save({}));
  EXPECT_EQ(folderreads::saves, 0);
  folderreads::now += 1'000'000'000;
  EXPECT_TRUE(save({}));
  EXPECT_EQ(folderreads::saves, 1);
  // Its time a tick later than the save's, as a file system with fine times gives it.
  WriteSave("game0_5.sav", "another copy's save\n");
  std::filesystem::last_write_time(folder_.Path() + "/Datas/save",
                                   std::filesystem::last_write_time(folder_.Path() + "/Datas/save") +
                                       std::chrono::milliseconds(5) + std::chrono::nanoseconds(1));
  EXPECT_EQ(ZorSave_GetNewName(), SavePath("game0_6.sav"));
  EXPECT_EQ(folderreads::saves, 2);
  platform::SetFolderProbe(previous);
  platform::SetFileClock(clock);
  for (const char* name : {"game0_2.sav", "game0_3.sav", "game0_4.sav"}) EXPECT_EQ(SaveFile(name), SaveFile("game0_1.sav"));
}

// A save killed between the claim of its name and its rename (on a file system without the
// no-replace rename or links) leaves that name empty beside its temporary: it is no save on the
// load page and blocks nothing. The next save frees it with the temporary, and the save after takes
// its number. The sweep looks only there: an empty file at a save's name with no temporary beside
// it is no claim of ours and stays, as does a claim a running copy still holds (locked). A refusal
// for another cause is told with it, not as a name taken.
namespace killedclaim {
void Kill(const std::string&) { ::raise(SIGKILL); }
}  // namespace killedclaim

TEST_F(ZorSaveTest, AClaimAKillLeftIsNoSaveBlocksNothingAndIsSweptAloneWithItsTemporary) {
  WriteSave("game0_1.sav", SaveFileText(Full()));
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  ZorFile_SetNoReplaceRenameFault(EINVAL, EPERM);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    ZorFile_SetClaimProbe(&killedclaim::Kill);
    ZorSave_SaveGame(ZorSave_GetNewName());
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(SaveFile("game0_2.sav"), "");
  ASSERT_EQ(TemporaryFiles().size(), 1u);
  EXPECT_NE(TemporaryFiles()[0].find("game0_2.sav.zorvania-new-"), std::string::npos) << TemporaryFiles()[0];
  // A user's empty file, and a running copy's claim beside its temporary.
  WriteSave("game0_5.sav", "");
  WriteSave("game0_7.sav", "");
  WriteSave("game0_7.sav.zorvania-new-Live01.tmp", "another copy's save");
  std::vector<int> held;
  for (const char* name : {"game0_7.sav", "game0_7.sav.zorvania-new-Live01.tmp"}) {
    held.push_back(::open((folder_.Path() + "/Datas/save/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 0);
    ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
  }
  EXPECT_EQ(ZorSave_LastWrittenSlots(10), std::vector<int32_t>{1});
  ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_EQ(SaveFile("game0_3.sav"), SaveFile("game0_1.sav"));
  EXPECT_FALSE(Exists("Datas/save/game0_2.sav"));
  EXPECT_TRUE(Logged("nom reserve abandonne libere : Datas/save/game0_2.sav"));
  EXPECT_TRUE(Exists("Datas/save/game0_5.sav"));
  EXPECT_TRUE(Exists("Datas/save/game0_7.sav"));
  EXPECT_EQ(ZorSave_GetNewName(), SavePath("game0_2.sav"));
  ASSERT_TRUE(ZorSave_SaveGame(ZorSave_GetNewName()));
  EXPECT_EQ(SaveFile("game0_2.sav"), SaveFile("game0_1.sav"));
  EXPECT_EQ(ZorSave_LastWrittenSlots(10), (std::vector<int32_t>{2, 3, 1}));
  testsupport::CapturedLines().clear();
  ZorFile_SetNoReplaceRenameFault(EIO);
  EXPECT_FALSE(ZorSave_SaveGame(ZorSave_GetNewName()));
  ZorFile_SetNoReplaceRenameFault(0);
  EXPECT_TRUE(Logged("renommage impossible pour Datas/save/game0_4.sav : Input/output error"));
  EXPECT_FALSE(Logged("aucun nom libre"));
  EXPECT_FALSE(Exists("Datas/save/game0_4.sav"));
  for (const int fd : held) ::close(fd);
  EXPECT_EQ(TemporaryFiles().size(), 1u);
}

// The inventory through a save made in play: the objects come back in their order with their icons,
// whatever the game held before the load; the followers are not saved, so a load leaves those the
// chapter's start gives.
TEST_F(ZorSaveTest, InventoryAndFollowersThroughASaveMadeInPlay) {
  WriteChapter(51, {"/INIT", "/set(SACADOS=PAIN)", "/set(ADDSUIVEUR=GUIDE)", "/FININIT"});
  Interp_SetCurrentChapter(51);
  Interp_SetChapterVar();
  ASSERT_TRUE(LoadCurrentChap(51));
  Interp_RunInitBlock();
  ZorWam_Load("village.wam");
  RunOneCommand("(Vue=1)", true);
  // Taken out of the name table's order, one removed between, a follower joining and enabled.
  for (const char* command : {"(SACADOS=PIERRE)", "(SACADOS=CLE)", "(SACADOS=FIOLE)", "(SACADOS=NOT_PAIN)",
                              "(SACADOS=LAMPE)", "(SACADOS=GAMEBOY)", "(ADDSUIVEUR=GARDE)", "(ENABLESUIVEUR=GARDE)"})
    RunOneCommand(command, true);
  const auto held = [] {
    std::vector<std::tuple<int32_t, int32_t, std::string>> list;
    for (const InventaireObjet& o : ZorInventaire_CopyList()) list.emplace_back(o.id, o.sprite, std::string(o.name));
    return list;
  };
  const auto saved = held();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(std::get<2>(saved[0]), "PIERRE");
  EXPECT_EQ(std::get<1>(saved[1]), 12);  // CLE's icon
  ASSERT_EQ(ZorSuiveur_GetList().size(), 2u);
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_1.sav")));
  EXPECT_NE(SaveFile("game0_1.sav").find("\nNBObjet = 5\nPIERRE\nCLE\nFIOLE\nLAMPE\nGAMEBOY\n"), std::string::npos);

  // Emptied, then a different game; the load gives the saved list back, nothing of the other game.
  ZorInventaire_Clear();
  ZorSuiveur_Clear();
  EXPECT_TRUE(held().empty());
  for (const char* command : {"(SACADOS=ANNEAU)", "(SACADOS=CLE)", "(ADDSUIVEUR=GARDE)"}) RunOneCommand(command, true);
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_EQ(held(), saved);
  ASSERT_EQ(ZorSuiveur_GetList().size(), 1u);
  EXPECT_EQ(std::string(ZorSuiveur_GetList()[0].name), "GUIDE");
  EXPECT_FALSE(ZorSuiveur_GetList()[0].enabled);
  // Saved again: the same list, in the same order.
  ASSERT_TRUE(ZorSave_Save(SavePath("game0_2.sav")));
  EXPECT_EQ(SaveFile("game0_2.sav"), SaveFile("game0_1.sav"));
}

// A load drops the rest of the old chapter that waited (it lay in the chapter text the load
// replaces); the view change the load defers waits with the queue until the wait ends.
TEST_F(ZorSaveTest, ALoadDropsTheWaitingRestOfTheOldChapter) {
  WriteSave("game0_1.sav", SaveFileText(Full()));
  Interp_SetCurrentChapter(0);
  ASSERT_TRUE(LoadCurrentChap(0));
  Interp_Suspend(Interp_GetChapterText());
  ASSERT_TRUE(Interp_HasRest());
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_FALSE(Interp_HasRest());
  EXPECT_TRUE(Interp_IsWaiting());
  EXPECT_GE(Interp_QueuedCount(), 1u);
  Interp_ResetWait();
}

// SAVE and LOAD from the scenario: view 2, a quick save, view 3, the quick load brings back view 2
// with the variables and the camera of the save.
TEST_F(ZorSaveTest, QuickSaveAndLoadFromTheScenario) {
  WriteChapter(50, {"/INIT", "/FININIT", "/1", "/con(P=1)", "/set(Vue=2)", "/2", "/con(P=2)", "/set(X=11)",
                    "/set(SAVE=1)", "/set(Vue=3)", "/set(X=22)", "/set(P=0)", "/3", "/con(P=3)", "/set(LOAD=1)",
                    "/set(Y=99)"});
  Interp_SetCurrentChapter(50);
  Interp_SetChapterVar();
  ASSERT_TRUE(LoadCurrentChap(50));
  Interp_RunInitBlock();
  ZorWam_Load("village.wam");
  RunOneCommand("(Vue=1)", true);
  Var("P") = 1;
  Interp_RunConBlocks();
  EXPECT_EQ(Interp_GetCurrentVue(), 2);
  // The player turns in view 2, then the scenario saves and moves on.
  const CQuaternion turned(0.0f, 0.5f, 0.0f, 0.866025f);
  ZorWarp_SetCameraQuat(turned);
  Var("P") = 2;
  Interp_RunConBlocks();
  EXPECT_TRUE(Exists("Datas/save/quick0_1.sav"));
  EXPECT_EQ(Interp_GetCurrentVue(), 3);
  EXPECT_EQ(Var("X"), 22);
  ZorWarp_SetCameraQuat(CQuaternion(0, 0, 0, 1));
  Var("P") = 3;
  Interp_RunConBlocks();
  EXPECT_EQ(Interp_GetCurrentVue(), 2);
  EXPECT_EQ(ZorWam_GetCurrentVue()->id, 2);
  EXPECT_EQ(Var("X"), 11);
  EXPECT_EQ(Var("P"), 2);
  EXPECT_EQ(Var("Y"), 0);  // the load ends the block
  const CQuaternion q = ZorWarp_GetCamera().frame.GetOrientation(*CFrame::Root);
  EXPECT_NEAR(q.y, 0.5f, 1e-5f);
  EXPECT_NEAR(q.w, 0.866025f, 1e-5f);
}

// A load's values come after the initial block of the chapter it loads, whether the load comes
// from a chapter's own initial block or from anywhere else.
TEST_F(ZorSaveTest, ALoadPutsItsValuesBackAfterTheLoadedChaptersInitialBlock) {
  WriteChapter(70, {"/INIT", "/set(LOAD=1)", "/FININIT"});
  WriteChapter(71, {"/INIT", "/set(X=0)", "/FININIT"});
  Interp_SetCurrentChapter(71);
  Interp_SetChapterVar();
  ASSERT_TRUE(LoadCurrentChap(71));
  ZorWam_Load("village.wam");
  RunOneCommand("(Vue=2)", true);
  Var("X") = 5;
  Interp_QuickSave(1);
  for (const char* command : {"(LOAD=1)", "(CHAPTER=70)"}) {
    SCOPED_TRACE(command);
    Var("X") = 9;
    RunOneCommand("(Vue=3)", true);
    RunOneCommand(command, true);
    EXPECT_EQ(Var("X"), 5);
    EXPECT_EQ(Interp_GetCurrentChapter(), 71);
    EXPECT_EQ(Interp_GetCurrentVue(), 2);
    EXPECT_EQ(Var("LOADING"), 0);
  }
  EXPECT_FALSE(Logged("sans fin"));
}

}  // namespace

namespace {

// A load set by the initial block of the chapter a load enters takes that load's place: the game
// ends as the inner save holds it; refused, it puts back the game from before the outer load.
// Chapter 70 loads quick save 1; chapter 72 moves to a scene without view 2.
class NestedLoadTest : public ZorSaveTest {
 protected:
  void SetUp() override {
    ZorSaveTest::SetUp();
    ASSERT_TRUE(fixtures::WriteFile(ZorFile_NativePath(ZorFile_GetWamPath("autre.wam")),
                                    fixtures::WamBytes(fixtures::WamViewsScene({5}))));
    WriteChapter(70, {"/INIT", "/set(LOAD=1)", "/FININIT"});
    WriteChapter(71, {"/INIT", "/set(X=0)", "/FININIT"});
    WriteChapter(72, {"/INIT", "/set(CHANGEWAM=autre.wam)", "/FININIT"});
  }
  // A save of view `vue` of `scene` in chapter `chapter` with X = `x`.
  void SaveAt(const CString& path, int chapter, int vue, int x, const char* scene = "village.wam") {
    ZorWam_Load(scene);
    Interp_SetCurrentChapter(chapter);
    Interp_SetChapterVar();
    ASSERT_TRUE(LoadCurrentChap(chapter));
    RunOneCommand(FormatText("(Vue=%d)", vue).c_str(), true);
    Var("X") = x;
    ASSERT_TRUE(ZorSave_Save(path));
  }
};

TEST_F(NestedLoadTest, TheInnerLoadWins) {
  SaveAt(SavePath("quick0_1.sav"), 71, 2, 5);
  SaveAt(SavePath("game0_2.sav"), 70, 3, 9);
  SaveAt(SavePath("game0_3.sav"), 50, 4, 1);  // the game that runs before the load
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_3.sav")));
  EXPECT_TRUE(ZorSave_Load(SavePath("game0_2.sav")));
  EXPECT_EQ(Interp_GetCurrentChapter(), 71);
  EXPECT_EQ(Var("CHAPTER"), 71);
  EXPECT_EQ(Interp_GetCurrentVue(), 2);
  EXPECT_EQ(ZorWam_GetCurrentVue()->id, 2);
  EXPECT_EQ(Var("X"), 5);
  EXPECT_EQ(Var("LOADING"), 0);
}

TEST_F(NestedLoadTest, ARefusedInnerLoadPutsBackTheGameFromBeforeTheOuterOne) {
  SaveAt(SavePath("quick0_1.sav"), 72, 2, 5);
  // The outer save's view is in the scene the inner save's chapter leaves.
  SaveAt(SavePath("game0_2.sav"), 70, 5, 9, "autre.wam");
  SaveAt(SavePath("game0_3.sav"), 50, 4, 1);
  ASSERT_TRUE(ZorSave_Load(SavePath("game0_3.sav")));
  const std::string before = Snapshot();
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_2.sav")));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Var("LOADING"), 0);
}

// A refused load with no game before it ends its loading: the next chapter start is no load.
TEST_F(NestedLoadTest, ARefusedLoadWithNoGameBeforeItEndsItsLoading) {
  SaveAt(SavePath("game0_1.sav"), 72, 2, 5);
  ZorNav_State() = ZorNavState{};
  ASSERT_EQ(ZorNav_State().currentVue, nullptr);
  EXPECT_FALSE(ZorSave_Load(SavePath("game0_1.sav")));
  EXPECT_EQ(Var("LOADING"), 0);
}

}  // namespace
