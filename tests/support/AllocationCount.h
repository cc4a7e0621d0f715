// The program's allocation counter: the test program replaces operator new (in
// interp_alloc_test.cpp) and counts while g_counting is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace testsupport {
extern std::atomic<bool> g_counting;
extern std::atomic<long> g_allocations;
extern std::atomic<size_t> g_allocatedBytes;
extern std::atomic<size_t> g_largestAllocation;
// Blocks of at least g_largeFrom bytes, counted apart (a bank's buffer among the small blocks).
extern std::atomic<size_t> g_largeFrom;
extern std::atomic<long> g_largeAllocations;

// Counts the allocations made by fn.
template <typename Fn>
long CountAllocations(Fn&& fn) {
  g_allocations = 0;
  g_allocatedBytes = 0;
  g_largestAllocation = 0;
  g_counting = true;
  fn();
  g_counting = false;
  return g_allocations.load();
}

// What fn allocated: the bytes of all its blocks, its largest block, and how many of its blocks
// were of at least `largeFrom` bytes.
struct AllocatedBytes {
  size_t total = 0;
  size_t largest = 0;
  long large = 0;
};
template <typename Fn>
AllocatedBytes CountAllocatedBytes(Fn&& fn, size_t largeFrom = SIZE_MAX) {
  g_largeFrom = largeFrom;
  g_largeAllocations = 0;
  CountAllocations(fn);
  return {g_allocatedBytes.load(), g_largestAllocation.load(), g_largeAllocations.load()};
}
}  // namespace testsupport
