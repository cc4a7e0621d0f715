// Text layout and drawing in glyphs per second: DrawTextA of a word-wrapped paragraph into a
// 32-bit surface (decoding, line breaking, cached glyphs, blending) against FreeType rendering the
// same glyphs alone, one after the other, without layout or drawing. The ratio of the two rates is
// the figure to watch.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "platform/Gdi.h"

namespace gdi = platform::gdi;

namespace {

const std::string& Paragraph() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 400) t += "Le chevalier regarde la porte du village, puis il entre sans un mot. ";
    return t.substr(0, 400);
  }();
  return text;
}

size_t GlyphCount() {
  size_t n = 0;
  for (char c : Paragraph()) n += c != ' ';
  return n;
}

void BM_TextLayoutAndDraw(benchmark::State& state) {
  gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  std::vector<uint32_t> pixels(800 * 600, 0);
  platform::dd::TextDevice dc;
  dc.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  dc.pitch = 800 * 4;
  dc.width = 800;
  dc.height = 600;
  dc.format.bitCount = 32;
  dc.format.rMask = 0xFF0000;
  dc.format.gMask = 0xFF00;
  dc.format.bMask = 0xFF;
  gdi::LOGFONTA log;
  log.lfHeight = 18;
  log.lfWeight = 400;
  log.lfCharSet = gdi::DEFAULT_CHARSET;
  const gdi::HFONT font = gdi::CreateFontIndirectA(log);
  gdi::SelectObject(&dc, font);
  gdi::SetBkMode(&dc, gdi::TRANSPARENT);
  gdi::SetTextColor(&dc, gdi::RGB(255, 255, 255));
  const std::string& text = Paragraph();
  for (auto _ : state) {
    gdi::RECT r{20, 20, 620, 580};
    gdi::DrawTextA(&dc, text.c_str(), static_cast<int>(text.size()), &r, 0x910);
  }
  benchmark::DoNotOptimize(pixels.data());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * GlyphCount()));
  state.SetLabel("DrawTextA, 400 bytes wrapped at 600 pixels");
  gdi::DeleteObject(font);
}
BENCHMARK(BM_TextLayoutAndDraw);

void BM_FreeTypeGlyphsAlone(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, ZOR_DEJAVU_SANS, 0, &face) != 0) {
    state.SkipWithError("FreeType did not open the font");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 15);
  const std::string& text = Paragraph();
  for (auto _ : state) {
    for (char c : text) {
      if (c == ' ') continue;
      FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * GlyphCount()));
  state.SetLabel("FT_Load_Char with rendering, same glyphs");
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeGlyphsAlone);

}  // namespace
