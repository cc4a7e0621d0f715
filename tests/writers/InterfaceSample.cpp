/*
 * Draws the sample interface pictures in code and writes them, with clips, voices and object
 * names, into the folder tree under the program folder. The Sample functions only build pictures
 * or settings in memory; WriteInterfaceSample encodes their results and stores them. A sprite's
 * place in its vector is its number in the bank, so the order of the push_back calls matters.
 * SampleMapClip is shared by the map bank and the clip writer, which keeps the opening in the
 * device the right size for the clips.
 */
#include "tests/writers/InterfaceSample.h"

#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/SoundFile.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/ObjectsFile.h"

namespace fixtures {

namespace {

SprPicture Framed(uint32_t width, uint32_t height, uint32_t colour, uint32_t frame) {
  SprPicture p = SprPicture::Filled(width, height, colour);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (x < 2 || y < 2 || x + 2 >= width || y + 2 >= height) p.At(x, y) = frame;
  return p;
}

// An arrow pointing left or right in a 16 x 16 sprite, transparent around it.
SprPicture Arrow(bool right) {
  SprPicture p = SprPicture::Filled(16, 16, 0);
  for (uint32_t y = 0; y < 16; ++y) {
    const uint32_t reach = y < 8 ? y : 15 - y;
    for (uint32_t x = 0; x <= reach * 2 && x < 16; ++x) p.At(right ? 15 - x : x, y) = 0xFFF0D020;
  }
  return p;
}

}  // namespace

SprPicture SampleIcon(int n) {
  // The remainders keep each channel between its base and 239, so none spills into its neighbour;
  // n must not be negative. Icon 1 gets red 93, green 157 and blue 111.
  const uint32_t r = static_cast<uint32_t>(40 + (n * 53) % 200), g = static_cast<uint32_t>(60 + (n * 97) % 180),
                 b = static_cast<uint32_t>(80 + (n * 31) % 160);
  return Framed(48, 48, 0xFF000000u | (r << 16) | (g << 8) | b, 0xFF202020u);
}

std::vector<SprPicture> SampleIconBank() {
  std::vector<SprPicture> icons;
  for (int n = 0; n < 16; ++n) icons.push_back(SampleIcon(n));
  return icons;
}

std::vector<SprPicture> SampleInterfaceBank() {
  std::vector<SprPicture> bank;
  // The bar, as wide as eleven slots: a rim round a clear interior, since it is drawn over the
  // icons.
  bank.push_back(Framed(940, 90, 0, 0xFF8090A0u));
  // Each pass adds one sprite, so n is the sprite's number after the bar at 0. Numbers 9, 22 and
  // 28 belong to no cursor and become white rings that hold the numbering.
  for (int n = 1; n <= 30; ++n) {
    SprPicture p = SprPicture::Filled(24, 24, 0);
    const bool move = n >= 1 && n <= 8, action = n >= 10 && n <= 21, talk = n >= 23 && n <= 27;
    const uint32_t colour = move ? 0xFF40C0FFu : action ? 0xFFFFC040u : talk ? 0xFF60FF60u : 0xFFFFFFFFu;
    if (n == 29) {
      // The arrow: a triangle from the hot spot at the top-left corner.
      p = SprPicture::Filled(16, 16, 0);
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x <= y; ++x) p.At(x, y) = x == 0 || x == y || y == 15 ? 0xFF000000u : 0xFFFFFFFFu;
    } else if (n == 30) {
      p = Framed(80, 80, 0, 0xFFE0D0A0u);
    } else {
      // A ring whose gap turns with the frame number.
      const int phase = move ? n - 1 : action ? n - 10 : talk ? n - 23 : 0;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
          const int dx = x - 12, dy = y - 12, d = dx * dx + dy * dy;
          // Squared distances avoid a root: pixels from 7 to 11 away from the centre (12, 12) form
          // the ring.
          if (d < 49 || d > 121) continue;
          // Quarters are numbered clockwise on the screen from the lower right, as y grows
          // downwards. The quarter equal to phase % 4 stays clear: the eight move frames turn the
          // gap twice round, while the five talk frames end with the gap where it began.
          const int sector = ((dx >= 0) ? (dy >= 0 ? 0 : 3) : (dy >= 0 ? 1 : 2));
          if (sector == phase % 4) continue;
          p.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = colour;
        }
    }
    bank.push_back(p);
  }
  return bank;
}

ClipOptions SampleMapClip() {
  ClipOptions clip;
  clip.width = 240;
  clip.height = 160;
  clip.frames = 15;
  clip.fps = 10;
  clip.alpha = true;
  return clip;
}

std::vector<SprPicture> SampleMapBank() {
  std::vector<SprPicture> bank;
  SprPicture device = Framed(720, 540, 0xFF3A4A5Au, 0xFF101820u);
  device.originX = 40;
  device.originY = 30;
  // The screen: clear round the clips, which the map screen centres on its 800 x 600 surface,
  // with a margin of 20 pixels on each side.
  const ClipOptions clip = SampleMapClip();
  // Screen positions become positions inside the sprite by taking off its origin. With the 240 x
  // 160 clip, left is 280 - 20 - 40 = 220 and top is 220 - 20 - 30 = 170, so the opening covers
  // 280 x 200 pixels from there. It must stay inside the 720 x 540 device, since the loop writes
  // without a check.
  const int left = (800 - clip.width) / 2 - 20 - device.originX, top = (600 - clip.height) / 2 - 20 - device.originY;
  for (int y = top; y < top + clip.height + 40; ++y)
    for (int x = left; x < left + clip.width + 40; ++x) device.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = 0;
  bank.push_back(device);
  struct Place {
    int x, y;
    uint32_t colour;
  };
  // Sprites 1 to 12 in pairs.
  const Place places[6] = {{560, 120, 0xFFC05050u}, {560, 200, 0xFF50C050u}, {560, 280, 0xFF5050C0u},
                           {680, 60, 0xFF909090u},  {560, 360, 0xFFC0C050u}, {560, 440, 0xFFC050C0u}};
  // Place i gives sprites 2i + 1 and 2i + 2, the normal form before the pointed one. The fourth
  // place, at (680, 60), thus becomes sprites 7 and 8.
  for (const Place& p : places)
    for (int pointed = 0; pointed < 2; ++pointed) {
      SprPicture b = Framed(64, 56, p.colour, pointed ? 0xFFFFFFFFu : 0xFF202020u);
      b.originX = static_cast<uint16_t>(p.x);
      b.originY = static_cast<uint16_t>(p.y);
      bank.push_back(b);
    }
  return bank;
}

SprPicture SampleTopicIcon(int n) {
  if (n == 41) {
    // The temple: a gold pediment on three columns and a step.
    SprPicture p = SprPicture::Filled(40, 40, 0);
    for (uint32_t y = 4; y < 38; ++y)
      for (uint32_t x = 2; x < 38; ++x) {
        const uint32_t reach = (y - 4) * 2;
        // The roof widens by two pixels a side on each row, from x = 20 alone at y = 4 to the full
        // width at y = 13. Adding reach to x avoids an unsigned subtraction going below zero.
        const bool roof = y < 14 && x + reach >= 20 && x <= 20 + reach;
        // The remainder picks x = 6 to 9, 18 to 21 and 30 to 33. Row 14 stays clear between roof
        // and columns.
        const bool column = y >= 15 && y < 34 && (x % 12 >= 6 && x % 12 < 10);
        if (roof || column || y >= 34) p.At(x, y) = 0xFFE8C050u;
      }
    return p;
  }
  if (n == 42) {
    // The door: a blue arch with a white handle.
    SprPicture p = SprPicture::Filled(40, 40, 0);
    for (uint32_t y = 2; y < 38; ++y)
      for (uint32_t x = 8; x < 32; ++x) {
        const int dx = static_cast<int>(x) - 20, dy = static_cast<int>(y) - 14;
        // Above y = 14 only the half disc of radius 12 round (20, 14) is filled; from there down
        // the full width is.
        if (y >= 14 || dx * dx + dy * dy <= 144) p.At(x, y) = 0xFF3070D0u;
      }
    for (uint32_t y = 22; y < 26; ++y)
      for (uint32_t x = 24; x < 28; ++x) p.At(x, y) = 0xFFFFFFFFu;
    return p;
  }
  // The factor adds 5, 3 and 1 to red, green and blue for each step of n. Up to n = 51 no channel
  // overflows; icon 40 is (200, 120, 40).
  return Framed(40, 40, 0xFF000000u | static_cast<uint32_t>(n * 0x050301), 0xFFE0E0E0u);
}

std::vector<SprPicture> SampleArrows() { return {Arrow(false), Arrow(true)}; }

std::vector<SprPicture> SampleFollowerPortraits() {
  return {Framed(56, 56, 0xFF806040u, 0xFF404040u), Framed(56, 56, 0xFFC09060u, 0xFFF0F0F0u),
          Framed(56, 56, 0xFF405080u, 0xFF404040u), Framed(56, 56, 0xFF6080C0u, 0xFFF0F0F0u)};
}

bool WriteInterfaceSample(const std::string& programFolder) {
  const std::string spr = programFolder + "/cd0/Datas/spr/";
  bool ok = WriteFile(spr + "invent01.spr", SprBankFile(SampleIconBank()));
  // The write stands before "&& ok" so that it still runs after an earlier failure; the result is
  // true only if all writes succeeded.
  ok = WriteFile(spr + "fleche.SPR", SprBankFile(SampleArrows())) && ok;
  ok = WriteFile(spr + "suiveurs.spr", SprBankFile(SampleFollowerPortraits())) && ok;
  ok = WriteFile(spr + "Interface.spr", SprBankFile(SampleInterfaceBank())) && ok;
  // Close-ups of the key and the lamp, over the inventory's big picture.
  ok = WriteFile(spr + "clebig.spr", SprBankFile({Framed(300, 200, 0xFFB08030u, 0xFF302010u)})) && ok;
  ok = WriteFile(spr + "lampebig.spr", SprBankFile({Framed(200, 300, 0xFFF0E060u, 0xFF302010u)})) && ok;
  const std::vector<uint8_t> big = JpegFile(1024, 768, JpegTestPicture(1024, 768), 85);
  for (const char* disc : {"", "cd1/", "cd2/", "cd3/"}) ok = WriteFile(programFolder + "/" + disc + "Datas/map/inventbig.jpg", big) && ok;
  // The topics of world 1 at each width.
  std::vector<SprPicture> topics;
  // The bank must reach 42, as the temple and the door are sprites 41 and 42. The same pictures go
  // under all three names.
  for (int n = 0; n < 43; ++n) topics.push_back(SampleTopicIcon(n));
  for (const char* name : {"suj01.spr", "suj0152.spr", "suj0164.spr"}) ok = WriteFile(spr + name, SprBankFile(topics)) && ok;
  SprBankOptions placed;
  placed.origins = true;
  ok = WriteFile(spr + "gameboy.spr", SprBankFile(SampleMapBank(), placed)) && ok;
  // The map screen's clips and their voices.
  const ClipOptions clip = SampleMapClip();
  for (const char* disc : {"", "cd1/", "cd2/", "cd3/"})
    for (const char* name : {"clipcosmo", "clipenna", "clipkama", "clipsama", "clipzanat"})
      ok = WriteDialClip(programFolder + "/" + disc + "Datas/bink/" + name, clip) && ok;
  // Adding the dialogue number gives each voice its own tone value, from 299 to 303; both
  // languages get the same sound.
  for (int dialogue = 119; dialogue <= 123; ++dialogue)
    for (const char* language : {"gbr", "fra"})
      ok = WriteOgg(programFolder + "/cd0/Datas/loc/voix/" + language + "/" + SampleVoiceName(dialogue, 1),
                    TonePcm(44100 * 2, 180.0 + dialogue, 5000)) && ok;
  for (const char* language : {"gbr", "fra"})
    ok = WriteTextFile(programFolder + "/cd0/Datas/loc/text/" + language + "/Objects.txt",
                       ObjectsTxtText(SampleObjectNames(language))) && ok;
  return ok;
}

}  // namespace fixtures
