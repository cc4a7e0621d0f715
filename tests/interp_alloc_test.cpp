// The frame step allocates nothing: 1000 steps with a timer block running over a 2000-line chapter
// and 300 variables, counted by the program's allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "tests/writers/InterpBench.h"

// The counters every allocation test of the program reads (tests/support/AllocationCount.h).
namespace testsupport {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<size_t> g_allocatedBytes{0};
std::atomic<size_t> g_largestAllocation{0};
std::atomic<size_t> g_largeFrom{SIZE_MAX};
std::atomic<long> g_largeAllocations{0};
}  // namespace testsupport
using testsupport::g_allocations;
using testsupport::g_counting;

// Every plain form is replaced, so that what one allocates the matching one frees.
namespace {
void* Counted(size_t size) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    testsupport::g_allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (size >= testsupport::g_largeFrom.load(std::memory_order_relaxed))
      testsupport::g_largeAllocations.fetch_add(1, std::memory_order_relaxed);
    size_t largest = testsupport::g_largestAllocation.load(std::memory_order_relaxed);
    while (size > largest &&
           !testsupport::g_largestAllocation.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
  }
  return std::malloc(size ? size : 1);
}
}  // namespace

// These operators pair new with malloc and delete with free; GCC cannot see that through the
// replacement and warns of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(InterpAllocation, FrameStepsAllocateNothing) {
  std::string table = fixtures::DefNamesText(fixtures::FullDefNames());
  ASSERT_TRUE(DefName_Init(table.data(), table.size()));
  int count = 0;
  DefName_GetSection(kDefVariables, nullptr, nullptr, &count);
  ASSERT_EQ(count, 300);
  const std::string chapter = fixtures::LargeChapterText(2000);
  ASSERT_TRUE(Interp_SetChapterText(chapter.data(), chapter.size()));
  std::memset(Interp_Vars, 0, sizeof Interp_Vars);
  Interp_ResetWait();
  Interp_SetVar(InterpVar::kTestTime1, 1);
  Interp_SetVar(InterpVar::kTime1, 1);
  Interp_GereFrame();  // the first step fills the slot caches
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 1000; ++i) Interp_GereFrame();
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(Interp_Vars[Interp_GetIdVariable("X")], 1001);
  Interp_FreeChapter();
  DefName_Reset();
}

}  // namespace
