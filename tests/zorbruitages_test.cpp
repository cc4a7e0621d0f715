// Ambient sound: the position and 3D-sound files, a view's sources with their draws, and the
// listener that follows the view and the camera.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstring>
#include <deque>

#include "app/Application.h"
#include "app/ZorFile.h"
#include "media/ZorBruitages.h"
#include "panorama/Camera.h"
#include "panorama/Frame.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "tests/support/SoundFixture.h"
#include "tests/writers/AmbientFiles.h"
#include "tests/writers/ErrorsFile.h"

namespace {

using fixtures::CoordLine;
using fixtures::S3dBlock;
using testsupport::CapturedLines;
using testsupport::SoundTest;

void SetText(char (&field)[16], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, sizeof field - 1);
}

// A scene in memory whose 3D sound sources are the test's own records (empty name: none).
void InstallSons(const std::string& name, WamSon* first) {
  if (name.empty()) {
    ZorWam_InstallScene("", nullptr);
    return;
  }
  auto scene = std::make_unique<WamScene>();
  scene->firstSon = first;
  ZorWam_InstallScene(name, std::move(scene));
}

class ZorBruitagesTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ZorWarp_GetCamera().frame.SetOrientation(*CFrame::Root, CQuaternion());
  }
  void TearDown() override {
    ZorBruitages_CloseWarp();
    InstallSons("", nullptr);
    SoundTest::TearDown();
  }
  WamSon& AddSon(int32_t id, const char* name, CVector3 at, std::vector<std::pair<const char*, int>> sounds) {
    WamSon& son = sons_.emplace_back();
    son.id = id;
    SetText(son.name, name);
    son.x = at.x;
    son.y = at.y;
    son.z = at.z;
    for (size_t i = 0; i < sounds.size(); ++i) {
      SetText(son.sounds[i], sounds[i].first);
      son.chances[i] = static_cast<int8_t>(sounds[i].second);
    }
    if (sons_.size() > 1) sons_[sons_.size() - 2].next = &son;
    return son;
  }
  void Hear(int32_t soundId, float volume) {
    WamBruitage& b = bruitages_.emplace_back();
    b.soundId = soundId;
    b.volume = volume;
    if (bruitages_.size() > 1) bruitages_[bruitages_.size() - 2].next = &b;
    else vue_.firstBruitage = &b;
  }
  void Enter(int32_t viewId) {
    InstallSons("place.wam", sons_.empty() ? nullptr : &sons_.front());
    vue_.id = viewId;
    ZorNav_State().currentVue = &vue_;  // no name table here for VUE and LASTVUE
    ZorBruitages_InitWarp();
  }
  void Sound(const char* file, int16_t value = 20000, uint32_t frames = 44100) {
    WriteWav(ZorFile_GetSfxPath(file), fixtures::ConstantPcm(frames, value));
  }
  std::deque<WamSon> sons_;
  std::deque<WamBruitage> bruitages_;
  WamVue vue_;
};

TEST_F(ZorBruitagesTest, PositionFile) {
  WriteText(ZorFile_GetScenarPath("Coordplace.txt"),
            fixtures::CoordFileText({{"Warp12", "", 1, 2, 3}, {"Warp0", "", 9, 9, 9}, {"Zone3", "", 5, 5, 5},
                                     {"Warp99999999999", "", 4, 5, 6}},
                                    {{"Perso", "AB123", 7, 8, 9}, {"Perso", "cd001", 1, 1, 1}}));
  ZorBruitages_InitWam("Coordplace.txt");
  EXPECT_TRUE(Logged("ZorBruitages_InitWam() : n° de warp incorrect (0)."));
  const auto& views = ZorBruitages_GetWarpPositions();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_FLOAT_EQ(views.at(12).z, 3.0f);
  EXPECT_FLOAT_EQ(views.at(2147483647).x, 4.0f);  // view numbers saturate
  // The key: two first characters and characters 8 to 10, upper case.
  const CVector3 p = ZorBruitages_GetPersoPosition("abn1012123.SPW");
  EXPECT_FLOAT_EQ(p.x, 7.0f);
  // A lower-case key is never found.
  EXPECT_FLOAT_EQ(ZorBruitages_GetPersoPosition("cdx1000001.SPW").x, -1.0f);
  EXPECT_FLOAT_EQ(ZorBruitages_GetPersoPosition("").z, -1.0f);
  // A view without a line is at the origin, and is added.
  EXPECT_FLOAT_EQ(ZorBruitages_GetWarpPosition(5).x, 0.0f);
  EXPECT_EQ(views.size(), 3u);
  // A second scene: views replaced, characters kept; no file, no views.
  ZorBruitages_InitWam("Coordother.txt");
  EXPECT_TRUE(ZorBruitages_GetWarpPositions().empty());
  EXPECT_FLOAT_EQ(ZorBruitages_GetPersoPosition("ABx0000123").y, 8.0f);
}

TEST_F(ZorBruitagesTest, PositionFileEndingInsideAListIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZorMain_SetEdition("FLA");
  ZorMain_SetSubtitleLanguage("gbr");
  Write("cd0/Datas/loc/text/gbr/Errors.txt", fixtures::ErrorsFileText({{8, "Donnees incorrectes"}}, "erreurs"));
  WriteText(ZorFile_GetScenarPath("Coordcut.txt"), fixtures::CoordFileText({{"Warp1", "", 1, 1, 1}}, {}, false));
  EXPECT_EXIT(
      {
        CApplication::SetExitFunction([](int code) {
          auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
          const bool ok = code == 1 && backend.MessageBoxes().size() == 1 &&
                          backend.MessageBoxes()[0].second == "Donnees incorrectes";
          std::_Exit(ok ? 42 : 43);
        });
        ZorBruitages_InitWam("Coordcut.txt");
      },
      testing::ExitedWithCode(42), "");
  ZorMain_SetEdition("");
}

TEST_F(ZorBruitagesTest, ThreeDimensionalSoundFileOverridesTheSources) {
  Sound("new.wav");
  AddSon(3, "riviere", {0, 0, 0}, {{"old.wav", 50}});
  AddSon(4, "vent", {0, 0, 0}, {{"a.wav", 70}, {"b.wav", 40}});
  InstallSons("place.wam", &sons_.front());
  WriteText(ZorFile_GetWamPath("place.s3d"),
            fixtures::S3dFileText({
                S3dBlock{"[SON3]", "torrent", {{1, {"new.wav", 60}}, {2, {"missing.wav", 150}}}},
                S3dBlock{"[son9]", "fantome", {{1, {"x.wav", 10}}}},
                S3dBlock{"[son4]", "un_nom_bien_trop_long", {{3, {"c.wav", 5}}}, false},
            }));
  ZorBruitages_LoadWamS3d();
  EXPECT_STREQ(sons_[0].name, "torrent");
  EXPECT_STREQ(sons_[0].sounds[0], "new.wav");
  EXPECT_EQ(sons_[0].chances[0], 60);
  EXPECT_STREQ(sons_[0].sounds[1], "missing.wav");
  EXPECT_EQ(sons_[0].chances[1], 100);
  EXPECT_TRUE(Logged("Le fichier son2 n'existe pas : missing.wav (source torrent)"));
  EXPECT_TRUE(Logged("Le pourcentage du son2 \"missing.wav\" dans la source \"torrent\" est superieure a 100"));
  EXPECT_FALSE(Logged("Le fichier son1 n'existe pas"));
  EXPECT_TRUE(Logged("Sons non trouvés dans WAM : 1"));
  EXPECT_TRUE(Logged("Son inconnu : fantome"));
  // A name longer than the record's field is refused; the unclosed last block still applies.
  EXPECT_STREQ(sons_[1].name, "vent");
  EXPECT_TRUE(Logged("trop long : un_nom_bien_trop_long"));
  EXPECT_STREQ(sons_[1].sounds[2], "c.wav");
  EXPECT_TRUE(Logged("Le total des pourcentages dans la source \"torrent\" est superieur a 100"));
  EXPECT_TRUE(Logged("Le total des pourcentages dans la source \"vent\" est superieur a 100"));
  EXPECT_TRUE(Logged("Le fichier de son 3D chargé a opéré des changements dans le wam"));
  // Without a file the checks still run.
  CapturedLines().clear();
  InstallSons("other.wam", &sons_.front());
  ZorBruitages_LoadWamS3d();
  EXPECT_TRUE(Logged("Les paramètres de sons 3D du wam ne seront pas mis à jour : pas de fichier s3d"));
  EXPECT_TRUE(Logged("Le total des pourcentages dans la source \"torrent\""));
  EXPECT_FALSE(Logged("changements"));
  // A folder at the name is refused by its open, which says so: it is not also a missing file.
  CapturedLines().clear();
  std::filesystem::create_directories(ZorFile_NativePath(ZorFile_GetWamPath("other.s3d")));
  ZorBruitages_LoadWamS3d();
  EXPECT_TRUE(Logged("other.s3d refuse"));
  EXPECT_FALSE(Logged("pas de fichier s3d"));
}

TEST_F(ZorBruitagesTest, EnteringAViewLoadsItsSourcesOnce) {
  Sound("eau.wav");
  Sound("vent.wav");
  AddSon(1, "eau", {0, 0, 0}, {{"eau.wav", 100}});
  AddSon(2, "vent", {0, 0, 0}, {{"vent.wav", 50}, {"", 0}, {"never.wav", 50}});
  AddSon(3, "eau", {5, 5, 5}, {{"eau.wav", 100}});  // same name: one active source
  Hear(1, 100);
  Hear(2, 50);
  Hear(3, 100);
  Hear(42, 100);  // no such source
  Enter(1);
  EXPECT_EQ(ZorBruitages_GetSources().size(), 2u);
  EXPECT_TRUE(ZorSound_IsSfxLoaded(ZorFile_GetSfxPath("eau.wav")));
  EXPECT_TRUE(ZorSound_IsSfxLoaded(ZorFile_GetSfxPath("vent.wav")));
  // Loading stops at the first empty name.
  EXPECT_FALSE(Logged("never"));
  EXPECT_EQ(bruitages_[2].son, &sons_[2]);
  EXPECT_EQ(bruitages_[3].son, nullptr);
  ZorBruitages_CloseWarp();
  EXPECT_TRUE(ZorBruitages_GetSources().empty());
  EXPECT_FALSE(ZorSound_IsSfxLoaded(ZorFile_GetSfxPath("eau.wav")));
  ZorNav_State().currentVue = nullptr;
  ZorBruitages_InitWarp();
  EXPECT_TRUE(Logged("ZorBruitages_InitWarp(): current_vue=NULL!!!"));
}

TEST_F(ZorBruitagesTest, DrawsFollowTheChances) {
  Sound("a.wav", 1000, 100);
  Sound("b.wav", 1000, 100);
  AddSon(1, "src", {0, 0, 0}, {{"a.wav", 30}, {"b.wav", 30}, {"", 0}, {"", 0}});
  Hear(1, 100);
  Enter(1);
  // 30, 30, 0, 0: below 30 the first file, below 60 the second, else the empty fourth.
  struct Row { int draw; const char* plays; } rows[] = {{10, "a.wav"}, {29, "a.wav"}, {30, "b.wav"},
                                                          {59, "b.wav"}, {60, nullptr}, {199, nullptr}};
  for (const Row& row : rows) {
    ZorRandom_SetSource([&row] { return row.draw; });
    CapturedLines().clear();
    ZorBruitages_Continue();
    const bool a = ZorSound_IsSfxPlaying(ZorFile_GetSfxPath("a.wav"));
    const bool b = ZorSound_IsSfxPlaying(ZorFile_GetSfxPath("b.wav"));
    EXPECT_EQ(a, row.plays && std::strcmp(row.plays, "a.wav") == 0) << row.draw;
    EXPECT_EQ(b, row.plays && std::strcmp(row.plays, "b.wav") == 0) << row.draw;
    // The empty fourth name is reported the first time it is drawn, not at every draw.
    EXPECT_EQ(Logged("void ZorSound_PlaySfx3D() : le son Datas\\sfx\\ n'existe pas."), row.draw == 60) << row.draw;
    // A playing source draws nothing more.
    ZorRandom_SetSource([] { return 0; });
    if (row.plays) {
      ZorBruitages_Continue();
      EXPECT_FALSE(ZorSound_IsSfxPlaying(ZorFile_GetSfxPath("a.wav")) && std::strcmp(row.plays, "b.wav") == 0);
    }
    Render(200);  // the sound ends
  }
}

TEST_F(ZorBruitagesTest, ListenerFollowsTheViewAndTheCamera) {
  WriteText(ZorFile_GetScenarPath("Coordplace.txt"), fixtures::CoordFileText({{"Warp7", "", 10, 0, 0}}, {}));
  ZorBruitages_InitWam("Coordplace.txt");
  Sound("r.wav", 20000);
  AddSon(1, "droite", {12, 0, 0}, {{"r.wav", 100}});
  Hear(1, 100);
  Enter(7);
  ZorBruitages_Continue();
  auto out = Render(1);
  // 98 of 255 at gain 1, all on the right: the source lies along the camera's x axis.
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[1], 20000 * 98 / 255.0 * std::sqrt(2.0), 2.0);
  ZorSound_StopAllSfx();
  // The camera turned half round: the same source is on the left.
  ZorWarp_GetCamera().frame.SetOrientation(*CFrame::Root, CQuaternion(CVector3(0, 1, 0), 3.14159265f));
  ZorBruitages_Continue();
  out = Render(1);
  EXPECT_GT(out[0], 10000);
  EXPECT_LT(out[1], 10);
  // A view without a position listens from the origin: the source is 12 away, gain 4 / 12.
  ZorSound_StopAllSfx();
  ZorWarp_GetCamera().frame.SetOrientation(*CFrame::Root, CQuaternion());
  Enter(8);
  ZorBruitages_Continue();
  out = Render(1);
  EXPECT_NEAR(out[1], 20000 * 98 / 255.0 * std::sqrt(2.0) / 3.0, 2.0);
  ZorBruitages_LogSources();
  EXPECT_TRUE(Logged("bruitages r.wav "));
}

int g_visits = 0;
void CountVisit() { ++g_visits; }

// Entering a view and applying the 3D-sound file look each source up by id through an index built
// once per load: the sources are visited once whatever the count of look-ups, and the first source
// of an id is the one found.
TEST_F(ZorBruitagesTest, LoadsLookSourcesUpThroughAnIndex) {
  constexpr int kSons = 3000, kIds = 1500, kHeard = 3000, kHeardIds = 2000;
  for (int i = 0; i < kSons; ++i) AddSon(i % kIds, "amb", {0, 0, 0}, {});
  for (int i = 0; i < kHeard; ++i) Hear(i % kHeardIds, 100);
  std::vector<S3dBlock> blocks;
  for (int id = 0; id < kHeardIds; ++id) blocks.push_back(S3dBlock{"[son" + std::to_string(id) + "]", "n" + std::to_string(id), {}});
  WriteText(ZorFile_GetWamPath("place.s3d"), fixtures::S3dFileText(blocks));
  ZorBruitages_SetVisitProbe(&CountVisit);
  g_visits = 0;
  Enter(1);
  EXPECT_EQ(g_visits, kSons);
  for (int i = 0; i < kHeard; ++i) {
    const int id = i % kHeardIds;
    EXPECT_EQ(bruitages_[static_cast<size_t>(i)].son, id < kIds ? &sons_[static_cast<size_t>(id)] : nullptr) << i;
  }
  g_visits = 0;
  ZorBruitages_LoadWamS3d();
  EXPECT_EQ(g_visits, kSons);
  ZorBruitages_SetVisitProbe(nullptr);
  EXPECT_STREQ(sons_[kIds - 1].name, "n1499");
  EXPECT_STREQ(sons_[kIds].name, "amb");  // a later source of id 0 is not the one found
  EXPECT_TRUE(Logged("Sons non trouvés dans WAM : 500"));
}

// A view activates at most kZorAmbientSourcesMax sources, the first ones, with one warning for the
// rest: the frame's walk over them stays that short.
TEST_F(ZorBruitagesTest, AViewActivatesAtMostItsCapOfSources) {
  for (size_t count : {kZorAmbientSourcesMax, kZorAmbientSourcesMax + 1, size_t{5000}}) {
    SCOPED_TRACE(count);
    // The sources of the view before point into the scene's sounds: they go before the sounds do.
    ZorBruitages_CloseWarp();
    sons_.clear();
    bruitages_.clear();
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "src" + std::to_string(i);
      AddSon(static_cast<int32_t>(i), name.c_str(), {0, 0, 0}, {});
      Hear(static_cast<int32_t>(i), 100);
    }
    CapturedLines().clear();
    Enter(3);
    EXPECT_EQ(ZorBruitages_GetSources().size(), std::min(count, kZorAmbientSourcesMax));
    EXPECT_EQ(ZorBruitages_GetSources().count(CString("src0")), 1u);
    EXPECT_EQ(Count("vue 3 : seules ses 64 premieres sources de son sont actives."),
              count > kZorAmbientSourcesMax ? 1 : 0);
  }
}

// The position and 3D-sound files at their caps are read; a byte more is refused before it is
// read, with one warning naming the file and the cap.
TEST_F(ZorBruitagesTest, AmbientFilesOverTheirCapsAreRefused) {
  AddSon(1, "old", {0, 0, 0}, {});
  InstallSons("place.wam", &sons_.front());
  const auto padded = [](std::string text, uint64_t size) {
    text += "\r\n//";
    text += std::string(size - text.size(), 'x');
    return text;
  };
  for (uint64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    const bool fits = extra == 0;
    const std::string coord = fixtures::CoordFileText({{"Warp3", "", 1, 2, 3}}, {});
    WriteText(ZorFile_GetScenarPath("Coordplace.txt"), padded(coord, kZorCoordFileMaxBytes + extra));
    CapturedLines().clear();
    ZorBruitages_InitWam("Coordplace.txt");
    EXPECT_EQ(ZorBruitages_GetWarpPositions().count(3), fits ? 1u : 0u);
    EXPECT_EQ(Count("Coordplace.txt refuse"), fits ? 0 : 1);
    EXPECT_EQ(Count("au plus " + std::to_string(kZorCoordFileMaxBytes)), fits ? 0 : 1);

    SetText(sons_[0].name, "old");
    const std::string s3d = fixtures::S3dFileText({S3dBlock{"[son1]", "neuf", {}}});
    WriteText(ZorFile_GetWamPath("place.s3d"), padded(s3d, kZorS3dFileMaxBytes + extra));
    CapturedLines().clear();
    ZorBruitages_LoadWamS3d();
    EXPECT_STREQ(sons_[0].name, fits ? "neuf" : "old");
    EXPECT_EQ(Count("place.s3d refuse"), fits ? 0 : 1);
    EXPECT_EQ(Count("au plus " + std::to_string(kZorS3dFileMaxBytes)), fits ? 0 : 1);
  }
}

}  // namespace
