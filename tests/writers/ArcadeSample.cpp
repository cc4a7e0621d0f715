/*
 * Draws sprite banks and level pictures pixel by pixel, generates tones, and writes them all as
 * files under the given folders. Shape helpers build the pictures, one function per game gathers
 * them into banks, and WriteArcadeFiles runs those functions in turn. Success is carried in a
 * bool: later writes stand to the left of "&& ok", so a failed file makes the result false but the
 * following ones are still attempted. WriteArcadeSample picks the folders, then copies the
 * finished level pictures to a second place.
 */
#include "tests/writers/ArcadeSample.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/writers/ByteWriter.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/SprWriter.h"
#include "tests/writers/TgaWriter.h"

namespace fixtures {

namespace {

constexpr uint32_t kClear = 0x00000000;

SprPicture Rect(uint32_t width, uint32_t height, uint32_t fill, uint32_t border, uint16_t hotX, uint16_t hotY) {
  SprPicture p = SprPicture::Framed(width, height, fill, border);
  p.hotX = hotX;
  p.hotY = hotY;
  return p;
}

// A filled ellipse in a w x h picture, centred hot spot.
SprPicture Blob(uint32_t width, uint32_t height, uint32_t colour) {
  SprPicture p = SprPicture::Filled(width, height, kClear);
  const double rx = width / 2.0, ry = height / 2.0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Offsets are taken at pixel centres and scaled by the radii, which keeps the shape
      // symmetric: at width 30, column 0 gives -14.5/15 and column 29 gives +14.5/15.
      const double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
      if (dx * dx + dy * dy <= 1.0) p.At(x, y) = colour;
    }
  p.hotX = static_cast<uint16_t>(width / 2);
  p.hotY = static_cast<uint16_t>(height / 2);
  return p;
}

// A triangle pointing by (dx, dy) inside a w x h box; `clearColumns` leading columns invisible.
SprPicture Arrow(uint32_t width, uint32_t height, int dx, int dy, uint16_t hotX, uint16_t hotY,
                 uint32_t clearColumns = 0) {
  SprPicture p = Rect(width, height, 0xFF304060, 0xFFC0C0C0, hotX, hotY);
  // Centred on the visible part: width 18 with 4 clear columns gives cx 11, the middle of columns
  // 4 to 17.
  const double cx = (width + clearColumns) / 2.0, cy = height / 2.0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      if (x < clearColumns) {
        p.At(x, y) = kClear;
        continue;
      }
      const double u = (x + 0.5 - cx) * dx + (y + 0.5 - cy) * dy;  // along the arrow
      const double v = std::fabs((x + 0.5 - cx) * dy - (y + 0.5 - cy) * dx);
      // The half-width shrinks along the arrow, from 4.2 pixels at the base (u = -3) to 0 at the
      // tip (u = 4). These are pixels only while (dx, dy) has length 1.
      if (u > -3.0 && u < 4.0 && v < (4.0 - u) * 0.6) p.At(x, y) = 0xFFFFFFFF;
    }
  return p;
}

bool WriteBank(const std::string& folder, const char* name, const std::vector<SprPicture>& sprites) {
  SprBankOptions options;
  options.pixels = SprPixels::k32;
  return WriteFile(folder + name, SprBankFile(sprites, options));
}

// Lightens or darkens the three colour channels by the same step, clamped to 0..255 so that none
// spills into its neighbour. The result is opaque whatever alpha came in: 0xFF30B040 with step 20
// gives 0xFF44C454.
uint32_t Shade(uint32_t colour, int step) {
  auto channel = [&](int shift) {
    const int v = static_cast<int>((colour >> shift) & 0xFF) + step;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

bool WriteFrogger(const std::string& spr, const std::string& map) {
  bool ok = true;
  std::vector<SprPicture> frog;
  for (int i = 0; i < 3; ++i) {
    SprPicture f = Blob(30, 30, Shade(0xFF30B040, i * 20));
    f.At(9, 8) = f.At(20, 8) = 0xFF000000;  // eyes
    frog.push_back(f);
  }
  ok = WriteBank(spr, "F_Vr1.spr", frog) && ok;
  auto logs = [](int count) {
    std::vector<SprPicture> v;
    for (int i = 0; i < count; ++i) v.push_back(Rect(160, 24, Shade(0xFF8A5A2A, i * 12), 0xFF4A2A0A, 80, 12));
    return v;
  };
  ok = WriteBank(spr, "F_BAR_D.spr", logs(3)) && ok;
  ok = WriteBank(spr, "F_BAR_G.spr", logs(2)) && ok;
  ok = WriteBank(spr, "F_MUR_G.spr", {Rect(60, 28, 0xFFC03020, 0xFF601010, 30, 14),
                                      Rect(60, 28, 0xFFD04030, 0xFF601010, 30, 14)}) && ok;
  ok = WriteBank(spr, "F_LIM_D.spr", {Rect(60, 28, 0xFFE0C020, 0xFF706010, 30, 14),
                                      Rect(60, 28, 0xFFF0D030, 0xFF706010, 30, 14)}) && ok;
  ok = WriteBank(spr, "F_vi.spr", {Blob(20, 20, 0xFF30B040)}) && ok;
  ok = WriteBank(spr, "F_S1.spr", {Blob(30, 30, 0xFFFFE040), Blob(30, 30, 0xFF806020)}) && ok;
  ok = WriteBank(spr, "F_S2.spr", {Blob(30, 30, 0xFF40E0FF)}) && ok;
  ok = WriteBank(spr, "F_S3.spr", {Blob(30, 30, 0xFFE040FF)}) && ok;
  ok = WriteBank(spr, "F_S4.spr", {Blob(30, 30, 0xFFFF60C0), Blob(30, 30, 0xFF803060)}) && ok;
  // Time gauge: sprite n after n x 20 seconds, emptying.
  std::vector<SprPicture> gauge;
  for (uint32_t n = 0; n < 15; ++n) {
    SprPicture g = Rect(100, 16, 0xFF202020, 0xFFC0C0C0, 0, 8);
    // The bar spans 96 * (15 - n) / 15 columns in whole numbers: 96 for n = 0, 19 for n = 12,
    // where it turns red, and 6 for n = 14, so the last picture still shows a little.
    for (uint32_t y = 2; y < 14; ++y)
      for (uint32_t x = 2; x < 2 + (96 * (15 - n)) / 15; ++x) g.At(x, y) = n < 12 ? 0xFF40C040 : 0xFFE04020;
    gauge.push_back(g);
  }
  ok = WriteBank(spr, "F_JA.spr", gauge) && ok;
  ok = WriteBank(spr, "F_qu.spr", {Rect(40, 20, 0xFF902020, 0xFFFFFFFF, 40, 0)}) && ok;
  // Arrows around (770, 575): down below, right to the right, left to the left, up above.
  ok = WriteBank(spr, "F_FL.spr", {Arrow(12, 12, 0, 1, 6, 0), Arrow(18, 12, 1, 0, 0, 6, 4), Arrow(16, 12, -1, 0, 24, 6),
                                   Arrow(16, 12, 0, -1, 8, 12)}) &&
       ok;
  // Animated strips: ripples over the water, drawn at y 30 and 270.
  for (int level = 1; level <= 4; ++level) {
    std::vector<SprPicture> strips;
    for (int phase = 0; phase < 4; ++phase) {
      SprPicture s = SprPicture::Filled(800, 40, kClear);
      for (uint32_t x = 0; x < 800; ++x) {
        // The sine keeps y within 10 to 30, inside the 40 rows. Each phase shifts the wave 25
        // columns to the left, and the level gives each bank its own starting angle.
        const uint32_t y = static_cast<uint32_t>(20 + 10 * std::sin((x + phase * 25) * 0.05 + level));
        s.At(x, y) = 0xFFB0D0FF;
      }
      strips.push_back(s);
    }
    char name[16];
    std::snprintf(name, sizeof name, "F_E%d.spr", level);
    ok = WriteBank(spr, name, strips) && ok;
  }
  // The levels' pictures: grass at the bottom and top, two roads, two rivers.
  const float rowY[11] = {530, 470, 430, 350, 310, 230, 190, 110, 70, 15, -20};
  const int kinds[11] = {0, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0};
  for (int level = 1; level <= 4; ++level) {
    // Starts as one flat colour, which stays visible in the gaps between bands, such as rows 490
    // to 509.
    std::vector<uint32_t> pixels(800u * 600u, Shade(0xFF205020, level * 8));
    for (int r = 0; r < 10; ++r) {
      const uint32_t colour = kinds[r] == 1 ? Shade(0xFF404048, level * 6) : kinds[r] == 2 ? Shade(0xFF2040A0, level * 10)
                                                                                           : Shade(0xFF307030, level * 8);
      const int top = static_cast<int>(rowY[r]) - 20, bottom = static_cast<int>(rowY[r]) + 20;
      // The band centred on 15 would begin at row -5; it is clamped because a negative row would
      // index before the buffer.
      for (int y = top < 0 ? 0 : top; y < bottom && y < 600; ++y)
        for (int x = 0; x < 800; ++x) pixels[static_cast<size_t>(y) * 800 + static_cast<size_t>(x)] = colour;
    }
    for (int x = 0; x < 800; x += 40)  // lane marks
      for (int y = 449; y < 451; ++y)
        for (int i = 0; i < 20; ++i) pixels[static_cast<size_t>(y) * 800 + static_cast<size_t>(x + i)] = 0xFFE0E0E0;
    char name[16];
    std::snprintf(name, sizeof name, "IF%d.tga", level);
    ok = WriteFile(map + name, TgaFile(800, 600, pixels)) && ok;
  }
  return ok;
}

bool WriteHanoi(const std::string& spr) {
  std::vector<SprPicture> sprites = {Rect(800, 600, 0xFF282830, 0xFF505060, 0, 0),
                                     Rect(12, 300, 0xFF906030, 0xFF503010, 6, 300)};
  for (uint32_t d = 0; d < 5; ++d) {
    const uint32_t width = 150 - 24 * d;
    // The added term raises green by 0x20 and blue by 0x10 per disc. Shade has already clamped and
    // the sums stay below 256, so nothing carries into the next channel: disc 4 goes from
    // 0xFF6C0000 to 0xFF6C8040.
    sprites.push_back(Rect(width, 18, Shade(0xFFD04030, static_cast<int>(d) * -25) + (d * 0x2010), 0xFF000000,
                           static_cast<uint16_t>(width / 2), 0));
  }
  bool ok = WriteBank(spr, "hanoi.spr", sprites);
  return WriteBank(spr, "hanoi_bout.spr", {Rect(60, 30, 0xFF902020, 0xFFFFFFFF, 0, 0)}) && ok;
}

bool WritePong(const std::string& spr) {
  SprPicture field = Rect(800, 600, 0xFF101820, 0xFF405060, 0, 0);
  for (uint32_t y = 60; y < 538; y += 12)
    for (uint32_t x = 398; x < 402; ++x) field.At(x, y) = 0xFF405060;
  bool ok = WriteBank(spr, "pong_fond.spr",
                      {field, Rect(4, 470, 0xFF8090A0, 0xFF8090A0, 0, 0), Rect(8, 100, 0xFFE04040, 0xFFFFFFFF, 4, 0),
                       Rect(8, 100, 0xFF40E040, 0xFFFFFFFF, 4, 0), Blob(20, 20, 0xFFFFFFFF)});
  std::vector<SprPicture> sarco;
  for (int n = 0; n < 5; ++n) {
    SprPicture s = Rect(115, 280, 0xFFC0A040, 0xFF806020, 0, 0);
    // Picture n gets n * 40 specks, so the first is unmarked. Places depend on `crack` alone, so
    // each picture keeps the specks of the one before and adds 40. The remainders keep x within 20
    // to 109 and y within 10 to 269, inside the 115 x 280 picture.
    for (int crack = 0; crack < n * 40; ++crack) {
      const uint32_t x = static_cast<uint32_t>(20 + (crack * 37) % 90), y = static_cast<uint32_t>(10 + (crack * 53) % 260);
      s.At(x, y) = 0xFF000000;
    }
    sarco.push_back(s);
  }
  ok = WriteBank(spr, "pong_sarco.spr", sarco) && ok;
  ok = WriteBank(spr, "bille.spr", {Blob(20, 20, 0xFFFFFFFF)}) && ok;
  return WriteBank(spr, "dieuxpong.spr", {Blob(40, 40, 0xFFC0C0FF)}) && ok;
}

bool WriteTron(const std::string& spr) {
  SprPicture arena = SprPicture::Filled(800, 600, 0xFF000010);
  // The edges share their corner pixels and leave 316 x 319 pixels inside the frame.
  for (uint32_t x = 241; x <= 558; ++x) arena.At(x, 141) = arena.At(x, 461) = 0xFF60A0FF;
  for (uint32_t y = 141; y <= 461; ++y) arena.At(241, y) = arena.At(558, y) = 0xFF60A0FF;
  return WriteBank(spr, "tron.spr", {arena, Rect(60, 30, 0xFF902020, 0xFFFFFFFF, 0, 0)});
}

bool WriteSounds(const std::string& sfx) {
  bool ok = WriteOgg(sfx + "frog_saute.ogg", TonePcm(4000, 660.0, 6000));
  ok = WriteOgg(sfx + "frog_mort.ogg", TonePcm(12000, 110.0, 9000)) && ok;
  ok = WriteOgg(sfx + "placard.ogg", TonePcm(6000, 180.0, 9000)) && ok;
  ok = WriteOgg(sfx + "sound500.ogg", TonePcm(3000, 500.0, 7000)) && ok;
  ok = WriteOgg(sfx + "tron_sfx.ogg", TonePcm(2500, 990.0, 5000)) && ok;
  return WriteOgg(sfx + "tron_perdu.ogg", TonePcm(16000, 80.0, 10000)) && ok;
}

}  // namespace

bool WriteArcadeFiles(const std::string& sprFolder, const std::string& sfxFolder, const std::string& mapFolder) {
  bool ok = WriteFrogger(sprFolder, mapFolder);
  ok = WriteHanoi(sprFolder) && ok;
  ok = WritePong(sprFolder) && ok;
  ok = WriteTron(sprFolder) && ok;
  return WriteSounds(sfxFolder) && ok;
}

bool WriteArcadeSample(const std::string& programFolder) {
  // Banks and sounds in the common folders, the pictures in the disc-set folders: the first
  // disc's and the single-disc layout's, as the scene's faces are.
  const std::string map = programFolder + "/cd1/Datas/map/", single = programFolder + "/Datas/map/";
  bool ok = WriteArcadeFiles(programFolder + "/cd0/Datas/spr/", programFolder + "/cd0/Datas/sfx/", map);
  std::error_code ec;
  // copy_file doesn't create folders, so the target must exist first. An error here isn't read
  // from `ec`; it shows when the copies fail.
  std::filesystem::create_directories(single, ec);
  for (int level = 1; level <= 4; ++level) {
    const std::string name = "IF" + std::to_string(level) + ".tga";
    // The sources come from WriteArcadeFiles, so this has to run after it. Without
    // overwrite_existing a second run would fail on the files left by the first.
    ok = std::filesystem::copy_file(map + name, single + name, std::filesystem::copy_options::overwrite_existing, ec) && ok;
  }
  return ok;
}

}  // namespace fixtures
