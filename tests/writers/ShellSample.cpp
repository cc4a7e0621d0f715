#include "tests/writers/ShellSample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "app/ZorMain.h"
#include "platform/DirectDraw.h"
#include "platform/Gdi.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ErrorsFile.h"
#include "tests/writers/FontTxt.h"
#include "tests/writers/WamWriter.h"

namespace fixtures {

std::string SampleConfigText() {
  return ConfigFileText({
      {"Resolution", "800 600"},
      // What a desktop gives: 24-bit colour in 32-bit pixels.
      {"PixelFormat", "32bits"},
      {"FullScreen", "false"},
      {"WarpRes", std::to_string(kSampleWarpRes)},
      {"LogFile", "true"},
      {"Time", "0 0 0 0 0"},
      {"Puzzles", "0 0 0 0 0 0 0 0"},
  });
}

WamLayout SampleScene() {
  // Three views in a ring of doorways, each at a different bearing; the door of view 1 is a
  // scenario zone, and the way back from view 2 leaves its angles to the doorway (999).
  WamVueSpec v1;
  v1.name = "vil1.jp6";
  v1.id = 1;
  v1.zones = {{1, 2, "vers2", false, WamSquareZone(0.0f, 0.0f, 0.25f)},
              {3, 0, "PORTE", false, WamSquareZone(1.5708f, 0.0f, 0.2f)}};
  v1.destinations = {{"", 2, 0, 0, 999.0f, 0.0f, 0.0f, 0.0f, {}}};
  WamVueSpec v2;
  v2.name = "vil2.jp6";
  v2.id = 2;
  v2.zones = {{1, 3, "vers3", false, WamSquareZone(1.5708f, 0.0f, 0.25f)},
              {1, 1, "vers1", false, WamSquareZone(3.1416f, 0.0f, 0.25f)}};
  v2.destinations = {{"", 3, 0, 0, 999.0f, 0.0f, 1.5708f, 0.0f, {}}, {"", 1, 0, 0, 999.0f, 0.0f, 999.0f, 0.0f, {}}};
  WamVueSpec v3;
  v3.name = "vil3.jp6";
  v3.id = 3;
  // View 3 holds the mini-games: a scenario zone each.
  v3.zones = {{1, 1, "vers1", false, WamSquareZone(-1.5708f, 0.0f, 0.25f)},
              {3, 0, "CAISSES", false, WamSquareZone(0.0f, 0.0f, 0.2f)},
              {3, 0, "CATAPULTE", false, WamSquareZone(1.5708f, 0.0f, 0.2f)},
              {3, 0, "DEFENDER", false, WamSquareZone(3.1416f, 0.0f, 0.2f)},
              {3, 0, "BULLE", false, WamSquareZone(2.3562f, 0.0f, 0.15f)},
              {3, 0, "FROGGER", false, WamSquareZone(0.7854f, 0.0f, 0.2f)},
              {3, 0, "HANOI", false, WamSquareZone(0.0f, 0.6f, 0.2f)},
              {3, 0, "PONG", false, WamSquareZone(-0.7854f, 0.0f, 0.2f)},
              {3, 0, "TRON", false, WamSquareZone(-2.3562f, 0.0f, 0.2f)}};
  v3.destinations = {{"", 1, 0, 0, 999.0f, 0.0f, 3.1416f, 0.0f, {}}};
  WamLayout layout;
  layout.lieux = {{"village", 1, {v1, v2, v3}, {}}};
  return layout;
}

namespace {

constexpr float kPi = 3.14159265358979f;

using Direction = std::array<float, 3>;

// The direction through fractions (u, v) of a face, in the panorama's space (x right, y down, z
// ahead at rest), as the cube mesh lays its faces.
Direction FaceDirection(int face, float u, float v) {
  const float a = u * 20.0f - 10.0f, b = v * 20.0f - 10.0f;
  switch (face) {
    case 0: return {a, b, 10.0f};
    case 1: return {-a, b, -10.0f};
    case 2: return {a, -10.0f, b};
    case 3: return {a, 10.0f, -b};
    case 4: return {-10.0f, b, a};
    default: return {10.0f, b, -a};
  }
}

float Dot(const Direction& a, const Direction& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Direction Cross(const Direction& a, const Direction& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Direction Normalised(const Direction& d) {
  const float n = std::sqrt(Dot(d, d));
  return n > 0.0f ? Direction{d[0] / n, d[1] / n, d[2] / n} : d;
}
// Bearing as the scene's zones count it (atan2(z, x)) and elevation above the horizon.
float Bearing(const Direction& d) { return std::atan2(d[2], d[0]); }
float Elevation(const Direction& d) { return std::atan2(-d[1], std::sqrt(d[0] * d[0] + d[2] * d[2])); }
// An angle of -3 pi to 3 pi brought into -pi to pi.
float Wrapped(float angle) {
  if (angle > kPi) return angle - 2.0f * kPi;
  if (angle < -kPi) return angle + 2.0f * kPi;
  return angle;
}

uint32_t Scaled(uint32_t c, float k) {
  const auto channel = [&](int shift) {
    const float v = static_cast<float>((c >> shift) & 0xFF) * k;
    return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}
uint32_t Mixed(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const auto channel = [&](int shift) {
    const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
    return static_cast<uint32_t>(std::clamp(x + (y - x) * t, 0.0f, 255.0f)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// The colours of a view's place: its walls, roofs and paving.
struct Look {
  uint32_t wall, roof, ground;
};
constexpr Look kLooks[3] = {{0xD2BC8E, 0x8C3A2A, 0x9A9080}, {0xB0644A, 0x4E4650, 0x7E7A70}, {0x8FA0B4, 0x3E5870, 0x86966A}};
// Scenario zones in turn: a wooden door first, then painted panels.
constexpr uint32_t kPanelColours[5] = {0x8A5A2C, 0x3C7A46, 0x7A3C6E, 0x2E6A8A, 0x6A6A9A};

// Text in the sample's font laid on the sphere round a bearing and an elevation; `cell` is a
// character's width in radians, its height twice that.
struct Label {
  std::string text;
  float bearing = 0.0f, elevation = 0.0f, cell = 0.03f;
  uint32_t ink = 0, plate = 0;
  bool hasPlate = false;
};

namespace gdi = platform::gdi;

// A label's text drawn once by the text device in the sample's own font, bold, as coverage from 0
// to 255: kGlyphCell pixels across a character cell and twice that down, the text centred.
constexpr uint32_t kGlyphCell = 32;

struct GlyphMask {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;
  // Coverage at (x, y) in cells (x across the text, y from 0 to 1 down), bilinear.
  float At(float x, float y) const {
    const float px = x * static_cast<float>(kGlyphCell) - 0.5f, py = y * static_cast<float>(height) - 0.5f;
    const float fx = std::floor(px), fy = std::floor(py);
    const auto texel = [&](float tx, float ty) -> float {
      if (tx < 0.0f || ty < 0.0f || tx >= static_cast<float>(width) || ty >= static_cast<float>(height)) return 0.0f;
      return coverage[static_cast<size_t>(ty) * width + static_cast<size_t>(tx)];
    };
    const float ax = px - fx, ay = py - fy;
    const float top = texel(fx, fy) * (1.0f - ax) + texel(fx + 1.0f, fy) * ax;
    const float bottom = texel(fx, fy + 1.0f) * (1.0f - ax) + texel(fx + 1.0f, fy + 1.0f) * ax;
    return (top * (1.0f - ay) + bottom * ay) / 255.0f;
  }
};

GlyphMask MakeGlyphMask(const std::string& text) {
  GlyphMask mask;
  mask.width = static_cast<uint32_t>(text.size()) * kGlyphCell;
  mask.height = 2 * kGlyphCell;
  if (mask.width == 0) return mask;
  std::vector<uint8_t> pixels(size_t{mask.width} * mask.height * 4, 0);
  platform::dd::TextDevice dc;
  dc.pixels = pixels.data();
  dc.pitch = static_cast<int32_t>(mask.width * 4);
  dc.width = mask.width;
  dc.height = mask.height;
  dc.format.bitCount = 32;
  dc.format.rMask = 0xFF0000;
  dc.format.gMask = 0xFF00;
  dc.format.bMask = 0xFF;
  gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  gdi::LOGFONTA log;
  log.lfHeight = -static_cast<int32_t>(kGlyphCell * 5 / 4);
  log.lfWeight = 700;
  const gdi::HFONT font = gdi::CreateFontIndirectA(log);
  gdi::SelectObject(&dc, font);
  gdi::SetBkMode(&dc, gdi::TRANSPARENT);
  gdi::SetTextColor(&dc, 0xFFFFFF);
  gdi::RECT area{0, 0, static_cast<int32_t>(mask.width), static_cast<int32_t>(mask.height)};
  gdi::DrawTextA(&dc, text.c_str(), -1, &area, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  gdi::DeleteObject(font);
  mask.coverage.resize(size_t{mask.width} * mask.height);
  for (size_t i = 0; i < mask.coverage.size(); ++i) mask.coverage[i] = pixels[i * 4 + 1];
  return mask;
}

// The masks of the few texts the sample paints, each drawn once.
const GlyphMask& GlyphMaskOf(const std::string& text) {
  static std::map<std::string, GlyphMask> masks;
  auto found = masks.find(text);
  if (found == masks.end()) found = masks.emplace(text, MakeGlyphMask(text)).first;
  return found->second;
}

struct PaintedZone {
  int32_t kind = 0;
  std::vector<Direction> edgeNormals;  // inside where every dot product is positive
  Direction axis{0.0f, 0.0f, 0.0f};    // the zone lies within the cone round it
  float cosRadius = 1.0f;
  float top = 0.0f, centre = 0.0f, half = 0.0f;
  uint32_t fill = 0;
};

struct Place {
  Look look;
  int variant = 0;
  std::vector<PaintedZone> zones;
  std::vector<Label> labels;
};

Place PlaceOf(size_t index) {
  const WamLayout scene = SampleScene();
  const std::vector<WamVueSpec>& vues = scene.lieux[0].vues;
  const WamVueSpec& vue = vues.at(index);
  const auto label = [](const WamVueSpec& v) { return v.name.substr(0, v.name.find('.')); };
  Place place;
  place.look = kLooks[index % 3];
  place.variant = static_cast<int>(index);
  int panel = 0;
  for (const WamZoneSpec& zone : vue.zones) {
    PaintedZone z;
    z.kind = zone.kind;
    Direction sum{0.0f, 0.0f, 0.0f};
    float top = -kPi, bottom = kPi;
    for (size_t k = 0; k < zone.points.size(); ++k) {
      const Direction a{zone.points[k][0], zone.points[k][1], zone.points[k][2]};
      const auto& n = zone.points[(k + 1) % zone.points.size()];
      z.edgeNormals.push_back(Normalised(Cross(a, Direction{n[0], n[1], n[2]})));
      for (int i = 0; i < 3; ++i) sum[static_cast<size_t>(i)] += a[static_cast<size_t>(i)];
      top = std::max(top, Elevation(a));
      bottom = std::min(bottom, Elevation(a));
    }
    z.top = top;
    z.centre = Elevation(sum);
    z.axis = Normalised(sum);
    for (const auto& p : zone.points)
      z.cosRadius = std::min(z.cosRadius, Dot(z.axis, Normalised(Direction{p[0], p[1], p[2]})) - 0.01f);
    z.half = (top - bottom) / 2.0f;
    if (zone.kind != 1) z.fill = kPanelColours[panel++ % 5];
    place.zones.push_back(z);
    // A doorway names the view it leads to, a scenario zone its own name, on its lintel.
    std::string text = zone.name;
    if (zone.kind == 1)
      for (const WamVueSpec& to : vues)
        if (to.id == zone.number) text = label(to);
    Label l;
    l.text = text;
    l.bearing = Bearing(sum);
    l.elevation = top - 0.047f;
    l.cell = 0.03f;
    l.ink = 0xF0E0A0;
    place.labels.push_back(l);
  }
  // The view's name on a sign above the horizon, at the centre of each side face.
  for (float bearing : {0.0f, kPi / 2.0f, kPi, -kPi / 2.0f}) {
    Label sign;
    sign.text = label(vue);
    sign.bearing = bearing;
    sign.elevation = 0.34f;
    sign.cell = 0.04f;
    sign.ink = 0xF4E8C8;
    sign.plate = 0x3A2A1A;
    sign.hasPlate = true;
    place.labels.push_back(sign);
  }
  return place;
}

uint32_t PaintDirection(const Place& place, const Direction& raw) {
  const Direction d = Normalised(raw);
  const float elevation = Elevation(d);
  // The bearing costs an arc tangent: only what needs it reckons it.
  float bearing = 0.0f;
  bool haveBearing = false;
  const auto Bearing_ = [&] {
    if (!haveBearing) bearing = Bearing(d);
    haveBearing = true;
    return bearing;
  };
  const Look& look = place.look;
  const float wallBottom = -0.30f, highestRoof = 0.60f;
  uint32_t colour = 0;
  if (elevation > highestRoof) {
    colour = Mixed(0xCFE3F5, 0x3F74C0, (elevation - highestRoof) / (kPi / 2.0f - highestRoof));
  } else if (elevation < wallBottom) {
    // Paving, seen on the ground plane.
    const float gx = d[0] / d[1], gz = d[2] / d[1];
    const float fx = gx * 3.0f - std::floor(gx * 3.0f), fz = gz * 3.0f - std::floor(gz * 3.0f);
    const int cell = static_cast<int>(std::floor(gx * 3.0f)) + static_cast<int>(std::floor(gz * 3.0f));
    colour = (cell & 1) ? Scaled(look.ground, 0.9f) : look.ground;
    if (fx < 0.04f || fz < 0.04f) colour = Scaled(look.ground, 0.65f);
  } else {
    // The houses round the view: segments of 30 degrees centred on every 30 degrees, so that the
    // faces' centres fall in the middle of one.
    const float segmentWidth = kPi / 6.0f;
    const int segment = static_cast<int>(std::floor((Bearing_() + segmentWidth / 2.0f) / segmentWidth));
    const float local = bearing - static_cast<float>(segment) * segmentWidth;
    const int shade = (segment + 12 + place.variant) % 3;
    const float roofTop = 0.50f + 0.05f * static_cast<float>(shade), wallTop = roofTop - 0.07f;
    if (elevation > roofTop) {
      colour = Mixed(0xCFE3F5, 0x3F74C0, (elevation - highestRoof) / (kPi / 2.0f - highestRoof));
    } else if (elevation > wallTop) {
      const int row = static_cast<int>(std::floor((elevation - wallTop) / 0.0175f));
      colour = row % 2 ? Scaled(look.roof, 0.8f) : look.roof;
    } else {
      colour = Scaled(look.wall, 0.9f + 0.06f * static_cast<float>(shade));
      if (std::fabs(local) > segmentWidth / 2.0f - 0.006f) colour = Scaled(look.wall, 0.55f);
      if (elevation < wallBottom + 0.03f) colour = Scaled(look.wall, 0.7f);
      // Two windows a house.
      for (float at : {-0.13f, 0.13f}) {
        const float dx = std::fabs(local - at), dy = std::fabs(elevation - 0.17f);
        if (dx < 0.035f && dy < 0.07f) colour = (dx > 0.027f || dy > 0.062f) ? 0xE8E0D0 : 0x34485A;
      }
    }
  }
  for (const PaintedZone& z : place.zones) {
    if (Dot(d, z.axis) < z.cosRadius) continue;
    float inside = 1.0f;
    for (const Direction& n : z.edgeNormals) inside = std::min(inside, Dot(d, n));
    if (!(inside >= 0.0f)) continue;
    if (inside < 0.02f)
      colour = 0x4A3C30;  // the frame
    else if (elevation > z.top - 0.09f)
      colour = z.kind == 1 ? 0x3A2A1A : Scaled(z.fill, 0.6f);  // the lintel under its name
    else if (z.kind != 1)
      colour = z.fill;
    else if (elevation < z.centre - z.half / 2.0f)
      colour = 0x5A5648;  // the path through the doorway
    else
      colour = 0x262C34;  // the way through
  }
  for (const Label& l : place.labels) {
    if (std::fabs(elevation - l.elevation) > 1.5f * l.cell) continue;
    const float n = static_cast<float>(l.text.size());
    // Across the screen, left to right, the bearing falls.
    const float x = Wrapped(l.bearing - Bearing_()) / l.cell + n / 2.0f;
    const float y = (l.elevation - elevation) / (2.0f * l.cell) + 0.5f;
    if (l.hasPlate) {
      const float margin = 0.4f;
      if (x < -margin || x >= n + margin || y < -margin / 2.0f || y >= 1.0f + margin / 2.0f) continue;
      colour = (x < -margin + 0.12f || x >= n + margin - 0.12f || y < -margin / 2.0f + 0.06f ||
                y >= 1.0f + margin / 2.0f - 0.06f)
                   ? 0x8A6A3A
                   : l.plate;
    }
    if (x < 0.0f || x >= n || y < 0.0f || y >= 1.0f) continue;
    const float cover = GlyphMaskOf(l.text).At(x, y);
    if (cover > 0.0f) colour = Mixed(colour, l.ink, std::min(1.0f, cover));
  }
  return colour;
}

}  // namespace

uint32_t SampleViewColour(size_t index, int face, float u, float v) {
  return PaintDirection(PlaceOf(index), FaceDirection(face, u, v));
}

CubePictures SampleViewCube(size_t index, uint32_t size) {
  const Place place = PlaceOf(index);
  CubePictures faces;
  const float step = 1.0f / static_cast<float>(size);
  for (int f = 0; f < 6; ++f) {
    std::vector<uint32_t>& pixels = faces[static_cast<size_t>(f)];
    pixels.resize(static_cast<size_t>(size) * size);
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x)
        pixels[static_cast<size_t>(y) * size + x] =
            PaintDirection(place, FaceDirection(f, (static_cast<float>(x) + 0.5f) * step,
                                                (static_cast<float>(y) + 0.5f) * step));
  }
  return faces;
}

bool WriteSampleFaces(const std::string& warpFolder, uint32_t size) {
  // Painting and encoding take a while: a process that writes the set twice does it once.
  static std::map<uint32_t, std::vector<std::vector<uint8_t>>> made;
  const WamLayout scene = SampleScene();
  const std::vector<WamVueSpec>& vues = scene.lieux[0].vues;
  std::vector<std::vector<uint8_t>>& files = made[size];
  if (files.size() != vues.size()) {
    files.clear();
    for (size_t i = 0; i < vues.size(); ++i) files.push_back(Jp6Cube(SampleViewCube(i, size), size, 90));
  }
  bool ok = true;
  for (size_t i = 0; i < vues.size(); ++i) ok = WriteFile(warpFolder + vues[i].name, files[i]) && ok;
  return ok;
}

bool WriteShellSample(const std::string& programFolder, const SettingsValues& settings,
                      PlayerFiles playerFiles) {
  const std::string root = programFolder + "/";
  const auto writePlayerFile = [&](const std::string& path, const std::string& text) {
    std::error_code ec;
    if (playerFiles == PlayerFiles::KeepExisting && std::filesystem::exists(path, ec)) return true;
    return WriteTextFile(path, text);
  };
  bool ok = writePlayerFile(root + kZorSettingsFileName, SettingsFileText(settings));
  ok = writePlayerFile(root + "Datas/Zorvania4.cfg", SampleConfigText()) && ok;
  ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/Errors.txt",
                     ErrorsFileText(SampleErrorEntries("gbr"), "Error texts")) && ok;
  // The fonts of the text language: font.txt and the two DejaVu faces it names.
  const std::string text = root + "cd0/Datas/loc/text/gbr/";
  ok = WriteTextFile(text + "font.txt", FontTxtText(SampleFontTxt())) && ok;
  {
    std::error_code copyError;
    std::filesystem::copy_file(ZOR_DEJAVU_SANS, text + kSampleFontRegular,
                               std::filesystem::copy_options::overwrite_existing, copyError);
    ok = !copyError && ok;
    std::filesystem::copy_file(ZOR_DEJAVU_SANS_BOLD, text + kSampleFontBold,
                               std::filesystem::copy_options::overwrite_existing, copyError);
    ok = !copyError && ok;
  }
  // The scenario: its name table and chapter 0, where every edition looks for them.
  const std::string defnames = DefNamesText(SampleDefNames());
  const std::string chapter = ChapterText(SampleChapterLines());
  for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"}) {
    ok = WriteTextFile(root + folder + "defnames.con", defnames) && ok;
    ok = WriteTextFile(root + folder + ChapterFileName(0), chapter) && ok;
  }
  // The scene chapter 0 loads.
  const std::vector<uint8_t> scene = WamBytes(SampleScene());
  for (const char* folder : {"cd0/Datas/wam/", "Datas/wam/"}) ok = WriteFile(root + folder + "village.wam", scene) && ok;
  // Its views' faces, at the configuration's face size.
  for (const char* folder : {"cd1/Datas/warp/", "Datas/warp/"})
    ok = WriteSampleFaces(root + folder, kSampleWarpRes) && ok;
  // The FLA edition: the common folders under cd0, the disc-set folders under each disc's folder,
  // saves and logs in the data folder beside the program.
  static const char* const kFolders[] = {
      "Datas/save", "cd0/Datas/menu/spr_1024/32bits/save",
      "cd0/Datas/wam", "cd0/Datas/sfx", "cd0/Datas/loc/voix/gbr", "cd0/Datas/menu/desc",
      "cd0/Datas/menu/spr_640/32bits", "cd0/Datas/menu/spr_800/32bits",
      "cd0/Datas/menu/spr_1024/32bits", "cd0/Datas/spr", "cd0/Datas/scenar",
  };
  static const char* const kDiscFolders[] = {
      "puzzles", "warp", "music", "spw", "bink", "loc/bink/gbr", "binktraj", "binkdial", "map", "spf",
  };
  std::error_code ec;
  for (const char* folder : kFolders) {
    std::filesystem::create_directories(root + folder, ec);
    if (ec) ok = false;
  }
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string cd = "cd" + std::to_string(disc);
    for (const char* folder : kDiscFolders) {
      std::filesystem::create_directories(root + cd + "/Datas/" + folder, ec);
      if (ec) ok = false;
    }
    // Each disc folder is a copy of a CD too: its marker lets the CD edition find it through a
    // "Disc=" line of the settings file.
    ok = WriteTextFile(root + cd + "/Zorvania3.cd" + std::to_string(disc), cd + "\n") && ok;
  }
  return ok;
}

bool WriteDiscEditionFiles(const std::string& programFolder) {
  namespace fs = std::filesystem;
  const fs::path root(programFolder);
  bool ok = true;
  for (const char* from : {"cd0", "cd1", "cd2", "cd3"}) {
    const fs::path source = root / from / "Datas";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path target = root / "Datas" / fs::relative(it->path(), source, ec);
      if (ec) break;
      std::error_code step;
      if (it->is_directory(step)) {
        fs::create_directories(target, step);
      } else if (!fs::exists(target, step)) {
        fs::create_hard_link(it->path(), target, step);
        if (step) {
          step.clear();
          fs::copy_file(it->path(), target, step);
        }
      }
      ok = !step && ok;
    }
    ok = !ec && ok;
  }
  return WriteTextFile(programFolder + "/dvd/Zorvania512.dvd", "dvd 512\n") && ok;
}

}  // namespace fixtures
