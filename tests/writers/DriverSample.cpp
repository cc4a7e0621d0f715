/*
 * Draws and writes the driving game's sample files: button, radar and car banks, sign sets and
 * videos. The radar maps are computed from the game's own level data, so they follow it when a
 * level changes. Buttons and signs carry origins that place them on the screen, and each sign set
 * has as many sprites as the clip has frames. WriteDriverFiles writes the banks first, then
 * encodes one clip and copies it under the other names; WriteDriverSample just picks the folders.
 */
#include "tests/writers/DriverSample.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "minigames/PuzzleDriver.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/SprWriter.h"

namespace fixtures {

namespace {

const char* const kVideos[] = {
    "LA005001.bik", "LA006002.bik", "LA008004.bik", "LA009005.bik", "LA010006.bik", "LA012008.bik",
    "LA013009.bik", "LA014010.bik", "LA016012.bik", "LA001D.bik",   "LA003D.bik",   "LA005D.bik",
    "LA006D.bik",   "LA007D.bik",   "LA009D.bik",   "LA010D.bik",   "LA011D.bik",   "LA002G.bik",
    "LA004G.bik",   "LA006G.bik",   "LA007G.bik",   "LA008G.bik",   "LA010G.bik",   "LA011G.bik",
    "LA012G.bik"};

bool WriteBank(const std::string& path, const std::vector<SprPicture>& sprites, bool origins = false) {
  SprBankOptions options;
  options.pixels = SprPixels::k32;
  options.origins = origins;
  return WriteFile(path, SprBankFile(sprites, options));
}

// A square button at (x, y) with a white triangle pointing by (dx, dy) (a diamond for the star).
SprPicture Button(int x, int y, int dx, int dy, bool lit) {
  constexpr uint32_t side = 40;
  SprPicture p = SprPicture::Filled(side, side, lit ? 0xFFE0A020 : 0xFF304060);
  // Step i of the triangle is 2i + 1 pixels wide, growing from a tip 6 pixels off the edge to 27
  // at i = 13. Across reaches 33 and along 19 at most, so the pixels stay inside the 40-pixel
  // side.
  for (int i = 0; i < 14; ++i)
    for (int j = -i; j <= i; ++j) {
      const int along = 6 + i, across = 20 + j;
      int px = across, py = across;
      if (dx > 0) px = 39 - along, py = across;
      if (dx < 0) px = along, py = across;
      if (dy > 0) px = across, py = 39 - along;
      if (dy < 0) px = across, py = along;
      if (dx == 0 && dy == 0) {
        // Cuts the far half of the triangle back to a point: steps 6 and 7 keep j from -6 to 6,
        // step 13 keeps the middle pixel alone.
        if (std::abs(j) + i > 13) continue;
        px = across, py = 6 + i;
      }
      p.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) = 0xFFFFFFFF;
    }
  p.originX = static_cast<uint16_t>(x);
  p.originY = static_cast<uint16_t>(y);
  return p;
}

// The radar map of a level: its streets on a dark ground, the target crossing in yellow, drawn at
// (226, 340) so that the level's grid origin falls where the game puts the car.
SprPicture Radar(int levelNumber) {
  const DriverLevel& level = *PuzzleDriver_GetLevel(levelNumber);
  SprPicture p = SprPicture::Filled(256, 240, 0xC0102010);
  // Converts the grid's place on the screen into the picture's own pixels, which start at (226,
  // 340).
  const int ox = static_cast<int>(level.radarX) - 226, oy = static_cast<int>(level.radarY) - 340;
  const int n = level.size;
  auto fill = [&](int x0, int y0, int w, int h, uint32_t colour) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (x >= 0 && y >= 0 && x < 256 && y < 240) p.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = colour;
  };
  // Streets are 3 pixels wide and 27 apart. The length adds 3 so that the last crossing is filled
  // too: with n = 5 it is 4 * 27 + 3 = 111.
  for (int k = 0; k < n; ++k) {
    fill(ox + 27 * k, oy, 3, 27 * (n - 1) + 3, 0xFFA0A0A0);
    fill(ox, oy + 27 * k, 27 * (n - 1) + 3, 3, 0xFFA0A0A0);
  }
  // The target counts crossings row by row: with n = 5, 13 is row 2, column 3. The 7-pixel marker
  // starts 2 pixels before the 3-pixel street, which centres it on the crossing.
  const int tr = level.target / n, tc = level.target % n;
  fill(ox + 27 * tc - 2, oy + 27 * tr - 2, 7, 7, 0xFFFFE000);
  return p;
}

// A numbered set of `frames` sprites: a red warning sign on one side of the picture, or a yellow
// target marker in the middle, growing as the car comes closer.
std::vector<SprPicture> SignSet(int side, int frames) {
  std::vector<SprPicture> set;
  for (int f = 0; f < frames; ++f) {
    const uint32_t size = static_cast<uint32_t>(16 + f * 2);
    SprPicture p = SprPicture::Filled(size, size, side == 0 ? 0xFFFFE000 : 0xFFD02020);
    for (uint32_t y = 3; y + 3 < size; ++y)
      for (uint32_t x = 3; x + 3 < size; ++x) p.At(x, y) = 0xFFFFFFFF;
    // Targets stay centred on x = 400, as they move left 1 pixel while growing by 2. Side signs
    // drift outwards 4 pixels a frame: at f = 14 the left one starts at 64 and the right one, 44
    // wide, ends at 764. From f = 31 the left value would be negative and wrap in the cast.
    p.originX = static_cast<uint16_t>(side < 0 ? 120 - f * 4 : side > 0 ? 664 + f * 4 : 392 - f);
    p.originY = static_cast<uint16_t>(side == 0 ? 200 : 260 - f);
    set.push_back(p);
  }
  return set;
}

}  // namespace

bool WriteDriverFiles(const DriverFolders& folders) {
  bool ok = WriteBank(folders.spr + "bout.spr",
                      {Button(380, 20, 0, -1, false), Button(380, 20, 0, -1, true), Button(430, 60, 1, 0, false),
                       Button(430, 60, 1, 0, true), Button(700, 520, 0, 0, false), Button(700, 520, 0, 0, true),
                       Button(330, 60, -1, 0, false), Button(330, 60, -1, 0, true), Button(380, 100, 0, 1, false),
                       Button(380, 100, 0, 1, true)},
                      true);
  ok = WriteBank(folders.spr + "radar.spr", {Radar(1), Radar(2), Radar(3)}) && ok;
  SprPicture car = SprPicture::Filled(7, 7, 0xFFFF3030);
  car.hotX = 3;
  car.hotY = 3;
  ok = WriteBank(folders.spr + "voiture.spr", {car}) && ok;

  // Sign sets: left-hand signs on the left, right-hand ones on the right, targets in the middle.
  struct Sign {
    const char* name;
    int side;
  };
  static const Sign kSigns[] = {
      {"PND011007.spr", 1}, {"PNG011007.spr", -1}, {"PNGL011007.spr", -1}, {"PNDL011007.spr", 1},
      {"PNG011G.spr", -1},  {"PND011G.spr", 1},    {"POG011G.spr", -1},    {"POD011G.spr", 1},
      {"PNG011D.spr", -1},  {"PND011D.spr", 1},    {"PEG011D.spr", -1},    {"PED011D.spr", 1},
      {"PS007003.SPR", 0},  {"PS004003.SPR", 0},   {"PS002003.SPR", 0},    {"PS011007.SPR", 0},
      {"PS017004.SPR", 0},  {"PS001002.SPR", 0},   {"PS002D.spr", 0},      {"PS004G.spr", 0},
      {"PS08_07D.spr", 0},  {"PS06_07G.spr", 0},   {"PS007D.spr", 0},      {"PS007G.spr", 0},
      {"PS01_02D.spr", 0},  {"PS17_04G.spr", 0}};
  for (const Sign& s : kSigns)
    ok = WriteBank(folders.spf + s.name, SignSet(s.side, kDriverSampleClipFrames), true) && ok;

  // One clip under every video name.
  ClipOptions clip;
  clip.width = 800;
  clip.height = 600;
  clip.frames = kDriverSampleClipFrames;
  clip.fps = 15;
  clip.keyInterval = 15;
  clip.container = "matroska";
  const std::string first = folders.binktraj + kVideos[0];
  // Unlike the banks, the clip is skipped once anything before it has failed.
  ok = ok && WriteFile(first, {}) && WriteClip(first, clip);
  std::error_code ec;
  for (const char* name : kVideos) {
    // Comparing pointers is enough, as both come from kVideos itself. The first file must be
    // passed over because copy_file reports an error when source and target are the same file.
    if (name == kVideos[0]) continue;
    std::filesystem::copy_file(first, folders.binktraj + name, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) ok = false;
  }
  return ok;
}

bool WriteDriverSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  return WriteDriverFiles({root + "cd0/Datas/spr/", root + "cd1/Datas/spf/", root + "cd1/Datas/binktraj/"});
}

}  // namespace fixtures
