// The engine's integer rectangle. All four bounds are inclusive; it is built from
// (left, top, right, bottom) but stores top, bottom, right, left.
#pragma once

#include <cstdint>

class CRectangle {
 public:
  constexpr CRectangle() = default;
  constexpr CRectangle(int32_t l, int32_t t, int32_t r, int32_t b)
      : top(t), bottom(b), right(r), left(l) {}

  bool operator==(const CRectangle&) const = default;

  int32_t top = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t left = 0;
};
