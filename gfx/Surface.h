// Surfaces: rectangles of pixels in a CPixelFormat, with a pitch and a buffer that is valid between
// Lock and Unlock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/PixelFormat.h"

class CSurface {
 public:
  // Flag bits.
  static constexpr uint32_t kHeldLocked = 0x80000000;   // locked by its owner: routines leave it be
  static constexpr uint32_t kOwnsBuffer = 0x40000000;   // frees its buffer
  static constexpr uint32_t kLockedWrite = 0x20000000;  // locked for writing by an engine routine
  static constexpr uint32_t kLockedRead = 0x10000000;   // locked for reading by an engine routine
  static constexpr uint32_t kLockCopy = 0x01000000;     // lock goes through a copy (display surfaces)
  // Any of these set means someone else holds the lock.
  static constexpr uint32_t kLockBits = kHeldLocked | kLockedWrite | kLockedRead;

  CSurface() = default;
  CSurface(uint32_t width, uint32_t height, const CPixelFormat& format, int32_t pitch, uint32_t flags,
           uint32_t mipLevels);
  virtual ~CSurface() = default;
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;

  // Makes buffer, width, height and pitch describe that level. Returns false when the level cannot
  // be given (the fields then describe what they did before).
  virtual bool Lock(uint32_t level) = 0;
  virtual void Unlock() = 0;

  // Pitch is the given one (the width when 0) for fewer than two levels, always the width for two
  // or more; the buffer becomes null.
  void Set(uint32_t width, uint32_t height, const CPixelFormat& format, int32_t pitch, uint32_t flags,
           uint32_t mipLevels);
  // Buffer null, pitch 0, flags 0.
  void Reset();

  uint32_t BytesPerPixel() const { return format.bitsPerPixel / 8; }
  // Signed distance in bytes from one row to the next.
  ptrdiff_t RowBytes() const { return static_cast<ptrdiff_t>(pitch) * BytesPerPixel(); }
  // First byte of row y of the current view.
  uint8_t* Row(int32_t y) const { return buffer + static_cast<ptrdiff_t>(y) * RowBytes(); }

  uint32_t flags = 0;
  uint32_t mipLevels = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pitch = 0;  // in pixels; negative for a bottom-up image (buffer still at the top row)
  uint8_t* buffer = nullptr;
  CPixelFormat format;
};

// Locks a surface by the engine's protocol for the life of the guard: only when nobody holds it
// (none of kLockBits set), marking it for writing or reading; the unlock clears the lock bits and
// keeps the others.
class CSurfaceLock {
 public:
  enum Mode { kRead, kWrite };
  CSurfaceLock(CSurface& surface, Mode mode);
  ~CSurfaceLock();
  CSurfaceLock(const CSurfaceLock&) = delete;
  CSurfaceLock& operator=(const CSurfaceLock&) = delete;

  // True when the surface's buffer can be used (held by someone else, or locked here).
  bool Ok() const { return ok_; }
  // Ends the lock now rather than at destruction (callers that must unlock in a given order).
  void Unlock();

 private:
  CSurface& surface_;
  bool locked_ = false;
  bool ok_ = false;
};

// A surface over memory supplied by its holder; Lock and Unlock do nothing. With kOwnsBuffer set
// the buffer must come from new uint8_t[] and is freed by Free and the destructor.
class CMemorySurface : public CSurface {
 public:
  using CSurface::CSurface;
  ~CMemorySurface() override;

  bool Lock(uint32_t) override { return true; }
  void Unlock() override {}
  // Releases an owned buffer, then clears buffer, pitch and flags.
  void Free();
};

// The system-memory image used throughout the game: levels one after another in one block aligned
// on 64 bytes, each a quarter of the size of the one before.
class CMipMapSurface : public CSurface {
 public:
  CMipMapSurface() = default;
  CMipMapSurface(uint32_t width, uint32_t height, const CPixelFormat& format, int32_t pitch,
                 uint32_t mipLevels);
  ~CMipMapSurface() override;

  // Releases the previous block, then sets the fields (owning its buffer) and allocates.
  void Create(uint32_t width, uint32_t height, const CPixelFormat& format, int32_t pitch,
              uint32_t mipLevels);
  void Allocate();
  // Frees the palette surface and the block; the surface is empty again.
  void Free();

  // Refuses a level the surface does not have.
  bool Lock(uint32_t level) override;
  void Unlock() override;

  // First byte of level 0 (64-byte aligned); null when empty.
  uint8_t* AlignedStart() const { return aligned_; }
  // Empty unless a holder fills it; read only by the palette path of ConvertSurface.
  CMemorySurface palette;

 private:
  std::unique_ptr<uint8_t[]> raw_;
  uint8_t* aligned_ = nullptr;
  size_t blockBytes_ = 0;  // bytes usable from aligned_
  uint8_t* savedBuffer_ = nullptr;
  uint32_t savedWidth_ = 0;
  uint32_t savedHeight_ = 0;
  int32_t savedPitch_ = 0;
};
