/*
 * Keeps, for each row, a sorted circular list of column ranges that neither overlap nor touch, and
 * copies the pixels under them to and from a save buffer. AddSpanRect clips a rectangle to the
 * rows and merges its columns into each one; SaveSpans and RestoreSpans both walk the lists
 * through CopySpans. The buffer holds pixels alone, without positions, so a restore needs the same
 * list, rows and offset as the save.
 */
#include "gfx/SpanList.h"

#include <algorithm>
#include <cstring>
#include <limits>

CSpanList::CSpanList(uint32_t rows)
    : rowCount_(rows),
      rows_(std::make_unique<SpanRow[]>(rows)),
      nodes_(std::make_unique<SpanNode[]>(size_t{rows} * kNodesPerRow)) {
  for (uint32_t r = 0; r < rows; ++r) {
    SpanNode* block = &nodes_[size_t{r} * kNodesPerRow];
    // A sentinel linked to itself is an empty row, so walks need no null test.
    block[0].next = &block[0];
    for (uint32_t i = 1; i < kNodesPerRow; ++i) {
      block[i].next = i + 1 < kNodesPerRow ? &block[i + 1] : nullptr;
    }
    rows_[r] = SpanRow{&block[0], &block[1], block};
  }
}

namespace {

void PushFree(SpanRow& row, SpanNode* node) {
  node->next = row.freeList;
  row.freeList = node;
}

// Deletes the range node `dead` (never the sentinel). Its storage may live on holding the next range.
void DeleteRange(SpanRow& row, SpanNode* dead) {
  // With single links the node before `dead` is unknown, so the next range moves into `dead` and
  // the next range's node is freed instead.
  SpanNode* following = dead->next;
  if (following != row.sentinel) {
    dead->firstX = following->firstX;
    dead->lastX = following->lastX;
    dead->next = following->next;
    PushFree(row, following);
    return;
  }
  // The last range: it becomes the sentinel and the old sentinel goes free.
  SpanNode* old = row.sentinel;
  // If `dead` was the only range, old->next is `dead` itself, so the new sentinel points at itself
  // and the row is empty.
  dead->next = old->next;
  row.sentinel = dead;
  PushFree(row, old);
}

void AddRange(SpanRow& row, int32_t left, int32_t right) {
  SpanNode* prev = row.sentinel;
  SpanNode* cur = prev->next;
  // Stops at the first range that overlaps, touches or lies right of the new one. With 10-19
  // stored and 20-29 added, 19 + 1 < 20 fails, so the new node goes before 10-19 and the loop
  // below merges them into 10-29. The 64-bit sum cannot overflow at the largest column.
  while (cur != row.sentinel && int64_t{cur->lastX} + 1 < left) {
    prev = cur;
    cur = cur->next;
  }
  SpanNode* added = row.freeList;
  if (added != nullptr) {
    row.freeList = added->next;
    added->firstX = left;
    added->lastX = right;
    added->next = cur;
    prev->next = added;
  } else if (cur != row.sentinel) {
    // No node left: grow the next range over the new one (and the gap between them, if any).
    added = cur;
    added->firstX = std::min(added->firstX, left);
    added->lastX = std::max(added->lastX, right);
  } else {
    // No node left and nothing to the right: grow the last range up to the new one.
    if (prev == row.sentinel) return;
    prev->lastX = std::max(prev->lastX, right);
    return;
  }
  // DeleteRange may move the sentinel or refill the node at `next`, so both links are read again
  // on each pass.
  for (SpanNode* next = added->next; next != row.sentinel; next = added->next) {
    if (next->lastX <= added->lastX) {
      added->firstX = std::min(added->firstX, next->firstX);
      DeleteRange(row, next);
    } else if (int64_t{next->firstX} <= int64_t{added->lastX} + 1) {
      added->lastX = next->lastX;
      added->firstX = std::min(added->firstX, next->firstX);
      DeleteRange(row, next);
      // Ranges were already kept apart, so whatever follows the one absorbed here cannot touch the
      // result.
      break;
    } else {
      break;
    }
  }
}

enum class Direction { kSave, kRestore };

int32_t CopySpans(Direction direction, const CSurface& surface, const CSpanList& list,
                  const CSurface& saveBuffer, int32_t pixelOffset, SpanRowRange rows) {
  const uint32_t bytes = surface.BytesPerPixel();
  // The buffer is one run of pixels of the surface's size; anything else cannot hold them.
  if (pixelOffset < 0 || bytes == 0 || saveBuffer.BytesPerPixel() != bytes ||
      saveBuffer.pitch != static_cast<int64_t>(saveBuffer.width) || surface.buffer == nullptr ||
      saveBuffer.buffer == nullptr) {
    return -1;
  }
  // Capped so that the returned offset fits int32_t.
  const int64_t capacity = std::min<int64_t>(int64_t{saveBuffer.width} * saveBuffer.height,
                                             std::numeric_limits<int32_t>::max());
  int64_t offset = pixelOffset;
  uint8_t* saved = saveBuffer.buffer + offset * bytes;
  const int64_t lastRow = std::min<int64_t>(
      {int64_t{rows.last}, int64_t{list.RowCount()} - 1, int64_t{surface.height} - 1});
  const int64_t lastColumn = int64_t{surface.width} - 1;
  for (int64_t y = std::max<int64_t>(rows.first, 0); y <= lastRow; ++y) {
    const SpanRow& row = list.Row(static_cast<uint32_t>(y));
    uint8_t* line = surface.Row(static_cast<int32_t>(y));
    for (const SpanNode* node = row.sentinel->next; node != row.sentinel; node = node->next) {
      // On any surface at least four pixels wide, a range -5 to 3 becomes 0 to 3, four pixels; one
      // wholly outside takes no buffer space.
      const int64_t first = std::max<int64_t>(node->firstX, 0);
      const int64_t last = std::min<int64_t>(node->lastX, lastColumn);
      if (first > last) continue;
      const int64_t n = last - first + 1;
      offset += n;
      // Checked before this range is copied; the ranges before it stay copied when -1 is returned.
      if (offset > capacity) return -1;
      uint8_t* pixels = line + first * bytes;
      if (direction == Direction::kSave) {
        std::memcpy(saved, pixels, static_cast<size_t>(n * bytes));
      } else {
        std::memcpy(pixels, saved, static_cast<size_t>(n * bytes));
      }
      saved += n * bytes;
    }
  }
  return static_cast<int32_t>(offset);
}

}  // namespace

void AddSpanRect(CSpanList& list, const CRectangle& rect) {
  if (rect.left > rect.right || list.RowCount() == 0) return;
  // Only rows are clipped here; columns stay as given, and CopySpans cuts them to the surface.
  const int64_t top = std::max<int64_t>(rect.top, 0);
  const int64_t bottom = std::min<int64_t>(rect.bottom, int64_t{list.RowCount()} - 1);
  for (int64_t y = top; y <= bottom; ++y) {
    AddRange(list.Row(static_cast<uint32_t>(y)), rect.left, rect.right);
  }
}

int32_t SaveSpans(const CSurface& surface, const CSpanList& list, CSurface& saveBuffer,
                  int32_t pixelOffset, SpanRowRange rows) {
  return CopySpans(Direction::kSave, surface, list, saveBuffer, pixelOffset, rows);
}

int32_t RestoreSpans(CSurface& surface, const CSpanList& list, const CSurface& saveBuffer,
                     int32_t pixelOffset, SpanRowRange rows) {
  return CopySpans(Direction::kRestore, surface, list, saveBuffer, pixelOffset, rows);
}
