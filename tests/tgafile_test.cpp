// TGA pictures: row order, run-length packets, depths, and every bad input refused cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/ZorConfig.h"
#include "app/ZorFile.h"
#include "gfx/Surface.h"
#include "gfx/TgaFile.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/TgaWriter.h"

using fixtures::TgaFile;
using fixtures::TgaHead;
using fixtures::TgaOptions;

namespace {

// Builds the value from the lowest byte up, so a pixel stored as 0x33 0x22 0x11 reads as 0x112233
// whatever the host's byte order. It takes no lock itself: the caller holds one while it reads.
uint32_t Pixel(const CSurface& s, uint32_t x, uint32_t y) {
  const uint8_t* p = s.Row(static_cast<int32_t>(y)) + size_t{x} * s.BytesPerPixel();
  uint32_t v = 0;
  for (uint32_t i = 0; i < s.BytesPerPixel(); ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// Gives the pixels from the top row down, left to right, as raw values in the surface's own
// format, so an expected list has to be written in that format. The cast is there because the
// guard changes the surface's flags while it is held and puts them back on return.
std::vector<uint32_t> Rows(const CMipMapSurface& s) {
  CMipMapSurface& m = const_cast<CMipMapSurface&>(s);
  CSurfaceLock lock(m, CSurfaceLock::kRead);
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) out.push_back(Pixel(s, x, y));
  }
  return out;
}

class TgaPicture : public ::testing::Test {
 protected:
  // Googletest builds a new fixture object for each test, so each gets a folder of its own,
  // removed when the object goes.
  testsupport::TempFolder temp;
  // Loads bytes through the file loader.
  TgaLoad Load(const std::vector<uint8_t>& bytes, CMipMapSurface& surface) {
    return LoadTgaFile(testsupport::WriteTempFile(temp, "picture.tga", bytes), surface);
  }
};

// The pixels are appended by hand to a bare header, so the expected order rests on literal bytes
// and not on how the writer orders rows. The three bytes of a pixel are equal, which keeps channel
// order out of this test.
TEST_F(TgaPicture, RowOrderFollowsTheDescriptor) {
  // 2 x 2, 24-bit, the file's first row: 1 2, second row: 3 4.
  const std::vector<uint8_t> pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  for (bool topToBottom : {false, true}) {
    TgaOptions o;
    o.topToBottom = topToBottom;
    auto bytes = TgaHead(2, 2, o);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    CMipMapSurface s;
    ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
    EXPECT_EQ(s.format, CPixelFormat(PixelFormatId::R8G8B8));
    // Without the flag the file's first row is the bottom one, so 3 4 come out above 1 2.
    const std::vector<uint32_t> want = topToBottom
                                           ? std::vector<uint32_t>{0x010101, 0x020202, 0x030303, 0x040404}
                                           : std::vector<uint32_t>{0x030303, 0x040404, 0x010101, 0x020202};
    EXPECT_EQ(Rows(s), want) << topToBottom;
  }
}

TEST_F(TgaPicture, RunLengthPackets) {
  // 0x83 and one pixel fill 4; 0x02 and three pixels copy them (a 7 x 1 picture).
  TgaOptions o;
  // In TGA, type 10 is run-length true colour; type 2 is the same without packets.
  o.imageType = 10;
  auto bytes = TgaHead(7, 1, o);
  // The top bit of a packet's first byte marks a run and the low seven bits hold the count less
  // one: 0x83 is a run of 3 + 1 = 4, 0x02 a raw packet of 2 + 1 = 3, together the 7 pixels of the
  // width.
  const std::vector<uint8_t> packets = {0x83, 9, 9, 9, 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  bytes.insert(bytes.end(), packets.begin(), packets.end());
  CMipMapSurface s;
  ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
  EXPECT_EQ(Rows(s), (std::vector<uint32_t>{0x090909, 0x090909, 0x090909, 0x090909, 0x010101,
                                            0x020202, 0x030303}));
}

TEST_F(TgaPicture, PacketsNeverRunPastThePictureAndShortFilesStop) {
  TgaOptions o;
  o.imageType = 10;
  o.bitsPerPixel = 32;
  // A run of 128 for a 3 x 2 picture, then more packets that must not be read.
  auto bytes = TgaHead(3, 2, o);
  // 0xFF asks for 127 + 1 = 128 pixels where the picture has 6. The run is cut at the sixth, and a
  // 5 in the result would show that the second packet had been read. The bytes 1 2 3 4 make
  // 0x04030201, lowest byte first.
  const std::vector<uint8_t> run = {0xFF, 1, 2, 3, 4, 0x7F, 5, 5, 5, 5};
  bytes.insert(bytes.end(), run.begin(), run.end());
  CMipMapSurface s;
  ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
  EXPECT_EQ(Rows(s), std::vector<uint32_t>(6, 0x04030201));
  // A raw packet of 128 for a 2 x 1 picture with only two pixels present.
  bytes = TgaHead(2, 1, o);
  // The packet promises 128 pixels of 4 bytes but 8 bytes follow, exactly the two the picture
  // needs, so the load succeeds without wanting the rest.
  const std::vector<uint8_t> raw = {0x7F, 1, 1, 1, 1, 2, 2, 2, 2};
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
  EXPECT_EQ(Rows(s), (std::vector<uint32_t>{0x01010101, 0x02020202}));
  // A file that ends inside the pixels leaves the rest of the picture at zero.
  bytes = TgaHead(4, 1, o);
  // The first 0x81 fills two pixels with 7s. The second has one byte of the four its pixel needs,
  // so that pixel is dropped whole and the last two stay zero. A file cut inside its pixels still
  // reports kOk.
  const std::vector<uint8_t> cut = {0x81, 7, 7, 7, 7, 0x81, 8};
  bytes.insert(bytes.end(), cut.begin(), cut.end());
  ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
  EXPECT_EQ(Rows(s), (std::vector<uint32_t>{0x07070707, 0x07070707, 0, 0}));
  // Uncompressed: the rows that are there are read.
  TgaOptions plain;
  plain.bitsPerPixel = 24;
  // With the top row first in the file, the one row present lands in rows[0] and rows[1]; in the
  // other order it would be the bottom row.
  plain.topToBottom = true;
  bytes = TgaHead(2, 2, plain);
  const std::vector<uint8_t> oneRow = {5, 5, 5, 6, 6, 6};
  bytes.insert(bytes.end(), oneRow.begin(), oneRow.end());
  ASSERT_EQ(Load(bytes, s), TgaLoad::kOk);
  const auto rows = Rows(s);
  EXPECT_EQ(rows[0], 0x050505u);
  EXPECT_EQ(rows[1], 0x060606u);
}

TEST_F(TgaPicture, DepthsAndFormats) {
  // Written as alpha, red, green, blue. The 0xF8 and 0x80 channels have their low three bits
  // clear, so they pass through five bits without loss, and the alphas 0xFF, 0x80 and 0 show where
  // the 16-bit alpha bit turns on.
  const std::vector<uint32_t> picture = {0xFFF80000, 0x8000F800, 0x000000F8, 0xFF808080};
  // At 15 bits 0xF8 red becomes 31 << 10 = 0x7C00; at 16 bits the alpha bit adds 0x8000, giving
  // 0xFC00, and it stays in the pixel although the format is R5G5B5. Types 1 and 9 at 24 and 32
  // bits are expected to load just as the true-colour types do.
  struct Case {
    uint8_t bits, type;
    PixelFormatId format;
    std::vector<uint32_t> want;
  } cases[] = {
      {15, 2, PixelFormatId::R5G5B5, {0x7C00, 0x03E0, 0x001F, 0x4210}},
      {16, 10, PixelFormatId::R5G5B5, {0xFC00, 0x83E0, 0x001F, 0xC210}},
      {24, 2, PixelFormatId::R8G8B8, {0xF80000, 0x00F800, 0x0000F8, 0x808080}},
      {32, 10, PixelFormatId::A8R8G8B8, picture},
      {24, 1, PixelFormatId::R8G8B8, {0xF80000, 0x00F800, 0x0000F8, 0x808080}},
      {32, 9, PixelFormatId::A8R8G8B8, picture},
  };
  for (const Case& c : cases) {
    TgaOptions o;
    o.bitsPerPixel = c.bits;
    o.imageType = c.type;
    CMipMapSurface s;
    ASSERT_EQ(Load(TgaFile(2, 2, picture, o), s), TgaLoad::kOk) << int(c.bits);
    EXPECT_EQ(s.format, CPixelFormat(c.format)) << int(c.bits);
    EXPECT_EQ(Rows(s), c.want) << int(c.bits) << " type " << int(c.type);
  }
}

// The id takes 17 bytes and the map 5 entries of 3 bytes, so the pixels start 32 bytes after the
// header. A reader that skipped either one wrongly would return those bytes as colours.
TEST_F(TgaPicture, IdFieldAndColourMapOfTrueColourFilesAreSkipped) {
  const std::vector<uint32_t> picture = {0x112233, 0x445566};
  TgaOptions o;
  o.id = "made by the tests";
  o.colourMapType = 1;
  o.colourMapLength = 5;
  o.colourMapEntryBits = 24;
  CMipMapSurface s;
  ASSERT_EQ(Load(TgaFile(2, 1, picture, o), s), TgaLoad::kOk);
  EXPECT_EQ(Rows(s), picture);
}

TEST_F(TgaPicture, RefusalsLeaveTheSurfaceAlone) {
  const std::vector<uint32_t> one = {0x123456};
  // A header with nothing after it: these cases must be decided from the header and the file's
  // length.
  const auto headOnly = [](uint16_t w, uint16_t h, TgaOptions o) { return TgaHead(w, h, o); };
  TgaOptions type3;
  type3.imageType = 3;
  TgaOptions depth12;
  depth12.bitsPerPixel = 12;
  // Type 1 is refused as a palette picture at 8 and 16 bits, while at 24 bits it loads (see
  // DepthsAndFormats): the depth decides, not the type alone.
  TgaOptions palette8;
  palette8.bitsPerPixel = 8;
  palette8.imageType = 1;
  palette8.colourMapType = 1;
  TgaOptions palette16;
  palette16.bitsPerPixel = 16;
  palette16.imageType = 1;
  palette16.colourMapType = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TgaLoad want;
  } cases[] = {
      {"type 3", TgaFile(1, 1, one, type3), TgaLoad::kUnsupported},
      {"12 bits", headOnly(1, 1, depth12), TgaLoad::kUnsupported},
      {"width 0", headOnly(0, 4, {}), TgaLoad::kUnsupported},
      {"height 0", headOnly(4, 0, {}), TgaLoad::kUnsupported},
      {"too wide", headOnly(kTgaMaxSide + 1, 1, {}), TgaLoad::kTooLarge},
      {"too tall", headOnly(1, 65535, {}), TgaLoad::kTooLarge},
      {"palette 8", headOnly(1, 1, palette8), TgaLoad::kPalette},
      {"palette 16", headOnly(1, 1, palette16), TgaLoad::kPalette},
      {"short header", std::vector<uint8_t>(17, 0), TgaLoad::kCannotOpen},
      // 18 bytes asking 12 MB: not even a fully packed picture could come out of the file.
      {"header of a huge picture", headOnly(kTgaMaxSide, kTgaMaxSide, {}), TgaLoad::kUnsupported},
  };
  for (const Case& c : cases) {
    CMipMapSurface s;
    // The target starts with a size and format that no case asks for, so the same block address
    // and width afterwards show that the refusal came before the surface was created anew.
    s.Create(3, 3, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
    const uint8_t* before = s.AlignedStart();
    EXPECT_EQ(Load(c.bytes, s), c.want) << c.name;
    EXPECT_EQ(s.AlignedStart(), before) << c.name;
    EXPECT_EQ(s.width, 3u) << c.name;
  }
  CMipMapSurface s;
  // Writing "x" first makes sure the folder is there, so what is missing is the file alone.
  EXPECT_EQ(LoadTgaFile(testsupport::WriteTempFile(temp, "x", {}) + ".absent", s), TgaLoad::kCannotOpen);
}

TEST_F(TgaPicture, PixelReaderRefusesASurfaceThatDoesNotMatch) {
  TgaOptions o;
  auto bytes = TgaFile(4, 4, std::vector<uint32_t>(16, 0x010203), o);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  TgaHeader h;
  ASSERT_TRUE(ReadTgaHeader(in, h));
  // One surface is a column too narrow in the right format, the other has the right size but 4
  // bytes a pixel instead of 3: size and depth must each be enough to refuse.
  CMipMapSurface small;
  small.Create(3, 4, CPixelFormat(PixelFormatId::R8G8B8), 0, 1);
  CMipMapSurface deeper;
  deeper.Create(4, 4, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
  for (CMipMapSurface* s : {&small, &deeper}) {
    CSurfaceLock lock(*s, CSurfaceLock::kWrite);
    EXPECT_FALSE(ReadTgaPixels(in, h, *s));
  }
}

}  // namespace

namespace {

class ZorFileTga : public ::testing::Test {
 protected:
  testsupport::TempFolder temp;
};

TEST_F(ZorFileTga, LoadsIntoTheRequestedFormat) {
  // 0xF8 in red and blue and 0xFC in green are the highest values that 5 and 6 bits keep whole.
  const std::vector<uint32_t> picture = {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFF808080, 0xFF000000, 0xFFFFFFFF};
  TgaOptions o;
  o.imageType = 10;
  const std::string path = testsupport::WriteTempFile(temp, "face.tga", TgaFile(3, 2, picture, o));
  // The file is 24-bit, so neither target matches its format and both loads have to convert.
  for (PixelFormatId id : {PixelFormatId::X8R8G8B8, PixelFormatId::R5G6B5}) {
    const CPixelFormat format(id);
    CMipMapSurface s;
    ASSERT_TRUE(ZorFile_LoadTgaFile(CString(path.c_str()), s, format));
    EXPECT_EQ(s.width, 3u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.format, format);
    std::vector<uint32_t> want;
    for (uint32_t c : picture) want.push_back(PackColor(format, c));
    EXPECT_EQ(Rows(s), want);
  }
}

TEST_F(ZorFileTga, RefusalsLeaveTheTargetAsItWas) {
  TgaOptions palette;
  palette.bitsPerPixel = 8;
  palette.imageType = 1;
  palette.colourMapType = 1;
  auto paletteFile = TgaHead(2, 2, palette);
  // Four one-byte indices for the 2 x 2 picture, so the pixels are present and the palette is the
  // reason for refusal.
  paletteFile.insert(paletteFile.end(), 4, 0);
  TgaOptions type3;
  type3.imageType = 3;
  for (const auto& bytes : {paletteFile, TgaFile(1, 1, {0x123456}, type3)}) {
    CMipMapSurface s;
    s.Create(5, 5, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
    const uint8_t* before = s.AlignedStart();
    EXPECT_FALSE(ZorFile_LoadTgaFile(CString(testsupport::WriteTempFile(temp, "bad.tga", bytes).c_str()), s,
                                     CPixelFormat(PixelFormatId::X8R8G8B8)));
    EXPECT_EQ(s.AlignedStart(), before);
    EXPECT_EQ(s.width, 5u);
  }
  CMipMapSurface s;
  EXPECT_FALSE(ZorFile_LoadTgaFile(CString(testsupport::TempFile(temp, "absent.tga").c_str()), s,
                                   CPixelFormat(PixelFormatId::X8R8G8B8)));
  // The count is taken after two refused files and one that was absent: none of these ways out may
  // leave a file open.
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

// The game's pictures (mini-game backgrounds, cube faces) are held to kTgaMaxSide a side and
// kTgaMaxFileBytes, checked before any pixel is read: the largest loads, the smallest past either
// is refused with one warning naming the file and the cap, the target as it was. A picture is
// decoded straight into its surface: in the caller's format nothing else is held, in another only
// the picture in its own format beside the result.
class ZorFileTgaCaps : public testsupport::ShellTest {};

TEST_F(ZorFileTgaCaps, TheLargestPictureLoadsAndTheSmallestPastTheCapIsRefused) {
  constexpr uint16_t kSide = kTgaMaxSide;
  TgaOptions rle;
  rle.imageType = 10;
  rle.bitsPerPixel = 32;
  // At 2048 a side the 32-bit pixels take 16777216 bytes, and even a packet byte before each one
  // makes 20971520, below the file cap of 22020096. The largest picture therefore meets the side
  // limit without breaking the other.
  const auto largest = TgaFile(kSide, kSide, std::vector<uint32_t>(size_t{kSide} * kSide, 0xFF204060), rle);
  const auto small = TgaFile(2, 2, std::vector<uint32_t>(4, 0xFF204060), rle);
  const CPixelFormat same(PixelFormatId::A8R8G8B8), other(PixelFormatId::R5G6B5);
  const size_t pixels = size_t{kSide} * kSide;
  // The file's 64 KB read buffer and the stream around it.
  constexpr size_t kReadBuffer = (1 << 16) + 4096;
  // The refused cases are allowed the read buffer and no more, so allocating a picture before
  // checking the caps would fail them. A converted load may hold 4 bytes a pixel as read plus 2
  // for the R5G6B5 result, 24 MB at the full side.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t length;  // the file made this long (sparse) when not 0
    CPixelFormat format;
    size_t mostHeld;  // bytes allocated while loading
    const char* cap;  // in the warning; null: the picture loads
  } cases[] = {
      {"largest, same format", largest, 0, same, pixels * 4 + kReadBuffer, nullptr},
      {"largest, converted", largest, 0, other, pixels * (4 + 2) + kReadBuffer, nullptr},
      {"one pixel wider", TgaHead(kSide + 1, 1, rle), 0, same, kReadBuffer, "au plus 2048"},
      {"one pixel taller", TgaHead(1, kSide + 1, rle), 0, other, kReadBuffer, "au plus 2048"},
      {"largest file", small, kTgaMaxFileBytes, same, kReadBuffer, nullptr},
      {"one byte more", small, kTgaMaxFileBytes + 1, same, kReadBuffer, "au plus 22020096"},
  };
  // Not undone here: the fixture's TearDown sets the defaults again.
  ZorConfig_Get().logFile = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name for each case, so a warning that names the file can be matched to the load that
    // caused it.
    const std::string name = "picture" + std::to_string(n++) + ".tga";
    const std::string path = folder_.Path() + "/" + name;
    ASSERT_TRUE(fixtures::WriteFile(path, c.bytes));
    // The added length reads as zeros behind a complete 2 x 2 picture, so the pixels still decode
    // and the length alone separates the last two cases.
    if (c.length != 0) std::filesystem::resize_file(path, c.length);
    CMipMapSurface s;
    s.Create(5, 5, other, 0, 1);
    const uint8_t* before = s.AlignedStart();
    // Cleared just before the load, so the count below holds the lines of this load alone.
    testsupport::CapturedLines().clear();
    bool loaded = false;
    const size_t held = testsupport::CountAllocatedBytes([&] {
                          loaded = ZorFile_LoadTgaFile(CString(path.c_str()), s, c.format);
                        }).total;
    EXPECT_EQ(loaded, c.cap == nullptr);
    EXPECT_LE(held, c.mostHeld);
    EXPECT_EQ(testsupport::CapturedLines().size(), c.cap == nullptr ? 0u : 1u);
    if (c.cap != nullptr) {
      // Stops the test when there is no line, since the next checks index the first one.
      ASSERT_EQ(testsupport::CapturedLines().size(), 1u);
      EXPECT_NE(testsupport::CapturedLines()[0].find(name), std::string::npos);
      EXPECT_NE(testsupport::CapturedLines()[0].find(c.cap), std::string::npos);
      EXPECT_EQ(s.AlignedStart(), before);
      EXPECT_EQ(s.width, 5u);
    } else {
      EXPECT_EQ(s.format, c.format);
      CSurfaceLock lock(s, CSurfaceLock::kRead);
      // The picture has one colour, so one pixel shows the conversion: 0x204060 in R5G6B5 is 4, 16
      // and 12, that is 0x220C.
      EXPECT_EQ(Pixel(s, s.width - 1, s.height - 1), PackColor(c.format, 0xFF204060));
    }
  }
}

}  // namespace
