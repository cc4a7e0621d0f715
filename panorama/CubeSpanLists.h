// For each of the six cube faces, the pixel runs of each face row that animations painted over,
// so that the pixels under them are saved before drawing and put back afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/SpanList.h"

class CCubeSpanLists {
 public:
  static constexpr int kFaces = 6;

  // Six lists of `rows` empty rows, in the cube's face order.
  explicit CCubeSpanLists(uint32_t rows);

  CSpanList& Face(int face) { return lists_[static_cast<size_t>(face)]; }
  const CSpanList& Face(int face) const { return lists_[static_cast<size_t>(face)]; }

  // Returns every run of rows first to last (inclusive) to its row's free list in one splice, in
  // list order. Rows outside the list and faces outside 0 to 5 are ignored.
  void ClearRows(int face, SpanRowRange rows);

 private:
  std::array<CSpanList, kFaces> lists_;
};
