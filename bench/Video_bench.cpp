// Copying a decoded 1024 x 768 frame out of the video layer into 32-bit and 5-6-5 buffers beside
// a plain memcpy of the same 32-bit frame; "per_pixel" is the time per pixel.
// Opening a minute of 640 x 480 clip with its sound and decoding its first frame, as a cut-scene's
// start does, in a container that lists its frames (QuickTime, as Bink's frame table does) and in
// one that does not (Matroska): "x_scan" is its time over the baseline measured in the same run, one
// pass over the same file's packets (what an open did to count frames and find key frames), and
// "frames_60hz" the longest open in 60 Hz frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Video.h"
#include "tests/writers/ClipWriter.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kWidth} * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

HBINK Decoded() {
  static HBINK video = [] {
    const std::string path = "/tmp/zor_bench_clip_" + std::to_string(getpid()) + ".mkv";
    fixtures::ClipOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.frames = 1;
    HBINK v = fixtures::WriteClip(path, o) ? BinkOpen(path.c_str(), 0) : nullptr;
    std::remove(path.c_str());
    if (v) BinkDoFrame(v);
    return v;
  }();
  return video;
}

void BM_VideoCopy(benchmark::State& state, uint32_t type, int bytes) {
  HBINK v = Decoded();
  if (!v) {
    state.SkipWithError("no clip");
    return;
  }
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * size_t(bytes));
  for (auto _ : state) {
    BinkCopyToBuffer(v, out.data(), kWidth * bytes, kHeight, 0, 0, type);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK_CAPTURE(BM_VideoCopy, x8r8g8b8, kBinkSurface32, 4);
BENCHMARK_CAPTURE(BM_VideoCopy, r5g6b5, kBinkSurface565, 2);

void BM_VideoCopyBaselineMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4, 0x5a), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_VideoCopyBaselineMemcpy);

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The minute of clip in `container`, written once for the run; empty when it cannot be written.
const std::string& LongClip(const std::string& container) {
  static std::map<std::string, std::string> paths;
  auto it = paths.find(container);
  if (it != paths.end()) return it->second;
  std::string path = "/tmp/zor_bench_long_" + std::to_string(getpid()) + "." + (container == "mov" ? "mov" : "mkv");
  fixtures::ClipOptions o;
  o.width = 640;
  o.height = 480;
  o.frames = 25 * 60;
  o.keyInterval = 25;
  o.toneHz = 440;
  o.container = container;
  // QuickTime's own codec (qtrle) makes 1.4 GB of this minute, over the player's cap on a clip
  // file, which refuses it: JPEG frames keep it a size a cut-scene has.
  if (container == "mov") o.codec = "mjpeg";
  if (!fixtures::WriteClip(path, o)) path.clear();
  static std::atomic<bool> cleanup{false};
  if (!cleanup.exchange(true))
    std::atexit([] {
      for (const auto& [name, file] : paths) std::remove(file.c_str());
    });
  return paths.emplace(container, path).first->second;
}

// One pass over every packet of the file, keeping none, over enough rounds to last a while.
double ScanSeconds(const std::string& path) {
  static std::map<std::string, double> seconds;
  if (auto it = seconds.find(path); it != seconds.end()) return it->second;
  AVPacket* packet = av_packet_alloc();
  int rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0) {
      while (av_read_frame(format, packet) >= 0) av_packet_unref(packet);
    }
    avformat_close_input(&format);
    ++rounds;
  } while (Seconds(start) < 0.5 || rounds < 3);
  av_packet_free(&packet);
  return seconds[path] = Seconds(start) / rounds;
}

void BM_VideoOpenLongClip(benchmark::State& state, const char* container) {
  const std::string& path = LongClip(container);
  if (path.empty()) return state.SkipWithError("the clip was not written");
  const double scan = ScanSeconds(path);
  double total = 0, longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    HBINK v = BinkOpen(path.c_str(), 0);
    if (!v || BinkDoFrame(v) != 1) {
      BinkClose(v);
      return state.SkipWithError((std::string("the clip does not play: ") + BinkGetError()).c_str());
    }
    BinkClose(v);
    const double took = Seconds(start);
    total += took;
    longest = std::max(longest, took);
  }
  state.counters["x_scan"] = total / static_cast<double>(state.iterations()) / scan;
  state.counters["frames_60hz"] = longest * 60.0;
}
BENCHMARK_CAPTURE(BM_VideoOpenLongClip, quicktime_indexed, "mov")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_VideoOpenLongClip, matroska_scanned, "matroska")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
