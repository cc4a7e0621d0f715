// Sprite banks: sharing by path, the checks of every operation in their order with their texts,
// opacity levels, centring, hit tests, refused files, the library set-up and unloading.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "gfx/SprBinding.h"
#include "platform/Platform.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/RasterScenes.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/SprWriter.h"
#include "ui/ZorSpr.h"

namespace {

using fixtures::SprPicture;
using testsupport::CapturedLines;

constexpr uint32_t kRed = 0xFFFF0000;

class ZorSprTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ZorConfig_Get().logFile = true;
    Spr_SetCpuProbe(testsupport::PentiumMmxProbe);
    ZorSpr_SetSurface(target_.surface);
    ASSERT_TRUE(ZorSpr_IsLibraryInitialised());
  }
  void TearDown() override {
    ZorSpr_MainClose();
    Spr_SetCpuProbe(nullptr);
    ShellTest::TearDown();
  }
  // Writes a bank of a 7 x 5 red sprite and a 2 x 2 one into the sprite folder; its game path.
  CString WriteBank(const char* name, const std::vector<uint8_t>& bytes) {
    const CString path = ZorFile_GetSprPath(name);
    std::string disk(path.c_str());
    for (char& c : disk)
      if (c == '\\') c = '/';
    Write(disk, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  CString TwoSprites(const char* name) {
    return WriteBank(name, fixtures::SprBankFile({SprPicture::Filled(7, 5, kRed),
                                                  SprPicture::Filled(2, 2, kRed)}));
  }
  // The bounding box of the pixels that are not black.
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  Box Drawn() const {
    Box b;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        if ((target_.Get(x, y) & 0xFFFFFF) != 0) {
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          b.right = std::max(b.right, x);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }

  testsupport::GuardedSurface target_{200, 200, rasterscenes::FormatOfDepth(32)};
};

int g_opens = 0;
void CountOpen(const std::string&) { ++g_opens; }

TEST_F(ZorSprTest, BanksAreSharedByExactPath) {
  const CString path = TwoSprites("a.spr");
  // A bank already held is neither read nor opened again.
  g_opens = 0;
  const platform::OpenProbe previous = platform::SetOpenProbe(&CountOpen);
  EXPECT_EQ(ZorSpr_OpenBank(path), path);
  EXPECT_EQ(ZorSpr_OpenBank(path), path);
  EXPECT_EQ(ZorSpr_OpenBank(path), path);
  platform::SetOpenProbe(previous);
  EXPECT_EQ(g_opens, 1);
  EXPECT_EQ(ZorSpr_GetBankCount(), 1);
  EXPECT_EQ(ZorSpr_GetNbSpr(path), 2);
  // Another spelling of the same file is a second bank.
  CString upper = path;
  upper.back() = 'R';
  EXPECT_EQ(ZorSpr_OpenBank(upper), upper);
  EXPECT_EQ(ZorSpr_GetBankCount(), 2);
  // One close closes it for every holder.
  ZorSpr_CloseBank(path);
  EXPECT_FALSE(ZorSpr_IsValid(path, 0));
  EXPECT_TRUE(CapturedLines().empty() || !Logged("invalide"));
  ZorSpr_Aff(path, 0, 0, 0, 1.0f);
  EXPECT_TRUE(Logged("ZorSpr_Aff() : handle invalide."));
  ZorSpr_CloseBank("never.spr");  // silent
  EXPECT_EQ(ZorSpr_GetBankCount(), 1);

  EXPECT_EQ(ZorSpr_OpenBank(ZorFile_GetSprPath("absent.spr")), "");
  EXPECT_TRUE(Logged(std::string("ZorSpr_OpenBank() : le fichier ") +
                     ZorFile_GetSprPath("absent.spr").c_str() + " est introuvable."));
}

// A holder given the bank it already holds keeps it, unread; given another, it lets its own go.
TEST_F(ZorSprTest, AHolderGivenTheBankItHoldsKeepsItUnread) {
  const CString a = TwoSprites("a.spr");
  const CString b = TwoSprites("b.spr");
  const CString bad = WriteBank("bad.spr", {'S', 'P', 'R', 'V', 'R', 'A', 'X', ' ', 1, 2, 3});
  g_opens = 0;
  const platform::OpenProbe previous = platform::SetOpenProbe(&CountOpen);
  SprBankHandle held = ZorSpr_ReplaceBank(SprBankHandle(), a);
  held = ZorSpr_ReplaceBank(held, a);
  EXPECT_EQ(g_opens, 1);
  EXPECT_EQ(held, a);
  EXPECT_EQ(ZorSpr_GetNbSpr(a), 2);
  held = ZorSpr_ReplaceBank(held, b);
  EXPECT_EQ(g_opens, 2);
  EXPECT_EQ(held, b);
  EXPECT_EQ(ZorSpr_GetBankCount(), 1);
  // A bank its file did not give is read again.
  held = ZorSpr_ReplaceBank(held, bad);
  held = ZorSpr_ReplaceBank(held, bad);
  platform::SetOpenProbe(previous);
  EXPECT_EQ(g_opens, 4);
  EXPECT_EQ(ZorSpr_GetBankCount(), 1);
}

TEST_F(ZorSprTest, RefusedFileStaysRegisteredWithoutBuffer) {
  const CString path = WriteBank("bad.spr", {'S', 'P', 'R', 'V', 'R', 'A', 'X', ' ', 1, 2, 3});
  EXPECT_EQ(ZorSpr_OpenBank(path), path);
  EXPECT_EQ(ZorSpr_GetBankCount(), 1);
  EXPECT_FALSE(ZorSpr_HasBuffer(path));
  int w = -7, h = -7;
  const int point[2] = {0, 0};
  CapturedLines().clear();
  ZorSpr_Aff(path, 0, 0, 0, 1.0f);
  EXPECT_FALSE(ZorSpr_AffCentre(path, 0, 0, 0, 1.0f));
  ZorSpr_GetSize(path, 0, w, h);
  EXPECT_EQ(ZorSpr_GetNbSpr(path), -1);
  EXPECT_FALSE(ZorSpr_Collision(path, 0, 0, 0, point));
  EXPECT_FALSE(ZorSpr_IsValid(path, 0));
  const std::vector<std::string> expected = {
      "ZorSpr_Aff() : bank invalide.", "ZorSpr_AffCentre() : bank invalide.",
      "ZorSpr_GetSize() : bank invalide.", "ZorSpr_GetNbSpr() : bank invalide.",
      "ZorSpr_GetSize() : bank invalide."};
  ASSERT_EQ(CapturedLines().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(CapturedLines()[i].find(expected[i]), std::string::npos) << CapturedLines()[i];
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
}

// Banks whose files are far larger than their heads can describe (made sparse: they cost no disk)
// are refused from their tag and head, before anything of the file's size is allocated; a bank
// with a few stray bytes past its records still loads.
TEST_F(ZorSprTest, OversizedBankFilesAreRefusedBeforeTheirBodyIsAllocated) {
  constexpr uint64_t kSparse = uint64_t{256} << 20;
  fixtures::SprBankOptions full;
  full.pixels = fixtures::SprPixels::k32;
  const std::vector<uint8_t> screen = fixtures::SprBankFile({SprPicture::Filled(1024, 768, kRed)}, full);
  const std::vector<uint8_t> small = fixtures::SprBankFile({SprPicture::Filled(7, 5, kRed)});
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    uint64_t size;
    bool loads;
    bool warns;
  };
  const Case cases[] = {
      {"zeros.spr", {}, kSparse, false, false},           // no tag: refused from its first 8 bytes
      {"one-sprite.spr", small, kSparse, false, true},    // a 7 x 5 sprite and 256 MiB
      {"one-screen.spr", screen, kSparse, false, true},   // one whole screen of 32-bit pixels
      {"stray-bytes.spr", small, small.size() + 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CString path = WriteBank(c.name, c.head);
    std::string disk(path.c_str());
    for (char& ch : disk)
      if (ch == '\\') ch = '/';
    std::filesystem::resize_file(folder_.Path() + "/" + disk, c.size);
    CapturedLines().clear();
    const testsupport::AllocatedBytes bytes = testsupport::CountAllocatedBytes([&] { ZorSpr_OpenBank(path); });
    EXPECT_EQ(ZorSpr_HasBuffer(path), c.loads);
    EXPECT_LT(bytes.largest, size_t{16} << 20);
    EXPECT_EQ(Logged(std::string(c.name) + " refuse : " + std::to_string(c.size) + " octets"), c.warns);
  }
}

TEST_F(ZorSprTest, ChecksRunInOrderWithTheirTexts) {
  const CString path = TwoSprites("a.spr");
  ZorSpr_OpenBank(path);
  const int point[2] = {0, 0};
  int w = -1, h = -1;
  CapturedLines().clear();
  // Opacity 0 and NaN come before the sprite number: silent even with a bad number.
  ZorSpr_Aff(path, 9, 0, 0, 0.0f);
  ZorSpr_Aff(path, 9, 0, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(ZorSpr_AffCentre(path, 9, 0, 0, 0.0f));
  EXPECT_FALSE(ZorSpr_IsValid(path, 2));
  EXPECT_FALSE(ZorSpr_IsValid(path, -1));
  EXPECT_FALSE(ZorSpr_Collision(path, 2, 0, 0, point));
  EXPECT_TRUE(CapturedLines().empty());
  EXPECT_EQ(Drawn().right, -1);

  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { ZorSpr_Aff(path, 2, 0, 0, 1.0f); }, "ZorSpr_Aff() : no de sprite incorrect. : 2"},
      {[&] { ZorSpr_AffCentre(path, -1, 0, 0, 1.0f); }, "ZorSpr_AffCentre() : no de sprite incorrect."},
      {[&] { ZorSpr_GetSize(path, 5, w, h); }, "ZorSpr_GetSize() : no de sprite incorrect."},
      {[&] { ZorSpr_Aff("", 0, 0, 0, 0.0f); }, "ZorSpr_Aff() : handle invalide."},
      {[&] { ZorSpr_AffCentre("x.spr", 0, 0, 0, 1.0f); }, "ZorSpr_AffCentre() : handle invalide."},
      {[&] { ZorSpr_GetSize("", 0, w, h); }, "ZorSpr_GetSize() : handle invalide."},
      {[&] { EXPECT_EQ(ZorSpr_GetNbSpr(""), -1); }, "ZorSpr_GetNbSpr() : handle invalide."},
      {[&] { ZorSpr_Collision("", 0, 0, 0, point); }, "ZorSpr_GetSize() : handle invalide."},
  };
  for (const auto& [call, text] : rows) {
    SCOPED_TRACE(text);
    CapturedLines().clear();
    call();
    ASSERT_EQ(CapturedLines().size(), 1u);
    EXPECT_NE(CapturedLines()[0].find(text), std::string::npos) << CapturedLines()[0];
  }
  EXPECT_EQ(w, -1);
  ZorSpr_GetSize(path, 0, w, h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_TRUE(ZorSpr_IsValid(path, 1));
}

TEST_F(ZorSprTest, DrawsOpaqueTranslucentAndCentred) {
  const CString path = TwoSprites("a.spr");
  ZorSpr_OpenBank(path);
  ZorSpr_Aff(path, 0, 10, 20, 1.0f);
  Box b = Drawn();
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.top, 20);
  EXPECT_EQ(b.right, 16);
  EXPECT_EQ(b.bottom, 24);
  EXPECT_EQ(target_.Get(10, 20) & 0xFFFFFF, 0xFF0000u);

  // Half opacity is level 15 of 31: a red between none and full.
  target_.Fill(0);
  ZorSpr_Aff(path, 0, 10, 20, 0.5f);
  const uint32_t half = (target_.Get(12, 22) >> 16) & 0xFF;
  EXPECT_GT(half, 0x40u);
  EXPECT_LT(half, 0xC0u);

  // A 7 x 5 sprite centred on (100, 100) lies at (97, 98).
  target_.Fill(0);
  EXPECT_TRUE(ZorSpr_AffCentre(path, 0, 100, 100, 1.0f));
  b = Drawn();
  EXPECT_EQ(b.left, 97);
  EXPECT_EQ(b.top, 98);
  EXPECT_EQ(b.right, 103);
  EXPECT_EQ(b.bottom, 102);

  // Extreme coordinates neither wrap nor draw outside the surface.
  target_.Fill(0);
  EXPECT_TRUE(ZorSpr_AffCentre(path, 0, std::numeric_limits<int>::max(), 0, 1.0f));
  EXPECT_TRUE(ZorSpr_AffCentre(path, 0, std::numeric_limits<int>::min() + 1, 0, 1.0f));
  ZorSpr_Aff(path, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1.0f);
  EXPECT_EQ(Drawn().right, -1);
  EXPECT_TRUE(target_.Intact());

  const int inside[2] = {12, 22};
  const int outside[2] = {17, 22};
  EXPECT_TRUE(ZorSpr_Collision(path, 0, 10, 20, inside));
  EXPECT_FALSE(ZorSpr_Collision(path, 0, 10, 20, outside));
}

// A bank that is missing while a zone stays under the centre is drawn, measured, counted and
// hit-tested for every frame: each warning is written once per bank, and how many more frames met
// it once the bank answers again.
TEST_F(ZorSprTest, AMissingBankIsReportedOncePerBankUntilItDraws) {
  const CString path = TwoSprites("centre.spr");
  const auto count = [](const std::string& text) {
    size_t n = 0;
    for (const std::string& line : CapturedLines()) n += line.find(text) != std::string::npos;
    return n;
  };
  CapturedLines().clear();
  const CString other("other.spr");
  const auto frame = [&] {
    EXPECT_FALSE(ZorSpr_AffCentre(path, 0, 50, 50, 1.0f));
    EXPECT_FALSE(ZorSpr_AffCentre(other, 0, 50, 50, 1.0f));
    ZorSpr_Aff(path, 0, 0, 0, 1.0f);
    // Sizes, counts and hit tests asked every frame too, as the mini-games and the map screen do.
    int w = 0, h = 0;
    const int point[2] = {0, 0};
    ZorSpr_GetSize(path, 0, w, h);
    EXPECT_EQ(ZorSpr_GetNbSpr(path), -1);
    EXPECT_FALSE(ZorSpr_Collision(path, 0, 0, 0, point));
  };
  frame();
  // The frames that only count the warnings allocate nothing.
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 1; i < 5; ++i) frame();
            }),
            0);
  EXPECT_EQ(count("ZorSpr_AffCentre() : handle invalide."), 2u);  // one per bank
  EXPECT_EQ(count("ZorSpr_Aff() : handle invalide."), 1u);
  EXPECT_EQ(count("ZorSpr_GetSize() : handle invalide."), 2u);  // the size's and the hit test's
  EXPECT_EQ(count("ZorSpr_GetNbSpr() : handle invalide."), 1u);
  ZorSpr_OpenBank(path);
  EXPECT_TRUE(ZorSpr_AffCentre(path, 0, 50, 50, 1.0f));
  EXPECT_EQ(count("ZorSpr_AffCentre() : handle invalide. >>> (encore 4 fois)"), 1u);
  EXPECT_EQ(count("ZorSpr_Aff() : handle invalide. >>> (encore 4 fois)"), 1u);
  ZorSpr_CloseBank(path);
  EXPECT_FALSE(ZorSpr_AffCentre(path, 0, 50, 50, 1.0f));
  EXPECT_EQ(count("ZorSpr_AffCentre() : handle invalide."), 4u);  // the cause came back
}

TEST_F(ZorSprTest, LibraryIsInitialisedOnceUntilTheFlagIsCleared) {
  EXPECT_TRUE(Spr_IsLoaded());
  testsupport::GuardedSurface other(20, 20, rasterscenes::FormatOfDepth(16));
  // Flag set: only the target changes, the mode stays the 32-bit one.
  const uint8_t mode32 = Spr_GetPixelMode().mode;
  ZorSpr_SetSurface(other.surface);
  EXPECT_EQ(ZorSpr_GetScreen().buffer, other.surface.buffer);
  EXPECT_EQ(ZorSpr_GetScreen().right, 20);
  EXPECT_EQ(Spr_GetPixelMode().mode, mode32);
  ZorSpr_ClearLibraryFlag();
  ZorSpr_SetSurface(other.surface);
  EXPECT_TRUE(ZorSpr_IsLibraryInitialised());
  EXPECT_EQ(Spr_GetPixelMode().mode, 0);
  ZorSpr_MainClose();
  EXPECT_FALSE(ZorSpr_IsLibraryInitialised());
  EXPECT_FALSE(Spr_IsLoaded());
  EXPECT_EQ(ZorSpr_GetBankCount(), 0);
}

// The colour depth changes while banks are open: each is read again for the new depth under the
// handle its holders keep; one whose file went meanwhile says so and draws nothing rather than
// colours converted for the old depth.
TEST_F(ZorSprTest, OpenBanksAreReadAgainWhenTheDepthChanges) {
  const CString kept = TwoSprites("kept.spr");
  const CString gone = TwoSprites("gone.spr");
  ZorSpr_OpenBank(kept);
  ZorSpr_OpenBank(gone);
  std::string disk(gone.c_str());
  for (char& c : disk)
    if (c == '\\') c = '/';
  ASSERT_TRUE(std::filesystem::remove(folder_.Path() + "/" + disk));
  testsupport::GuardedSurface sixteen(20, 20, rasterscenes::FormatOfDepth(16));
  ZorSpr_ClearLibraryFlag();
  CapturedLines().clear();
  ZorSpr_SetSurface(sixteen.surface);
  ZorSpr_Aff(kept, 0, 0, 0, 1.0f);
  EXPECT_EQ(sixteen.Get(3, 2), 0xF800u);  // red in 5-6-5
  EXPECT_EQ(ZorSpr_GetBankCount(), 2);
  EXPECT_FALSE(ZorSpr_HasBuffer(gone));
  EXPECT_TRUE(Logged(std::string("le fichier ") + gone.c_str() + " est introuvable."));
  ZorSpr_Aff(gone, 0, 5, 5, 1.0f);
  EXPECT_EQ(sixteen.Get(8, 7), 0u);
  EXPECT_TRUE(sixteen.Intact());
}

}  // namespace
