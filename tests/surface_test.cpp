#include "gfx/Surface.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uintptr_t Address(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(Surface, CreateAlignsAndSizesTheBuffer) {
  CMipMapSurface s;
  s.Create(320, 200, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  EXPECT_EQ(s.pitch, 320);
  EXPECT_EQ(s.mipLevels, 1u);
  EXPECT_EQ(s.flags, CSurface::kOwnsBuffer);
  ASSERT_NE(s.buffer, nullptr);
  EXPECT_EQ(Address(s.buffer) % 64, 0u);
  EXPECT_EQ(s.buffer, s.AlignedStart());
  // The whole 128000 bytes are ours to write (ASan checks).
  for (uint32_t y = 0; y < 200; ++y) std::fill_n(s.Row(static_cast<int32_t>(y)), 640, uint8_t{0x5a});

  // A second Create releases the first block.
  s.Create(16, 16, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
  EXPECT_EQ(Address(s.buffer) % 64, 0u);
  s.Free();
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.pitch, 0);
  EXPECT_EQ(s.flags, 0u);
}

TEST(Surface, ANewSurfaceIsBlackWhateverTheHeapHeld) {
  // The same small size twice: the allocator hands the freed block back, still holding the 0x5a
  // of the first surface (or its own fill pattern under a sanitizer).
  CMipMapSurface s;
  for (int round = 0; round < 2; ++round) {
    s.Create(16, 16, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
    for (uint32_t y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(s.Row(static_cast<int32_t>(y))[x], 0) << round << " " << y << " " << x;
    for (uint32_t y = 0; y < 16; ++y) std::fill_n(s.Row(static_cast<int32_t>(y)), 64, uint8_t{0x5a});
    s.Free();
  }
}

TEST(Surface, NegativePitchPutsTheTopRowLast) {
  CMipMapSurface s(320, 200, CPixelFormat(PixelFormatId::R5G6B5), -320, 1);
  EXPECT_EQ(s.pitch, -320);
  EXPECT_EQ(s.buffer, s.AlignedStart() + 199 * 640);
  EXPECT_EQ(s.Row(199), s.AlignedStart());
}

TEST(Surface, SetTakesThePitchOnlyForOneLevel) {
  CMemorySurface s;
  s.Set(256, 10, CPixelFormat(PixelFormatId::R5G6B5), 400, 0, 2);
  EXPECT_EQ(s.pitch, 256);
  s.Set(256, 10, CPixelFormat(PixelFormatId::R5G6B5), 400, 0, 1);
  EXPECT_EQ(s.pitch, 400);
  s.Set(256, 10, CPixelFormat(PixelFormatId::R5G6B5), 0, 0, 1);
  EXPECT_EQ(s.pitch, 256);
  EXPECT_EQ(s.buffer, nullptr);
}

TEST(Surface, LockSelectsAMipLevel) {
  CMipMapSurface s(256, 256, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 2);
  uint8_t* const level0 = s.buffer;
  ASSERT_TRUE(s.Lock(1));
  EXPECT_EQ(s.width, 128u);
  EXPECT_EQ(s.height, 128u);
  EXPECT_EQ(s.pitch, 128);
  EXPECT_EQ(s.buffer, level0 + 262144);
  std::fill_n(s.buffer, 128 * 128 * 4, uint8_t{1});  // level 1 lies inside the block
  s.Unlock();
  EXPECT_EQ(s.width, 256u);
  EXPECT_EQ(s.height, 256u);
  EXPECT_EQ(s.pitch, 256);
  EXPECT_EQ(s.buffer, level0);

  // A level the surface does not have is refused and the level-0 view stays.
  EXPECT_FALSE(s.Lock(2));
  EXPECT_EQ(s.buffer, level0);
  EXPECT_EQ(s.width, 256u);
  s.Unlock();
  EXPECT_EQ(s.buffer, level0);

  CMipMapSurface one(8, 8, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  EXPECT_TRUE(one.Lock(0));
  one.Unlock();
  EXPECT_FALSE(one.Lock(1));
  EXPECT_EQ(one.width, 8u);
  one.Unlock();
}

// Counts Lock and Unlock calls to show who locks.
class CountingSurface : public CMemorySurface {
 public:
  bool Lock(uint32_t) override { ++locks; return true; }
  void Unlock() override { ++unlocks; }
  int locks = 0;
  int unlocks = 0;
};

TEST(Surface, LockProtocol) {
  uint8_t pixel[4] = {};
  struct Case { uint32_t before; CSurfaceLock::Mode mode; bool locks; uint32_t during; };
  const Case cases[] = {
      {0, CSurfaceLock::kWrite, true, CSurface::kLockedWrite},
      {0x4000ABCD, CSurfaceLock::kRead, true, 0x5000ABCD},
      {0x30000000, CSurfaceLock::kWrite, false, 0x30000000},
      {0x80000000, CSurfaceLock::kRead, false, 0x80000000},
      {0x10000000, CSurfaceLock::kWrite, false, 0x10000000},
  };
  for (const Case& c : cases) {
    CountingSurface s;
    s.buffer = pixel;
    s.flags = c.before;
    {
      CSurfaceLock lock(s, c.mode);
      EXPECT_TRUE(lock.Ok());
      EXPECT_EQ(s.flags, c.during) << std::hex << c.before;
    }
    EXPECT_EQ(s.locks, c.locks ? 1 : 0);
    EXPECT_EQ(s.unlocks, c.locks ? 1 : 0);
    // Ownership and lower bits survive; bits a holder set stay set.
    EXPECT_EQ(s.flags, c.before) << std::hex << c.before;
    s.buffer = nullptr;  // not ours to free
  }
  // Nothing to write on: the guard says so.
  CountingSurface empty;
  EXPECT_FALSE(CSurfaceLock(empty, CSurfaceLock::kWrite).Ok());
}

}  // namespace
