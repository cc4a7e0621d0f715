#include "tests/writers/InterfaceSample.h"

#include "tests/writers/ByteWriter.h"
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
  const uint32_t r = static_cast<uint32_t>(40 + (n * 53) % 200), g = static_cast<uint32_t>(60 + (n * 97) % 180),
                 b = static_cast<uint32_t>(80 + (n * 31) % 160);
  return Framed(48, 48, 0xFF000000u | (r << 16) | (g << 8) | b, 0xFF202020u);
}

std::vector<SprPicture> SampleIconBank() {
  std::vector<SprPicture> icons;
  for (int n = 0; n < 16; ++n) icons.push_back(SampleIcon(n));
  return icons;
}

std::vector<SprPicture> SampleArrows() { return {Arrow(false), Arrow(true)}; }

std::vector<SprPicture> SampleFollowerPortraits() {
  return {Framed(56, 56, 0xFF806040u, 0xFF404040u), Framed(56, 56, 0xFFC09060u, 0xFFF0F0F0u),
          Framed(56, 56, 0xFF405080u, 0xFF404040u), Framed(56, 56, 0xFF6080C0u, 0xFFF0F0F0u)};
}

bool WriteInterfaceSample(const std::string& programFolder) {
  const std::string spr = programFolder + "/cd0/Datas/spr/";
  bool ok = WriteFile(spr + "invent01.spr", SprBankFile(SampleIconBank()));
  ok = WriteFile(spr + "fleche.SPR", SprBankFile(SampleArrows())) && ok;
  ok = WriteFile(spr + "suiveurs.spr", SprBankFile(SampleFollowerPortraits())) && ok;
  // The topics of world 1 at each width: icons 41 and 42 are the sample's topics.
  std::vector<SprPicture> topics;
  for (int n = 0; n < 43; ++n) topics.push_back(Framed(40, 40, 0xFF000000u | static_cast<uint32_t>(n * 0x050301), 0xFFE0E0E0u));
  for (const char* name : {"suj01.spr", "suj0152.spr", "suj0164.spr"}) ok = WriteFile(spr + name, SprBankFile(topics)) && ok;
  for (const char* language : {"gbr", "fra"})
    ok = WriteTextFile(programFolder + "/cd0/Datas/loc/text/" + language + "/Objects.txt",
                       ObjectsTxtText(SampleObjectNames(language))) && ok;
  return ok;
}

}  // namespace fixtures
