// The text device: font sizes and metrics, extents, word wrap, CALCRECT, alignment, code pages,
// bidi reordering and Arabic joining, colours under full coverage on every pixel format and the
// edges of the drawing rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/TempFolder.h"
#include "tests/writers/FontFile.h"

namespace gdi = platform::gdi;

namespace {

struct Format {
  const char* name;
  uint32_t bits, r, g, b;
};
constexpr Format kFormats[] = {
    {"x1r5g5b5", 16, 0x7C00, 0x03E0, 0x001F},
    {"r5g6b5", 16, 0xF800, 0x07E0, 0x001F},
    {"r8g8b8", 24, 0xFF0000, 0x00FF00, 0x0000FF},
    {"x8r8g8b8", 32, 0xFF0000, 0x00FF00, 0x0000FF},
};

// A memory surface with its device context; the rows above and below it are canaries.
class Canvas {
 public:
  static constexpr int kCanary = 2;
  Canvas(int width, int height, const Format& f = kFormats[3])
      : width_(width), height_(height), bytes_(static_cast<int>(f.bits / 8)),
        memory_(static_cast<size_t>((height + 2 * kCanary) * width * bytes_), 0) {
    dc.pixels = memory_.data() + static_cast<size_t>(kCanary * width * bytes_);
    dc.pitch = width * bytes_;
    dc.width = static_cast<uint32_t>(width);
    dc.height = static_cast<uint32_t>(height);
    dc.format.bitCount = f.bits;
    dc.format.rMask = f.r;
    dc.format.gMask = f.g;
    dc.format.bMask = f.b;
    dc.format.flags = platform::dd::DDPF_RGB;
  }
  uint32_t Get(int x, int y) const {
    const uint8_t* p = dc.pixels + static_cast<ptrdiff_t>(y) * dc.pitch + x * bytes_;
    uint32_t v = 0;
    for (int i = 0; i < bytes_; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
  }
  bool CanariesIntact() const {
    const size_t row = static_cast<size_t>(width_ * bytes_);
    for (size_t i = 0; i < kCanary * row; ++i)
      if (memory_[i] != 0 || memory_[memory_.size() - 1 - i] != 0) return false;
    return true;
  }
  // Bounding box of the pixels that are not 0: left, top, right, bottom (inclusive); -1 when none.
  gdi::RECT Drawn() const {
    gdi::RECT r{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (Get(x, y) != 0) {
          r.left = std::min(r.left, x);
          r.top = std::min(r.top, y);
          r.right = std::max(r.right, x);
          r.bottom = std::max(r.bottom, y);
        }
    return r;
  }
  platform::dd::TextDevice dc;

 private:
  int width_, height_, bytes_;
  std::vector<uint8_t> memory_;
};

gdi::HFONT MakeFont(int height, uint8_t charset = gdi::DEFAULT_CHARSET, int weight = 400, int width = 0) {
  gdi::LOGFONTA log;
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfWeight = weight;
  log.lfCharSet = charset;
  return gdi::CreateFontIndirectA(log);
}

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::ResetForTests();
    gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
  }
  void TearDown() override { gdi::ResetForTests(); }

  int Extent(gdi::HDC dc, const std::string& text) {
    gdi::SIZE size;
    EXPECT_TRUE(gdi::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size));
    return size.cx;
  }
};

TEST_F(GdiTest, HeightsGiveTheCellTheEmOrTheDefault) {
  Canvas canvas(8, 8);
  for (int height : {16, 9, 40}) {
    gdi::SelectObject(&canvas.dc, MakeFont(height));
    gdi::TEXTMETRICA tm;
    ASSERT_TRUE(gdi::GetTextMetricsA(&canvas.dc, &tm));
    EXPECT_EQ(tm.tmHeight, height);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    EXPECT_EQ(tm.tmCharSet, gdi::DEFAULT_CHARSET);
  }
  // A negative height is the em: the cell is taller.
  gdi::SelectObject(&canvas.dc, MakeFont(-16));
  gdi::TEXTMETRICA tm;
  gdi::GetTextMetricsA(&canvas.dc, &tm);
  EXPECT_GT(tm.tmHeight, 16);
  // No font selected: the default font, cell 16.
  gdi::SelectObject(&canvas.dc, 0);
  gdi::GetTextMetricsA(&canvas.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 16);
  // A given average width narrows the font.
  gdi::SelectObject(&canvas.dc, MakeFont(16, 1, 400, 4));
  gdi::GetTextMetricsA(&canvas.dc, &tm);
  EXPECT_EQ(tm.tmAveCharWidth, 4);
  const int narrow = Extent(&canvas.dc, "mmmm");
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  EXPECT_LT(narrow, Extent(&canvas.dc, "mmmm"));
  // Bold is wider (the regular file alone: emboldened).
  gdi::SelectObject(&canvas.dc, MakeFont(16, 1, 700));
  const int bold = Extent(&canvas.dc, "mmmm");
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  EXPECT_GT(bold, Extent(&canvas.dc, "mmmm"));
}

// A font is at most a screen high: the largest asked height is made as asked; a taller one, an em
// past it, or a file whose Windows metrics (one unit each) would make the letters thousands of
// pixels tall is cut to a screen and says so. Measured by the rows of the glyphs rendered.
TEST_F(GdiTest, AFontIsAtMostAScreenHigh) {
  testsupport::TempFolder folder;
  const std::string flat = fixtures::FontWithWinMetrics(testsupport::ReadWholeFile(ZOR_DEJAVU_SANS), 1, 1);
  ASSERT_FALSE(flat.empty());
  const std::string flatPath = testsupport::TempFile(folder, "flat.ttf");
  ASSERT_TRUE(fixtures::WriteTextFile(flatPath, flat));
  constexpr int kMax = gdi::kFontMaxPixels;
  struct Row {
    const char* what;
    const std::string* file;  // null: the default DejaVu Sans
    int height;
    bool clamped;
    int cell;  // 0: at most kMax
  } rows[] = {
      {"the tallest cell", nullptr, kMax, false, kMax},
      {"one pixel taller", nullptr, kMax + 1, true, kMax},
      {"Height 4096", nullptr, 4096, true, kMax},
      {"an em of a screen", nullptr, -kMax, true, 0},
      {"metrics of one unit", &flatPath, 16, true, 16},
      {"metrics of one unit, an em of a screen", &flatPath, -kMax, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gdi::ResetForTests();
    gdi::SetDefaultFontFile(r.file ? *r.file : std::string(ZOR_DEJAVU_SANS));
    gdi::TextProbe probe;
    gdi::SetTextProbe(&probe);
    Canvas canvas(64, 64);
    const gdi::HFONT font = MakeFont(r.height);
    ASSERT_NE(font, 0u);
    gdi::SelectObject(&canvas.dc, font);
    gdi::RECT rect{0, 0, 64, 64};
    gdi::DrawTextA(&canvas.dc, "Wg", -1, &rect, 0);
    gdi::SetTextProbe(nullptr);
    EXPECT_EQ(gdi::IsFontClamped(font), r.clamped);
    gdi::TEXTMETRICA tm;
    ASSERT_TRUE(gdi::GetTextMetricsA(&canvas.dc, &tm));
    if (r.cell) {
      EXPECT_EQ(tm.tmHeight, r.cell);
    }
    EXPECT_LE(tm.tmHeight, kMax);
    EXPECT_EQ(probe.glyphsRendered, 2u);
    EXPECT_GT(probe.tallestGlyph, r.height == 16 ? 16 : kMax / 2);
    EXPECT_LE(probe.tallestGlyph, kMax);
  }
}

// A collection's first face alone is opened, however many it declares; what it declares is known.
TEST_F(GdiTest, OnlyTheFirstFaceOfACollectionIsOpened) {
  testsupport::TempFolder folder;
  const std::string ttf = testsupport::ReadWholeFile(ZOR_DEJAVU_SANS);
  for (uint32_t faces : {2u, 20000u}) {
    SCOPED_TRACE(faces);
    gdi::ResetForTests();
    const std::string path = testsupport::TempFile(folder, "c" + std::to_string(faces) + ".ttc");
    ASSERT_TRUE(fixtures::WriteTextFile(path, fixtures::FontCollection(ttf, faces)));
    int added = 0;
    // One face opened costs a few hundred blocks; each further face would cost as many again.
    const long allocations = testsupport::CountAllocations([&] { added = gdi::AddFontResourceA(path.c_str()); });
    EXPECT_EQ(added, 1);
    EXPECT_LT(allocations, 2000);
    EXPECT_EQ(gdi::FacesInFontFile(path.c_str()), long(faces));
    // Its face draws.
    gdi::LOGFONTA log;
    log.lfHeight = 20;
    std::strcpy(log.lfFaceName, "DejaVu Sans");
    Canvas canvas(40, 30);
    gdi::SelectObject(&canvas.dc, gdi::CreateFontIndirectA(log, path.c_str()));
    gdi::RECT rect{0, 0, 40, 30};
    gdi::DrawTextA(&canvas.dc, "W", -1, &rect, 0);
    EXPECT_GE(canvas.Drawn().right, 10);
  }
  EXPECT_EQ(gdi::FacesInFontFile(ZOR_DEJAVU_SANS), 1);
}

// The same text drawn again, measured and then drawn, or with another colour or alignment, is laid
// out once; another text, width or font is laid out anew.
TEST_F(GdiTest, AKnownTextIsNotLaidOutAgain) {
  Canvas canvas(200, 200);
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  const gdi::HFONT other = MakeFont(20);
  const std::string text = "The village, in the morning. The village, in the morning.";
  const uint64_t n = text.size();
  gdi::TextProbe probe;
  gdi::SetTextProbe(&probe);
  const auto draw = [&](const std::string& t, int width, uint32_t format) {
    gdi::RECT rect{0, 0, width, 200};
    gdi::DrawTextA(&canvas.dc, t.c_str(), -1, &rect, format | gdi::DT_WORDBREAK);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    uint64_t layouts, chars;
  } steps[] = {
      {"first draw", [&] { draw(text, 150, 0); }, 1, n},
      {"measured", [&] { draw(text, 150, gdi::DT_CALCRECT); }, 1, n},
      {"centred, coloured, measured between", [&] {
         gdi::SetTextColor(&canvas.dc, gdi::RGB(1, 2, 3));
         gdi::SIZE size;
         gdi::GetTextExtentPoint32A(&canvas.dc, "abc", 3, &size);
         draw(text, 150, gdi::DT_CENTER);
       }, 1, n},
      {"narrower", [&] { draw(text, 100, 0); }, 2, 2 * n},
      {"another text", [&] { draw(text + "!", 100, 0); }, 3, 3 * n + 1},
      {"another font", [&] {
         gdi::SelectObject(&canvas.dc, other);
         draw(text + "!", 100, 0);
       }, 4, 4 * n + 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(probe.layouts, s.layouts);
    EXPECT_EQ(probe.charsLaidOut, s.chars);
  }
  gdi::SetTextProbe(nullptr);
}

TEST_F(GdiTest, FacesAreFoundByFamilyWithoutCaseThenByTheBlockFile) {
  EXPECT_EQ(gdi::AddFontResourceA(ZOR_DEJAVU_SANS_BOLD), 1);
  EXPECT_EQ(gdi::AddFontResourceA("/no/such/file.ttf"), 0);
  Canvas canvas(8, 8);
  gdi::LOGFONTA log;
  log.lfHeight = 20;
  log.lfWeight = 700;
  std::strcpy(log.lfFaceName, "dejavu SANS");
  // The widest advance of a face tells the files apart (emboldening does not change it).
  const auto widest = [&canvas] {
    gdi::TEXTMETRICA tm;
    gdi::GetTextMetricsA(&canvas.dc, &tm);
    return tm.tmMaxCharWidth;
  };
  gdi::SelectObject(&canvas.dc, gdi::CreateFontIndirectA(log));
  const int realBold = widest();
  // The same weight from the regular default file is emboldened.
  std::strcpy(log.lfFaceName, "No Such Face");
  gdi::SelectObject(&canvas.dc, gdi::CreateFontIndirectA(log));
  EXPECT_NE(widest(), realBold);
  // An unknown face with the block's file takes that file.
  gdi::SelectObject(&canvas.dc, gdi::CreateFontIndirectA(log, ZOR_DEJAVU_SANS_BOLD));
  EXPECT_EQ(widest(), realBold);
  EXPECT_TRUE(gdi::RemoveFontResourceA(ZOR_DEJAVU_SANS_BOLD));
  EXPECT_FALSE(gdi::RemoveFontResourceA(ZOR_DEJAVU_SANS_BOLD));
  // A deleted font cannot be selected.
  const gdi::HFONT font = MakeFont(12);
  EXPECT_TRUE(gdi::DeleteObject(font));
  gdi::SelectObject(&canvas.dc, font);
  EXPECT_EQ(canvas.dc.font, 0u);
  // Without any font file nothing is made.
  gdi::SetDefaultFontFile("/no/such/default.ttf");
  EXPECT_EQ(MakeFont(12), 0u);
}

TEST_F(GdiTest, ExtentsMatchWhatIsDrawnAndCalcRectMeasuresLines) {
  Canvas canvas(300, 100);
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  const int ab = Extent(&canvas.dc, "ab");
  EXPECT_EQ(Extent(&canvas.dc, "a") + Extent(&canvas.dc, "b"), ab);
  EXPECT_EQ(Extent(&canvas.dc, ""), 0);
  gdi::RECT r{10, 20, 300, 100};
  EXPECT_EQ(gdi::DrawTextA(&canvas.dc, "ab\nabab", -1, &r, gdi::DT_CALCRECT | gdi::DT_NOPREFIX), 32);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 10 + Extent(&canvas.dc, "abab"));
  EXPECT_EQ(r.bottom, 52);
  // CR LF is one break.
  r = {0, 0, 300, 100};
  EXPECT_EQ(gdi::DrawTextA(&canvas.dc, "a\r\nb", -1, &r, gdi::DT_CALCRECT), 32);
  // Without DT_NOPREFIX an ampersand marks the next character and is not drawn.
  r = {0, 0, 300, 100};
  gdi::DrawTextA(&canvas.dc, "a&b", -1, &r, gdi::DT_CALCRECT);
  EXPECT_EQ(r.right, ab);
  EXPECT_TRUE(canvas.CanariesIntact());
}

TEST_F(GdiTest, WordsWrapAtSpacesAndAreNeverSplit) {
  Canvas canvas(300, 100);
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  const int two = Extent(&canvas.dc, "aaa aaa");
  const uint32_t wrap = gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;
  struct Case {
    const char* text;
    int width;
    std::vector<std::pair<int, int>> lines;  // first byte, byte count
  };
  const std::vector<Case> cases = {
      {"aaa aaa aaa", two, {{0, 7}, {8, 3}}},
      {"aaa aaa aaa", two - 1, {{0, 3}, {4, 3}, {8, 3}}},
      {"aaa aaa aaa", 1000, {{0, 11}}},
      {"aaaaaaaaaaaa b", 5, {{0, 12}, {13, 1}}},  // the over-wide word stays whole
      {"aaa\naaa aaa", two, {{0, 3}, {4, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = gdi::LayOutForTests(&canvas.dc, c.text, -1, c.width, wrap);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].firstByte, c.lines[i].first);
      EXPECT_EQ(lines[i].byteCount, c.lines[i].second);
    }
  }
  // Without DT_WORDBREAK only line feeds break.
  EXPECT_EQ(gdi::LayOutForTests(&canvas.dc, "aaa bbb ccc", -1, 5, gdi::DT_NOPREFIX).size(), 1u);
}

TEST_F(GdiTest, TwoBytePagesBreakBetweenCharacters) {
  Canvas canvas(300, 100);
  gdi::SelectObject(&canvas.dc, MakeFont(16, gdi::SHIFTJIS_CHARSET));
  // Hiragana a, i, u, e: four two-byte characters without spaces.
  const std::string text = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6";
  EXPECT_EQ(gdi::DecodeForTests(text.data(), 8, gdi::SHIFTJIS_CHARSET), U"\u3042\u3044\u3046\u3048");
  const int two = Extent(&canvas.dc, text.substr(0, 4));
  const auto lines = gdi::LayOutForTests(&canvas.dc, text.data(), 8, two, gdi::DT_WORDBREAK);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].byteCount, 4);
  EXPECT_EQ(lines[1].firstByte, 4);
  // In a one-byte page the same bytes are one word.
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  EXPECT_EQ(gdi::LayOutForTests(&canvas.dc, text.data(), 8, 1, gdi::DT_WORDBREAK).size(), 1u);
}

TEST_F(GdiTest, BytesBecomeUnicodeByCharacterSet) {
  struct Case {
    std::string bytes;
    uint8_t charset;
    std::u32string expected;
  };
  const std::vector<Case> cases = {
      {"\x80\xe9", gdi::ANSI_CHARSET, U"\u20ac\u00e9"},
      {"\x80\xe9", gdi::DEFAULT_CHARSET, U"\u20ac\u00e9"},
      {"\xc0", gdi::RUSSIAN_CHARSET, U"\u0410"},
      {"\xe1", gdi::GREEK_CHARSET, U"\u03b1"},
      {"\xf9", gdi::HEBREW_CHARSET, U"\u05e9"},
      {"\xc7", gdi::ARABIC_CHARSET, U"\u0627"},
      {"\xb9", gdi::EASTEUROPE_CHARSET, U"\u0105"},
      {"\xb0", gdi::OEM_CHARSET, U"\u2591"},
      {"\x8a", gdi::MAC_CHARSET, U"\u00e4"},
      {"A", gdi::SYMBOL_CHARSET, U"\uf041"},
      {"\xa1", gdi::THAI_CHARSET, U"\u0e01"},
      {"\xb0\xa1", gdi::HANGEUL_CHARSET, U"\uac00"},
      {"\xb0\xa1", gdi::GB2312_CHARSET, U"\u554a"},
      {"\xa4\x40", gdi::CHINESEBIG5_CHARSET, U"\u4e00"},
      // A lone first byte at the end is one character; a pair iconv refuses gives U+FFFD for its
      // first byte and the second is read again.
      {"a\x82", gdi::SHIFTJIS_CHARSET, U"a\ufffd"},
      {"\x81\x20", gdi::SHIFTJIS_CHARSET, U"\ufffd "},
      {"\x81", gdi::DEFAULT_CHARSET, U"\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    EXPECT_EQ(gdi::DecodeForTests(c.bytes.data(), static_cast<int>(c.bytes.size()), c.charset), c.expected);
  }
}

TEST_F(GdiTest, HebrewIsReorderedAndArabicJoined) {
  Canvas canvas(300, 100);
  gdi::SelectObject(&canvas.dc, MakeFont(16, gdi::HEBREW_CHARSET));
  // Shin, lamed, vav, final mem.
  auto lines = gdi::LayOutForTests(&canvas.dc, "\xf9\xec\xe5\xed", 4, 300, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].visual, (std::vector<uint32_t>{0x05DD, 0x05D5, 0x05DC, 0x05E9}));
  // A Latin word in a right-to-left line keeps its order but goes after the Hebrew one.
  lines = gdi::LayOutForTests(&canvas.dc, "ab \xf9\xec", 5, 300, gdi::DT_RTLREADING);
  EXPECT_EQ(lines[0].visual, (std::vector<uint32_t>{0x05DC, 0x05E9, ' ', 'a', 'b'}));

  gdi::SelectObject(&canvas.dc, MakeFont(16, gdi::ARABIC_CHARSET));
  // Seen, lam, alef, meem: the initial seen, the lam-alef ligature and the isolated meem.
  lines = gdi::LayOutForTests(&canvas.dc, "\xd3\xe1\xc7\xe3", 4, 300, 0);
  std::vector<uint32_t> drawn;
  for (uint32_t cp : lines[0].visual)
    if (cp != 0xFEFF) drawn.push_back(cp);
  EXPECT_EQ(drawn, (std::vector<uint32_t>{0xFEE1, 0xFEFC, 0xFEB3}));
  // The extent measures the joined forms.
  gdi::SIZE size;
  gdi::GetTextExtentPoint32A(&canvas.dc, "\xd3\xe1\xc7\xe3", 4, &size);
  EXPECT_EQ(size.cx, lines[0].width);
}

TEST_F(GdiTest, FullCoverageGivesTheExactColourOnEveryFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Canvas canvas(80, 60, f);
    gdi::SelectObject(&canvas.dc, MakeFont(48, 1, 700));
    gdi::SetTextColor(&canvas.dc, gdi::RGB(200, 100, 50));
    gdi::SetBkMode(&canvas.dc, gdi::TRANSPARENT);
    gdi::RECT r{5, 5, 80, 60};
    gdi::DrawTextA(&canvas.dc, "I", -1, &r, gdi::DT_NOPREFIX);
    const auto pack = [&](uint32_t mask, uint32_t c8) {
      const int shift = __builtin_ctz(mask);
      const uint32_t max = mask >> shift;
      return ((c8 * max + 127) / 255) << shift;
    };
    const uint32_t exact = pack(f.r, 200) | pack(f.g, 100) | pack(f.b, 50);
    int exactPixels = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) exactPixels += canvas.Get(x, y) == exact;
    EXPECT_GT(exactPixels, 20);  // the stem of the I
    const gdi::RECT box = canvas.Drawn();
    EXPECT_GE(box.left, 5);
    EXPECT_GE(box.top, 5);
    EXPECT_TRUE(canvas.CanariesIntact());
  }
}

TEST_F(GdiTest, RightAndBottomEdgesAreExclusiveUnlessNoClip) {
  Canvas canvas(100, 60);
  gdi::SelectObject(&canvas.dc, MakeFont(30));
  gdi::SetTextColor(&canvas.dc, gdi::RGB(255, 255, 255));
  gdi::SetBkMode(&canvas.dc, gdi::TRANSPARENT);
  gdi::RECT r{10, 10, 40, 25};
  gdi::DrawTextA(&canvas.dc, "WWWWWW", -1, &r, gdi::DT_NOPREFIX);
  gdi::RECT box = canvas.Drawn();
  EXPECT_EQ(box.right, 39);
  EXPECT_EQ(box.bottom, 24);
  // With DT_NOCLIP the text goes on to the surface's edges, and no further.
  Canvas wide(100, 60);
  gdi::SelectObject(&wide.dc, MakeFont(30));
  gdi::SetBkMode(&wide.dc, gdi::TRANSPARENT);
  gdi::SetTextColor(&wide.dc, gdi::RGB(255, 255, 255));
  r = {10, 40, 40, 45};
  gdi::DrawTextA(&wide.dc, "WWWWWWWWWW", -1, &r, gdi::DT_NOCLIP);
  box = wide.Drawn();
  EXPECT_EQ(box.right, 99);
  EXPECT_EQ(box.bottom, 59);
  EXPECT_TRUE(wide.CanariesIntact());
  // Text far outside the surface draws nothing and touches nothing.
  r = {-100000, -100000, -99000, -99000};
  gdi::DrawTextA(&wide.dc, "W", -1, &r, gdi::DT_NOCLIP);
  EXPECT_TRUE(wide.CanariesIntact());
}

TEST_F(GdiTest, LinesAreAlignedInTheRectangle) {
  Canvas canvas(200, 40);
  gdi::SelectObject(&canvas.dc, MakeFont(16));
  gdi::SetTextColor(&canvas.dc, gdi::RGB(255, 255, 255));
  gdi::SetBkMode(&canvas.dc, gdi::OPAQUE);
  gdi::SetBkColor(&canvas.dc, gdi::RGB(0, 0, 255));
  const int width = Extent(&canvas.dc, "abc");
  struct Case {
    uint32_t format;
    int left;
  };
  for (const Case& c : {Case{0, 20}, Case{gdi::DT_RIGHT, 180 - width}, Case{gdi::DT_CENTER, 20 + (160 - width) / 2},
                        Case{gdi::DT_RIGHT | gdi::DT_RTLREADING, 180 - width}}) {
    SCOPED_TRACE(c.format);
    Canvas fresh(200, 40);
    gdi::SelectObject(&fresh.dc, canvas.dc.font);
    gdi::SetBkMode(&fresh.dc, gdi::OPAQUE);
    gdi::SetBkColor(&fresh.dc, gdi::RGB(0, 0, 255));
    gdi::RECT r{20, 5, 180, 40};
    gdi::DrawTextA(&fresh.dc, "abc", -1, &r, c.format | gdi::DT_NOPREFIX);
    // The opaque background covers the line's cell exactly.
    const gdi::RECT box = fresh.Drawn();
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.right, c.left + width - 1);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.bottom, 20);
    EXPECT_EQ(fresh.Get(c.left, 5), 0x0000FFu);
  }
  // DT_BOTTOM and DT_VCENTER act on a single line only.
  for (uint32_t single : {0u, gdi::DT_SINGLELINE}) {
    Canvas fresh(200, 40);
    gdi::SelectObject(&fresh.dc, canvas.dc.font);
    gdi::SetBkMode(&fresh.dc, gdi::OPAQUE);
    gdi::RECT r{0, 0, 200, 40};
    gdi::DrawTextA(&fresh.dc, "abc", -1, &r, gdi::DT_BOTTOM | single);
    EXPECT_EQ(fresh.Drawn().top, single ? 24 : 0);
  }
}

}  // namespace
