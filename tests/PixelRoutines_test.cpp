/*
 * Holds the portable and the SSE2 pixel routines to the same output, bit for bit, and both to
 * values worked out by hand. AllRoutines puts the routines behind one call signature, with the
 * area each may write, and RunChecked drives one of them on random buffers and looks for writes
 * outside that area. The agreement tests run both sets from the same seed and compare whole
 * destinations, so a difference comes from the routines and not from the input. The selected set
 * is state shared between tests: a test that changes it must end with the SSE2 set selected.
 */
#include "gfx/PixelRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The value tests run once for each pointer in this list; the agreement tests name the two sets
// themselves.
const PixelRoutineSet* const kSets[] = {&kPortablePixelRoutines, &kSse2PixelRoutines};

// The seed alone fixes the bytes, since the standard defines the output of mt19937. Two runs with
// one seed therefore start from identical buffers.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// "" when equal, else where the two buffers first differ (a whole-buffer dump says nothing).
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Sizes are compared first because the loop below indexes b by the size of a.
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " and " +
             std::to_string(b[i]);
    }
  }
  return "";
}

// Copies the pixels as they lie in memory, so on little-endian x86 0x80FF1003 becomes 03 10 FF 80.
// Comparing such buffers compares every byte of every pixel.
template <class T>
std::vector<uint8_t> Bytes(const std::vector<T>& pixels) {
  std::vector<uint8_t> bytes(pixels.size() * sizeof(T));
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return bytes;
}

// The index counts pixels of type T, not bytes, and is not checked against the buffer. The copy
// avoids reading a byte buffer through a pointer to a wider type.
template <class T>
T PixelAt(const std::vector<uint8_t>& bytes, size_t index) {
  T v;
  std::memcpy(&v, bytes.data() + index * sizeof(T), sizeof v);
  return v;
}

// How a routine is driven, and which destination pixels it may write.
struct Routine {
  std::string name;
  int sourceBytes;
  int destinationBytes;
  // Upscalers read fixed 640-pixel rows and write rows of this width; 0 for the others.
  int upscaledWidth = 0;
  // Source rows taken and destination rows made by one block of an upscaler, such as 4 and 5 for
  // 800 pixels or 5 and 8 for 1024. Both stay 0 for the rectangle routines.
  int blockIn = 0, blockOut = 0;
  // Pixels of a row the routine writes, for the rectangle routines: pairs or groups of four.
  int granule = 2;
  std::function<void(const PixelRoutineSet&, const void*, void*, int32_t alpha, int32_t w,
                     int32_t h, int32_t pitch)>
      run;

  int SourceWidth(int w) const { return upscaledWidth ? 640 : w; }
  // Rounds w down to whole granules: a width of 7 gives 6 in pairs and 4 in groups of four.
  // Upscalers carry a granule of 0, so their width must be settled before the division is reached.
  int WrittenWidth(int w) const { return upscaledWidth ? upscaledWidth : w / granule * granule; }
  // The division comes first so that an incomplete block counts for nothing: 13 rows in blocks of
  // 5 give 2 * 8 = 16 rows, and 4 rows give none.
  int WrittenRows(int h) const { return upscaledWidth ? h / blockIn * blockOut : h; }
  // The room a row needs, including the pixels at its end that WrittenWidth leaves out.
  int DestinationWidth(int w) const { return upscaledWidth ? upscaledWidth : w; }
};

// The entries are aggregates, so their values follow the field order of Routine: name, source and
// destination bytes, upscaled width, block in and out, granule, call.
std::vector<Routine> AllRoutines() {
  using S = const PixelRoutineSet&;
  using P = const void*;
  using D = void*;
  std::vector<Routine> r;
  // Each wrapper captures a pointer to a member of the set, not a function, so one entry can drive
  // whichever set it is handed. This one drops the fade level, which blends and dithers do not
  // take.
  auto blend = [](auto member) {
    return [member](S s, P src, D dst, int32_t, int32_t w, int32_t h, int32_t pitch) {
      (s.*member)(src, dst, w, h, pitch);
    };
  };
  auto fade = [](auto member) {
    return [member](S s, P src, D dst, int32_t a, int32_t w, int32_t h, int32_t pitch) {
      (s.*member)(src, dst, a, w, h, pitch);
    };
  };
  // Drops the width as well as the fade level: the source width is fixed, and only rows and pitch
  // vary.
  auto upscale = [](auto member) {
    return [member](S s, P src, D dst, int32_t, int32_t, int32_t h, int32_t pitch) {
      (s.*member)(src, dst, h, pitch);
    };
  };
  r.push_back({"AlphaBlend32", 4, 4, 0, 0, 0, 2, blend(&PixelRoutineSet::alphaBlend32)});
  r.push_back({"AlphaBlend32To565", 4, 2, 0, 0, 0, 2, blend(&PixelRoutineSet::alphaBlend32To565)});
  r.push_back({"CrossFade32", 4, 4, 0, 0, 0, 2, fade(&PixelRoutineSet::crossFade32)});
  r.push_back({"CrossFade565", 2, 2, 0, 0, 0, 2, fade(&PixelRoutineSet::crossFade565)});
  r.push_back({"CrossFade555", 2, 2, 0, 0, 0, 2, fade(&PixelRoutineSet::crossFade555)});
  // The dithers have a granule of 4, so up to three pixels at the end of a row must stay as they
  // were.
  r.push_back({"Dither32To555", 4, 2, 0, 0, 0, 4, blend(&PixelRoutineSet::dither32To555)});
  r.push_back({"Dither32To565", 4, 2, 0, 0, 0, 4, blend(&PixelRoutineSet::dither32To565)});
  r.push_back({"Upscale640To800Rows_555", 2, 2, 800, 4, 5, 0,
               upscale(&PixelRoutineSet::upscale640To800Rows555)});
  r.push_back({"Upscale640To800Rows_565", 2, 2, 800, 4, 5, 0,
               upscale(&PixelRoutineSet::upscale640To800Rows565)});
  r.push_back({"Upscale640To800Rows_32", 4, 4, 800, 4, 5, 0,
               upscale(&PixelRoutineSet::upscale640To800Rows32)});
  r.push_back({"Upscale640To1024Rows_555", 2, 2, 1024, 5, 8, 0,
               upscale(&PixelRoutineSet::upscale640To1024Rows555)});
  r.push_back({"Upscale640To1024Rows_565", 2, 2, 1024, 5, 8, 0,
               upscale(&PixelRoutineSet::upscale640To1024Rows565)});
  r.push_back({"Upscale640To1024Rows_32", 4, 4, 1024, 5, 8, 0,
               upscale(&PixelRoutineSet::upscale640To1024Rows32)});
  return r;
}

// One run of a routine on random buffers placed at the given byte offsets. The source ends
// exactly at the end of its allocation and the destination has margins and pitch gaps, all
// random: every byte outside the written rectangle must come back unchanged.
struct CheckedRun {
  // The whole allocation with margins and pitch gaps, so comparing two runs covers those bytes
  // too.
  std::vector<uint8_t> destination;
  // Empty when nothing outside was written, else the first such byte, counted from the first
  // pixel. A negative number lies in the front margin.
  std::string untouchedFailure;
};

CheckedRun RunChecked(const PixelRoutineSet& set, const Routine& routine, int w, int h,
                      int pitchExtra, int32_t alpha, int sourceOffset, int destinationOffset,
                      uint32_t seed) {
  constexpr int kMargin = 24;
  // Source rows are packed without gaps; only the destination has a pitch.
  const size_t sourceSize = static_cast<size_t>(routine.SourceWidth(w)) * h * routine.sourceBytes;
  std::vector<uint8_t> source = RandomBytes(sourceOffset + sourceSize, seed);
  // Pitch counts pixels. It is held at 1 or more because a width of 0 with no extra would make
  // rowBytes 0, and the check below divides by it.
  const int pitch = std::max(routine.DestinationWidth(w) + pitchExtra, 1);
  const int rows = routine.WrittenRows(h);
  const size_t rowBytes = static_cast<size_t>(pitch) * routine.destinationBytes;
  const size_t start = destinationOffset + kMargin;
  CheckedRun run;
  // The destination gets a seed of its own so that it does not repeat the source, and room for at
  // least one row even when the routine should write none.
  run.destination = RandomBytes(start + rowBytes * std::max(rows, 1) + kMargin, seed * 7 + 1);
  const std::vector<uint8_t> before = run.destination;
  routine.run(set, source.data() + sourceOffset, run.destination.data() + start, alpha, w, h,
              pitch);
  const size_t writtenBytes =
      static_cast<size_t>(routine.WrittenWidth(w)) * routine.destinationBytes;
  for (size_t i = 0; i < run.destination.size(); ++i) {
    // The test against start has to come first: i - start is unsigned and would wrap in the front
    // margin. For w = 3 in pairs of 4-byte pixels with 3 extra, a row is 24 bytes, of which bytes
    // 0 to 7 may change and 8 to 23 may not.
    const bool inside = i >= start && (i - start) / rowBytes < static_cast<size_t>(rows) &&
                        (i - start) % rowBytes < writtenBytes;
    if (!inside && run.destination[i] != before[i]) {
      run.untouchedFailure = "byte " + std::to_string(static_cast<long>(i - start)) +
                             " outside the rectangle was written";
      break;
    }
  }
  return run;
}

// Both sets, over odd widths, heights, alignments and fade levels (out-of-range ones included),
// must give the same bytes and leave everything outside the rectangle alone.
TEST(PixelRoutines, SetsAgreeBitForBitAndStayInsideTheirRectangle) {
  // Widths below a granule, 0 included, must write nothing. The others fall on and around
  // multiples of 4, 8 and 16, where a loop over groups hands over to its remainder.
  const int widths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 67};
  const int heights[] = {1, 2, 3, 5};
  const int32_t alphas[] = {0,
                            1,
                            97,
                            128,
                            255,
                            256,
                            -1,
                            257,
                            65536 + 128,
                            std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()};
  uint32_t seed = 1;
  for (const Routine& routine : AllRoutines()) {
    if (routine.upscaledWidth) continue;
    for (int w : widths) {
      for (int h : heights) {
        for (int offset = 0; offset < 4; ++offset) {
          // Fade level and pitch step with the seed instead of adding two more loops. The 11
          // levels and 3 pitches repeat together every 33 runs, and each routine gets 15 * 4 * 4 =
          // 240, so it meets every pair of them.
          const int32_t alpha = alphas[seed % std::size(alphas)];
          const int pitchExtra = (seed % 3) * 3;
          ++seed;
          SCOPED_TRACE(routine.name + " w=" + std::to_string(w) + " h=" + std::to_string(h) +
                       " offset=" + std::to_string(offset) + " alpha=" + std::to_string(alpha));
          // The destination offsets run 0, 3, 2, 1 against source offsets 0, 1, 2, 3, which gives
          // pairs with equal and with different alignment.
          const CheckedRun a = RunChecked(kPortablePixelRoutines, routine, w, h, pitchExtra, alpha,
                                          offset, (offset * 3) % 4, seed);
          const CheckedRun b = RunChecked(kSse2PixelRoutines, routine, w, h, pitchExtra, alpha,
                                          offset, (offset * 3) % 4, seed);
          EXPECT_EQ(a.untouchedFailure, "");
          EXPECT_EQ(b.untouchedFailure, "");
          // Unwritten bytes match as well, because both runs filled their destinations from the
          // same seed. A difference ends the test here, before the remaining combinations repeat
          // it.
          ASSERT_EQ(FirstDifference(a.destination, b.destination), "");
        }
      }
    }
  }
}

TEST(PixelRoutines, UpscalerSetsAgreeBitForBitAndStayInsideTheirRows) {
  // Row counts that are not whole blocks leave the rest of the source unread.
  const int rowCounts[] = {0, 3, 4, 5, 9, 10, 13};
  uint32_t seed = 100;
  for (const Routine& routine : AllRoutines()) {
    if (!routine.upscaledWidth) continue;
    for (int rows : rowCounts) {
      // Source and destination offsets add up to 3, so the two are never aligned alike.
      const int offset = static_cast<int>(seed % 4);
      ++seed;
      SCOPED_TRACE(routine.name + " rows=" + std::to_string(rows));
      // The extra 5 pixels make the pitch 805 or 1029, leaving a gap after each row that must
      // survive. With 0 or 3 rows no block is complete and the whole destination has to come back
      // unchanged.
      const CheckedRun a =
          RunChecked(kPortablePixelRoutines, routine, 640, rows, 5, 0, offset, 3 - offset, seed);
      const CheckedRun b =
          RunChecked(kSse2PixelRoutines, routine, 640, rows, 5, 0, offset, 3 - offset, seed);
      EXPECT_EQ(a.untouchedFailure, "");
      EXPECT_EQ(b.untouchedFailure, "");
      ASSERT_EQ(FirstDifference(a.destination, b.destination), "");
    }
  }
}

TEST(PixelRoutines, SelectionFollowsTheMmxBitAndThePublicFunctionsRunTheSelectedSet) {
  // Expects the SSE2 set on entry, so it relies on earlier tests having put that set back.
  EXPECT_EQ(&GetPixelRoutines(), &kSse2PixelRoutines);
  // Only the MMX bit decides: the other feature bits are still set here, and the portable set is
  // chosen all the same.
  EXPECT_EQ(&SelectPixelRoutines(0x0780FBFF & ~kCpuFeatureMmx), &kPortablePixelRoutines);
  EXPECT_EQ(&GetPixelRoutines(), &kPortablePixelRoutines);
  EXPECT_EQ(&SelectPixelRoutines(kCpuFeatureMmx), &kSse2PixelRoutines);

  // The plain up-scalers scale 480 rows, through whichever set is selected.
  const std::vector<uint8_t> source = RandomBytes(640 * 480 * 2, 5);
  // Six pixels wider than a row. Both buffers start as 0xA5, so a write into the gap shows up in
  // the comparison.
  const int pitch = 1030;
  std::vector<uint8_t> expected(static_cast<size_t>(pitch) * 768 * 2, 0xA5);
  // Called on the set directly, so the expected picture does not depend on the selection: 480 / 5
  // * 8 = 768 rows.
  kPortablePixelRoutines.upscale640To1024Rows565(source.data(), expected.data(), 480, pitch);
  for (uint32_t features : {0u, kCpuFeatureMmx}) {
    SelectPixelRoutines(features);
    std::vector<uint8_t> out(expected.size(), 0xA5);
    Upscale640To1024_565(source.data(), out.data(), pitch);
    EXPECT_EQ(FirstDifference(out, expected), "") << features;
  }
  // Puts back the set that later tests expect to find.
  SelectPixelRoutines(kCpuFeatureMmx);
}

TEST(PixelRoutines, WholePicturesOfEveryPlainUpscalerAgree) {
  struct Plain {
    void (*run)(const void*, void*, int32_t);
    int bytes;
    int width, height;
  };
  // The heights follow from the 480 source rows: 480 / 4 * 5 = 600 and 480 / 5 * 8 = 768.
  const Plain plains[] = {{Upscale640To800_555, 2, 800, 600},
                          {Upscale640To800_565, 2, 800, 600},
                          {Upscale640To1024_555, 2, 1024, 768},
                          {Upscale640To1024_565, 2, 1024, 768}};
  const std::vector<uint8_t> source = RandomBytes(640 * 480 * 2, 9);
  for (const Plain& p : plains) {
    std::vector<uint8_t> outs[2];
    for (int i = 0; i < 2; ++i) {
      // The first picture comes from the portable set, the second from the SSE2 set.
      SelectPixelRoutines(i == 0 ? 0 : kCpuFeatureMmx);
      outs[i].assign(static_cast<size_t>(p.width) * p.height * p.bytes, 0);
      p.run(source.data(), outs[i].data(), p.width);
    }
    EXPECT_EQ(FirstDifference(outs[0], outs[1]), "") << p.width;
  }
  SelectPixelRoutines(kCpuFeatureMmx);
}

// The parameter is a set, so the tests below call its members directly and neither read nor change
// the selection.
class PixelRoutineValues : public testing::TestWithParam<const PixelRoutineSet*> {};

TEST_P(PixelRoutineValues, CrossFade32EndsAndMean) {
  const PixelRoutineSet& set = *GetParam();
  const std::vector<uint32_t> source = {0x80FF1003, 0x00010203, 0xFFFFFFFF, 0x7F7F7F7F};
  const std::vector<uint32_t> target = {0x01020304, 0xFFFFFFFF, 0x00000000, 0x80808080};
  struct Case {
    int32_t alpha;
    std::vector<uint32_t> expected;
  };
  // In the first pixel at 128, 0xFF and 0x02 add up to 0x101 and halve to 0x80, the remainder
  // being dropped. The level 65536 + 128 has 128 in its low 16 bits, so a routine that kept only
  // those would return the mean instead of the source.
  const Case cases[] = {
      {256, source},
      {0, target},
      // Truncated mean of each byte.
      {128, {0x40800903, 0x7F808081, 0x7F7F7F7F, 0x7F7F7F7F}},
      // Fade levels outside 0..256 are held at the nearest end.
      {300, source},
      {65536 + 128, source},
      {-20, target},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst = Bytes(target);
    set.crossFade32(source.data(), dst.data(), c.alpha, 4, 1, 4);
    EXPECT_EQ(dst, Bytes(c.expected)) << c.alpha;
  }
}

TEST_P(PixelRoutineValues, CrossFade16KeepsWhiteAsTheFieldsAllow) {
  const PixelRoutineSet& set = *GetParam();
  for (int32_t alpha : {0, 1, 77, 128, 255, 256}) {
    // Ten pixels are whole pairs but not whole groups of four or eight, so a remainder is left
    // after wider steps.
    std::vector<uint16_t> white565(10, 0xFFFF);
    std::vector<uint8_t> dst = Bytes(white565);
    set.crossFade565(white565.data(), dst.data(), alpha, 10, 1, 10);
    // White fades into white, so no level may darken it. The one loss is bit 5, the lowest of
    // green: 0xFFFF without 0x0020 is 0xFFDF.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(PixelAt<uint16_t>(dst, i), 0xFFDF) << alpha;

    std::vector<uint16_t> white555(10, 0x7FFF);
    dst = Bytes(white555);
    set.crossFade555(white555.data(), dst.data(), alpha, 10, 1, 10);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(PixelAt<uint16_t>(dst, i), 0x7FFF) << alpha;
  }
  // 5-5-5 drops bit 15; a 5-6-5 fade at 256 still loses green's lowest bit.
  std::vector<uint16_t> src = {0x8000 | 0x1234, 0x07E0};
  std::vector<uint8_t> dst = Bytes(std::vector<uint16_t>{0xFFFF, 0});
  set.crossFade555(src.data(), dst.data(), 256, 2, 1, 2);
  EXPECT_EQ(PixelAt<uint16_t>(dst, 0), 0x1234);
  dst = Bytes(std::vector<uint16_t>{0, 0});
  set.crossFade565(src.data(), dst.data(), 256, 2, 1, 2);
  // Green 63 comes back as 62, and 62 << 5 is 0x07C0.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 1), 0x07C0);
}

TEST_P(PixelRoutineValues, AlphaBlend32ByTheSourceAlpha) {
  const PixelRoutineSet& set = *GetParam();
  // Alpha 255 gives (255 * s + d) >> 8, not the source; alpha 0 keeps the destination's colour
  // and clears its alpha byte; the result alpha is a * a >> 8.
  const std::vector<uint32_t> source = {0xFF102030, 0x00FFFFFF, 0x80FF0000, 0xFF000000};
  const std::vector<uint32_t> target = {0x80000000, 0xAA123456, 0xFF0000FF, 0x11FFFFFF};
  // The colour weights are a and 256 - a. In the third pixel a is 128, so red from the source and
  // blue from the destination both give 255 * 128 >> 8 = 127, and alpha gives 128 * 128 >> 8 = 64,
  // which is 0x40.
  const std::vector<uint32_t> expected = {0xFE0F1F2F, 0x00123456, 0x407F007F, 0xFE000000};
  std::vector<uint8_t> dst = Bytes(target);
  set.alphaBlend32(source.data(), dst.data(), 4, 1, 4);
  EXPECT_EQ(dst, Bytes(expected));

  // Onto 5-6-5: the destination is widened like the 5-6-5 fade and packed back the same way.
  std::vector<uint8_t> dst565 = Bytes(std::vector<uint16_t>{0xFFFF, 0xFFFF, 0x0000, 0x0000});
  set.alphaBlend32To565(source.data(), dst565.data(), 4, 1, 4);
  // 0xFF102030 onto white: blue (48*255+248)>>8 = 48 -> 6, green (32*255+252)>>8 = 32 -> 4,
  // red (16*255+248)>>8 = 16 -> 2.
  EXPECT_EQ(PixelAt<uint16_t>(dst565, 0), 6 | 4 << 6 | 2 << 11);
  // A source alpha of 0 returns the destination, less the lowest bit of green that packing clears.
  EXPECT_EQ(PixelAt<uint16_t>(dst565, 1), 0xFFDF);
  EXPECT_EQ(PixelAt<uint16_t>(dst565, 2), 15 << 11);  // red 255*128 >> 8 = 127 -> 15
  EXPECT_EQ(PixelAt<uint16_t>(dst565, 3), 0x0000);
}

TEST_P(PixelRoutineValues, DitherSaturatesAndPacks) {
  const PixelRoutineSet& set = *GetParam();
  // One group of four over two rows: the last row uses table row 1, the one before row 2.
  const std::vector<uint32_t> source = {
      0xFFFF0000, 0x00000000, 0x00FFFFFF, 0x00102030,  // row 0 (dither row 2)
      0xFFFF0000, 0x00000000, 0x00FFFFFF, 0x00102030,  // row 1 (dither row 1)
  };
  // Eight pixels of two bytes in rows of four, so indices 4 to 7 are the second row.
  std::vector<uint8_t> dst(16);
  set.dither32To565(source.data(), dst.data(), 4, 2, 4);
  // Row 2 pixel 0 adds (7,3,7): red 255 stays 31; blue 0 -> 4 -> 0, green 0 -> 0.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 0), 31 << 11);
  // Row 2 pixel 1 adds (0,5,0): green 0 -> 2 -> 0 after >> 2.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 1), 0x0000);
  // White holds whatever the table adds: even an entry of 0 leaves 255 - 3 = 252, whose top five
  // bits are 31 and top six are 63.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 2), 0xFFFF);
  // Row 2 pixel 3 adds (3,4,6): blue 48+3-3 -> 6, green 32+4-3 = 33 -> 8, red 16+6-3 = 19 -> 2.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 3), 6 | 8 << 5 | 2 << 11);
  // Row 1 pixel 1 adds (2,2,5): a channel of 0 with 2 added stays 0; red 0 + 5 - 3 = 2 -> 0.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 5), 0x0000);
  // Row 1 pixel 3 adds (4,6,4): blue 49 -> 6, green 35 -> 8, red 17 -> 2.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 7), 6 | 8 << 5 | 2 << 11);

  // Overwrites the 5-6-5 result. The sums are the same, but green keeps five bits and red starts
  // at bit 10.
  set.dither32To555(source.data(), dst.data(), 4, 2, 4);
  EXPECT_EQ(PixelAt<uint16_t>(dst, 0), 31 << 10);
  EXPECT_EQ(PixelAt<uint16_t>(dst, 2), 0x7FFF);
  // green 33 -> 4 in five bits.
  EXPECT_EQ(PixelAt<uint16_t>(dst, 3), 6 | 4 << 5 | 2 << 10);
}

// Source rows of one field value each (blue, or the byte under test) scale by the weight
// patterns vertically, and a row of varying values horizontally.
TEST_P(PixelRoutineValues, UpscalersFollowTheWeightPatterns) {
  const PixelRoutineSet& set = *GetParam();
  struct Case {
    const char* name;
    void (*PixelRoutineSet::*routine)(const void*, void*, int32_t, int32_t);
    int bytes, in, out;
    uint32_t scale;  // where the field under test sits in a pixel
    std::vector<uint32_t> values;
    std::vector<uint32_t> expected;
  };
  // The expected values fit fixed weights, truncated. Four to five: first value, 1/4 and 3/4,
  // halves, 3/4 and 1/4, last value, so 16 and 31 give (48 + 31) / 4 = 19. Five to eight: v0, 5/8
  // v0 + 3/8 v1, v1, 1/8 v1 + 7/8 v2, then the mirror image, so 8 and 16 give 1 + 14 = 15.
  const Case cases[] = {
      {"800_555 blue",
       &PixelRoutineSet::upscale640To800Rows555,
       2,
       4,
       5,
       1,
       {0, 8, 16, 31},
       {0, 6, 12, 19, 31}},
      {"800_565 green",
       &PixelRoutineSet::upscale640To800Rows565,
       2,
       4,
       5,
       1 << 5,
       {63, 0, 62, 1},
       {63, 15, 31, 46, 1}},
      {"800_32 alpha",
       &PixelRoutineSet::upscale640To800Rows32,
       4,
       4,
       5,
       1u << 24,
       {255, 0, 1, 254},
       {255, 63, 0, 64, 254}},
      {"1024_555 red",
       &PixelRoutineSet::upscale640To1024Rows555,
       2,
       5,
       8,
       1 << 10,
       {0, 8, 16, 24, 31},
       {0, 3, 8, 15, 17, 24, 28, 31}},
      {"1024_565 red",
       &PixelRoutineSet::upscale640To1024Rows565,
       2,
       5,
       8,
       1 << 11,
       {31, 0, 31, 0, 31},
       {31, 19, 0, 27, 27, 0, 19, 31}},
      {"1024_32 green",
       &PixelRoutineSet::upscale640To1024Rows32,
       4,
       5,
       8,
       1 << 8,
       {255, 0, 255, 0, 255},
       {255, 159, 0, 223, 223, 0, 159, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One block of columns widens like one block of rows: 640 / 4 * 5 = 800 and 640 / 5 * 8 =
    // 1024. It also serves as the pitch, so rows follow without a gap.
    const int outWidth = 640 / c.in * c.out;
    // Copies the low bytes of v, which for two-byte pixels relies on little-endian order.
    auto pixel = [&](std::vector<uint8_t>& buf, size_t i, uint32_t v) {
      std::memcpy(buf.data() + i * c.bytes, &v, c.bytes);
    };
    // The division yields the field alone because the other fields are zero in the source; a carry
    // into a higher field would make the number too large.
    auto read = [&](const std::vector<uint8_t>& buf, size_t i) {
      uint32_t v = 0;
      std::memcpy(&v, buf.data() + i * c.bytes, c.bytes);
      return v / c.scale;
    };
    // Vertically: row r holds values[r] everywhere.
    std::vector<uint8_t> src(static_cast<size_t>(640) * c.in * c.bytes);
    for (int r = 0; r < c.in; ++r) {
      for (int x = 0; x < 640; ++x)
        pixel(src, static_cast<size_t>(r) * 640 + x, c.values[r] * c.scale);
    }
    std::vector<uint8_t> dst(static_cast<size_t>(outWidth) * c.out * c.bytes);
    (set.*c.routine)(src.data(), dst.data(), c.in, outWidth);
    for (int o = 0; o < c.out; ++o) {
      // Each source row holds a single value, so any column would do.
      EXPECT_EQ(read(dst, static_cast<size_t>(o) * outWidth + 7), c.expected[o]) << "row " << o;
    }
    // Horizontally: every row repeats the values along the row.
    for (int r = 0; r < c.in; ++r) {
      for (int x = 0; x < 640; ++x) {
        // The pattern repeats every c.in pixels, so each group of c.out output pixels shows the
        // same values.
        pixel(src, static_cast<size_t>(r) * 640 + x, c.values[x % c.in] * c.scale);
      }
    }
    (set.*c.routine)(src.data(), dst.data(), c.in, outWidth);
    for (int o = 0; o < c.out; ++o) {
      // Reads the fourth group of the second output row. That row is blended from two source rows,
      // which are equal here, so only the horizontal weights show.
      EXPECT_EQ(read(dst, static_cast<size_t>(outWidth) + c.out * 3 + o), c.expected[o])
          << "column " << o;
    }
  }
}

// Names each run after its set. GoogleTest needs these names to be unique and made of letters,
// digits and underscores, which binds the name field of a set.
INSTANTIATE_TEST_SUITE_P(Sets, PixelRoutineValues, testing::ValuesIn(kSets),
                         [](const testing::TestParamInfo<const PixelRoutineSet*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
