/*
 * Keeps one span list per cube face and recycles the used nodes of cleared rows without allocating
 * or freeing.
 */
#include "panorama/CubeSpanLists.h"

#include <algorithm>

CCubeSpanLists::CCubeSpanLists(uint32_t rows) {
  for (CSpanList& list : lists_) list = CSpanList(rows);
}

void CCubeSpanLists::ClearRows(int face, SpanRowRange rows) {
  if (face < 0 || face >= kFaces) return;
  CSpanList& list = lists_[static_cast<size_t>(face)];
  const int64_t count = list.RowCount();
  const int64_t first = std::max<int64_t>(rows.first, 0);
  const int64_t last = std::min<int64_t>(rows.last, count - 1);
  for (int64_t y = first; y <= last; ++y) {
    SpanRow& row = list.Row(static_cast<uint32_t>(y));
    SpanNode* sentinel = row.sentinel;
    // A sentinel linked to itself marks an empty row.
    if (sentinel == nullptr || sentinel->next == sentinel) continue;
    SpanNode* tail = sentinel->next;
    while (tail->next != sentinel) tail = tail->next;
    // Used nodes A, B before free node C leave the free list as A, B, C.
    tail->next = row.freeList;
    row.freeList = sentinel->next;
    sentinel->next = sentinel;
  }
}
