// Reference scenes of the software rasterizer, drawn through the routine table into guarded
// surfaces of 15, 16, 24 or 32 bits, with a per-pixel expectation built from the coverage rule
// (pixel centres inside the polygon, ambiguous within 1e-3 pixel of an edge) and the colour formulas.
// The raster-scene program and the tests draw the same scenes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "panorama/RenderContext.h"
#include "raster/portable/RasterDraw.h"
#include "raster/portable/RasterGlobals.h"
#include "raster/portable/RasterTable.h"
#include "raster/portable/RasterTexture8.h"
#include "raster/simd/AsmSpans.h"
#include "tests/support/GuardedSurface.h"

namespace rasterscenes {

// Each scene leaves two records that must agree: the pixels that RasterDrawPolygon writes into a
// Rig's surfaces, and one Expect per pixel, worked out separately in double precision from
// Locate's answer. DrawScene resets both, chooses table rows for the rig's depth and processor
// class, then draws polygon by polygon. A later polygon overwrites the expectation where it covers
// a pixel, so recording has to follow drawing order. Afterwards Mismatches reads the colour
// surface back and reports differences as text. A caller builds a Rig, runs DrawScene, checks its
// result and then asks for Mismatches; the same Rig can go on to another scene.
enum class Scene { Cube, ZPair, Blends, Shadow, Wireframe };
// Kept by hand next to the enum: a new scene has to be added here, in SceneName and in the switch
// of DrawScene.
inline constexpr Scene kScenes[] = {Scene::Cube, Scene::ZPair, Scene::Blends, Scene::Shadow, Scene::Wireframe};
inline const char* SceneName(Scene s) {
  switch (s) {
    case Scene::Cube: return "cube";
    case Scene::ZPair: return "zpair";
    case Scene::Blends: return "blends";
    case Scene::Shadow: return "shadow";
    case Scene::Wireframe: return "wireframe";
  }
  // Reached by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

// A depth other than 15, 16 or 24 falls through to the 32-bit format, so a wrong argument is not
// reported.
inline CPixelFormat FormatOfDepth(uint32_t bits) {
  switch (bits) {
    case 15: return CPixelFormat(PixelFormatId::R5G5B5);
    case 16: return CPixelFormat(PixelFormatId::R5G6B5);
    case 24: return CPixelFormat(PixelFormatId::R8G8B8);
    default: return CPixelFormat(PixelFormatId::X8R8G8B8);
  }
}

inline constexpr uint32_t kWidth = 256;
inline constexpr uint32_t kHeight = 192;
// With 64 columns a column number fits in six bits, so row and column together need twelve and fit
// in one 16-bit texel.
inline constexpr uint32_t kProbeSize = 64;  // 16-bit and 32-bit probe textures
// 16 by 16 gives 256 texels, one for each value a byte can hold.
inline constexpr uint32_t kProbe8Size = 16;

// What a pixel must show after a scene.
struct Expect {
  // Mismatches accepts whatever it finds under Ambiguous and Any; they differ in the reason, an
  // edge too close to call against a colour that is not predicted. Drawn asks for something other
  // than the background, while Background and Keyed ask for the background itself.
  enum Kind : uint8_t { Background, Ambiguous, Texel, Exact, Keyed, Any, Drawn };
  // The default matters: Clear assigns Expect{}, so a pixel that no draw touches is still checked
  // and must show the background.
  Kind kind = Background;
  int32_t col = 0, row = 0;  // Texel: the probe texel; Keyed: the key's texel
  int32_t size = 0;          // probe texture size
  uint32_t value = 0;        // Exact
  bool textured8 = false;
};

// The vertices form a fan around v[0]: four of them make the triangles 0,1,2 and 0,2,3. Fewer than
// three give no triangle, and Locate then answers -1.
struct Polygon {
  std::vector<RasterVertex> v;
};

// Where (x, y) lies against the fan's triangles: index of the triangle that holds it, -1 outside,
// -2 within `margin` of an edge of a triangle that might hold it.
inline int Locate(const std::vector<RasterVertex>& p, float x, float y, double margin,
                  std::array<double, 3>* weights = nullptr) {
  for (size_t i = 2; i < p.size(); ++i) {
    const RasterVertex* t[3] = {&p[0], &p[i - 1], &p[i]};
    // Twice the signed area. For (0,0), (10,0), (0,10) it is 100; the opposite winding gives -100.
    const double area = (double{t[1]->x} - t[0]->x) * (double{t[2]->y} - t[0]->y) -
                        (double{t[2]->x} - t[0]->x) * (double{t[1]->y} - t[0]->y);
    // Skips collapsed triangles, for example with a repeated vertex. This also keeps the divisions
    // by area and by edge length below away from zero.
    if (std::fabs(area) < 1e-9) continue;
    std::array<double, 3> w{};
    double minDist = 1e30;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      // The edge opposite vertex k, so that w[k] becomes the weight of vertex k. In the triangle
      // above, the point (2,3) gives e = 50, 20 and 30, hence weights 0.5, 0.2 and 0.3, which sum
      // to 1.
      const RasterVertex& a = *t[(k + 1) % 3];
      const RasterVertex& b = *t[(k + 2) % 3];
      const double e = (double{b.x} - a.x) * (double{y} - a.y) - (double{b.y} - a.y) * (double{x} - a.x);
      w[k] = e / area;
      const double len = std::hypot(double{b.x} - a.x, double{b.y} - a.y);
      // e over the edge length is the distance in pixels to the line through the edge. Multiplying
      // by the sign of the area makes it positive on the inner side for both windings.
      const double dist = e / len * (area > 0 ? 1 : -1);
      minDist = std::min(minDist, std::fabs(dist));
      if (dist < 0) inside = false;
    }
    // Tested before the inside flag, because within the margin neither answer can be relied on.
    if (minDist < margin) return -2;
    if (inside) {
      if (weights) *weights = w;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One rig per target depth: colour and z surfaces, probe textures and the render context.
class Rig {
 public:
  // Fills the probe textures so that each texel's value spells its own position, which lets
  // Mismatches read from a drawn pixel which texel was sampled. The context is then bound to the
  // surfaces and begun, ready for draws.
  explicit Rig(uint32_t bits)
      : bits_(bits),
        format_(FormatOfDepth(bits)),
        colour(kWidth, kHeight, format_),
        z(kWidth, kHeight, CPixelFormat(PixelFormatId::D32)),
        context(0u),
        expect(kWidth * kHeight) {
    probe16.Create(kProbeSize, kProbeSize, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
    probe32.Create(kProbeSize, kProbeSize, CPixelFormat(PixelFormatId::X8R8G8B8), 0, 1);
    for (uint32_t r = 0; r < kProbeSize; ++r) {
      for (uint32_t c = 0; c < kProbeSize; ++c) {
        // Row above column: row 3, column 5 is stored as 3 * 64 + 5 = 197, and 197 >> 6 and 197 &
        // 63 give them back.
        const uint16_t t16 = static_cast<uint16_t>(r << 6 | c);
        std::memcpy(probe16.buffer + (r * kProbeSize + c) * 2, &t16, 2);
        // The same idea with a byte each: row 3, column 5 is 0xFF000305. The top byte is dropped
        // again when the pixel is decoded.
        const uint32_t t32 = 0xFF000000u | r << 8 | c;
        std::memcpy(probe32.buffer + (r * kProbeSize + c) * 4, &t32, 4);
      }
    }
    // A palette that maps index t to the value t, so the drawn pixel shows the texel's byte:
    // column in the low four bits, row in the next four.
    std::array<uint16_t, 256> identity{};
    for (uint32_t t = 0; t < 256; ++t) identity[t] = static_cast<uint16_t>(t);
    probe8 = std::make_unique<CRasterTexture8>(kProbe8Size, kProbe8Size, identity, format_.redMask, format_.greenMask);
    for (uint32_t i = 0; i < kProbe8Size * kProbe8Size; ++i) probe8->Texels()[i] = static_cast<uint8_t>(i);
    context.SetTarget(&colour.surface);
    context.SetZBuffer(&z.surface);
    context.SetViewport(CRectangle(0, 0, kWidth - 1, kHeight - 1));
    context.Begin();
  }

  uint32_t Bits() const { return bits_; }
  const CPixelFormat& Format() const { return format_; }
  // Separates the two ways probe values are laid out: a byte each for row and column at 24 and 32
  // bits, six bits each below that.
  bool Wide() const { return bits_ >= 24; }

  // Zero is the farthest depth here, since a larger stored value is nearer; after this a polygon
  // with positive depth values meets no obstacle. backgroundPixels is left alone, so a caller that
  // wants a black background empties it as well.
  void Clear() {
    colour.Fill(0);
    z.Fill(0);
    std::fill(expect.begin(), expect.end(), Expect{});
  }

  // Draws a textured polygon with a probe texture and records what each pixel must show.
  bool DrawProbe(size_t row, const Polygon& p, bool perspective, RasterDrawInputs in = {}) {
    const uint32_t f = RasterRoutineTable[row].features;
    const bool t8 = (f & RasterFeature::kTexel8) != 0;
    // The row's own feature bits choose the probe, so the texel size matches what the row reads.
    CSurface* tex = t8 ? &probe8->Surface() : (f & RasterFeature::kTexel32) ? &probe32 : &probe16;
    context.SetTexture(tex);
    if (t8) in.texture8 = probe8.get();
    const int32_t size = static_cast<int32_t>(t8 ? kProbe8Size : kProbeSize);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        std::array<double, 3> w{};
        // The sample point is the pixel's centre, hence the half added to both coordinates.
        const int where = Locate(p.v, x + 0.5f, y + 0.5f, margin, &w);
        Expect& e = expect[y * kWidth + x];
        // Pixels outside keep what earlier polygons recorded, which is how several faces build up
        // one picture.
        if (where == -1) continue;
        if (where == -2) {
          e.kind = Expect::Ambiguous;
          continue;
        }
        const RasterVertex* t[3] = {&p.v[0], &p.v[static_cast<size_t>(where) - 1], &p.v[static_cast<size_t>(where)]};
        double u = 0, v = 0;
        // The vertex field w holds a reciprocal depth, and u * w and v * w are linear on screen
        // where u and v are not. Halfway between u = 0 at w = 1 and u = 1 at w = 0.5 this gives
        // 0.25 / 0.75 = 0.33, where the linear branch would give 0.5.
        if (perspective) {
          double uz = 0, vz = 0, zz = 0;
          for (int k = 0; k < 3; ++k) {
            uz += w[k] * t[k]->u * t[k]->w;
            vz += w[k] * t[k]->v * t[k]->w;
            zz += w[k] * t[k]->w;
          }
          u = uz / zz, v = vz / zz;
        } else {
          for (int k = 0; k < 3; ++k) u += w[k] * t[k]->u, v += w[k] * t[k]->v;
        }
        e.kind = Expect::Texel;
        e.size = size;
        // floor picks the texel that holds the coordinate: u = 0.15 on a 64-texel probe is 9.6, so
        // column 9.
        e.col = static_cast<int32_t>(std::floor(u * size));
        e.row = static_cast<int32_t>(std::floor(v * size));
        e.textured8 = t8;
        // For rows with a colour key, the key is decoded back into the position of its texel. A
        // 16-bit key of 1300 gives column 1300 % 64 = 20 and row 1300 / 64 = 20; an 8-bit key of
        // 0x44 gives column 4, row 4.
        if (f & RasterFeature::kOpacity) {
          const int32_t keyCol = static_cast<int32_t>(in.colourKey % static_cast<uint32_t>(size));
          const int32_t keyRow = static_cast<int32_t>((in.colourKey & 0xFFFFFFu) / (t8 ? 16u : Wide() ? 256u : 64u));
          // Sampling may be one texel off, so next to the key it cannot be told whether the pixel
          // is drawn or left out. Such pixels accept either outcome.
          if (std::abs(e.col - keyCol) <= 1 && std::abs(e.row - keyRow) <= 1) e.kind = Expect::Any;
        }
      }
    }
    return RasterDrawPolygon(context, row, p.v, in);
  }

  // Draws a polygon whose every pixel must end as `value` (an exact colour).
  bool DrawExact(size_t row, const Polygon& p, uint32_t value, const RasterDrawInputs& in = {}) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const int where = Locate(p.v, x + 0.5f, y + 0.5f, margin);
        Expect& e = expect[y * kWidth + x];
        if (where == -1) continue;
        if (where == -2) {
          e.kind = Expect::Ambiguous;
        } else {
          e.kind = Expect::Exact;
          e.value = value;
        }
      }
    }
    return RasterDrawPolygon(context, row, p.v, in);
  }

  // Pixels that differ from the expectation, as text (empty when none).
  std::string Mismatches(size_t limit = 8) const {
    std::string out;
    size_t count = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const Expect& e = expect[y * kWidth + x];
        const uint32_t got = colour.Get(static_cast<int32_t>(x), static_cast<int32_t>(y));
        bool ok = true;
        switch (e.kind) {
          case Expect::Background: ok = got == background(x, y); break;
          case Expect::Ambiguous:
          case Expect::Any: break;
          case Expect::Exact: ok = got == e.value; break;
          case Expect::Drawn: ok = got != background(x, y); break;
          case Expect::Keyed: ok = got == background(x, y); break;
          case Expect::Texel: {
            const uint32_t t = got & 0xFFFFFFu;
            // Undoes the packing done in the constructor; which layout applies depends on the
            // probe that was used, then on the target depth.
            const int32_t col = static_cast<int32_t>(e.textured8 ? t & 15 : Wide() ? t & 0xFF : t & 63);
            const int32_t row = static_cast<int32_t>(e.textured8 ? (t >> 4) & 15 : Wide() ? (t >> 8) & 0xFF : (t >> 6) & 63);
            auto near = [&](int32_t a, int32_t b) {
              // Distance around the texture, so that the first and last texels are neighbours.
              // Column 0 against 63 gives 1, and 63 against 0 gives 63, which the second test
              // accepts. Adding e.size keeps the remainder from going negative.
              const int32_t d = ((a - b) % e.size + e.size) % e.size;
              return d <= 1 || d >= e.size - 1;
            };
            ok = near(col, e.col) && near(row, e.row);
            break;
          }
        }
        if (!ok && count++ < limit) {
          // For a texel, the wanted value is printed as row * 1000 + column, so 5009 means row 5,
          // column 9, while the value found is printed raw.
          out += "(" + std::to_string(x) + "," + std::to_string(y) + ") kind " + std::to_string(e.kind) + " got " +
                 std::to_string(got) + " want " + std::to_string(e.kind == Expect::Texel ? e.row * 1000 + e.col : e.value) +
                 "\n";
        }
      }
    }
    if (count > limit) out += std::to_string(count) + " pixels in all\n";
    return out;
  }

  // The background the scenes start from (a gradient for the blends, else 0).
  std::vector<uint32_t> backgroundPixels;
  uint32_t background(uint32_t x, uint32_t y) const {
    return backgroundPixels.empty() ? 0u : backgroundPixels[y * kWidth + x];
  }

 private:
  // These stand ahead of the public members because members are initialised in declaration order:
  // colour is built from format_, which would otherwise be read before it exists.
  uint32_t bits_;
  CPixelFormat format_;

 public:
  testsupport::GuardedSurface colour;
  testsupport::GuardedSurface z;
  CMipMapSurface probe16;
  CMipMapSurface probe32;
  std::unique_ptr<CRasterTexture8> probe8;
  // Declared after the surfaces and probes whose addresses it is given, so it is destroyed before
  // them.
  CRenderContext context;
  std::vector<Expect> expect;
  // The processor class whose rows draw the scenes (1: the portable rows), and how near an edge a
  // pixel centre may lie and still go either way.
  int32_t cpuClass = 1;
  double margin = 1e-3;
};

// The row of the rig's class that draws what portable row `row` draws (the portable row itself
// when the class has none).
inline int ClassRow(const Rig& rig, int row) {
  if (rig.cpuClass == 1 || row < 0) return row;
  const int r = RasterSelectRoutine(rig.cpuClass, rig.context.TargetKind(), RasterRoutineTable[static_cast<size_t>(row)].features);
  return r >= 0 ? r : row;
}

// The parameter z lands in the field w: callers pass a reciprocal depth, where larger means
// nearer, not a distance.
inline RasterVertex V(float x, float y, float z, float u, float v, float c2 = 1.0f) {
  RasterVertex r;
  r.x = x, r.y = y, r.w = z, r.u = u, r.v = v, r.c2 = c2;
  return r;
}

// The visible faces of a unit cube turned about two axes, placed in a grid cell, as polygons of
// four vertices with probe coordinates 0.02 to 0.15 (under half a texel per pixel, so that the linear steps between exact points of the perspective rows stay within a texel).
inline std::vector<Polygon> CubeFaces(float cx, float cy, float angle) {
  const float s = 0.5f;
  const float corners[8][3] = {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s},
                               {-s, -s, s},  {s, -s, s},  {s, s, s},  {-s, s, s}};
  // The six lists wind the same way around the cube, which is what lets a single area sign sort
  // the faces below. Reordering one list would flip the result for that face.
  const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {4, 5, 1, 0}, {3, 2, 6, 7}};
  const float uv[4][2] = {{0.02f, 0.02f}, {0.15f, 0.02f}, {0.15f, 0.15f}, {0.02f, 0.15f}};
  const float ca = std::cos(angle), sa = std::sin(angle), cb = std::cos(0.6f), sb = std::sin(0.6f);
  std::array<RasterVertex, 8> projected{};
  for (int i = 0; i < 8; ++i) {
    float x = corners[i][0], y = corners[i][1], z = corners[i][2];
    const float x1 = ca * x + sa * z, z1 = -sa * x + ca * z;
    const float y2 = cb * y - sb * z1, z2 = sb * y + cb * z1;
    // A corner lies at most 0.87 from the cube's centre, so the depth stays between about 1.3 and
    // 3.1 and the division below never meets zero.
    const float depth = z2 + 2.2f;
    // With these constants a corner lands within 24 pixels of (cx, cy), which keeps cubes in
    // neighbouring grid cells apart.
    projected[static_cast<size_t>(i)] = V(cx + 55.0f * x1 / depth, cy + 55.0f * y2 / depth, 1.0f / depth, 0, 0);
  }
  std::vector<Polygon> out;
  for (const auto& f : faces) {
    Polygon p;
    for (int k = 0; k < 4; ++k) {
      RasterVertex v = projected[static_cast<size_t>(f[k])];
      v.u = uv[k][0], v.v = uv[k][1];
      p.v.push_back(v);
    }
    // Faces of one winding on a convex body do not overlap on screen, so the cube can be drawn
    // without a depth test and each pixel's expectation comes from one face.
    const double area = (double{p.v[1].x} - p.v[0].x) * (double{p.v[2].y} - p.v[0].y) -
                        (double{p.v[2].x} - p.v[0].x) * (double{p.v[1].y} - p.v[0].y);
    if (area < 0) out.push_back(p);  // facing the eye
  }
  return out;
}

// Depth, u and v are the same at the four corners, so the whole rectangle samples a single texel.
// The fan's diagonal runs from (x0, y0) to (x1, y1).
inline Polygon Quad(float x0, float y0, float x1, float y1, float z, float u = 0.5f, float v = 0.5f) {
  return Polygon{{V(x0, y0, z, u, v), V(x1, y0, z, u, v), V(x1, y1, z, u, v), V(x0, y1, z, u, v)}};
}

inline int Row(const char* name) { return RasterFindRoutine(name); }

// Rows of the cube scene for a target depth: textured rows checked against the probe, then shaded
// ones that are drawn for the picture only.
inline std::vector<std::pair<int, bool>> CubeRows(uint32_t bits) {
  if (bits == 24) {
    return {{Row("Texture32Linear24C"), false}, {Row("Texture32FastPerspective24C"), true},
            {Row("Texture32FastPerspectiveOpacity24C"), true}, {Row("Texture32LinearGouraudmono24C"), false}};
  }
  if (bits == 32) {
    return {{Row("Texture32Linear32C"), false}, {Row("Texture32FastPerspective32C"), true},
            {Row("Texture32FastPerspectiveOpacity32C"), true}, {Row("Texture32FastPerspectiveGouraudmono32C"), true}};
  }
  return {{Row("Texture1516Linear1516C"), false},     {Row("Texture1516FastPerspective1516C"), true},
          {Row("Texture8Linear1516C"), false},        {Row("Texture8FastPerspective1516C"), true},
          {Row("Texture1516FastPerspectiveOpacity1516C"), true}, {Row("Texture8FastPerspectiveGouraudmono1516C"), true}};
}

// r, g and b are counts in the channel's own steps, not 0 to 255. Each is shifted to the lowest
// bit of its mask; excess bits are cut off, not clamped. In R5G6B5, (20, 40, 12) becomes 0xA50C.
inline uint32_t Pack(const CPixelFormat& f, uint32_t r, uint32_t g, uint32_t b) {
  auto put = [](uint32_t mask, uint32_t v) { return (v << std::countr_zero(mask)) & mask; };
  return put(f.redMask, r) | put(f.greenMask, g) | put(f.blueMask, b);
}

// Draws `scene` and records the expectation. Returns false when a draw was refused.
inline bool DrawScene(Rig& rig, Scene scene) {
  rig.Clear();
  rig.backgroundPixels.clear();
  bool ok = true;
  const CPixelFormat& f = rig.Format();
  switch (scene) {
    case Scene::Cube: {
      auto rows = CubeRows(rig.Bits());
      for (auto& r : rows) r.first = ClassRow(rig, r.first);
      for (size_t i = 0; i < rows.size(); ++i) {
        const float cx = 43.0f + 85.0f * static_cast<float>(i % 3);
        const float cy = 48.0f + 96.0f * static_cast<float>(i / 3);
        const uint32_t features = RasterRoutineTable[static_cast<size_t>(rows[i].first)].features;
        const bool shaded = (features & RasterFeature::kGouraud) != 0;
        RasterDrawInputs in;
        // The key names a probe texel in the layout of the texture in use: row 20, column 20, or
        // row 4, column 4 for the 8-bit probe. CubeFaces samples texels 1 to 9, or 0 to 2 of the
        // 8-bit probe, so the key stays clear of the faces.
        in.colourKey = rig.Wide() ? (0xFF000000u | 20u << 8 | 20u) : (rows[i].second && !(features & RasterFeature::kTexel8) ? (20u << 6 | 20u) : 0x44u);
        for (const Polygon& p : CubeFaces(cx, cy, 0.5f + 0.3f * static_cast<float>(i))) {
          if (shaded) {
            Polygon q = p;
            for (size_t k = 0; k < q.v.size(); ++k) q.v[k].c2 = 0.4f + 0.2f * static_cast<float>(k);
            // The lambda also binds the texture. Arguments are evaluated before the call begins,
            // so the context already holds the right probe when drawing starts.
            ok = RasterDrawPolygon(rig.context, static_cast<size_t>(rows[i].first), q.v, [&] {
                   RasterDrawInputs s = in;
                   if (features & RasterFeature::kTexel8) s.texture8 = rig.probe8.get();
                   rig.context.SetTexture(features & RasterFeature::kTexel8 ? &rig.probe8->Surface()
                                          : rig.Wide()                       ? static_cast<CSurface*>(&rig.probe32)
                                                                             : &rig.probe16);
                   return s;
                 }()) && ok;
            for (uint32_t y = 0; y < kHeight; ++y) {
              for (uint32_t x = 0; x < kWidth; ++x) {
                // The shaded colour is not predicted, so covered pixels become Any. Pixels around
                // the face keep the background check and still catch drawing outside it.
                if (Locate(q.v, x + 0.5f, y + 0.5f, 0.0) != -1) rig.expect[y * kWidth + x].kind = Expect::Any;
              }
            }
          } else {
            ok = rig.DrawProbe(static_cast<size_t>(rows[i].first), p, rows[i].second, in) && ok;
          }
        }
      }
      break;
    }
    case Scene::ZPair: {
      const int row = ClassRow(rig, Row(rig.Bits() == 24 ? "Zi32Texture32Linear24C" : rig.Bits() == 32 ? "Zi32Texture32Linear32C" : "Zi32Texture1516Linear1516C"));
      CSurface* tex = rig.Wide() ? static_cast<CSurface*>(&rig.probe32) : &rig.probe16;
      rig.context.SetTexture(tex);
      // Two triangles whose depths cross along a line: each is nearer on one side.
      const float ua = 10.5f / kProbeSize, ub = 50.5f / kProbeSize;
      const Polygon a{{V(20, 20, 0.2f, ua, ua), V(230, 60, 0.8f, ua, ua), V(40, 170, 0.2f, ua, ua)}};
      const Polygon b{{V(200, 15, 0.3f, ub, ub), V(236, 180, 0.3f, ub, ub), V(15, 100, 0.6f, ub, ub)}};
      // The probe values of texels (10, 10) and (50, 50); in 16 bits these are 650 and 3250.
      const uint32_t ca = rig.Wide() ? (0xFF000000u | 10u << 8 | 10u) : (10u << 6 | 10u);
      const uint32_t cb = rig.Wide() ? (0xFF000000u | 50u << 8 | 50u) : (50u << 6 | 50u);
      // The stored depth is linear on screen, so the plain weights suffice, with the vertices
      // taken in the fan order that `where` names.
      auto depth = [](const Polygon& p, const std::array<double, 3>& w, int where) {
        return w[0] * p.v[0].w + w[1] * p.v[static_cast<size_t>(where) - 1].w + w[2] * p.v[static_cast<size_t>(where)].w;
      };
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          std::array<double, 3> wa{}, wb{};
          const int inA = Locate(a.v, x + 0.5f, y + 0.5f, rig.margin, &wa);
          const int inB = Locate(b.v, x + 0.5f, y + 0.5f, rig.margin, &wb);
          Expect& e = rig.expect[y * kWidth + x];
          if (inA == -2 || inB == -2) {
            e.kind = Expect::Ambiguous;
          } else if (inA >= 0 && inB >= 0) {
            const double da = depth(a, wa, inA), db = depth(b, wb, inB);
            // Close to the crossing line, the rounding of stored depths may decide either way, so
            // a difference under 1e-3 is left open.
            if (std::fabs(da - db) < 1e-3) {
              e.kind = Expect::Ambiguous;
            } else {
              e.kind = Expect::Exact;
              // The larger value wins as the nearer one: 0.45 against 0.40 shows the colour of a.
              // The mask drops the top byte, which a 24-bit pixel cannot hold.
              e.value = (da > db ? ca : cb) & (rig.Bits() == 24 ? 0xFFFFFFu : 0xFFFFFFFFu);
            }
          } else if (inA >= 0 || inB >= 0) {
            e.kind = Expect::Exact;
            e.value = (inA >= 0 ? ca : cb) & (rig.Bits() == 24 ? 0xFFFFFFu : 0xFFFFFFFFu);
          }
        }
      }
      // a goes first, so where b is farther its pixels have to be rejected by the depth test, and
      // where it is nearer they have to replace a.
      ok = RasterDrawPolygon(rig.context, static_cast<size_t>(row), a.v) && ok;
      ok = RasterDrawPolygon(rig.context, static_cast<size_t>(row), b.v) && ok;
      break;
    }
    case Scene::Blends: {
      if (rig.Wide()) break;  // the blends draw 15/16-bit targets only
      // Green has six bits in the 16-bit format and five in the 15-bit one.
      const uint32_t gMax = f.greenMask == 0x07E0 ? 63 : 31;
      rig.backgroundPixels.resize(kWidth * kHeight);
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          // Red rises with x, green with y, and blue repeats every 32 pixels along x + y, so each
          // blend meets many destination values. The same values go to the surface and to
          // backgroundPixels, so pixels between the bands can be checked as well.
          const uint32_t d = Pack(f, x * 31 / (kWidth - 1), y * gMax / (kHeight - 1), (x + y) & 31);
          rig.backgroundPixels[y * kWidth + x] = d;
          rig.colour.Put(static_cast<int32_t>(x), static_cast<int32_t>(y), d);
        }
      }
      // A uniform source: one probe texel, the same at every vertex.
      const uint32_t sr = 20, sg = gMax == 63 ? 40 : 20, sb = 12;
      const uint32_t source = Pack(f, sr, sg, sb);
      // Overwrites texel (0, 0), low byte first; the bands' coordinate of 0.1 texel selects it.
      // The change is undone after the loop, where zero is the value that texel had.
      rig.probe16.buffer[0] = static_cast<uint8_t>(source);
      rig.probe16.buffer[1] = static_cast<uint8_t>(source >> 8);
      rig.context.SetTexture(&rig.probe16);
      const uint32_t fr = 24, fg = 8, fb = 20;
      // The order is shared with the cases of `channel` and with kOps below; the three must be
      // changed together.
      const char* rows[7] = {"Texture1516LinearAddTransparency1516C",
                             "Texture1516LinearSrcSubDestTransparency1516C",
                             "Texture1516LinearDestSubSrcTransparency1516C",
                             "Texture1516LinearAddVarTransparencyGouraudmono1516C",
                             "Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C",
                             "Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C",
                             "Texture1516LinearVarTransparencyGouraudmono1516C"};
      for (int k = 0; k < 7; ++k) {
        // Seven bands, 26 pixels apart and 21.7 high, so they do not touch and each blends with
        // the untouched gradient. The last ends at 182, inside the 192 lines.
        const float y0 = 4.3f + 26.0f * static_cast<float>(k);
        const Polygon p = Quad(10.6f, y0, 245.2f, y0 + 21.7f, 0.5f, 0.1f / kProbeSize, 0.1f / kProbeSize);
        const int row = ClassRow(rig, Row(rows[k]));
        auto channel = [&](uint32_t s, uint32_t d, uint32_t fac, uint32_t max, bool blue) -> uint32_t {
          // Signed 64-bit copies, so that a difference such as S - D can go below zero and be
          // clamped instead of wrapping.
          const int64_t S = s, D = d, F = fac, M = max;
          switch (k) {
            case 0: return static_cast<uint32_t>(std::min(M, S + D));
            case 1: return static_cast<uint32_t>(std::max<int64_t>(0, S - D));
            case 2: return static_cast<uint32_t>(std::max<int64_t>(0, D - S));
            // The factor is counted in sixteenths, so one above 16 brightens: S = 20 with F = 24
            // gives 30, and added to D = 15 it is clamped to 31.
            case 3: return static_cast<uint32_t>(std::min(M, D + S * F / 16));
            // The scaled source is limited to the channel's maximum before the subtraction;
            // clamping afterwards would give brighter results.
            case 4: return static_cast<uint32_t>(std::max<int64_t>(0, std::min(M, S * F / 16) - D));
            // Red and green round the scaled source up, blue rounds it down: S = 20, F = 9 is
            // 11.25, taken as 12 or 11.
            case 5: return static_cast<uint32_t>(std::max<int64_t>(0, D - (blue ? S * F / 16 : (S * F + 15) / 16)));
            default: {
              // Mix of the source shaded at level 31.
              const int64_t shaded = S * 31 / 32;
              const int64_t diff = (shaded - D) * F;
              // Divides by 32 rounding towards minus infinity. With S = 20 the shaded source is
              // 19; for D = 25 and F = 24, diff is -144, which becomes -5 and gives 20. Plain
              // integer division would give -4 and 21.
              return static_cast<uint32_t>((D + (diff >= 0 ? diff / 32 : -((-diff + 31) / 32))) & M);
            }
          }
        };
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < kWidth; ++x) {
            const int where = Locate(p.v, x + 0.5f, y + 0.5f, rig.margin);
            Expect& e = rig.expect[y * kWidth + x];
            if (where == -1) continue;
            if (where == -2) {
              e.kind = Expect::Ambiguous;
              continue;
            }
            // Must repeat the gradient formula above exactly, because these are the destination
            // values the blend reads.
            const uint32_t dr = x * 31 / (kWidth - 1), dg = y * gMax / (kHeight - 1), db = (x + y) & 31;
            e.kind = Expect::Exact;
            e.value = Pack(f, channel(sr, dr, fr, 31, false), channel(sg, dg, fg, gMax, false), channel(sb, db, fb, 31, true));
            // True when ClassRow found another row. The expectation then comes from the pixel
            // operation on packed words in place of the per-channel formulas.
            if (row != Row(rows[k])) {
              // The processor-specific rows: the word steps of their pixel operations.
              const asm_ops::Words w{static_cast<uint16_t>(f.redMask | f.blueMask), static_cast<uint16_t>(f.greenMask),
                                     static_cast<uint16_t>(~(f.redMask | f.blueMask)), static_cast<uint16_t>(~f.greenMask)};
              // After the leading zero the order is green, blue, red.
              const asm_ops::Factors fac{0, static_cast<uint16_t>(fg), static_cast<uint16_t>(fb), static_cast<uint16_t>(fr)};
              const uint16_t d = static_cast<uint16_t>(Pack(f, dr, dg, db));
              const uint16_t src = static_cast<uint16_t>(source);
              constexpr asm_ops::Op kOps[7] = {asm_ops::Op::Add, asm_ops::Op::SrcSubDest, asm_ops::Op::DestSubSrc,
                                               asm_ops::Op::AddVar, asm_ops::Op::SrcSubDestVar, asm_ops::Op::DestSubSrcVar,
                                               asm_ops::Op::VarGour};
              // The operation is a template argument and has to be known at compile time, so the
              // run-time index k goes through a switch.
              switch (kOps[k]) {
                case asm_ops::Op::Add: e.value = asm_ops::PixelScalar<asm_ops::Op::Add>(src, d, 31, fac, w, false); break;
                case asm_ops::Op::SrcSubDest: e.value = asm_ops::PixelScalar<asm_ops::Op::SrcSubDest>(src, d, 31, fac, w, false); break;
                case asm_ops::Op::DestSubSrc: e.value = asm_ops::PixelScalar<asm_ops::Op::DestSubSrc>(src, d, 31, fac, w, false); break;
                case asm_ops::Op::AddVar: e.value = asm_ops::PixelScalar<asm_ops::Op::AddVar>(src, d, 31, fac, w, false); break;
                case asm_ops::Op::SrcSubDestVar: e.value = asm_ops::PixelScalar<asm_ops::Op::SrcSubDestVar>(src, d, 31, fac, w, false); break;
                case asm_ops::Op::DestSubSrcVar: e.value = asm_ops::PixelScalar<asm_ops::Op::DestSubSrcVar>(src, d, 31, fac, w, false); break;
                default: e.value = asm_ops::PixelScalar<asm_ops::Op::VarGour>(src, d, 31, fac, w, false); break;
              }
            }
          }
        }
        RasterDrawInputs in;
        // The same factors that `channel` and `fac` used; a difference here would make the
        // expectation wrong for the variable blends.
        in.varRed = static_cast<uint16_t>(fr), in.varGreen = static_cast<uint16_t>(fg), in.varBlue = static_cast<uint16_t>(fb);
        ok = RasterDrawPolygon(rig.context, static_cast<size_t>(row), p.v, in) && ok;
      }
      rig.probe16.buffer[0] = rig.probe16.buffer[1] = 0;
      break;
    }
    case Scene::Shadow: {
      if (rig.Bits() != 16 && rig.Bits() != 15) break;
      // A floor at depth 0.5 (w = 2), then the shadow pass: map column 2x, row 2y, a blocker square.
      const uint32_t floorColour = Pack(f, 10, 10, 10);
      const uint32_t shadowColour = Pack(f, 2, 2, 2);
      RasterDrawInputs flat;
      flat.flatColour = static_cast<uint16_t>(floorColour);
      const Polygon floor = Quad(4.5f, 6.25f, 120.3f, 110.6f, 0.5f);
      // The floor uses the portable row for each class, so that just the shadow pass below varies.
      // It also writes the depth that the shadow pass needs to find.
      ok = rig.DrawExact(static_cast<size_t>(Row("Zi32FlatC")), floor, floorColour, flat) && ok;
      CMipMapSurface map;
      map.Create(256, 256, CPixelFormat(PixelFormatId::R5G6B5), 0, 1);
      std::memset(map.buffer, 0, 256 * 256 * 2);
      // The blocker fills map rows 60 to 119 and columns 40 to 99; the rest of the map stays 0.
      for (uint32_t r = 60; r < 120; ++r) {
        for (uint32_t c = 40; c < 100; ++c) {
          const uint16_t d = 40000;
          std::memcpy(map.buffer + (r * 256 + c) * 2, &d, 2);
        }
      }
      rig.context.SetTexture(&map);
      RasterDrawInputs in;
      in.flatColour = static_cast<uint16_t>(shadowColour);
      RasterShadowInputs& s = in.shadow;
      s.aDx = 1.0f, s.bDy = 1.0f, s.p0 = 1.0f;
      s.minU = -1.0f, s.maxU = 256.0f, s.minV = -1.0f, s.maxV = 256.0f;
      s.tolerance = 100;
      // Larger than the floor on each side. Outside the floor the expectation remains the
      // background, so the scene also checks that the shadow pass leaves those pixels alone.
      const Polygon shade = Quad(0.5f, 0.5f, 200.5f, 150.5f, 0.5f);
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          Expect& e = rig.expect[y * kWidth + x];
          // Floor edges already marked Ambiguous stay so, and pixels without floor keep their
          // background check.
          if (e.kind != Expect::Exact) continue;
          const int where = Locate(shade.v, x + 0.5f, y + 0.5f, rig.margin);
          // Within the floor this comes from the rectangle's diagonal, which passes through some
          // pixel centres exactly, such as that of x = 8, y = 6.
          if (where == -2) {
            e.kind = Expect::Ambiguous;
          } else if (rig.cpuClass != 1 && where >= 0 &&
                     (x == 19 || x == 20 || x == 49 || x == 50 || y == 29 || y == 30 || y == 59 || y == 60)) {
            // The processor-specific rows may land one map cell off at the blocker's edges.
            e.kind = Expect::Ambiguous;
          } else if (where >= 0 && 2 * x >= 40 && 2 * x < 100 && 2 * y >= 60 && 2 * y < 120) {
            e.value = shadowColour;
          }
        }
      }
      ok = RasterDrawPolygon(rig.context, static_cast<size_t>(ClassRow(rig, Row("ShadowFlatC"))), shade.v, in) && ok;
      // The map is local to this case, so the context must let go of it before it is destroyed.
      rig.context.SetTexture(nullptr);
      break;
    }
    case Scene::Wireframe: {
      for (const Polygon& p : CubeFaces(128.0f, 96.0f, 0.7f)) {
        Polygon q = p;
        // Puts each corner a quarter pixel past a whole number, so truncation names its pixel
        // without doubt: 140.6 becomes 141.25, pixel 141.
        for (RasterVertex& v : q.v) v.x = std::round(v.x) + 0.25f, v.y = std::round(v.y) + 0.25f;
        ok = RasterDrawPolygon(rig.context, 0, q.v) && ok;
        for (const RasterVertex& v : q.v) {
          rig.expect[static_cast<uint32_t>(v.y) * kWidth + static_cast<uint32_t>(v.x)].kind = Expect::Drawn;
        }
      }
      // Lines between the corners are not modelled pixel by pixel.
      for (Expect& e : rig.expect) {
        if (e.kind != Expect::Drawn) e.kind = Expect::Any;
      }
      break;
    }
  }
  return ok;
}

}  // namespace rasterscenes
