// The program's allocation counter: the test program replaces operator new (in
// interp_alloc_test.cpp) and counts while g_counting is set.
#pragma once

#include <atomic>

namespace testsupport {
extern std::atomic<bool> g_counting;
extern std::atomic<long> g_allocations;

// Counts the allocations made by fn.
template <typename Fn>
long CountAllocations(Fn&& fn) {
  g_allocations = 0;
  g_counting = true;
  fn();
  g_counting = false;
  return g_allocations.load();
}
}  // namespace testsupport
