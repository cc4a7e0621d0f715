/*
 * Draws the sprites of two mini-games pixel by pixel, generates their sounds as falling tones, and
 * writes both below the program folder. The picture helpers return sprites by value, the two game
 * functions gather them into banks, and WriteBank turns each bank into one file. The order of
 * sprites in a bank is their index, so adding or moving one shifts those after it. A failed write
 * doesn't stop the rest: each call stands before "&& ok", so it runs whatever came earlier, and
 * one failure makes the final result false.
 */
#include "tests/writers/PuzzleSample.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "minigames/PuzzleCaisses.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/SprWriter.h"

namespace fixtures {

namespace {

constexpr uint32_t kClear = 0x00000000;

SprPicture Box(uint32_t width, uint32_t height, uint32_t fill, uint32_t border, uint16_t hotX = 0,
               uint16_t hotY = 0) {
  SprPicture p = SprPicture::Framed(width, height, fill, border);
  p.hotX = hotX;
  p.hotY = hotY;
  return p;
}

// A filled disc of that radius, centred hot spot.
SprPicture Disc(uint32_t radius, uint32_t colour) {
  const uint32_t side = radius * 2;
  SprPicture p = SprPicture::Filled(side, side, kClear);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // Distances are taken from pixel centres, which keeps the disc symmetric on an even side.
      // With radius 10, pixel (0, 0) lies at (-9.5, -9.5); its squared distance 180.5 exceeds 100,
      // so the corner stays clear.
      const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
      if (dx * dx + dy * dy <= double(radius) * radius) p.At(x, y) = colour;
    }
  p.hotX = static_cast<uint16_t>(radius);
  p.hotY = static_cast<uint16_t>(radius);
  return p;
}

// An arrow in a square, pointing by (dx, dy), centred hot spot.
SprPicture Arrow(int dx, int dy) {
  constexpr uint32_t side = 20;
  SprPicture p = Box(side, side, 0xFF304060, 0xFFC0C0C0, side / 2, side / 2);
  // Seven rows from the tip backwards, 1, 1, 3, 3, 5, 5 and 7 pixels wide, as the integer division
  // widens the head every second row.
  for (int i = 0; i < 7; ++i)
    for (int j = -i / 2; j <= i / 2; ++j) {
      // Tip at 3 pixels from the edge the arrow points to.
      const int along = 3 + i, across = 10 + j;
      // For (1, 0) the tip is at x 16 and the base at x 10, with y running across from 7 to 13. A
      // zero component selects the across axis, so exactly one of dx and dy must be non-zero.
      const int x = dx > 0 ? 19 - along : dx < 0 ? along : across;
      const int y = dy > 0 ? 19 - along : dy < 0 ? along : across;
      p.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = 0xFFFFFFFF;
    }
  return p;
}

// The name is appended directly to `folder`, which must therefore end with a separator.
bool WriteBank(const std::string& folder, const char* name, const std::vector<SprPicture>& sprites,
               bool origins = false) {
  SprBankOptions options;
  options.pixels = SprPixels::k32;
  options.origins = origins;
  return WriteFile(folder + name, SprBankFile(sprites, options));
}

// The levels are built before any is read, and there is one background per level, in level order.
bool WriteCaisses(const std::string& spr) {
  // Each level's background shows its walls and floor; boxes and targets are drawn over it.
  PuzzleCaisses_BuildLevels();
  std::vector<SprPicture> backs;
  for (int i = 0; i < kCaissesLevels; ++i) {
    const CaissesLevel& level = PuzzleCaisses_GetLevel(i);
    SprPicture back = SprPicture::Filled(800, 600, 0xFF101018);
    for (int r = 0; r < level.rows; ++r)
      for (int c = 0; c < level.columns; ++c) {
        const int32_t code = level.grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
        // Codes other than wall and outside all get the floor colour, so a cell that starts with a
        // box or a target shows plain floor beneath it.
        const uint32_t colour = code == kCaisseWall ? 0xFF6A5040 : code == kCaisseOutside ? 0xFF101018 : 0xFFB8B0A0;
        for (int y = 0; y < level.cellHeight; ++y)
          for (int x = 0; x < level.cellWidth; ++x) {
            // The darker first row and column of each wall cell keep neighbouring walls apart to
            // the eye.
            const bool edge = code == kCaisseWall && (x == 0 || y == 0);
            // Nothing here clips, so the origin plus the whole grid must fit within 800 by 600.
            back.At(static_cast<uint32_t>(level.originX + c * level.cellWidth + x),
                    static_cast<uint32_t>(level.originY + r * level.cellHeight + y)) = edge ? 0xFF403028 : colour;
          }
      }
    backs.push_back(back);
  }
  // The figure: three frames of a head bobbing.
  std::vector<SprPicture> perso;
  for (int f = 0; f < 3; ++f) {
    SprPicture p = SprPicture::Filled(24, 36, kClear);
    for (uint32_t y = 12; y < 36; ++y)
      for (uint32_t x = 4; x < 20; ++x) p.At(x, y) = 0xFF2050C0;
    // The head is ten rows high and sinks one row a frame: rows 0 to 9 in frame 0, rows 2 to 11 in
    // frame 2, where it just meets the body at row 12.
    for (uint32_t y = static_cast<uint32_t>(f); y < static_cast<uint32_t>(f) + 10; ++y)
      for (uint32_t x = 7; x < 17; ++x) p.At(x, y) = 0xFFF0C090;
    p.hotX = 12;
    p.hotY = 18;
    perso.push_back(p);
  }
  bool ok = WriteBank(spr, "caisses_back.spr", backs);
  ok = WriteBank(spr, "caisses_bloc.spr",
                 {Box(50, 50, 0xFFA06020, 0xFF603010), Box(50, 50, 0xFF40A040, 0xFF206020),
                  Disc(10, 0xFFD02020)}) && ok;
  ok = WriteBank(spr, "caisses_bout.spr",
                 {Box(100, 40, 0xFF2060A0, 0xFFFFFFFF), Box(100, 40, 0xFFA02020, 0xFFFFFFFF)}) && ok;
  ok = WriteBank(spr, "caisses_perso.spr", perso) && ok;
  // With y growing downwards, the order is down, right, left, up.
  ok = WriteBank(spr, "caisses_fleches.spr", {Arrow(0, 1), Arrow(1, 0), Arrow(-1, 0), Arrow(0, -1)}) && ok;
  return ok;
}

bool WriteCatapulte(const std::string& spr) {
  // Title: sky, the name band, the marker, exit and play buttons (placed by their origins).
  SprPicture sky = SprPicture::Filled(800, 600, 0xFF4070B0);
  SprPicture band = Box(400, 80, 0xFFE0C040, 0xFF805010);
  band.originX = 200;
  band.originY = 100;
  SprPicture exitButton = Box(120, 40, 0xFFA02020, 0xFFFFFFFF);
  exitButton.originX = 600;
  exitButton.originY = 520;
  SprPicture playButton = Box(120, 40, 0xFF20A040, 0xFFFFFFFF);
  playButton.originX = 340;
  playButton.originY = 400;
  // The field: sky over grass from y 550.
  SprPicture field = SprPicture::Filled(800, 600, 0xFF80B0E0);
  for (uint32_t y = 550; y < 600; ++y)
    for (uint32_t x = 0; x < 800; ++x) field.At(x, y) = 0xFF307030;
  std::vector<SprPicture> blocks;
  // One block per damage level 0 to 3, with 0, 12, 24 and 36 dots. Each level repeats the dots of
  // the one before, since k restarts at 0. The remainders keep them inside the border: k = 13
  // lands at x 10 + 4, y 5 + 11.
  for (int d = 0; d < 4; ++d) {
    SprPicture b = Box(120, 50, 0xFF909090, 0xFF404040);
    // Cracks grow with the damage.
    for (int k = 0; k < d * 12; ++k) b.At(static_cast<uint32_t>(10 + k * 8 % 100), static_cast<uint32_t>(5 + k * 7 % 40)) = 0xFF000000;
    blocks.push_back(b);
  }
  // The hot spot is at the middle of the bottom edge, so both machines are placed by the point
  // they stand on.
  SprPicture catapult = Box(40, 40, 0xFF805020, 0xFF402010, 20, 40);
  SprPicture opponent = Box(40, 40, 0xFF602020, 0xFF401010, 20, 40);
  std::vector<SprPicture> fire;
  // The radius grows from 4 to 26 while green drops by 8 a frame, from 0x80 to 0x28, never
  // borrowing from the red byte.
  for (int f = 0; f < 12; ++f) fire.push_back(Disc(static_cast<uint32_t>(4 + f * 2), 0xFFFF8000 - static_cast<uint32_t>(f * 0x800)));
  std::vector<SprPicture> clouds;
  for (int c = 0; c < 4; ++c) {
    SprPicture cloud = SprPicture::Filled(120, 40, kClear);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 120; ++x) {
        // An ellipse 20 pixels in half-height, whose half-width shrinks from 60 to 45 over the
        // four clouds.
        const double dx = (x - 60.0) / (60.0 - c * 5), dy = (y - 20.0) / 20.0;
        if (dx * dx + dy * dy <= 1.0) cloud.At(x, y) = 0xFFF0F0F0;
      }
    clouds.push_back(cloud);
  }
  // The one bank written with origins, which carry the positions set above; the order of its
  // sprites matches the title's parts.
  bool ok = WriteBank(spr, "Cata_Ecran1.spr", {sky, band, Disc(10, 0xFFFF2020), exitButton, playButton}, true);
  ok = WriteBank(spr, "Cata_Back.spr", {field}) && ok;
  ok = WriteBank(spr, "Cata_mur.spr", {Box(20, 40, 0xFF706050, 0xFF403020)}) && ok;
  ok = WriteBank(spr, "Cata_bloc.spr", blocks) && ok;
  ok = WriteBank(spr, "Cata_cata.spr", {catapult, opponent, Disc(4, 0xFF202020)}) && ok;
  ok = WriteBank(spr, "Boutpuz2.spr", {Box(40, 40, 0xFF2060A0, 0xFFFFFFFF)}) && ok;
  ok = WriteBank(spr, "Cata_feu.spr", fire) && ok;
  ok = WriteBank(spr, "Cata_ciel.spr", clouds) && ok;
  return ok;
}

// A short tone falling from `hz`.
PcmData Chirp(double hz, uint32_t frames, int16_t amplitude) {
  PcmData pcm;
  double phase = 0.0;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / frames;
    // The phase is summed sample by sample because the pitch changes: it falls evenly from hz
    // towards half of it, at 44100 samples a second. Chirp(880.0, 6000, 9000) lasts about 0.14 s
    // and ends near 440 Hz.
    phase += 2.0 * 3.14159265358979 * hz * (1.0 - 0.5 * t) / 44100.0;
    // The volume fades evenly towards zero, so the tone doesn't end in a click.
    pcm.samples.push_back(static_cast<int16_t>(std::sin(phase) * amplitude * (1.0 - t)));
  }
  return pcm;
}

}  // namespace

bool WritePuzzleSample(const std::string& programFolder) {
  const std::string spr = programFolder + "/cd0/Datas/spr/";
  const std::string sfx = programFolder + "/cd0/Datas/sfx/";
  bool ok = WriteCaisses(spr);
  ok = WriteCatapulte(spr) && ok;
  ok = WriteOgg(sfx + "caisse_ok.ogg", Chirp(880.0, 6000, 9000)) && ok;
  ok = WriteOgg(sfx + "caisse_sfx.ogg", Chirp(220.0, 4000, 9000)) && ok;
  ok = WriteOgg(sfx + "cata_tir.ogg", Chirp(300.0, 8000, 10000)) && ok;
  ok = WriteOgg(sfx + "cata_boulet.ogg", Chirp(1200.0, 3000, 6000)) && ok;
  ok = WriteOgg(sfx + "cata_exp.ogg", Chirp(90.0, 12000, 12000)) && ok;
  ok = WriteOgg(sfx + "cata_exp2.ogg", Chirp(60.0, 16000, 14000)) && ok;
  return ok;
}

}  // namespace fixtures
