// The JP6 library's JPEG codec: the quality a level gives, progress reports, grey streams and
// palettes, the encoder's inputs, and the picture's writing side (chunks, finishing, reopening).
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstring>
#include <string>
#include <vector>

#include "panorama/Jp6File.h"
#include "panorama/JpegCodec.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/Jp6Writer.h"

namespace {

// Copies the text into unsigned bytes, so that values of 0x80 and above compare and shift as 128
// to 255 instead of turning negative where char is signed.
std::vector<uint8_t> ReadAll(const std::string& path) {
  const std::string text = testsupport::ReadWholeFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Reads four bytes with the lowest first, so 01 00 02 00 gives 0x20001. Each byte is widened to 32
// bits before its shift, which keeps a top byte of 0x80 or more out of a signed int. Nothing
// checks the range: at + 3 must lie inside b.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}

// Red, green, blue rows of the JPEG writer's test picture.
std::vector<uint8_t> RgbPicture(uint32_t width, uint32_t height) {
  return fixtures::JpegRgbSamples(fixtures::JpegTestPicture(width, height));
}

// Shared by the tests because Record is a plain function with no object to write to. Clear it just
// before the call being measured, or earlier reports are counted too.
std::vector<int> g_reports;
void Record(uint32_t user, int8_t percent) {
  // 77 is the progressUser value the progress test sets, so this shows that the value reaches the
  // callback unchanged.
  EXPECT_EQ(user, 77u);
  g_reports.push_back(percent);
}

class JpegCodec : public ::testing::Test {
 protected:
  // A writer with its picture set, ready for Create.
  void Describe(CJp6File& jp6, std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    // A fatal assertion needs a void function and returns from Describe alone; the calling test
    // carries on after it.
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    jp6.ownsBuffers = false;
    jp6.width = width;
    jp6.height = height;
    jp6.bitsPerPixel = 24;
    // The picture only borrows the vector's memory, so the vector must neither be resized nor
    // destroyed while jp6 still encodes from it.
    jp6.pixels = pixels.data();
  }
  std::string Path(const char* name) const { return temp.Path() + "/" + name; }

  testsupport::TempFolder temp;
};

TEST_F(JpegCodec, LevelSetsTheQualityAndSaveKeepsLibjpegsDefault) {
  constexpr uint32_t kW = 40, kH = 24;
  auto pixels = RgbPicture(kW, kH);
  const auto picture = fixtures::JpegTestPicture(kW, kH);
  // The quality is 100 minus the level: level 10 gives 90. At level 100 the result is 0, which
  // libjpeg itself raises to 1, on both sides of the comparison.
  struct Case {
    int32_t level;
    int quality;
  } cases[] = {{0, 100}, {100, 0}, {10, 90}};
  for (const Case& c : cases) {
    CJp6File jp6;
    Describe(jp6, pixels, kW, kH);
    jp6.level = c.level;
    ASSERT_TRUE(jp6.Create(Path("level.jp6").c_str()));
    ASSERT_TRUE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
    jp6.Finish();
    const auto bytes = ReadAll(Path("level.jp6"));
    // The face table starts at byte 14, and an entry holds its chunk's offset 4 bytes in. The
    // chunk has four bytes ahead of its size field, then the JPEG stream from byte 8.
    const uint32_t offset = U32At(bytes, 14 + 4);
    const uint32_t size = U32At(bytes, offset + 4);
    // The size counts its own four bytes plus the stream: a 1000-byte stream would store 1004. The
    // chunk reaches the end of the file because only one face was written.
    ASSERT_EQ(offset + 4 + size, bytes.size());
    const std::vector<uint8_t> stream(bytes.begin() + offset + 8, bytes.end());
    EXPECT_EQ(stream, fixtures::JpegFile(kW, kH, picture, c.quality)) << "level " << c.level;
  }
  // Save gives its new codec no level: libjpeg's default quality, 75.
  CJp6File jp6;
  Describe(jp6, pixels, kW, kH);
  // Level 0 would give quality 100 if Save used it, so a match with quality 75 below proves that
  // it is ignored.
  jp6.level = 0;
  ASSERT_TRUE(jp6.Create(Path("save.jp6").c_str()));
  ASSERT_TRUE(jp6.Save());
  EXPECT_EQ(jp6.Codec()->GetLevel(), -1);
  jp6.Close();
  const auto bytes = ReadAll(Path("save.jp6"));
  ASSERT_GT(bytes.size(), CJp6File::kHeaderSize);
  // Save puts the stream directly after the header, with no chunk fields in between, unlike
  // WriteChunk.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + CJp6File::kHeaderSize, bytes.end()),
            fixtures::JpegFile(kW, kH, picture, 75));
}

TEST_F(JpegCodec, ProgressReportsEachDistinctPercentOnce) {
  struct Case {
    uint32_t height;
    std::vector<int> expected;
  };
  std::vector<int> everyPercent;
  for (int p = 0; p <= 100; ++p) everyPercent.push_back(p);
  // One row jumps straight from 0 to 100. With 250 rows each row adds 0.4 percent, so no whole
  // percent is skipped, and the two or three rows that share one must report it once.
  const Case cases[] = {{1, {0, 100}}, {250, everyPercent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    auto pixels = RgbPicture(2, c.height);
    // Encoding: once when the input is prepared, then once per row.
    CJp6File writer;
    Describe(writer, pixels, 2, static_cast<int32_t>(c.height));
    writer.progressEnabled = true;
    writer.progress = Record;
    writer.progressUser = 77;
    // The last percent belongs to the class, not to one codec, so a value left by earlier work
    // could hide the first report here.
    CJp6Codec::ResetLastPercent();
    g_reports.clear();
    ASSERT_TRUE(writer.Create(Path("progress.jp6").c_str()));
    // Three faces: the third written is the first read.
    for (int k = 0; k < 3; ++k) {
      // There is no reset between faces: the previous one ended at 100, so the 0 that opens the
      // next counts as a change and is reported again.
      g_reports.clear();
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindFace, nullptr, 0));
      EXPECT_EQ(g_reports, c.expected) << "face " << k;
    }
    writer.Finish();
    // Decoding: once after the header, then once per row.
    CJp6File reader;
    ASSERT_TRUE(reader.CheckVersion("v2.00.00"));
    reader.progressEnabled = true;
    reader.progress = Record;
    reader.progressUser = 77;
    ASSERT_TRUE(reader.Open(Path("progress.jp6").c_str()));
    std::vector<uint8_t> face(pixels.size());
    // Cleared after Open, so that only the reports of ReadFace are compared.
    g_reports.clear();
    ASSERT_TRUE(reader.ReadFace(face.data()));
    EXPECT_EQ(g_reports, c.expected);
  }
  CJp6Codec::ResetLastPercent();
}

TEST_F(JpegCodec, GreyStreamsFillOnlyAPaletteThePictureHolds) {
  constexpr uint32_t kSide = 16;
  std::vector<uint8_t> grey(kSide * kSide);
  // 16 x 16 gives 256 pixels, so each grey value from 0 to 255 occurs exactly once and the cast
  // never wraps.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i);
  fixtures::Jp6Face face;
  face.jpeg = fixtures::JpegFileOfSamples(kSide, kSide, 1, grey, 100);
  fixtures::Jp6Options options;
  options.version = 0x20000;
  options.width = options.height = kSide;
  const std::string path =
      testsupport::WriteTempFile(temp, "grey.jp6", fixtures::Jp6File(options, {face, face, face}));
  for (bool withPalette : {false, true}) {
    CJp6File jp6;
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    ASSERT_TRUE(jp6.Open(path.c_str()));
    ASSERT_TRUE(jp6.Codec()->Seek(jp6.Face(1).offset, false));  // file entry 0
    // ReadHeader has to come before Decode: it sets the depth and byte size that tell how large
    // the pixel buffer must be, here 256 bytes at one byte per pixel.
    ASSERT_TRUE(jp6.ReadHeader());
    EXPECT_TRUE(jp6.grey);
    EXPECT_EQ(jp6.bitsPerPixel, 8);
    EXPECT_EQ(jp6.byteSize, int64_t{kSide} * kSide);
    // The palette has 256 entries of four bytes. The 0xCD fill marks bytes nobody has written.
    std::vector<uint8_t> pixels(kSide * kSide), palette(1024, 0xCD);
    jp6.pixels = pixels.data();
    jp6.palette = withPalette ? palette.data() : nullptr;
    ASSERT_TRUE(jp6.Decode());
    for (size_t i = 0; i < grey.size(); ++i) ASSERT_NEAR(pixels[i], grey[i], 2) << i;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = palette.data() + i * 4;
      if (withPalette) {
        ASSERT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 0) << i;
      } else {
        // Entry 205 would have 0xCD as its first byte even in a filled palette; its fourth byte
        // would then be 0, so checking both tells the cases apart.
        ASSERT_TRUE(e[0] == 0xCD && e[3] == 0xCD) << i;
      }
    }
    // The vectors are declared after jp6 and destroyed before it, so their pointers are taken back
    // while they are still valid.
    jp6.pixels = nullptr;
    jp6.palette = nullptr;
  }
}

TEST_F(JpegCodec, EncoderTakesEightAndTwentyFourBitPictures) {
  constexpr uint32_t kSide = 16;
  // 8 bits: each byte becomes a grey pixel; swap and bottom-up turn 24-bit rows.
  std::vector<uint8_t> grey(kSide * kSide);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i % kSide) * 16);
  CJp6File jp6;
  ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
  jp6.ownsBuffers = false;
  jp6.width = jp6.height = kSide;
  jp6.bitsPerPixel = 24;
  ASSERT_TRUE(jp6.Create(Path("depths.jp6").c_str()));
  // Changed only after Create, so a grey face goes into a file that was created as 24-bit.
  jp6.bitsPerPixel = 8;
  jp6.pixels = grey.data();
  ASSERT_TRUE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  jp6.bitsPerPixel = 16;
  // The refused face still uses up its entry: grey is 0, this one 1, and the 24-bit picture below
  // becomes 2, which is why it is read first.
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrColour);
  // Clears the colour error, so that a later check sees only what its own call set.
  jp6.SetLastError(0);
  // Blue, green, red rows, bottom row first.
  jp6.bitsPerPixel = 24;
  std::vector<uint8_t> bgr(kSide * kSide * 3);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // Picture row 0 goes to buffer row 15, and row 15 to buffer row 0.
      uint8_t* p = bgr.data() + ((kSide - 1 - y) * kSide + x) * 3;
      p[0] = static_cast<uint8_t>(y * 16);  // blue grows downwards
      p[1] = 0x80;
      p[2] = static_cast<uint8_t>(x * 16);  // red grows rightwards
    }
  }
  jp6.pixels = bgr.data();
  // Both settings are made after the grey face was written, so they apply from the next face on.
  jp6.Codec()->SetSwapRB(1);
  jp6.Codec()->SetBottomUp(1);
  ASSERT_TRUE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  jp6.pixels = nullptr;
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrInternal);
  jp6.Finish();

  CJp6File reader;
  ASSERT_TRUE(reader.CheckVersion("v2.00.00"));
  ASSERT_TRUE(reader.Open(Path("depths.jp6").c_str()));
  std::vector<uint8_t> face(kSide * kSide * 3);
  ASSERT_TRUE(reader.ReadFace(face.data()));  // entry 2: the 24-bit picture, read top row first
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint8_t* p = face.data() + (y * kSide + x) * 3;
      // Red must follow x and blue must follow y. Without the swap the two would trade places, and
      // without the turn the top row would have blue near 240 instead of 0. The margin allows for
      // JPEG's loss.
      ASSERT_NEAR(p[0], x * 16, 12) << x << "," << y;
      ASSERT_NEAR(p[2], y * 16, 12) << x << "," << y;
    }
  }
  ASSERT_TRUE(reader.ReadFace(face.data()));  // entry 0: the grey picture
  for (size_t i = 0; i < grey.size(); ++i) {
    // The grey face is read back as three bytes per pixel, so its first and third bytes must both
    // carry the grey value.
    ASSERT_NEAR(face[i * 3], grey[i], 3) << i;
    ASSERT_NEAR(face[i * 3 + 2], grey[i], 3) << i;
  }
}

TEST_F(JpegCodec, WritingRefusesWhatCannotBeStored) {
  auto pixels = RgbPicture(8, 8);
  CJp6File jp6;
  Describe(jp6, pixels, 8, 8);
  jp6.bitsPerPixel = 32;
  EXPECT_FALSE(jp6.Create(Path("bits.jp6").c_str()));
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrColour);
  jp6.bitsPerPixel = 24;
  jp6.SetLastError(0);
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindFace, pixels.data(), 1));  // no file
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrNoFile);
  ASSERT_TRUE(jp6.Create(Path("w.jp6").c_str()));
  const uint8_t data[2] = {1, 2};
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindZbf, data, 2));  // before the first face
  EXPECT_FALSE(jp6.BeginChunk("LONG"));
  ASSERT_TRUE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  // With a file open and a face written, what remains to refuse is the input itself: no data, a
  // size of zero, and a kind of 512.
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindZbf, nullptr, 2));
  EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindAlpha, data, 0));
  EXPECT_FALSE(jp6.WriteChunk(512, data, 2));
  ASSERT_TRUE(jp6.WriteChunk(CJp6File::kKindFace, nullptr, 0));
  EXPECT_EQ(jp6.Face(0).flags & 0x180u, 0u);  // the refused extra chunks marked nothing
  jp6.Finish();
  const auto bytes = ReadAll(Path("w.jp6"));
  // Six 16-byte entries fill bytes 14 to 109. Each holds its own size, the chunk's offset, its
  // length and its flags; the flags run from 0x41 for entry 0 to 0x60 for entry 5. All six are
  // present though only two faces were written.
  for (int k = 0; k < 6; ++k) {
    const size_t at = 14 + 16 * static_cast<size_t>(k);
    EXPECT_EQ(U32At(bytes, at), 16u);
    EXPECT_EQ(U32At(bytes, at + 12), 0x40u | (1u << k)) << k;
    if (k >= 2) {
      EXPECT_EQ(U32At(bytes, at + 4), 0u) << k;  // never written
      EXPECT_EQ(U32At(bytes, at + 8), 0u) << k;
    }
  }
  EXPECT_EQ(U32At(bytes, 14 + 4), CJp6File::kHeaderSize);
  // The first face ends exactly where the second begins, and the second ends with the file, so the
  // refused chunks left no stray bytes.
  EXPECT_EQ(U32At(bytes, 14 + 8), U32At(bytes, 30 + 4) - CJp6File::kHeaderSize);
  EXPECT_EQ(U32At(bytes, 30 + 4) + U32At(bytes, 30 + 8), bytes.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("JP6\0", 4));
  EXPECT_EQ(U32At(bytes, 4), 0x20001u);
  EXPECT_EQ(bytes[12], 24);
  EXPECT_EQ(bytes[13], 6);
}

TEST_F(JpegCodec, OpenAndCreateCloseAFileStillOpen) {
  const std::string path =
      testsupport::WriteTempFile(temp, "ok.jp6", fixtures::Jp6TestFile(8));
  CJp6File jp6;
  ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
  ASSERT_TRUE(jp6.Open(path.c_str()));
  // Kept but never used or compared: the second Open closes this file, and the C library may hand
  // out the same address again.
  std::FILE* first = jp6.File();
  ASSERT_TRUE(jp6.Open(path.c_str()));
  EXPECT_NE(jp6.File(), nullptr);
  (void)first;
  std::vector<uint8_t> face(8 * 8 * 3);
  ASSERT_TRUE(jp6.ReadFace(face.data()));
  jp6.bitsPerPixel = 24;
  jp6.pixels = face.data();
  ASSERT_TRUE(jp6.Create(Path("new.jp6").c_str()));
  // The ReadFace above had moved on in the old file; Create starts the count again from 0.
  EXPECT_EQ(jp6.CurrentFace(), 0);
  jp6.Close();
  EXPECT_EQ(jp6.File(), nullptr);
  // Closing twice is allowed; the second call finds no file and records that as the error.
  jp6.Close();
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrNoFile);
  // face is destroyed before jp6, so the pointer must not outlive it.
  jp6.pixels = nullptr;
}

TEST_F(JpegCodec, IsMyFormatLooksAtTwoBytesAndStays) {
  const auto jpeg = fixtures::JpegFile(8, 8, fixtures::JpegTestPicture(8, 8));
  fixtures::Jp6Face face;
  face.jpeg = jpeg;
  fixtures::Jp6Options options;
  options.version = 0x20000;
  options.width = options.height = 8;
  const std::string path = testsupport::WriteTempFile(temp, "u.jp6", fixtures::Jp6File(options, {face}));
  CJp6File jp6;
  ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
  ASSERT_TRUE(jp6.Open(path.c_str()));
  CJp6Codec& codec = *jp6.Codec();
  ASSERT_TRUE(codec.Seek(CJp6File::kHeaderSize, false));
  EXPECT_TRUE(codec.IsMyFormat());
  // The two bytes looked at are given back, so a caller can go on to read the header from the same
  // place.
  EXPECT_EQ(codec.Tell(), static_cast<int64_t>(CJp6File::kHeaderSize));
  EXPECT_EQ(codec.Remaining(), static_cast<int64_t>(jpeg.size()));
  ASSERT_TRUE(codec.Seek(0, false));
  // The file begins with the letters JP6, not with the FF D8 that opens a JPEG stream.
  EXPECT_FALSE(codec.IsMyFormat());
  ASSERT_TRUE(codec.Seek(0, true));
  // The single face is the last thing in the file, so this position is its final byte and the
  // two-byte look cannot be completed.
  ASSERT_TRUE(codec.Seek(static_cast<int64_t>(CJp6File::kHeaderSize + jpeg.size() - 1), false));
  EXPECT_FALSE(codec.IsMyFormat());  // one byte left
}

}  // namespace
