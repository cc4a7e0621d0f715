/*
 * Checks the per-row lists of inclusive pixel ranges that AddSpanRect builds and that SaveSpans
 * and RestoreSpans use to copy pixels out of a surface and back. Helpers add one range to one row
 * and flatten a row's linked nodes into a vector, so order, merging and node use can be compared
 * directly. The copying tests paint a surface, save the listed pixels, draw over it and restore.
 * Both copies need the same list, start position and rows, because the buffer holds only pixels,
 * packed back to back.
 */
#include "gfx/SpanList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/GuardedSurface.h"

namespace {

using testsupport::GuardedSurface;
using Ranges = std::vector<std::pair<int32_t, int32_t>>;

// The ranges form a ring through the sentinel, so the walk ends on returning to it; an empty row
// yields an empty vector.
Ranges RangesOf(const CSpanList& list, uint32_t row) {
  Ranges out;
  const SpanRow& r = list.Row(row);
  for (const SpanNode* n = r.sentinel->next; n != r.sentinel; n = n->next) out.push_back({n->firstX, n->lastX});
  return out;
}

int FreeCount(const CSpanList& list, uint32_t row) {
  int count = 0;
  for (const SpanNode* n = list.Row(row).freeList; n != nullptr; n = n->next) ++count;
  return count;
}

void AddRow(CSpanList& list, int32_t row, int32_t left, int32_t right) {
  AddSpanRect(list, CRectangle(left, row, right, row));
}

TEST(SpanList, NewRowsAreEmpty) {
  CSpanList list(3);
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(list.Row(r).sentinel->next, list.Row(r).sentinel);
    EXPECT_EQ(list.Row(r).sentinel, &list.Row(r).block[0]);
    EXPECT_EQ(list.Row(r).freeList, &list.Row(r).block[1]);
    // With one node used as the sentinel, 31 stay free, which is the most separate ranges a row
    // can hold.
    EXPECT_EQ(FreeCount(list, r), 31);
  }
}

TEST(SpanList, AddMergesTouchingRanges) {
  struct Case { Ranges adds; Ranges result; };
  // Ends are inclusive: 10-20 and 21-30 touch and become 10-30, but 22-30 leaves pixel 21
  // uncovered and so stays apart.
  const Case cases[] = {
      {{{10, 20}, {21, 30}}, {{10, 30}}},
      {{{10, 20}, {22, 30}}, {{10, 20}, {22, 30}}},
      {{{10, 20}, {30, 40}, {90, 120}, {0, 100}}, {{0, 120}}},
      {{{10, 20}, {70, 80}, {50, 60}}, {{10, 20}, {50, 60}, {70, 80}}},
      {{{10, 20}, {5, 12}}, {{5, 20}}},
      {{{10, 20}, {15, 16}}, {{10, 20}}},
      {{{10, 20}, {5, 25}}, {{5, 25}}},  // the swallowed last range becomes the sentinel
      {{{10, 20}, {30, 40}, {18, 32}}, {{10, 40}}},
      {{{30, 40}, {10, 20}, {0, 5}}, {{0, 5}, {10, 20}, {30, 40}}},
      {{{20, 10}}, {}},  // left > right adds nothing
  };
  for (const Case& c : cases) {
    CSpanList list(1);
    for (const auto& [l, r] : c.adds) AddRow(list, 0, l, r);
    EXPECT_EQ(RangesOf(list, 0), c.result);
    // Each range holds one node, so swallowed ranges must give theirs back: the four adds that end
    // as 0-120 leave 30 free.
    EXPECT_EQ(FreeCount(list, 0), 31 - static_cast<int>(c.result.size()));
    // The rest of the list still works after the sentinel moved.
    AddRow(list, 0, 200, 210);
    EXPECT_EQ(RangesOf(list, 0).back(), (std::pair<int32_t, int32_t>{200, 210}));
  }
}

TEST(SpanList, AddCoversEveryRowOfTheRectangleInsideTheList) {
  CSpanList list(4);
  AddSpanRect(list, CRectangle(3, -5, 7, 100));  // rows outside the list are left out
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(RangesOf(list, r), (Ranges{{3, 7}}));
  AddSpanRect(list, CRectangle(0, 2, 1, 2));
  EXPECT_EQ(RangesOf(list, 2), (Ranges{{0, 1}, {3, 7}}));
  EXPECT_EQ(RangesOf(list, 3), (Ranges{{3, 7}}));
  CSpanList none;
  // A list without rows must be left alone; the test passes here by simply returning.
  AddSpanRect(none, CRectangle(0, 0, 5, 5));
}

TEST(SpanList, FullRowWidensARangeInsteadOfTakingANode) {
  CSpanList list(1);
  Ranges full;
  for (int32_t i = 0; i < 31; ++i) {
    // Seven pixels lie between neighbours, so nothing merges and the 31 ranges use up every node.
    AddRow(list, 0, i * 10, i * 10 + 2);
    full.push_back({i * 10, i * 10 + 2});
  }
  ASSERT_EQ(FreeCount(list, 0), 0);
  ASSERT_EQ(RangesOf(list, 0), full);

  AddRow(list, 0, 400, 405);  // after every range: the last one grows to it
  full.back() = {300, 405};
  EXPECT_EQ(RangesOf(list, 0), full);

  AddRow(list, 0, 5, 6);  // between two ranges: the next one grows over the gap
  // Without a free node the row covers more than was asked, here also pixels 7 to 9, rather than
  // losing pixels 5 and 6.
  full[1] = {5, 12};
  EXPECT_EQ(RangesOf(list, 0), full);
  EXPECT_EQ(FreeCount(list, 0), 0);

  // The new range touches 0-2 at pixel 3, overlaps 5-12 and touches 20-22 at pixel 19, giving
  // 0-22.
  AddRow(list, 0, 3, 19);  // joins three ranges: two nodes go free
  full.erase(full.begin() + 1, full.begin() + 3);
  full[0] = {0, 22};
  EXPECT_EQ(RangesOf(list, 0), full);
  EXPECT_EQ(FreeCount(list, 0), 2);
}

// A 32-bit surface with a distinct value in every pixel.
void Paint(GuardedSurface& g, int w, int h, uint32_t seed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.Put(x, y, seed + static_cast<uint32_t>(y * 1000 + x));
}

TEST(SpanList, SaveStopsWhenTheBufferIsFull) {
  const CPixelFormat fmt(PixelFormatId::A8R8G8B8);
  GuardedSurface face(128, 2, fmt);
  Paint(face, 128, 2, 1);
  CSpanList list(2);
  AddRow(list, 0, 0, 59);   // 60 pixels
  AddRow(list, 1, 10, 59);  // 50 pixels
  GuardedSurface buffer(10, 10, fmt, false, 0);
  EXPECT_EQ(SaveSpans(face.surface, list, buffer.surface, 0, {0, 1}), -1);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(buffer.Get(i % 10, i / 10), 1u + i);
  // Row 1 needs 50 pixels and only 40 are left, so none of it is written; the range is not split
  // to fill the buffer.
  for (int i = 60; i < 100; ++i) EXPECT_EQ(buffer.Get(i % 10, i / 10), 0u);
  EXPECT_TRUE(buffer.Intact());
}

TEST(SpanList, SaveAndRestoreRoundTrip) {
  for (PixelFormatId id : {PixelFormatId::R5G6B5, PixelFormatId::R8G8B8, PixelFormatId::A8R8G8B8}) {
    const CPixelFormat fmt(id);
    GuardedSurface face(40, 12, fmt, true);  // bottom-up rows
    Paint(face, 40, 12, 7);
    CSpanList list(12);
    AddSpanRect(list, CRectangle(2, 1, 9, 5));
    AddSpanRect(list, CRectangle(20, 3, 39, 10));
    AddSpanRect(list, CRectangle(-4, 11, 50, 20));  // cut to the surface's columns when copied
    GuardedSurface buffer(64, 8, fmt, false, 0);
    const int32_t saved = SaveSpans(face.surface, list, buffer.surface, 5, {0, 11});
    // The result is the end position in the buffer, start included: 5 + 40 + 160 + 40 = 245. The
    // last 40 are row 11, cut from -4..50 to 0..39.
    const int32_t expected = 5 + 5 * 8 + 8 * 20 + 40;
    ASSERT_EQ(saved, expected);

    GuardedSurface original(40, 12, fmt);
    Paint(original, 40, 12, 7);
    GuardedSurface covered(40, 12, fmt);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inFirst = x >= 2 && x <= 9 && y >= 1 && y <= 5;
        const bool inSecond = x >= 20 && y >= 3 && y <= 10;
        covered.Put(x, y, inFirst || inSecond || y == 11);
      }
    face.Fill(0xEE);  // drawing over the face
    EXPECT_EQ(RestoreSpans(face.surface, list, buffer.surface, 5, {0, 11}), saved);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x) {
        // An uncovered pixel is compared with itself here; only the ASSERT_NE below tests it, by
        // requiring that the painted value has not come back.
        const uint32_t want = covered.Get(x, y) ? original.Get(x, y) : face.Get(x, y);
        ASSERT_EQ(face.Get(x, y), want) << x << "," << y;
        if (!covered.Get(x, y)) {
          ASSERT_NE(face.Get(x, y), original.Get(x, y));
        }
      }
    EXPECT_TRUE(face.Intact());
    EXPECT_TRUE(buffer.Intact());
  }
}

TEST(SpanList, RefusesWhatWouldLeaveTheBuffers) {
  const CPixelFormat fmt(PixelFormatId::R5G6B5);
  GuardedSurface face(20, 4, fmt);
  CSpanList list(8);  // more rows than the surface
  AddSpanRect(list, CRectangle(0, 0, 9, 7));
  GuardedSurface buffer(10, 3, fmt, false, 0);
  // Rows past the surface are left out: four rows of ten fill more than 30 pixels.
  EXPECT_EQ(SaveSpans(face.surface, list, buffer.surface, 0, {-3, 20}), -1);
  // Rows 1 to 3 give 30 pixels, exactly the 10 x 3 buffer, so filling it to the last pixel is
  // accepted.
  EXPECT_EQ(SaveSpans(face.surface, list, buffer.surface, 0, {1, 3}), 30);
  // Restoring more than the buffer holds is refused before reading past it.
  EXPECT_EQ(RestoreSpans(face.surface, list, buffer.surface, 10, {0, 3}), -1);
  EXPECT_EQ(RestoreSpans(face.surface, list, buffer.surface, -1, {0, 0}), -1);
  // A buffer of another pixel size cannot take the pixels.
  GuardedSurface wide(10, 10, CPixelFormat(PixelFormatId::A8R8G8B8), false, 0);
  EXPECT_EQ(SaveSpans(face.surface, list, wide.surface, 0, {0, 0}), -1);
  EXPECT_TRUE(face.Intact());
  EXPECT_TRUE(buffer.Intact());
  EXPECT_TRUE(wide.Intact());
}

}  // namespace
