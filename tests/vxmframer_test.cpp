// The frame reader and the stream wrapper: header checks, chunk walking, alpha runs and blend
// tables, callbacks, rewinding, vertical centring, the fatal reports, and faces read by the cube
// loader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorError.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "media/VxmFramer.h"
#include "media/VxmStream.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/VxmWriter.h"

namespace {

using namespace fixtures;

constexpr int kW = 128;

// An intra chunk of one flat colour (Y from `level`, no chroma) for a kW x h picture.
std::vector<uint8_t> FlatChunk(int h, int level) {
  VxmImageBuilder b;
  for (int i = 0; i < (kW / 8) * (h / 8); ++i) {
    b.Bits(0b110, 3);
    b.Symbol(static_cast<uint8_t>((level >> 4) & 15)), b.Symbol(static_cast<uint8_t>(level & 15)), b.Symbol(0);
    for (int s = 1; s < 3; ++s) b.Symbol(0), b.Symbol(0), b.Symbol(0);
  }
  return b.Build(-50);
}

std::istringstream Stream(const std::vector<uint8_t>& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

TEST(VxmFramerTest, HeaderFieldsAndRefusals) {
  CVxmFramer framer;
  EXPECT_TRUE(CVxmFramer::CheckVersion(112001));
  EXPECT_FALSE(CVxmFramer::CheckVersion(112000));
  auto good = Stream(VxmHeader(kW, 16, 3, 5000));
  ASSERT_TRUE(framer.Open(good, 16));
  EXPECT_EQ(framer.Width(), kW);
  EXPECT_EQ(framer.Height(), 16);
  EXPECT_EQ(framer.FrameCount(), 3);
  EXPECT_FLOAT_EQ(framer.Rate(), 25.0f);
  EXPECT_EQ(framer.RedMask(), 0xF800u);
  EXPECT_EQ(framer.ChannelSize(1), 6);
  struct Case {
    std::vector<uint8_t> bytes;
    int bits;
  } bad[] = {
      {VxmHeader(kW, 16, 1), 24},  {VxmHeader(kW, 16, 1), 8},   {VxmHeader(120, 16, 1), 32},
      {VxmHeader(1032, 16, 1), 32}, {VxmHeader(132, 16, 1), 32}, {VxmHeader(kW, 0, 1), 32},
      {VxmHeader(kW, 12, 1), 32},  {std::vector<uint8_t>(63, 0), 32},
  };
  for (Case& c : bad) {
    auto in = Stream(c.bytes);
    EXPECT_FALSE(framer.Open(in, c.bits)) << c.bits;
  }
}

TEST(VxmFramerTest, ChunksArePaddedTaggedAndChecked) {
  // Size 13 with padding 3 takes 16 bytes and carries a 5-byte payload.
  const std::vector<uint8_t> chunk = VxmChunk("ZZ", {1, 2, 3, 4, 5}, 3);
  ASSERT_EQ(chunk.size(), 16u);
  static std::vector<std::string> seen;
  seen.clear();
  auto callback = [](const uint8_t* tag, const uint8_t* payload, int32_t length, int32_t user) -> int32_t {
    seen.push_back(std::string(reinterpret_cast<const char*>(tag), 2) + ":" + std::to_string(length) + ":" +
                   std::to_string(payload[length - 1]) + ":" + std::to_string(user));
    return 0;
  };
  const std::vector<uint8_t> file = VxmFile(kW, 8, {VxmFrame({chunk, VxmChunk("IX", FlatChunk(8, 0))})});
  std::vector<uint32_t> out(kW * 8, 0x55);
  {
    CVxmFramer framer;
    framer.SetChunkCallback(callback, 7);  // opening clears it
    auto in = Stream(file);
    ASSERT_TRUE(framer.Open(in, 32));
    ASSERT_TRUE(framer.ReadFrame(out.data(), -1));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(out[0], 0x808080u);
  }
  CVxmFramer framer;
  auto in = Stream(file);
  ASSERT_TRUE(framer.Open(in, 32));
  framer.SetChunkCallback(callback, 7);
  ASSERT_TRUE(framer.ReadFrame(out.data(), -1));
  EXPECT_EQ(seen, std::vector<std::string>{"ZZ:5:5:7"});
  EXPECT_EQ(framer.FramesRead(), 1);

  // Frames that fail before anything is delivered.
  auto frameOf = [](std::vector<uint8_t> body) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(4 + body.size()));
    w.Bytes(body.data(), body.size());
    return w.Take();
  };
  std::vector<uint8_t> ix = VxmChunk("IX", FlatChunk(8, 40));
  std::vector<uint8_t> past = ix;
  past[0] = static_cast<uint8_t>(past[0] + 8);
  std::vector<uint8_t> tiny = ix;
  tiny[0] = 4, tiny[1] = 0;
  std::vector<uint8_t> overPadded = VxmChunk("ZZ", {}, 0);
  overPadded[7] = 3;
  std::vector<uint8_t> corrupt = VxmChunk("IX", std::vector<uint8_t>(24, 0));
  const std::vector<std::vector<uint8_t>> badFrames = {
      {0, 0, 0, 0},                                   // frame size 0
      {0xFF, 0xFF, 0, 0},                             // past the file
      frameOf(past),                                  // chunk past its frame
      frameOf(tiny),                                  // chunk under 8 bytes
      frameOf({ix.begin(), ix.end() - 2}),            // chunks not ending at the frame's end
      frameOf(overPadded),                            // padding larger than the data
      frameOf(corrupt),                               // the codec refuses the picture
      {1, 2},                                         // no size
  };
  for (size_t i = 0; i < badFrames.size(); ++i) {
    std::vector<uint8_t> bytes = VxmHeader(kW, 8, 1);
    bytes.insert(bytes.end(), badFrames[i].begin(), badFrames[i].end());
    auto s = Stream(bytes);
    CVxmFramer f;
    ASSERT_TRUE(f.Open(s, 32));
    std::vector<uint32_t> dest(kW * 8, 0x55);
    EXPECT_FALSE(f.ReadFrame(dest.data(), -1)) << i;
    EXPECT_EQ(dest[0], 0x55u) << i;
    EXPECT_EQ(f.FramesRead(), 0) << i;
  }
}

TEST(VxmFramerTest, AlphaRunsKeepCopyAndBlendAcrossRowEnds) {
  // 32 bits: levels 0, 16, 31 over a destination of 0 and a picture of grey 0x80.
  const std::vector<uint8_t> runs = VxmAlphaRuns({{100, 0}, {28, 16}, {200, 31}, {256, 31}, {256, 31}, {184, 0}});
  const std::vector<uint8_t> file = VxmFile(kW, 8, {VxmFrame({VxmChunk("AL", runs)}), VxmFrame({VxmChunk("IX", FlatChunk(8, 0))})});
  const int pitch = kW + 8;
  std::vector<uint32_t> dest(size_t(pitch) * 8, 0);
  CVxmFramer framer;
  auto in = Stream(file);
  ASSERT_TRUE(framer.Open(in, 32));
  framer.SetBlend(true);
  ASSERT_TRUE(framer.ReadFrame(dest.data(), pitch));  // the runs wait for the next picture
  EXPECT_EQ(dest[0], 0u);
  ASSERT_TRUE(framer.ReadFrame(dest.data(), pitch));
  EXPECT_EQ(dest[99], 0u);                          // level 0 keeps
  EXPECT_EQ(dest[100], uint32_t(0x80 * 128 >> 8) * 0x010101u);  // level 16: 0x40
  EXPECT_EQ(dest[127], 0x404040u);                  // the level-16 run ends the row
  EXPECT_EQ(dest[128], 0u);                         // the gap between rows is not touched
  EXPECT_EQ(dest[size_t(pitch)], 0x808080u);        // level 31 starts the next row
  EXPECT_EQ(dest[size_t(pitch) * 7 + 127], 0u);     // the last run: level 0
  // 32-bit blend of byte 0 under 255 at level 16 gives 127.
  const uint32_t src = 0xFF, d0 = 0;
  uint32_t d = d0;
  VxmBlendRuns32(&src, &d, VxmAlphaRuns({{1, 16}}).data(), 2, 1, 1, 1);
  EXPECT_EQ(d, 127u);
  // Runs beyond their payload or the picture stop there.
  uint32_t many[4] = {1, 1, 1, 1};
  const uint32_t pic[4] = {9, 9, 9, 9};
  VxmBlendRuns32(pic, many, VxmAlphaRuns({{2, 31}, {200, 31}}).data(), 3, 2, 1, 2);
  EXPECT_EQ(std::vector<uint32_t>(many, many + 4), (std::vector<uint32_t>{9, 9, 1, 1}));
}

TEST(VxmFramerTest, SixteenBitBlendTablesScaleEachChannel) {
  for (int bits : {15, 16}) {
    const VxmBlendTables& t = VxmGetBlendTables(bits);
    for (int level : {1, 16, 30}) {
      const uint32_t s = 31 - uint32_t(level);
      const uint16_t white = bits == 15 ? 0x7FFF : 0xFFFF;
      const uint32_t v = t.high[level][white >> 8] + t.low[level][white & 0xFF];
      const uint32_t redShift = bits == 15 ? 10 : 11;
      EXPECT_EQ(v >> redShift, 31 * s >> 5) << bits << " " << level;
      EXPECT_EQ(v & 31, 31 * s >> 5) << bits << " " << level;
    }
  }
  // The two layouts' tables differ and both stay available.
  EXPECT_NE(VxmGetBlendTables(15).high[5][0x7C], VxmGetBlendTables(16).high[5][0x7C]);
  uint16_t d = 0x0000;
  const uint16_t s = 0x1234;
  VxmBlendRuns16(&s, &d, VxmAlphaRuns({{1, 10}}).data(), 2, 1, 1, 1, VxmGetBlendTables(16));
  EXPECT_EQ(d, 0x1234);  // S + scaled black
}

class VxmStreamTest : public testsupport::ShellTest {
 protected:
  struct Exited {
    int code;
  };
  void SetUp() override {
    ShellTest::SetUp();
    previous_ = CApplication::SetExitFunction([](int code) { throw Exited{code}; });
  }
  void TearDown() override {
    CApplication::SetExitFunction(previous_);
    ZorError_ClearFatal();
    ShellTest::TearDown();
  }
  // Six frames, frame i flat at level 8 i.
  void WriteSix(const std::string& name, int h) {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(VxmFrame({VxmChunk("IX", FlatChunk(h, 8 * i))}));
    ASSERT_TRUE(WriteFile(folder_.Path() + "/" + name, VxmFile(kW, static_cast<uint16_t>(h), frames)));
  }
  template <typename F>
  bool Fatal(F f) {
    try {
      f();
    } catch (const Exited& e) {
      ZorError_ClearFatal();
      return e.code == 1;
    }
    return false;
  }
  CApplication::ExitFunction previous_ = nullptr;
};

TEST_F(VxmStreamTest, SevenReadsOfSixFramesWrapAndCentre) {
  WriteSix("six.vxm", 480);
  CVxmStream stream;
  stream.Open("six.vxm", 32, false);
  ASSERT_TRUE(stream.IsOpen());
  CMipMapSurface surface(kW, 483, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  uint32_t firstGrey = 0;
  for (int i = 0; i < 7; ++i) {
    std::fill(surface.buffer, surface.buffer + surface.RowBytes() * 483, uint8_t{0x77});
    stream >> surface;
    uint32_t p[4];
    std::memcpy(&p[0], surface.Row(0), 4);
    std::memcpy(&p[1], surface.Row(1), 4);
    std::memcpy(&p[2], surface.Row(481), 4);
    std::memcpy(&p[3], surface.Row(482), 4);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[2], 0u);
    EXPECT_EQ(p[3], 0x77777777u);
    if (i == 0) firstGrey = p[1];
    if (i == 6) {
      EXPECT_EQ(p[1], firstGrey);
      EXPECT_EQ(stream.Delivered(), 1);
    } else if (i > 0) {
      EXPECT_NE(p[1], firstGrey) << i;
    }
  }
  stream.Close();
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

TEST_F(VxmStreamTest, FifteenAndSixteenBitSurfaces) {
  WriteSix("six.vxm", 8);
  for (auto [bits, id] : {std::pair{15, PixelFormatId::R5G5B5}, {16, PixelFormatId::R5G6B5}}) {
    CVxmStream stream;
    stream.Open("six.vxm", bits, false);
    CMipMapSurface surface(kW, 8, CPixelFormat(id), 0, 1);
    stream >> surface;
    uint16_t p;
    std::memcpy(&p, surface.Row(3), 2);
    EXPECT_EQ(p, bits == 16 ? (16u << 11 | 32u << 5 | 16u) : (16u << 10 | 16u << 5 | 16u)) << bits;
  }
}

TEST_F(VxmStreamTest, FatalReports) {
  WriteSix("six.vxm", 8);
  CMipMapSurface good(kW, 8, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CMipMapSurface narrow(kW - 8, 8, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CMipMapSurface shorter(kW, 4, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CMipMapSurface wide16(kW, 8, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
  EXPECT_TRUE(Fatal([] { CVxmStream s; s.Open("", 32, false); }));
  EXPECT_TRUE(Fatal([] { CVxmStream s; s.Open("six.vxm", 8, false); }));
  EXPECT_TRUE(Fatal([] { CVxmStream s; s.Open("none.vxm", 32, false); }));
  EXPECT_TRUE(Fatal([&] { CVxmStream s; s >> good; }));
  // 24 bits opens silently and fails at the first read.
  EXPECT_TRUE(Fatal([&] {
    CVxmStream s;
    s.Open("six.vxm", 24, false);
    EXPECT_FALSE(s.IsOpen());
    s >> good;
  }));
  EXPECT_TRUE(Fatal([&] { CVxmStream s; s.Open("six.vxm", 32, false); s >> wide16; }));
  EXPECT_TRUE(Fatal([&] { CVxmStream s; s.Open("six.vxm", 32, false); s >> narrow; }));
  EXPECT_TRUE(Fatal([&] { CVxmStream s; s.Open("six.vxm", 32, false); s >> shorter; }));
  EXPECT_TRUE(testsupport::CapturedLines().size() > 0);
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

TEST_F(VxmStreamTest, HeaderSizeIsCheckedAgainstTheSurfaceBeforePicturesAreMade) {
  // A 64-byte header asking 1024 x 65528 and one small frame: its pictures would take 2 x 268 MB.
  const std::vector<std::vector<uint8_t>> frames = {VxmFrame({VxmChunk("IX", FlatChunk(8, 16))})};
  ASSERT_TRUE(WriteFile(folder_.Path() + "/tall.vxm", VxmFile(1024, 65528, frames)));
  CMipMapSurface face(1024, 1024, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CVxmStream tall;
  tall.Open("tall.vxm", 32, false);
  ASSERT_TRUE(tall.IsOpen());
  EXPECT_EQ(tall.Framer().PictureBytes(), 0u);
  EXPECT_TRUE(Fatal([&] { tall >> face; }));
  EXPECT_EQ(tall.Framer().PictureBytes(), 0u);
  tall.Close();
  // A stream that fits makes its two pictures when its first frame is read.
  WriteSix("six.vxm", 8);
  CMipMapSurface fits(kW, 8, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  CVxmStream six;
  six.Open("six.vxm", 32, false);
  EXPECT_EQ(six.Framer().PictureBytes(), 0u);
  six >> fits;
  EXPECT_EQ(six.Framer().PictureBytes(), 2u * kW * 8 * 4);
}

// A frame may hold a few pictures (each decoded) with their alpha runs, and side chunks: no more
// than kVxmMostFramePictures pictures of the stream's size can need, every block at its costliest,
// and a fixed room for side chunks. A frame declaring more is refused with one warning before any
// of it is read or held, and ends the reader; one at the bound reads. A frame of more pictures
// than that is refused before any is decoded.
TEST_F(VxmStreamTest, AFrameLargerThanItsPicturesCanNeedIsRefusedBeforeItIsHeld) {
  constexpr int kH = 128;
  const std::vector<uint8_t> header = VxmHeader(kW, kH, 6);
  CVxmFramer sizes;
  auto in = Stream(header);
  ASSERT_TRUE(sizes.Open(in, 32));
  const size_t most = sizes.MostFrameBytes();
  // 128 x 128: 256 blocks of at most 75 control bits, 16 vector words (32 bytes), 16 motion codes
  // (24 bytes) and 576 coefficient symbols (288 bytes); two bytes of alpha runs a pixel.
  const size_t picture = 8 + (24 + 256 * 75 / 8 + 256 * (32 + 24 + 288)) + 8 + 2 * kW * kH;
  EXPECT_EQ(most, 4u + kVxmMostFramePictures * picture + kVxmMostSideBytes);
  const std::vector<uint8_t> ix = VxmChunk("IX", FlatChunk(kH, 40));
  const std::vector<uint8_t> alpha = VxmChunk("AL", std::vector<uint8_t>(2 * kW * kH / 256, 0));
  // The picture and a filler chunk, making a frame of `bytes`.
  auto frameOf = [&](size_t bytes) {
    return VxmFile(kW, kH, {VxmFrame({ix, VxmChunk("ZZ", std::vector<uint8_t>(bytes - 4 - ix.size() - 8))})});
  };
  // `count` pictures, each after its alpha runs, and a side chunk of 256 KB (larger than one
  // picture of this size can need).
  auto pictures = [&](size_t count) {
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < count; ++i) chunks.insert(chunks.end(), {alpha, ix});
    chunks.push_back(VxmChunk("ZZ", std::vector<uint8_t>(256 * 1024, 7)));
    return VxmFile(kW, kH, {VxmFrame(chunks)});
  };
  // The frame's size field only, the file made as long as it says without writing it.
  constexpr uint32_t kHuge = 64u << 20;
  std::vector<uint8_t> huge = header;
  ByteWriter size;
  size.U32(kHuge);
  const std::vector<uint8_t> field = size.Take();
  huge.insert(huge.end(), field.begin(), field.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t length;
    bool reads;
    bool closes;
  } cases[] = {
      {"two pictures and a side chunk", pictures(2), 0, true, false},
      {"the most pictures", pictures(kVxmMostFramePictures), 0, true, false},
      {"one picture more", pictures(kVxmMostFramePictures + 1), 0, false, false},
      {"at the bound", frameOf(most), 0, true, false},
      {"past it", frameOf(most + 4), 0, false, true},
      {"64 MB", huge, 64 + size_t{kHuge}, false, true},
  };
  ZorConfig_Get().logFile = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Path() + "/frame.vxm";
    ASSERT_TRUE(WriteFile(path, c.bytes));
    if (c.length > 0) std::filesystem::resize_file(path, c.length);
    testsupport::CapturedLines().clear();
    CVxmFramer framer;
    ASSERT_TRUE(framer.Open(path.c_str(), 32));
    std::vector<uint32_t> out(kW * kH, 0x55);
    bool read = false;
    const size_t largest = testsupport::CountAllocatedBytes([&] { read = framer.ReadFrame(out.data(), -1); }).largest;
    EXPECT_EQ(read, c.reads);
    EXPECT_EQ(framer.IsOpen(), !c.closes);
    EXPECT_EQ(out[0] != 0x55u, c.reads);
    EXPECT_EQ(Logged("frame of"), !c.reads);
    EXPECT_EQ(Logged("frame.vxm"), !c.reads);
    EXPECT_EQ(testsupport::CapturedLines().size(), c.reads ? 0u : 1u);
    // What a frame at the bound holds; one refused by its size holds nothing of it.
    EXPECT_LE(largest, c.closes ? size_t{1} << 16 : most);
    EXPECT_FALSE(framer.ReadFrame(out.data(), -1));
  }
}

}  // namespace
