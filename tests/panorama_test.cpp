// The panorama end to end, headless: cubes written as files, loaded by the face loader, drawn at
// 1024 x 768 by the renderer as the view driver assembles it, and every pixel compared with the
// naive sampler's answer for the same ray.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/Cpu.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "tests/support/CubeSampler.h"
#include "tests/support/PanoramaRig.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/CubeWriter.h"
#include "panorama/ZorCube.h"

namespace {

using testsupport::CubeHit;
using testsupport::PanoramaRig;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
// Feature masks passed to the rig as its cpu argument, in place of the features of the machine
// running the test. kK6 has no kCpuCmov; the probe test adds that bit to it to get the K7 class.
constexpr uint32_t kPentium4 = kCpuFpu | kCpuMmx | kCpuCmov | kCpuSse2;
constexpr uint32_t kPentiumII = kCpuFpu | kCpuMmx | kCpuCmov;
constexpr uint32_t kK6 = kCpuFpu | kCpuMmx | kCpu3DNow;

// One camera pose: direction and up feed the look-at, and roll is a further turn about the z axis.
// The direction need not have unit length, as the corner and roll entries show.
struct View {
  const char* name;
  CVector3 direction;
  CVector3 up;
  float roll;
};

// The tests pick entries by index (0 front, 1 back, 2 up, 3 down, 6 corner, 7 roll), so new views
// belong at the end. The y axis points down: looking up is direction y = -1.
const View kViews[] = {
    {"front", {0, 0, 1}, {0, -1, 0}, 0},
    {"back", {0, 0, -1}, {0, -1, 0}, 0},
    {"up", {0, -1, 0}, {0, 0, -1}, 0},
    {"down", {0, 1, 0}, {0, 0, 1}, 0},
    {"left", {-1, 0, 0}, {0, -1, 0}, 0},
    {"right", {1, 0, 0}, {0, -1, 0}, 0},
    {"corner", {0.6f, -0.55f, 0.58f}, {0, -1, 0}, 0},
    {"roll", {0.3f, 0.2f, 1}, {0, -1, 0}, 0.5f},
};

// A locked target surface of the frame's size filled with one byte value.
struct Target : CMipMapSurface {
  // The surface is locked once here and stays locked, so Fill and Get can use Row() directly.
  explicit Target(PixelFormatId id) {
    Create(kWidth, kHeight, CPixelFormat(id), 0, 1);
    Lock(0);
  }
  void Fill(uint8_t byte) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(Row(y), byte, size_t{kWidth} * BytesPerPixel());
  }
  // Copies only the pixel's own bytes into a zeroed value. On a 24-bit target the top byte
  // therefore stays 0, and the same decoder serves 24-bit and 32-bit pixels.
  uint32_t Get(int32_t x, int32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, Row(y) + static_cast<ptrdiff_t>(x) * BytesPerPixel(), BytesPerPixel());
    return v;
  }
};

class PanoramaTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The screen format and the smooth setting belong to the program's display, not to this
    // fixture, so they are remembered here and put back in TearDown. Otherwise one test's display
    // would carry over into the next.
    previousFormat_ = ZorDisplay_GetWindow().Screen().format;
    previousSmooth_ = ZorDisplay_GetSmooth();
  }
  void TearDown() override {
    // Restored before the base class tears down, the reverse of the order in SetUp.
    ZorDisplay_GetWindow().Screen().format = previousFormat_;
    ZorDisplay_SetSmooth(previousSmooth_);
    ShellTest::TearDown();
  }
  // Replaces only the format recorded for the screen. Each test calls it before asking
  // ZorCube_FacePixelFormat() for the format its rig's faces are made with.
  void SetDisplay(PixelFormatId id) { ZorDisplay_GetWindow().Screen().format = CPixelFormat(id); }
  std::string WarpFolder() const { return folder_.Path() + "/Datas/warp"; }
  // Writes the cube as TGA faces of the view and loads them into the rig.
  void LoadTga(PanoramaRig& rig, const fixtures::CubePictures& cube, uint32_t size) {
    ASSERT_TRUE(fixtures::WriteTgaCube(WarpFolder(), "PR0001", cube, size));
    // The path given to the loader ends in .jp6 even though the files just written are TGA faces.
    ZorCube_Load(Faces(rig), ZorFile_GetWarpPath("PR0001.jp6"));
  }
  // The pointers are borrowed: the rig keeps ownership of its faces, so the array must not outlive
  // it.
  static std::array<CMipMapSurface*, 6> Faces(PanoramaRig& rig) {
    std::array<CMipMapSurface*, 6> faces{};
    for (size_t i = 0; i < 6; ++i) faces[i] = rig.faces[i].get();
    return faces;
  }

  CPixelFormat previousFormat_;
  bool previousSmooth_ = false;
};


// Turns the rig's camera along the view.
void Look(PanoramaRig& rig, const View& view) {
  CQuaternion q;
  q.SetLookAt(view.direction, view.up);
  // The roll is multiplied on the right of the look-at. A zero roll skips the product, leaving the
  // plain look-at orientation.
  if (view.roll != 0.0f) q = q.Multiply(CQuaternion(CVector3(0.0f, 0.0f, 1.0f), view.roll));
  rig.Look(q);
}

// The naive sampler's hit for pixel (x, y) of the rig's camera.
CubeHit Reference(PanoramaRig& rig, int32_t x, int32_t y) {
  // The orientation is taken relative to the root frame, so the pixel's ray comes out in world
  // space, where the sampler intersects the cube.
  const CMatrix3 toWorld(rig.main.frame.GetOrientation(*CFrame::Root));
  return testsupport::HitCube(testsupport::PixelRay(rig.main, toWorld, x, y));
}

// Within a texel of a face's edge, past the mesh's inset: the two faces of a seam may meet there.
bool NearSeam(int32_t tu, int32_t tv, int32_t r) {
  // The margin grows with the face: 1 texel at 256, 2 at 512 and 768, 3 at 1024. For r = 512,
  // texels 0 to 2 and 509 to 511 count as near the seam on either axis.
  const int32_t margin = r / 512 + 1;
  return tu <= margin || tv <= margin || tu >= r - 1 - margin || tv >= r - 1 - margin;
}

// What a probe pixel says about its origin: the face and the texel that were drawn there.
struct Decoded {
  bool drawn;
  int face;  // -1 when the pixel does not tell
  int32_t u;
  int32_t v;
};

// Counts the pixels that disagree with the sampler; reports the first few.
template <typename Decode>
int CompareWithSampler(PanoramaRig& rig, const Target& target, int32_t r, Decode&& decode, const std::string& label) {
  const CMatrix3 toWorld(rig.main.frame.GetOrientation(*CFrame::Root));
  int bad = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const Decoded d = decode(target.Get(x, y));
      const CubeHit h = testsupport::HitCube(testsupport::PixelRay(rig.main, toWorld, x, y));
      const int32_t tu = testsupport::TexelOf(h.u, r), tv = testsupport::TexelOf(h.v, r);
      // A pixel must have been drawn even near a seam; only the face and texel comparison is
      // waived there.
      bool ok = d.drawn;
      if (ok && !NearSeam(tu, tv, r)) {
        // One texel of difference is allowed on each axis, but none in the face, unless the pixel
        // cannot tell its face.
        ok = (d.face < 0 || d.face == h.face) && std::abs(d.u - tu) <= 1 && std::abs(d.v - tv) <= 1;
      }
      // The increment runs for every bad pixel, so the count goes on after the fifth message.
      if (!ok && ++bad <= 5) {
        ADD_FAILURE() << label << " pixel " << x << "," << y << ": drawn " << d.drawn << " face " << d.face
                      << " (" << d.u << "," << d.v << "), sampler face " << h.face << " (" << tu << "," << tv << ")";
      }
    }
  }
  return bad;
}

// Unpacks u from bits 0 to 9, v from bits 10 to 19 and the face from bit 20 up. For example
// 0x300C05 is face 3, u 5, v 3. Ten bits just hold the largest coordinate, 1023 on a 1024 face.
Decoded Decode32(uint32_t p) {
  p &= 0xFFFFFF;
  // This is the 0xFF fill showing through. No probe pixel can equal it, since its face number
  // would be 15.
  if (p == 0xFFFFFF) return {false, -1, 0, 0};
  return {true, static_cast<int>(p >> 20), static_cast<int32_t>(p & 1023), static_cast<int32_t>((p >> 10) & 1023)};
}

TEST_F(PanoramaTest, ProbeCubesMatchTheSampler) {
  SetDisplay(PixelFormatId::X8R8G8B8);
  ZorDisplay_SetSmooth(false);
  for (uint32_t r : {512u, 768u, 1024u}) {
    const fixtures::CubePictures cube = fixtures::ProbeCube32(r);
    // Portable, Pentium II, K6-3D, K7 and Pentium 4 classes (the MMX class draws no 32-bit face).
    for (uint32_t cpu : {0u, kPentiumII, kK6, kK6 | kCpuCmov, kPentium4}) {
      // Every view on the portable class; the others on the largest faces only.
      if (cpu != 0 && r != 1024) continue;
      PanoramaRig rig(kWidth, kHeight, static_cast<int32_t>(r), ZorCube_FacePixelFormat(), cpu);
      LoadTga(rig, cube, r);
      Target target(PixelFormatId::X8R8G8B8);
      for (const View& view : kViews) {
        Look(rig, view);
        // Without a fresh fill, pixels left from the previous view would pass as drawn.
        target.Fill(0xFF);
        rig.Render(target);
        const std::string label = std::string(view.name) + " R " + std::to_string(r) + " cpu " + std::to_string(cpu);
        EXPECT_EQ(CompareWithSampler(rig, target, static_cast<int32_t>(r), Decode32, label), 0) << label;
      }
    }
  }
}

TEST_F(PanoramaTest, TwentyFourBitTarget) {
  SetDisplay(PixelFormatId::R8G8B8);
  ZorDisplay_SetSmooth(false);
  PanoramaRig rig(kWidth, kHeight, static_cast<int32_t>(512), ZorCube_FacePixelFormat(), 0);
  // The faces are 32-bit although the target is 24-bit, which is why the 32-bit probe cube and
  // Decode32 apply here too.
  ASSERT_EQ(rig.faces[0]->format.bitsPerPixel, 32u);
  LoadTga(rig, fixtures::ProbeCube32(512), 512);
  Target target(PixelFormatId::R8G8B8);
  for (const View& view : {kViews[0], kViews[6], kViews[7]}) {
    Look(rig, view);
    target.Fill(0xFF);
    rig.Render(target);
    EXPECT_EQ(CompareWithSampler(rig, target, 512, Decode32, view.name), 0) << view.name;
  }
}

TEST_F(PanoramaTest, SixteenBitTarget) {
  SetDisplay(PixelFormatId::R5G6B5);
  ZorDisplay_SetSmooth(false);
  constexpr uint32_t r = 256;
  // Every class that draws 16-bit faces: portable, P5, MMX, Pentium II, K6-3D, Pentium 4.
  for (uint32_t cpu : {0u, kCpuFpu, kCpuFpu | kCpuMmx, kPentiumII, kK6, kPentium4}) {
  PanoramaRig rig(kWidth, kHeight, static_cast<int32_t>(r), ZorCube_FacePixelFormat(), cpu);
  LoadTga(rig, fixtures::ProbeCube16(r), r);
  Target first(PixelFormatId::R5G6B5), second(PixelFormatId::R5G6B5);
  for (const View& view : {kViews[0], kViews[3], kViews[6], kViews[7]}) {
    Look(rig, view);
    // Every 16-bit value is a probe value: a pixel is drawn when two fills give the same result.
    first.Fill(0x00);
    rig.Render(first);
    second.Fill(0xFF);
    rig.Render(second);
    int bad = 0;
    // An untouched pixel reads 0x0000 in the first target and 0xFFFF in the second. The scan stops
    // after five such pixels.
    for (int32_t y = 0; y < kHeight && bad < 5; ++y)
      for (int32_t x = 0; x < kWidth && bad < 5; ++x)
        if (first.Get(x, y) != second.Get(x, y)) {
          ++bad;
          ADD_FAILURE() << view.name << " pixel " << x << "," << y << " not drawn";
        }
    // The low byte is u and the high byte v, so 0x1234 means u 52, v 18. With 256-texel faces the
    // two fill all 16 bits, leaving no room for the face, hence -1. Coverage was checked above, so
    // drawn is simply true.
    auto decode = [](uint32_t p) { return Decoded{true, -1, static_cast<int32_t>(p & 255), static_cast<int32_t>(p >> 8)}; };
    EXPECT_EQ(CompareWithSampler(rig, first, r, decode, view.name), 0) << view.name << " cpu " << cpu;
  }
  }
}

TEST_F(PanoramaTest, BilinearRampsFollowTheSampler) {
  SetDisplay(PixelFormatId::X8R8G8B8);
  ZorDisplay_SetSmooth(true);
  constexpr uint32_t r = 512;
  PanoramaRig rig(kWidth, kHeight, static_cast<int32_t>(r), ZorCube_FacePixelFormat(), 0);
  LoadTga(rig, fixtures::RampCube(r), r);
  // Filtered colours no longer encode a texel, so this test compares against a second picture made
  // by the naive renderer instead of decoding pixels.
  Target target(PixelFormatId::X8R8G8B8), reference(PixelFormatId::X8R8G8B8);
  for (const View& view : {kViews[0], kViews[2], kViews[6], kViews[7]}) {
    Look(rig, view);
    target.Fill(0xFF);
    rig.Render(target);
    ASSERT_STRNE(RasterNameSlot, nullptr);
    // Checked after the render, so that a matching picture cannot come from some other raster
    // routine. The null check comes first because the comparison needs a name.
    EXPECT_STREQ(RasterNameSlot, "warp32BFC");
    const CMatrix3 toWorld(rig.main.frame.GetOrientation(*CFrame::Root));
    CSurface* faces[6];
    for (size_t i = 0; i < 6; ++i) faces[i] = rig.faces[i].get();
    for (CSurface* f : faces) f->Lock(0);
    testsupport::NaiveRenderCube32(rig.main, toWorld, faces, reference, true);
    int bad = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const CubeHit h = Reference(rig, x, y);
        if (NearSeam(testsupport::TexelOf(h.u, r), testsupport::TexelOf(h.v, r), r)) continue;
        const uint32_t a = target.Get(x, y), b = reference.Get(x, y);
        // The low byte must match exactly, while the next two may differ by up to 2 and the top
        // byte is ignored. So 0x034080 against 0x024280 passes: the differences are 0, 2 and 1.
        const bool ok = (a & 0xFF) == (b & 0xFF) && std::abs(static_cast<int>((a >> 8) & 255) - static_cast<int>((b >> 8) & 255)) <= 2 &&
                        std::abs(static_cast<int>((a >> 16) & 255) - static_cast<int>((b >> 16) & 255)) <= 2;
        if (!ok && ++bad <= 5) ADD_FAILURE() << view.name << " pixel " << x << "," << y << std::hex << " " << a << " vs " << b;
      }
    }
    EXPECT_EQ(bad, 0) << view.name;
  }
}

TEST_F(PanoramaTest, Jp6CubeOfMarkedFacesLandsInFaceOrder) {
  SetDisplay(PixelFormatId::X8R8G8B8);
  ZorDisplay_SetSmooth(false);
  constexpr uint32_t r = 512;
  PanoramaRig rig(kWidth, kHeight, static_cast<int32_t>(r), ZorCube_FacePixelFormat(), 0);
  ASSERT_TRUE(fixtures::WriteFile(WarpFolder() + "/PR0002.jp6", fixtures::Jp6Cube(fixtures::MarkedCube(r), r)));
  ZorCube_Load(Faces(rig), ZorFile_GetWarpPath("PR0002.jp6"));
  Target target(PixelFormatId::X8R8G8B8);
  // The corner view comes first; the up and back views then each look straight at one face.
  for (const View& view : {kViews[6], kViews[2], kViews[1]}) {
    Look(rig, view);
    rig.Render(target);
    int bad = 0;
    // Every third pixel on both axes is enough for flat colours: 342 by 256 samples, about a ninth
    // of the picture.
    for (int32_t y = 0; y < kHeight; y += 3) {
      for (int32_t x = 0; x < kWidth; x += 3) {
        const CubeHit h = Reference(rig, x, y);
        if (NearSeam(testsupport::TexelOf(h.u, r), testsupport::TexelOf(h.v, r), r)) continue;
        // The expected colour is looked up by the sampler's face number, so faces loaded in the
        // wrong order show up as wrong colours.
        const uint32_t got = target.Get(x, y) & 0xFFFFFF, want = fixtures::kMarkedCubeColours[h.face];
        bool ok = true;
        // Each channel may be off by 8: 0xF8 passes for 0xFF, 0xF6 does not.
        for (int s = 0; s < 24; s += 8) ok = ok && std::abs(static_cast<int>((got >> s) & 255) - static_cast<int>((want >> s) & 255)) <= 8;
        if (!ok && ++bad <= 5) ADD_FAILURE() << view.name << " pixel " << x << "," << y << " face " << h.face << std::hex << " " << got;
      }
    }
    EXPECT_EQ(bad, 0) << view.name;
  }
}

}  // namespace
