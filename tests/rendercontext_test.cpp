// The render context: processor classes, what it publishes into the warp state, the routine
// selection table and its refusals, the vertex pool and the cube span lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/Cpu.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/CubeSpanLists.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpC.h"
#include "panorama/WarpTuned.h"
#include "panorama/WarpState.h"

namespace {

// A locked surface of that size and format.
struct Surface : CMipMapSurface {
  // The struct locks on construction and has no unlock of its own, because the tests compare
  // buffer with the addresses the context publishes.
  Surface(uint32_t w, uint32_t h, PixelFormatId id) {
    Create(w, h, CPixelFormat(id), 0, 1);
    Lock(0);
  }
};

// The SSE2 bit alone lifts this word from class 8 to class 128: the same word without it is the
// fourth case of the first test. It leaves out 3DNow, which would lead to the classes 16 and 64.
constexpr uint32_t kP4 = kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse2;

// Each class is a single bit that fits in a byte. The cases go through the constructor, and the
// tail of the test changes the class of a context that already exists.
TEST(RenderContext, ProcessorClassFromFeatureWord) {
  struct Case {
    uint32_t features;
    int32_t cls;
  } cases[] = {
      {0, 1},
      {kCpuFpu, 2},
      {kCpuFpu | kCpuMmx, 4},
      {kCpuFpu | kCpuMmx | kCpuCmov, 8},
      {kCpuFpu | kCpu3DNow | kCpuMmx, 16},
      {kCpuFpu | kCpu3DNow | kCpuCmov | kCpuMmx, 64},  // bit 31 wins over bit 23
      {kP4, 128},
  };
  for (const Case& c : cases) {
    CRenderContext rc(c.features);
    EXPECT_EQ(rc.CpuClass(), c.cls) << std::hex << c.features;
  }
  CRenderContext rc(0);
  // A bit above the class byte is planted first, so a plain assignment of the class would be
  // caught: 0x0400 with class 128 (0x80) must give 0x0480.
  rc.classKind = 0x0400;
  rc.SetCpuClass(kP4);
  EXPECT_EQ(rc.classKind, 0x0480) << "only the low byte changes";
  // A class change leaves the published class and flags at all ones. A successful selection
  // replaces them with the context's own classKind and featureFlags, which CheckSelection
  // verifies.
  EXPECT_EQ(WarpClassKind, -1);
  EXPECT_EQ(RasterFeatureFlags, 0xFFFFFFFFu);
}

TEST(RenderContext, TargetKindsAndMasks) {
  struct Case {
    PixelFormatId id;
    int32_t kind;
    // For 16-bit targets the upper two words hold the green mask and the lower two the blue one,
    // so green is 0x07E0 with six bits and 0x03E0 with five. The wider targets use one mask that
    // keeps every other byte.
    uint64_t masks;
    // Red sits above blue and green, hence 5 + 6 = 11 and 5 + 5 = 10. The wider targets expect 99,
    // the value planted before the call, which means SetTarget must not write the shift for them.
    uint64_t redShift;
  } cases[] = {
      {PixelFormatId::R5G6B5, 4, 0x07E007E0001F001Full, 11},
      {PixelFormatId::R5G5B5, 2, 0x03E003E0001F001Full, 10},
      {PixelFormatId::R8G8B8, 8, 0x00FF00FF00FF00FFull, 99},
      {PixelFormatId::X8R8G8B8, 16, 0x00FF00FF00FF00FFull, 99},
  };
  for (const Case& c : cases) {
    Surface s(8, 8, c.id);
    CRenderContext rc(0);
    // The shift is a global that outlives each context, so without this reset the result of the
    // previous case could pass for this one.
    RasterRedShift = 99;
    rc.SetTarget(&s);
    EXPECT_EQ(rc.TargetKind(), c.kind);
    EXPECT_EQ(RasterChannelMasks, c.masks);
    EXPECT_EQ(RasterRedShift, c.redShift);
    EXPECT_EQ(RasterTargetSurface, &s);
    EXPECT_TRUE(rc.featureFlags & CRenderContext::kTargetSet);
    // Removing the target has to clear both the flag and the published pointer; otherwise the
    // globals would still name a surface that is destroyed at the end of this pass.
    rc.SetTarget(nullptr);
    EXPECT_FALSE(rc.featureFlags & CRenderContext::kTargetSet);
    EXPECT_EQ(RasterTargetSurface, nullptr);
  }
}

TEST(RenderContext, TexturePublishing) {
  struct Case {
    uint32_t features;
    uint32_t width;
    // The shift does not simply follow the scale. Class 128 multiplies by 2097152 (2 to the 21st)
    // at both widths, yet shifts by 22 at width 512 and by 21 at 768. The lower classes tested
    // pair 256 with a shift of 8.
    uint32_t shift;
    float scale;
  } cases[] = {
      {kP4, 512, 22, 512.0f * 2097152.0f},
      {kP4, 768, 21, 768.0f * 2097152.0f},
      {0, 512, 8, 512.0f * 256.0f},
      {kCpuFpu, 768, 8, 768.0f * 256.0f},
  };
  for (const Case& c : cases) {
    CRenderContext rc(c.features);
    Surface tex(c.width, 4, PixelFormatId::R5G6B5);
    rc.SetTexture(&tex);
    EXPECT_EQ(rc.textureShift, c.shift);
    EXPECT_EQ(RasterTextureScaleU, c.scale);
    // V is scaled by the height with the same factor as U: 4 * 2097152 for class 128, 4 * 256 for
    // the others. These products are exact in a float, so comparing for equality is sound.
    EXPECT_EQ(RasterTextureScaleV, 4.0f * c.scale / static_cast<float>(c.width));
    // Texture pitches count texels, not bytes: a 512-wide 16-bit row takes 1024 bytes but
    // publishes 512. The last row of the four therefore starts at texel 3 * 512 = 1536.
    EXPECT_EQ(RasterTexturePitch, static_cast<int32_t>(c.width));
    EXPECT_EQ(RasterTextureLastRow, static_cast<int32_t>(3 * c.width));
    // The packed form carries the texel pitch in the high half and a step of 1 in the low half;
    // width 512 gives 0x02000001.
    EXPECT_EQ(WarpPackedPitch[0], c.width << 16 | 1u);
    EXPECT_EQ(RasterTextureBits, tex.buffer);
    // The whole flag word is compared, so a 16-bit texture must set nothing beyond kTextured.
    EXPECT_EQ(rc.featureFlags, CRenderContext::kTextured);
  }
  CRenderContext rc(0);
  Surface tex32(4, 4, PixelFormatId::X8R8G8B8);
  rc.SetTexture(&tex32);
  EXPECT_EQ(rc.featureFlags, CRenderContext::kTextured | CRenderContext::kTexelsOver16);
  rc.SetTexture(nullptr);
  EXPECT_EQ(rc.featureFlags, CRenderContext::kTexelsOver16) << "only the face drawer clears 0x4000";
}

TEST(RenderContext, ViewportAndBegin) {
  CRenderContext rc(0);
  // Set beforehand so that the clearing done by SetViewport can be seen. Code that wants the
  // variant has to set it after the viewport.
  rc.zEdgeVariant = 1;
  // The rectangle's right and bottom are inclusive while the published ends are exclusive: bottom
  // 49 becomes 50 and right 99 becomes 100. The float copies must agree with the integer ones.
  rc.SetViewport(CRectangle(3, 2, 99, 49));
  EXPECT_EQ(rc.zEdgeVariant, 0);
  EXPECT_EQ(RasterClipTop, 2);
  EXPECT_EQ(RasterClipBottomEnd, 50);
  EXPECT_EQ(RasterClipLeft, 3);
  EXPECT_EQ(RasterClipLeftF, 3.0f);
  EXPECT_EQ(RasterClipLeftNegF, -3.0f);
  EXPECT_EQ(RasterClipRightEnd, 100);
  EXPECT_EQ(RasterClipRightF, 100.0f);
  EXPECT_EQ(WarpClipBottomEndF, 50.0f);
  EXPECT_EQ(WarpLargestFloat, 3.4028235e38f);

  // A viewport larger than the target is cut to it, so no row outside it is ever addressed.
  Surface target(40, 30, PixelFormatId::X8R8G8B8);
  // No viewport call follows the target here: SetTarget itself has to cut the viewport already in
  // place, from 100 by 50 down to 40 by 30.
  rc.SetTarget(&target);
  EXPECT_EQ(RasterClipBottomEnd, 30);
  EXPECT_EQ(RasterClipRightEnd, 40);
  rc.SetViewport(CRectangle(-5, -5, 10, 10));
  EXPECT_EQ(RasterClipTop, 0);
  EXPECT_EQ(RasterClipLeft, 0);

  RasterZBits = reinterpret_cast<uint8_t*>(&rc);  // stale from someone else
  rc.Begin();
  EXPECT_EQ(rc.inScene, 1);
  EXPECT_EQ(RasterTargetBits, target.buffer);
  // Target and z pitches are in bytes, unlike the texture's: 40 pixels of 4 bytes give 160, and
  // the 16-bit z-buffer below gives 40 * 2 = 80.
  EXPECT_EQ(RasterTargetPitch, 160);
  EXPECT_EQ(RasterZBits, nullptr) << "no z row address without a z-buffer";
  rc.End();
  EXPECT_EQ(rc.inScene, 0);

  Surface z(40, 30, PixelFormatId::D16);
  rc.SetZBuffer(&z);
  // SetZBuffer sets these two bits together and clears them together when given null.
  EXPECT_EQ(rc.featureFlags & 6u, 6u);
  rc.Begin();
  EXPECT_EQ(RasterZBits, z.buffer);
  EXPECT_EQ(RasterZPitch, 80);
  rc.SetZBuffer(nullptr);
  EXPECT_EQ(rc.featureFlags & 6u, 0u);
}

// One row of the table. Setup and edge default to the portable C routines, so a row spells them
// out only where its class replaces them.
struct SelectCase {
  uint32_t features;
  PixelFormatId target;
  PixelFormatId texture;
  bool bilinear;
  const char* name;  // null: nothing selected
  WarpRoutine span;
  WarpRoutine setup = WarpSetupC;
  WarpRoutine edge = WarpScanC;
};

// Builds a complete scene state, makes one selection and compares the global slots with the row.
// The surfaces must outlive the selection because the context and the globals point at them.
void CheckSelection(const SelectCase& c) {
  CRenderContext rc(c.features);
  Surface target(16, 16, c.target);
  Surface texture(16, 16, c.texture);
  rc.SetTarget(&target);
  rc.SetViewport(CRectangle(0, 0, 15, 15));
  rc.Begin();
  rc.SetTexture(&texture);
  // The slots are filled first so that a refusal leaves a trace: it must null the setup slot but
  // keep the old name. A null setup slot is thus the sign that nothing was selected, and the name
  // alone proves nothing.
  RasterSetupSlot = WarpSetupC;
  RasterNameSlot = "before";
  rc.SelectWarpRoutines(c.bilinear ? CRenderContext::kFaceRequestSmooth : CRenderContext::kFaceRequest);
  const std::string label = std::string(c.name ? c.name : "none") + " features " + std::to_string(c.features);
  if (c.name == nullptr) {
    EXPECT_EQ(RasterSetupSlot, nullptr) << label;
    EXPECT_STREQ(RasterNameSlot, "before") << label;
    return;
  }
  EXPECT_EQ(RasterSetupSlot, c.setup) << label;
  EXPECT_EQ(RasterEdgeSlot, c.edge) << label;
  EXPECT_EQ(RasterSpanSlot, c.span) << label;
  EXPECT_STREQ(RasterNameSlot, c.name) << label;
  EXPECT_EQ(RasterFeatureFlags, rc.featureFlags);
  EXPECT_EQ(WarpClassKind, rc.classKind);
}

TEST(RenderContext, SelectionTable) {
  using P = PixelFormatId;
  // Each set builds on an earlier one, giving classes 2, 4, 8, 16 and 64 in this order; 0 and kP4
  // add classes 1 and 128. Class 64 is split by filter: unfiltered rows take the K63D routines,
  // bilinear rows the PII ones. On 16-bit targets only its bilinear row has a name of its own,
  // "warpBFPII(OnK7)".
  const uint32_t p5 = kCpuFpu, mmx = kCpuFpu | kCpuMmx, pii = mmx | kCpuCmov, k6 = mmx | kCpu3DNow,
                 k7 = pii | kCpu3DNow;
  const SelectCase cases[] = {
      // 16-bit texels on 16-bit targets.
      {0, P::R5G6B5, P::R5G6B5, false, "warpC", WarpSpan16C},
      {0, P::R5G6B5, P::R5G6B5, true, "warpC", WarpSpan16BilinearC},
      {p5, P::R5G5B5, P::R5G5B5, true, "warpP5", WarpSpan16P5, WarpSetupP5, WarpScanP5},
      {mmx, P::R5G6B5, P::R5G6B5, true, "warpMMX", WarpSpan16MMX, WarpSetupP5, WarpScanP5},
      {pii, P::R5G6B5, P::R5G6B5, false, "warp16PII", WarpSpan16MMX, WarpSetupPII, WarpScanPII},
      {pii, P::R5G6B5, P::R5G6B5, true, "warp16BFPII", WarpSpan16BilinearMMX, WarpSetupPII, WarpScanPII},
      {k6, P::R5G6B5, P::R5G6B5, true, "warpK63D", WarpSpan16K63D, WarpSetupK63D, WarpScanK63D},
      {k6, P::R5G6B5, P::R5G6B5, false, "warpK63D", WarpSpan16K63D, WarpSetupK63D, WarpScanK63D},
      {k7, P::R5G6B5, P::R5G6B5, false, "warpK63D", WarpSpan16K63D, WarpSetupK63D, WarpScanK63D},
      {k7, P::R5G6B5, P::R5G6B5, true, "warpBFPII(OnK7)", WarpSpan16BilinearMMX, WarpSetupPII, WarpScanPII},
      {kP4, P::R5G6B5, P::R5G6B5, false, "warpPII", WarpSpan16MMX, WarpSetupPII, WarpScanPII},
      {kP4, P::R5G5B5, P::R5G5B5, true, "warpBFPII", WarpSpan16BilinearMMX, WarpSetupPII, WarpScanPII},
      // 32-bit texels on 24- and 32-bit targets.
      {0, P::X8R8G8B8, P::X8R8G8B8, false, "warp32C", WarpSpan32C},
      {0, P::R8G8B8, P::X8R8G8B8, false, "warp24C", WarpSpan24C},
      {0, P::X8R8G8B8, P::X8R8G8B8, true, "warp32BFC", WarpSpan32BilinearC},
      {0, P::R8G8B8, P::X8R8G8B8, true, "warp24BFC", WarpSpan24BilinearC},
      {p5, P::X8R8G8B8, P::X8R8G8B8, true, "warp32BFC", WarpSpan32BilinearC},
      {p5, P::R8G8B8, P::X8R8G8B8, false, "warp24C", WarpSpan24C},
      {mmx, P::X8R8G8B8, P::X8R8G8B8, false, nullptr, nullptr},  // no routine for 32-bit texels
      {mmx, P::R8G8B8, P::X8R8G8B8, true, nullptr, nullptr},
      {pii, P::R8G8B8, P::X8R8G8B8, false, "warp24PII", WarpSpan24PII, WarpSetupPII, WarpScanPII},
      {pii, P::X8R8G8B8, P::X8R8G8B8, false, "warp32PII", WarpSpan32PII, WarpSetupPII, WarpScanPII},
      {pii, P::R8G8B8, P::X8R8G8B8, true, "warp24BFPII", WarpSpan24BilinearPII, WarpSetupPII, WarpScanPII},
      {kP4, P::X8R8G8B8, P::X8R8G8B8, false, "warp32PII", WarpSpan32PII, WarpSetupPII, WarpScanPII},
      {kP4, P::X8R8G8B8, P::X8R8G8B8, true, "warp32BFPII", WarpSpan32BilinearPII, WarpSetupPII, WarpScanPII},
      {kP4, P::R8G8B8, P::X8R8G8B8, true, "warp24BFPII", WarpSpan24BilinearPII, WarpSetupPII, WarpScanPII},
      {k6, P::X8R8G8B8, P::X8R8G8B8, true, "warp32K63D", WarpSpan32K63D, WarpSetupK63D, WarpScanK63D},
      {k6, P::R8G8B8, P::X8R8G8B8, false, "warp24K63D", WarpSpan24K63D, WarpSetupK63D, WarpScanK63D},
      {k7, P::R8G8B8, P::X8R8G8B8, false, "warp24K63D", WarpSpan24K63D, WarpSetupK63D, WarpScanK63D},
      {k7, P::X8R8G8B8, P::X8R8G8B8, true, "warp32BFPII", WarpSpan32BilinearPII, WarpSetupPII, WarpScanPII},
      {k7, P::R8G8B8, P::X8R8G8B8, true, "warp24BFPII", WarpSpan24BilinearPII, WarpSetupPII, WarpScanPII},
      // Mismatched texels and targets would run past buffers: nothing.
      {0, P::X8R8G8B8, P::R5G6B5, false, nullptr, nullptr},
      {0, P::R5G6B5, P::X8R8G8B8, false, nullptr, nullptr},
      {0, P::R8G8B8, P::R8G8B8, false, nullptr, nullptr},
      {0, P::X8R8G8B8, P::R8G8B8, false, nullptr, nullptr},
  };
  // The table of the classes' own routines: no wider forms, whatever this processor has.
  const uint32_t vector = CpuVectorFeatures;
  // This is a process-wide global, so the saved value is put back after the loop for the tests
  // that run later. The checks inside are EXPECTs, which do not leave the function early.
  CpuVectorFeatures = 0;
  for (const SelectCase& c : cases) CheckSelection(c);
  CpuVectorFeatures = vector;
}

// Selection without target or texture, from the z-buffer alone. The format picks the 16- or 32-bit
// span and the class picks the family.
TEST(RenderContext, DepthOnlySelection) {
  const uint32_t p5 = kCpuFpu, mmx = kCpuFpu | kCpuMmx, pii = mmx | kCpuCmov, k6 = mmx | kCpu3DNow,
                 k7 = pii | kCpu3DNow;
  // The alternative request does not matter everywhere. On classes 8 and 128 it swaps the D32 span
  // for the copying one, while on class 8 the D16 span stays the same.
  constexpr uint32_t kAlt = CRenderContext::kRequestZAlternative;
  struct Case {
    uint32_t features;
    PixelFormatId z;
    uint32_t request;
    const char* name;
    WarpRoutine span;
    WarpRoutine setup;
    WarpRoutine edge;     // with the z edge variant byte clear
    // The C rows repeat WarpScanC here, because the portable family has a single edge routine
    // whatever the variant byte says.
    WarpRoutine edgeAlt;  // with it set
  } cases[] = {
      {0, PixelFormatId::D16, 0, "warpZC", WarpSpanZ16C, WarpSetupC, WarpScanC, WarpScanC},
      {0, PixelFormatId::D32, kAlt, "warpZC", WarpSpanZ32C, WarpSetupC, WarpScanC, WarpScanC},
      {p5, PixelFormatId::D32, 0, "warpZC", WarpSpanZ32C, WarpSetupC, WarpScanC, WarpScanC},
      {mmx, PixelFormatId::D32, kAlt, "warpZMMX", WarpSpanZ32MMX, WarpSetupP5, WarpScanP5, WarpScanZP5},
      {mmx, PixelFormatId::D16, 0, "warpZMMX", WarpSpanZ16MMX, WarpSetupP5, WarpScanP5, WarpScanZP5},
      {pii, PixelFormatId::D32, 0, "warpZPII", WarpSpanZ32MMX, WarpSetupPII, WarpScanPII, WarpScanZPII},
      {pii, PixelFormatId::D32, kAlt, "warpZPII", WarpSpanZ32CopyPII, WarpSetupPII, WarpScanPII, WarpScanZPII},
      {pii, PixelFormatId::D16, kAlt, "warpZPII", WarpSpanZ16MMX, WarpSetupPII, WarpScanPII, WarpScanZPII},
      {k6, PixelFormatId::D16, 0, "warpZK63D", WarpSpanZ16K63D, WarpSetupK63D, WarpScanK63D, WarpScanZK63D},
      {k7, PixelFormatId::D32, kAlt, "warpZK63D", WarpSpanZ32K63D, WarpSetupK63D, WarpScanK63D, WarpScanZK63D},
      {kP4, PixelFormatId::D16, kAlt, "warpZPIV", WarpSpanZ16PIV, WarpSetupPII, WarpScanPII, WarpScanZPII},
      {kP4, PixelFormatId::D32, 0, "warpZPII", WarpSpanZ32MMX, WarpSetupPII, WarpScanPII, WarpScanZPII},
      {kP4, PixelFormatId::D32, kAlt, "warpZPII", WarpSpanZ32CopyPII, WarpSetupPII, WarpScanPII, WarpScanZPII},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " features " + std::to_string(c.features);
    CRenderContext rc(c.features);
    Surface z(8, 8, c.z);
    rc.SetZBuffer(&z);
    rc.SetViewport(CRectangle(0, 0, 7, 7));
    // SetZBuffer alone must not turn a context into a depth-only one, so the first selection is
    // refused and the flag is then added by hand.
    rc.SelectWarpRoutines(0);
    EXPECT_EQ(RasterSetupSlot, nullptr) << "z bits without the z-only flag select nothing";
    rc.featureFlags |= CRenderContext::kZOnly;
    rc.SelectWarpRoutines(c.request);
    EXPECT_EQ(RasterSpanSlot, c.span) << label;
    EXPECT_STREQ(RasterNameSlot, c.name) << label;
    EXPECT_EQ(RasterSetupSlot, c.setup) << label;
    EXPECT_EQ(RasterEdgeSlot, c.edge) << label;
    // This comes after SetViewport, which would clear it. The byte is read at selection time, so a
    // second selection is needed before the edge slot changes.
    rc.zEdgeVariant = 1;
    rc.SelectWarpRoutines(c.request);
    EXPECT_EQ(RasterEdgeSlot, c.edgeAlt) << label;
  }
}

// The two tables above expect 19 names with texture and 5 for depth only, 24 in all. A routine
// with a new name changes this number. The set compares the text, so two equal strings at
// different addresses would count as one.
TEST(RenderContext, TwentyFourDistinctNames) {
  const auto names = WarpRoutineNames();
  EXPECT_EQ(names.size(), 24u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 24u);
}

TEST(WarpPool, RefusesSixtyFifthVertex) {
  // The pool is global and may still hold vertices from earlier work.
  WarpPool_Reset();
  EXPECT_EQ(WarpPool_Count(), 0u);
  for (size_t i = 0; i < kWarpPoolSize; ++i) {
    WarpVertex v;
    v.x = static_cast<float>(i);
    ASSERT_TRUE(WarpPool_Add(v));
  }
  EXPECT_FALSE(WarpPool_Add(WarpVertex{}));
  EXPECT_EQ(WarpPool_Count(), kWarpPoolSize);
  // The last slot still holds the last accepted vertex, so vertices are stored in the order added
  // and the refused one overwrote nothing.
  EXPECT_EQ(RasterVertexPool[63].x, 63.0f);
  WarpPool_Reset();
  // An empty pool is one whose end pointer is back at the first element.
  EXPECT_EQ(RasterVertexPoolEnd, RasterVertexPool);
}

// Works only on the free list, which ends in null. The used runs form a ring through the sentinel,
// and this loop would never finish on them.
int FreeCount(const SpanRow& row) {
  int n = 0;
  for (const SpanNode* p = row.freeList; p != nullptr; p = p->next) ++n;
  return n;
}

TEST(CubeSpanLists, ClearRowsSplicesRunsBackInOrder) {
  CCubeSpanLists lists(16);
  for (int face = 0; face < CCubeSpanLists::kFaces; ++face) {
    for (uint32_t y = 0; y < 16; ++y) {
      const SpanRow& row = lists.Face(face).Row(y);
      // A row without runs has a sentinel that points to itself; its 31 nodes are then all on the
      // free list.
      ASSERT_EQ(row.sentinel->next, row.sentinel);
      ASSERT_EQ(FreeCount(row), 31);
    }
  }
  // Rectangles are inclusive, so each of the three covers rows 5 and 6. The gaps between them keep
  // three separate runs per row, which leaves 31 - 3 = 28 free nodes.
  AddSpanRect(lists.Face(2), CRectangle(0, 5, 1, 6));
  AddSpanRect(lists.Face(2), CRectangle(4, 5, 5, 6));
  AddSpanRect(lists.Face(2), CRectangle(8, 5, 9, 6));
  SpanRow& row = lists.Face(2).Row(5);
  // The nodes are remembered before the clearing, since afterwards they can be reached only
  // through the free list.
  const SpanNode* first = row.sentinel->next;
  const SpanNode* second = first->next;
  const SpanNode* third = second->next;
  ASSERT_EQ(FreeCount(row), 28);

  lists.ClearRows(2, {6, 5});  // first above last: nothing
  EXPECT_EQ(FreeCount(row), 28);
  lists.ClearRows(2, {-100, 5});  // rows outside the list are ignored
  EXPECT_EQ(row.sentinel->next, row.sentinel);
  EXPECT_EQ(FreeCount(row), 31);
  // The whole chain goes to the front of the free list in its old order, and the former free nodes
  // follow the third one, which brings the count back to 31.
  EXPECT_EQ(row.freeList, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(FreeCount(lists.Face(2).Row(6)), 28) << "row 6 was outside the range";
  // The end is cut to the last row, 15, just as -100 above was cut to row 0.
  lists.ClearRows(2, {6, 1000});
  EXPECT_EQ(FreeCount(lists.Face(2).Row(6)), 31);
  // Nothing is asserted after these two calls: the test is that an index above or below the valid
  // faces returns without touching memory outside the lists.
  lists.ClearRows(7, {0, 15});  // no such face
  lists.ClearRows(-1, {0, 15});
}

}  // namespace
