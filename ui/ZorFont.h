// The font module: reads font.txt (the fonts of the subtitle language, the break codes of languages
// written without spaces and how lines are cut at them), makes the fonts, and prints and measures
// texts in a text area of a display surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"
#include "gfx/Rectangle.h"
#include "platform/Gdi.h"

class CDirectDrawSurface;

// Partition modes.
inline constexpr int kZorFontPartitionSystem = 0;
inline constexpr int kZorFontPartitionAutomatic = 1;
inline constexpr int kZorFontPartitionAlways = 2;

// One [Font] block of font.txt as read.
struct ZorFontBlock {
  CString nameId;
  CString name;  // font file, in the text folder
  CString type;  // face name
  int height = 16;
  int width = 0;
  int weight = 400;
  bool italic = false;
  int charset = 1;
};

// What font.txt says, read from a fresh start.
struct ZorFontDescription {
  std::vector<uint16_t> codes;
  int mode = kZorFontPartitionSystem;
  bool displayUsedCodes = false;
  bool displayUnusedCodes = true;
  bool breakBeforeCodes = false;
  std::vector<ZorFontBlock> blocks;
  bool unterminatedBlock = false;  // the file ended inside a [Font] block
};

// Reads the text of a font.txt; `subtitleLanguage` gives the character set of ANSI and unknown
// names.
ZorFontDescription ZorFont_ReadDescription(const CString& text, const CString& subtitleLanguage);
// Takes the codes, the file partition mode and the options of a description (no fonts).
void ZorFont_ApplyDescription(const ZorFontDescription& description);
int ZorFont_WeightOf(const std::string& name);
int ZorFont_CharsetOf(const std::string& name, const CString& subtitleLanguage);

void ZorFont_MainInit();
void ZorFont_MainClose();
// Makes one font of the table (the font file is registered from the text folder).
void add_font(const CString& id, const CString& file, const CString& face, int height, int width,
              int weight, bool italic, int charset);

void ZorFont_SetTextArea(CDirectDrawSurface* surface, int left, int rightMargin, int top,
                         int bottomMargin, int horizontal, int vertical);
// The text area set to exactly `rect` (left, top, and its right and bottom as ZorFont_GetTextInfo
// measures them): a text measured there prints on the lines it was measured on.
void ZorFont_SetTextRect(CDirectDrawSurface* surface, const CRectangle& rect, int horizontal, int vertical);
void ZorFont_Print(const char* id, const char* text);
void ZorFont_PrintColor(const char* id, const char* text, int r, int g, int b);
bool ZorFont_GetTextInfo(const char* id, const char* text, CRectangle& out);
int ZorFont_SetPartitionMode(int mode);
// Rewrites the text with its line feeds by the current partition mode.
void ZorFont_Partition(platform::gdi::HDC dc, std::string& text);

// The module's state, for the modules that follow it and for tests.
struct ZorFontArea {
  int left = 0, top = 0, right = 0, bottom = 0;
  int horizontal = 0, vertical = 0;
};
const ZorFontArea& ZorFont_GetTextArea();
CDirectDrawSurface* ZorFont_GetWorkingSurface();
int ZorFont_GetFilePartitionMode();
int ZorFont_GetPartitionMode();
const std::vector<uint16_t>& ZorFont_GetCodes();
// The font made for an id (0 when none or when creation failed) and its file path.
platform::gdi::HFONT ZorFont_GetFont(const char* id);
CString ZorFont_GetFontPath(const char* id);
int ZorFont_GetFontCount();
// The DrawTextA alignment flags of a horizontal and vertical code for the selected font.
uint32_t ZorFont_AlignmentFlags(platform::gdi::HDC dc, int horizontal, int vertical);
// Forgets the working surface (the surface is going away).
void ZorFont_ForgetSurface(const CDirectDrawSurface* surface);
