// Face loading: the TGA fall-back with its names, order and fill colours, the JP6 branch in face
// order, the VXM branch's frame order, and the refusals of pictures of the wrong size.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorError.h"
#include "app/ZorDisplay.h"
#include "app/DirectDrawWindow.h"
#include "gfx/Blit.h"
#include "gfx/Surface.h"
#include "media/VxmStream.h"
#include "panorama/Jp6File.h"
#include "panorama/ZorCube.h"
#include "platform/Jpeg.h"
#include "platform/Platform.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/Jp6Writer.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/TgaWriter.h"
#include "tests/writers/VxmWriter.h"

namespace {

constexpr uint32_t kSize = 32;

class ZorCubeTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    previousFormat_ = ZorDisplay_GetWindow().Screen().format;
    SetDisplayFormat(PixelFormatId::X8R8G8B8);
    ZorConfig_Get().logFile = true;
    for (size_t i = 0; i < 6; ++i) facePointers_[i] = &faces_[i];
  }
  void TearDown() override {
    ZorDisplay_GetWindow().Screen().format = previousFormat_;
    ShellTest::TearDown();
  }
  void SetDisplayFormat(PixelFormatId id) {
    ZorDisplay_GetWindow().Screen().format = CPixelFormat(id);
    for (CMipMapSurface& f : faces_) f.Create(kSize, kSize, ZorCube_FacePixelFormat(), 0, 1);
  }
  // Every face painted with one value, to see which ones a load leaves alone.
  void PaintFaces(uint32_t value) {
    for (CMipMapSurface& f : faces_) {
      f.Lock(0);
      for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) std::memcpy(f.Row(static_cast<int32_t>(y)) + x * 4, &value, 4);
      f.Unlock();
    }
  }
  uint32_t Pixel(int face, uint32_t x, uint32_t y) {
    CMipMapSurface& f = faces_[static_cast<size_t>(face)];
    f.Lock(0);
    uint32_t v = 0;
    std::memcpy(&v, f.Row(static_cast<int32_t>(y)) + x * f.BytesPerPixel(), f.BytesPerPixel());
    f.Unlock();
    return f.BytesPerPixel() == 4 ? v & 0xFFFFFF : v;
  }
  static int MissingLines() {
    int n = 0;
    for (const std::string& line : testsupport::CapturedLines()) n += line.find("n'existe pas") != std::string::npos;
    return n;
  }
  std::string WarpFolder() const { return folder_.Path() + "/Datas/warp"; }
  void Load(const std::string& name) { ZorCube_Load(facePointers_, ZorFile_GetWarpPath(name)); }

  std::array<CMipMapSurface, 6> faces_;
  std::array<CMipMapSurface*, 6> facePointers_{};
  CPixelFormat previousFormat_;
};

TEST_F(ZorCubeTest, NoFileAndNoPicturesShowTheFillColours) {
  PaintFaces(0x123456);
  Load("AB0123.jp6");
  for (int f = 0; f < 6; ++f) EXPECT_EQ(Pixel(f, 5, 7), ZorCube_FillColour(f) & 0xFFFFFF) << f;
  // One line names the view's missing file.
  EXPECT_EQ(MissingLines(), 1);
  EXPECT_TRUE(Logged("AB0123.jp6 n'existe pas"));
}

TEST_F(ZorCubeTest, TgaFacesUnderTheirNames) {
  ASSERT_TRUE(fixtures::WriteTgaCube(WarpFolder(), "AB0123", fixtures::MarkedCube(kSize), kSize));
  EXPECT_EQ(fixtures::CubeFaceFileName("AB0123", 4), "ABlf0123.tga");
  Load("AB0123.jp6");  // no such file: the TGA faces are read
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(Pixel(f, 0, 0), fixtures::kMarkedCubeColours[f]) << f;
    EXPECT_EQ(Pixel(f, kSize - 1, kSize - 1), fixtures::kMarkedCubeColours[f]) << f;
  }
  EXPECT_EQ(MissingLines(), 0);
}

TEST_F(ZorCubeTest, ShortNamesGiveEmptyParts) {
  // "A": no two-character prefix and no four-character rest, so front is "warp\ft.tga".
  const fixtures::CubePictures cube = fixtures::MarkedCube(kSize);
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/ft.tga", fixtures::TgaFile(kSize, kSize, cube[3])));
  Load("A");
  EXPECT_EQ(Pixel(0, 1, 1), fixtures::kMarkedCubeColours[3]);
  EXPECT_EQ(Pixel(1, 1, 1), ZorCube_FillColour(1) & 0xFFFFFF);
  // The five absent faces are named, not the front one.
  EXPECT_EQ(MissingLines(), 5);
  EXPECT_TRUE(Logged("bk.tga n'existe pas"));
  EXPECT_FALSE(Logged("ft.tga n'existe pas"));
}

TEST_F(ZorCubeTest, PictureOfAnotherSizeIsRefused) {
  ASSERT_TRUE(fixtures::WriteTgaCube(WarpFolder(), "AB0123", fixtures::MarkedCube(kSize), kSize));
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/ABup0123.tga",
                                  fixtures::TgaFile(kSize * 2, kSize, std::vector<uint32_t>(kSize * kSize * 2, 0xFFFFFF))));
  Load("AB0123");
  EXPECT_EQ(faces_[2].width, kSize);
  EXPECT_EQ(faces_[2].height, kSize);
  EXPECT_EQ(Pixel(2, kSize - 1, kSize - 1), ZorCube_FillColour(2) & 0xFFFFFF);
  EXPECT_TRUE(Logged("ABup0123.tga"));
  EXPECT_EQ(Pixel(3, 0, 0), fixtures::kMarkedCubeColours[3]);
}

// The first TGA face tells the faces' side; a FIFO named as that face tells nothing, and is never
// waited on.
TEST_F(ZorCubeTest, TheFirstTgaFaceGivesThePictureSide) {
  constexpr uint32_t kSide = 512;
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/ABft0123.tga",
                                  fixtures::TgaFile(kSide, kSide, std::vector<uint32_t>(kSide * kSide, 0xFF))));
  EXPECT_EQ(ZorCube_SideOfPicture(*ZorCube_OpenPicture(ZorFile_GetWarpPath("AB0123"))), kSide);
  testsupport::FifoWatch fifo(WarpFolder() + "/CDft0123.tga");
  ASSERT_TRUE(fifo.Made());
  uint32_t side = 1;
  EXPECT_TRUE(
      fifo.ReturnsWithoutWaiting([&] { side = ZorCube_SideOfPicture(*ZorCube_OpenPicture(ZorFile_GetWarpPath("CD0123"))); }));
  EXPECT_EQ(side, 0u);
}

TEST_F(ZorCubeTest, Jp6FacesInFaceOrder) {
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", fixtures::Jp6Cube(fixtures::MarkedCube(kSize), kSize)));
  PaintFaces(0x123456);
  Load("AB0123.jp6");
  for (int f = 0; f < 6; ++f) {
    const uint32_t want = fixtures::kMarkedCubeColours[f], got = Pixel(f, 9, 9);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 3) << f;
  }
}

TEST_F(ZorCubeTest, Jp6OnSixteenBitFaces) {
  SetDisplayFormat(PixelFormatId::R5G6B5);
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", fixtures::Jp6Cube(fixtures::MarkedCube(kSize), kSize)));
  Load("AB0123.jp6");
  EXPECT_EQ(Pixel(0, 3, 3), 0xF800u);  // red front
  EXPECT_EQ(Pixel(2, 3, 3), 0x001Fu);  // blue up
}

TEST_F(ZorCubeTest, Jp6ThatCannotBeUsedLeavesTheFaces) {
  PaintFaces(0x123456);
  // Capitals are not the JP6 extension; a file of the wrong size; a file that is no JP6.
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.JP6", fixtures::Jp6Cube(fixtures::MarkedCube(kSize), kSize)));
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/CD0123.jp6", fixtures::Jp6Cube(fixtures::MarkedCube(16), 16)));
  fixtures::Jp6Options bad;
  bad.magic = "XYZ";
  bad.width = bad.height = kSize;
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/EF0123.jp6", fixtures::Jp6File(bad, fixtures::Jp6TestFaces(kSize))));
  for (const char* name : {"AB0123.JP6", "CD0123.jp6", "EF0123.jp6"}) {
    Load(name);
    for (int f = 0; f < 6; ++f) ASSERT_EQ(Pixel(f, 2, 2), 0x123456u) << name << " face " << f;
  }
  EXPECT_TRUE(Logged("Erreur Source de donn"));  // the library's own text for the bad file
}

TEST_F(ZorCubeTest, Jp6FaceThatFailsGetsItsFillColour) {
  std::vector<fixtures::Jp6Face> entries = fixtures::Jp6TestFaces(kSize);
  entries[4].jpeg = {0xFF, 0xD8, 0xFF, 0xD9};  // right, the last face read, holds no picture
  fixtures::Jp6Options options;
  options.width = options.height = kSize;
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", fixtures::Jp6File(options, entries)));
  PaintFaces(0x123456);
  Load("AB0123.jp6");
  // Not the left face's picture left in the scratch surface by the read before.
  EXPECT_EQ(Pixel(5, 4, 4), ZorCube_FillColour(5) & 0xFFFFFF);
  for (int f = 0; f < 5; ++f) EXPECT_NE(Pixel(f, 4, 4), 0x123456u) << f;
}

TEST_F(ZorCubeTest, ABadJp6FaceShowsItsFillColourAndTheOthersLoad) {
  // The back face (file entry 0, the second read) spoilt: its chunk, or its JPEG header.
  const fixtures::CubePictures cube = fixtures::MarkedCube(kSize);
  const std::vector<uint8_t> good = fixtures::Jp6Cube(cube, kSize);
  const std::vector<uint8_t> backStream = fixtures::JpegFile(kSize, kSize, cube[1], 95);
  for (int spoil = 0; spoil < 2; ++spoil) {
    SCOPED_TRACE(spoil);
    std::vector<uint8_t> bytes = good;
    // Entry 0 of the face table: its offset, where its "JPG" chunk starts.
    const uint32_t at = bytes[18] | bytes[19] << 8 | bytes[20] << 16 | uint32_t{bytes[21]} << 24;
    ASSERT_EQ(std::memcmp(bytes.data() + at, "JPG", 4), 0);
    ASSERT_EQ(std::memcmp(bytes.data() + at + 8, backStream.data(), 2), 0);
    if (spoil == 0) bytes[at] = 'X';            // not a "JPG" chunk
    if (spoil == 1) bytes[at + 8 + 1] = 0x00;  // no start-of-image marker
    ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", bytes));
    PaintFaces(0x123456);
    Load("AB0123.jp6");
    for (int f = 0; f < 6; ++f) {
      const uint32_t got = Pixel(f, 9, 9);
      if (f == 1) {
        EXPECT_EQ(got, ZorCube_FillColour(1) & 0xFFFFFF);
        continue;
      }
      const uint32_t want = fixtures::kMarkedCubeColours[f];
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 3) << f;
    }
  }
}

// Faces of more scans than any encoder writes are faces that cannot be read: their fill colours,
// the faces after them still read. A quit request that waits ends the load as the quit: nothing
// told, no face touched.
TEST_F(ZorCubeTest, Jp6FacesPastTheScanLimitGetTheirFillColoursAndAQuitRequestEndsTheLoadAsAQuit) {
  const fixtures::CubePictures cube = fixtures::MarkedCube(kSize);
  std::vector<fixtures::Jp6Face> entries = fixtures::Jp6TestFaces(kSize);
  // File entries 0 to 5 are faces 1, 3, 0, 4, 5, 2: entry 0 (back) past the limit, entry 2
  // (front) just at it.
  const int scans[6] = {platform::kJpegMaxScans + 1, 0, platform::kJpegMaxScans, 0, 0, 0};
  const int faceOfEntry[6] = {1, 3, 0, 4, 5, 2};
  for (int e = 0; e < 6; ++e) {
    const auto samples = fixtures::JpegRgbSamples(cube[static_cast<size_t>(faceOfEntry[e])]);
    entries[static_cast<size_t>(e)].jpeg =
        scans[e] > 0 ? fixtures::JpegProgressiveFile(kSize, kSize, 3, samples, scans[e], 95)
                     : fixtures::JpegFileOfSamples(kSize, kSize, 3, samples, 95);
  }
  fixtures::Jp6Options options;
  options.width = options.height = kSize;
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", fixtures::Jp6File(options, entries)));
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit request" : "scans");
    platform::Event event;
    event.type = platform::Event::Type::Quit;
    if (quit) backend_->PushEvent(event);
    PaintFaces(0x123456);
    testsupport::CapturedLines().clear();
    if (quit) {
      // The load ends the program as the quit it is: nothing told, no face tried after it.
      struct Ended {
        int code;
      };
      const CApplicationFunction terminate([](CApplication&) {});
      CApplication::SetOnTerminate(&terminate);
      const auto previous = CApplication::SetExitFunction([](int code) { throw Ended{code}; });
      int code = -1;
      try {
        Load("AB0123.jp6");
      } catch (const Ended& e) {
        code = e.code;
      }
      CApplication::SetExitFunction(previous);
      RegisterApplicationCallbacks();
      EXPECT_EQ(code, 0);
      EXPECT_FALSE(Logged("<<< erreur"));
      for (int f = 0; f < 6; ++f) EXPECT_EQ(Pixel(f, 9, 9), 0x123456u) << f;
      platform::Event drained;
      while (backend_->PollEvent(drained)) {
      }
      continue;
    }
    Load("AB0123.jp6");
    // The refusal names the file and the cap, in the decoder's words.
    EXPECT_TRUE(Logged("AB0123.jp6 : Erreur decompression des données impossible ! (Picture of 32x32 pixels and more than " +
                       std::to_string(platform::kJpegMaxScans) + " scans refused)"));
    for (int f = 0; f < 6; ++f) {
      const uint32_t got = Pixel(f, 9, 9);
      if (f == 1) {
        EXPECT_EQ(got, ZorCube_FillColour(f) & 0xFFFFFF) << f;
        continue;
      }
      const uint32_t want = fixtures::kMarkedCubeColours[f];
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 3) << f;
    }
    platform::Event drained;
    while (backend_->PollEvent(drained)) {
    }
  }
}

TEST_F(ZorCubeTest, Jp6FacesAreTheDecodedPixelsBitForBit) {
  // 32-bit faces take the decoded rows straight: the same pixels as the 24-bit picture converted
  // through a blit (fourth byte 0), and the same on 16-bit faces through the blit itself.
  const fixtures::CubePictures cube = fixtures::RampCube(kSize);
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.jp6", fixtures::Jp6Cube(cube, kSize, 80)));
  for (PixelFormatId display : {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8, PixelFormatId::R5G6B5}) {
    SCOPED_TRACE(static_cast<int>(display));
    SetDisplayFormat(display);
    if (faces_[0].BytesPerPixel() == 4) PaintFaces(0xFFFFFFFF);
    Load("AB0123.jp6");
    CJp6File jp6;
    ASSERT_TRUE(jp6.CheckVersion("v2.00.00"));
    ASSERT_TRUE(jp6.Open((WarpFolder() + "/AB0123.jp6").c_str()));
    jp6.swapRB = true;
    CMipMapSurface picture(kSize, kSize, CPixelFormat(PixelFormatId::R8G8B8), 0, 1);
    CMipMapSurface want(kSize, kSize, ZorCube_FacePixelFormat(), 0, 1);
    for (int f = 0; f < 6; ++f) {
      picture.Lock(0);
      ASSERT_TRUE(jp6.ReadFace(picture.buffer));
      picture.Unlock();
      BlitSurface(want, picture);
      CMipMapSurface& face = faces_[static_cast<size_t>(f)];
      want.Lock(0);
      face.Lock(0);
      for (uint32_t y = 0; y < kSize; ++y)
        ASSERT_EQ(std::memcmp(face.Row(static_cast<int32_t>(y)), want.Row(static_cast<int32_t>(y)), kSize * face.BytesPerPixel()), 0)
            << "face " << f << " row " << y;
      face.Unlock();
      want.Unlock();
    }
  }
}

TEST_F(ZorCubeTest, VxmStreamReadsBackDownFrontLeftRightUp) {
  // Six plain frames, frame i a colour of its own; the stream holds the faces in the
  // alphabetical order of their suffixes.
  constexpr int kVxmSize = 128;
  std::vector<fixtures::VxmPicture> pictures;
  for (int i = 0; i < 6; ++i) pictures.emplace_back(size_t(kVxmSize * kVxmSize), fixtures::kMarkedCubeColours[i]);
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& p : pictures) {
    frames.push_back(fixtures::VxmFrame({fixtures::VxmChunk("IX", fixtures::VxmEncodeIntra(p, kVxmSize, kVxmSize, 90))}));
  }
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/AB0123.vxm", fixtures::VxmFile(kVxmSize, kVxmSize, frames)));
  // A 24-bit display has 32-bit faces: the stream is read in the faces' depth, not the display's.
  struct Ended {};
  const CApplication::ExitFunction previousExit = CApplication::SetExitFunction([](int) { throw Ended{}; });
  for (PixelFormatId display : {PixelFormatId::X8R8G8B8, PixelFormatId::R8G8B8}) {
    SCOPED_TRACE(static_cast<int>(display));
    SetDisplayFormat(display);
    for (CMipMapSurface& f : faces_) f.Create(kVxmSize, kVxmSize, ZorCube_FacePixelFormat(), 0, 1);
    bool ended = false;
    try {
      Load("AB0123.vxm");
    } catch (const Ended&) {
      ZorError_ClearFatal();
      ended = true;
    }
    EXPECT_FALSE(ended);
    const int order[6] = {1, 3, 0, 4, 5, 2};
    for (int i = 0; i < 6; ++i) {
      const uint32_t want = fixtures::kMarkedCubeColours[i], got = Pixel(order[i], 64, 64);
      for (int s = 0; s < 24; s += 8) {
        EXPECT_NEAR(int((got >> s) & 0xFF), int((want >> s) & 0xFF), 12) << "frame " << i << " face " << order[i];
      }
    }
    EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
  }
  CApplication::SetExitFunction(previousExit);
}

TEST_F(ZorCubeTest, VxmFrameLargerThanAFaceCanNeedRefusesTheStream) {
  // The first frame declares 64 MB, and the file is that long: the view shows its plain colours,
  // as for a stream that cannot be read, with one warning, holding nothing of the frame's size.
  constexpr int kVxmSize = 128;
  std::vector<uint8_t> bytes = fixtures::VxmHeader(kVxmSize, kVxmSize, 6);
  const uint32_t declared = 64u << 20;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(declared >> shift));
  const std::string path = WarpFolder() + "/AB0123.vxm";
  ASSERT_TRUE(fixtures::WriteFile(path, bytes));
  std::filesystem::resize_file(path, 64 + size_t{declared});
  for (CMipMapSurface& f : faces_) f.Create(kVxmSize, kVxmSize, ZorCube_FacePixelFormat(), 0, 1);
  PaintFaces(0x123456);
  testsupport::CapturedLines().clear();
  const size_t largest = testsupport::CountAllocatedBytes([&] { Load("AB0123.vxm"); }).largest;
  EXPECT_LT(largest, size_t{1} << 20);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(Pixel(f, 64, 64), ZorCube_FillColour(f) & 0xFFFFFF) << f;
  int warnings = 0;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("refused") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("AB0123.vxm : frame of " + std::to_string(declared) + " bytes refused"), std::string::npos)
          << line;
    }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(ZorFile_GetOpenCount(), 0u);
}

// A JP6 file one byte over its cap (sparse) is refused at its open with one warning naming the
// file, its size and the cap; the faces keep their plain colours.
TEST_F(ZorCubeTest, Jp6FileOverItsCapIsRefusedByName) {
  const std::string path = WarpFolder() + "/AB0123.jp6";
  ASSERT_TRUE(fixtures::WriteFile(path, fixtures::Jp6Cube(fixtures::MarkedCube(kSize), kSize)));
  std::filesystem::resize_file(path, kJp6MaxFileBytes + 1);
  PaintFaces(0x123456);
  testsupport::CapturedLines().clear();
  Load("AB0123.jp6");
  std::vector<std::string> warnings;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("erreur") != std::string::npos) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("AB0123.jp6"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(std::to_string(kJp6MaxFileBytes + 1) + " octets, au plus " + std::to_string(kJp6MaxFileBytes)),
            std::string::npos)
      << warnings[0];
}

TEST_F(ZorCubeTest, HolderOwnsOnePicture) {
  ZorCubeJp6Holder holder;
  EXPECT_TRUE(ZorCube_OpenJp6(&holder));
  CJp6File* first = holder.get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(ZorCube_OpenJp6(&holder));
  EXPECT_NE(holder.get(), nullptr);
  ZorCube_CloseJp6(&holder);
  EXPECT_EQ(holder.get(), nullptr);
  ZorCube_CloseJp6(nullptr);
  EXPECT_FALSE(ZorCube_OpenJp6(nullptr));
}

TEST_F(ZorCubeTest, TwentyFourBitDisplaysGetThirtyTwoBitFaces) {
  SetDisplayFormat(PixelFormatId::R8G8B8);
  EXPECT_EQ(ZorCube_FacePixelFormat(), CPixelFormat(PixelFormatId::X8R8G8B8));
  EXPECT_EQ(faces_[0].format.bitsPerPixel, 32u);
}

}  // namespace
