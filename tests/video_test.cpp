// The video layer on writer clips: counts and frame numbers, pacing on a stepped clock, pause,
// wrap, key frames and goto, every copy type, alpha, clipping, clip sound through the mixer, the
// refusals of the open, and the bounded cost of hostile clips.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FSound.h"
#include "platform/Platform.h"
#include "platform/Video.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"

namespace {

using fixtures::ClipOptions;

// The packets the video layer reads while a test counts them.
uint64_t g_packets = 0;
void CountPacket() { ++g_packets; }

// The bytes read from files through the platform while it lives.
class ReadBytes final : public platform::ReadProbe {
 public:
  ReadBytes() : previous_(platform::SetReadProbe(this)) {}
  ~ReadBytes() override { platform::SetReadProbe(previous_); }
  ReadBytes(const ReadBytes&) = delete;
  ReadBytes& operator=(const ReadBytes&) = delete;
  void Opened(const std::string&, int) override {}
  void Read(int, uint64_t bytes) override { total += bytes; }
  std::atomic<uint64_t> total{0};

 private:
  platform::ReadProbe* previous_;
};

struct VideoCloser {
  void operator()(BinkVideo* v) const { BinkClose(v); }
};
using VideoPtr = std::unique_ptr<BinkVideo, VideoCloser>;

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Manual);
    clock_ = backend.get();
    previous_ = platform::Install(std::move(backend));
    previousPacketProbe_ = platform::SetPacketProbe(&CountPacket);
  }
  void TearDown() override {
    platform::SetPacketProbe(previousPacketProbe_);
    platform::Install(std::move(previous_));
  }
  std::string Clip(const std::string& name, const ClipOptions& o) {
    const std::string path = folder_.Path() + "/" + name;
    EXPECT_TRUE(fixtures::WriteClip(path, o)) << name;
    return path;
  }
  VideoPtr Open(const std::string& path, uint32_t flags = 0) { return VideoPtr(BinkOpen(path.c_str(), flags)); }
  // The red channel of the frame decoded last, through a 32-bit copy.
  static uint32_t Red(HBINK v, int x = 0, int y = 0) {
    std::vector<uint32_t> buffer(size_t(v->Width) * v->Height);
    EXPECT_EQ(BinkCopyToBuffer(v, buffer.data(), int32_t(v->Width * 4), v->Height, 0, 0, kBinkSurface32), 0);
    return (buffer[size_t(y) * v->Width + size_t(x)] >> 16) & 0xFF;
  }
  testsupport::TempFolder folder_;
  platform::HeadlessBackend* clock_ = nullptr;
  std::unique_ptr<platform::Backend> previous_;
  platform::PacketProbe previousPacketProbe_ = nullptr;
};

TEST_F(VideoTest, CountsFramesFromOneAndDecodesEachCodec) {
  for (const char* name : {"a.mkv", "b.mov", "c.avi"}) {
    ClipOptions o;
    o.frames = 7;
    VideoPtr v = Open(Clip(name, o));
    ASSERT_TRUE(v) << name << " " << BinkGetError();
    EXPECT_EQ(v->Width, 64u);
    EXPECT_EQ(v->Height, 48u);
    EXPECT_EQ(v->Frames, 7u);
    EXPECT_EQ(v->FrameNum, 1u);
    for (uint32_t f = 1; f <= 7; ++f) {
      EXPECT_EQ(v->FrameNum, f);
      ASSERT_EQ(BinkDoFrame(v.get()), 1) << name;
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get(), 20, 20)), int(f - 1)) << name;
      BinkNextFrame(v.get());
    }
    EXPECT_EQ(v->FrameNum, 1u);  // after the last, the first again
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get(), 20, 20)), 0) << name;
  }
}

TEST_F(VideoTest, PacesFramesOnTheClockAtTheRateSetForTheOpen) {
  ClipOptions o;
  o.fps = 30;  // the rate set for the open wins
  const std::string path = Clip("p.mkv", o);
  for (uint32_t rate : {15u, 25u}) {
    clock_->SetClock(100.0);
    BinkSetFrameRate(rate, 1);
    VideoPtr v = Open(path);
    ASSERT_TRUE(v);
    int drawn = 0;
    // One second in steps of a millisecond: the rate's frames and no more.
    for (int ms = 0; ms < 1000; ++ms) {
      if (!BinkWait(v.get())) {
        BinkDoFrame(v.get());
        BinkNextFrame(v.get());
        ++drawn;
      }
      clock_->AdvanceClock(0.001);
    }
    EXPECT_EQ(drawn, int(rate)) << rate;  // the 10-frame clip wraps on
    // Paused: never due; the time paused is not counted.
    const uint32_t at = v->FrameNum;
    EXPECT_EQ(BinkPause(v.get(), 1), 1);
    clock_->AdvanceClock(5.0);
    EXPECT_TRUE(BinkWait(v.get()));
    EXPECT_EQ(BinkPause(v.get(), 0), 0);
    EXPECT_EQ(v->FrameNum, at);
    clock_->AdvanceClock(1.0 / rate);
    EXPECT_FALSE(BinkWait(v.get()));
  }
  // Without a rate set, the clip's own.
  clock_->SetClock(0);
  VideoPtr v = Open(path);
  BinkDoFrame(v.get());
  BinkNextFrame(v.get());
  clock_->AdvanceClock(1.0 / 30 - 0.0005);
  EXPECT_TRUE(BinkWait(v.get()));
  clock_->AdvanceClock(0.001);
  EXPECT_FALSE(BinkWait(v.get()));
}

TEST_F(VideoTest, KeyFramesAndGoto) {
  ClipOptions o;
  o.frames = 12;
  o.keyInterval = 5;
  VideoPtr v = Open(Clip("k.mov", o));
  ASSERT_TRUE(v);
  struct Case {
    uint32_t frame;
    int32_t flags;
    uint32_t key;
  } cases[] = {{8, kBinkKeyClosest, 6}, {9, kBinkKeyClosest, 11}, {8, kBinkKeyPrevious, 6},
               {8, kBinkKeyNext, 11},   {1, kBinkKeyClosest, 1},  {12, kBinkKeyNext, 0}};
  for (const Case& c : cases) EXPECT_EQ(BinkGetKeyFrame(v.get(), c.frame, c.flags), c.key) << c.frame << " " << c.flags;
  // Goto forwards, backwards and to a key frame: the decoded picture is that frame's.
  for (uint32_t f : {9u, 3u, 6u, 12u, 1u}) {
    BinkGoto(v.get(), f, 0);
    EXPECT_EQ(v->FrameNum, f);
    EXPECT_FALSE(BinkWait(v.get()));
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), int(f - 1)) << f;
  }
}

uint32_t Expected(uint32_t p, uint32_t type) {
  const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  switch (type) {
    case kBinkSurface24: return p & 0xFFFFFF;
    case kBinkSurface555: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case kBinkSurface565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case kBinkSurface655: return (r >> 2) << 10 | (g >> 3) << 5 | b >> 3;
    case kBinkSurface664: return (r >> 2) << 10 | (g >> 2) << 4 | b >> 4;
    default: return p;
  }
}

TEST_F(VideoTest, EveryCopyTypeClippedIntoACanaryBorderedBuffer) {
  ClipOptions o;
  o.frames = 3;
  o.alpha = true;
  const std::string path = Clip("t.mkv", o);
  for (uint32_t flags : {0u, kBinkAlpha}) {
    VideoPtr v = Open(path, flags);
    ASSERT_TRUE(v);
    BinkNextFrame(v.get());
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    for (uint32_t type : {1u, 3u, 5u, 9u, 10u, 11u, 12u}) {
      const int bytes = type == 1 ? 3 : type <= 5 ? 4 : 2;
      // A 50 x 30 window inside a buffer with a 2-row, 8-byte canary border.
      const int w = 50, h = 30, pitch = w * bytes + 8;
      std::vector<uint8_t> buffer(size_t(pitch) * (h + 4), 0xA5);
      uint8_t* inner = buffer.data() + 2 * pitch;
      for (auto [x, y] : {std::pair{-10, -7}, {20, 10}, {0, -20}}) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0xA5});
        ASSERT_EQ(BinkCopyToBuffer(v.get(), inner, pitch, h, x, y, type | kBinkCopyAll), 0);
        for (int row = -2; row < h + 2; ++row) {
          for (int col = 0; col < pitch; ++col) {
            const uint8_t got = inner[row * pitch + col];
            const int px = col / bytes - x, py = row - y;
            const bool inside = row >= 0 && row < h && col < (pitch / bytes) * bytes && px >= 0 && px < 64 && py >= 0 &&
                                py < 48 && col / bytes < pitch / bytes;
            if (!inside) {
              ASSERT_EQ(got, 0xA5) << type << " " << x << "," << y << " row " << row << " col " << col;
              continue;
            }
            uint32_t want = fixtures::ClipPixel(o, 1, px, py);
            if (!(flags & kBinkAlpha)) want |= 0xFF000000u;
            want = Expected(want, type);
            ASSERT_EQ(got, uint8_t(want >> (8 * (col % bytes)))) << type << " " << flags << " at " << px << "," << py;
          }
        }
      }
    }
    // An unknown type writes nothing.
    std::vector<uint8_t> buffer(64 * 48 * 4, 0x11);
    EXPECT_NE(BinkCopyToBuffer(v.get(), buffer.data(), 64 * 4, 48, 0, 0, 666), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 * 48 * 4, 0x11));
  }
}

TEST_F(VideoTest, QtrleAlphaClipKeepsItsAlphaOnlyWithTheFlag) {
  ClipOptions o;
  o.alpha = true;
  o.frames = 2;
  const std::string path = Clip("alpha.mov", o);
  for (uint32_t flags : {0u, kBinkAlpha}) {
    VideoPtr v = Open(path, flags);
    ASSERT_TRUE(v);
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    std::vector<uint32_t> buffer(64 * 48);
    BinkCopyToBuffer(v.get(), buffer.data(), 64 * 4, 48, 0, 0, kBinkSurface32A);
    const uint32_t want = fixtures::ClipPixel(o, 0, 5, 9);
    EXPECT_EQ(buffer[9 * 64 + 5], flags ? want : (want | 0xFF000000u));
  }
}

TEST_F(VideoTest, ClipSoundReachesTheMixerOnlyWhenOn) {
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  ASSERT_TRUE(BinkSetSoundSystem(BinkOpenDirectSound, FSOUND_GetOutputHandle()));
  ClipOptions o;
  o.toneHz = 441;
  o.frames = 10;
  const std::string path = Clip("tone.mkv", o);
  for (int on : {1, 0}) {
    VideoPtr v = Open(path);
    ASSERT_TRUE(v);
    EXPECT_EQ(BinkSetSoundOnOff(v.get(), on), on);
    for (int f = 0; f < 5; ++f) {
      BinkDoFrame(v.get());
      BinkNextFrame(v.get());
    }
    std::vector<int16_t> out(4410 * 2);
    ASSERT_TRUE(platform::RenderAudio(out.data(), 4410));
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    if (on) {
      EXPECT_GT(peak, 8000);
    } else {
      EXPECT_EQ(peak, 0);
    }
  }
  BinkSetSoundSystem(BinkOpenDirectSound, nullptr);
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

// Opening a clip keeps none of its packets: eight seconds of clip (its sound alone 700 KB) cost a
// small fraction of the file, and the clip still plays every frame and all its sound.
TEST_F(VideoTest, AnOpenClipHoldsNoneOfItsPackets) {
  ClipOptions o;
  o.frames = 120;
  o.fps = 15;
  o.toneHz = 441;
  const std::string path = Clip("long.mkv", o);
  const size_t fileSize = std::filesystem::file_size(path);
  const size_t before = mallinfo2().uordblks;
  VideoPtr v = Open(path);
  ASSERT_TRUE(v);
  const size_t held = mallinfo2().uordblks - before;
  EXPECT_LT(held, fileSize / 4) << held << " of " << fileSize;
  EXPECT_EQ(v->Frames, 120u);
  for (uint32_t f = 1; f <= 120; ++f) {
    ASSERT_EQ(BinkDoFrame(v.get()), 1) << f;
    BinkNextFrame(v.get());
  }
  // Back to a frame before: read again from the start.
  BinkGoto(v.get(), 7, 0);
  ASSERT_EQ(BinkDoFrame(v.get()), 1);
  std::vector<uint32_t> pixel(size_t(o.width) * o.height);
  ASSERT_EQ(BinkCopyToBuffer(v.get(), pixel.data(), o.width * 4, o.height, 0, 0, kBinkSurface32), 0);
  EXPECT_EQ(fixtures::ClipFrameOfRed((pixel[0] >> 16) & 0xFF), 6);
}

// A clip whose container lists every frame (QuickTime's sample tables, an AVI's index, as Bink's
// frame table does) opens without reading a packet, whatever its length; its count, key frames,
// pictures and gotos are those a pass over its packets gives (red names a frame modulo 16).
TEST_F(VideoTest, AnIndexedClipOpensWithoutReadingItsPackets) {
  for (const char* name : {"i.mov", "i.avi"}) {
    ClipOptions o;
    o.frames = 300;
    o.keyInterval = 7;
    o.toneHz = 441;
    const std::string path = Clip(name, o);
    const uint64_t before = g_packets;
    VideoPtr v = Open(path);
    ASSERT_TRUE(v) << name << " " << BinkGetError();
    EXPECT_EQ(g_packets, before) << name;
    EXPECT_EQ(v->Frames, 300u) << name;
    if (std::string(name) == "i.mov") {
      // The writer's key frames: frames 1, 8, 15...
      EXPECT_EQ(BinkGetKeyFrame(v.get(), 300, kBinkKeyPrevious), 295u);
      EXPECT_EQ(BinkGetKeyFrame(v.get(), 12, kBinkKeyNext), 15u);
      EXPECT_EQ(BinkGetKeyFrame(v.get(), 300, kBinkKeyNext), 0u);
    }
    for (uint32_t f = 1; f <= 3; ++f) {
      ASSERT_EQ(BinkDoFrame(v.get()), 1) << name;
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get(), 20, 20)), int(f - 1) % 16) << name;
      BinkNextFrame(v.get());
    }
    // The last frame and back to an earlier one.
    for (uint32_t f : {300u, 40u, 2u}) {
      BinkGoto(v.get(), f, 0);
      ASSERT_EQ(BinkDoFrame(v.get()), 1) << name << " " << f;
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get(), 20, 20)), int(f - 1) % 16) << name << " " << f;
    }
  }
}

// What a hostile clip may cost is measured on the process itself: the growth of its resident
// memory at the peak (the kernel's high-water mark, reset first) and the bytes its reads returned.
struct Cost {
  int64_t peakBytes = -1;  // -1: the kernel keeps no resettable mark
  int64_t readBytes = -1;
};

int64_t ProcField(const char* file, const char* key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtoll(line.c_str() + std::strlen(key), nullptr, 10);
  return -1;
}

Cost Measure(const std::function<void()>& run) {
  Cost cost;
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  const int64_t resident = ProcField("/proc/self/status", "VmRSS:");
  const int64_t read = ProcField("/proc/self/io", "rchar:");
  run();
  if (reset && resident >= 0) cost.peakBytes = (ProcField("/proc/self/status", "VmHWM:") - resident) * 1024;
  if (read >= 0) cost.readBytes = ProcField("/proc/self/io", "rchar:") - read;
  return cost;
}

// QuickTime headers that declare millions of samples, in every size form libav reads for the
// sample size table, or an edit list that repeats the whole track thousands of times: each is
// refused or opens with the samples it indexes, and costs what a real clip costs whatever it
// declares or the file's size (500,000 samples in 550 KB would have been a 12 MB index).
TEST_F(VideoTest, HostileQuickTimeHeadersCostWhatARealClipCosts) {
  using Form = ClipOptions::SizeTableForm;
  struct Case {
    const char* name;
    int side;  // width; the height is three quarters of it
    int declared;
    Form form;
    bool movieAsFree;
    int edits;
    uint32_t frames;  // 0: refused
  } cases[] = {
      {"a 64-bit size", 64, 11'000'000, Form::Wide, false, 0, 0},
      {"a size of 0, last in its parent", 64, 11'000'000, Form::Last0, false, 0, 0},
      {"a size of 12", 64, 11'000'000, Form::Last12, false, 0, 0},
      {"a size past its parent", 64, 11'000'000, Form::LastPastParent, false, 0, 0},
      {"the movie named free", 64, 11'000'000, Form::Plain, true, 0, 0},
      {"fewer samples than bytes", 128, 500'000, Form::Plain, false, 0, 0},
      {"an edit list of the whole track 5,000 times", 64, 100'000, Form::Plain, false, 5'000, 100'000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClipOptions o;
    o.width = k.side;
    o.height = k.side * 3 / 4;
    o.frames = 15;
    o.declaredFrames = k.declared;
    o.sizeTableForm = k.form;
    o.movieAsFree = k.movieAsFree;
    o.editEntries = k.edits;
    const std::string path = Clip("hostile.mov", o);
    const auto fileSize = int64_t(std::filesystem::file_size(path));
    if (k.declared == 500'000) {
      ASSERT_LT(k.declared, fileSize);
    }
    VideoPtr v;
    const Cost cost = Measure([&] { v = Open(path); });
    EXPECT_EQ(v ? v->Frames : 0u, k.frames) << BinkGetError();
    if (v) {
      ASSERT_EQ(BinkDoFrame(v.get()), 1);
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 0);
    }
    if (cost.peakBytes >= 0) {
      EXPECT_LT(cost.peakBytes, 32 << 20);
    }
    if (cost.readBytes >= 0) {
      EXPECT_LT(cost.readBytes, 3 * fileSize + (1 << 20));
    }
  }
}

// A file of gigabytes of zeros after its first atom (sparse: a few kilobytes on disc) is never
// read: past the size a clip may have it is refused unread, and below it libav seeks over the
// atom.
TEST_F(VideoTest, AnAtomOfGigabytesIsNeverRead) {
  for (const uint64_t size : {uint64_t{8} << 30, (uint64_t{1} << 30) - 4096}) {
    SCOPED_TRACE(size);
    fixtures::ByteWriter head;  // big-endian atoms, byte by byte
    const auto big32 = [&](uint64_t v) {
      for (int b = 3; b >= 0; --b) head.U8(uint8_t(v >> (8 * b)));
    };
    big32(20), head.Text("ftypqt  "), big32(0), head.Text("qt  ");
    big32(1), head.Text("junk"), big32((size - 20) >> 32), big32(uint32_t(size - 20));
    const std::string path = folder_.Path() + "/zeros.mov";
    ASSERT_TRUE(fixtures::WriteFile(path, head.Data()));
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
    VideoPtr v;
    const Cost cost = Measure([&] { v = Open(path); });
    EXPECT_FALSE(v);
    if (cost.readBytes >= 0) {
      EXPECT_LT(cost.readBytes, 1 << 20);
    }
  }
}

// Lists of other files are no clips: a concat script naming a FIFO beside it (whose open would
// wait for ever), one naming itself and one naming a real clip 20,000 times are refused without
// anything else being opened.
TEST_F(VideoTest, AScriptNamingOtherFilesIsRefusedUnopened) {
  ClipOptions o;
  o.frames = 3;
  Clip("real.mov", o);
  testsupport::FifoWatch fifo(folder_.Path() + "/fifo1");
  ASSERT_TRUE(fifo.Made());
  std::string many = "ffconcat version 1.0\n";
  for (int i = 0; i < 20'000; ++i) many += "file real.mov\n";
  const std::pair<const char*, std::string> scripts[] = {
      {"fifo.ffconcat", "ffconcat version 1.0\nfile fifo1\n"},
      {"self.ffconcat", "ffconcat version 1.0\nfile self.ffconcat\n"},
      {"many.ffconcat", many},
  };
  for (const auto& [name, text] : scripts) {
    const std::string path = folder_.Path() + "/" + name;
    ASSERT_TRUE(fixtures::WriteTextFile(path, text));
    VideoPtr v;
    EXPECT_TRUE(fifo.ReturnsWithoutWaiting([&] { v = Open(path); })) << name;
    EXPECT_FALSE(v) << name << " opened as " << v->Frames << " frames";
  }
}

// A clip is read through the descriptor its open made, a goto back included: its name, now a FIFO,
// is never opened again, and the frames are those of the file that was opened.
TEST_F(VideoTest, AGotoBackReadsTheFileTheOpenOpened) {
  ClipOptions o;
  o.frames = 12;
  o.keyInterval = 5;
  const std::string path = Clip("swapped.mov", o);
  VideoPtr v = Open(path);
  ASSERT_TRUE(v);
  for (uint32_t f = 1; f <= 9; ++f) {
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    BinkNextFrame(v.get());
  }
  ASSERT_EQ(std::remove(path.c_str()), 0);
  testsupport::FifoWatch fifo(path);
  ASSERT_TRUE(fifo.Made());
  int done = 0;
  EXPECT_TRUE(fifo.ReturnsWithoutWaiting([&] {
    BinkGoto(v.get(), 1, 0);
    done = BinkDoFrame(v.get());
  }));
  ASSERT_EQ(done, 1);
  EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 0);
}

// A backend whose clock leaps a minute whenever it is read: a host busy with other work.
class LeapingClock : public platform::HeadlessBackend {
 public:
  double ClockSeconds() override {
    AdvanceClock(60);
    return HeadlessBackend::ClockSeconds();
  }
};

// A backend on which a quit request arrives after it has been asked `asks` times.
class QuitLater : public platform::HeadlessBackend {
 public:
  explicit QuitLater(int asks) : asks_(asks) {}
  bool QuitPending() override { return asks_-- <= 0 || HeadlessBackend::QuitPending(); }

 private:
  int asks_;
};

// What a clip may make the reader do is bounded by the clip, never by the time it takes: on a
// clock that leaps a minute whenever it is read, clips open and play.
TEST_F(VideoTest, ClipsOpenAndPlayWhateverTheClockDoes) {
  ClipOptions o;
  o.frames = 12;
  o.toneHz = 441;
  const std::string paths[] = {Clip("ok.mkv", o), Clip("ok.mov", o)};
  auto fixtureBackend = platform::Install(std::make_unique<LeapingClock>());
  for (const std::string& path : paths) {
    VideoPtr v = Open(path);
    ASSERT_TRUE(v) << path << ": " << BinkGetError();
    EXPECT_EQ(v->Frames, 12u);
    BinkGoto(v.get(), 9, 0);
    ASSERT_EQ(BinkDoFrame(v.get()), 1);
    EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 8);
  }
  platform::Install(std::move(fixtureBackend));
}

// A clip followed by zeros up to hundreds of megabytes (sparse) opens with its own frames and plays
// to its end, the reader going a bounded way into the zeros at each pass (the open's, then the
// decode's), never through them.
TEST_F(VideoTest, AZeroTailIsReadABoundedWayNotToTheFilesEnd) {
  ClipOptions o;
  o.frames = 12;
  o.toneHz = 441;
  for (const char* name : {"tail.mkv", "tail.avi", "tail.mov"}) {
    SCOPED_TRACE(name);
    const std::string path = Clip(name, o);
    const uint64_t clipBytes = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, uint64_t{256} << 20);
    const ReadBytes read;
    VideoPtr v = Open(path);
    ASSERT_TRUE(v) << BinkGetError();
    EXPECT_EQ(v->Frames, 12u);
    for (uint32_t frame = 1; frame <= 12; ++frame) {
      ASSERT_EQ(BinkDoFrame(v.get()), 1) << frame;
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), int(frame - 1));
      BinkNextFrame(v.get());
    }
    EXPECT_LE(read.total, 8 * clipBytes + (uint64_t{64} << 20)) << read.total;
  }
}

// A quit request ends an open, and a decode of many frames, at once: the open is refused, the
// decode reads no further and changes nothing. Once the request is taken, clips open and the
// decode goes on to the frame asked for.
TEST_F(VideoTest, AQuitRequestEndsAnOpenOrADecodeAtOnce) {
  ClipOptions o;
  o.frames = 300;
  o.keyInterval = 300;  // frame 300 is decoded from frame 1
  const std::string path = Clip("long.mkv", o);
  platform::Event quit;
  quit.type = platform::Event::Type::Quit;
  clock_->PushEvent(quit);
  EXPECT_FALSE(Open(path));
  EXPECT_NE(std::string(BinkGetError()).find("quits"), std::string::npos) << BinkGetError();
  // The request stays for the main loop to act on; once it is taken, clips open again.
  platform::Event taken;
  ASSERT_TRUE(clock_->PollEvent(taken));
  EXPECT_EQ(taken.type, platform::Event::Type::Quit);
  VideoPtr v = Open(path);
  ASSERT_TRUE(v);
  BinkGoto(v.get(), 300, 0);
  auto fixtureBackend = platform::Install(std::make_unique<QuitLater>(10));
  const uint64_t before = g_packets;
  EXPECT_EQ(BinkDoFrame(v.get()), 0);
  EXPECT_LE(g_packets - before, 10u);
  EXPECT_EQ(v->Frames, 300u);
  platform::Install(std::move(fixtureBackend));
  ASSERT_EQ(BinkDoFrame(v.get()), 1);
  EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 299 % 16);
}

// A picture larger than a clip may have (twice the largest screen the game draws each way) is
// refused from its header, before anything of it is decoded; the largest one plays, and a frame
// of it costs tens of megabytes at most.
TEST_F(VideoTest, APictureLargerThanAClipMayHaveIsRefusedUndecoded) {
  struct Case {
    const char* name;
    int width, height;
    bool opens;
  } cases[] = {
      {"over.avi", 2056, 1544, false},
      {"wide.mkv", 2056, 16, false},
      {"tall.mov", 16, 1544, false},
      {"largest.avi", 2048, 1536, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClipOptions o;
    o.width = k.width;
    o.height = k.height;
    o.frames = 2;
    const std::string path = Clip(k.name, o);
    const auto fileSize = int64_t(std::filesystem::file_size(path));
    VideoPtr v;
    const Cost cost = Measure([&] {
      v = Open(path);
      if (v) {
        EXPECT_EQ(BinkDoFrame(v.get()), 1);
      }
    });
    ASSERT_EQ(bool(v), k.opens) << BinkGetError();
    if (v) {
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get(), 2000, 1500)), 0);
      if (cost.peakBytes >= 0) {
        EXPECT_LT(cost.peakBytes, 48 << 20);
      }
      continue;
    }
    EXPECT_NE(std::string(BinkGetError()).find("more than 2048x1536"), std::string::npos) << BinkGetError();
    if (cost.peakBytes >= 0) {
      EXPECT_LT(cost.peakBytes, 4 << 20);
    }
    if (k.width * k.height > 1'000'000 && cost.readBytes >= 0) {
      EXPECT_LT(cost.readBytes, fileSize / 2);
    }
  }
}

// Packets that make no picture cost what a decoder holds at most: a clip whose first 1,000 packets
// decode to nothing ends before its first frame after 64 of them, not after reading them all in
// one call; and one that would make libav read 6,000 of them to learn its streams is refused
// after 5,000, before the open reads on.
TEST_F(VideoTest, PacketsThatMakeNoPictureEndTheClip) {
  ClipOptions o;
  o.frames = 3;
  o.codec = "mjpeg";  // its decoder learns the picture's format from a frame
  o.declaresRate = false;
  o.undecodablePackets = 1'000;
  VideoPtr v = Open(Clip("junk.mkv", o));
  ASSERT_TRUE(v) << BinkGetError();
  EXPECT_EQ(v->Frames, 1'003u);
  static std::vector<std::string> lines;
  lines.clear();
  BinkSetLogSink([](const char* line, bool readFailure) {
    EXPECT_FALSE(readFailure);
    lines.emplace_back(line);
  });
  const uint64_t before = g_packets;
  EXPECT_EQ(BinkDoFrame(v.get()), 0);
  EXPECT_LE(g_packets - before, 64u);
  EXPECT_EQ(v->Frames, 1u);
  BinkSetLogSink(nullptr);
  // The cut is said, once, for the log.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("junk.mkv cut short: frame 1 of 1003 does not decode"), std::string::npos) << lines[0];
  o.undecodablePackets = 6'000;
  const std::string path = Clip("probe.mkv", o);
  const uint64_t beforeProbe = g_packets;
  v = Open(path);
  EXPECT_FALSE(v) << v->Frames;
  EXPECT_NE(std::string(BinkGetError()).find("more than 5000 packets"), std::string::npos) << BinkGetError();
  EXPECT_EQ(g_packets, beforeProbe);
}

// Clip sound of any rate the decoder gives, mono or stereo, in each container, reaches the mixer
// resampled: as much of it as the frames done call for, the tone at its pitch and each side at its
// level. Sound at a rate no sound has is not played, with one note; the pictures are.
TEST_F(VideoTest, ClipSoundOfAnyRateIsResampled) {
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  ASSERT_TRUE(BinkSetSoundSystem(BinkOpenDirectSound, FSOUND_GetOutputHandle()));
  struct Case {
    int rate;
    int channels;
    const char* name;
    bool played;
  } cases[] = {
      {8'000, 1, "s.mkv", true},       {11'025, 2, "s.mkv", true},  {22'050, 1, "s.avi", true},
      {44'100, 2, "s.mov", true},      {48'000, 2, "s.mkv", true},  {96'000, 2, "s.mkv", true},
      {192'000, 2, "s.mkv", true},     {192'000, 1, "s.mkv", true}, {192'000, 2, "s.mov", true},
      {192'000, 2, "s.avi", true},     {384'000, 2, "s.mkv", true}, {100, 1, "s.mkv", false},
      {2'000'000, 1, "s.mkv", false},
  };
  // Five frames at 25 a second queue sound to the end of the sixth and two device buffers beyond.
  constexpr int kQueued = 6 * 1764 + 2048;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.channels) + " channels, " + k.name);
    ClipOptions o;
    o.width = 16;
    o.height = 16;
    o.frames = 10;
    o.toneHz = 441;
    o.soundRate = k.rate;
    o.soundChannels = k.channels;
    BinkSetFrameRate(25, 1);
    VideoPtr v = Open(Clip(k.name, o));
    ASSERT_TRUE(v) << BinkGetError();
    EXPECT_EQ(std::string(BinkGetError()).find("not played") != std::string::npos, !k.played) << BinkGetError();
    BinkSetSoundOnOff(v.get(), 1);
    for (int f = 0; f < 5; ++f) {
      ASSERT_EQ(BinkDoFrame(v.get()), 1);
      BinkNextFrame(v.get());
    }
    constexpr int kRendered = kQueued + 4410;
    std::vector<int16_t> out(size_t{kRendered} * 2);
    ASSERT_TRUE(platform::RenderAudio(out.data(), kRendered));
    int last = -1, crossings = 0, peak[2] = {0, 0};
    for (int i = 0; i < kRendered; ++i) {
      for (int side = 0; side < 2; ++side) {
        const int s = out[size_t(2 * i + side)];
        peak[side] = std::max(peak[side], std::abs(s));
        if (s != 0) last = i;
      }
      if (i > 0 && (out[size_t(2 * i)] >= 0) != (out[size_t(2 * i - 2)] >= 0)) ++crossings;
    }
    if (!k.played) {
      EXPECT_EQ(last, -1);
      continue;
    }
    EXPECT_NEAR(last + 1, kQueued, 20);
    EXPECT_NEAR(crossings, 2 * 441 * kQueued / 44100, 4);
    EXPECT_NEAR(peak[0], fixtures::ClipToneLevel(0), 400);
    EXPECT_NEAR(peak[1], fixtures::ClipToneLevel(k.channels == 1 ? 0 : 1), 400);
  }
  BinkSetSoundSystem(BinkOpenDirectSound, nullptr);
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

// Frames that stop decoding before the declared count end the clip at the last that decoded,
// reached in order or by a goto past them; it then loops on the frames it has.
TEST_F(VideoTest, AClipEndsAtTheLastFrameThatDecodes) {
  ClipOptions o;
  o.frames = 15;
  o.keyInterval = 5;
  o.declaredFrames = 100'000;
  const std::string path = Clip("cut.mov", o);
  VideoPtr v = Open(path);
  ASSERT_TRUE(v) << BinkGetError();
  EXPECT_EQ(v->Frames, 100'000u);
  for (uint32_t f = 1; f <= 15; ++f) {
    ASSERT_EQ(BinkDoFrame(v.get()), 1) << f;
    BinkNextFrame(v.get());
  }
  EXPECT_EQ(BinkDoFrame(v.get()), 0);
  EXPECT_EQ(v->Frames, 15u);
  EXPECT_EQ(v->FrameNum, 15u);
  EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 14);  // the last picture stays
  BinkNextFrame(v.get());
  EXPECT_EQ(v->FrameNum, 1u);
  ASSERT_EQ(BinkDoFrame(v.get()), 1);
  EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 0);
  v = Open(path);
  BinkGoto(v.get(), 50'000, 0);
  EXPECT_EQ(BinkDoFrame(v.get()), 0);
  EXPECT_EQ(v->Frames, 15u);
  EXPECT_EQ(v->FrameNum, 15u);
  ASSERT_EQ(BinkDoFrame(v.get()), 1);
  EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 14);
}

TEST_F(VideoTest, ClipSoundFollowsAGoto) {
  platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
  ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
  ASSERT_TRUE(BinkSetSoundSystem(BinkOpenDirectSound, FSOUND_GetOutputHandle()));
  ClipOptions o;
  o.toneHz = 441;
  o.frames = 10;
  BinkSetFrameRate(25, 1);
  VideoPtr v = Open(Clip("tone.mkv", o));
  ASSERT_TRUE(v);
  BinkSetSoundOnOff(v.get(), 1);
  // Where the queued sound ends: one frame is 44100 / 25 = 1764 mixer frames. A frame done queues
  // its sound through the next frame and two device buffers (2 x 1,024) beyond.
  constexpr int kAhead = 2 * 1764 + 2048;
  const auto queued = [] {
    std::vector<int16_t> out(size_t(8 * 1764) * 2);
    EXPECT_TRUE(platform::RenderAudio(out.data(), 8 * 1764));
    int last = -1;
    for (size_t i = 0; i < out.size(); i += 2)
      if (out[i] != 0) last = int(i / 2);
    return last + 1;
  };
  BinkDoFrame(v.get());
  BinkGoto(v.get(), 6, 0);
  BinkDoFrame(v.get());  // from frame 6: what frame 1 queued is dropped, frames 2 to 5 are skipped
  EXPECT_NEAR(queued(), kAhead, 20);
  BinkNextFrame(v.get());
  BinkDoFrame(v.get());  // frame 7 adds one frame's sound
  EXPECT_NEAR(queued(), 1764, 20);
  // Paused at the goto, the new sound waits for the resume.
  BinkPause(v.get(), 1);
  BinkGoto(v.get(), 2, 0);
  BinkDoFrame(v.get());
  EXPECT_EQ(queued(), 0);
  BinkPause(v.get(), 0);
  EXPECT_NEAR(queued(), kAhead, 20);
  v.reset();
  BinkSetSoundSystem(BinkOpenDirectSound, nullptr);
  FSOUND_Close();
  platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
}

TEST_F(VideoTest, OpensRefuseWhatIsNoVideo) {
  EXPECT_EQ(BinkOpen(nullptr, 0), nullptr);
  EXPECT_EQ(BinkOpen((folder_.Path() + "/none.mkv").c_str(), 0), nullptr);
  EXPECT_NE(std::string(BinkGetError()), "");
  ASSERT_TRUE(fixtures::WriteFile(folder_.Path() + "/junk.mkv", std::vector<uint8_t>(300, 0x42)));
  EXPECT_EQ(BinkOpen((folder_.Path() + "/junk.mkv").c_str(), 0), nullptr);
  // Calls on no video do nothing.
  EXPECT_TRUE(BinkWait(nullptr));
  EXPECT_EQ(BinkDoFrame(nullptr), 0);
  BinkNextFrame(nullptr);
  BinkClose(nullptr);
  EXPECT_EQ(BinkCopyToBuffer(nullptr, nullptr, 0, 0, 0, 0, 3), 1);
}

// The index of the longest clip the game plays (two hours at 30 frames a second) is read whole;
// a frame more is refused saying so, and so is a header whose index would take more than the
// block a header may ask for.
TEST_F(VideoTest, TheIndexOfATwoHourClipFitsItsCap) {
  struct Case {
    int declared;
    bool opens;
    const char* why;
  } cases[] = {
      {216'000, true, ""},
      {216'001, false, "an index of 216001 frames, more than 216000 frames (two hours at 30 frames a second)"},
      {2'000'000, false, "more than 216000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.declared);
    ClipOptions o;
    o.frames = 15;
    o.fps = 30;
    o.declaredFrames = k.declared;
    VideoPtr v = Open(Clip("long.mov", o));
    ASSERT_EQ(bool(v), k.opens) << BinkGetError();
    if (v) {
      EXPECT_EQ(v->Frames, uint32_t(k.declared));
      ASSERT_EQ(BinkDoFrame(v.get()), 1);
      EXPECT_EQ(fixtures::ClipFrameOfRed(Red(v.get())), 0);
    } else {
      EXPECT_NE(std::string(BinkGetError()).find(k.why), std::string::npos) << BinkGetError();
    }
  }
}

}  // namespace
