// The sprite library binding: the pixel mode record from colour masks, processor classes from
// CPUID data, the choice of library, every error code, the wrappers' own arithmetic, unloading.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/SprLibrary.h"
#include "tests/writers/SprWriter.h"

using testsupport::PentiumIIProbe;
using fixtures::SpwFrame;
using testsupport::PentiumMmxProbe;

namespace {

// Each test leaves the binding as it found it.
class SprBinding : public ::testing::Test {
 protected:
  // The bound library and the probe are shared by the whole process, and gtest runs this even
  // after a failed ASSERT, so one test's processor or library does not reach the next.
  void TearDown() override {
    Spr_FreeDll();
    Spr_SetCpuProbe(nullptr);
  }
};

// The probe function takes no arguments, so the processor to report reaches it through this
// global; Present fills it before installing the function.
SprCpuProbe g_probe;
SprCpuProbe InjectedProbe() { return g_probe; }

void Present(bool alignmentCheck, bool cpuid, uint32_t family, bool mmx) {
  g_probe = SprCpuProbe{alignmentCheck, cpuid, family, mmx};
  Spr_SetCpuProbe(InjectedProbe);
}

bool SameMode(const SprPixelMode& a, const SprPixelMode& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(SprBinding, ModeRecordFromColourMasks) {
  Spr_SetCpuProbe(PentiumIIProbe);
  struct Case {
    uint32_t blue, green, red;
    // The seven numbers are the mode, then for red, green and blue the position of the mask's
    // lowest bit and how many bits the channel is short of eight. Red 0xf800 starts at bit 11 and
    // has five bits, giving 11 and 3; green 0x7e0 gives 5 and 2.
    SprPixelMode record;
  } cases[] = {
      {0x1f, 0x7e0, 0xf800, {0, 11, 3, 5, 2, 0, 3}},
      {0x1f, 0x3e0, 0x7c00, {1, 10, 3, 5, 3, 0, 3}},
      {0xff, 0xff00, 0xff0000, {2, 16, 0, 8, 0, 0, 0}},
      {0xff0000, 0xff00, 0xff, {2, 0, 0, 8, 0, 16, 0}},
  };
  for (const Case& c : cases) {
    // The binding takes the masks in the order blue, green, red, while the record lists red first.
    const uint32_t masks[3] = {c.blue, c.green, c.red};
    ASSERT_EQ(Spr_InitGDI(kSprVersion, masks, nullptr), kSprOk);
    EXPECT_TRUE(SameMode(Spr_GetPixelMode(), c.record)) << std::hex << c.red;
  }
}

TEST_F(SprBinding, RefusalsBeforeLoading) {
  Spr_SetCpuProbe(PentiumIIProbe);
  const uint32_t twelveBits[3] = {0xf, 0xf0, 0xf00};
  const uint32_t none[3] = {0, 0, 0};
  const uint32_t noRed[3] = {0xff, 0xff00, 0};
  const uint32_t good[3] = {0x1f, 0x7e0, 0xf800};
  EXPECT_EQ(Spr_InitGDI(kSprVersion, twelveBits, nullptr), kSprErrMasks);
  EXPECT_EQ(Spr_InitGDI(kSprVersion, none, nullptr), kSprErrMasks);
  EXPECT_EQ(Spr_InitGDI(kSprVersion, noRed, nullptr), kSprErrMasks);
  // Masks are checked before a library is bound, so a refusal leaves nothing to free.
  EXPECT_FALSE(Spr_IsLoaded());
  EXPECT_EQ(Spr_InitGDI(12399, good, nullptr), kSprErrVersion);
  EXPECT_FALSE(Spr_IsLoaded());
}

TEST_F(SprBinding, ProcessorClassesChooseTheLibraryAndTheName) {
  struct Case {
    bool alignmentCheck, cpuid;
    uint32_t family;
    bool mmx;
    // An unknown family is detected as -1 but stored as 0, which keeps the stored class usable as
    // an index into the names below.
    int32_t detected, stored;
    const char* library;
    bool mmxFlag;
  } cases[] = {
      {false, true, 6, true, 0, 0, kSprLibraryP5, false},   // i386
      {true, false, 6, true, 1, 1, kSprLibraryP5, false},   // i486 without CPUID
      {true, true, 4, true, 1, 1, kSprLibraryP5, false},    // family 4: MMX not read
      {true, true, 5, false, 2, 2, kSprLibraryP5, false},   // Pentium
      {true, true, 5, true, 3, 3, kSprLibraryP5, true},     // Pentium MMX
      {true, true, 6, false, 4, 4, kSprLibraryP6, false},   // Pentium Pro
      {true, true, 6, true, 5, 5, kSprLibraryP6, true},     // Pentium II
      {true, true, 15, false, 5, 5, kSprLibraryP6, false},
      {true, true, 15, true, 6, 6, kSprLibraryP6, true},    // Pentium 4
      {true, true, 7, true, -1, 0, kSprLibraryP5, true},    // unknown family
  };
  const char* names[] = {"i386", "i486", "Pentium", "PentiumMMX", "PentiumPro", "PentiumII",
                         "Pentium4"};
  const uint32_t masks[3] = {0x1f, 0x7e0, 0xf800};
  for (const Case& c : cases) {
    // Each case initialises again without freeing first, so the class, the MMX flag and the
    // library must all follow the new probe.
    Present(c.alignmentCheck, c.cpuid, c.family, c.mmx);
    EXPECT_EQ(Spr_DetectCpu(), c.detected) << c.family;
    ASSERT_EQ(Spr_InitGDI(kSprVersion, masks, nullptr), kSprOk) << c.family;
    EXPECT_EQ(Spr_GetCpuClass(), c.stored);
    EXPECT_EQ(Spr_HasMmx(), c.mmxFlag);
    EXPECT_STREQ(Spr_CpuName(c.stored), names[c.stored]);
    const std::string path = Spr_GetLibraryPath();
    EXPECT_EQ(path, std::string(ZOR_BIN_DIR) + "/" + c.library);
  }
}

TEST_F(SprBinding, TrueColourDisplayNeedsMmxAfterLoading) {
  Present(true, true, 6, false);  // Pentium Pro
  const uint32_t masks[3] = {0xff, 0xff00, 0xff0000};
  // The same processor is accepted with 16-bit masks in the test above. This check comes after the
  // library is loaded, so the caller gets an error with a library still bound and has to free it;
  // TearDown does so here.
  EXPECT_EQ(Spr_InitGDI(kSprVersion, masks, nullptr), kSprErrNoMmx);
  EXPECT_TRUE(Spr_IsLoaded());
}

TEST_F(SprBinding, LoadErrorsLeaveNothingBound) {
  // A library file that is not there.
  EXPECT_EQ(Spr_LoadDll("spr_absent.so"), kSprErrLibrary);
  EXPECT_FALSE(Spr_IsLoaded());
  // Never a search path: only plain names in the program's folder.
  EXPECT_EQ(Spr_LoadDll("/lib/x86_64-linux-gnu/libc.so.6"), kSprErrLibrary);
  EXPECT_EQ(Spr_LoadDll("../bin/spr_p5.so"), kSprErrLibrary);

  // Bound first, then a library that lacks its last entry point: every entry is cleared.
  ASSERT_EQ(Spr_LoadDll(kSprLibraryP5), kSprOk);
  for (int i = 0; i < kSprEntryCount; ++i) EXPECT_NE(Spr_GetEntry(i), nullptr) << i;
  EXPECT_EQ(Spr_LoadDll("spr_missing_entry.so"), kSprErrEntry);
  // The failed load also drops the library bound before it, so no earlier entry stays callable.
  EXPECT_FALSE(Spr_IsLoaded());
  for (int i = 0; i < kSprEntryCount; ++i) EXPECT_EQ(Spr_GetEntry(i), nullptr) << i;

  // The wrappers then draw nothing and say so, instead of calling through nothing.
  const auto bank = fixtures::SprBankBody({fixtures::SprPicture::Filled(2, 2, 0xFFFFFFFF)});
  testsupport::GuardedSurface g(4, 4, CPixelFormat(PixelFormatId::R5G6B5));
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  EXPECT_EQ(Spr_Aff(bank.data(), &s, 0, 0, 0), kSprErrLibrary);
  EXPECT_EQ(Spr_AffTrs(bank.data(), &s, 0, 0, 0, 3), kSprErrLibrary);
  // The bank holds one sprite, so 0 here means that no library could be asked, not that the bank
  // is empty.
  EXPECT_EQ(Spr_GetNb(bank.data()), 0);
  const SprPoint p{0, 0};
  EXPECT_EQ(Spr_Collision(bank.data(), &p, 0, 0, 0), 0);
  EXPECT_EQ(g.Get(0, 0), 0u);
}

// The library is looked for only beside the running executable: a library of that name in the
// current folder (wherever the program was started from) is never taken, and a failure names the
// one path tried.
TEST_F(SprBinding, OnlyTheExecutablesFolderIsLookedIn) {
  testsupport::TempFolder folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const std::string bin = std::filesystem::canonical(ZOR_BIN_DIR).string();
  // This one lacks an entry point: taking it would fail the load.
  std::filesystem::copy_file(std::string(ZOR_BIN_DIR) + "/spr_missing_entry.so", folder.Path() + "/" + kSprLibraryP5);
  // A file of this name in the current folder would give kSprErrEntry if it were taken, so
  // kSprErrLibrary below shows that it was not.
  std::filesystem::copy_file(std::string(ZOR_BIN_DIR) + "/spr_missing_entry.so", folder.Path() + "/spr_absent.so");
  EXPECT_EQ(Spr_LoadDll(kSprLibraryP5), kSprOk) << Spr_GetLoadFailure();
  EXPECT_EQ(Spr_GetLibraryPath(), bin + "/" + kSprLibraryP5);
  EXPECT_EQ(Spr_LoadDll("spr_absent.so"), kSprErrLibrary);
  EXPECT_EQ(Spr_GetLoadFailure(), bin + "/spr_absent.so (absent)");
  // The old folder is restored before the temporary one is destroyed at the end of the scope. The
  // checks above are EXPECTs, so a failed one does not skip this line.
  std::filesystem::current_path(previous);
}

TEST_F(SprBinding, FreeUnloadsAndClears) {
  Spr_SetCpuProbe(PentiumMmxProbe);
  const uint32_t masks[3] = {0x1f, 0x3e0, 0x7c00};
  ASSERT_EQ(Spr_InitGDI(kSprVersion, masks, nullptr), kSprOk);
  ASSERT_TRUE(Spr_IsLoaded());
  Spr_FreeDll();
  EXPECT_FALSE(Spr_IsLoaded());
  for (int i = 0; i < kSprEntryCount; ++i) EXPECT_EQ(Spr_GetEntry(i), nullptr);
  Spr_FreeDll();  // twice is harmless
}

TEST_F(SprBinding, ErrorTexts) {
  // Codes 0 to 10 have a text, and the first code outside on either side gives an empty string and
  // not a null pointer, which EXPECT_STREQ would reject.
  for (int32_t code = 0; code <= 10; ++code) EXPECT_STRNE(Spr_ErrorText(code), "") << code;
  EXPECT_STREQ(Spr_ErrorText(11), "");
  EXPECT_STREQ(Spr_ErrorText(-1), "");
}

TEST_F(SprBinding, ScaleAndLevelArithmetic) {
  testsupport::SprLibrary lib(false, CPixelFormat(PixelFormatId::X8R8G8B8));
  ASSERT_EQ(lib.result, kSprOk);
  const auto bank = fixtures::SprBankBody({fixtures::SprPicture::Filled(101, 60, 0xFF102030)});
  testsupport::GuardedSurface g(128, 80, CPixelFormat(PixelFormatId::X8R8G8B8));
  const SpriteScreen s = Spr_MakeScreen(g.surface);

  // Factor 0 draws nothing; 0.5 of 101 x 60 asks for 50 x 30.
  EXPECT_EQ(Spr_AffScale(bank.data(), &s, 0, 0, 0.0f, 0), kSprErrLibrary);
  // The call for factor 0 gives kSprErrLibrary even though a library is bound here, so that code
  // covers more than a failed load.
  EXPECT_EQ(g.Get(0, 0), 0u);
  ASSERT_EQ(Spr_AffScale(bank.data(), &s, 0, 0, 0.5f, 0), kSprOk);
  // 101 x 0.5 is 50.5, cut to 50, so the last drawn pixel is (49, 29); rounding up would reach
  // column 50, which the next check finds untouched.
  EXPECT_EQ(g.Get(49, 29), 0x102030u);
  EXPECT_EQ(g.Get(50, 29), 0u);
  EXPECT_EQ(g.Get(49, 30), 0u);
  // A factor that makes no size fails cleanly.
  EXPECT_EQ(Spr_AffScale(bank.data(), &s, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0),
            kSprErrDraw);
  EXPECT_TRUE(g.Intact());
}

TEST_F(SprBinding, TranslucentLevelKeepsFiveBits) {
  testsupport::SprLibrary lib(false, CPixelFormat(PixelFormatId::X8R8G8B8));
  ASSERT_EQ(lib.result, kSprOk);
  const auto bank = fixtures::SprBankBody({fixtures::SprPicture::Filled(1, 1, 0xFFF80000)});
  // Level 40 draws as level 8.
  testsupport::GuardedSurface a(1, 1, CPixelFormat(PixelFormatId::X8R8G8B8));
  testsupport::GuardedSurface b(1, 1, CPixelFormat(PixelFormatId::X8R8G8B8));
  // Two targets are used so that the second drawing does not blend with the first one's result.
  SpriteScreen sa = Spr_MakeScreen(a.surface), sb = Spr_MakeScreen(b.surface);
  ASSERT_EQ(Spr_AffTrs(bank.data(), &sa, 0, 0, 0, 40), kSprOk);
  ASSERT_EQ(Spr_AffTrs(bank.data(), &sb, 0, 0, 0, 8), kSprOk);
  EXPECT_EQ(a.Get(0, 0), b.Get(0, 0));
  // Over a black target only the sprite's share is left: red 0xF8 is 248, and 248 x 8 / 31 = 64.
  // Level 40 is 32 + 8, so its low five bits are 8.
  EXPECT_EQ(a.Get(0, 0), (0xF8u * 8 / 31) << 16);
}

TEST_F(SprBinding, TargetPixelSizeMustFitTheMode) {
  const auto bank = fixtures::SprBankBody({fixtures::SprPicture::Filled(2, 2, 0xFF102030)});
  SpwFrame frame;
  frame[0] = fixtures::SprPicture::Filled(2, 2, 0xFF102030);
  const auto animation = fixtures::SpwBankBody({frame});
  struct Case {
    PixelFormatId format;
    int32_t bytesPerPixel;
    int32_t want;
  } cases[] = {
      // A 24- or 32-bit display has two pixel sizes: 0 cannot say which.
      {PixelFormatId::X8R8G8B8, 0, kSprErrScreen},
      {PixelFormatId::R8G8B8, 0, kSprErrScreen},
      {PixelFormatId::X8R8G8B8, 2, kSprErrScreen},
      {PixelFormatId::X8R8G8B8, 4, kSprOk},
      {PixelFormatId::R8G8B8, 3, kSprOk},
      // A 16-bit display has one: 0 stands for it.
      {PixelFormatId::R5G6B5, 0, kSprOk},
      {PixelFormatId::R5G5B5, 2, kSprOk},
      {PixelFormatId::R5G6B5, 4, kSprErrScreen},
  };
  for (const Case& c : cases) {
    const CPixelFormat f(c.format);
    testsupport::SprLibrary lib(false, f);
    ASSERT_EQ(lib.result, kSprOk);
    testsupport::GuardedSurface g(4, 4, f);
    SpriteScreen s = Spr_MakeScreen(g.surface);
    // Spr_MakeScreen describes the real surface; replacing its pixel size is what makes a target
    // that may not fit the mode.
    s.bytesPerPixel = c.bytesPerPixel;
    const std::string what = std::to_string(f.bitsPerPixel) + " bits, " + std::to_string(c.bytesPerPixel);
    EXPECT_EQ(Spr_Aff(bank.data(), &s, 0, 0, 0), c.want) << what;
    EXPECT_EQ(Spr_AffZoom(bank.data(), &s, 0, 0, 3, 3, 0), c.want) << what;
    EXPECT_EQ(Spr_AffScale(bank.data(), &s, 0, 0, 1.5f, 0), c.want) << what;
    EXPECT_EQ(Spr_AffTrs(bank.data(), &s, 0, 0, 0, 9), c.want) << what;
    EXPECT_EQ(Spr_AffTrs50(bank.data(), &s, 0, 0, 0), c.want) << what;
    EXPECT_EQ(Spw_Aff(animation.data(), &s, 0, 0), c.want) << what;
    // The library refuses such a target by itself too.
    const int32_t drawn = reinterpret_cast<AffSprFn>(Spr_GetEntry(2))(bank.data(), &s, 0, 0, 0);
    // Called directly, the entry returns non-zero when it drew, unlike the wrappers' error codes,
    // so only drawn or not drawn is compared.
    EXPECT_EQ(drawn != 0, c.want == kSprOk) << what;
    if (c.want != kSprOk) {
      EXPECT_EQ(g.Get(0, 0), 0u) << what;
    }
    EXPECT_TRUE(g.Intact()) << what;
  }
}

TEST_F(SprBinding, EveryEntryHasItsWrapper) {
  const CPixelFormat f(PixelFormatId::X8R8G8B8);
  auto bank = fixtures::SprBankBody({fixtures::SprPicture::Filled(3, 2, 0xFF60A0E0)});
  testsupport::GuardedSurface g(4, 4, f);
  const SpriteScreen s = Spr_MakeScreen(g.surface);
  {
    testsupport::SprLibrary lib(true, f);
    ASSERT_EQ(lib.result, kSprOk);
    ASSERT_EQ(Spr_PrepareBody(bank.data(), bank.size(), false), kSprOk);
    // Half sprite, half target, with its arguments passed through.
    for (int32_t y = 0; y < 4; ++y) {
      // The top byte 0x20 marks untouched pixels, as a blended pixel comes out with 0 there.
      for (int32_t x = 0; x < 4; ++x) g.Put(x, y, 0x20406080);
    }
    ASSERT_EQ(Spr_AffTrs50(bank.data(), &s, 1, 2, 0), kSprOk);
    // Each channel is the mean of sprite and target: (0x60 + 0x40) / 2 = 0x50, (0xA0 + 0x60) / 2 =
    // 0x80, (0xE0 + 0x80) / 2 = 0xB0. The 3 x 2 sprite placed at (1, 2) ends at (3, 3).
    EXPECT_EQ(g.Get(1, 2), 0x005080B0u);
    EXPECT_EQ(g.Get(3, 3), 0x005080B0u);
    EXPECT_EQ(g.Get(0, 2), 0x20406080u);
    EXPECT_EQ(g.Get(1, 1), 0x20406080u);
    EXPECT_EQ(Spr_AffTrs50(bank.data(), &s, 0, 0, 1), kSprErrDraw);  // no such sprite

    SprZone zone{};
    // Placed at (2, -1), the 3 x 2 sprite spans columns 2 to 4 and rows -1 to 0; cut to the 4 x 4
    // target, columns 2 and 3 of row 0 remain.
    EXPECT_EQ(Spr_Getz(bank.data(), &s, 2, -1, 0, &zone), 1);
    EXPECT_EQ(zone.left, 2);
    EXPECT_EQ(zone.top, 0);
    EXPECT_EQ(zone.width, 2);
    EXPECT_EQ(zone.height, 1);
    EXPECT_EQ(Spr_Getz(bank.data(), &s, 9, 0, 0, &zone), 0);

    const std::vector<uint8_t> before = bank;
    ASSERT_EQ(Spr_SavPal(bank.data()), 1);
    // Bytes 4 to 1027 are the 256 four-byte palette entries behind the flags. They are spoiled so
    // that only a real restore can bring the bank back.
    std::fill(bank.begin() + 4, bank.begin() + 1028, 0x5A);
    ASSERT_EQ(Spr_RestoPal(bank.data()), 1);
    EXPECT_EQ(bank, before);

    // The entries whose work our library does not do report failure through their wrappers.
    for (auto draw : {Spr_Alpha, Spr_Ecl, Spr_Omb}) EXPECT_EQ(draw(), kSprErrDraw);
    // Here 0 is the answer with and without a library, so these results do not tell the two states
    // apart as the drawing codes do.
    for (auto other : {Spr_TexturePal32, Spr_TexturePal16, Spr_Modoff, Spr_Getoff, Spr_OmbrePal,
                       Spr_Repal, Spw_Texture, Spw_zonetexture, Spr_Texture, Spr_zonetexture}) {
      EXPECT_EQ(other(), 0);
    }
  }
  // With no library, nothing is called.
  ASSERT_FALSE(Spr_IsLoaded());
  // The helper released the library at the end of its scope, but the bank and the screen are still
  // valid, so only the missing library explains these results.
  EXPECT_EQ(Spr_AffTrs50(bank.data(), &s, 0, 0, 0), kSprErrLibrary);
  SprZone zone{};
  EXPECT_EQ(Spr_Getz(bank.data(), &s, 0, 0, 0, &zone), 0);
  EXPECT_EQ(Spr_SavPal(bank.data()), 0);
  EXPECT_EQ(Spr_RestoPal(bank.data()), 0);
  for (auto draw : {Spr_Alpha, Spr_Ecl, Spr_Omb}) EXPECT_EQ(draw(), kSprErrLibrary);
  for (auto other : {Spr_TexturePal32, Spr_TexturePal16, Spr_Modoff, Spr_Getoff, Spr_OmbrePal,
                     Spr_Repal, Spw_Texture, Spw_zonetexture, Spr_Texture, Spr_zonetexture}) {
    EXPECT_EQ(other(), 0);
  }
  EXPECT_TRUE(g.Intact());
}

}  // namespace
