// A memory surface whose pixels sit inside guard bytes: before the first row, after the last, and
// in the padding at the end of every row. Intact() tells whether anything wrote outside the pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/Surface.h"

namespace testsupport {

class GuardedSurface {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr size_t kGuardBytes = 64;
  static constexpr uint32_t kRowPad = 3;  // pixels of guard at the end of every row

  // bottomUp stores the rows last-first in memory with a negative pitch.
  GuardedSurface(uint32_t width, uint32_t height, const CPixelFormat& format, bool bottomUp = false,
                 uint32_t rowPad = kRowPad)
      : bpp_(format.bitsPerPixel / 8), width_(width), height_(height), stride_(width + rowPad) {
    bytes_.assign(kGuardBytes * 2 + static_cast<size_t>(stride_) * bpp_ * height, kGuard);
    const int32_t pitch = bottomUp ? -static_cast<int32_t>(stride_) : static_cast<int32_t>(stride_);
    surface.Set(width, height, format, pitch, 0, 1);
    uint8_t* first = bytes_.data() + kGuardBytes;
    surface.buffer = bottomUp && height > 0 ? first + static_cast<size_t>(stride_) * bpp_ * (height - 1)
                                            : first;
    Fill(0);
  }

  // Sets every pixel byte (guards untouched).
  void Fill(uint8_t value) {
    for (uint32_t y = 0; y < height_; ++y) std::memset(surface.Row(static_cast<int32_t>(y)), value, size_t{width_} * bpp_);
  }

  // True when every guard byte still holds its value.
  bool Intact() const {
    const uint8_t* first = bytes_.data() + kGuardBytes;
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes_[i] != kGuard || bytes_[bytes_.size() - 1 - i] != kGuard) return false;
    }
    for (uint32_t row = 0; row < height_; ++row) {
      const uint8_t* pad = first + (static_cast<size_t>(row) * stride_ + width_) * bpp_;
      for (size_t i = 0; i < size_t{stride_ - width_} * bpp_; ++i) {
        if (pad[i] != kGuard) return false;
      }
    }
    return true;
  }

  uint32_t Get(int32_t x, int32_t y) const {
    const uint8_t* p = surface.Row(y) + static_cast<size_t>(x) * bpp_;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bpp_; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
  }
  void Put(int32_t x, int32_t y, uint32_t v) {
    uint8_t* p = surface.Row(y) + static_cast<size_t>(x) * bpp_;
    for (uint32_t i = 0; i < bpp_; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }

  CMemorySurface surface;

 private:
  uint32_t bpp_;
  uint32_t width_;
  uint32_t height_;
  uint32_t stride_;
  std::vector<uint8_t> bytes_;
};

}  // namespace testsupport
