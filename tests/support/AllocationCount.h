// The program's allocation counter: the test program replaces operator new (in
// interp_alloc_test.cpp) and counts, and keeps the largest block asked for, while g_counting is set.
#pragma once

#include <atomic>
#include <cstddef>

namespace testsupport {
extern std::atomic<bool> g_counting;
extern std::atomic<long> g_allocations;
extern std::atomic<size_t> g_largestBlock;

// Runs fn with both counters reset and counting.
template <typename Fn>
void CountWhile(Fn&& fn) {
  g_allocations = 0;
  g_largestBlock = 0;
  g_counting = true;
  fn();
  g_counting = false;
}

// Counts the allocations made by fn.
template <typename Fn>
long CountAllocations(Fn&& fn) {
  CountWhile(fn);
  return g_allocations.load();
}

// The largest block fn asks for through operator new.
template <typename Fn>
size_t LargestBlock(Fn&& fn) {
  CountWhile(fn);
  return g_largestBlock.load();
}
}  // namespace testsupport
