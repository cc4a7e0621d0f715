/*
 * Gives surfaces their memory and hands out views of it. CSurface holds the plain description,
 * CMipMapSurface packs its levels into one block, and CSurfaceLock pairs Lock with Unlock and sets
 * the flag bits that tell others the surface is in use. Allocate and Lock must agree on the
 * layout: both start from level 0's bytes and divide by four for each further level. Locking a
 * level of a surface that has several swaps the public fields for that level's, and Unlock puts
 * the saved ones back.
 */
#include "gfx/Surface.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr uint32_t kKeepAfterUnlock = ~CSurface::kLockBits;  // 0x4FFFFFFF

size_t CheckedMul(size_t a, size_t b) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) throw std::bad_alloc();
  return a * b;
}

}  // namespace

// ---- CSurface

CSurface::CSurface(uint32_t width, uint32_t height, const CPixelFormat& format, int32_t pitch,
                   uint32_t flags, uint32_t mipLevels) {
  Set(width, height, format, pitch, flags, mipLevels);
}

void CSurface::Set(uint32_t w, uint32_t h, const CPixelFormat& fmt, int32_t p, uint32_t f,
                   uint32_t levels) {
  flags = f;
  width = w;
  height = h;
  format = fmt;
  mipLevels = levels;
  // Mip levels are packed one after the other, so their rows are always exactly one width long.
  if (levels >= 2 || p == 0) {
    pitch = static_cast<int32_t>(w);
  } else {
    pitch = p;
  }
  // The old buffer is dropped, not freed: its owner must release it first, as
  // CMipMapSurface::Create does.
  buffer = nullptr;
}

void CSurface::Reset() {
  buffer = nullptr;
  pitch = 0;
  flags = 0;
}

// ---- CSurfaceLock

CSurfaceLock::CSurfaceLock(CSurface& surface, Mode mode) : surface_(surface) {
  // With a lock bit already set the surface is only borrowed: locked_ stays false, so this guard
  // leaves the holder's lock alone.
  if ((surface.flags & CSurface::kLockBits) == 0) {
    surface.flags |= mode == kWrite ? CSurface::kLockedWrite : CSurface::kLockedRead;
    if (surface.Lock(0)) {
      locked_ = true;
    } else {
      surface.flags &= kKeepAfterUnlock;
    }
  } else {
    ok_ = surface.buffer != nullptr;
    return;
  }
  // The buffer is tested too, because a one-level CMipMapSurface grants level 0 even while its
  // buffer is null.
  ok_ = locked_ && surface.buffer != nullptr;
}

CSurfaceLock::~CSurfaceLock() { Unlock(); }

void CSurfaceLock::Unlock() {
  if (locked_) {
    locked_ = false;
    ok_ = false;
    surface_.flags &= kKeepAfterUnlock;
    surface_.Unlock();
  }
}

// ---- CMemorySurface

CMemorySurface::~CMemorySurface() { Free(); }

void CMemorySurface::Free() {
  if (flags & kOwnsBuffer) delete[] buffer;
  buffer = nullptr;
  pitch = 0;
  // Dropping kOwnsBuffer here keeps the destructor's later call from freeing again.
  flags = 0;
}

// ---- CMipMapSurface

CMipMapSurface::CMipMapSurface(uint32_t w, uint32_t h, const CPixelFormat& fmt, int32_t p,
                               uint32_t levels) {
  Set(w, h, fmt, p, kOwnsBuffer, levels);
  Allocate();
}

CMipMapSurface::~CMipMapSurface() = default;

void CMipMapSurface::Create(uint32_t w, uint32_t h, const CPixelFormat& fmt, int32_t p,
                            uint32_t levels) {
  raw_.reset();
  aligned_ = nullptr;
  blockBytes_ = 0;
  Set(w, h, fmt, p, kOwnsBuffer, levels);
  Allocate();
}

void CMipMapSurface::Allocate() {
  const size_t bytesPerPixel = BytesPerPixel();
  // Widened before abs, since the lowest int32_t has no positive counterpart in 32 bits.
  const size_t absPitch = static_cast<size_t>(std::abs(static_cast<int64_t>(pitch)));
  const size_t rowBytes = CheckedMul(absPitch, bytesPerPixel);
  const size_t level0 = CheckedMul(rowBytes, height);
  size_t total = 0;
  size_t levelBytes = level0;
  for (uint32_t level = 0; level < mipLevels && levelBytes != 0; ++level) {
    total += levelBytes;  // cannot overflow: the sum of level0 / 4^k stays below 2 × level0
    levelBytes /= 4;
  }
  if (total > std::numeric_limits<size_t>::max() - 63) throw std::bad_alloc();

  raw_.reset();
  // Cleared: a page that draws no background over a new surface must show black, not whatever the
  // heap held before.
  raw_ = std::make_unique<uint8_t[]>(total + 63);
  const uintptr_t address = reinterpret_cast<uintptr_t>(raw_.get());
  // An address 16 past a boundary moves on by 48; the outer remainder turns 64 into 0 for one
  // already aligned. The shift is at most 63, hence the extra bytes.
  aligned_ = raw_.get() + ((64 - address % 64) % 64);
  blockBytes_ = total;

  // With pitch -100, 50 rows and 4 bytes a pixel, row 0 starts at byte 19,600 and row 49 at byte
  // 0.
  if (pitch > 0 || height == 0) {
    buffer = aligned_;
  } else {
    // Bottom-up: the top row lies last in memory, so stepping by the negative pitch stays inside.
    buffer = aligned_ + rowBytes * (height - 1);
  }
}

void CMipMapSurface::Free() {
  palette.Free();
  raw_.reset();
  aligned_ = nullptr;
  blockBytes_ = 0;
  Reset();
}

bool CMipMapSurface::Lock(uint32_t level) {
  // There is one set of saved fields, so a second Lock before Unlock would overwrite the level 0
  // view.
  savedBuffer_ = buffer;
  savedWidth_ = width;
  savedHeight_ = height;
  savedPitch_ = pitch;
  // A level past the block would point outside it.
  if (level >= mipLevels) return false;
  if (mipLevels == 1) return true;
  if (aligned_ == nullptr) return false;

  const size_t level0 = static_cast<size_t>(BytesPerPixel()) * height * width;
  size_t offset = 0;
  size_t levelBytes = level0;
  for (uint32_t i = 0; i < level; ++i) {
    offset += levelBytes;
    levelBytes /= 4;
  }
  // For 256 x 256 at 4 bytes, level 2 starts at 262,144 + 65,536 = 327,680 and is 64 x 64.
  buffer = aligned_ + offset;
  // Shifting a 32-bit value by 32 or more is undefined, so such levels get size 0.
  width = level < 32 ? width >> level : 0;
  height = level < 32 ? height >> level : 0;
  pitch = static_cast<int32_t>(width);
  return true;
}

void CMipMapSurface::Unlock() {
  buffer = savedBuffer_;
  width = savedWidth_;
  height = savedHeight_;
  pitch = savedPitch_;
}
