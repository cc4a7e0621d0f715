/*
 * Loads the fonts that font.txt describes and prints text with them on a working surface, breaking
 * lines at the codes the same file lists. ZorFont_MainInit parses the file into a description,
 * stores its break settings and has add_font create one font per block. A caller then sets the
 * surface and area before printing; ZorFont_PrintColor copies the text, partitions it, aligns it
 * vertically and draws it. All of this goes through one shared State, so an area or a partition
 * mode stays in force until it is set again.
 */
#include "ui/ZorFont.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "app/DirectDrawSurface.h"
#include "app/FloatInt.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "scenario/ZorDial.h"

namespace gdi = platform::gdi;

namespace {

// The largest font.txt read: the game's are about a kilobyte, a few blocks and break codes.
constexpr uint64_t kFontTxtMaxBytes = uint64_t{64} << 10;

// The font handle belongs to the entry. The path is the native one given to the font layer, and is
// empty when the default font stands in, so there is no file to remove.
struct ZorFontEntry {
  gdi::HFONT font = 0;
  CString path;
};

struct State {
  std::map<CString, ZorFontEntry, std::less<>> fonts;
  // The font files whose read failed since font.txt was read: told once, and the other blocks
  // that name one fall back without reading it again.
  std::set<CString, std::less<>> unreadable;
  // A value of 0x8000 or more is matched against two-byte characters; a smaller one is matched by
  // its low byte against single bytes.
  std::vector<uint16_t> codes;
  // What font.txt asks for. It is only kept for callers to read: the mode below is the one that
  // acts, and it changes only through ZorFont_SetPartitionMode.
  int fileMode = kZorFontPartitionSystem;
  int mode = kZorFontPartitionSystem;
  // Whether a code stays in the text where a line is broken at it; displayUnused decides the same
  // for codes that automatic partition passes without breaking.
  bool displayUsed = false;
  bool displayUnused = true;
  bool breakBefore = false;
  // Not owned; ZorFont_ForgetSurface clears it when the surface goes away.
  CDirectDrawSurface* surface = nullptr;
  ZorFontArea area;
  // The print's working copy and the partition's result; they keep their room between calls.
  std::string buffer;
  std::string result;
};

State& S() {
  static State state;
  return state;
}

bool IsSeparator(char c) { return CString::IsSeparator(c); }

// Splits a line into its tokens (separated as the game's strings separate them).
void Tokens(const std::string& line, std::vector<std::string>& out) {
  // The caller's vector is reused from line to line. Runs of separators give no empty tokens, so a
  // line of separators alone leaves it empty.
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    if (i > start) out.emplace_back(line, start, i - start);
  }
}

// "%x": an optional 0x, then hexadecimal digits; false when there are none.
bool ReadHex(const std::string& token, uint32_t& value) {
  size_t i = 0;
  // The prefix is skipped only if a hexadecimal digit follows. A bare "0x" is therefore read as
  // the digit 0 and stops at the x, giving 0 and success.
  if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') && token.size() > 2 &&
      std::isxdigit(static_cast<unsigned char>(token[2])))
    i = 2;
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < token.size(); ++i, ++digits) {
    const char c = token[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    v = v * 16u + d;  // wraps as the C reader's does
  }
  // Reading stops at the first other character, so "12G" gives 0x12, while "G12" has no digits and
  // leaves value untouched.
  if (digits == 0) return false;
  value = v;
  return true;
}

float SizeFactor(int screenWidth) {
  switch (screenWidth) {
    case 640: return 0.9f;
    case 1024: return 1.1f;
    default: return 1.0f;  // 800, and the widths the display never uses
  }
}

// Length of the character at `pos`: two bytes for a byte of 0x80 or more that has a byte after it.
size_t CharLength(const std::string& text, size_t pos) {
  // The text has to be walked from its start: the second byte of a pair can look like a single
  // character, so a position taken in the middle could match a code by mistake.
  return static_cast<unsigned char>(text[pos]) >= 0x80 && pos + 1 < text.size() ? 2 : 1;
}

bool IsCode(const std::string& text, size_t pos, size_t len) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (len == 2) {
    // The first byte is the high one: bytes 0x81 0x41 match the code 0x8141. A code such as 0x00A1
    // matches nothing, since it is below 0x8000 and single bytes stop at 0x7F.
    const uint16_t value = static_cast<uint16_t>((b0 << 8) | static_cast<unsigned char>(text[pos + 1]));
    for (uint16_t code : S().codes)
      if (code >= 0x8000 && code == value) return true;
    return false;
  }
  if (b0 >= 0x80) return false;  // a lone first byte at the end is no code
  for (uint16_t code : S().codes)
    if (code < 0x8000 && (code & 0xFF) == b0) return true;
  return false;
}

// A code where a line breaks: the line feed alone, or with the code kept before or after it.
void WriteBreak(std::string& out, const std::string& text, size_t pos, size_t len) {
  // Breaking "ab,cd" at the comma gives "ab" and "cd" when used codes are hidden, "ab" and ",cd"
  // when breaking before, and "ab," and "cd" when breaking after.
  const State& s = S();
  if (!s.displayUsed) {
    out.push_back('\n');
  } else if (s.breakBefore) {
    out.push_back('\n');
    out.append(text, pos, len);
  } else {
    out.append(text, pos, len);
    out.push_back('\n');
  }
}

gdi::HFONT FontOf(const char* id) {
  // A null or unknown id gives 0, not an error.
  if (!id) return 0;
  auto found = S().fonts.find(id);
  return found == S().fonts.end() ? 0 : found->second.font;
}

// Device context of the working surface, set up for a text of that font and colour.
gdi::HDC OpenContext(const char* id, int r, int g, int b) {
  // The surface must be set, which both callers check first, and each of them releases the
  // context. The font is selected here because the measuring and the alignment flags depend on it.
  gdi::HDC dc = S().surface->GetDC();
  gdi::SetTextColor(dc, gdi::RGB(r, g, b));
  gdi::SetBkColor(dc, 0);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SelectObject(dc, FontOf(id));
  return dc;
}

gdi::RECT AreaRect() {
  // A copy, so a DrawTextA call that changes its rectangle does not alter the shared area.
  const ZorFontArea& a = S().area;
  return gdi::RECT{a.left, a.top, a.right, a.bottom};
}

}  // namespace

// The match is exact, including case; an unknown name gets the normal weight, 400.
int ZorFont_WeightOf(const std::string& name) {
  static const std::map<std::string, int, std::less<>> weights = {
      {"FW_DONTCARE", 0},   {"FW_THIN", 100},       {"FW_EXTRALIGHT", 200}, {"FW_LIGHT", 300},
      {"FW_NORMAL", 400},   {"FW_MEDIUM", 500},     {"FW_SEMIBOLD", 600},   {"FW_BOLD", 700},
      {"FW_EXTRABOLD", 800}, {"FW_HEAVY", 900},     {"FW_ULTRALIGHT", 200}, {"FW_REGULAR", 400},
      {"FW_DEMIBOLD", 600}, {"FW_ULTRABOLD", 800},  {"FW_BLACK", 900}};
  auto found = weights.find(name);
  return found == weights.end() ? 400 : found->second;
}

int ZorFont_CharsetOf(const std::string& name, const CString& subtitleLanguage) {
  static const std::map<std::string, int, std::less<>> sets = {
      {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},       {"SHIFTJIS_CHARSET", 128},
      {"HANGEUL_CHARSET", 129},    {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
      {"OEM_CHARSET", 255},        {"JOHAB_CHARSET", 130},      {"HEBREW_CHARSET", 177},
      {"ARABIC_CHARSET", 178},     {"GREEK_CHARSET", 161},      {"TURKISH_CHARSET", 162},
      {"VIETNAMESE_CHARSET", 163}, {"THAI_CHARSET", 222},       {"EASTEUROPE_CHARSET", 238},
      {"RUSSIAN_CHARSET", 204},    {"MAC_CHARSET", 77},         {"BALTIC_CHARSET", 186}};
  auto found = sets.find(name);
  if (found != sets.end()) return found->second;
  // ANSI and unknown names: by the subtitle language.
  CString language = subtitleLanguage;
  // Lower-cased so that "RUS" and "rus" both give 204. A language not listed below gets 0.
  language.MakeLower();
  if (language == "gre") return 161;
  if (language == "chi") return 136;
  if (language == "isr") return 177;
  if (language == "rus") return 204;
  if (language == "tch") return 238;
  return 0;
}

// Goes through the text line by line in two states, inside a [Font] block or outside one. Unknown
// keys and headings are ignored, so the defaults stand for whatever the file leaves out or
// misspells.
ZorFontDescription ZorFont_ReadDescription(const CString& text, const CString& subtitleLanguage) {
  ZorFontDescription d;
  std::vector<std::string> tokens;
  bool inBlock = false;
  ZorFontBlock block;
  CString previousId;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line feed is still read.
    if (end == std::string::npos) end = text.size();
    std::string line(text, pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = 0;
    while (first < line.size() && IsSeparator(line[first])) ++first;
    line.erase(0, first);
    // A line that starts with an apostrophe is a comment, inside a block as well.
    if (line.empty() || line[0] == '\'') continue;
    if (inBlock) {
      // The whole line must match. Until it does, every other line belongs to the block, so a
      // [PartitionCode] line inside one has no effect.
      if (line == "[EndFont]") {
        inBlock = false;
        // A block without a NameID takes the id of the block finished before it, and so replaces
        // that font when the blocks are loaded.
        previousId = block.nameId;
        d.blocks.push_back(block);
        continue;
      }
      Tokens(line, tokens);
      // A key without a value keeps the block's default. Only the first token after the key is
      // used.
      if (tokens.size() < 2) continue;
      const std::string& key = tokens[0];
      const std::string& value = tokens[1];
      if (key == "NameID") block.nameId = value;
      else if (key == "Name") block.name = value;
      else if (key == "Height") block.height = CString(value).ToInt();
      else if (key == "Width") block.width = CString(value).ToInt();
      else if (key == "Weight") block.weight = ZorFont_WeightOf(value);
      else if (key == "Italic") {
        CString lower = value;
        lower.MakeLower();
        block.italic = lower == "true";
      } else if (key == "Charset") block.charset = ZorFont_CharsetOf(value, subtitleLanguage);
      else if (key == "Type") block.type = value;
      continue;
    }
    Tokens(line, tokens);
    if (tokens.empty()) continue;
    const std::string& head = tokens[0];
    if (head == "[PartitionCode]") {
      // Codes add up over several such lines. A token that is not hexadecimal is skipped, and only
      // the low 16 bits are kept, so 0x18141 becomes 0x8141.
      for (size_t i = 1; i < tokens.size(); ++i) {
        uint32_t value;
        if (ReadHex(tokens[i], value)) d.codes.push_back(static_cast<uint16_t>(value & 0xFFFF));
      }
    } else if (head == "[PartitionMode]") {
      if (tokens.size() >= 2) {
        if (tokens[1] == "SYSTEM") d.mode = kZorFontPartitionSystem;
        else if (tokens[1] == "AUTOMATIC") d.mode = kZorFontPartitionAutomatic;
        else if (tokens[1] == "ALWAYS") d.mode = kZorFontPartitionAlways;
      }
    } else if (head == "[PartitionOptions]") {
      // The words are applied in order, so the later of two opposite options wins.
      for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& w = tokens[i];
        if (w == "DISPLAY_USED_CODES") d.displayUsedCodes = true;
        else if (w == "NOT_DISPLAY_USED_CODES") d.displayUsedCodes = false;
        else if (w == "DISPLAY_UNUSED_CODES") d.displayUnusedCodes = true;
        else if (w == "NOT_DISPLAY_UNUSED_CODES") d.displayUnusedCodes = false;
        else if (w == "BREAK_BEFORE_CODES") d.breakBeforeCodes = true;
        else if (w == "BREAK_AFTER_CODES") d.breakBeforeCodes = false;
      }
    } else if (head == "[Font]") {
      inBlock = true;
      block = ZorFontBlock{};
      block.nameId = previousId;
    }
  }
  // An unfinished block is not in the list; the flag lets ZorFont_MainInit warn about it.
  d.unterminatedBlock = inBlock;
  return d;
}

void add_font(const CString& id, const CString& file, const CString& face, int height, int width,
              int weight, bool italic, int charset) {
  // Scales the height only, not the width. At a screen width of 1024 a height of 15 becomes 16.5,
  // which is cut to 16.
  const float factor = SizeFactor(ZorDisplay_GetScreenWidth());
  const CString path = ZorFile_GetTextPath(file);
  std::string native;
  // A font file over its cap is refused before it is read: the text then takes the default font,
  // as it does for a file whose read failed, which the blocks after the first that names it do
  // not read again. The font layer reads a file once, however many blocks name it.
  const bool unread = file.empty() || path.empty() || S().unreadable.count(path) != 0;
  // Without a descriptor native stays empty, and the font is created further down without a file.
  const int fd = unread ? -1 : ZorFile_OpenDescriptor(path, gdi::kFontFileMaxBytes, "add_font()");
  if (fd >= 0) {
    native = ZorFile_NativePath(path);
    int readFailure = 0;
    // On failure, a readFailure of 0 means that the file was read but not accepted as a font.
    // Another value is an errno, told once per path thanks to the set's insert.
    if (gdi::AddFontResourceDescriptor(native, fd, &readFailure) == 0) {
      // A read that a quit request stopped ends as the quit.
      ZorMain_QuitIfPending();
      if (readFailure == 0)
        ZorError_Warning("add_font() ERREUR: Probleme lors de l'ouverture de la fonte %s", path.c_str());
      else if (readFailure != ECANCELED && S().unreadable.insert(path).second)
        ZorError_Warning("add_font() : fichier %s illisible : %s.", path.c_str(), std::strerror(readFailure));
      // Emptied so that the entry records no file to remove and the creation below falls back to
      // the default font.
      native.clear();
    } else if (const long faces = gdi::FacesInFontFile(native.c_str()); faces > 1) {
      ZorError_Warning("add_font() : %s est une collection de %ld fontes, seule la premiere est lue (au plus 1).",
                       path.c_str(), faces);
    }
    gdi::SendMessageA(gdi::HWND_BROADCAST, gdi::WM_FONTCHANGE, 0, 0);
  }
  gdi::LOGFONTA log;
  log.lfHeight = SaturatingTruncToInt32(static_cast<float>(height) * factor);
  log.lfWidth = width;
  log.lfWeight = weight;
  log.lfItalic = italic ? 1 : 0;
  log.lfCharSet = static_cast<uint8_t>(charset);
  log.lfOutPrecision = gdi::OUT_DEFAULT_PRECIS;
  log.lfClipPrecision = gdi::CLIP_DEFAULT_PRECIS;
  log.lfQuality = gdi::ANTIALIASED_QUALITY;
  log.lfPitchAndFamily = gdi::VARIABLE_PITCH;
  face.CopyTo(log.lfFaceName, sizeof log.lfFaceName);
  // Creates an empty entry for a new id, which makes the two releases below do nothing.
  ZorFontEntry& entry = S().fonts[id];
  // A block that names the id again replaces its font.
  if (entry.font) gdi::DeleteObject(entry.font);
  if (!entry.path.empty()) gdi::RemoveFontResourceA(entry.path.c_str());
  entry.path = native;
  // Made only after the old font and its file were released, and after the new file was added, as
  // it is created from that file.
  entry.font = gdi::CreateFontIndirectA(log, native.empty() ? nullptr : native.c_str());
  // A font at most a screen high: an asked size past it is the description's fault, else the
  // file's metrics made the letters that tall.
  if (entry.font && gdi::IsFontClamped(entry.font)) {
    // Widened before std::abs, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    if (std::abs(int64_t{log.lfHeight}) > gdi::kFontMaxPixels || log.lfWidth > gdi::kFontMaxPixels)
      ZorError_Warning("add_font() : %s demande une fonte de plus de %d pixels, ramenee a %d.",
                       ZorFile_GetTextPath("font.txt").c_str(), gdi::kFontMaxPixels, gdi::kFontMaxPixels);
    else
      ZorError_Warning("add_font() : les mesures de la fonte %s donnent des lettres de plus de %d pixels, "
                       "ramenees a %d.",
                       path.c_str(), gdi::kFontMaxPixels, gdi::kFontMaxPixels);
  }
  if (!entry.font) {
    ZorError_Warning("Impossible de creer une police de caracteres compatible avec les attributs demandes");
    // Second try with no face name, no weight preference and no file. Its result is stored even if
    // it is 0, which FontOf then returns as for an unknown id.
    log.lfFaceName[0] = 0;
    log.lfWeight = gdi::FW_DONTCARE;
    entry.font = gdi::CreateFontIndirectA(log);
  }
}

// Takes over the break settings only; the blocks are left to ZorFont_MainInit, and the mode in
// force is not touched.
void ZorFont_ApplyDescription(const ZorFontDescription& d) {
  State& s = S();
  s.codes = d.codes;
  s.fileMode = d.mode;
  s.displayUsed = d.displayUsedCodes;
  s.displayUnused = d.displayUnusedCodes;
  s.breakBefore = d.breakBeforeCodes;
}

// Forgets the handles of an earlier load without deleting them, so ZorFont_MainClose has to run
// before a second call. The partition mode in force is kept across a re-read.
void ZorFont_MainInit() {
  State& s = S();
  // A re-read starts afresh, so that codes are not doubled and no deleted font stays selectable.
  s.fonts.clear();
  s.unreadable.clear();
  s.codes.clear();
  s.fileMode = kZorFontPartitionSystem;
  s.displayUsed = false;
  s.displayUnused = true;
  s.breakBefore = false;
  s.buffer.reserve(1024);
  s.result.reserve(1024);
  CString text;
  const CString path = ZorFile_GetTextPath("font.txt");
  // Without a path the text stays empty, which gives the default settings and no fonts.
  if (!path.empty()) ZorFile_LoadOptionalTextFile(path, text, kFontTxtMaxBytes);
  const ZorFontDescription d = ZorFont_ReadDescription(text, ZorMain_GetSubtitleLanguage());
  ZorFont_ApplyDescription(d);
  for (const ZorFontBlock& b : d.blocks)
    add_font(b.nameId, b.name, b.type, b.height, b.width, b.weight, b.italic, b.charset);
  if (d.unterminatedBlock)
    ZorError_Warning("ZorFont_MainInit() : bloc [Font] sans [EndFont] a la fin de %s, ignore", path.c_str());
}

// Deletes each font before its file is removed, then empties the map so that a later lookup finds
// no deleted handle.
void ZorFont_MainClose() {
  State& s = S();
  for (auto& [id, entry] : s.fonts) {
    if (entry.font) gdi::DeleteObject(entry.font);
    if (!entry.path.empty()) gdi::RemoveFontResourceA(entry.path.c_str());
  }
  gdi::SendMessageA(gdi::HWND_BROADCAST, gdi::WM_FONTCHANGE, 0, 0);
  s.fonts.clear();
  s.unreadable.clear();
}

void ZorFont_SetTextArea(CDirectDrawSurface* surface, int left, int rightMargin, int top,
                         int bottomMargin, int horizontal, int vertical) {
  State& s = S();
  s.surface = surface;
  // A null surface counts as size 0, and printing then stops at its own check for a surface.
  const int64_t width = surface ? surface->width : 0;
  const int64_t height = surface ? surface->height : 0;
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  s.area.left = left;
  s.area.top = top;
  // The edge is the last pixel less the margin: 800 wide with a margin of 10 gives 789. The 64-bit
  // sum is clamped, so extreme margins cannot overflow.
  s.area.right = clamp(width - 1 - rightMargin);
  s.area.bottom = clamp(height - 1 - bottomMargin);
  s.area.horizontal = horizontal;
  s.area.vertical = vertical;
}

void ZorFont_SetTextRect(CDirectDrawSurface* surface, const CRectangle& rect, int horizontal, int vertical) {
  State& s = S();
  s.surface = surface;
  // The rectangle's edges are taken as they are, with no pixel subtracted as the margins version
  // does.
  s.area.left = rect.left;
  s.area.top = rect.top;
  s.area.right = rect.right;
  s.area.bottom = rect.bottom;
  s.area.horizontal = horizontal;
  s.area.vertical = vertical;
}

// Values not handled here add no flag, which means left or top. Value 4 follows the font:
// right-aligned, right-to-left text for the Hebrew and Arabic character sets (177 and 178), left
// for others. The font must therefore already be selected in dc.
uint32_t ZorFont_AlignmentFlags(gdi::HDC dc, int horizontal, int vertical) {
  uint32_t flags = 0;
  if (horizontal == 1) flags |= gdi::DT_RIGHT;
  else if (horizontal == 2) flags |= gdi::DT_CENTER;
  else if (horizontal == 4) {
    gdi::TEXTMETRICA tm;
    if (gdi::GetTextMetricsA(dc, &tm) && (tm.tmCharSet == 177 || tm.tmCharSet == 178))
      flags |= gdi::DT_RIGHT | gdi::DT_RTLREADING;
  }
  if (vertical == 1) flags |= gdi::DT_BOTTOM;
  else if (vertical == 2) flags |= gdi::DT_VCENTER;
  return flags;
}

void ZorFont_Print(const char* id, const char* text) { ZorFont_PrintColor(id, text, 255, 255, 255); }

void ZorFont_PrintColor(const char* id, const char* text, int r, int g, int b) {
  State& s = S();
  if (!s.surface) {
    ZorError_Warning("ZorFont_Print() : ZorFont_WorkingSurface non initializee.");
    return;
  }
  // Printing works on this copy because the partition rewrites it; a null text prints as an empty
  // one.
  s.buffer.assign(text ? text : "");
  gdi::HDC dc = OpenContext(id, r, g, b);
  const uint32_t format = 0x910 | ZorFont_AlignmentFlags(dc, s.area.horizontal, s.area.vertical);
  // Partitioned before the measuring below, so that the height counts the added lines.
  ZorFont_Partition(dc, s.buffer);
  // GDI honours its bottom and centre flags for single-line text only, so the top is worked out
  // here from the measured height. With top 100, bottom 500 and a text 60 high, bottom alignment
  // starts at 440 and centring at 270. A text taller than the area starts above it.
  if (s.area.vertical == 1 || s.area.vertical == 2) {
    gdi::RECT measured = AreaRect();
    gdi::DrawTextA(dc, s.buffer.c_str(), -1, &measured, format | gdi::DT_CALCRECT);
    const int64_t textHeight = int64_t{measured.bottom} - measured.top;
    int64_t top = s.area.vertical == 1 ? s.area.bottom - textHeight
                                       : s.area.top + (int64_t{s.area.bottom} - s.area.top - textHeight) / 2;
    // Stored in the shared area, so ZorFont_GetTextArea then reports where the text starts.
    s.area.top = static_cast<int>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX));
  }
  gdi::RECT area = AreaRect();
  gdi::DrawTextA(dc, s.buffer.c_str(), -1, &area, format);
  s.surface->ReleaseDC(dc);
}

bool ZorFont_GetTextInfo(const char* id, const char* text, CRectangle& out) {
  State& s = S();
  if (!s.surface) {
    ZorError_Warning("ZorFont_GetTextInfo() : ZorFont_WorkingSurface non initializee.");
    return false;
  }
  // Unlike printing, this does not partition the text, so it is measured as given, without breaks
  // added at the codes.
  gdi::HDC dc = OpenContext(id, 255, 255, 255);
  const uint32_t format = 0xD10 | ZorFont_AlignmentFlags(dc, s.area.horizontal, s.area.vertical);
  gdi::RECT r = AreaRect();
  gdi::DrawTextA(dc, text ? text : "", -1, &r, format);
  s.surface->ReleaseDC(dc);
  // The rectangle as DrawTextA leaves it, starting from the shared area.
  out = CRectangle(r.left, r.top, r.right, r.bottom);
  return true;
}

// Returns the mode it replaces so that a caller can put it back. A value other than automatic or
// always turns the partition off.
int ZorFont_SetPartitionMode(int mode) {
  const int previous = S().mode;
  S().mode = mode;
  return previous;
}

// Rewrites text with line feeds at the break codes: at each one in always mode, or in automatic
// mode at the last one that still lets the line fit the area. It needs the font selected in dc,
// since automatic mode measures with it.
void ZorFont_Partition(gdi::HDC dc, std::string& text) {
  State& s = S();
  if (s.mode != kZorFontPartitionAutomatic && s.mode != kZorFontPartitionAlways) return;
  std::string& out = s.result;
  out.clear();
  const size_t n = text.size();
  if (s.mode == kZorFontPartitionAlways) {
    for (size_t pos = 0; pos < n;) {
      const size_t len = CharLength(text, pos);
      // Every code breaks here, so displayUnused plays no part and no width is measured.
      if (IsCode(text, pos, len)) WriteBreak(out, text, pos, len);
      else out.append(text, pos, len);
      pos += len;
    }
    // Swapping hands over the result and leaves the old text's storage in s.result for the next
    // call.
    text.swap(out);
    return;
  }
  const int64_t maxWidth = int64_t{s.area.right} - s.area.left;
  // Where the current line begins, in the result and in the input. Both are needed because hidden
  // codes and added line feeds make the two differ in length.
  size_t lineOut = 0, lineIn = 0;
  bool hasCandidate = false;
  // The last code passed on this line: the result's length before it, its place in the input and
  // its size, which is enough to go back and break there.
  size_t candidateOut = 0, candidateIn = 0, candidateLen = 0;
  size_t pos = 0;
  // With room for five equal letters and the space as code, "aa bb cc" passes "aa" and "aa bb",
  // noting each space. "aa bb cc" is too wide, so the result is cut back to "aa bb", a break is
  // written and "cc" is read again on a new line.
  while (true) {
    while (pos < n) {
      const size_t len = CharLength(text, pos);
      if (IsCode(text, pos, len)) break;
      out.append(text, pos, len);
      pos += len;
    }
    const size_t measured = std::min(out.size() - lineOut, n - lineIn);
    gdi::SIZE size;
    gdi::GetTextExtentPoint32A(dc, text.data() + lineIn, static_cast<int>(measured), &size);
    const bool fits = size.cx <= maxWidth;
    if (fits) {
      if (pos >= n) break;
      const size_t len = CharLength(text, pos);
      hasCandidate = true;
      candidateOut = out.size();
      candidateIn = pos;
      candidateLen = len;
      // The candidate is noted before the code is added, so a later cut back removes the code too
      // and WriteBreak alone decides whether it is shown.
      if (s.displayUnused) out.append(text, pos, len);
      pos += len;
      continue;
    }
    // The line is too wide before its first code, so there is nowhere to break. The text is left
    // as it came in, without the breaks already found for earlier lines.
    if (!hasCandidate) {
      ZorError_Warning("ZorFont : Chaine de caractere trop longue et les marqueurs de coupure sont trop eloignes");
      if (ZorDial_GetNoDial() >= 0)
        ZorDebug_Log("---> Dialogue en cours : %d Replique %d", ZorDial_GetNoDial(), ZorDial_GetNoReplique());
      return;
    }
    out.resize(candidateOut);
    WriteBreak(out, text, candidateIn, candidateLen);
    // Reading resumes just after the code. Each break moves the line's start forward by at least
    // one byte, so the loop ends.
    pos = candidateIn + candidateLen;
    lineIn = pos;
    lineOut = out.size();
    hasCandidate = false;
  }
  text.swap(out);
}

const ZorFontArea& ZorFont_GetTextArea() { return S().area; }
CDirectDrawSurface* ZorFont_GetWorkingSurface() { return S().surface; }
int ZorFont_GetFilePartitionMode() { return S().fileMode; }
int ZorFont_GetPartitionMode() { return S().mode; }
const std::vector<uint16_t>& ZorFont_GetCodes() { return S().codes; }
gdi::HFONT ZorFont_GetFont(const char* id) { return FontOf(id); }
// Empty for an unknown id and for a font made without its file. A null id is looked up as the
// empty id.
CString ZorFont_GetFontPath(const char* id) {
  auto found = S().fonts.find(id ? id : "");
  return found == S().fonts.end() ? CString() : found->second.path;
}
int ZorFont_GetFontCount() { return static_cast<int>(S().fonts.size()); }
// To be called before a surface is destroyed: printing then stops with a warning instead of using
// a dangling pointer. Another surface's end leaves the current one in place.
void ZorFont_ForgetSurface(const CDirectDrawSurface* surface) {
  if (S().surface == surface) S().surface = nullptr;
}
