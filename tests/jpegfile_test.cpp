// JPEG pictures into surfaces: the same pixels as libjpeg gives directly, vertical centring,
// pictures larger than the surface, and corrupt, truncated or missing files as clean failures.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/JpegFile.h"
#include "gfx/Surface.h"
#include "platform/Jpeg.h"
#include "platform/Platform.h"
#include "tests/support/GuardedSurface.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/JpegWriter.h"

using testsupport::GuardedSurface;

namespace {

// Three bytes a pixel, which the tests compare byte for byte with libjpeg's red, green, blue
// output, without swapping channels.
const CPixelFormat kRgb(PixelFormatId::B8G8R8);

// The picture as libjpeg alone decodes it with the loader's settings: rows of red, green, blue.
std::vector<uint8_t> DecodeDirectly(const std::vector<uint8_t>& jpeg, uint32_t& width,
                                    uint32_t& height) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  // The handler has to be in place before the decompressor is created, since creation can already
  // report errors. The standard one ends the process on a fatal error, so this helper is only for
  // well-formed pictures.
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  // libjpeg reads straight from this memory without copying it, so the vector has to outlive the
  // decode.
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // These settings go between the header, whose reading resets them to defaults, and the start of
  // the decode, which fixes them. The fast inverse transform rounds differently from the default
  // one, so another choice here would break the exact comparisons.
  info.out_color_space = JCS_RGB;
  info.dct_method = JDCT_IFAST;
  info.quantize_colors = FALSE;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  std::vector<uint8_t> out(size_t{width} * height * 3);
  while (info.output_scanline < height) {
    // The read advances output_scanline, so the target is worked out afresh for each row: at a
    // width of 53, row 2 starts at byte 2 * 53 * 3 = 318.
    JSAMPROW row = out.data() + size_t{info.output_scanline} * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// Copies `count` pixels of row `y`, starting at pixel `from`, so that whole rows compare in one
// assertion. It counts three bytes a pixel and checks no bounds: use it on kRgb surfaces only,
// with from + count within the width.
std::vector<uint8_t> RowBytes(const CSurface& s, uint32_t y, uint32_t from, uint32_t count) {
  const uint8_t* p = s.Row(static_cast<int32_t>(y)) + size_t{from} * 3;
  return std::vector<uint8_t>(p, p + size_t{count} * 3);
}

class JpegFile : public ::testing::Test {
 protected:
  testsupport::TempFolder temp;
};

TEST_F(JpegFile, SamePixelsAsLibjpegAlone) {
  // Neither 53 nor 37 is a multiple of 8, so the blocks at the right and bottom edges are only
  // partly used.
  const auto jpeg = fixtures::JpegFile(53, 37, fixtures::JpegTestPicture(53, 37));
  uint32_t w = 0, h = 0;
  const auto direct = DecodeDirectly(jpeg, w, h);
  ASSERT_EQ(w, 53u);
  GuardedSurface g(53, 37, kRgb);
  ASSERT_TRUE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "same.jpg", jpeg), g.surface));
  for (uint32_t y = 0; y < h; ++y) {
    ASSERT_EQ(RowBytes(g.surface, y, 0, w),
              std::vector<uint8_t>(direct.begin() + y * w * 3, direct.begin() + (y + 1) * w * 3))
        << "row " << y;
  }
  EXPECT_TRUE(g.Intact());
  // The load must not leave the surface locked.
  EXPECT_EQ(g.surface.flags & CSurface::kLockBits, 0u);
}

TEST_F(JpegFile, ShorterPicturesAreCentredVertically) {
  struct Case {
    // The first row is half the spare height, rounded down: (480 - 400) / 2 = 40, and (10 - 7) / 2
    // = 1, which leaves one row above the picture and two below.
    uint32_t pictureHeight, surfaceHeight, firstRow;
  } cases[] = {{400, 480, 40}, {480, 480, 0}, {7, 10, 1}};
  for (const Case& c : cases) {
    const auto jpeg = fixtures::JpegFile(640, c.pictureHeight, fixtures::JpegTestPicture(640, c.pictureHeight));
    uint32_t w = 0, h = 0;
    const auto direct = DecodeDirectly(jpeg, w, h);
    GuardedSurface g(640, c.surfaceHeight, kRgb);
    // A known fill shows that the rows above and below the picture are left as they were, not
    // cleared.
    g.Fill(0xAB);
    ASSERT_TRUE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "short.jpg", jpeg), g.surface));
    for (uint32_t y = 0; y < c.surfaceHeight; ++y) {
      if (y >= c.firstRow && y < c.firstRow + h) {
        // Surface row y holds picture row y - firstRow; with firstRow 40, surface row 40 is
        // compared with the decoded bytes from 0.
        const size_t at = size_t{y - c.firstRow} * w * 3;
        ASSERT_EQ(RowBytes(g.surface, y, 0, w),
                  std::vector<uint8_t>(direct.begin() + static_cast<ptrdiff_t>(at),
                                       direct.begin() + static_cast<ptrdiff_t>(at + w * 3)))
            << "row " << y;
      } else {
        ASSERT_EQ(RowBytes(g.surface, y, 0, 640), std::vector<uint8_t>(640 * 3, 0xAB)) << "row " << y;
      }
    }
    EXPECT_TRUE(g.Intact());
  }
}

TEST_F(JpegFile, LargerPicturesAreCutAtTheSurface) {
  const auto jpeg = fixtures::JpegFile(100, 60, fixtures::JpegTestPicture(100, 60));
  uint32_t w = 0, h = 0;
  const auto direct = DecodeDirectly(jpeg, w, h);
  GuardedSurface g(64, 40, kRgb);
  ASSERT_TRUE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "large.jpg", jpeg), g.surface));
  for (uint32_t y = 0; y < 40; ++y) {
    // The cut keeps the top left corner, with no centring of a picture that is too tall. The
    // decoded rows are still 100 pixels wide, so row y starts at y * 300 and only its first 192
    // bytes are compared.
    ASSERT_EQ(RowBytes(g.surface, y, 0, 64),
              std::vector<uint8_t>(direct.begin() + y * w * 3, direct.begin() + y * w * 3 + 64 * 3))
        << "row " << y;
  }
  EXPECT_TRUE(g.Intact());
}

TEST_F(JpegFile, BadFilesFailCleanly) {
  const auto good = fixtures::JpegFile(32, 32, fixtures::JpegTestPicture(32, 32));
  std::vector<uint8_t> garbage = good;
  // The first 20 bytes stay, so the file still starts with the JPEG marker and the damage comes
  // later. XOR with a nonzero value changes every byte it touches.
  for (size_t i = 20; i < garbage.size(); i += 3) garbage[i] ^= 0x5A;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not a JPEG", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() * 2 / 3))},
      {"scrambled", garbage},
  };
  for (const Case& c : cases) {
    GuardedSurface g(32, 32, kRgb);
    // The pixels are not compared after a failure, only the result, the guards and the lock.
    EXPECT_FALSE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "bad.jpg", c.bytes), g.surface)) << c.name;
    EXPECT_TRUE(g.Intact()) << c.name;
    EXPECT_EQ(g.surface.flags & CSurface::kLockBits, 0u) << c.name;
  }
}

// A progressive picture is gone over whole at every scan, so scans cost work whatever their bytes:
// a picture of more scans than any encoder writes is refused at the limit (having read only the
// bytes before it), and a quit request ends any decode.
TEST_F(JpegFile, ScansPastTheLimitAndQuitRequestsStopTheDecode) {
  const auto samples = fixtures::JpegRgbSamples(fixtures::JpegTestPicture(32, 32));
  constexpr int kLimit = platform::kJpegMaxScans;
  struct Case {
    int scans;
    bool quit;
    bool loads;
  } cases[] = {{11, false, true}, {kLimit, false, true}, {kLimit + 1, false, false}, {2000, false, false},
               {100, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + (c.quit ? " scans, quit" : " scans"));
    const auto jpeg = fixtures::JpegProgressiveFile(32, 32, 3, samples, c.scans);
    auto backend = std::make_unique<platform::HeadlessBackend>();
    platform::Event quit;
    quit.type = platform::Event::Type::Quit;
    // The quit event is queued before the backend is handed over, so it is already waiting when
    // the decode starts.
    if (c.quit) backend->PushEvent(quit);
    // Install returns the backend it replaces, which is kept and put back after the load so that
    // the other tests do not run on this one.
    std::unique_ptr<platform::Backend> previous = platform::Install(std::move(backend));
    // The test opens the file itself because the loader leaves it open, so its position afterwards
    // tells how far the reading went.
    std::FILE* file = std::fopen(testsupport::WriteTempFile(temp, "scans.jpg", jpeg).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    GuardedSurface g(32, 32, kRgb);
    EXPECT_EQ(LoadJpegFileToSurface(file, "scans.jpg", g.surface), c.loads);
    const long read = std::ftell(file);
    std::fclose(file);
    platform::Install(std::move(previous));
    EXPECT_TRUE(g.Intact());
    // The decoder reads ahead by 4 KB at most.
    if (c.scans == 2000) {
      // Stopping before half of the file shows that the scans past the limit were not read first
      // and then refused.
      EXPECT_LT(read, static_cast<long>(jpeg.size() / 2));
    }
  }
}

TEST_F(JpegFile, MissingFileOrOtherDepthLeavesTheSurface) {
  GuardedSurface g(8, 8, kRgb);
  g.Fill(0x77);
  // Writing "x" gives a path in the test's folder; the suffix turns it into a name that was never
  // written.
  EXPECT_FALSE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "x", {}) + ".absent", g.surface));
  EXPECT_EQ(RowBytes(g.surface, 0, 0, 8), std::vector<uint8_t>(24, 0x77));
  const auto jpeg = fixtures::JpegFile(8, 8, fixtures::JpegTestPicture(8, 8));
  GuardedSurface deep(8, 8, CPixelFormat(PixelFormatId::X8R8G8B8));
  deep.Fill(0x77);
  // The picture is valid and of the right size, so the surface's 32-bit format is what makes this
  // load fail.
  EXPECT_FALSE(LoadJpegToSurface(testsupport::WriteTempFile(temp, "deep.jpg", jpeg), deep.surface));
  EXPECT_EQ(deep.Get(0, 0), 0x77777777u);
}

}  // namespace
