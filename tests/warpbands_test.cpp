// Panorama frames drawn in bands on several threads: the same bytes as each row drawn at once,
// for every routine family, target depth and filter, whatever the number of bands, with most
// chunks drawn by the other threads; a thread that cannot start leaves the frame to fewer bands;
// the faces stay locked while their rows are drawn; the steady banded frames allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Cpu.h"
#include "app/DebugStream.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "gfx/Surface.h"
#include "panorama/WarpBands.h"
#include "panorama/WarpC.h"
#include "panorama/WarpTuned.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/PanoramaRig.h"

namespace {

using testsupport::PanoramaRig;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFace = 256;
// Each face its own size: what a row reads of its face is kept with the row, not left in one
// place that the next face's set-up overwrites.
constexpr std::array<uint32_t, 6> kFaceSizes = {256, 128, 64, 512, 32, 256};

using namespace testsupport::warpcpu;

// A rig with faces of random bytes in the faces' format.
struct Scene {
  Scene(uint32_t cpu, PixelFormatId faceFormat, PixelFormatId targetFormat)
      : rig(kWidth, kHeight, kFace, CPixelFormat(faceFormat), cpu) {
    std::mt19937 rng(99);
    for (size_t f = 0; f < rig.faces.size(); ++f) {
      CMipMapSurface& face = *rig.faces[f];
      face.Create(kFaceSizes[f], kFaceSizes[f], CPixelFormat(faceFormat), 0, 1);
      face.Lock(0);
      for (int32_t y = 0; y < static_cast<int32_t>(face.height); ++y) {
        uint8_t* row = face.Row(y);
        for (uint32_t x = 0; x < face.width * face.BytesPerPixel(); ++x) row[x] = static_cast<uint8_t>(rng());
      }
      face.Unlock();
    }
    target.Create(kWidth, kHeight, CPixelFormat(targetFormat), 0, 1);
    target.Lock(0);
  }
  std::vector<uint8_t> Frame(int i) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(target.Row(y), 0x5A, size_t{kWidth} * target.BytesPerPixel());
    rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
    rig.Render(target);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < kHeight; ++y)
      out.insert(out.end(), target.Row(y), target.Row(y) + size_t{kWidth} * target.BytesPerPixel());
    return out;
  }
  PanoramaRig rig;
  CMipMapSurface target;
};

// Sees which thread draws each chunk of a frame, and holds the caller's thread at its first chunk
// until the other threads have taken every other one: the frame is then theirs but for that one
// chunk, whatever the load of the machine.
class ChunkWatch {
 public:
  explicit ChunkWatch(std::thread::id caller) : caller_(caller) {}
  CWarpBands::Seams Seams() {
    return {{}, [this](int chunk, int chunks) { Drawing(chunk, chunks); }};
  }
  void NewFrame() {
    std::lock_guard lock(mutex_);
    drawers_.clear();
    others_ = 0;
    chunks_ = 0;
    stuck_ = false;
  }
  // Empty when every chunk of the frame was drawn once, all of them but at most one by the
  // other threads; else what went wrong.
  std::string Fault() {
    std::lock_guard lock(mutex_);
    if (stuck_) return "the other threads never took the frame's other chunks";
    if (chunks_ < 2 || static_cast<int>(drawers_.size()) != chunks_)
      return std::to_string(drawers_.size()) + " chunks drawn of " + std::to_string(chunks_);
    std::vector<int> seen(static_cast<size_t>(chunks_), 0);
    for (const auto& [chunk, thread] : drawers_) ++seen[static_cast<size_t>(chunk)];
    if (std::ranges::any_of(seen, [](int n) { return n != 1; })) return "a chunk was not drawn once";
    if (others_ < chunks_ - 1) return std::to_string(others_) + " chunks drawn by the other threads";
    return {};
  }

 private:
  void Drawing(int chunk, int chunks) {
    std::unique_lock lock(mutex_);
    chunks_ = chunks;
    drawers_.push_back({chunk, std::this_thread::get_id()});
    if (std::this_thread::get_id() != caller_) {
      ++others_;
      changed_.notify_all();
      return;
    }
    if (!stuck_) stuck_ = !changed_.wait_for(lock, std::chrono::seconds(60), [&] { return others_ >= chunks - 1; });
  }

  const std::thread::id caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::thread::id>> drawers_;
  int others_ = 0;
  int chunks_ = 0;
  bool stuck_ = false;
};

TEST(WarpBands, BandedFramesAreTheRowsDrawnAtOnce) {
  struct Depth {
    PixelFormatId face, target;
  } depths[] = {
      {PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8},
      {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8},
      {PixelFormatId::R5G6B5, PixelFormatId::R5G6B5},
      {PixelFormatId::R5G5B5, PixelFormatId::R5G5B5},
  };
  const bool smoothWas = ZorDisplay_GetSmooth();
  for (const uint32_t cpu : {0u, kP5, kPII, kK6, kK7, kP4}) {
    for (const Depth& d : depths) {
      for (const bool twins : {false, true}) {
        if (twins && cpu != kP4) continue;
        for (const bool bilinear : {false, true}) {
          Scene scene(cpu, d.face, d.target);
          ZorDisplay_SetSmooth(bilinear);
          WarpPreferScalarTwins = twins;
          std::vector<std::vector<uint8_t>> atOnce;
          for (int i = 0; i < 3; ++i) atOnce.push_back(scene.Frame(i));
          const std::string what = "cpu " + std::to_string(cpu) + " depth " +
                                   std::to_string(CPixelFormat(d.target).bitsPerPixel) + (bilinear ? " bilinear" : "") +
                                   (twins ? " twins" : "");
          // Something was drawn, or the comparison would say nothing.
          ASSERT_NE(atOnce[1], std::vector<uint8_t>(atOnce[1].size(), 0x5A)) << what;
          for (const int bands : {2, 3, 7}) {
            ChunkWatch watch(std::this_thread::get_id());
            scene.rig.SetBands(bands, watch.Seams());
            for (int i = 0; i < 3; ++i) {
              watch.NewFrame();
              ASSERT_EQ(scene.Frame(i), atOnce[static_cast<size_t>(i)]) << what << " bands " << bands << " view " << i;
              ASSERT_EQ(watch.Fault(), "") << what << " bands " << bands << " view " << i;
            }
            scene.rig.SetBands(1);
          }
          WarpPreferScalarTwins = false;
        }
      }
    }
  }
  ZorDisplay_SetSmooth(smoothWas);
}

std::vector<std::string>& Warnings() {
  static std::vector<std::string> lines;
  return lines;
}

// Bands whose Nth thread cannot be started draw with the threads started before it, the caller's
// among them, and say so once; the frames are the same bytes.
TEST(WarpBands, AThreadThatCannotStartLeavesTheFrameToFewerBands) {
  Scene scene(kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
  std::vector<std::vector<uint8_t>> atOnce;
  for (int i = 0; i < 3; ++i) atOnce.push_back(scene.Frame(i));
  const bool logWas = ZorConfig_Get().logFile;
  ZorConfig_Get().logFile = true;
  const CDebugStreamBuf::LineSink sink = SetDebugLineSink([](const char* line) { Warnings().emplace_back(line); });
  for (const int failing : {1, 2, 3}) {
    Warnings().clear();
    int started = 0;
    CWarpBands::Seams seams;
    seams.startThread = [&](std::function<void()> work) {
      if (++started == failing)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(work));
    };
    scene.rig.SetBands(4, seams);
    EXPECT_EQ(scene.rig.bands->Bands(), failing) << failing;
    EXPECT_EQ(started, failing);  // none tried after the failure
    EXPECT_EQ(Warnings().size(), 1u) << failing;
    for (const std::string& line : Warnings()) EXPECT_NE(line.find("CWarpBands"), std::string::npos) << line;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.Frame(i), atOnce[static_cast<size_t>(i)]) << failing << " view " << i;
    scene.rig.SetBands(1);
  }
  SetDebugLineSink(sink);
  ZorConfig_Get().logFile = logWas;
}

// A face whose pixels are there only while it is locked, as those of a surface locked through a
// copy: its unlock overwrites them.
class LockedOnlyFace : public CMipMapSurface {
 public:
  explicit LockedOnlyFace(CMipMapSurface& from) : CMipMapSurface(from.width, from.height, from.format, 0, 1) {
    from.Lock(0);
    for (int32_t y = 0; y < Rows(); ++y) pixels_.insert(pixels_.end(), from.Row(y), from.Row(y) + RowLength());
    from.Unlock();
  }
  bool Lock(uint32_t level) override {
    if (!CMipMapSurface::Lock(level)) return false;
    for (int32_t y = 0; y < Rows(); ++y) std::memcpy(Row(y), &pixels_[static_cast<size_t>(y) * RowLength()], RowLength());
    return true;
  }
  void Unlock() override {
    for (int32_t y = 0; y < Rows(); ++y) std::memset(Row(y), 0xEE, RowLength());
    CMipMapSurface::Unlock();
  }

 private:
  int32_t Rows() const { return static_cast<int32_t>(height); }
  size_t RowLength() const { return size_t{width} * BytesPerPixel(); }
  std::vector<uint8_t> pixels_;
};

// The rows a banded frame keeps read their faces while the faces are still locked.
TEST(WarpBands, TheFacesStayLockedUntilTheirRowsAreDrawn) {
  for (const uint32_t cpu : {kPortable, kP4}) {
    Scene scene(cpu, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
    std::vector<std::vector<uint8_t>> plain;
    for (int i = 0; i < 3; ++i) plain.push_back(scene.Frame(i));
    for (size_t f = 0; f < scene.rig.faces.size(); ++f) {
      scene.rig.faces[f] = std::make_unique<LockedOnlyFace>(*scene.rig.faces[f]);
      scene.rig.facePointers[f] = scene.rig.faces[f].get();
    }
    for (const int bands : {1, 3}) {
      scene.rig.SetBands(bands);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.Frame(i), plain[static_cast<size_t>(i)]) << cpu << " bands " << bands << " view " << i;
    }
  }
}

// The recorder gives the slot back to the routine it stood for once the frame is drawn.
TEST(WarpBands, TheSpanSlotIsGivenBackAfterTheFrame) {
  Scene scene(kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
  scene.Frame(0);
  const WarpRoutine atOnce = RasterSpanSlot;
  scene.rig.SetBands(3);
  scene.Frame(0);
  EXPECT_EQ(RasterSpanSlot, atOnce);
  EXPECT_TRUE(CWarpBands::Bandable(atOnce));
  EXPECT_FALSE(CWarpBands::Bandable(WarpSpanZ16C));
  EXPECT_FALSE(CWarpBands::Bandable(WarpSpanZ16PIV));
}

TEST(WarpBands, SteadyBandedFramesAllocateNothing) {
  Scene scene(kP4, PixelFormatId::X8R8G8B8, PixelFormatId::X8R8G8B8);
  scene.rig.SetBands(4);
  for (int i = 0; i < 3; ++i) {
    scene.rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
    scene.rig.Render(scene.target);
  }
  EXPECT_EQ(testsupport::CountAllocations([&] {
              for (int i = 0; i < 30; ++i) {
                scene.rig.Look(testsupport::PanoramaLook(static_cast<size_t>(i)));
                scene.rig.Render(scene.target);
              }
            }),
            0);
}

}  // namespace
