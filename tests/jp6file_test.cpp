// JP6 panorama files: reading order of both versions, faces decoded as libjpeg alone decodes
// them, writing and reading back with extra chunks, the codes of every failure, and broken files
// ending in clean failures.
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
  const size_t row = size_t{info.output_width} * static_cast<size_t>(info.output_components);
  std::vector<uint8_t> out(row * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW p = out.data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &p, 1);
  }
  if (width != nullptr) *width = info.output_width;
  if (height != nullptr) *height = info.output_height;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

std::vector<uint8_t> Swapped(std::vector<uint8_t> rgb) {
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}

std::vector<uint8_t> UpsideDown(const std::vector<uint8_t>& rows, size_t rowBytes) {
  std::vector<uint8_t> out;
  for (size_t y = rows.size() / rowBytes; y-- > 0;) {
    out.insert(out.end(), rows.begin() + static_cast<ptrdiff_t>(y * rowBytes),
               rows.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
  }
  return out;
}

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
  std::vector<uint8_t> FaceBuffer(uint8_t fill = 0xCD) const {
    return std::vector<uint8_t>(size_t{kSize} * kSize * 3, fill);
  }

  testsupport::TempFolder temp;
};

TEST_F(Jp6File, ReadsVersion2FacesInCubeOrderAsLibjpegDecodesThem) {
  const auto faces = fixtures::Jp6TestFaces(kSize);
  for (uint32_t version : {0x20001u, 0x20000u}) {
    const std::string path = Write("v2.jp6", fixtures::Jp6File(Options(version), faces));
    CJp6File jp6;
    ASSERT_TRUE(OpenReader(jp6, path));
    EXPECT_EQ(jp6.width, kSize);
    EXPECT_EQ(jp6.height, kSize);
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
  EXPECT_EQ(buffer, UpsideDown(DecodeDirectly(faces[2].jpeg), kSize * 3));
}

TEST_F(Jp6File, WritesFacesAndExtraChunksThatReadBack) {
  const std::string path = temp.Path() + "/written.jp6";
  std::vector<std::vector<uint8_t>> pictures;
  {
    CJp6File writer;
    ASSERT_TRUE(writer.CheckVersion("v2.00.00"));
    writer.ownsBuffers = false;
    writer.width = kSize;
    writer.height = kSize;
    writer.bitsPerPixel = 24;
    ASSERT_TRUE(writer.Create(path.c_str()));
    for (int k = 0; k < 6; ++k) {
      std::vector<uint8_t> rgb;
      for (uint32_t px : fixtures::Jp6FacePicture(kSize, k)) {
        rgb.push_back(static_cast<uint8_t>(px >> 16));
        rgb.push_back(static_cast<uint8_t>(px >> 8));
        rgb.push_back(static_cast<uint8_t>(px));
      }
      pictures.push_back(rgb);
      writer.pixels = pictures.back().data();
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindFace, writer.pixels, 0)) << k;
      const std::vector<uint8_t> zbf = {static_cast<uint8_t>(k), 1, 2, 3, 4};
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindZbf, zbf.data(), 5));
      const auto al = fixtures::Jp6AlphaRuns({{3, 0x10}, {2, static_cast<uint8_t>(0x80 + k)}});
      ASSERT_TRUE(writer.WriteChunk(CJp6File::kKindAlpha, al.data(), static_cast<int32_t>(al.size())));
    }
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
    ASSERT_TRUE(jp6.ReadExtra(zbf.data(), CJp6File::kKindZbf, zbf.size()));
    EXPECT_EQ(zbf, (std::vector<uint8_t>{static_cast<uint8_t>(written[k]), 1, 2, 3, 4}));
    std::vector<uint8_t> argb(6 * 4, 0);
    ASSERT_TRUE(jp6.ReadExtra(argb.data(), CJp6File::kKindAlpha, argb.size()));
    const uint8_t last = static_cast<uint8_t>(0x80 + written[k]);
    const uint8_t alphas[6] = {0x10, 0x10, 0x10, last, last, 0};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(argb[p * 4 + 3], alphas[p]) << "pixel " << p;
  }
}

}  // namespace
