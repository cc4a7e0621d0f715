// JP6 faces beside libjpeg-turbo alone decoding the same streams into red, green, blue rows, its
// baseline measured in the same run:
// - BM_Jp6ReadFace: one 1024x1024 face read from a JP6 file (the file cached: Open and the first
//   ReadFace, swap on as the cube loader sets it); "per_pixel" is the time per face pixel.
// - BM_Jp6ViewChange/<side>: a view change as the view driver makes it, from the JP6 file (in the
//   page cache) to six 32-bit faces: the picture opened (ZorCube_OpenPicture) and its faces loaded
//   (ZorCube_LoadPicture). Its baseline, timed in the same iterations: libjpeg-turbo alone, the
//   same file read whole by read(2) and its six streams decoded from memory in the order the game
//   reads them. "x_libjpeg" is the view change's time over the baseline's; "reads" and "read_bytes"
//   are the read calls the view change made of the file and the bytes they gave.
#include <benchmark/benchmark.h>

#include "JpegBaseline.h"
#include "ViewFaces.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "panorama/Jp6File.h"
#include "panorama/ZorCube.h"
#include "platform/Platform.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/Jp6Writer.h"

namespace {

constexpr uint32_t kSide = 1024;

// A chunked JP6 file of the six test faces of `side`, and where each face's stream lies in it.
struct Fixture {
  std::vector<fixtures::Jp6Face> faces;
  std::vector<size_t> streamAt;  // in file order
  std::string path;
  explicit Fixture(uint32_t side) : faces(fixtures::Jp6TestFaces(side)) {
    fixtures::Jp6Options options;
    options.width = options.height = static_cast<uint16_t>(side);
    char name[] = "/tmp/jp6bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    fixtures::WriteFile(path, fixtures::Jp6File(options, faces));
    // The 110-byte header, then each face's "JPG" chunk: its 8-byte head and its stream.
    size_t at = CJp6File::kHeaderSize;
    for (const fixtures::Jp6Face& face : faces) {
      streamAt.push_back(at + 8);
      at += 8 + face.jpeg.size();
    }
  }
  ~Fixture() { std::remove(path.c_str()); }
};

const Fixture& Shared(uint32_t side) {
  static const Fixture small(512);
  static const Fixture large(1024);
  return side == 512 ? small : large;
}

void PerPixel(benchmark::State& state) {
  state.counters["per_pixel"] = benchmark::Counter(
      double{kSide} * kSide, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// libjpeg alone: one stream from memory into red, green, blue rows.
void DecodeAlone(const uint8_t* jpeg, size_t size, std::vector<uint8_t>& rows) {
  benchsupport::DecodeJpegRgbFromMemory(jpeg, size, rows.data());
  benchmark::DoNotOptimize(rows.data());
  benchmark::ClobberMemory();
}

void BM_Jp6LibjpegAloneFromMemory(benchmark::State& state) {
  // The face read first is file entry 2.
  const std::vector<uint8_t>& jpeg = Shared(kSide).faces[2].jpeg;
  std::vector<uint8_t> rows(size_t{kSide} * kSide * 3);
  for (auto _ : state) DecodeAlone(jpeg.data(), jpeg.size(), rows);
  PerPixel(state);
}

void BM_Jp6ReadFace(benchmark::State& state) {
  const std::string& path = Shared(kSide).path;
  std::vector<uint8_t> face(size_t{kSide} * kSide * 3);
  for (auto _ : state) {
    CJp6File jp6;
    jp6.CheckVersion("v2.00.00");
    if (!jp6.Open(path.c_str())) {
      state.SkipWithError("cannot open the bench file");
      break;
    }
    jp6.swapRB = true;
    jp6.bottomUp = false;
    if (!jp6.ReadFace(face.data())) {
      state.SkipWithError("cannot read the face");
      break;
    }
    benchmark::DoNotOptimize(face.data());
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}

// The baseline: the file read whole, its six streams decoded in the order the face loader reads
// the file's entries, each into rows of its own as each face has its own pixels.
bool ReadAndDecodeAlone(const Fixture& fixture, std::vector<uint8_t>& file, std::array<std::vector<uint8_t>, 6>& rows) {
  const int fd = ::open(fixture.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  for (ssize_t n; got < file.size() && (n = ::read(fd, file.data() + got, file.size() - got)) > 0;)
    got += static_cast<size_t>(n);
  ::close(fd);
  if (got != file.size()) return false;
  size_t face = 0;
  for (const int entry : {2, 0, 5, 1, 3, 4})
    DecodeAlone(file.data() + fixture.streamAt[entry], fixture.faces[entry].jpeg.size(), rows[face++]);
  return true;
}

struct ReadCount : platform::ReadProbe {
  uint64_t calls = 0;
  uint64_t bytes = 0;
  void Opened(const std::string&, int) override {}
  void Read(int, uint64_t n) override {
    ++calls;
    bytes += n;
  }
};

void BM_Jp6ViewChange(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto side = static_cast<uint32_t>(state.range(0));
  const Fixture& fixture = Shared(side);
  benchsupport::ViewFaces view("zorvania-bench-jp6view", static_cast<int32_t>(side));
  std::filesystem::copy_file(fixture.path, view.File(), std::filesystem::copy_options::overwrite_existing);
  const CString path = view.Enter();
  const auto& faces = view.Faces();
  std::vector<uint8_t> file(std::filesystem::file_size(fixture.path));
  std::array<std::vector<uint8_t>, 6> rows;
  for (std::vector<uint8_t>& face : rows) face.resize(size_t{side} * side * 3);
  if (!ZorCube_LoadJp6(faces, path) || !ReadAndDecodeAlone(fixture, file, rows)) {
    state.SkipWithError("cannot load the faces");
    return;
  }
  ReadCount count;
  platform::ReadProbe* const previous = platform::SetReadProbe(&count);
  double game = 0;
  double alone = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ZorCube_LoadPicture(faces, *ZorCube_OpenPicture(path));
    benchmark::ClobberMemory();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    game += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    ReadAndDecodeAlone(fixture, file, rows);
    alone += std::chrono::duration<double>(Clock::now() - start).count();
  }
  platform::SetReadProbe(previous);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["x_libjpeg"] = game / alone;
  state.counters["reads"] = static_cast<double>(count.calls) / iterations;
  state.counters["read_bytes"] = static_cast<double>(count.bytes) / iterations;
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

BENCHMARK(BM_Jp6LibjpegAloneFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jp6ReadFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jp6ViewChange)->Arg(512)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
