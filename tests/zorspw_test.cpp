// Animation slots on a stepped clock: loading with shared banks, playing, looping, hiding at the
// end, hand-over to the chained animation, the random choice with its pause and resume, frame
// tables, the centre hit on a face, the sounds on the headless output; the scenario's control and
// the hide table with its save lines; the numbered sprite sets of travel videos.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "panorama/Camera.h"
#include "panorama/CubeSpanLists.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/wam.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/RasterScenes.h"
#include "tests/support/SoundFixture.h"
#include "tests/writers/ByteWriter.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

using fixtures::SprPicture;
using fixtures::SpwFrame;
using testsupport::DiskPath;

constexpr uint32_t kRed = 0xFFFF0000;

// An animation record with its playback fields.
struct Record {
  char state = 'a';
  int number = 1;
  int fps = 15;
  int weight = 0;
  int startFrame = 0;
  int loop = 0;
  int repeatLimit = 0;
  int shown = 1;
  int animated = 1;
  int click = 0;
  char nextState = 0;
  const char* nextNumber = "";
};

class ZorSpwTest : public testsupport::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    ZorSpr_SetSurface(target_.surface);
    ASSERT_TRUE(ZorSpr_IsLibraryInitialised());
    // The name table: objects' inventory sprites are read from it.
    ASSERT_TRUE(DefName_Init(names_.data(), names_.size()));
    ZorSpw_MainInit();
    ZorSpw_ClearHideTable();
    ZorMain_SetMode(3);
    backend_->SetClock(100.0);
  }
  void TearDown() override {
    ZorSpw_MainClose();
    DefName_Reset();
    ZorSpr_ClearSpf();
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    ZorRandom_SetSource(nullptr);
    SoundTest::TearDown();
  }

  // An SPW file of `frames` frames, each a 4 x 4 red square on face 0 at (x, y).
  CString WriteSpw(const std::string& name, int frames, int x = 10, int y = 10) {
    std::vector<SpwFrame> list;
    for (int i = 0; i < frames; ++i) {
      SpwFrame f;
      SprPicture p = SprPicture::Filled(4, 4, kRed);
      p.originX = static_cast<uint16_t>(x);
      p.originY = static_cast<uint16_t>(y);
      f[0] = p;
      list.push_back(f);
    }
    const CString path = ZorFile_GetSpwPath(CString(name));
    WriteBytes(path, fixtures::SpwBankFile(list));
    return path;
  }
  WamAnimation& Anim(const Record& r) {
    animations_.emplace_back();
    WamAnimation& a = animations_.back();
    a.state = static_cast<uint8_t>(r.state);
    a.number = r.number;
    a.vueId = 1;
    a.u16a = static_cast<uint16_t>(r.fps);
    a.u16b = static_cast<uint16_t>(r.weight);
    a.u20 = static_cast<uint32_t>(r.startFrame);
    a.u24 = static_cast<uint32_t>(r.loop);
    a.u28 = static_cast<uint16_t>(r.repeatLimit);
    a.tail[0] = static_cast<uint32_t>(r.shown);
    a.tail[1] = static_cast<uint32_t>(r.animated);
    a.tail[2] = static_cast<uint32_t>(r.click);
    a.nextState = r.nextState;
    std::strncpy(a.nextNumber, r.nextNumber, sizeof a.nextNumber - 1);
    return a;
  }
  WamPerso& Perso(int kind, int index, std::vector<WamAnimation*> anims = {}) {
    persos_.emplace_back();
    WamPerso& p = persos_.back();
    p.kind = kind;
    p.nameIndex = index;
    std::strcpy(p.name, kind == 2 ? "CLE" : "GUIDE");
    std::strcpy(p.prefix, "ab");
    for (size_t i = 0; i < anims.size(); ++i) anims[i]->next = i + 1 < anims.size() ? anims[i + 1] : nullptr;
    p.firstAnimation = anims.empty() ? nullptr : anims[0];
    return p;
  }
  static SpwSlot& Slot(int i) { return ZorSpw_GetSlots()[i]; }
  void Advance(double seconds) {
    backend_->AdvanceClock(seconds);
    ZorSpw_Animate();
  }

  testsupport::GuardedSurface target_{64, 64, rasterscenes::FormatOfDepth(32)};
  std::string names_ = fixtures::DefNamesText(fixtures::SampleDefNames());
  std::deque<WamAnimation> animations_;
  std::deque<WamPerso> persos_;
};

TEST_F(ZorSpwTest, SlotsOfOneFileShareABankAndFailedLoadsAreNotCounted) {
  const CString path = WriteSpw("abn1001000.SPW", 10);
  WamPerso& p = Perso(1, 3);
  EXPECT_EQ(ZorSpw_load(path, &p, &Anim({})), 0);
  EXPECT_EQ(ZorSpw_load(path, &p, &Anim({.number = 2})), 1);
  EXPECT_EQ(Slot(0).frames, Slot(1).frames);
  EXPECT_EQ(Slot(0).name, "abn1001000");
  EXPECT_EQ(Slot(0).fileFrameCount, 10);
  EXPECT_EQ(Slot(0).frameCount, 10);
  EXPECT_EQ(Slot(0).currentFrame, -1);
  EXPECT_EQ(Slot(0).ownerId, 3);
  EXPECT_EQ(Slot(0).ownerType, 1);
  // Missing and corrupt files.
  EXPECT_EQ(ZorSpw_load(ZorFile_GetSpwPath("none001000.SPW"), &p, &Anim({})), -1);
  EXPECT_TRUE(Logged("LoadSPW() : fichier Datas\\spw\\none001000.SPW introuvable."));
  WriteBytes(ZorFile_GetSpwPath("badn001000.SPW"), {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 0, 0, 0, 0});
  EXPECT_EQ(ZorSpw_load(ZorFile_GetSpwPath("badn001000.SPW"), &p, &Anim({})), -1);
  EXPECT_TRUE(Logged("LoadSPW() : Fichier .SPW corrompu :Datas\\spw\\badn001000.SPW"));
  EXPECT_EQ(ZorSpw_GetNbSpw(), 2);
  // A file over the byte cap: the loader's one warning, naming it and the cap, and no other.
  const CString huge = WriteSpw("hugn001000.SPW", 1);
  std::filesystem::resize_file(ZorFile_NativePath(huge), kSpwBankMaxBytes + 1);
  testsupport::CapturedLines().clear();
  EXPECT_EQ(ZorSpw_load(huge, &p, &Anim({})), -1);
  std::vector<std::string> warnings;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("erreur") != std::string::npos) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("hugn001000.SPW refuse : " + std::to_string(kSpwBankMaxBytes + 1) + " octets, au plus " +
                             std::to_string(kSpwBankMaxBytes)),
            std::string::npos)
      << warnings[0];
  EXPECT_EQ(ZorSpw_GetNbSpw(), 2);
  // A non-animated animation of 256 frames is refused but stays counted.
  const CString big = WriteSpw("bign001000.SPW", 256);
  EXPECT_EQ(ZorSpw_load(big, &p, &Anim({.animated = 0})), -1);
  EXPECT_TRUE(Logged("nbframe>MAX_FRAME_TAB for :256"));
  EXPECT_EQ(ZorSpw_GetNbSpw(), 3);
  ZorSpw_FreeAll();
  EXPECT_EQ(ZorSpw_GetNbSpw(), 0);
  EXPECT_EQ(Slot(0).frames, nullptr);
}

TEST_F(ZorSpwTest, PlaysLoopsAndStartsLate) {
  const CString ten = WriteSpw("abn1001000.SPW", 10);
  const CString thirty = WriteSpw("abn2001000.SPW", 30);
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(ten, &p, &Anim({}));
  ZorSpw_load(thirty, &p, &Anim({.number = 2, .startFrame = 20}));
  ZorSpw_load(thirty, &p, &Anim({.number = 3, .loop = 11}));
  EXPECT_EQ(Slot(0).frameCount, 10);
  EXPECT_EQ(Slot(1).currentFrame, 20);
  EXPECT_EQ(Slot(2).frameCount, 10);  // the loop length less one at load
  ZorSpw_StartPass();
  EXPECT_EQ(Slot(0).currentFrame, 0);
  EXPECT_EQ(Slot(2).frameCount, 11);  // the loop length itself from the first loop on
  Advance(0.0);
  EXPECT_EQ(Slot(1).currentFrame, 15);  // one whole second ahead
  Advance(0.1);
  EXPECT_EQ(Slot(0).currentFrame, 1);
  Advance(0.55);
  EXPECT_EQ(Slot(0).currentFrame, 9);
  // Two thirds of a second: the pass ends and loops in the same call.
  Advance(0.02);
  EXPECT_EQ(Slot(0).currentFrame, 0);
  EXPECT_EQ(Slot(0).shown, 1);
  EXPECT_EQ(Slot(2).currentFrame, 10);
  // Frames that do not advance stay.
  Slot(0).framesAdvance = 0;
  Advance(0.2);
  EXPECT_EQ(Slot(0).currentFrame, 0);
}

TEST_F(ZorSpwTest, PlayOnceHidesAndChainsHandOver) {
  const CString path = WriteSpw("abn1001000.SPW", 5);
  WamAnimation& once = Anim({.loop = -1});
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(path, &p, &once);
  EXPECT_EQ(Slot(0).frameCount, 5);  // play once: the whole file
  WamAnimation& a = Anim({.state = 'a', .number = 1, .nextState = 'b', .nextNumber = "2"});
  WamAnimation& b = Anim({.state = 'b', .number = 2, .shown = 0});
  WamPerso& q = Perso(1, 4, {&a, &b});
  ZorSpw_load(path, &q, &a);
  ZorSpw_load(path, &q, &b);
  EXPECT_EQ(Slot(1).chainedAnimation, &b);
  ZorSpw_LinkAnims();
  EXPECT_EQ(Slot(1).chainedSlot, 2);
  ZorSpw_StartPass();
  // Slot 1 has a chained slot: at once slot 2 takes over, hidden until then.
  EXPECT_EQ(Slot(1).shown, 0);
  EXPECT_EQ(Slot(2).shown, 1);
  EXPECT_EQ(Slot(2).currentFrame, 0);
  Advance(0.4);  // 6 frames: past the end of 5
  EXPECT_EQ(Slot(0).shown, 0);
  EXPECT_EQ(Slot(2).shown, 1);  // b names no follower: it loops
  EXPECT_EQ(Slot(2).currentFrame, 0);
}

TEST_F(ZorSpwTest, RandomChoicePausesResumesRepeatsAndHandsOver) {
  const CString path = WriteSpw("abn1001000.SPW", 3);
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(path, &p, &Anim({.weight = 30}));
  ZorSpw_load(path, &p, &Anim({.number = 2, .weight = 30, .shown = 0}));
  std::deque<int> draws = {70, 10, 10};
  ZorRandom_SetSource([&draws] {
    const int r = draws.front();
    draws.pop_front();
    return r;
  });
  // 70: beyond 30 + 30, the slot pauses for its frame count.
  ZorSpw_StartPass();
  EXPECT_EQ(Slot(0).paused, 1);
  EXPECT_EQ(Slot(0).wait, 3);
  EXPECT_EQ(Slot(0).repeatLimit, 1);
  Advance(0.1);
  EXPECT_EQ(Slot(0).paused, 1);
  EXPECT_EQ(Slot(0).wait, 2);
  // The wait runs out: it draws again (10: itself) and plays.
  Advance(0.2);
  EXPECT_EQ(Slot(0).paused, 0);
  EXPECT_EQ(Slot(0).currentFrame, 0);
  EXPECT_EQ(Slot(0).repeatCounter, 1);
  // At the end of that pass 10 again: it may not repeat, so the other animation takes over.
  Advance(0.3);
  EXPECT_EQ(Slot(0).shown, 0);
  EXPECT_EQ(Slot(1).shown, 1);
  EXPECT_EQ(Slot(1).currentFrame, 0);
  EXPECT_TRUE(draws.empty());
}

TEST_F(ZorSpwTest, OneWeightOfAHundredRepeatsAndSeventeenAreTooMany) {
  const CString path = WriteSpw("abn1001000.SPW", 3);
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(path, &p, &Anim({.weight = 100}));
  ZorRandom_SetSource([] { return 99; });
  ZorSpw_StartPass();
  for (int i = 0; i < 5; ++i) {
    Advance(0.2);
    EXPECT_EQ(Slot(0).shown, 1);
    EXPECT_EQ(Slot(0).repeatLimit, -1);
    EXPECT_EQ(Slot(0).repeatCounter, 0);
  }
  ZorSpw_FreeAll();
  for (int i = 0; i < 17; ++i) ZorSpw_load(path, &p, &Anim({.number = i, .weight = 5, .shown = i == 0}));
  EXPECT_FALSE(Logged("MAX_ANIM"));
  CheckRnd(0);
  EXPECT_TRUE(Logged("### Erreur ### MAX_ANIM dans 'CheckRnd'"));
}

TEST_F(ZorSpwTest, FrameTablesAddAndRemove) {
  const CString path = WriteSpw("abn1001000.SPW", 8);
  WamPerso& key = Perso(2, 5);
  ZorSpw_load(path, &key, &Anim({.animated = 0}));
  ZorSpw_load(path, &key, &Anim({.number = 2, .animated = 0}));
  EXPECT_EQ(AddSpwToFrameTab(5, 3), 1);
  EXPECT_EQ(Slot(0).frameTable[0], 3);
  EXPECT_EQ(Slot(1).frameTable[0], 3);
  EXPECT_EQ(AddSpwToFrameTab(9, 3), 0);
  EXPECT_TRUE(Logged("AddSpwToFrameTab impossible for - non trouve - :9"));
  for (int i = 1; i < kSpwMaxFrameTab; ++i) AddSpwToFrameTab(5, i % 8);
  EXPECT_EQ(AddSpwToFrameTab(5, 1), 0);
  EXPECT_TRUE(Logged("AddSpwToFrameTab impossible - Trop d'entree - for :5"));
  // The full table ends at its end; removing its last entry frees it.
  const int last = Slot(0).frameTable[kSpwMaxFrameTab - 1];
  EXPECT_EQ(SubSpwToFrameTab(5, last), 1);
  EXPECT_EQ(Slot(0).frameTable[kSpwMaxFrameTab - 1], -2);
  EXPECT_EQ(Slot(1).frameTable[kSpwMaxFrameTab - 1], last);  // the first slot only
  EXPECT_EQ(SubSpwToFrameTab(5, 77), 0);
  EXPECT_TRUE(Logged("SubSpwToFrameTab impossible !! for :5 77"));
  EXPECT_EQ(SubSpwToFrameTab(9, 1), 1);
  // The last occurrence goes, the list's last entry takes its place.
  ZorSpw_FreeAll();
  ZorSpw_load(path, &key, &Anim({.animated = 0}));
  for (int f : {1, 2, 1, 3}) AddSpwToFrameTab(5, f);
  SubSpwToFrameTab(5, 1);
  EXPECT_EQ(std::vector<int>(Slot(0).frameTable.begin(), Slot(0).frameTable.begin() + 4),
            (std::vector<int>{1, 2, 3, -2}));
}

TEST_F(ZorSpwTest, TheCentreHitsTheLastSlotUnderItAndFramesAreDrawnIntoTheFace) {
  constexpr int kFace = 64;
  // Frames centred on the middle of face 0, which the default camera looks at.
  const CString path = WriteSpw("abn1001000.SPW", 2, kFace / 2 - 2, kFace / 2 - 2);
  const CString aside = WriteSpw("cdn1001000.SPW", 2, 2, 2);
  WamPerso& hero = Perso(1, 3);
  WamPerso& key = Perso(2, 5);
  ZorSpw_load(path, &key, &Anim({.click = 1}));
  ZorSpw_load(path, &hero, &Anim({.click = 2}));
  ZorSpw_load(aside, &hero, &Anim({.number = 2, .click = 2}));
  ZorSpw_load(path, &hero, &Anim({.number = 3, .click = 0}));
  ZorSpw_StartPass();
  std::deque<testsupport::GuardedSurface> faces;
  for (int f = 0; f < 6; ++f) faces.emplace_back(kFace, kFace, rasterscenes::FormatOfDepth(32));
  ZorSpwFaces set;
  for (int f = 0; f < 6; ++f) {
    set.surfaces[static_cast<size_t>(f)] = &faces[static_cast<size_t>(f)].surface;
    set.visible[static_cast<size_t>(f)] = {CRectangle(0, 0, kFace - 1, kFace - 1), 1};
  }
  CCamera view;
  view.SetCenter(320.0f, 240.0f);
  view.SetViewport(CRectangle(0, 0, 639, 479));
  CCubeFaceCamera cube(kFace);
  const SpwFacePoint centre = ZorSpw_ScreenToFace(view, cube, 320.0f, 240.0f);
  EXPECT_EQ(centre.face, 0);
  EXPECT_NEAR(centre.x, kFace / 2.0f, 1.0f);
  EXPECT_NEAR(centre.y, kFace / 2.0f, 1.0f);
  ZorSpw_ResetCentreHit();
  bool hit = false;
  for (int i = 0; i < 4; ++i) hit = ZorSpw_AffSlot(i, set, view, cube, 320.0f, 240.0f);
  EXPECT_TRUE(hit);
  EXPECT_EQ(ZorSpw_GetCentreHitSlot(), 1);  // slot 3 has no click action, slot 2 lies aside
  EXPECT_EQ(ZorSpw_GetCentreHitKind(), 2);
  EXPECT_EQ(faces[0].Get(kFace / 2, kFace / 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(faces[0].Get(3, 3) & 0xFFFFFF, 0xFF0000u);
  for (const auto& f : faces) EXPECT_TRUE(f.Intact());
  // An object under the centre gives kind 1; a clip window keeps the drawing out.
  ZorSpw_ResetCentreHit();
  ZorSpw_AffSlot(0, set, view, cube, 320.0f, 240.0f);
  EXPECT_EQ(ZorSpw_GetCentreHitKind(), 1);
  faces[0].Fill(0);
  set.visible[0] = {CRectangle(0, 0, 20, 20), 1};
  ZorSpw_AffSlot(0, set, view, cube, 320.0f, 240.0f);
  EXPECT_EQ(faces[0].Get(kFace / 2, kFace / 2), 0u);
  // Spans mark the part of the frame the camera sees.
  CCubeSpanLists spans(kFace);
  set.visible[0] = {CRectangle(0, 0, kFace - 1, kFace - 1), 1};
  ZorSpw_AddSpans(1, spans, set);
  const auto covered = [&spans](int face, uint32_t row) {
    const SpanRow& r = spans.Face(face).Row(row);
    return r.sentinel->next != r.sentinel;
  };
  EXPECT_TRUE(covered(0, kFace / 2));
  EXPECT_FALSE(covered(0, 2));
  EXPECT_FALSE(covered(1, kFace / 2));
  // Frames outside the bank are neither measured nor drawn.
  Slot(1).currentFrame = 7;
  faces[0].Fill(0);
  ZorSpw_ResetCentreHit();
  ZorSpw_AffSlot(1, set, view, cube, 320.0f, 240.0f);
  EXPECT_EQ(ZorSpw_GetCentreHitKind(), 0);
  EXPECT_EQ(faces[0].Get(kFace / 2, kFace / 2), 0u);
}

TEST_F(ZorSpwTest, SoundsOfTheSlotAndOfTheOwner) {
  // Slot 0 has a sound of its own; slot 1 only its owner's (the name's first four characters).
  for (const char* sound : {"abn1001000.ogg", "abn2.ogg"})
    ASSERT_TRUE(fixtures::WriteOgg(folder_.Path() + "/" + DiskPath(ZorFile_GetSfxPath(sound)),
                                   fixtures::ConstantPcm(44100, 1000)));
  WamPerso& p = Perso(1, 3);
  // Each sound file is opened once, by its load: never looked for first and opened again. Slot 2
  // has no sound at all, which is not worth a word.
  static std::map<std::string, int> opens;
  opens.clear();
  const platform::OpenProbe previous =
      platform::SetOpenProbe([](const std::string& path) { ++opens[std::filesystem::path(path).filename().string()]; });
  ZorSpw_load(WriteSpw("abn1001000.SPW", 3), &p, &Anim({}));
  ZorSpw_load(WriteSpw("abn2001000.SPW", 3), &p, &Anim({.number = 2}));
  ZorSpw_load(WriteSpw("cdn1001000.SPW", 3), &p, &Anim({.number = 3}));
  ZorSpw_StartPass();
  CCamera view;
  CCubeFaceCamera cube(64);
  ZorSpwFaces none;
  const CString own = ZorFile_GetSfxPath("abn1001000.ogg");
  const CString owner = ZorFile_GetSfxPath("abn2.ogg");
  testsupport::CapturedLines().clear();
  for (int i = 0; i < 3; ++i) ZorSpw_AffSlot(i, none, view, cube, 0.0f, 0.0f);
  platform::SetOpenProbe(previous);
  EXPECT_EQ(opens["abn1001000.ogg"], 1);
  EXPECT_EQ(opens["abn2.ogg"], 1);
  EXPECT_EQ(Count("n'existe pas"), 0);
  EXPECT_EQ(ZorSpw_GetSoundMap(), (std::vector<CString>{own, owner}));
  EXPECT_TRUE(ZorSound_IsSfxPlaying(own));
  EXPECT_TRUE(ZorSound_IsSfxPlaying(owner));
  // In a dialogue the sounds stop.
  ZorMain_SetMode(6);
  ZorSpw_AffSlot(0, none, view, cube, 0.0f, 0.0f);
  EXPECT_FALSE(ZorSound_IsSfxPlaying(own));
  EXPECT_TRUE(ZorSound_IsSfxPlaying(owner));
  ZorMain_SetMode(3);
  // Past frame 0 nothing starts; before a video every animation sound stops.
  Slot(0).currentFrame = 1;
  ZorSpw_AffSlot(0, none, view, cube, 0.0f, 0.0f);
  EXPECT_FALSE(ZorSound_IsSfxPlaying(own));
  ZorSpw_StopSons();
  EXPECT_FALSE(ZorSound_IsSfxPlaying(owner));
  EXPECT_TRUE(ZorSpw_GetSoundMap().empty());
}

// A slot's own sound that is there but does not decode still stands for the slot: the owner's
// sound plays only for a slot that has none.
TEST_F(ZorSpwTest, AnOwnSoundThatDoesNotLoadKeepsTheOwnersSilent) {
  ASSERT_TRUE(fixtures::WriteTextFile(folder_.Path() + "/" + DiskPath(ZorFile_GetSfxPath("abn1001000.ogg")),
                                      "not a sound"));
  ASSERT_TRUE(fixtures::WriteOgg(folder_.Path() + "/" + DiskPath(ZorFile_GetSfxPath("abn1.ogg")),
                                 fixtures::ConstantPcm(44100, 1000)));
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(WriteSpw("abn1001000.SPW", 3), &p, &Anim({}));
  ZorSpw_StartPass();
  CCamera view;
  CCubeFaceCamera cube(64);
  ZorSpwFaces none;
  for (int pass = 0; pass < 2; ++pass) ZorSpw_AffSlot(0, none, view, cube, 0.0f, 0.0f);
  EXPECT_FALSE(ZorSound_IsSfxPlaying(ZorFile_GetSfxPath("abn1.ogg")));
  EXPECT_TRUE(ZorSpw_GetSoundMap().empty());
}

// A one-frame animation stays on frame 0: its sound starts once and plays to its end, rather
// than starting over at every panorama frame that draws it. Slot 0's sound outlasts a frame (it
// would never end); slot 1's ends within one (it would be added to the list each time).
TEST_F(ZorSpwTest, AOneFrameAnimationStartsItsSoundOnce) {
  const CString longer = ZorFile_GetSfxPath("abn1001000.ogg");
  const CString shorter = ZorFile_GetSfxPath("abn3001000.ogg");
  ASSERT_TRUE(fixtures::WriteOgg(folder_.Path() + "/" + DiskPath(longer), fixtures::ConstantPcm(2000, 1000)));
  ASSERT_TRUE(fixtures::WriteOgg(folder_.Path() + "/" + DiskPath(shorter), fixtures::ConstantPcm(300, 1000)));
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(WriteSpw("abn1001000.SPW", 1), &p, &Anim({}));
  ZorSpw_load(WriteSpw("abn3001000.SPW", 1), &p, &Anim({.number = 3}));
  ZorSpw_StartPass();
  CCamera view;
  CCubeFaceCamera cube(64);
  ZorSpwFaces none;
  for (int frame = 0; frame < 10; ++frame) {
    for (int slot = 0; slot < 2; ++slot) ZorSpw_AffSlot(slot, none, view, cube, 0.0f, 0.0f);
    Render(44100 / 60);
    Advance(1.0 / 60);
    ASSERT_EQ(Slot(0).currentFrame, 0);
    ASSERT_EQ(Slot(1).currentFrame, 0);
  }
  EXPECT_FALSE(ZorSound_IsSfxPlaying(longer));
  ASSERT_EQ(ZorSpw_GetSoundMap().size(), 2u);
  EXPECT_EQ(ZorSpw_GetSoundMap(), (std::vector<CString>{longer, shorter}));
}

TEST_F(ZorSpwTest, ShowHidePlayAndChangeType) {
  const CString path = WriteSpw("abn1001000.SPW", 6);
  WamPerso& p = Perso(1, 3);
  ZorSpw_load(path, &p, &Anim({.number = 1}));
  ZorSpw_load(path, &p, &Anim({.number = 2, .loop = 3, .shown = 0}));
  ZorSpw_StartPass();
  // Mode 2: slot 0 plays to its file's end, then hands over to slot 1.
  ZorSpw_PlayAnim(3, 2, 1, 2, 0);
  EXPECT_EQ(Slot(0).chainedSlot, 1);
  EXPECT_EQ(Slot(1).frameCount, 2);
  EXPECT_EQ(ZorSpw_GetHideState(3, 1), 2);  // the table is not changed
  Advance(0.5);
  EXPECT_EQ(Slot(0).shown, 0);
  EXPECT_EQ(Slot(1).shown, 1);
  // Mode 1: hide all, show that one; number 0 shows the first slot.
  ZorSpw_PlayAnim(3, 1, 1, 1, 30);
  EXPECT_EQ(Slot(0).shown, 1);
  EXPECT_EQ(Slot(0).fps, 30);
  EXPECT_EQ(Slot(1).shown, 0);
  ZorSpw_HideAnim(3, 1, 0);
  ZorSpw_ShowAnimEx(3, 1, 0, 0);
  EXPECT_EQ(Slot(0).shown, 1);
  EXPECT_EQ(Slot(0).fps, 15);
  EXPECT_EQ(Slot(0).endNotification, 1);
  // Table only: the animation keeps running.
  ZorSpw_HideAnim(3, 1, 1);
  EXPECT_EQ(Slot(0).shown, 1);
  EXPECT_EQ(ZorSpw_GetHideState(3, 1), 0);
  // Mode 2 with no shown slot of the owner does nothing.
  ZorSpw_HideAnim(3, 1, 0);
  Slot(1).currentFrame = 3;
  ZorSpw_PlayAnim(3, 2, 1, 2, 0);
  EXPECT_EQ(Slot(1).currentFrame, 3);
  ZorSpw_ChangeType(3, 1, 4);
  EXPECT_EQ(Slot(0).clickAction, 4);
  EXPECT_EQ(SpwRecordClickAction(*Slot(1).animation), 4);
  // An owner without slots: only the table; the next load starts hidden.
  ZorSpw_HideAnim(8, 1, 0);
  WamPerso& other = Perso(1, 8);
  EXPECT_EQ(ZorSpw_load(path, &other, &Anim({})), 2);
  EXPECT_EQ(Slot(2).shown, 0);
}

TEST_F(ZorSpwTest, TheHideTableGoesThroughASave) {
  for (int id : {4, 5, 6}) ZorSpw_SetHideState(id, id % 2, id == 5 ? 2 : 1);
  std::string save;
  ZorSpw_WriteHideTable(save);
  EXPECT_EQ(save, "NBSpwHideTable = 3\nId = 4\nType = 1\nEtat = 0\nId = 5\nType = 2\nEtat = 1\n"
                  "Id = 6\nType = 1\nEtat = 0\n");
  const std::vector<SpwHideEntry> saved = ZorSpw_GetHideTable();
  // Loaded back into a view where character 6 has two shown animations.
  ZorSpw_ClearHideTable();
  ZorSpw_SetHideState(6, 1, 1);
  const CString path = WriteSpw("abn1001000.SPW", 3);
  WamPerso& p = Perso(1, 6);
  ZorSpw_load(path, &p, &Anim({}));
  ZorSpw_load(path, &p, &Anim({.number = 2}));
  EXPECT_EQ(Slot(0).shown, 1);
  EXPECT_EQ(Slot(1).shown, 0);  // a second shown slot of the owner is hidden at load
  ZorSpw_SetHideTable(saved);
  EXPECT_EQ(ZorSpw_GetHideTable().size(), 3u);
  EXPECT_EQ(ZorSpw_GetHideState(5, 2), 1);
  EXPECT_EQ(Slot(0).shown, 0);
  EXPECT_EQ(Slot(1).shown, 0);
  // 1024 pairs at most, and a save that claims more keeps 1024.
  ZorSpw_ClearHideTable();
  for (int i = 0; i < kSpwHideTableSize; ++i) ZorSpw_SetHideState(i, 1, 1);
  ZorSpw_SetHideState(5000, 0, 1);
  EXPECT_TRUE(Logged("Hide Table Pleine : le sprite 5000 du type 1 n'a pas pu etre ajoute"));
  ZorSpw_SetHideState(7, 0, 1);
  EXPECT_EQ(ZorSpw_GetHideState(7, 1), 0);
  std::vector<SpwHideEntry> big;
  for (int i = 0; i < 1030; ++i) big.push_back({i, 1, 2});
  ZorSpw_SetHideTable(big);
  EXPECT_EQ(ZorSpw_GetHideTable().size(), static_cast<size_t>(kSpwHideTableSize));
}

TEST_F(ZorSpwTest, FindingSlotsOfAnOwner) {
  const CString path = WriteSpw("abn1001000.SPW", 3);
  WamPerso& p = Perso(2, 6);
  ZorSpw_load(path, &p, &Anim({.number = 1}));
  ZorSpw_load(path, &p, &Anim({.number = 4}));
  EXPECT_EQ(ZorSpw_find_index(6), 0);
  EXPECT_EQ(ZorSpw_find_index_anum(6, 4), 1);
}

}  // namespace
