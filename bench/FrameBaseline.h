#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace benchsupport {

// The baseline a frame benchmark is reported against: a plain copy of a 1024 x 768 frame of
// 32-bit pixels, timed in the same run.
inline void MemcpyFrame1024(benchmark::State& state) {
  const size_t bytes = size_t{1024} * 768 * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace benchsupport
