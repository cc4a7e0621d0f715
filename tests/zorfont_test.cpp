// The font module: font.txt and its tables, the fonts it makes, printing and measuring in the
// text area, the alignment tables, the vertical codes that move the top, and the partition on
// bytes in its three modes with their options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/DirectDrawSurface.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "platform/Gdi.h"
#include "platform/Platform.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/FontFile.h"
#include "tests/writers/FontTxt.h"
#include "ui/ZorFont.h"

namespace gdi = platform::gdi;
using fixtures::FontTxtBlock;
using fixtures::FontTxtLayout;

namespace {

TEST(ZorFontDescription, KeysTablesAndDefaults) {
  FontTxtLayout layout;
  layout.comment = "commentaire";
  layout.codeLines = {{0x20, 0x8142}, {0x2C}};
  layout.mode = "ALWAYS";
  layout.options = {"DISPLAY_USED_CODES", "NOT_DISPLAY_UNUSED_CODES", "BREAK_BEFORE_CODES", "BREAK_AFTER_CODES"};
  FontTxtBlock full;
  full.nameId = "ZorFont_Titre";
  full.name = "a.ttf";
  full.height = "-20";
  full.width = "7";
  full.weight = "FW_DEMIBOLD";
  full.italic = "TRUE";
  full.charset = "HEBREW_CHARSET";
  full.type = "Face";
  FontTxtBlock bare;  // no NameID: the previous block's id
  bare.weight = "FW_WHATEVER";
  bare.charset = "ANSI_CHARSET";
  layout.blocks = {full, bare};
  std::string text = fixtures::FontTxtText(layout);
  text += "[PartitionCode] 12345 zz 0x41\r\n[PartitionMode] SOMETIMES\r\n";
  const ZorFontDescription d = ZorFont_ReadDescription(text, "RUS");
  EXPECT_EQ(d.codes, (std::vector<uint16_t>{0x20, 0x8142, 0x2C, 0x2345, 0x41}));
  EXPECT_EQ(d.mode, kZorFontPartitionAlways);
  EXPECT_TRUE(d.displayUsedCodes);
  EXPECT_FALSE(d.displayUnusedCodes);
  EXPECT_FALSE(d.breakBeforeCodes);
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_EQ(d.blocks[0].nameId, "ZorFont_Titre");
  EXPECT_EQ(d.blocks[0].name, "a.ttf");
  EXPECT_EQ(d.blocks[0].type, "Face");
  EXPECT_EQ(d.blocks[0].height, -20);
  EXPECT_EQ(d.blocks[0].width, 7);
  EXPECT_EQ(d.blocks[0].weight, 600);
  EXPECT_TRUE(d.blocks[0].italic);
  EXPECT_EQ(d.blocks[0].charset, 177);
  EXPECT_EQ(d.blocks[1].nameId, "ZorFont_Titre");
  EXPECT_EQ(d.blocks[1].height, 16);
  EXPECT_EQ(d.blocks[1].width, 0);
  EXPECT_EQ(d.blocks[1].weight, 400);
  EXPECT_FALSE(d.blocks[1].italic);
  EXPECT_EQ(d.blocks[1].charset, 204);  // ANSI: by the subtitle language
  EXPECT_FALSE(d.unterminatedBlock);
  // No mode line: SYSTEM; a block cut by the end of the file creates nothing.
  FontTxtLayout open;
  FontTxtBlock cut = full;
  cut.ended = false;
  open.blocks = {full, cut};
  const ZorFontDescription o = ZorFont_ReadDescription(fixtures::FontTxtText(open), "fra");
  EXPECT_EQ(o.mode, kZorFontPartitionSystem);
  EXPECT_EQ(o.blocks.size(), 1u);
  EXPECT_TRUE(o.unterminatedBlock);
  // "[EndFont]" is the whole line.
  const ZorFontDescription p = ZorFont_ReadDescription("[Font]\nNameID x\n[EndFont] x\n", "fra");
  EXPECT_TRUE(p.blocks.empty());
}

TEST(ZorFontDescription, WeightAndCharsetTables) {
  const std::vector<std::pair<const char*, int>> weights = {
      {"FW_DONTCARE", 0}, {"FW_THIN", 100}, {"FW_EXTRALIGHT", 200}, {"FW_LIGHT", 300}, {"FW_NORMAL", 400},
      {"FW_MEDIUM", 500}, {"FW_SEMIBOLD", 600}, {"FW_BOLD", 700}, {"FW_EXTRABOLD", 800}, {"FW_HEAVY", 900},
      {"FW_ULTRALIGHT", 200}, {"FW_REGULAR", 400}, {"FW_DEMIBOLD", 600}, {"FW_ULTRABOLD", 800},
      {"FW_BLACK", 900}, {"fw_bold", 400}};
  for (const auto& [name, value] : weights) EXPECT_EQ(ZorFont_WeightOf(name), value) << name;
  const std::vector<std::pair<const char*, int>> sets = {
      {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
      {"GB2312_CHARSET", 134}, {"CHINESEBIG5_CHARSET", 136}, {"OEM_CHARSET", 255}, {"JOHAB_CHARSET", 130},
      {"HEBREW_CHARSET", 177}, {"ARABIC_CHARSET", 178}, {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},
      {"VIETNAMESE_CHARSET", 163}, {"THAI_CHARSET", 222}, {"EASTEUROPE_CHARSET", 238},
      {"RUSSIAN_CHARSET", 204}, {"MAC_CHARSET", 77}, {"BALTIC_CHARSET", 186}};
  for (const auto& [name, value] : sets) EXPECT_EQ(ZorFont_CharsetOf(name, "gbr"), value) << name;
  const std::vector<std::pair<const char*, int>> languages = {
      {"GRE", 161}, {"chi", 136}, {"Isr", 177}, {"rus", 204}, {"tch", 238}, {"gbr", 0}, {"", 0}};
  for (const auto& [language, value] : languages)
    EXPECT_EQ(ZorFont_CharsetOf("ANSI_CHARSET", language), value) << language;
  EXPECT_EQ(ZorFont_CharsetOf("NOT_A_CHARSET", "isr"), 177);
}

// A display open in memory, a text folder of language "gbr" and the DejaVu files.
class ZorFontTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    gdi::ResetForTests();
    gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
    ZorMain_SetSubtitleLanguage("gbr");
    ZorConfig_Get().logFile = true;
    std::filesystem::create_directories(folder_.Path() + "/Datas/loc/text/gbr");
    for (const char* file : {ZOR_DEJAVU_SANS, ZOR_DEJAVU_SANS_BOLD})
      std::filesystem::copy_file(file, folder_.Path() + "/Datas/loc/text/gbr/" +
                                           std::filesystem::path(file).filename().string());
    ZorFont_SetPartitionMode(0);
  }
  void TearDown() override {
    ZorFont_MainClose();
    ZorFont_SetTextArea(nullptr, 0, 0, 0, 0, 0, 0);
    ZorFont_ApplyDescription({});
    ZorFont_SetPartitionMode(0);
    testsupport::ResetDisplay();
    gdi::ResetForTests();
    ShellTest::TearDown();
  }
  void OpenDisplay(int width, int height) {
    ZorConfig_SetDefaults();
    ZorConfig_Get().width = width;
    ZorConfig_Get().height = height;
    ZorConfig_Get().pixelFormat = CPixelFormat(PixelFormatId::X8R8G8B8);
    ZorConfig_Get().logFile = true;
    ZorMain_SetSubtitleLanguage("gbr");  // the defaults have none
    ZorDisplay_MainInit();
    ASSERT_EQ(ZorDisplay_GetScreenWidth(), width);
  }
  void WriteFontTxt(const FontTxtLayout& layout) { Write("Datas/loc/text/gbr/font.txt", fixtures::FontTxtText(layout)); }
  static int CellOf(const char* id) {
    platform::dd::TextDevice dc;
    gdi::SelectObject(&dc, ZorFont_GetFont(id));
    gdi::TEXTMETRICA tm;
    gdi::GetTextMetricsA(&dc, &tm);
    return tm.tmHeight;
  }
  // Bounding box of the pixels that are not black on the drawing surface.
  static gdi::RECT Drawn(CDirectDrawSurface& s) {
    gdi::RECT r{1 << 30, 1 << 30, -1, -1};
    s.Lock(0);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        uint32_t v;
        std::memcpy(&v, s.Row(static_cast<int32_t>(y)) + 4 * x, 4);
        if ((v & 0xFFFFFF) != 0) {
          r.left = std::min<int>(r.left, static_cast<int>(x));
          r.top = std::min<int>(r.top, static_cast<int>(y));
          r.right = std::max<int>(r.right, static_cast<int>(x));
          r.bottom = std::max<int>(r.bottom, static_cast<int>(y));
        }
      }
    s.Unlock();
    return r;
  }
};

TEST_F(ZorFontTest, TheSampleFontsAreMadeAndSizedByScreenWidth) {
  WriteFontTxt(fixtures::SampleFontTxt());
  struct Case {
    int width, height;
    int defaultCell;  // Height 18 times the factor, truncated in single precision
    int titreCell;    // Height 28
  };
  for (const Case& c : {Case{640, 480, 16, 25}, Case{800, 600, 18, 28}, Case{1024, 768, 19, 30}}) {
    SCOPED_TRACE(c.width);
    OpenDisplay(c.width, c.height);
    ZorFont_MainInit();
    EXPECT_EQ(ZorFont_GetFontCount(), 5);
    for (const char* id : {"ZorFont_Default", "ZorFont_Special", "ZorFont_Bulle", "ZorFont_Titre", "ZorFont_Credit"})
      EXPECT_NE(ZorFont_GetFont(id), 0u) << id;
    EXPECT_EQ(CellOf("ZorFont_Default"), c.defaultCell);
    EXPECT_EQ(CellOf("ZorFont_Titre"), c.titreCell);
    EXPECT_NE(ZorFont_GetFontPath("ZorFont_Titre").find("DejaVuSans-Bold.ttf"), std::string::npos);
    ZorFont_MainClose();
    EXPECT_EQ(ZorFont_GetFontCount(), 0);
    testsupport::ResetDisplay();
  }
}

// Bytes read from each file, by its identity: a name that leads to a file already read is the same
// file.
struct FileReads : platform::ReadProbe {
  std::map<int, ino_t> open;
  std::map<ino_t, uint64_t> bytes;
  std::map<ino_t, uint64_t> sizes;
  void Opened(const std::string&, int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    open[fd] = st.st_ino;
    sizes[st.st_ino] = static_cast<uint64_t>(st.st_size);
  }
  void Read(int fd, uint64_t n) override { bytes[open[fd]] += n; }
};

// The sample's font.txt names the regular face in three blocks and the bold one in two; a block
// that names the regular face under another name (a link) names the same file: each file is read
// once, its bytes kept for every font made of it.
TEST_F(ZorFontTest, EachFontFileIsReadOnce) {
  const std::string text = folder_.Path() + "/Datas/loc/text/gbr/";
  std::filesystem::create_hard_link(text + "DejaVuSans.ttf", text + "Autre.ttf");
  FontTxtLayout layout = fixtures::SampleFontTxt();
  FontTxtBlock other = layout.blocks.front();
  other.nameId = "ZorFont_Autre";
  other.name = "Autre.ttf";
  layout.blocks.push_back(other);
  WriteFontTxt(layout);
  OpenDisplay(800, 600);
  FileReads reads;
  platform::ReadProbe* const previous = platform::SetReadProbe(&reads);
  ZorFont_MainInit();
  platform::SetReadProbe(previous);
  EXPECT_EQ(ZorFont_GetFontCount(), 6);
  EXPECT_NE(ZorFont_GetFont("ZorFont_Autre"), 0u);
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((text + name).c_str(), &st), 0);
    EXPECT_EQ(reads.bytes[st.st_ino], static_cast<uint64_t>(st.st_size)) << name;
  }
}

TEST_F(ZorFontTest, TenAt640GivesNine) {
  FontTxtLayout layout;
  FontTxtBlock b;
  b.nameId = "ZorFont_Default";
  b.height = "10";
  layout.blocks = {b};
  WriteFontTxt(layout);
  OpenDisplay(640, 480);
  ZorFont_MainInit();
  EXPECT_EQ(CellOf("ZorFont_Default"), 9);
  EXPECT_TRUE(ZorFont_GetFontPath("ZorFont_Default").empty());  // no file named
}

// Each file of the fonts is used up to its cap; past it one warning names the file and the cap,
// and the font is cut to a screen's height, or the file refused (the text then takes the default
// face), or only a collection's first face is read.
TEST_F(ZorFontTest, FontDescriptionsAndFontFilesAreCapped) {
  const std::string regular = testsupport::ReadWholeFile(ZOR_DEJAVU_SANS);
  const std::string fontFile = "Datas/loc/text/gbr/DejaVuSans.ttf";
  const std::string fontTxt = "Datas/loc/text/gbr/font.txt";
  // One block of `height` drawn from DejaVuSans.ttf.
  const auto oneBlock = [](int height) {
    FontTxtLayout layout;
    FontTxtBlock b;
    b.nameId = "ZorFont_Default";
    b.name = "DejaVuSans.ttf";
    b.height = std::to_string(height);
    b.type = "DejaVuSans";
    layout.blocks = {b};
    return fixtures::FontTxtText(layout);
  };
  // The sample's description padded with a comment to `bytes`.
  const auto padded = [](uint64_t bytes) {
    const std::string text = fixtures::FontTxtText(fixtures::SampleFontTxt());
    return text + "'" + std::string(bytes - text.size() - 3, '-') + "\r\n";
  };
  const auto sized = [this](const std::string& relative, const std::string& bytes, uint64_t size) {
    Write(relative, bytes);
    std::filesystem::resize_file(folder_.Path() + "/" + relative, size);
  };
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* named;  // the file the warning names ("" for no warning)
    std::string cap;
    int cell;  // of ZorFont_Default
  } rows[] = {
      {"font.txt at its cap", [&] { Write(fontTxt, padded(64 << 10)); }, "", "", 18},
      {"font.txt one byte over", [&] { Write(fontTxt, padded((64 << 10) + 1)); }, "font.txt", "65536", 0},
      {"Height of a screen", [&] { Write(fontTxt, oneBlock(768)); }, "", "", 768},
      {"Height 4096", [&] { Write(fontTxt, oneBlock(4096)); }, "font.txt", "768", 768},
      {"Windows metrics of one unit", [&] {
         Write(fontTxt, oneBlock(16));
         Write(fontFile, fixtures::FontWithWinMetrics(regular, 1, 1));
       }, "DejaVuSans.ttf", "768", 16},
      {"a collection of three faces", [&] {
         Write(fontTxt, oneBlock(16));
         Write(fontFile, fixtures::FontCollection(regular, 3));
       }, "DejaVuSans.ttf", "au plus 1", 16},
      {"a font file at its cap", [&] {
         Write(fontTxt, oneBlock(16));
         sized(fontFile, regular, gdi::kFontFileMaxBytes);
       }, "", "", 16},
      {"a font file one byte over", [&] {
         Write(fontTxt, oneBlock(16));
         sized(fontFile, regular, gdi::kFontFileMaxBytes + 1);
       }, "DejaVuSans.ttf", std::to_string(gdi::kFontFileMaxBytes), 16},
  };
  OpenDisplay(800, 600);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gdi::ResetForTests();
    gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
    std::filesystem::copy_file(ZOR_DEJAVU_SANS, folder_.Path() + "/" + fontFile,
                               std::filesystem::copy_options::overwrite_existing);
    r.make();
    testsupport::CapturedLines().clear();
    ZorFont_MainInit();
    int warnings = 0, capWarnings = 0;
    for (const std::string& line : testsupport::CapturedLines()) {
      if (*r.named && line.find(r.named) != std::string::npos && line.find(r.cap) != std::string::npos) ++warnings;
      for (const char* word : {"refuse", "ramenee", "collection"})
        if (line.find(word) != std::string::npos) ++capWarnings;
    }
    EXPECT_EQ(warnings, *r.named ? 1 : 0);
    EXPECT_EQ(capWarnings, warnings);
    if (r.cell) {
      EXPECT_EQ(CellOf("ZorFont_Default"), r.cell);
      // What the font draws is at most a screen high.
      gdi::TextProbe probe;
      gdi::SetTextProbe(&probe);
      platform::dd::TextDevice dc;
      gdi::SelectObject(&dc, ZorFont_GetFont("ZorFont_Default"));
      gdi::RECT rect{0, 0, 100, 100};
      gdi::DrawTextA(&dc, "Wg", -1, &rect, 0);
      gdi::SetTextProbe(nullptr);
      EXPECT_EQ(probe.glyphsRendered, 2u);
      EXPECT_LE(probe.tallestGlyph, gdi::kFontMaxPixels);
    } else {
      EXPECT_EQ(ZorFont_GetFontCount(), 0);
    }
    ZorFont_MainClose();
  }
}

TEST_F(ZorFontTest, AReReadStartsAfreshAndWarnsOnBadFiles) {
  Write("Datas/loc/text/gbr/broken.ttf", "not a font");
  FontTxtLayout layout;
  layout.codeLines = {{0x20}};
  layout.mode = "AUTOMATIC";
  layout.options = {"DISPLAY_USED_CODES"};
  FontTxtBlock a;
  a.nameId = "ZorFont_Default";
  a.name = "broken.ttf";
  FontTxtBlock b;
  b.nameId = "ZorFont_Bulle";
  b.name = "DejaVuSans.ttf";
  FontTxtBlock cut;
  cut.nameId = "ZorFont_Cut";
  cut.ended = false;
  layout.blocks = {a, b, cut};
  WriteFontTxt(layout);
  OpenDisplay(800, 600);
  ZorFont_MainInit();
  EXPECT_TRUE(Logged("add_font() ERREUR: Probleme lors de l'ouverture de la fonte Datas\\loc\\text\\gbr\\broken.ttf"));
  EXPECT_TRUE(Logged("bloc [Font] sans [EndFont]"));
  EXPECT_NE(ZorFont_GetFont("ZorFont_Default"), 0u);  // the device's default face
  EXPECT_EQ(ZorFont_GetFont("ZorFont_Cut"), 0u);
  EXPECT_EQ(ZorFont_GetCodes(), (std::vector<uint16_t>{0x20}));
  EXPECT_EQ(ZorFont_GetFilePartitionMode(), kZorFontPartitionAutomatic);
  const gdi::HFONT old = ZorFont_GetFont("ZorFont_Bulle");
  ZorFont_MainClose();
  // The deleted font cannot be selected any more.
  platform::dd::TextDevice dc;
  gdi::SelectObject(&dc, old);
  EXPECT_EQ(dc.font, 0u);
  // The same file again: codes not doubled. Another file: ids, codes and mode are its own.
  ZorFont_MainInit();
  EXPECT_EQ(ZorFont_GetCodes().size(), 1u);
  WriteFontTxt(fixtures::SampleFontTxt());
  ZorFont_MainClose();
  ZorFont_MainInit();
  EXPECT_TRUE(ZorFont_GetCodes().empty());
  EXPECT_EQ(ZorFont_GetFilePartitionMode(), kZorFontPartitionSystem);
  EXPECT_EQ(ZorFont_GetFontCount(), 5);
  // No font.txt: no fonts.
  std::filesystem::remove(folder_.Path() + "/Datas/loc/text/gbr/font.txt");
  ZorFont_MainClose();
  ZorFont_MainInit();
  EXPECT_EQ(ZorFont_GetFontCount(), 0);
}

TEST_F(ZorFontTest, PrintingWithoutASurfaceWarns) {
  ZorFont_SetTextArea(nullptr, 0, 0, 0, 0, 0, 0);
  ZorFont_Print("ZorFont_Default", "x");
  ZorFont_PrintColor("ZorFont_Default", "x", 1, 2, 3);
  CRectangle r(1, 2, 3, 4);
  EXPECT_FALSE(ZorFont_GetTextInfo("ZorFont_Default", "x", r));
  EXPECT_EQ(r, CRectangle(1, 2, 3, 4));
  size_t prints = 0;
  for (const std::string& line : testsupport::CapturedLines())
    prints += line.find("ZorFont_Print() : ZorFont_WorkingSurface non initializee.") != std::string::npos;
  EXPECT_EQ(prints, 2u);
  EXPECT_TRUE(Logged("ZorFont_GetTextInfo() : ZorFont_WorkingSurface non initializee."));
}

TEST_F(ZorFontTest, PrintsDrawInTheAreaAndVerticalCodesMoveTheTop) {
  WriteFontTxt(fixtures::SampleFontTxt());
  OpenDisplay(800, 600);
  ZorFont_MainInit();
  CDirectDrawSurface& surface = *ZorDisplay_GetSurface();
  Clear(surface, 0);
  ZorFont_SetTextArea(&surface, 100, 800 - 1 - 300, 50, 600 - 1 - 200, 4, 0);
  EXPECT_EQ(ZorFont_GetTextArea().right, 300);
  EXPECT_EQ(ZorFont_GetTextArea().bottom, 200);
  CRectangle measured;
  ASSERT_TRUE(ZorFont_GetTextInfo("ZorFont_Default", "Bonjour", measured));
  EXPECT_EQ(measured.left, 100);
  EXPECT_EQ(measured.top, 50);
  EXPECT_EQ(measured.bottom, 50 + 18);
  EXPECT_GT(measured.right, 110);
  ZorFont_PrintColor("ZorFont_Default", "Bonjour", 255, 0, 0);
  const gdi::RECT box = Drawn(surface);
  EXPECT_GE(box.left, 100);
  EXPECT_LE(box.right, measured.right);
  EXPECT_GE(box.top, 50);
  EXPECT_LT(box.bottom, 68);
  EXPECT_EQ(ZorFont_GetTextArea().top, 50);  // top code: unchanged

  // Bottom: the top becomes bottom minus the text's height, and stays so.
  ZorFont_SetTextArea(&surface, 100, 499, 50, 399, 0, 1);
  ZorFont_Print("ZorFont_Default", "Bonjour");
  EXPECT_EQ(ZorFont_GetTextArea().top, 200 - 18);
  // Centre: each print centres again in what is left below the top.
  ZorFont_SetTextArea(&surface, 100, 499, 50, 399, 0, 2);
  ZorFont_Print("ZorFont_Default", "Bonjour");
  EXPECT_EQ(ZorFont_GetTextArea().top, 50 + (150 - 18) / 2);
  ZorFont_Print("ZorFont_Default", "Bonjour");
  EXPECT_EQ(ZorFont_GetTextArea().top, 116 + (200 - 116 - 18) / 2);
  // An unknown id draws in the device context's default font.
  ZorFont_SetTextArea(&surface, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(ZorFont_GetTextInfo("ZorFont_Nothing", "Bonjour", measured));
  EXPECT_EQ(measured.bottom - measured.top, 16);
}

TEST_F(ZorFontTest, AlignmentTables) {
  platform::dd::TextDevice dc;
  gdi::LOGFONTA log;
  log.lfCharSet = gdi::HEBREW_CHARSET;
  const gdi::HFONT hebrew = gdi::CreateFontIndirectA(log);
  log.lfCharSet = gdi::ARABIC_CHARSET;
  const gdi::HFONT arabic = gdi::CreateFontIndirectA(log);
  struct Case {
    gdi::HFONT font;
    int horizontal, vertical;
    uint32_t flags;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, 0x2},     {0, 2, 0, 0x1},      {0, 4, 0, 0x0},          {0, 0, 0, 0x0},
      {0, 3, 0, 0x0},     {0, 7, 0, 0x0},      {hebrew, 4, 0, 0x20002}, {arabic, 4, 1, 0x2000A},
      {hebrew, 1, 2, 0x6}, {hebrew, 0, 0, 0x0}, {0, 0, 1, 0x8},          {0, 0, 2, 0x4},
      {0, 0, 3, 0x0}};
  for (const Case& c : cases) {
    gdi::SelectObject(&dc, c.font);
    EXPECT_EQ(ZorFont_AlignmentFlags(&dc, c.horizontal, c.vertical), c.flags)
        << c.font << " " << c.horizontal << " " << c.vertical;
  }
}

// The partition on bytes. Digits all have one width in the device's default font, so a line's
// width is its byte count times that width whatever the bytes measured.
class ZorFontPartitionTest : public ZorFontTest {
 protected:
  std::string Run(int mode, std::vector<uint16_t> codes, int options, const std::string& text, int digits = 9) {
    ZorFontDescription d;
    d.codes = std::move(codes);
    d.displayUsedCodes = options & 1;
    d.displayUnusedCodes = options & 2;
    d.breakBeforeCodes = options & 4;
    ZorFont_ApplyDescription(d);
    platform::dd::TextDevice dc;
    gdi::SIZE digit;
    gdi::GetTextExtentPoint32A(&dc, "0", 1, &digit);
    ZorFont_SetTextArea(nullptr, 0, -digit.cx * digits - 1, 0, 0, 0, 0);
    ZorFont_SetPartitionMode(mode);
    std::string out = text;
    ZorFont_Partition(&dc, out);
    return out;
  }
};

constexpr int kUsed = 1, kUnused = 2, kBefore = 4;

TEST_F(ZorFontPartitionTest, ModesAndOptions) {
  const std::string text = "1111522225333";
  struct Case {
    int mode, options;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, kUnused, "1111522225333"},
      {5, kUnused, "1111522225333"},
      {2, 0, "1111\n2222\n333"},
      {2, kUsed, "11115\n22225\n333"},
      {2, kUsed | kBefore, "1111\n52222\n5333"},
      {1, kUnused, "111152222\n333"},
      {1, 0, "11112222\n333"},
      {1, kUsed | kUnused, "1111522225\n333"},
      {1, kUsed | kUnused | kBefore, "111152222\n5333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.mode, {0x35}, c.options, text), c.expected) << c.mode << " " << c.options;
  }
  // A code's high byte is ignored for one-byte codes.
  EXPECT_EQ(Run(2, {0x7F35}, 0, "15"), "1\n");
  EXPECT_EQ(ZorFont_SetPartitionMode(0), 2);
}

TEST_F(ZorFontPartitionTest, TwoByteCharactersAndCodes) {
  // The code byte after a first byte is its second half, not a break; a lone first byte at the
  // end is one character; a two-byte code stands for its two bytes in order.
  EXPECT_EQ(Run(2, {0x35}, 0, "1\x81\x35" "52"), "1\x81\x35\n2");
  EXPECT_EQ(Run(2, {0x35}, 0, "15\x81"), "1\n\x81");
  EXPECT_EQ(Run(2, {0x8142}, kUsed, "1\x81\x42" "2\x42\x81"), "1\x81\x42\n2\x42\x81");
  EXPECT_EQ(Run(2, {0x0081}, 0, "1\x81"), "1\x81");
  // Codes at which no line breaks vanish when unused codes are not shown.
  EXPECT_EQ(Run(1, {0x35}, 0, "555", 1), "");
  EXPECT_EQ(Run(1, {0x35}, kUnused, "555", 1), "5\n5");
}

TEST_F(ZorFontPartitionTest, AutomaticModeWarnsWhenNoCodeCanBreak) {
  if (ZorDial_GetNoDial() >= 0) ZorDial_Close();  // one left running elsewhere
  // Fits without codes: unchanged, no warning.
  EXPECT_EQ(Run(1, {0x35}, kUnused, "111111111"), "111111111");
  EXPECT_FALSE(Logged("ZorFont : Chaine"));
  // Too long with no code on the line: unchanged and a warning.
  EXPECT_EQ(Run(1, {0x35}, kUnused, "11111111111"), "11111111111");
  EXPECT_TRUE(Logged("ZorFont : Chaine de caractere trop longue et les marqueurs de coupure sont trop eloignes"));
  EXPECT_FALSE(Logged("---> Dialogue en cours"));
  // During a dialogue the dialogue and reply numbers follow (a voice-over one: the screen stays).
  if (!CDialogue::IsInitialized()) CDialogue::Initialize();
  ZorDial_Start(12, true, false, 0);
  EXPECT_EQ(Run(1, {0x35}, kUnused, "1151111111111"), "1151111111111");
  EXPECT_TRUE(Logged("---> Dialogue en cours : 12 Replique 1"));
  ZorDial_Close();
  // Longer texts than any fixed buffer partition whole.
  std::string big;
  for (int i = 0; i < 600; ++i) big += "115";
  const std::string out = Run(2, {0x35}, kUsed, big);
  EXPECT_EQ(out.size(), big.size() + 600);
}

}  // namespace
