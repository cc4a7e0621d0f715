// The processor-specific rasterizer rows: span state worked values, the pixel operations against
// their scalar references and the Parts' per-field formulas, set-up coverage, spans against their
// scalar twins and the portable spans, every row on guarded targets, and selection by processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "app/Cpu.h"
#include "panorama/RenderContext.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterSetup.h"
#include "raster/portable/RasterSpans.h"
#include "raster/portable/RasterTable.h"
#include "raster/simd/AsmSpans.h"
#include "tests/support/FpuControl.h"
#include "tests/support/RasterScenes.h"

namespace {

using asm_ops::Op;
using namespace RasterFeature;

// Checks the processor-specific raster code against independent answers: scalar forms, portable
// spans, written-out formulas and values worked by hand. Most raster routines take no arguments,
// so the tests feed them through globals: the vertex pool, the clip bounds, the routine slots and
// AsmSpanState. A set-up routine reads the pool and leads through the edge routine in its slot to
// the span routine. State has to be set again before a second routine runs on it, because a span
// changes it. The later tests draw through RasterDrawPolygon and also watch the floating-point
// control words.
constexpr asm_ops::Words kWords565{0xF81F, 0x07E0, 0x07E0, 0xF81F};
// In both formats the first word masks red with blue and the second masks green. In the 5-5-5
// words the last two also include bit 15, the bit no colour field uses: 0x03E0 becomes 0x83E0 and
// 0x7C1F becomes 0xFC1F.
constexpr asm_ops::Words kWords555{0x7C1F, 0x03E0, 0x83E0, 0xFC1F};

template <Op O>
uint16_t Scalar(uint16_t s, uint16_t d, uint16_t k, const asm_ops::Factors& f, const asm_ops::Words& w,
                bool pre = false) {
  return asm_ops::PixelScalar<O>(s, d, k, f, w, pre);
}

// Turns an operation known at run time into the matching template instance, so that tests can name
// it in a call. There is no default case: an operation added to Op gives 0 here until it has its
// own line.
uint16_t ScalarOp(Op o, uint16_t s, uint16_t d, uint16_t k, const asm_ops::Factors& f, const asm_ops::Words& w,
                  bool pre = false) {
  switch (o) {
    case Op::Plain: return Scalar<Op::Plain>(s, d, k, f, w, pre);
    case Op::Opacity: return Scalar<Op::Opacity>(s, d, k, f, w, pre);
    case Op::Gour: return Scalar<Op::Gour>(s, d, k, f, w, pre);
    case Op::OpacityGour: return Scalar<Op::OpacityGour>(s, d, k, f, w, pre);
    case Op::Add: return Scalar<Op::Add>(s, d, k, f, w, pre);
    case Op::SrcSubDest: return Scalar<Op::SrcSubDest>(s, d, k, f, w, pre);
    case Op::DestSubSrc: return Scalar<Op::DestSubSrc>(s, d, k, f, w, pre);
    case Op::AddGour: return Scalar<Op::AddGour>(s, d, k, f, w, pre);
    case Op::AddVar: return Scalar<Op::AddVar>(s, d, k, f, w, pre);
    case Op::SrcSubDestVar: return Scalar<Op::SrcSubDestVar>(s, d, k, f, w, pre);
    case Op::DestSubSrcVar: return Scalar<Op::DestSubSrcVar>(s, d, k, f, w, pre);
    case Op::VarGour: return Scalar<Op::VarGour>(s, d, k, f, w, pre);
    case Op::VarOpacityGour: return Scalar<Op::VarOpacityGour>(s, d, k, f, w, pre);
  }
  return 0;
}

// Four pixels through the SSE2 form.
template <Op O>
std::array<uint16_t, 4> Vector4(const std::array<uint16_t, 4>& s, const std::array<uint16_t, 4>& d,
                                const std::array<uint16_t, 4>& k, const std::array<asm_ops::Factors, 4>& f,
                                const asm_ops::Words& w, bool pre) {
  // _mm_set_epi32 takes the highest lane first, so the order 3, 2, 1, 0 puts pixel 0 in the lowest
  // lane, where the store below writes it to out[0].
  auto lanes = [](auto get) {
    return _mm_set_epi32(static_cast<int32_t>(get(3)), static_cast<int32_t>(get(2)), static_cast<int32_t>(get(1)),
                         static_cast<int32_t>(get(0)));
  };
  const __m128i src = lanes([&](int i) { return uint32_t{s[static_cast<size_t>(i)]}; });
  const __m128i dst = lanes([&](int i) { return uint32_t{d[static_cast<size_t>(i)]}; });
  // The multiplication copies the 16-bit level into both halves of its lane: 31 becomes
  // 0x001F001F. Both word halves of a pixel are then scaled by the same level.
  const __m128i kv = lanes([&](int i) { return uint32_t{k[static_cast<size_t>(i)]} * 0x10001u; });
  const __m128i ga = lanes([&](int i) { return asm_ops::Join(f[static_cast<size_t>(i)].gaA, f[static_cast<size_t>(i)].gaB); });
  const __m128i gb = lanes([&](int i) { return asm_ops::Join(f[static_cast<size_t>(i)].gbA, f[static_cast<size_t>(i)].gbB); });
  // _mm_store_si128 needs a 16-byte aligned address, which a plain array of uint32_t does not
  // promise.
  alignas(16) uint32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out),
                  asm_ops::PixelSse2<O>(src, dst, kv, ga, gb, asm_ops::MakeWordsV(w), pre));
  return {static_cast<uint16_t>(out[0]), static_cast<uint16_t>(out[1]), static_cast<uint16_t>(out[2]),
          static_cast<uint16_t>(out[3])};
}

// Compares the SSE2 form with the scalar form of one operation, first over a grid of field values
// and then over random words. It stops at the first difference, so a broken operation reports one
// failure with its inputs and not thousands.
template <Op O>
void CompareOp(std::mt19937& rng, const asm_ops::Words& w, bool pre) {
  std::uniform_int_distribution<uint32_t> any(0, 0xFFFF), fac(0, 32), kk(0, 63);
  auto check = [&](const std::array<uint16_t, 4>& s, const std::array<uint16_t, 4>& d, const std::array<uint16_t, 4>& k,
                   const std::array<asm_ops::Factors, 4>& f) {
    const auto v = Vector4<O>(s, d, k, f, w, pre);
    for (size_t i = 0; i < 4; ++i) {
      const uint16_t want = asm_ops::PixelScalar<O>(s[i], d[i], k[i], f[i], w, pre);
      if (v[i] != want) {
        ADD_FAILURE() << "op " << int(O) << " src " << s[i] << " dst " << d[i] << " k " << k[i] << " got " << v[i]
                      << " want " << want;
        return false;
      }
    }
    return true;
  };
  // Every pair of field values (the other fields random), every factor and intensity level.
  for (uint32_t a = 0; a < 64; ++a) {
    // The four lanes take b to b + 3, so steps of 4 still meet all 64 destination values. That
    // makes 16 vector calls for each source value.
    for (uint32_t b = 0; b < 64; b += 4) {
      std::array<uint16_t, 4> s{}, d{}, k{};
      std::array<asm_ops::Factors, 4> f{};
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t bb = b + static_cast<uint32_t>(i);
        s[i] = static_cast<uint16_t>((any(rng) & ~0x7FFu) | (a & 63) << 5 | (a & 31));
        d[i] = static_cast<uint16_t>((any(rng) & ~0x7FFu) | (bb & 63) << 5 | (bb & 31));
        // Together with the line that set the low bits, this fills all three source fields from a.
        // For a = 40 green is 40, and red and blue are 40 & 31 = 8, so the pixel is 0x4508. The
        // destination is built from bb in the same way.
        s[i] = static_cast<uint16_t>((s[i] & 0x07FFu) | (a & 31) << 11);
        d[i] = static_cast<uint16_t>((d[i] & 0x07FFu) | (bb & 31) << 11);
        // As b runs through its range, a fixed a meets each level from 0 to 63 once, including
        // those above 31.
        k[i] = static_cast<uint16_t>((a + bb) & 63);
        f[i] = {static_cast<uint16_t>(fac(rng)), static_cast<uint16_t>(fac(rng)), static_cast<uint16_t>(fac(rng)),
                static_cast<uint16_t>(fac(rng))};
      }
      if (!check(s, d, k, f)) return;
    }
  }
  for (int r = 0; r < 20000; ++r) {
    std::array<uint16_t, 4> s{}, d{}, k{};
    std::array<asm_ops::Factors, 4> f{};
    for (size_t i = 0; i < 4; ++i) {
      s[i] = static_cast<uint16_t>(any(rng));
      d[i] = static_cast<uint16_t>(any(rng));
      // Every seventh round uses a full 16-bit level, and the factors below also leave 0..32 at
      // times. Both forms must then wrap in the same way, even for values outside the normal
      // range.
      k[i] = static_cast<uint16_t>(r % 7 == 0 ? any(rng) : kk(rng));
      f[i] = {static_cast<uint16_t>(any(rng)), static_cast<uint16_t>(fac(rng)), static_cast<uint16_t>(fac(rng)),
              static_cast<uint16_t>(r % 5 == 0 ? any(rng) : fac(rng))};
    }
    if (!check(s, d, k, f)) return;
  }
}

// The fold casts each index to Op and compares that operation. This relies on the enumerators
// counting up from 0 without gaps to kOpCount - 1.
template <size_t... I>
void CompareAllOps(std::mt19937& rng, const asm_ops::Words& w, bool pre, std::index_sequence<I...>) {
  (CompareOp<static_cast<Op>(I)>(rng, w, pre), ...);
}

TEST(AsmPixelOps, Sse2MatchesTheScalarWordSteps) {
  // A fixed seed gives the same numbers on each run, so a reported failure can be repeated. The
  // one generator is passed on by reference, so each operation gets different numbers.
  std::mt19937 rng(7);
  for (const asm_ops::Words& w : {kWords565, kWords555}) {
    for (bool pre : {false, true}) CompareAllOps(rng, w, pre, std::make_index_sequence<asm_ops::kOpCount>());
  }
  // The 32-bit texel shade.
  std::uniform_int_distribution<uint32_t> any;
  for (int r = 0; r < 20000; ++r) {
    alignas(16) uint32_t t[4], out[4];
    uint16_t k[4];
    // The level is cut to 0..63 before it is multiplied by 0x10001 below. The largest product is
    // then 63 * 65537 = 4128831, which fits an int.
    for (int i = 0; i < 4; ++i) t[i] = any(rng), k[i] = static_cast<uint16_t>(any(rng) & 63);
    const __m128i kv = _mm_set_epi32(k[3] * 0x10001, k[2] * 0x10001, k[1] * 0x10001, k[0] * 0x10001);
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    asm_ops::Shade32Sse2(_mm_load_si128(reinterpret_cast<const __m128i*>(t)), kv));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(out[i], asm_ops::Shade32Scalar(t[i], k[i]));
  }
}

uint32_t R5(uint32_t p) { return p >> 11; }
uint32_t G6(uint32_t p) { return (p >> 5) & 63; }
uint32_t B5(uint32_t p) { return p & 31; }
// The fields are not masked here, so callers must keep them in range. A green of 64 would carry
// into red, and a red of 32 would be lost in the cast to 16 bits.
uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); }

// The per-field formulas the word steps give on 5-6-5 targets.
TEST(AsmPixelOps, FieldFormulasOn565) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> any(0, 0xFFFF);
  for (int r = 0; r < 30000; ++r) {
    const uint16_t s = static_cast<uint16_t>(any(rng)), d = static_cast<uint16_t>(any(rng));
    // The level stays below 32 and the factors run from 0 to 16, the range the formulas for the
    // variable add and subtract operations are written for.
    const uint32_t k = any(rng) % 32, fr = any(rng) % 17, fg = any(rng) % 17, fb = any(rng) % 17;
    // Here the four factors are a slot left at 0, then green, blue and red. The expected values do
    // not use the first slot.
    const asm_ops::Factors f{0, static_cast<uint16_t>(fg), static_cast<uint16_t>(fb), static_cast<uint16_t>(fr)};
    const uint32_t sr = R5(s), sg = G6(s), sb = B5(s), dr = R5(d), dg = G6(d), db = B5(d);
    auto sat = [](uint32_t v, uint32_t m) { return v > m ? m : v; };
    auto pos = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v); };
    ASSERT_EQ(ScalarOp(Op::Gour, s, d, static_cast<uint16_t>(k), f, kWords565), Pack565(sr * k >> 5, sg * k >> 5, sb * k >> 5));
    ASSERT_EQ(ScalarOp(Op::Add, s, d, 0, f, kWords565), Pack565(sat(sr + dr, 31), sat(sg + dg, 63), sat(sb + db, 31)));
    ASSERT_EQ(ScalarOp(Op::SrcSubDest, s, d, 0, f, kWords565),
              Pack565(pos(int32_t(sr) - int32_t(dr)), pos(int32_t(sg) - int32_t(dg)), pos(int32_t(sb) - int32_t(db))));
    ASSERT_EQ(ScalarOp(Op::DestSubSrc, s, d, 0, f, kWords565),
              Pack565(pos(int32_t(dr) - int32_t(sr)), pos(int32_t(dg) - int32_t(sg)), pos(int32_t(db) - int32_t(sb))));
    ASSERT_EQ(ScalarOp(Op::AddGour, s, d, static_cast<uint16_t>(k), f, kWords565),
              Pack565(sat(dr + (sr * k >> 5), 31), sat(dg + (sg * k >> 5), 63), sat(db + (sb * k >> 5), 31)));
    // Variable factors 0..16: red and blue by even steps, green rounded up.
    const uint32_t cr = sat(2 * (sr * fr / 32), 31), cg = sat((sg * fg + 15) / 16, 63), cb = sat(2 * (sb * fb / 32), 31);
    // Rounding differs by field. A red of 1 at factor 16 adds 2 * (16 / 32) = 0, while a green of
    // 1 at factor 1 adds (1 + 15) / 16 = 1. Red and blue therefore add even amounts, and a green
    // contribution above zero never vanishes.
    ASSERT_EQ(ScalarOp(Op::AddVar, s, d, 0, f, kWords565), Pack565(sat(dr + cr, 31), sat(dg + cg, 63), sat(db + cb, 31)))
        << s << " " << d << " " << fr << " " << fg << " " << fb;
    ASSERT_EQ(ScalarOp(Op::SrcSubDestVar, s, d, 0, f, kWords565),
              Pack565(pos(int32_t(cr) - int32_t(dr)), pos(int32_t(cg) - int32_t(dg)), pos(int32_t(cb) - int32_t(db))));
    // The two subtractions differ in what is compared: for this one the test looks at red and blue
    // and leaves green out.
    const uint16_t dss = ScalarOp(Op::DestSubSrcVar, s, d, 0, f, kWords565);
    ASSERT_EQ(R5(dss), pos(int32_t(dr) - int32_t(cr)));
    ASSERT_EQ(B5(dss), pos(int32_t(db) - int32_t(cb)));
    // Mix with shade, factors 0..32.
    const uint32_t mr = any(rng) % 33, mg = any(rng) % 33, mb = any(rng) % 33;
    const asm_ops::Factors m{0, static_cast<uint16_t>(mg), static_cast<uint16_t>(mb), static_cast<uint16_t>(mr)};
    // Division in C++ rounds towards zero, but the expected result rounds down, as an arithmetic
    // shift by 5 does. The negative branch corrects for that: with shade 0, destination 1 and
    // factor 1 the difference is -1, -((1 + 31) / 32) is -1, and the result is 0.
    auto mix = [](uint32_t sh, uint32_t dd, uint32_t ff) {
      const int32_t diff = (int32_t(sh) - int32_t(dd)) * int32_t(ff);
      return static_cast<uint32_t>(int32_t(dd) + (diff >= 0 ? diff / 32 : -((-diff + 31) / 32)));
    };
    // The texel is shaded first and mixed afterwards. Each product is already shifted down by 5
    // when mix sees it, so that rounding loss is part of the expected value.
    ASSERT_EQ(ScalarOp(Op::VarGour, s, d, static_cast<uint16_t>(k), m, kWords565),
              Pack565(mix(sr * k >> 5, dr, mr), mix(sg * k >> 5, dg, mg), mix(sb * k >> 5, db, mb)))
        << s << " " << d << " " << k;
    // Palette colours come shaded: the same blends of the colour itself.
    ASSERT_EQ(ScalarOp(Op::VarGour, s, d, 0, m, kWords565, true), Pack565(mix(sr, dr, mr), mix(sg, dg, mg), mix(sb, db, mb)));
    ASSERT_EQ(ScalarOp(Op::AddGour, s, d, 0, f, kWords565, true), Pack565(sat(sr + dr, 31), sat(sg + dg, 63), sat(sb + db, 31)));
  }
}

TEST(AsmPixelOps, WorkedValues) {
  const asm_ops::Factors none{};
  // White at intensity 32767 (factor 31) on 5-6-5, and a 5-5-5 red of 1 at every intensity.
  EXPECT_EQ(ScalarOp(Op::Gour, 0xFFFF, 0, 31, none, kWords565), Pack565(30, 61, 30));
  // A field of 1 times at most 31 is below 32, so the shift by 5 leaves 0. Nothing from the green
  // field below may spill into red either.
  for (uint16_t k = 0; k < 32; ++k) EXPECT_EQ(ScalarOp(Op::Gour, 1u << 10, 0, k, none, kWords555) >> 10, 0) << k;
  // 255 in every byte at factor 31 gives 247 in every byte.
  EXPECT_EQ(asm_ops::Shade32Scalar(0xFFFFFFFFu, 31), 0xF7F7F7F7u);
  // Each byte is scaled by k / 32: 255 * 31 = 7905, and 7905 >> 5 = 247, or 0xF7. At level 0 all
  // four bytes become 0, the top one included.
  EXPECT_EQ(asm_ops::Shade32Scalar(0xFFFFFFFFu, 0), 0u);
  // Add of white gives white; SrcSubDest of a darker texel gives 0.
  EXPECT_EQ(ScalarOp(Op::Add, 0xFFFF, 0x1234, 0, none, kWords565), 0xFFFF);
  // Each field stops at 0 by itself: 1 - 4, 2 - 5 and 3 - 6 are all negative, and none may borrow
  // from its neighbour.
  EXPECT_EQ(ScalarOp(Op::SrcSubDest, Pack565(1, 2, 3), Pack565(4, 5, 6), 0, none, kWords565), 0);
  // AddVar with all factors 16 adds green whole and even parts of red and blue; 0 changes nothing.
  const asm_ops::Factors sixteen{16, 16, 16, 16};
  // Red and blue give 2 * (31 * 16 / 32) = 30, one less than the texel, and green gives (63 * 16 +
  // 15) / 16 = 63.
  EXPECT_EQ(ScalarOp(Op::AddVar, Pack565(31, 63, 31), 0, 0, sixteen, kWords565), Pack565(30, 63, 30));
  EXPECT_EQ(ScalarOp(Op::AddVar, 0xFFFF, 0x1234, 0, none, kWords565), 0x1234);
  EXPECT_EQ(ScalarOp(Op::SrcSubDestVar, 0xFFFF, 0x0000, 0, none, kWords565), 0);
  // VarTransparency: factors 0 keep the destination, 32 write the shaded texel.
  const asm_ops::Factors all32{32, 32, 32, 32};
  EXPECT_EQ(ScalarOp(Op::VarGour, 0xFFFF, 0x1234, 31, none, kWords565), 0x1234);
  // At factor 32 the mix is d + (s - d) * 32 / 32, so the destination drops out. What is left is
  // white shaded at 31: 31 * 31 >> 5 = 30 and 63 * 31 >> 5 = 61.
  EXPECT_EQ(ScalarOp(Op::VarGour, 0xFFFF, 0x1234, 31, all32, kWords565), Pack565(30, 61, 30));
}

TEST(AsmSpanState, TablesAndBlocks) {
  struct Case {
    int32_t n, full, tail;
  } cases[] = {{32, 0, 32}, {33, 1, 1}, {64, 1, 32}, {1, 0, 1}, {4096, 127, 32}, {65, 2, 1}};
  // The tail holds 1 to 32 pixels and is not empty, even for a multiple of 32. The full blocks are
  // (n - 1) / 32 and the tail takes the rest: 64 gives 1 block and 32 pixels, and 4096 gives 127
  // blocks and 32 pixels.
  for (const Case& c : cases) {
    const AsmBlockPlan p = AsmPlanBlocks(c.n);
    EXPECT_EQ(p.fullBlocks, c.full) << c.n;
    EXPECT_EQ(p.tailPixels, c.tail) << c.n;
  }
  // The entry for a count of 0 holds 0 and not the infinity that 1 / 0 would give, so multiplying
  // by it yields a finite step.
  EXPECT_EQ(ReciprocalTable[0][0], 0.0f);
  EXPECT_EQ(ReciprocalTable[0][1], 0.0f);
  EXPECT_EQ(ReciprocalTable[4][1], 0.25f);
  EXPECT_EQ(CountTable[63][0], 63.0f);
  EXPECT_EQ(AsmIntensityStep(-1.0), 0xFFFF);
  // The step is cut towards zero and then kept as 16 bits: -1.7 becomes -1, which is 0xFFFF.
  // Doubled for two pixels it is 0x1FFFE, cut to 0xFFFE, or -2.
  EXPECT_EQ(AsmIntensityStep(-1.7), 0xFFFF);
  EXPECT_EQ(static_cast<uint16_t>(AsmIntensityStep(-1.0) * 2u), 0xFFFE);
  EXPECT_GE(kAsmPerspPointCapacity, 135u);
}

// The one-instruction truncations give what SaturatingTruncToInt32 and a clamp before it give.
TEST(AsmSpanState, TruncationsMatchTheSaturatingOnes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // The values sit on both sides of the int32 limits. -2147483648.9 still truncates to the lowest
  // int32, while -2147483649.0 is already out of range.
  const double values[] = {0.0, -0.0, 0.7, -0.7, 1.5, -1.5, 2147483647.0, 2147483647.9, 2147483648.0, -2147483648.0,
                           -2147483648.9, -2147483649.0, 1e300, -1e300, inf, -inf, nan, 4096.5, -3.7, 700.9};
  for (double v : values) {
    EXPECT_EQ(AsmTrunc(v), SaturatingTruncToInt32(v)) << v;
    for (const auto& [lo, hi] : {std::pair{0.0, 1024.0}, std::pair{-1.0, 640.0}, std::pair{-1073741824.0, 1073741824.0}}) {
      double c = v;
      // The test is written as a negation so that NaN, which fails any comparison, is moved to the
      // lower bound. With c < lo it would pass through both tests unchanged.
      if (!(c >= lo)) c = lo;
      if (c > hi) c = hi;
      EXPECT_EQ(AsmTruncWithin(v, lo, hi), SaturatingTruncToInt32(c)) << v << " in " << lo << ".." << hi;
    }
  }
}

// ---- Set-up and edge routines: which columns of which scanlines reach the span ----

struct Coverage {
  std::vector<std::array<int32_t, 3>> spans;  // row, first column, end column
};
// Span routines take no arguments, so RecordSpan finds its result through this pointer. It is set
// while Cover runs and points to that call's local Coverage.
Coverage* gCoverage = nullptr;
// These 64 rows stand in for both the target and the z-buffer. RecordSpan writes no pixels, so the
// memory serves to turn a row address back into a row number.
std::vector<uint8_t> gRows(64 * 2048);
constexpr int32_t kPitch = 2048;

// The row number comes from the address: a row pointer 5 * 2048 bytes after the start is row 5.
// Depth-only routines may leave TargetRow null, and then DepthRow gives the row.
void RecordSpan() {
  const AsmSpanStateBlock& s = AsmSpanState;
  const uint8_t* at = s.TargetRow != nullptr ? s.TargetRow : s.DepthRow;
  const int32_t row = static_cast<int32_t>((at - gRows.data()) / kPitch);
  gCoverage->spans.push_back({row, s.SpanLeft, s.SpanRight});
}

// The bounds are half open: rows top to bottomEnd - 1 and columns left to rightEnd - 1.
struct ClipRect {
  int32_t top = 0, bottomEnd = 20, left = 0, rightEnd = 20;
};

// The clip bounds exist as integers and again as floats, the left one also negated. They have to
// be set together, or clamping in float and clipping in integers would use different rectangles.
void SetClip(const ClipRect& c) {
  RasterClipTop = c.top;
  RasterClipBottomEnd = c.bottomEnd;
  RasterClipLeft = c.left;
  RasterClipLeftF = static_cast<float>(c.left);
  RasterClipLeftNegF = -static_cast<float>(c.left);
  RasterClipRightEnd = c.rightEnd;
  RasterClipRightF = static_cast<float>(c.rightEnd);
}

// Draws `points` with a set-up and edge pair whose span records the columns.
Coverage Cover(WarpRoutine setup, WarpRoutine edge, const std::vector<std::array<float, 2>>& points,
               const ClipRect& clip = {}) {
  Coverage c;
  gCoverage = &c;
  // Both pointers are cleared so that RecordSpan cannot take a row address left by an earlier
  // pair, above all when a depth-only pair follows one that draws colour.
  AsmSpanState.TargetRow = AsmSpanState.DepthRow = nullptr;
  SetClip(clip);
  RasterTargetBits = gRows.data();
  RasterTargetPitch = kPitch;
  RasterZBits = gRows.data();
  RasterZPitch = kPitch;
  RasterTextureScaleU = RasterTextureScaleV = 1.0f;
  // The pool is global and WarpPool_Add appends, so vertices of the previous call would otherwise
  // join this polygon.
  WarpPool_Reset();
  for (const auto& p : points) {
    RasterVertex v;
    v.x = p[0], v.y = p[1], v.w = 0.5f, v.c2 = 0.5f;
    WarpPool_Add(v);
  }
  RasterEdgeSlot = edge;
  // The slots must be filled before setup() runs, because the set-up reaches the edge walker and
  // the span through them.
  RasterSpanSlot = &RecordSpan;
  setup();
  gCoverage = nullptr;
  return c;
}

// A set-up routine and the edge walker that goes with it. They are used as a pair, since the
// walker reads the state its own set-up leaves behind.
struct Pair {
  const char* name;
  WarpRoutine setup, edge;
};
const Pair kPairs[] = {
    {"MX", &RasterTriangleLinearMX, &RasterEdgeWalkLinearMX},
    {"PII", &RasterTriangleLinearPII, &RasterEdgeWalkLinearPII},
    {"K63D", &RasterTriangleLinearK63D, &RasterEdgeWalkLinearK63D},
    {"Zi32 PII", &RasterTriangleZi32FastPerspectiveGouraudmonoPII, &RasterEdgeWalkZi32FastPerspectiveGouraudmonoPII},
    {"shadow K6", &RasterTriangleShadowK63D, &RasterEdgeWalkShadowK63D},
    {"depth MX", &RasterTriangleDepthOnlyMX, &RasterEdgeWalkDepthOnlyMX},
};

using Spans = std::vector<std::array<int32_t, 3>>;

// A pixel is covered when its centre lies inside. In the first triangle row 1 has its centre at y
// = 1.5, where the right edge is at x = 2 + 6 * 0.5 / 3 = 3, so the span is columns 2 up to but
// not including 3. In the flat-top one the edges at y = 2.5 are 2.75 and 7.25, which gives 3 to 7.
// The one-row triangle lies between y = 3.1 and 3.4, misses the centre 3.5 and draws nothing.
TEST(AsmSetup, CoverageOfTheWorkedTriangles) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 2>> points;
    ClipRect clip;
    Spans want;
  } cases[] = {
      {"triangle", {{2, 1}, {8, 4}, {2, 7}}, {}, {{1, 2, 3}, {2, 2, 5}, {3, 2, 7}, {4, 2, 7}, {5, 2, 5}, {6, 2, 3}}},
      {"clip top 5", {{2, 1}, {8, 4}, {2, 7}}, {5, 20, 0, 20}, {{5, 2, 5}, {6, 2, 3}}},
      {"clip bottom 3", {{2, 1}, {8, 4}, {2, 7}}, {0, 3, 0, 20}, {{1, 2, 3}, {2, 2, 5}}},
      {"clip columns", {{2, 1}, {8, 4}, {2, 7}}, {0, 20, 3, 5}, {{2, 3, 5}, {3, 3, 5}, {4, 3, 5}, {5, 3, 5}}},
      {"flat top", {{2, 1}, {8, 1}, {5, 7}}, {}, {{1, 2, 8}, {2, 3, 7}, {3, 3, 7}, {4, 4, 6}, {5, 4, 6}}},
      {"flat bottom", {{5, 1}, {2, 7}, {8, 7}}, {}, {{2, 4, 6}, {3, 4, 6}, {4, 3, 7}, {5, 3, 7}, {6, 2, 8}}},
      {"one row", {{2, 3.1f}, {80, 3.2f}, {40, 3.4f}}, {}, {}},
      {"top at 10.2", {{2, 10.2f}, {9, 13.8f}, {2, 13.8f}}, {}, {{10, 2, 3}, {11, 2, 5}, {12, 2, 6}, {13, 2, 8}}},
      {"top at 10.5", {{2, 10.5f}, {9, 13.8f}, {2, 13.8f}}, {}, {{11, 2, 4}, {12, 2, 6}, {13, 2, 8}}},
      // Two vertices below the clip rectangle on different rows: no flat bottom, the edge to the
      // middle vertex is the right one although that vertex has the smaller x.
      {"two below the clip", {{2, 1}, {8, 30}, {12, 100}}, {},
       {{3, 2, 3}, {4, 2, 3}, {5, 2, 3}, {8, 3, 4}, {9, 3, 4}, {10, 3, 4}, {11, 3, 4}, {12, 3, 4}, {13, 3, 5},
        {14, 3, 5}, {15, 3, 5}, {16, 4, 5}, {17, 4, 5}, {18, 4, 6}, {19, 4, 6}}},
  };
  // One table of expected spans serves all the pairs. The MMX, Pentium II, K6, shadow and
  // depth-only versions must agree on coverage exactly, or a shadow or depth pass would not match
  // the colour pass.
  for (const Pair& pair : kPairs) {
    for (const Case& c : cases) {
      const Coverage got = Cover(pair.setup, pair.edge, c.points, c.clip);
      EXPECT_EQ(got.spans, c.want) << pair.name << ": " << c.what;
    }
    // The quadrilateral's two fan triangles draw every pixel once.
    const Coverage quad = Cover(pair.setup, pair.edge, {{2, 1}, {8, 1}, {8, 7}, {2, 7}});
    // Counting hits shows both faults a shared diagonal can have: a 0 inside the square is a gap
    // and a 2 is a pixel drawn twice, which would show up with blended rows.
    std::array<std::array<int, 20>, 20> hits{};
    for (const auto& s : quad.spans) {
      for (int32_t x = s[1]; x < s[2]; ++x) ++hits[static_cast<size_t>(s[0])][static_cast<size_t>(x)];
    }
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = y >= 1 && y < 7 && x >= 2 && x < 8;
        EXPECT_EQ(hits[static_cast<size_t>(y)][static_cast<size_t>(x)], inside ? 1 : 0) << pair.name << " " << x << "," << y;
      }
    }
  }
}

TEST(AsmSetup, ClampsAndPreparedVertices) {
  for (const Pair& pair : kPairs) {
    // Edges beyond the viewport are clamped in float before truncation.
    const Coverage wide = Cover(pair.setup, pair.edge, {{-4.2f, 0}, {700.4f, 0}, {348, 1000}}, {0, 20, 0, 640});
    ASSERT_FALSE(wide.spans.empty()) << pair.name;
    EXPECT_EQ(wide.spans.front(), (std::array<int32_t, 3>{0, 0, 640})) << pair.name;
    // Huge, NaN and infinite positions draw inside the clip rectangle or not at all.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& pts : std::vector<std::vector<std::array<float, 2>>>{
             {{-1e30f, -1e30f}, {1e30f, 5}, {5, 1e30f}}, {{nan, 1}, {5, 5}, {1, 9}}, {{1, 1}, {1e38f, 1e38f}, {-1e38f, 3}}}) {
      // Spans that do get recorded must also hold at least one pixel, so an edge routine may not
      // pass an empty or reversed range on to the span.
      for (const auto& s : Cover(pair.setup, pair.edge, pts).spans) {
        EXPECT_TRUE(s[0] >= 0 && s[0] < 20 && s[1] >= 0 && s[2] <= 20 && s[1] < s[2]) << pair.name;
      }
    }
    // Fewer than 3 vertices, or a clip rectangle wider than 4096 pixels: nothing.
    EXPECT_TRUE(Cover(pair.setup, pair.edge, {{1, 1}, {9, 9}}).spans.empty());
    EXPECT_TRUE(Cover(pair.setup, pair.edge, {{1, 1}, {9, 1}, {5, 9}}, {0, 20, 0, 4097}).spans.empty());
    // 4096 columns is the widest clip rectangle that draws, and 4097 is refused as a whole. The
    // last case has top equal to bottomEnd, a rectangle without rows.
    EXPECT_FALSE(Cover(pair.setup, pair.edge, {{1, 1}, {9, 1}, {5, 9}}, {0, 20, 0, 4096}).spans.empty());
    EXPECT_TRUE(Cover(pair.setup, pair.edge, {{1, 1}, {9, 1}, {5, 9}}, {5, 5, 0, 20}).spans.empty());
  }
  // Intensity clamped to 0..1 then scaled; z of Zi32 Linear rows times 2^31.
  Cover(&RasterTriangleZi32LinearGouraudmonoPII, &RasterEdgeWalkZi32LinearGouraudmonoPII, {{1, 1}, {9, 1}, {5, 9}});
  RasterVertexPool[0].c2 = 1.7f, RasterVertexPool[1].c2 = -0.5f, RasterVertexPool[2].c2 = 0.5f;
  RasterVertexPool[0].w = 0.5f, RasterVertexPool[1].w = 0.0f;
  RasterVertexPool[0].y = RasterVertexPool[1].y = 1, RasterVertexPool[2].y = 9;
  RasterVertexPool[0].x = 1, RasterVertexPool[1].x = 9, RasterVertexPool[2].x = 5;
  // No span is installed, so this run is made for what the set-up does to the pool, which the
  // checks below read back.
  RasterSpanSlot = nullptr;
  RasterTriangleZi32LinearGouraudmonoMX();
  EXPECT_EQ(RasterVertexPool[0].c2, 32767.0f);
  EXPECT_EQ(RasterVertexPool[1].c2, 0.0f);
  // 0.5 * 2^31 is 1073741824. A w of 0 does not stay 0: it becomes the tiny positive 2^-96.
  EXPECT_EQ(RasterVertexPool[0].w, 1073741824.0f);
  EXPECT_EQ(RasterVertexPool[1].w, std::ldexp(1.0f, -96));
  // Positions are moved by half a pixel: x goes from 1 to 1.5 and y from 9 to 9.5.
  EXPECT_EQ(RasterVertexPool[0].x, 1.5f);
  EXPECT_EQ(RasterVertexPool[2].y, 9.5f);
}

TEST(AsmSetup, GradientForms) {
  // A triangle whose intensity falls one unit per pixel: step 0xFFFF, pair words 0xFFFE.
  SetClip({});
  WarpPool_Reset();
  // Intensity falls from 16 / 32767 to 0 over 16 pixels. Scaled by 32767 that is one unit down per
  // pixel.
  for (auto [x, y, c] : {std::array<float, 3>{0, 0, 16.0f / 32767}, {16, 0, 0}, {0, 16, 16.0f / 32767}}) {
    RasterVertex v;
    v.x = x, v.y = y, v.c2 = c, v.u = x / 16, v.v = y / 16;
    WarpPool_Add(v);
  }
  RasterTextureScaleU = RasterTextureScaleV = 1024.0f;
  RasterSpanSlot = nullptr;
  RasterEdgeSlot = &RasterEdgeWalkLinearGouraudmonoPII;
  RasterTriangleLinearGouraudmonoPII();
  EXPECT_EQ(AsmSpanState.IntensityStep, 0xFFFF);
  EXPECT_EQ(AsmSpanState.IntensityStepWords[3], 0xFFFE);
  // u runs from 0 to 1 over 16 pixels and is scaled by 1024, so it moves 64 per pixel, stored
  // shifted left by 6. The pair step is twice that, and v stays constant along a row, so its step
  // is 0.
  EXPECT_EQ(AsmSpanState.LinearStepU, 64 << 6);
  EXPECT_EQ(AsmSpanState.LinearStep2U[1], 128 << 6);
  EXPECT_EQ(AsmSpanState.LinearStepV, 0);
}


// ---- Spans on one scanline ----

uint32_t TargetBitsOf(size_t row) { return (RasterRoutineTable[row].cpuTarget >> 8) & 0xFF; }
// cpuTarget holds the processor class bits in its low byte and the target depth bits in the next
// one. A row with neither the 24 nor the 32-bit flag writes 2 bytes per pixel.
int BytesOf(size_t row) {
  const uint32_t t = TargetBitsOf(row);
  return t & RasterTargetBitsOf::k24 ? 3 : t & RasterTargetBitsOf::k32 ? 4 : 2;
}

// One scanline with random texels, destination and depth cells, and the span state of a triangle.
struct Line {
  static constexpr int32_t kMax = 256;
  // The tests use spans of up to 200 pixels starting at column 6 or less, so the buffer has room
  // to spare even at 4 bytes a pixel. Tests compare the whole buffer, so a write past the end of
  // the span shows as a difference.
  std::vector<uint8_t> target = std::vector<uint8_t>(kMax * 4 + 64);
  std::vector<uint8_t> cells = std::vector<uint8_t>(kMax * 4 + 64);
  std::vector<uint8_t> texels16 = std::vector<uint8_t>(64 * 64 * 2);
  std::vector<uint8_t> texels32 = std::vector<uint8_t>(64 * 64 * 4);
  std::unique_ptr<CRasterTexture8> texture8;
  RasterEdge edge;
  std::mt19937 rng;

  // All contents come from the seed, so two Lines with the same seed start out identical. The span
  // tests rely on this to run two routines on equal input.
  explicit Line(uint32_t seed) : rng(seed) {
    std::uniform_int_distribution<uint32_t> any;
    std::array<uint16_t, 256> palette{};
    for (uint16_t& p : palette) p = static_cast<uint16_t>(any(rng));
    texture8 = std::make_unique<CRasterTexture8>(64, 64, palette, 0xF800, 0x07E0);
    // Few distinct texels, so that keys are met often.
    uint32_t colours[8];
    for (uint32_t& c : colours) c = any(rng);
    for (size_t i = 0; i < 64 * 64; ++i) {
      const uint32_t c = colours[any(rng) % 8];
      // The 8-bit texel is the colour modulo 8, so it stays in 0..7. State cuts the key of 8-bit
      // rows in the same way so that it can match.
      texture8->Texels()[i] = static_cast<uint8_t>(c % 8);
      std::memcpy(&texels16[i * 2], &c, 2);
      std::memcpy(&texels32[i * 4], &c, 4);
    }
    for (uint8_t& b : target) b = static_cast<uint8_t>(any(rng));
    for (size_t i = 0; i < cells.size(); i += 4) {
      // About a third of the z cells are 0, the empty value. The others stay below 2^31, so the z
      // test is met with both outcomes.
      const uint32_t z = any(rng) % 3 == 0 ? 0u : any(rng) >> 1;
      std::memcpy(&cells[i], &z, 4);
    }
    RasterColourKey = colours[2];
  }

  // The state a triangle's edge routine leaves, with random gradients; `persp` values in the
  // edge record are u and v times z.
  void State(size_t row, int32_t xl, int32_t n) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const uint32_t f = RasterRoutineTable[row].features;
    const bool persp = f & kPerspective;
    RasterTextureBits = (f & kTexel8) ? texture8->Texels() : (f & kTexel32) ? texels32.data() : texels16.data();
    // The constructor stores a full 32-bit key, which is narrowed here to the row's texel size.
    // Doing so twice changes nothing, so two Lines can go through State one after the other and
    // use the same key.
    if ((f & kTexel8) && RasterColourKey > 255) RasterColourKey %= 8;
    if (!(f & (kTexel8 | kTexel32))) RasterColourKey &= 0xFFFFu;
    // The column of a 64 by 64 texture takes bits 14 to 19 above its fraction, and the row takes
    // bits 20 to 25. Shifting both down by 14 gives row * 64 + column, so column 3 of row 2 is
    // texel 131.
    RasterTextureMaskU = (63u << 14) | 0x3FFFu;
    RasterTextureMaskV = 63u << 20;
    RasterTextureShift = 14;
    RasterChannelMasks = BytesOf(row) == 2 ? AsmChannelMasks1516(0xF800, 0x07E0) : 0x00FF00FF00FF00FFull;
    RasterRedShift = AsmFillWords1516(0xF800, 0x07E0);
    std::uniform_int_distribution<uint32_t> fac(0, 32);
    // Four factors of 0..32 are packed into one 64-bit word, 16 bits each.
    RasterVarFactorsA = uint64_t{fac(rng)} | uint64_t{fac(rng)} << 16 | uint64_t{fac(rng)} << 32 | uint64_t{fac(rng)} << 48;
    RasterVarFactorsB = uint64_t{fac(rng)} | uint64_t{fac(rng)} << 16 | uint64_t{fac(rng)} << 32 | uint64_t{fac(rng)} << 48;
    edge = RasterEdge{};
    edge.x = static_cast<float>(xl) + unit(rng);
    // For perspective rows w starts at 0.5 or more and the gradient below is at most 0.001 per
    // pixel. Over 200 pixels it falls by 0.2 at most, so no division by zero arises. Linear rows
    // hold depth itself, kept below 2^31.
    edge.w = persp ? 0.5f + unit(rng) : unit(rng) * 2e9f;
    const float scale = persp ? edge.w : 1.0f;
    edge.u = unit(rng) * 64 * 256 * scale;
    edge.v = unit(rng) * 64 * 256 * 64 * scale;
    edge.c2 = unit(rng) * 32767.0f;
    RasterDuDx = (unit(rng) - 0.5f) * 600.0f;
    RasterDvDx = (unit(rng) - 0.5f) * 600.0f * 64;
    RasterDzDx = persp ? (unit(rng) - 0.5f) * 0.002f : (unit(rng) - 0.5f) * 1e7f;
    // Dividing by n limits the change over the whole span to 32767 in either direction, whatever
    // its length.
    RasterDcDx = (unit(rng) - 0.5f) * 2.0f * 32767.0f / static_cast<float>(n);
    // These are the gradients over a block of 32 pixels and must follow from the single-pixel
    // ones, or the points of a perspective span would not line up.
    RasterDuDx32 = 32.0f * RasterDuDx, RasterDvDx32 = 32.0f * RasterDvDx, RasterDzDx32 = 32.0f * RasterDzDx;
    AsmSpanStateBlock& s = AsmSpanState;
    // Gradients carry 8 fraction bits, and the shift by 6 brings them to the 14 that
    // RasterTextureShift expects. Shifting as unsigned lets negative steps wrap in two's
    // complement.
    s.LinearStepU = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDuDx)) << 6);
    s.LinearStepV = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDvDx)) << 6);
    s.IntensityStep = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDcDx)) & 0xFFFFu);
    for (uint16_t& w : s.IntensityStepWords) w = static_cast<uint16_t>(s.IntensityStep * 2);
    // Perspective rows hold depth as a fraction and scale it by 2^31 to match the z cells. Linear
    // rows are in cell units already.
    s.DepthStep = persp ? SaturatingTruncToInt32(static_cast<double>(RasterDzDx) * 2147483648.0)
                        : SaturatingTruncToInt32(RasterDzDx);
    s.TargetRow = target.data();
    s.DepthRow = cells.data();
    s.SpanLeft = xl;
    s.SpanRight = xl + n;
    // The state keeps a pointer into this Line, so the Line has to stay alive and in place until
    // the span has run.
    s.SavedLeftEdge = &edge;
  }
};

std::vector<size_t> TexturedRows() {
  std::vector<size_t> rows;
  // The search starts at row 134, where the processor-specific rows begin. Rows without a texture,
  // such as the depth-only ones, are left out.
  for (size_t i = 134; i < kRasterRoutineCount; ++i) {
    if (RasterRoutineTable[i].features & kTextured) rows.push_back(i);
  }
  return rows;
}

TEST(AsmSpans, Sse2MatchesTheScalarTwins) {
  const std::vector<size_t> rows = TexturedRows();
  ASSERT_EQ(rows.size(), 136u + 136u + 104u);
  uint32_t seed = 1;
  for (size_t row : rows) {
    const RasterRoutineDesc& d = RasterRoutineTable[row];
    const WarpRoutine twin = AsmRoutinesFor(d.cpuTarget & 0xFF, TargetBitsOf(row), d.features, false).span;
    // If the lookup gave the row's own span, the comparison would pass without testing anything.
    ASSERT_NE(twin, d.span);
    // The lengths lie close to the edges of the 32-pixel blocks and of groups of four, where the
    // vector code changes path: 31 to 34, 64 and 65, and short spans of 1 to 5.
    for (int32_t n : {1, 2, 3, 5, 31, 32, 33, 34, 64, 65, 97, 200}) {
      Line a(seed), b(seed);
      ++seed;
      const int32_t xl = static_cast<int32_t>(seed % 7);
      a.State(row, xl, n);
      d.span();
      // A span alters the shared state while it runs, so the state is built again before the twin.
      // Both generators have made the same draws, which makes the gradients equal too.
      b.State(row, xl, n);
      // The same random draws give the same state: run the twin on the second copy.
      AsmSpanState.TargetRow = b.target.data();
      AsmSpanState.DepthRow = b.cells.data();
      AsmSpanState.SavedLeftEdge = &b.edge;
      twin();
      const auto firstDiff = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
        for (size_t i = 0; i < x.size(); ++i) {
          if (x[i] != y[i]) return static_cast<int64_t>(i);
        }
        return int64_t{-1};
      };
      ASSERT_EQ(firstDiff(a.target, b.target), -1) << d.name << " n " << n << " at " << xl;
      ASSERT_EQ(firstDiff(a.cells, b.cells), -1) << d.name << " n " << n << " at " << xl;
    }
  }
}


// The Linear spans and the depth-only spans against the portable spans of the same features,
// given the same edge values and gradients (values that single and double precision agree on).
TEST(AsmSpans, LinearSpansMatchThePortableOnes) {
  struct Case {
    const char* simd;
    const char* portable;
  } cases[] = {
      {"Texture16Linear1516II", "Texture1516Linear1516C"},
      {"Texture16LinearOpacity1516MX", "Texture1516LinearOpacity1516C"},
      {"Texture16LinearGouraudmono1516II", "Texture1516LinearGouraudmono1516C"},
      {"Texture8LinearGouraudmono1516K63D", "Texture8LinearGouraudmono1516C"},
      {"Texture8LinearOpacity1516II", "Texture8LinearOpacity1516C"},
      {"Texture16LinearAddTransparency1516II", "Texture1516LinearAddTransparency1516C"},
      {"Texture16LinearSrcSubDestTransparency1516MX", "Texture1516LinearSrcSubDestTransparency1516C"},
      {"Texture16LinearDestSubSrcTransparency1516II", "Texture1516LinearDestSubSrcTransparency1516C"},
      {"Texture8LinearAddTransparency1516II", "Texture8LinearAddTransparency1516C"},
      {"Texture16LinearVarTransparencyGouraudmono1516II", "Texture1516LinearVarTransparencyGouraudmono1516C"},
      {"Zi32Texture16Linear1516II", "Zi32Texture1516Linear1516C"},
      {"Zi32Texture16LinearOpacityGouraudmono1516K63D", "Zi32Texture1516LinearOpacityGouraudmono1516C"},
      {"Zi32Texture32LinearGouraudmono24AsmPII", "Zi32Texture32LinearGouraudmono24C"},
      {"Texture32LinearOpacity32AsmK63D", "Texture32LinearOpacity32C"},
      {"Zi32b32AsmMMX3", "Zi32b32C"},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const int simdRow = RasterFindRoutine(c.simd), portableRow = RasterFindRoutine(c.portable);
    ASSERT_GE(simdRow, 0) << c.simd;
    ASSERT_GE(portableRow, 0) << c.portable;
    const RasterRoutineDesc& d = RasterRoutineTable[static_cast<size_t>(simdRow)];
    // Lengths 1 to 40 are all tried, then 63, 86 and so on in steps of 23 up to 178.
    for (int32_t n = 1; n <= 200; n += (n < 40 ? 1 : 23)) {
      Line a(static_cast<uint32_t>(n)), b(static_cast<uint32_t>(n));
      const int32_t xl = n % 5;
      a.State(static_cast<size_t>(simdRow), xl, n);
      // Dyadic edge values and gradients, intensity inside 0..32767 all along.
      std::uniform_int_distribution<int32_t> pick(0, 1 << 12);
      a.edge.x = static_cast<float>(xl) + 0.25f;
      a.edge.u = static_cast<float>(pick(rng) * 4), a.edge.v = static_cast<float>(pick(rng) * 1024);
      a.edge.w = static_cast<float>(pick(rng)) * 65536.0f;
      // Intensity starts between 8192 and 12288 and changes by at most 16 a pixel. Over 178 pixels
      // that is 2848, so it stays between 5344 and 15136 and meets no clamp or wrap.
      a.edge.c2 = 8192.0f + static_cast<float>(pick(rng));
      RasterDuDx = static_cast<float>(pick(rng) - 2048) / 16.0f;
      RasterDvDx = static_cast<float>(pick(rng) - 2048) * 4.0f;
      RasterDzDx = static_cast<float>(pick(rng) - 2048) * 256.0f;
      RasterDcDx = static_cast<float>(pick(rng) - 2048) / 128.0f;
      if (d.features & kTexel32) RasterChannelMasks = 0x00FF00FF00FF00FFull;
      AsmSpanStateBlock& s = AsmSpanState;
      // State worked out its integer steps from its own random gradients. Those have just been
      // replaced, so the steps have to be derived again.
      s.LinearStepU = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDuDx)) << 6);
      s.LinearStepV = static_cast<int32_t>(static_cast<uint32_t>(SaturatingTruncToInt32(RasterDvDx)) << 6);
      s.IntensityStep = SaturatingTruncToInt32(RasterDcDx) & 0xFFFF;
      for (uint16_t& w : s.IntensityStepWords) w = static_cast<uint16_t>(s.IntensityStep * 2);
      s.DepthStep = SaturatingTruncToInt32(RasterDzDx);
      RasterVarFactorsA = 0x0000000C0000000Cull << 16;
      // These words hold the same factors the portable span gets below as single values: 0x0C is
      // green 12, 0x14 is red 20 and 0x18 is blue 24.
      RasterVarFactorsB = 0x0014001800140018ull;
      // The edge is copied before the first span runs, so that the portable span starts from the
      // same values even if the first one changes its record.
      b.edge = a.edge;
      d.span();
      // The portable span on the second copy.
      RasterSpanEdge = &b.edge;
      // The portable span takes its input from a different set of globals, so row pointers, steps,
      // masks and factors are all handed over again here, with the same values.
      RasterSpanStart = xl;
      RasterSpanEnd = xl + n;
      RasterTargetRow = b.target.data();
      RasterZRow = b.cells.data();
      RasterDuDxFixed = s.LinearStepU;
      RasterDvDxFixed = s.LinearStepV;
      RasterDcDxInt = SaturatingTruncToInt32(RasterDcDx);
      RasterDzDxInt = s.DepthStep;
      RasterRedMask = 0xF800, RasterGreenMask = 0x07E0, RasterRedCarry = 0xFFFF0000u, RasterGreenCarry = 0xFFFFF800u;
      RasterVarRed = 20, RasterVarGreen = 12, RasterVarBlue = 24;
      RasterPalette = b.texture8->Palette();
      if (d.features & kTexel8) RasterTextureBits = b.texture8->Texels();
      if (d.features & kTexel32) RasterTextureBits = b.texels32.data();
      if (!(d.features & (kTexel8 | kTexel32))) RasterTextureBits = b.texels16.data();
      RasterRoutineTable[static_cast<size_t>(portableRow)].span();
      ASSERT_EQ(a.target, b.target) << c.simd << " n " << n;
      ASSERT_EQ(a.cells, b.cells) << c.simd << " n " << n;
    }
  }
  // These globals point into Lines that no longer exist, so they are cleared before another test
  // could use them.
  RasterSpanEdge = nullptr;
  RasterTargetRow = RasterZRow = nullptr;
  RasterPalette = nullptr;
}

// Stretches run in one SSE2 pass, a stretch with a last group of fewer than four pixels before
// others, give what the scalar steps give stretch by stretch.
template <asm_spans::Texel X, bool Z, Op O>
void CompareStretches() {
  // A Pentium II Linear row of the texel kind, z test and operation, for its globals.
  int row = -1;
  // The first row that fits is taken. Its name is used in failure messages, and State reads its
  // features for the globals the templates need.
  for (size_t i = 134; i < kRasterRoutineCount && row < 0; ++i) {
    const RasterRoutineDesc& d = RasterRoutineTable[i];
    const uint32_t f = d.features;
    const asm_spans::Texel x = (f & kTexel8) ? asm_spans::Texel::T8 : (f & kTexel32) ? asm_spans::Texel::T32 : asm_spans::Texel::T16;
    if ((d.cpuTarget & 0x08u) != 0 && (f & kTextured) && !(f & kPerspective) && x == X && ((f & kZBuffer) != 0) == Z &&
        asm_spans::OpOf(f) == O && BytesOf(i) == 2) {
      row = static_cast<int>(i);
    }
  }
  ASSERT_GE(row, 0);
  const char* name = RasterRoutineTable[static_cast<size_t>(row)].name;
  // The counts add up to the 51 pixels set in State. 6 and 10 each end in a group of two and 3 is
  // a single partial group, so short groups occur before, between and after full ones.
  constexpr int32_t kCounts[] = {6, 32, 10, 3};
  for (uint32_t seed : {5u, 6u, 7u}) {
    Line a(seed), b(seed);
    std::mt19937 rng(seed);
    uint32_t u[4], v[4], du[4], dv[4];
    for (int k = 0; k < 4; ++k) u[k] = rng(), v[k] = rng(), du[k] = rng() % 40000, dv[k] = rng() % 3000000;
    // Sets the globals for one Line and builds a fresh context starting at column 3. It is called
    // for b after a's run, because both use the same globals.
    const auto start = [&](Line& line) {
      line.State(static_cast<size_t>(row), 3, 51);
      asm_spans::Ctx c = asm_spans::StartCtx<asm_spans::Frame::Mmx, X, 2, Z, O>(3);
      c.z0 = 0x40000000u, c.w0 = static_cast<uint16_t>(seed * 3000u), c.w1 = static_cast<uint16_t>(seed * 3000u + 700u);
      return c;
    };
    asm_spans::Ctx ca = start(a);
    asm_spans::RunSse2<X, 2, Z, O>(ca, 0, 4, [&](int32_t k) { return asm_spans::MakeStretch(u[k], v[k], du[k], dv[k], kCounts[k]); });
    asm_spans::Ctx cb = start(b);
    // The start of each stretch is the sum of the counts before it: 0, 6, 38 and 48. first is
    // advanced before k, so it adds the count of the stretch just drawn.
    for (int32_t k = 0, first = 0; k < 4; first += kCounts[k], ++k) {
      asm_spans::RunScalar<X, 2, Z, O>(cb, first, kCounts[k], u[k], v[k], du[k], dv[k]);
    }
    EXPECT_EQ(a.target, b.target) << name << " seed " << seed;
    EXPECT_EQ(a.cells, b.cells) << name << " seed " << seed;
    // The running intensities must agree as well as the pixels, since a later stretch goes on from
    // them.
    EXPECT_EQ(ca.w0, cb.w0) << name;
    EXPECT_EQ(ca.w1, cb.w1) << name;
  }
}

TEST(AsmSpans, StretchesInOnePassMatchTheScalarSteps) {
  using asm_spans::Texel;
  CompareStretches<Texel::T8, true, Op::VarOpacityGour>();
  CompareStretches<Texel::T8, true, Op::Gour>();
  CompareStretches<Texel::T16, true, Op::AddGour>();
  CompareStretches<Texel::T16, false, Op::Gour>();
}

TEST(AsmSpans, FastPerspectiveFrameWorkedValues) {
  // u runs backwards at constant depth from 100 texels (8 fraction bits): points every 32
  // pixels, the tail stepped to its own last pixel.
  for (int32_t n : {1, 31, 32, 33, 34, 64, 65}) {
    Line line(3);
    const int row = RasterFindRoutine("Texture16FastPerspective1516II");
    line.State(static_cast<size_t>(row), 0, n);
    std::vector<uint16_t> texels(64 * 64);
    // A texel's value is its own column, so a drawn pixel shows directly which u was looked up.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(i & 63);
    RasterTextureBits = reinterpret_cast<uint8_t*>(texels.data());
    line.edge = RasterEdge{};
    line.edge.x = 0.0f;  // the first pixel's centre is one pixel right of the edge
    line.edge.w = 1.0f;
    // u is 25664 at the edge and falls by 64 before the first pixel, which gives 25600, or texel
    // 100 with 8 fraction bits.
    line.edge.u = 25600.0f + 64.0f;
    RasterDuDx = -64.0f, RasterDvDx = 0, RasterDzDx = 0;
    RasterDuDx32 = -2048.0f, RasterDvDx32 = 0, RasterDzDx32 = 0;
    RasterRoutineTable[static_cast<size_t>(row)].span();
    const AsmBlockPlan plan = AsmPlanBlocks(n);
    EXPECT_EQ(AsmSpanState.FullBlocks, plan.fullBlocks);
    EXPECT_EQ(AsmSpanState.TailPixels, plan.tailPixels);
    for (int32_t i = 0; i < n; ++i) {
      uint16_t got;
      std::memcpy(&got, line.target.data() + 2 * i, 2);
      // Each pixel moves a quarter texel back: pixel 1 is at 99.75 and reads texel 99, and (1 + 3)
      // / 4 = 1 gives the same. The mask wraps to the 64 columns, so texel 100 is column 36.
      EXPECT_EQ(got, (100 - (i + 3) / 4) & 63) << n << " pixel " << i;
    }
    EXPECT_EQ(AsmSpanState.SpanLeft, 1);
  }
  RasterTextureBits = nullptr;
}

// ---- Every row, through the drawing helper ----

const uint32_t kDepths[] = {15, 16, 24, 32};

// The control bits of MXCSR and the x87 control word (exception flags are status, not control).
struct ControlWords {
  // The low six bits of MXCSR are the exception flags that ordinary arithmetic sets, so they are
  // masked off. The values are taken when the object is created, so it must be declared just
  // before the code it watches.
  uint32_t mxcsr = FpuControlSnapshot::Mxcsr() & ~0x3Fu;
  uint16_t x87 = FpuControlSnapshot::X87();
  bool Unchanged() const { return (FpuControlSnapshot::Mxcsr() & ~0x3Fu) == mxcsr && FpuControlSnapshot::X87() == x87; }
};

// Rows with 16-bit z cells draw into a z-buffer of their own.
struct ZCells16 {
  testsupport::GuardedSurface cells{256, 192, CPixelFormat(PixelFormatId::D16)};
};

// Rows for 2-byte pixels serve both 15 and 16-bit targets. Even rows go to 16 and odd ones to 15,
// so both formats are exercised.
uint32_t DepthFor(size_t row) {
  const uint32_t t = TargetBitsOf(row);
  if (t & RasterTargetBitsOf::k24) return 24;
  if (t & RasterTargetBitsOf::k32) return 32;
  return row % 2 == 0 ? 16 : 15;
}

// Several rigs live at once: the one drawing publishes its surfaces.
void Use(rasterscenes::Rig& rig, testsupport::GuardedSurface& z) {
  // The surfaces have to be set before Begin, which publishes them. z is passed separately because
  // a row with 16-bit cells needs another z-buffer than the rig's own.
  rig.context.SetTarget(&rig.colour.surface);
  rig.context.SetZBuffer(&z.surface);
  rig.context.Begin();
}

void SetRowTexture(rasterscenes::Rig& rig, size_t row, RasterDrawInputs& in) {
  const uint32_t f = RasterRoutineTable[row].features;
  rig.context.SetTexture((f & kTexel8) ? &rig.probe8->Surface()
                         : (f & kTexel32) ? static_cast<CSurface*>(&rig.probe32)
                                          : &rig.probe16);
  in.texture8 = rig.probe8.get();
  // Map coordinates move a quarter cell per pixel with P fixed at 1, so across 256 columns u stays
  // below 64, inside the limits set on the next line.
  in.shadow.aDx = 0.25f, in.shadow.bDy = 0.25f, in.shadow.p0 = 1.0f;
  in.shadow.minU = -1, in.shadow.maxU = 64, in.shadow.minV = -1, in.shadow.maxV = 64;
}

TEST(AsmRows, EveryRowDrawsInsideItsTarget) {
  std::map<uint32_t, std::unique_ptr<rasterscenes::Rig>> rigs;
  for (uint32_t bits : kDepths) rigs[bits] = std::make_unique<rasterscenes::Rig>(bits);
  using rasterscenes::V;
  const std::vector<RasterVertex> triangle = {V(20.3f, 10.7f, 0.5f, 0.1f, 0.1f, 0.2f), V(200.6f, 40.2f, 0.8f, 0.9f, 0.3f, 0.9f),
                                              V(60.1f, 170.4f, 0.3f, 0.4f, 0.95f, 0.6f)};
  int drawnRows = 0;
  for (size_t row = 134; row < kRasterRoutineCount; ++row) {
    rasterscenes::Rig& rig = *rigs[DepthFor(row)];
    const uint32_t f = RasterRoutineTable[row].features;
    ZCells16 z16;
    testsupport::GuardedSurface& z = (f & kZ16) ? z16.cells : rig.z;
    Use(rig, z);
    rig.colour.Fill(0x66);
    // Larger depths are nearer. Cells of 0x20202020 are about 0.25 of 2^31, and the triangle's
    // depths run from 0.3 to 0.8, so its pixels pass the z test.
    z.Fill(0x20);
    RasterDrawInputs in;
    SetRowTexture(rig, row, in);
    const std::vector<uint8_t> before(rig.colour.surface.buffer, rig.colour.surface.buffer + 192 * rig.colour.surface.pitch);
    const ControlWords fpu;
    ASSERT_TRUE(RasterDrawPolygon(rig.context, row, triangle, in)) << RasterRoutineTable[row].name;
    EXPECT_TRUE(fpu.Unchanged()) << RasterRoutineTable[row].name;
    EXPECT_TRUE(rig.colour.Intact()) << RasterRoutineTable[row].name;
    EXPECT_TRUE(z.Intact()) << RasterRoutineTable[row].name;
    const std::vector<uint8_t> after(rig.colour.surface.buffer, rig.colour.surface.buffer + 192 * rig.colour.surface.pitch);
    // Depth-only rows leave the colour untouched, so a changed z cell also counts as having drawn.
    bool zChanged = false;
    const uint32_t cleared = (f & kZ16) ? 0x2020u : 0x20202020u;
    for (int32_t y = 0; y < 192 && !zChanged; ++y) {
      for (int32_t x = 0; x < 256 && !zChanged; ++x) zChanged = z.Get(x, y) != cleared;
    }
    // z16 is destroyed at the end of this pass, so the context is pointed back to the rig's own
    // z-buffer first.
    Use(rig, rig.z);
    if (!(f & kShadow)) {
      EXPECT_TRUE(before != after || zChanged) << RasterRoutineTable[row].name << " drew nothing";
      ++drawnRows;
    }
  }
  // The three shadow rows are not counted: whether they darken a pixel depends on the map, so an
  // unchanged target is no failure for them.
  EXPECT_EQ(drawnRows, 384 - 3);
}

TEST(AsmRows, HostilePolygonsAndViewports) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using rasterscenes::V;
  const std::vector<std::vector<RasterVertex>> polygons = {
      {V(10, 10, 0.5f, 0, 0), V(20, 20, 0.5f, 1, 1), V(30, 30, 0.5f, 1, 0)},
      {V(-1e30f, -1e30f, 0.5f, 0, 0), V(1e30f, 5, 0.5f, 1, 0), V(5, 1e30f, 0.5f, 0, 1)},
      {V(nan, 10, 0.5f, 0, 0), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1)},
      {V(10, 10, inf, 0, 0), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1)},
      {V(10, 10, 0.5f, nan, 0), V(100, 10, 0.5f, inf, 0), V(50, 90, 0.5f, 0, 1, nan)},
      {V(10, 10, 0.5f, 1e30f, -1e30f), V(100, 10, 0.5f, 1, 0), V(50, 90, 0.5f, 0, 1, -1e30f)},
      {V(10, 10, 1e-30f, 0, 0), V(100, 10, 1e30f, 1, 0), V(50, 90, 1e-38f, 0, 1)},
      {V(-50, -50, 0.5f, 0, 0), V(400, -40, 0.5f, 1, 0), V(300, 300, 0.5f, 1, 1), V(-60, 250, 0.5f, 0, 1)},
  };
  std::map<uint32_t, std::unique_ptr<rasterscenes::Rig>> rigs;
  for (uint32_t bits : kDepths) rigs[bits] = std::make_unique<rasterscenes::Rig>(bits);
  const CRectangle viewports[] = {{0, 0, 0, 0}, {255, 191, 255, 191}, {0, 191, 0, 191}, {255, 0, 255, 0}, {0, 0, 255, 191}};
  for (const CRectangle& viewport : viewports) {
    for (size_t row = 134; row < kRasterRoutineCount; ++row) {
      rasterscenes::Rig& rig = *rigs[DepthFor(row)];
      Use(rig, rig.z);
      rig.context.SetViewport(viewport);
      RasterDrawInputs in;
      SetRowTexture(rig, row, in);
      const ControlWords fpu;
      // The result is ignored, as refusing such a polygon is as good as drawing it inside the
      // viewport. The surfaces are checked after all rows have run.
      for (const auto& p : polygons) RasterDrawPolygon(rig.context, row, p, in);
      ASSERT_TRUE(fpu.Unchanged()) << RasterRoutineTable[row].name;
    }
  }
  for (auto& [bits, rig] : rigs) {
    EXPECT_TRUE(rig->colour.Intact()) << bits;
    EXPECT_TRUE(rig->z.Intact()) << bits;
  }
  // A viewport of 4097 pixels draws nothing; 4096 draw.
  testsupport::GuardedSurface wide(4097, 2, CPixelFormat(PixelFormatId::R5G6B5));
  CMipMapSurface tex;
  tex.Create(64, 64, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  // With the same byte throughout, every texel is 0x5A5A, and the pixel expected below does not
  // depend on which texel is read.
  std::memset(tex.buffer, 0x5A, 64 * 64 * 2);
  CRenderContext context(0u);
  context.SetTarget(&wide.surface);
  context.SetTexture(&tex);
  context.Begin();
  const std::vector<RasterVertex> big = {V(-10, -1, 0.5f, 0, 0), V(5000, -1, 0.5f, 1, 0), V(5000, 5, 0.5f, 1, 1),
                                         V(-10, 5, 0.5f, 0, 1)};
  for (const char* name : {"Texture16FastPerspective1516II", "Texture16FastPerspective1516MX", "Texture16FastPerspective1516K63D"}) {
    wide.Fill(0);
    // Corners are inclusive, so 0 to 4096 is 4097 columns and 0 to 4095 is 4096.
    context.SetViewport({0, 0, 4096, 1});
    EXPECT_FALSE(RasterDrawPolygon(context, static_cast<size_t>(RasterFindRoutine(name)), big)) << name;
    EXPECT_EQ(wide.Get(100, 0), 0u) << name;
    context.SetViewport({0, 0, 4095, 1});
    ASSERT_TRUE(RasterDrawPolygon(context, static_cast<size_t>(RasterFindRoutine(name)), big));
    EXPECT_EQ(wide.Get(4095, 1), 0x5A5Au) << name;
    EXPECT_EQ(wide.Get(4096, 1), 0u) << name;
    EXPECT_TRUE(wide.Intact()) << name;
  }
}

// ---- The reference scenes through every class ----

class AsmScenes : public ::testing::TestWithParam<std::tuple<uint32_t, int32_t>> {};

TEST_P(AsmScenes, MatchTheReference) {
  const auto [bits, cls] = GetParam();
  rasterscenes::Rig rig(bits);
  // The scenes are drawn as if on a processor of this class, whatever the machine. For the K6
  // classes an error of 2^-13 on an edge of 256 pixels comes to about 0.03 pixel, hence the wider
  // margin.
  rig.cpuClass = cls;
  // The K6-3D rows' approximate reciprocals move edges by up to 2^-13 of their length.
  rig.margin = cls == 16 || cls == 64 ? 0.03 : 1e-3;
  for (rasterscenes::Scene scene : rasterscenes::kScenes) {
    SCOPED_TRACE(rasterscenes::SceneName(scene));
    const ControlWords fpu;
    EXPECT_TRUE(rasterscenes::DrawScene(rig, scene));
    EXPECT_EQ(rig.Mismatches(), "");
    EXPECT_TRUE(rig.colour.Intact());
    EXPECT_TRUE(rig.z.Intact());
    EXPECT_TRUE(fpu.Unchanged());
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, AsmScenes,
                         ::testing::Combine(::testing::Values(15u, 16u, 24u, 32u), ::testing::Values(4, 8, 16, 64, 128)));

// ---- Selection by processor, through detection ----

class ScriptedCpu final : public CCpuProbe {
 public:
  std::string vendor = "GenuineIntel";
  // Tests fill in the feature words directly: features answers leaf 1 and extended answers leaf
  // 0x80000001.
  uint32_t features = 0, extended = 0;
  bool HasCpuid() override { return true; }
  CCpuidResult Cpuid(uint32_t leaf) override {
    CCpuidResult r;
    if (leaf == 0) {
      // CPUID gives the vendor name in the order EBX, EDX, ECX, 4 letters each, so the string must
      // have at least 12 characters.
      std::memcpy(&r.ebx, vendor.data(), 4);
      std::memcpy(&r.edx, vendor.data() + 4, 4);
      std::memcpy(&r.ecx, vendor.data() + 8, 4);
    } else if (leaf == 1) {
      r.eax = 0x600;
      r.edx = features;
    } else if (leaf == 0x80000001u) {
      r.edx = extended;
    } else if (leaf == 0x80000000u) {
      // Leaf 0x80000000 reports the highest extended leaf, which tells the caller that the
      // extended features can be asked for.
      r.eax = 0x80000001u;
    }
    return r;
  }
  bool SseUsable() override { return true; }
  // Both clocks move on with each read, so a loop that waits for time to pass comes to an end.
  uint64_t ReadTimeStampCounter() override { return tsc_ += 1000; }
  uint32_t TimerMilliseconds() override { return ++ms_; }

 private:
  uint64_t tsc_ = 0;
  uint32_t ms_ = 0;
};

TEST(AsmRows, SelectionFollowsTheDetectedProcessor) {
  struct Case {
    const char* vendor;
    uint32_t features, extended;
    int32_t cls;
    uint32_t rowClass;  // class bits of the row chosen for a 16-bit Zi32 perspective texture
  } cases[] = {
      {"GenuineIntel", 0, 0, 1, RasterClass::kPortable},
      {"GenuineIntel", kCpuFpu, 0, 2, RasterClass::kPortable},
      {"GenuineIntel", kCpuFpu | kCpuMmx, 0, 4, RasterClass::kMmx},
      {"GenuineIntel", kCpuFpu | kCpuMmx | kCpuCmov, 0, 8, RasterClass::kPentiumII},
      {"AuthenticAMD", kCpuFpu | kCpuMmx, kCpuFpu | kCpuMmx | kCpu3DNow, 16, RasterClass::kK6},
      {"AuthenticAMD", kCpuFpu | kCpuMmx | kCpuCmov, kCpuFpu | kCpuMmx | kCpuCmov | kCpu3DNow, 64, RasterClass::kK6},
      {"GenuineIntel", kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse | kCpuSse2, 0, 128, RasterClass::kPentiumII},
  };
  ScriptedCpu cpu;
  // The probe is a local object installed globally, so the previous one is kept and put back
  // before the test ends.
  CCpuProbe* previous = SetCpuProbe(&cpu);
  const uint32_t wanted = kTextured | kZ32 | kZBuffer | kZInterp | kPerspective;
  for (const Case& c : cases) {
    cpu.vendor = c.vendor;
    cpu.features = c.features;
    cpu.extended = c.extended;
    // The result of detection is shared by the process, so it is cleared before the new script is
    // read.
    ResetCpuDetection();
    DetectCpu();
    CRenderContext context(CpuFeatures);
    EXPECT_EQ(context.CpuClass(), c.cls) << c.vendor << " " << std::hex << c.features;
    const int row = RasterSelectRoutine(context.CpuClass(), 4, wanted);
    ASSERT_GE(row, 0);
    // The class bits are tested with a mask and not for equality, because one row may serve
    // several classes. The shared Pentium II row for class 128 is an example.
    EXPECT_NE(RasterRoutineTable[static_cast<size_t>(row)].cpuTarget & c.rowClass, 0u) << c.cls;
    // The shadow row of class 128 is its own; 32-bit targets have no MMX rows.
    const int shadow = RasterSelectRoutine(context.CpuClass(), 4, kShadow | 0x117);
    const int wide = RasterSelectRoutine(context.CpuClass(), 16, kTextured | kTexel32);
    if (c.cls == 128) {
      EXPECT_STREQ(RasterRoutineTable[static_cast<size_t>(shadow)].name, "ShadowFlatP!!!");
    }
    if (c.cls == 4) {
      EXPECT_EQ(RasterRoutineTable[static_cast<size_t>(wide)].cpuTarget & 0xFF, RasterClass::kPortable);
    }
  }
  SetCpuProbe(previous);
  ResetCpuDetection();
  // Detection runs once more with the previous probe, so that later tests do not see the last
  // scripted processor.
  DetectCpu();
}

// ---- Shadow and depth-only spans, worked values ----

TEST(AsmSpans, DepthOnlySpansKeepNearerCellsAndNeverTouchTheTarget) {
  const uint32_t z = 0x12340000u;  // exact in a float
  struct Kind {
    const char* name;
    WarpRoutine span;
    bool cells16;
  } kinds[] = {{"32-bit cells", &Zi32b32AsmMMX3, false},
               {"16-bit cells", &Zi32b15AsmMMX3, true},
               {"32-bit cells K6", &Zi32b32AsmK63D, false},
               {"16-bit cells K6", &Zi32b15AsmK63D, true}};
  for (const Kind& k : kinds) {
    // Cells: nearer (kept), equal (rewritten with the same value), farther (replaced), empty.
    const uint32_t before32[4] = {z + 0x10000u, z, z - 1u, 0};
    // 16-bit cells hold the upper half of the depth: 0x12340000 becomes 0x1234, one step nearer is
    // 0x1235 and one step farther is 0x1233.
    const uint16_t before16[4] = {0x1235, 0x1234, 0x1233, 0};
    std::array<uint8_t, 16> cells{}, target{};
    target.fill(0x5A);
    if (k.cells16) {
      std::memcpy(cells.data(), before16, sizeof before16);
    } else {
      std::memcpy(cells.data(), before32, sizeof before32);
    }
    RasterEdge edge;
    edge.x = 1.0f;  // the first pixel's centre: no step before it
    edge.w = static_cast<float>(z);
    RasterDzDx = 0;
    // With no change of depth along the row, the four pixels have the same z and the cells alone
    // decide the outcome.
    AsmSpanState.DepthStep = 0;
    AsmSpanState.DepthRow = cells.data();
    AsmSpanState.TargetRow = target.data();
    AsmSpanState.SavedLeftEdge = &edge;
    AsmSpanState.SpanLeft = 0;
    AsmSpanState.SpanRight = 4;
    k.span();
    if (k.cells16) {
      uint16_t after[4];
      std::memcpy(after, cells.data(), sizeof after);
      EXPECT_EQ(after[0], 0x1235) << k.name;
      EXPECT_EQ(after[1], 0x1234) << k.name;
      EXPECT_EQ(after[2], 0x1234) << k.name;
      EXPECT_EQ(after[3], 0x1234) << k.name;
    } else {
      uint32_t after[4];
      std::memcpy(after, cells.data(), sizeof after);
      EXPECT_EQ(after[0], z + 0x10000u) << k.name;
      EXPECT_EQ(after[1], z) << k.name;
      EXPECT_EQ(after[2], z) << k.name;
      EXPECT_EQ(after[3], z) << k.name;
    }
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint8_t b) { return b == 0x5A; })) << k.name;
  }
  // The buffers and the edge were local to the loop, so the state must not keep pointing at them.
  AsmSpanState.DepthRow = AsmSpanState.TargetRow = nullptr;
  AsmSpanState.SavedLeftEdge = nullptr;
}

TEST(AsmSpans, ShadowSpansThresholdsMasksAndEmptyCells) {
  // Every pixel looks at map cell (3, 2) with q = 1 (P = 1): its light depth is trunc(q * 32767).
  std::array<uint16_t, 8 * 4> map{};
  struct Kind {
    const char* name;
    WarpRoutine span;
    // The processor variants estimate 1 / P differently, so q may be slightly off 1. The light
    // depth is worked out from each variant's own estimate, which keeps the threshold cases exact
    // to one unit.
    float q;  // the span's reciprocal of 1
  } kinds[] = {{"ShadowFlatPII", &ShadowFlatPII, 1.0f},
               {"ShadowFlatP!!!", &ShadowFlatPIII, AsmSseReciprocal(1.0f)},
               {"ShadowFlatK63D", &ShadowFlatK63D, WarpK6Reciprocal(1.0f)}};
  struct Case {
    int32_t cellOverLight;  // map cell minus the pixel's light depth
    uint32_t depth;         // the pixel's z cell
    uint32_t uOutMask;
    int32_t mapWidth;
    bool dark;
  } cases[] = {
      {100, 1u << 30, 0, 8, false},           // exactly the threshold: lit
      {101, 1u << 30, 0, 8, true},            // one more: dark
      {-5, 1u << 30, 0, 8, false},            // the map cell is farther from the light
      {5000, 0, 0, 8, false},                 // an empty z cell: nothing to shadow
      {5000, 1u << 30, 0x2, 8, false},        // column 3 has a bit of the out mask
      {5000, 1u << 30, 0x80000000u, 8, true}, // a mask of the sign bit alone lets column 3 through
      {5000, 1u << 30, 0, 3, false},          // a column outside the map's own width
  };
  for (const Kind& k : kinds) {
    const int32_t light = static_cast<int32_t>(k.q * 32767.0f);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << " cell-light " << c.cellOverLight << " depth " << c.depth
                                        << " mask " << c.uOutMask << " width " << c.mapWidth);
      map.fill(0);
      // Cell (3, 2) of the 8-wide map is entry 2 * 8 + 3 = 19. The rest of the map stays 0, so a
      // lookup in the wrong place would not give a dark pixel.
      map[2 * 8 + 3] = static_cast<uint16_t>(light + c.cellOverLight);
      std::array<uint32_t, 4> cells;
      cells.fill(c.depth);
      std::array<uint16_t, 4> target;
      target.fill(0x1111);
      RasterTextureBits = reinterpret_cast<uint8_t*>(map.data());
      RasterTexturePitch = 8;
      RasterShadowRowShift = 4;  // 8 cells of 2 bytes a row
      RasterShadowMapWidth = c.mapWidth;
      RasterShadowMapHeight = 4;
      RasterShadowUOutMask = c.uOutMask;
      RasterShadowVOutMask = 0;
      // The span reads its threshold from this global: a pixel is dark when the map cell exceeds
      // its light depth by more than 100.
      RasterTextureLastRow = 100;  // the threshold
      RasterFlatColour = 0x2222;
      RasterShadowCRow = RasterShadowARow = RasterShadowBRow = 0;
      // With the row and column steps at 0, the centre values (3.5, 2.5) hold for all four pixels,
      // and each of them looks at column 3 of row 2.
      RasterShadowCDx = RasterShadowADx = RasterShadowBDx = 0;
      RasterShadowP0 = 1.0f, RasterShadowQ0 = 0, RasterShadowR0 = 0;
      RasterShadowCentreU = 3.5f, RasterShadowCentreV = 2.5f;
      AsmSpanState.DepthRow = reinterpret_cast<uint8_t*>(cells.data());
      AsmSpanState.TargetRow = reinterpret_cast<uint8_t*>(target.data());
      AsmSpanState.SpanLeft = 0;
      AsmSpanState.SpanRight = 4;
      const ControlWords fpu;
      k.span();
      EXPECT_TRUE(fpu.Unchanged());
      // A dark pixel gets the flat colour, and a lit one keeps the 0x1111 it had.
      for (uint16_t px : target) EXPECT_EQ(px, c.dark ? 0x2222 : 0x1111);
    }
  }
  RasterTextureBits = nullptr;
  AsmSpanState.DepthRow = AsmSpanState.TargetRow = nullptr;
}

// The SSE shadow span's reciprocal estimate: within 1.5 x 2^-12 of 1/x, the same on every machine.
TEST(AsmSpans, SseReciprocalEstimateIsWithinTwelveBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  for (int i = 0; i < 20000; ++i) {
    // The exponents run from -100 to 99 and every third value is negative. The reciprocals stay
    // well inside the range of a normal float.
    const float x = std::ldexp(mantissa(rng), i % 200 - 100) * (i % 3 == 0 ? -1.0f : 1.0f);
    const double exact = 1.0 / static_cast<double>(x);
    // The bound is relative: it is scaled by the size of the exact result, and 1.5 * 2^-12 is
    // about 0.000366.
    ASSERT_LE(std::fabs(AsmSseReciprocal(x) - exact), 1.5 * std::ldexp(1.0, -12) * std::fabs(exact)) << x;
  }
  EXPECT_EQ(AsmSseReciprocal(0.0f), std::numeric_limits<float>::infinity());
  // The sign of zero is kept, so -0 gives minus infinity.
  EXPECT_EQ(AsmSseReciprocal(-0.0f), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(AsmSseReciprocal(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
