// Span lists: for each row of a surface, the sorted ranges of pixels that have been covered, so that
// only those pixels are saved before drawing over them and put back afterwards.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/Rectangle.h"
#include "gfx/Surface.h"

struct SpanNode {
  SpanNode* next = nullptr;
  int32_t firstX = 0;  // inclusive
  int32_t lastX = 0;   // inclusive
};

// One row: a circular list that starts after the sentinel and comes back to it (an empty row is a
// sentinel pointing at itself), the row's free nodes, and the block all its nodes come from. Which
// node is the sentinel can change as ranges are deleted.
struct SpanRow {
  SpanNode* sentinel = nullptr;
  SpanNode* freeList = nullptr;
  SpanNode* block = nullptr;
};

class CSpanList {
 public:
  // Nodes per row: one sentinel and room for 31 ranges.
  static constexpr uint32_t kNodesPerRow = 32;

  CSpanList() = default;
  // `rows` empty rows, each with its own block: node 0 the sentinel, nodes 1 to 31 free in order.
  explicit CSpanList(uint32_t rows);
  CSpanList(const CSpanList&) = delete;
  CSpanList& operator=(const CSpanList&) = delete;
  CSpanList(CSpanList&&) noexcept = default;
  CSpanList& operator=(CSpanList&&) noexcept = default;

  uint32_t RowCount() const { return rowCount_; }
  SpanRow& Row(uint32_t row) { return rows_[row]; }
  const SpanRow& Row(uint32_t row) const { return rows_[row]; }

 private:
  uint32_t rowCount_ = 0;
  std::unique_ptr<SpanRow[]> rows_;
  std::unique_ptr<SpanNode[]> nodes_;
};

struct SpanRowRange {
  int32_t first = 0;
  int32_t last = 0;
};

// Adds columns left to right of every row top to bottom (inclusive), merging touching ranges. Rows
// outside the list are left out. A row with no free node widens its nearest range instead, so it
// may cover more than was added but never less.
void AddSpanRect(CSpanList& list, const CRectangle& rect);

// Copies the covered pixels of rows first to last to the save buffer (a plain array of
// width × height pixels of the surface's size, pitch equal to its width) from `pixelOffset` on.
// Returns the offset after the last range, or -1 when the buffer cannot take them all. Ranges are
// cut to the surface. Neither call locks: the caller holds both surfaces locked.
int32_t SaveSpans(const CSurface& surface, const CSpanList& list, CSurface& saveBuffer,
                  int32_t pixelOffset, SpanRowRange rows);
// Copies the same pixels back; -1 when the buffer holds fewer pixels than the spans ask for.
int32_t RestoreSpans(CSurface& surface, const CSpanList& list, const CSurface& saveBuffer,
                     int32_t pixelOffset, SpanRowRange rows);
