// The video layer on writer clips: counts and frame numbers, pacing on a stepped clock, pause,
// wrap, key frames and goto, every copy type, alpha, clipping, clip sound through the mixer, and
// the refusals of the open.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FSound.h"
#include "platform/Platform.h"
#include "platform/Video.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"

namespace {

using fixtures::ClipOptions;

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
  }
  void TearDown() override { platform::Install(std::move(previous_)); }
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
    const uint64_t before = platform::VideoPacketsRead();
    VideoPtr v = Open(path);
    ASSERT_TRUE(v) << name << " " << BinkGetError();
    EXPECT_EQ(platform::VideoPacketsRead(), before) << name;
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

// QuickTime sample tables that declare more frames than the file has bytes are refused before
// libav indexes them (two million in 141 KB had it build a 48 MB index at each open); a count the
// file can hold opens.
TEST_F(VideoTest, AQuickTimeClipDeclaringMoreFramesThanItsBytesIsRefused) {
  for (int declared : {2'000'000, 100'000}) {
    ClipOptions o;
    o.frames = 15;  // 141 KB
    o.declaredFrames = declared;
    const std::string path = Clip("claims.mov", o);
    VideoPtr v = Open(path);
    EXPECT_EQ(v != nullptr, uint64_t(declared) <= std::filesystem::file_size(path)) << declared;
    if (v) {
      EXPECT_EQ(v->Frames, uint32_t(declared));
    }
  }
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

}  // namespace
