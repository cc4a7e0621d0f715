// JP6 panorama files: reading order of both versions, faces decoded as libjpeg alone decodes
// them, writing and reading back with extra chunks, the codes of every failure, and broken files
// ending in clean failures.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panorama/Jp6File.h"
#include "panorama/JpegCodec.h"
#include "tests/support/OutsideLink.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/Jp6Writer.h"

namespace {

// Most faces here are 24 pixels square: a row of three-byte pixels is 72 bytes, already a multiple
// of four, so the expected buffers can be built without row padding.
constexpr int kSize = 24;

// A stream as libjpeg alone decodes it with its defaults: rows of red, green, blue.
std::vector<uint8_t> DecodeDirectly(const std::vector<uint8_t>& jpeg, uint32_t* width = nullptr,
                                    uint32_t* height = nullptr) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The output sizes are set by jpeg_start_decompress, so they can't be used earlier. A 24 by 24
  // colour face gives rows of 72 bytes and 1728 bytes in all.
  const size_t row = size_t{info.output_width} * static_cast<size_t>(info.output_components);
  std::vector<uint8_t> out(row * info.output_height);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer has to be worked out again
    // on each pass.
    JSAMPROW p = out.data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &p, 1);
  }
  if (width != nullptr) *width = info.output_width;
  if (height != nullptr) *height = info.output_height;
  // libjpeg accepts the finish call once the last row has been read, which the loop above ensures.
  // The sizes are copied out before the decoder is destroyed.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// Exchanges the first and third byte of each pixel, the order ReadFace gives with swapRB on. The
// vector is taken by value, so the caller's copy stays as it was.
std::vector<uint8_t> Swapped(std::vector<uint8_t> rgb) {
  // Written as i + 2 < size, not i < size - 2, because the size is unsigned and subtracting from a
  // short vector's size would wrap.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}

// Reverses the order of the rows but not the bytes inside them, to match what bottomUp delivers.
// rowBytes must not be zero, as it is a divisor.
std::vector<uint8_t> UpsideDown(const std::vector<uint8_t>& rows, size_t rowBytes) {
  std::vector<uint8_t> out;
  // The test comes before the decrement, so with 24 rows y runs from 23 down to 0 and the loop
  // ends without the unsigned counter being used after it wraps.
  for (size_t y = rows.size() / rowBytes; y-- > 0;) {
    out.insert(out.end(), rows.begin() + static_cast<ptrdiff_t>(y * rowBytes),
               rows.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
  }
  return out;
}

// Header settings for a square picture. The default, 0x20001, is the chunked version 2; 0x20000 is
// version 2 without chunks and 0x10000 is version 1.
fixtures::Jp6Options Options(uint32_t version = 0x20001, uint16_t size = kSize) {
  fixtures::Jp6Options o;
  o.version = version;
  o.width = size;
  o.height = size;
  return o;
}

class Jp6File : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return testsupport::WriteTempFile(temp, name, bytes);
  }
  // An opened reader with swap on and bottom-up off, as the cube loader sets it.
  bool OpenReader(CJp6File& jp6, const std::string& path) {
    if (!jp6.CheckVersion("v2.00.00")) return false;
    if (!jp6.Open(path.c_str())) return false;
    jp6.swapRB = true;
    jp6.bottomUp = false;
    return true;
  }
  // One face of 24 * 24 * 3 = 1728 bytes. The fill is a known value so that bytes the reader
  // leaves alone can be told from those it writes.
  std::vector<uint8_t> FaceBuffer(uint8_t fill = 0xCD) const {
    return std::vector<uint8_t>(size_t{kSize} * kSize * 3, fill);
  }

  // googletest builds a new fixture for each test, so each has its own folder. It outlives the
  // readers and writers declared in the test body, which are destroyed first.
  testsupport::TempFolder temp;
};

// Compares byte for byte, which works because both sides decode the same stream; the expected side
// is then swapped to match swapRB.
TEST_F(Jp6File, ReadsVersion2FacesInCubeOrderAsLibjpegDecodesThem) {
  const auto faces = fixtures::Jp6TestFaces(kSize);
  for (uint32_t version : {0x20001u, 0x20000u}) {
    const std::string path = Write("v2.jp6", fixtures::Jp6File(Options(version), faces));
    CJp6File jp6;
    ASSERT_TRUE(OpenReader(jp6, path));
    EXPECT_EQ(jp6.width, kSize);
    EXPECT_EQ(jp6.height, kSize);
    // Indexed by read, giving the file entry expected: the first ReadFace delivers entry 2, the
    // second entry 0, the third entry 5. ReadFace takes no index and moves on by itself.
    const int order[6] = {2, 0, 5, 1, 3, 4};
    for (int k = 0; k < 6; ++k) {
      auto buffer = FaceBuffer();
      ASSERT_TRUE(jp6.ReadFace(buffer.data())) << "face " << k << " code " << jp6.GetLastError();
      EXPECT_EQ(buffer, Swapped(DecodeDirectly(faces[order[k]].jpeg))) << "face " << k;
    }
    EXPECT_EQ(jp6.GetLastError(), 0);
  }
  // Swap off, bottom-up on: the stream's red, green, blue, its last row first.
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, Write("v2.jp6", fixtures::Jp6File(Options(), faces))));
  jp6.swapRB = false;
  jp6.bottomUp = true;
  auto buffer = FaceBuffer();
  ASSERT_TRUE(jp6.ReadFace(buffer.data()));
  // Entry 2 is the face read first, so a single read is enough to check both settings.
  EXPECT_EQ(buffer, UpsideDown(DecodeDirectly(faces[2].jpeg), kSize * 3));
}

TEST_F(Jp6File, WritesFacesAndExtraChunksThatReadBack) {
  const std::string path = temp.Path() + "/written.jp6";
  // Keeps the source pictures beyond the writer's life, since the read-back below compares with
  // each of them.
  std::vector<std::vector<uint8_t>> pictures;
  {
    CJp6File writer;
    ASSERT_TRUE(writer.CheckVersion("v2.00.00"));
    // The pixels handed over below belong to the vectors in pictures, which free them themselves,
    // so the writer must not treat them as its own.
    writer.ownsBuffers = false;
    writer.width = kSize;
    writer.height = kSize;
    writer.bitsPerPixel = 24;
    ASSERT_TRUE(writer.Create(path.c_str()));
    for (int k = 0; k < 6; ++k) {
      pictures.push_back(fixtures::JpegRgbSamples(fixtures::Jp6FacePicture(kSize, k)));
      writer.pixels = pictures.back().data();
      // The last argument depends on the kind: for a face it is the compression level, for the two
      // extra kinds below it is the number of bytes.
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindFace, writer.pixels, 0)) << k;
      // The first byte is the number of the face as written, so the read-back can tell which face
      // a chunk was attached to.
      const std::vector<uint8_t> zbf = {static_cast<uint8_t>(k), 1, 2, 3, 4};
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindZbf, zbf.data(), 5));
      // Two runs, three pixels of 0x10 and two of 0x80 + k, cover five pixels in total. The second
      // value again marks the face.
      const auto al = fixtures::Jp6AlphaRuns({{3, 0x10}, {2, static_cast<uint8_t>(0x80 + k)}});
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindAlpha, al.data(), static_cast<int32_t>(al.size())));
    }
    // Finish has to come before the file is opened for reading below; File() being null afterwards
    // shows that the writer has let go of it.
    writer.Finish();
    EXPECT_EQ(writer.File(), nullptr);
  }
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, path));
  jp6.swapRB = false;
  const int written[6] = {2, 0, 5, 1, 3, 4};  // third, first, sixth, second, fourth, fifth
  for (int k = 0; k < 6; ++k) {
    auto buffer = FaceBuffer();
    ASSERT_TRUE(jp6.ReadFace(buffer.data())) << k;
    // Lossy, so the face is told by the picture it is closest to (level 0: quality 100).
    int closest = -1;
    // A mean difference between bytes can't exceed 255, so the first picture compared always
    // replaces this starting value.
    double best = 1e9;
    for (int p = 0; p < 6; ++p) {
      double sum = 0;
      for (size_t i = 0; i < buffer.size(); ++i) sum += std::abs(int{buffer[i]} - int{pictures[p][i]});
      if (sum / static_cast<double>(buffer.size()) < best) {
        best = sum / static_cast<double>(buffer.size());
        closest = p;
      }
    }
    EXPECT_EQ(closest, written[k]) << "face " << k;
    EXPECT_LT(best, 3.0) << "face " << k;
    std::vector<uint8_t> zbf(5, 0);
    // ReadExtra works on the face read last, so it has to follow that face's ReadFace and come
    // before the next one.
    ASSERT_TRUE(jp6.ReadExtra(zbf.data(), CJp6File::kKindZbf, zbf.size()));
    EXPECT_EQ(zbf, (std::vector<uint8_t>{static_cast<uint8_t>(written[k]), 1, 2, 3, 4}));
    // Room for six pixels where the runs cover five, so the sixth must keep its 0. The alpha goes
    // to the last byte of each four-byte pixel.
    std::vector<uint8_t> argb(6 * 4, 0);
    ASSERT_TRUE(jp6.ReadExtra(argb.data(), CJp6File::kKindAlpha, argb.size()));
    // For the first face read, written[0] is 2, so the fourth and fifth pixels must be 0x82.
    const uint8_t last = static_cast<uint8_t>(0x80 + written[k]);
    const uint8_t alphas[6] = {0x10, 0x10, 0x10, last, last, 0};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(argb[p * 4 + 3], alphas[p]) << "pixel " << p;
  }
}

// The writer never writes through a symbolic link at its path: the file it leads to stays.
TEST_F(Jp6File, CreateRefusesASymbolicLink) {
  testsupport::OutsideLink link(temp.Path() + "/linked.jp6");
  CJp6File writer;
  // Version text, size and depth are the ones that succeed in the writing test, so the refusal
  // below comes down to the link.
  ASSERT_TRUE(writer.CheckVersion("v2.00.00"));
  writer.width = kSize;
  writer.height = kSize;
  writer.bitsPerPixel = 24;
  EXPECT_FALSE(writer.Create(link.Link().c_str()));
  EXPECT_EQ(writer.File(), nullptr);
  // The target is compared after the failed Create, so a refusal that came after opening and
  // emptying the file would show here.
  EXPECT_TRUE(link.TargetUnchanged());
  EXPECT_TRUE(link.StillALink());
}

// On a picture that has not validated, each call that reports a result must give false and leave
// the error code at 0, so the code alone does not tell a caller why nothing happened.
TEST_F(Jp6File, OnlyTheLibraryVersionTextValidatesAndAnInvalidPictureDoesNothing) {
  const std::string path = Write("ok.jp6", fixtures::Jp6TestFile(kSize));
  const std::string created = temp.Path() + "/created.jp6";
  struct Case {
    const char* text;
    // One text is a character short and one a character long, so matching just a prefix is not
    // enough; null must be refused without being read.
    bool valid;
  } cases[] = {{"v2.00.00", true}, {"v2.00.0", false}, {"v2.00.000", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    CJp6File jp6;
    EXPECT_EQ(jp6.CheckVersion(c.text), c.valid) << (c.text ? c.text : "null");
    if (c.valid) continue;
    jp6.ownsBuffers = false;
    jp6.bitsPerPixel = 24;
    auto buffer = FaceBuffer();
    EXPECT_FALSE(jp6.Open(path.c_str()));
    EXPECT_FALSE(jp6.ReadFace(buffer.data()));
    EXPECT_FALSE(jp6.ReadExtra(buffer.data(), CJp6File::kKindAlpha, buffer.size()));
    EXPECT_FALSE(jp6.ReadHeader());
    EXPECT_FALSE(jp6.Decode());
    EXPECT_FALSE(jp6.Save());
    EXPECT_FALSE(jp6.Create(created.c_str()));
    EXPECT_FALSE(jp6.WriteChunk(CJp6File::kKindFace, buffer.data(), 1));
    // Close and Finish report nothing, so what is checked is that they can be called with no file
    // open and set no error code.
    jp6.Close();
    jp6.Finish();
    EXPECT_EQ(jp6.GetLastError(), 0);
    EXPECT_EQ(jp6.File(), nullptr);
  }
}

TEST_F(Jp6File, UnknownVersionsAndMagicAreRefused) {
  const auto faces = fixtures::Jp6TestFaces(8);
  struct Case {
    uint32_t version;
    const char* magic;
  } cases[] = {{0x20002, "JP6"}, {0x10001, "JP6"}, {0, "JP6"}, {0x20001, "JP5"}, {0x10000, "JPG"}};
  for (const Case& c : cases) {
    auto options = Options(c.version, 8);
    options.magic = c.magic;
    CJp6File jp6;
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    // The path string is a temporary that lives until the end of the full expression, so its
    // c_str() stays valid while Open runs.
    EXPECT_FALSE(jp6.Open(Write("bad.jp6", fixtures::Jp6File(options, faces)).c_str()));
    EXPECT_EQ(jp6.GetLastError(), kJp6ErrSource) << std::hex << c.version << " " << c.magic;
    EXPECT_EQ(jp6.File(), nullptr);
  }
}

// A cube face is at most kJp6MaxFaceSide texels: a header asking more is refused at the open,
// before any face is read, its size kept for the caller's message; the largest opens.
TEST_F(Jp6File, FacesOverTheSideCapAreRefusedAtTheOpen) {
  // The streams stay 8 by 8 whatever the header claims, so the row that opens shows that Open
  // judges the header and leaves the face streams to ReadFace.
  const auto faces = fixtures::Jp6TestFaces(8);
  constexpr int32_t kSide = kJp6MaxFaceSide;
  struct Case {
    int32_t width, height;
    bool opens;
  } cases[] = {{kSide, kSide, true}, {kSide + 1, 8, false}, {8, kSide + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto options = Options(0x20001, 8);
    // The header field has 16 bits. If the cap were raised to 65535, one more would wrap to 0 here
    // and the width check below would fail.
    options.width = static_cast<uint16_t>(c.width);
    options.height = static_cast<uint16_t>(c.height);
    CJp6File jp6;
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    EXPECT_EQ(jp6.Open(Write("side.jp6", fixtures::Jp6File(options, faces)).c_str()), c.opens);
    EXPECT_EQ(jp6.width, c.width);
    EXPECT_EQ(jp6.height, c.height);
    if (!c.opens) {
      EXPECT_EQ(jp6.GetLastError(), kJp6ErrDecompress);
      EXPECT_EQ(jp6.File(), nullptr);
    }
  }
}

TEST_F(Jp6File, Version1FilesReadTheirOffsetsInCubeOrder) {
  const auto faces = fixtures::Jp6TestFaces(kSize);
  const auto bytes = fixtures::Jp6File(Options(0x10000), faces);
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, Write("v1.jp6", bytes)));
  // Version 1 stores its faces in another order than version 2: the first read is entry 4, then 5,
  // 0, 1, 2 and 3.
  const int order[6] = {4, 5, 0, 1, 2, 3};
  for (int k = 0; k < 6; ++k) {
    uint32_t offset = 0;
    // The six four-byte offsets start at byte 16 of the file, so entry 4, expected first, is taken
    // from byte 32.
    std::memcpy(&offset, bytes.data() + 16 + 4 * order[k], 4);
    EXPECT_EQ(jp6.Face(k).offset, offset) << k;
    // Each face gets 0x40 plus one bit for its place in reading order: 0x41 for the first, 0x60
    // for the sixth. The table is already filled after Open, before a face is read.
    EXPECT_EQ(jp6.Face(k).flags, 0x40u | (1u << k)) << k;
  }
  for (int k = 0; k < 6; ++k) {
    auto buffer = FaceBuffer();
    ASSERT_TRUE(jp6.ReadFace(buffer.data())) << k;
    EXPECT_EQ(buffer, Swapped(DecodeDirectly(faces[order[k]].jpeg))) << k;
  }
  std::vector<uint8_t> extra(64);
  // Reading extras is refused for this version, even after its faces have been read.
  EXPECT_FALSE(jp6.ReadExtra(extra.data(), CJp6File::kKindAlpha, extra.size()));
}

TEST_F(Jp6File, ReadingStopsAfterSixFacesAndAtAForeignChunk) {
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, Write("ok.jp6", fixtures::Jp6TestFile(kSize))));
  auto buffer = FaceBuffer();
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(jp6.ReadFace(buffer.data()));
  // Plants a code first, so the checks after it show that a seventh read fails without setting a
  // code or moving the face counter past 6.
  jp6.SetLastError(kJp6ErrStream);
  EXPECT_FALSE(jp6.ReadFace(buffer.data()));
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrStream);
  EXPECT_EQ(jp6.CurrentFace(), 6);

}

TEST_F(Jp6File, ABadFaceIsPassedOverAndTheFacesAfterItRead) {
  // The second face read (file entry 0) spoilt in turn; every other face reads as stored.
  const auto faces = fixtures::Jp6TestFaces(kSize);
  // spoil is a plain function pointer, so the lambdas in the table can't capture anything. A code
  // of 0 means that the code is not checked for that row.
  struct Case {
    const char* name;
    void (*spoil)(fixtures::Jp6Face&);
    int32_t code;
  } cases[] = {
      {"foreign chunk tag", [](fixtures::Jp6Face& f) { f.tag = "ZBF"; }, 0},
      {"no JPEG header", [](fixtures::Jp6Face& f) { f.jpeg = {1, 2, 3, 4, 5, 6, 7, 8}; }, kJp6ErrDecompress},
      {"JPEG header cut short", [](fixtures::Jp6Face& f) { f.jpeg.resize(20); }, kJp6ErrDecompress},
  };
  const int order[6] = {2, 0, 5, 1, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row spoils a fresh copy; otherwise the damage would carry over to the next case and to
    // the expected pixels.
    auto spoilt = faces;
    c.spoil(spoilt[0]);
    CJp6File jp6;
    ASSERT_TRUE(OpenReader(jp6, Write("bad.jp6", fixtures::Jp6File(Options(), spoilt))));
    for (int k = 0; k < 6; ++k) {
      auto buffer = FaceBuffer();
      if (k == 1) {
        EXPECT_FALSE(jp6.ReadFace(buffer.data()));
        if (c.code != 0) {
          EXPECT_EQ(jp6.GetLastError(), c.code);
        }
      } else {
        ASSERT_TRUE(jp6.ReadFace(buffer.data())) << "face " << k;
        EXPECT_EQ(buffer, Swapped(DecodeDirectly(faces[order[k]].jpeg))) << "face " << k;
      }
      // The counter moves on after a failed read as well, and that is why the next call gets the
      // face after the bad one.
      EXPECT_EQ(jp6.CurrentFace(), k + 1);
    }
  }
}

TEST_F(Jp6File, FacesReadOnlyTheirOwnBytesIntoFourBytePixels) {
  // Each face's stream alone is read, whatever follows it (extra chunks, other faces, a trailer);
  // four-byte pixels are libjpeg's own bytes with the fourth set, rows apart by the pitch.
  auto faces = fixtures::Jp6TestFaces(kSize);
  // Goes just into the chunked file; the other versions are written from unchanged faces. The JPEG
  // streams are the same, so faces still serves for the expected pixels.
  faces[0].extras = {{"ZBF", std::vector<uint8_t>(100, 7), {}}};
  for (uint32_t version : {0x20001u, 0x20000u, 0x10000u}) {
    SCOPED_TRACE(version);
    // For version 1 this comes to 4, 5, 0, 1, 2, 3 and for both kinds of version 2 to 2, 0, 5, 1,
    // 3, 4; the fourth read is entry 1 in either.
    const int order[6] = {version == 0x10000 ? 4 : 2, version == 0x10000 ? 5 : 0, version == 0x10000 ? 0 : 5,
                          1, version == 0x10000 ? 2 : 3, version == 0x10000 ? 3 : 4};
    auto options = Options(version);
    options.trailer.assign(300, 0x55);
    CJp6File jp6;
    ASSERT_TRUE(OpenReader(jp6, Write("faces.jp6", fixtures::Jp6File(options, version == 0x20001 ? faces : fixtures::Jp6TestFaces(kSize)))));
    // Rows of 96 pixel bytes and 12 spare ones, 108 in all. A reader that ignored the pitch would
    // put the second row in the wrong place.
    const int32_t pitch = kSize * 4 + 12;
    for (int k = 0; k < 6; ++k) {
      std::vector<uint8_t> rows(size_t{pitch} * kSize, 0xCD);
      // Alternates between two values that both differ from the 0xCD fill, so a fourth byte left
      // unset can't pass for a set one.
      const uint8_t fourth = k % 2 == 0 ? 0 : 0xFF;
      ASSERT_TRUE(jp6.ReadFaceInto(rows.data(), pitch, fourth)) << k;
      const auto& stream = faces[static_cast<size_t>(order[k])].jpeg;
      // Chunked: the chunk's stream; unchunked version 2: up to the next face (the last one runs
      // into the trailer).
      if (version == 0x20001 || (version == 0x20000 && order[k] != 5)) {
        EXPECT_EQ(static_cast<const CJpegCodec*>(jp6.Codec())->BufferSize(), stream.size()) << k;
      }
      const std::vector<uint8_t> want = Swapped(DecodeDirectly(stream));
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          // The reader's rows are a pitch apart while the expected ones are packed: for x 2 and y
          // 1 that is byte 108 + 8 = 116 against (24 + 2) * 3 = 78.
          const uint8_t* p = rows.data() + size_t(y) * pitch + 4 * size_t(x);
          const uint8_t* w = want.data() + (size_t(y) * kSize + size_t(x)) * 3;
          ASSERT_TRUE(p[0] == w[0] && p[1] == w[1] && p[2] == w[2] && p[3] == fourth) << k << " " << x << "," << y;
        }
        for (int i = kSize * 4; i < pitch; ++i) ASSERT_EQ(rows[size_t(y) * pitch + size_t(i)], 0xCD);
      }
    }
  }
}

// A row of an odd number of pixels: the last pixel's fourth byte is set too, and nothing past the
// row is written.
TEST_F(Jp6File, OddWidthFourBytePixelsSetEveryFourthByte) {
  constexpr int kOdd = 23;
  auto faces = fixtures::Jp6TestFaces(kOdd);
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, Write("odd.jp6", fixtures::Jp6File(Options(0x20001, kOdd), faces))));
  // 23 pixels take 92 bytes and 5 spare ones follow, a pitch of 97. The last fourth byte is at 91,
  // and 92 to 96 must keep the fill.
  const int32_t pitch = kOdd * 4 + 5;
  // Each pass reads the next face, so the second value is tested on the second face of the same
  // file.
  for (const uint8_t fourth : {uint8_t{0}, uint8_t{0x40}}) {
    std::vector<uint8_t> rows(size_t{pitch} * kOdd, 0xCD);
    ASSERT_TRUE(jp6.ReadFaceInto(rows.data(), pitch, fourth));
    for (int y = 0; y < kOdd; ++y) {
      for (int x = 0; x < kOdd; ++x) ASSERT_EQ(rows[size_t(y) * pitch + 4 * size_t(x) + 3], fourth) << x << "," << y;
      for (int i = kOdd * 4; i < pitch; ++i) ASSERT_EQ(rows[size_t(y) * pitch + size_t(i)], 0xCD);
    }
  }
}

TEST_F(Jp6File, EveryFailureEndsCleanlyWithItsCode) {
  const auto faces = fixtures::Jp6TestFaces(kSize);
  // The entry read first is file entry 2; the third read is entry 5, the last in the file.
  auto changed = [&](int entry, auto change, uint32_t version = 0x20001) {
    auto f = faces;
    auto options = Options(version);
    change(f[static_cast<size_t>(entry)], options);
    return fixtures::Jp6File(options, f);
  };
  // Cutting the end of the file damages entry 5, which is read third, so two reads must succeed
  // before the failure.
  auto cutLastFace = [&](uint32_t version) {
    auto bytes = fixtures::Jp6File(Options(version), faces);
    bytes.resize(bytes.size() - 40);  // into the entropy-coded data
    return bytes;
  };
  // One and four components per pixel. Both make sound JPEG streams of the right size, so what is
  // refused is the colour format.
  std::vector<uint8_t> grey(size_t{kSize} * kSize, 0x80);
  std::vector<uint8_t> cmyk(size_t{kSize} * kSize * 4, 0x40);
  using F = fixtures::Jp6Face;
  using O = fixtures::Jp6Options;
  // The code depends on the layout too: the same offset of 1 << 30 is expected to give
  // kJp6ErrAlloc in an unchunked file, but kJp6ErrNoFile in a chunked one.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int goodFaces;  // faces read before the failure; -1: Open fails
    int32_t code;
  } cases[] = {
      {"huge header sizes", changed(0, [](F&, O& o) { o.width = o.height = 65535; }), -1, kJp6ErrAlloc},
      {"no version word", {'J', 'P', '6', 0, 1, 0}, -1, kJp6ErrData},
      {"cut version 2 header", fixtures::Jp6File(Options(), faces), -1, kJp6ErrNoFile},
      {"cut version 1 header", fixtures::Jp6File(Options(0x10000), faces), -1, kJp6ErrNoFile},
      {"offset past the end, unchunked", changed(2, [](F& f, O&) { f.offset = 1u << 30; }, 0x20000), 0,
       kJp6ErrAlloc},
      {"offset past the end, chunked", changed(2, [](F& f, O&) { f.offset = 1u << 30; }), 0, kJp6ErrNoFile},
      {"not a JPEG stream", changed(2, [](F& f, O&) { f.jpeg = {1, 2, 3, 4, 5, 6, 7, 8}; }), 0,
       kJp6ErrDecompress},
      {"stream larger than the header",
       changed(2, [](F& f, O&) { f.jpeg = fixtures::JpegFile(kSize + 8, kSize, fixtures::JpegTestPicture(kSize + 8, kSize)); }),
       0, kJp6ErrDecompress},
      {"stream smaller than the header",
       changed(2, [](F& f, O&) { f.jpeg = fixtures::JpegFile(kSize, kSize - 1, fixtures::JpegTestPicture(kSize, kSize - 1)); }),
       0, kJp6ErrDecompress},
      {"grey face", changed(2, [&](F& f, O&) { f.jpeg = fixtures::JpegFileOfSamples(kSize, kSize, 1, grey); }), 0,
       kJp6ErrColour},
      {"CMYK face", changed(2, [&](F& f, O&) { f.jpeg = fixtures::JpegFileOfSamples(kSize, kSize, 4, cmyk); }), 0,
       kJp6ErrColour},
      {"truncated last face, chunked", cutLastFace(0x20001), 2, kJp6ErrInternal},
      {"truncated last face, unchunked", cutLastFace(0x20000), 2, kJp6ErrInternal},
      {"truncated face in the middle", changed(2, [](F& f, O&) { f.jpeg.resize(f.jpeg.size() - 40); }), 0,
       kJp6ErrInternal},
  };
  // These two rows are found by their index, so a row added above them means changing the numbers.
  // For version 1, 30 bytes end inside the offset table, which runs from byte 16 to 40.
  cases[2].bytes.resize(60);
  cases[3].bytes.resize(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CJp6File jp6;
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    const std::string path = Write("case.jp6", c.bytes);
    if (c.goodFaces < 0) {
      EXPECT_FALSE(jp6.Open(path.c_str()));
      EXPECT_EQ(jp6.GetLastError(), c.code);
      continue;
    }
    ASSERT_TRUE(jp6.Open(path.c_str()));
    // Guard bytes behind the face: nothing is written past it.
    std::vector<uint8_t> buffer(size_t{kSize} * kSize * 3 + 64, 0xCD);
    for (int k = 0; k < c.goodFaces; ++k) ASSERT_TRUE(jp6.ReadFace(buffer.data())) << k;
    // The good faces have overwritten the buffer, so it is filled again; the count further down
    // relies on every byte starting as 0xCD.
    std::fill(buffer.begin(), buffer.end(), 0xCD);
    EXPECT_FALSE(jp6.ReadFace(buffer.data()));
    EXPECT_EQ(jp6.GetLastError(), c.code);
    for (size_t i = size_t{kSize} * kSize * 3; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD);
    // A face that fails counts as read: the next read is the next face.
    EXPECT_EQ(jp6.CurrentFace(), c.goodFaces + 1);
    // The truncated streams, which give kJp6ErrInternal, are not held to this; for them just the
    // guard bytes behind the face are checked.
    if (c.code == kJp6ErrDecompress || c.code == kJp6ErrColour) {
      // Refused before a byte is written; the picture keeps the header's size.
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xCD), static_cast<ptrdiff_t>(buffer.size()));
      EXPECT_EQ(jp6.width, kSize);
      EXPECT_EQ(jp6.height, kSize);
    }
  }
}

TEST_F(Jp6File, ANullBufferIsRefusedAndCountsAsRead) {
  CJp6File jp6;
  ASSERT_TRUE(OpenReader(jp6, Write("ok.jp6", fixtures::Jp6TestFile(kSize))));
  EXPECT_FALSE(jp6.ReadFace(nullptr));
  EXPECT_EQ(jp6.GetLastError(), kJp6ErrInternal);
  // The null read uses up the first face, so the good read that follows delivers the second.
  EXPECT_EQ(jp6.CurrentFace(), 1);
  auto buffer = FaceBuffer();
  EXPECT_TRUE(jp6.ReadFace(buffer.data()));
}

TEST_F(Jp6File, ExtraChunksAreWalkedWithinTheirFaceAndBuffer) {
  const auto faces = fixtures::Jp6TestFaces(8);
  using C = fixtures::Jp6Chunk;
  // Extras of file entry 2, the face read first.
  auto file = [&](std::vector<C> extras, std::optional<uint32_t> region = {},
                  std::optional<uint32_t> jpgSize = {}) {
    auto f = faces;
    f[2].extras = std::move(extras);
    f[2].regionSize = region;
    f[2].chunkSize = jpgSize;
    return fixtures::Jp6File(Options(0x20001, 8), f);
  };
  const std::vector<uint8_t> zbf = {9, 8, 7, 6};
  // The runs cover 512 pixels while the case offers 40 bytes, room for 10, so the copy has to stop
  // inside the first run.
  const auto runs = fixtures::Jp6AlphaRuns({{256, 0x11}, {256, 0x22}});
  // Asking for a kind the face does not have, or with too small a buffer, gives false with code 0;
  // a damaged chunk or region size gives false with kJp6ErrNoFile.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
    size_t bufferSize;
    bool ok;
    int32_t code;
  } cases[] = {
      {"ZBF copied", file({C{"AL", {1, 7}, {}}, C{"ZBF", zbf, {}}}), CJp6File::kKindZbf, 4, true, 0},
      {"ZBF larger than the buffer", file({C{"ZBF", zbf, {}}}), CJp6File::kKindZbf, 3, false, 0},
      {"AL runs stop at the buffer's end", file({C{"AL", runs, {}}}), CJp6File::kKindAlpha, 40, true, 0},
      {"kind not in the flags", file({C{"ZBF", zbf, {}}}), CJp6File::kKindAlpha, 40, false, 0},
      {"face kind", file({C{"ZBF", zbf, {}}}), CJp6File::kKindFace, 40, false, 0},
      {"size 0", file({C{"AL", {1, 2}, 0u}}), CJp6File::kKindAlpha, 40, false, kJp6ErrNoFile},
      {"size 3", file({C{"AL", {1, 2}, 3u}}), CJp6File::kKindAlpha, 40, false, kJp6ErrNoFile},
      {"size 0xFFFFFFFF", file({C{"AL", {1, 2}, 0xFFFFFFFFu}}), CJp6File::kKindAlpha, 40, false, kJp6ErrNoFile},
      {"JPG chunk size 1", file({C{"AL", {1, 2}, {}}}, {}, 1u), CJp6File::kKindAlpha, 40, false, kJp6ErrNoFile},
      {"chunk past the region", file({C{"ZBF", zbf, {}}}, 40u), CJp6File::kKindZbf, 40, false, kJp6ErrNoFile},
      {"region past the file", file({C{"ZBF", zbf, {}}}, 1u << 30), CJp6File::kKindZbf, 40, false, kJp6ErrNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CJp6File jp6;
    ASSERT_TRUE(OpenReader(jp6, Write("extra.jp6", c.bytes)));
    // Larger than the size passed to ReadExtra in each case, so the bytes from bufferSize up to 64
    // act as guards.
    std::vector<uint8_t> buffer(64, 0xCD);
    // With no face read there is nothing to attach the request to. It must also leave the code at
    // 0, as the cases with code 0 check afterwards.
    EXPECT_FALSE(jp6.ReadExtra(buffer.data(), CJp6File::kKindZbf, buffer.size()));  // no face read yet
    std::vector<uint8_t> face(8 * 8 * 3);
    ASSERT_TRUE(jp6.ReadFace(face.data()));
    EXPECT_EQ(jp6.ReadExtra(buffer.data(), c.kind, c.bufferSize), c.ok);
    EXPECT_EQ(jp6.GetLastError(), c.code);
    for (size_t i = c.bufferSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD) << i;
  }
  // What the good cases delivered.
  CJp6File jp6;
  // In this file the AL chunk comes before the ZBF one but is asked for second, so ReadExtra must
  // be able to go back to earlier chunks of the same face.
  ASSERT_TRUE(OpenReader(jp6, Write("extra.jp6", cases[0].bytes)));
  std::vector<uint8_t> face(8 * 8 * 3), buffer(4);
  ASSERT_TRUE(jp6.ReadFace(face.data()));
  ASSERT_TRUE(jp6.ReadExtra(buffer.data(), CJp6File::kKindZbf, buffer.size()));
  EXPECT_EQ(buffer, zbf);
  std::vector<uint8_t> argb(16, 0);
  ASSERT_TRUE(jp6.ReadExtra(argb.data(), CJp6File::kKindAlpha, argb.size()));  // one pair: 2 pixels
  // The pair 1, 7 sets two pixels, so the stored count is one less than the run's length. The
  // colour bytes and the other two pixels keep their 0.
  EXPECT_EQ(argb, (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Jp6Image, ImageSizeByDepth) {
  // Padding is added in bytes to each row: 5 pixels of 24 bits are 15, plus 2 makes 17, times 2
  // rows is 34. At 4 bits, 20 bits round up to 3 bytes, giving 6. A depth of 12 gives 0. The last
  // row, 12884508675, does not fit in 32 bits and so needs the 64-bit arithmetic.
  struct Case {
    int64_t width, height;
    uint32_t bits;
    int64_t padding, size;
  } cases[] = {{5, 2, 4, 0, 6},   {5, 2, 12, 0, 0},  {5, 2, 8, 1, 12},
               {5, 2, 16, 0, 20}, {5, 2, 24, 2, 34}, {5, 2, 32, 0, 40},
               {65535, 65535, 24, 0, int64_t{65535} * 65535 * 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CJp6Image::ImageSize(c.width, c.height, c.bits, c.padding), c.size) << c.bits;
  }
}

TEST(Jp6Image, ErrorTexts) {
  // No CheckVersion here: the texts are available from a picture that has not validated.
  CJp6File jp6;
  struct Case {
    // 0 and -8111 lie outside the known codes, -8101 to -8110, and must get the fallback text. The
    // texts are compared byte for byte, accents included, so this file and the code it tests must
    // agree on the encoding.
    int32_t code;
    const char* text;
  } cases[] = {{-8101, "Erreur de lecture !"},
               {-8102, "Erreur allocation buffer de lecture !"},
               {-8103, "Erreur Lecture des donnés impossible !"},
               {-8104, "Erreur decompression des données impossible !"},
               {-8105, "Erreur interne !"},
               {-8106, "Erreur Source de donné inconnu !"},
               {-8107, "Erreur Format de couleur inconnu !"},
               {-8108, "Erreur pointeur de fichier null !"},
               {-8109, "Erreur flux invalide !"},
               {-8110, "Erreur d'écriture !"},
               {0, "Erreur inconu !"},
               {-8111, "Erreur inconu !"}};
  for (const Case& c : cases) {
    char text[128];
    jp6.GetErrorText(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  // Eight bytes hold seven characters and the terminator, so the text is cut after "Erreur " and
  // still ends properly.
  char small[8];
  jp6.GetErrorText(-8105, small, sizeof small);
  EXPECT_STREQ(small, "Erreur ");
}

}  // namespace
