#include "tests/writers/DefenderSample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/writers/ByteWriter.h"
#include "tests/writers/DefenderLevelFile.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/SprWriter.h"
#include "tests/writers/TgaWriter.h"

namespace fixtures {

namespace {

constexpr uint32_t kClear = 0x00000000u;

SprPicture Disc(uint32_t size, uint32_t colour) {
  SprPicture p = SprPicture::Filled(size, size, kClear);
  const float r = static_cast<float>(size) / 2.0f;
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - r, dy = static_cast<float>(y) + 0.5f - r;
      if (dx * dx + dy * dy <= r * r) p.At(x, y) = colour;
    }
  p.hotX = static_cast<uint16_t>(size / 2);
  p.hotY = static_cast<uint16_t>(size / 2);
  return p;
}

// A sequence of discs that grow and fade from `from` to `to` pixels across.
std::vector<SprPicture> Growing(int count, uint32_t from, uint32_t to, uint32_t colour) {
  std::vector<SprPicture> frames;
  for (int i = 0; i < count; ++i) {
    const uint32_t size = from + (to - from) * static_cast<uint32_t>(i) / static_cast<uint32_t>(std::max(1, count - 1));
    frames.push_back(Disc(std::max(2u, size), colour));
  }
  return frames;
}

SprPicture Ship() {
  SprPicture p = SprPicture::Filled(48, 24, kClear);
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 48; ++x) {
      const bool hull = y >= 10 && y < 20 && x < 44 - (y > 14 ? (y - 14) * 2 : 0);
      const bool cabin = y >= 4 && y < 10 && x >= 14 && x < 30;
      const bool rotor = y < 2 && x < 46;
      if (hull) p.At(x, y) = 0xFF3060C0u;
      if (cabin) p.At(x, y) = 0xFF90C0F0u;
      if (rotor) p.At(x, y) = 0xFF202020u;
    }
  return p;
}

SprPicture Deviant() {
  SprPicture p = SprPicture::Filled(30, 40, kClear);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 30; ++x)
      if ((y < 14 && (x - 15) * (x - 15) + (y - 7) * (y - 7) < 49) || (y >= 14 && x >= 8 && x < 22))
        p.At(x, y) = y < 14 ? 0xFFD04040u : 0xFF803030u;
  return p;
}

// How far the overhang of background screen n reaches down from the top at column x, in rows.
int CeilingDepth(int screen, int x) {
  return screen == 1 && x >= kDefenderOverhangX && x < kDefenderOverhangX + 60 ? kDefenderOverhangDepth : 0;
}

SprPicture Mask(int screen) {
  constexpr uint32_t kHeight = 600;
  SprPicture p = SprPicture::Filled(800, kHeight, kClear);
  for (uint32_t x = 0; x < 800; ++x) {
    const int h = DefenderGroundHeight(screen, static_cast<int>(x));
    for (int y = 0; y < h; ++y) p.At(x, kHeight - 1 - static_cast<uint32_t>(y)) = 0xFF000000u;
    for (int y = 0; y < CeilingDepth(screen, static_cast<int>(x)); ++y) p.At(x, static_cast<uint32_t>(y)) = 0xFF000000u;
  }
  p.hotY = kHeight;  // drawn with its bottom on the field's bottom edge
  return p;
}

std::vector<uint32_t> Background(int screen) {
  std::vector<uint32_t> pixels(800u * 600u);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const int ground = 600 - DefenderGroundHeight(screen, x);
      uint32_t c;
      if (y >= ground || y < CeilingDepth(screen, x)) {
        c = ((x / 16 + y / 16) % 2) ? 0xFF4A7A2Au : 0xFF3E6A22u;
      } else {
        const uint32_t shade = static_cast<uint32_t>(120 + y * 100 / 600);
        c = 0xFF000000u | (shade / 2) << 16 | (shade * 3 / 4) << 8 | shade;
      }
      pixels[static_cast<size_t>(y) * 800u + static_cast<size_t>(x)] = c;
    }
  return pixels;
}

std::vector<SprPicture> Gauge() {
  std::vector<SprPicture> frames;
  for (int n = 0; n <= 14; ++n) {
    SprPicture p = SprPicture::Filled(144, 14, 0xFF202020u);
    for (uint32_t x = 2; x < 2 + static_cast<uint32_t>(14 - n) * 10; ++x)
      for (uint32_t y = 2; y < 12; ++y) p.At(x, y) = n < 10 ? 0xFF30C030u : 0xFFC03030u;
    frames.push_back(p);
  }
  return frames;
}

bool Bank(const std::string& folder, const char* name, const std::vector<SprPicture>& sprites) {
  SprBankOptions options;
  options.pixels = SprPixels::k32;
  return WriteFile(folder + name, SprBankFile(sprites, options));
}

}  // namespace

int DefenderGroundHeight(int screen, int x) {
  // Rolling hills, higher on the second and fourth screens; every screen ends at the height the
  // next one starts with, so the landscape joins up.
  const double phase = static_cast<double>(x) / 800.0 * 2.0 * 3.14159265358979;
  const double amplitude = (screen % 2) ? 50.0 : 25.0;
  const int hills = 70 + static_cast<int>(std::lround(amplitude * (1.0 - std::cos(phase))));
  // A rock spire on the first screen rises above the ship's starting height: a ship left alone
  // runs into it, is pushed off the screen and loses its lives, so the game always ends. On the
  // second screen a spire as high and then an overhang that reaches below its top stop a ship
  // left alone at any height, wherever the pointer put it: the game ends however it was started.
  const bool spire = (screen == 0 && x >= kDefenderSpireX && x < kDefenderSpireX + 60) ||
                     (screen == 1 && x >= kDefenderSecondSpireX && x < kDefenderSecondSpireX + 60);
  return spire ? std::max(hills, kDefenderSpireHeight) : hills;
}

bool WriteDefenderFiles(const DefenderFolders& folders) {
  bool ok = true;
  const std::string& spr = folders.spr;
  ok = Bank(spr, "VaisseauChop.spr", {Ship()}) && ok;
  ok = Bank(spr, "jauge_chop.spr", Gauge()) && ok;
  ok = Bank(spr, "fond_chop.spr", {Mask(0), Mask(1), Mask(2), Mask(3)}) && ok;
  ok = Bank(spr, "tirdev_chop.spr", Growing(8, 6, 10, 0xFFFF8040u)) && ok;
  ok = Bank(spr, "ExpChop.spr", Growing(9, 10, 60, 0xFFFFC020u)) && ok;
  ok = Bank(spr, "DeviantChop.spr", {Deviant()}) && ok;
  ok = Bank(spr, "ItemChop.spr",
            {Disc(20, 0xFF40F0F0u), Disc(20, 0xFFF040F0u), Disc(20, 0xFF808080u), Disc(24, 0xFFFF2020u)}) && ok;
  ok = Bank(spr, "Tir_Chop01.spr", Growing(7, 4, 8, 0xFFFFFF60u)) && ok;
  ok = Bank(spr, "BombeChop.spr", {Disc(10, 0xFF303030u)}) && ok;
  ok = Bank(spr, "dieux_chop.spr", {Disc(70, 0xFFE0A020u), Disc(70, 0xFF20A0E0u), Disc(80, 0xFFA020E0u)}) && ok;
  ok = Bank(spr, "tirkama_chop.spr", Growing(7, 6, 12, 0xFFE0A020u)) && ok;
  ok = Bank(spr, "tirenna_chop.spr", Growing(10, 6, 12, 0xFF20A0E0u)) && ok;
  ok = Bank(spr, "tirzanat_chop.spr", Growing(7, 6, 12, 0xFFA020E0u)) && ok;
  ok = Bank(spr, "life_chop.spr", {Disc(24, 0xFFF04040u)}) && ok;
  ok = WriteOgg(folders.sfx + "cata_exp2.ogg", TonePcm(6000, 80.0, 9000)) && ok;
  ok = WriteOgg(folders.sfx + "cata_boulet.ogg", TonePcm(3000, 200.0, 6000)) && ok;
  ok = WriteOgg(folders.sfx + "cata_tir.ogg", TonePcm(1500, 900.0, 5000)) && ok;
  ok = WriteTextFile(folders.puzzles + "level_01.ini", DefenderLevelText(SampleDefenderLevel(), {true, true})) && ok;
  TgaOptions runLength;
  runLength.imageType = 10;
  for (int n = 0; n < 4; ++n)
    ok = WriteFile(folders.map + "Chop_0" + std::to_string(n + 1) + ".tga", TgaFile(800, 600, Background(n), runLength)) &&
         ok;
  return ok;
}

bool WriteDefenderSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  bool ok = true;
  // Banks and sounds are common to the discs; the level and pictures are on every disc.
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string datas = root + "cd" + std::to_string(disc) + "/Datas/";
    ok = WriteDefenderFiles({root + "cd0/Datas/spr/", root + "cd0/Datas/sfx/", datas + "puzzles/", datas + "map/"}) && ok;
  }
  return ok;
}

}  // namespace fixtures
