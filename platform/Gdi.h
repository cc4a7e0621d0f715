// Our text layer in the shape of the GDI text calls the game makes: private font files, fonts made
// from a LOGFONTA, a device context per surface (the TextDevice of the display layer) with its
// colours and background mode, metrics, extents and DrawTextA's word wrap and alignment. Glyphs
// come from FreeType, antialiased and blended into 15-, 16-, 24- and 32-bit surfaces; the bytes of
// a text become Unicode through iconv by the font's character set; each line is reordered by the
// Unicode bidi algorithm and Arabic is joined (GNU FriBidi).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DirectDraw.h"

namespace platform::gdi {

using HDC = dd::TextDevice*;
using HFONT = uint32_t;  // 0: no font
using COLORREF = uint32_t;  // 0x00BBGGRR
using RECT = dd::Rect;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Window messages: the font-change broadcast does nothing here.
constexpr uint32_t HWND_BROADCAST = 0xFFFF;
constexpr uint32_t WM_FONTCHANGE = 0x001D;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Weights and character sets (the values GDI gives them).
constexpr int32_t FW_DONTCARE = 0;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_SEMIBOLD = 600;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SYMBOL_CHARSET = 2;
constexpr uint8_t MAC_CHARSET = 77;
constexpr uint8_t SHIFTJIS_CHARSET = 128;
constexpr uint8_t HANGEUL_CHARSET = 129;
constexpr uint8_t JOHAB_CHARSET = 130;
constexpr uint8_t GB2312_CHARSET = 134;
constexpr uint8_t CHINESEBIG5_CHARSET = 136;
constexpr uint8_t GREEK_CHARSET = 161;
constexpr uint8_t TURKISH_CHARSET = 162;
constexpr uint8_t VIETNAMESE_CHARSET = 163;
constexpr uint8_t HEBREW_CHARSET = 177;
constexpr uint8_t ARABIC_CHARSET = 178;
constexpr uint8_t BALTIC_CHARSET = 186;
constexpr uint8_t RUSSIAN_CHARSET = 204;
constexpr uint8_t THAI_CHARSET = 222;
constexpr uint8_t EASTEUROPE_CHARSET = 238;
constexpr uint8_t OEM_CHARSET = 255;

constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t VARIABLE_PITCH = 2;

// DrawTextA formats.
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_RTLREADING = 0x20000;

struct LOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

struct TEXTMETRICA {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  uint8_t tmItalic = 0;
  uint8_t tmCharSet = 0;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// The largest font file read: the largest fonts of whole scripts (CJK) stay well below.
constexpr uint64_t kFontFileMaxBytes = uint64_t{64} << 20;
// The tallest a font's em or cell is made, in pixels: the tallest screen the game opens.
constexpr int kFontMaxPixels = 768;

// Registers the faces of a font file for this process; the number of faces added, 0 when the
// file does not open or holds no font. A file registered twice needs two removals.
int AddFontResourceA(const char* path);
// The same for the file its caller opened as `fd` (taken) at `path`: the bytes of a file are read
// once and kept, whatever name it is registered under, as long as it is not replaced or changed.
// With `readFailure`, why the file could not be read (errno; ECANCELED for a quit request's stop),
// 0 when it was read.
int AddFontResourceDescriptor(const std::string& path, int fd, int* readFailure = nullptr);
// The number of faces a font file declares (0 when it opens none). Of a collection only the first
// face is opened and registered.
long FacesInFontFile(const char* path);
// Whether a font's em or cell was cut to kFontMaxPixels: the asked height or width, or the file's
// metrics, would have made it taller.
bool IsFontClamped(HFONT font);
// Takes one registration of the file back; false when it was not registered.
bool RemoveFontResourceA(const char* path);
intptr_t SendMessageA(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A font of the face that lfFaceName names (without regard to case) among the registered
// families; when none has it, the face of `blockFile` (a registered file the caller made the font
// for), else the device's default file. Height > 0 is the cell (ascent + descent), < 0 the em, 0
// a default; width 0 is natural, else the average character width. Weight 600 and more takes a
// bold face or emboldens; italic takes an italic face or slants. 0 when no face opens.
HFONT CreateFontIndirectA(const LOGFONTA& log, const char* blockFile = nullptr);
// Whether byte b starts a two-byte character in the code page of that character set.
bool IsLeadByte(uint8_t charset, uint8_t b);
bool DeleteObject(HFONT font);
// The font now selected; a deleted or unknown handle selects nothing and gives 0.
HFONT SelectObject(HDC dc, HFONT font);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
bool GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
// Draws (or with DT_CALCRECT measures) `count` bytes, or up to the NUL when count is negative.
// Returns the height of the text.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format);

// The font file a device context uses when no font is selected or no face matches (by default
// "DejaVuSans.ttf" beside the program, which runs from its own folder).
void SetDefaultFontFile(const std::string& path);

// One laid-out line, for tests: the bytes it came from and the code points in drawing order
// (reordered and shaped).
struct LaidOutLine {
  int firstByte = 0;
  int byteCount = 0;
  int width = 0;
  std::vector<uint32_t> visual;
};
std::vector<LaidOutLine> LayOutForTests(HDC dc, const char* text, int count, int width,
                                        uint32_t format);
// The Unicode a byte string becomes in a character set (U+FFFD for rejected bytes).
std::u32string DecodeForTests(const char* text, int count, uint8_t charset);

// Work of the text device, counted for tests.
struct TextProbe {
  uint64_t layouts = 0;         // texts broken into lines
  uint64_t charsLaidOut = 0;    // the characters of those texts
  uint64_t glyphsRendered = 0;  // glyph bitmaps made
  int tallestGlyph = 0;         // rows of the tallest of them
  const char* watched = nullptr;  // a text whose draws are counted (measures are not)
  uint64_t watchedDraws = 0;      // draws of exactly that text
};
// Counts into `probe` from now on (null: no counting).
void SetTextProbe(TextProbe* probe);

// Forgets every font, registration and cache (tests).
void ResetForTests();

}  // namespace platform::gdi
