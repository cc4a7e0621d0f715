// VXM picture decoding at 1024 x 1024 in 32 bits, intra and inter, beside libjpeg-turbo decoding
// a baseline JPEG of the same picture from memory; "per_pixel" is the time per pixel, "x_libjpeg"
// the decode's time over libjpeg's, measured in the same run.
#include <benchmark/benchmark.h>

#include "JpegBaseline.h"

#include <chrono>
#include <cstdio>
#include <vector>


#include "media/VxmCodec.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/VxmWriter.h"

namespace {

constexpr int kSize = 1024;

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kSize} * kSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Pictures {
  std::vector<uint32_t> first, second;
  std::vector<uint8_t> intra, inter, jpeg;
  Pictures() {
    first = fixtures::JpegTestPicture(kSize, kSize);
    // The second picture: the first moved one pixel right in its lower half, a band changed.
    second = first;
    for (int y = kSize / 2; y < kSize; ++y)
      for (int x = kSize - 1; x > 0; --x) second[size_t(y * kSize + x)] = first[size_t(y * kSize + x - 1)];
    for (int y = 100; y < 164; ++y)
      for (int x = 0; x < kSize; ++x) second[size_t(y * kSize + x)] ^= 0x102030;
    intra = fixtures::VxmEncodeIntra(first, kSize, kSize, 85);
    inter = fixtures::VxmEncodeInter(second, first, kSize, kSize, 85);
    jpeg = fixtures::JpegFile(kSize, kSize, first, 85);
  }
};
const Pictures& Get() {
  static const Pictures p;
  return p;
}

void DecodeBaseline(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out) {
  benchsupport::DecodeJpegRgbFromMemory(jpeg, out.data());
  benchmark::DoNotOptimize(out.data());
}

// Seconds of one baseline decode, over enough decodes to last a while.
double BaselineSeconds() {
  static const double seconds = [] {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
    int decodes = 0;
    const auto start = Clock::now();
    do {
      DecodeBaseline(Get().jpeg, out);
      ++decodes;
    } while (Clock::now() - start < std::chrono::milliseconds(500) || decodes < 8);
    return std::chrono::duration<double>(Clock::now() - start).count() / decodes;
  }();
  return seconds;
}

void BM_VxmDecode(benchmark::State& state, bool inter) {
  const Pictures& p = Get();
  const double baseline = BaselineSeconds();
  VxmCodecPtr c = VxmCodecInit32(kSize, kSize);
  std::vector<uint8_t> reference(size_t(kSize) * kSize * 4), current(reference.size());
  if (!VxmDecodeFrame(p.intra.data(), p.intra.size(), current.data(), reference.data(), *c)) {
    state.SkipWithError("intra decode failed");
  }
  const std::vector<uint8_t>& chunk = inter ? p.inter : p.intra;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!VxmDecodeFrame(chunk.data(), chunk.size(), reference.data(), current.data(), *c)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(current.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  PerPixel(state);
  if (state.iterations() > 0) state.counters["x_libjpeg"] = seconds / static_cast<double>(state.iterations()) / baseline;
}
BENCHMARK_CAPTURE(BM_VxmDecode, intra, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VxmDecode, inter, true)->Unit(benchmark::kMillisecond);

void BM_VxmBaselineLibjpeg(benchmark::State& state) {
  // The pictures are encoded on first use: before the timed loop, not in its first pass.
  const std::vector<uint8_t>& jpeg = Get().jpeg;
  std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
  for (auto _ : state) DecodeBaseline(jpeg, out);
  PerPixel(state);
}
BENCHMARK(BM_VxmBaselineLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
