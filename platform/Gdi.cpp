/*
 * Draws and measures text in the manner of GDI, with FreeType for the glyphs, iconv for the code
 * pages and FriBidi for right-to-left text. A font is made by matching a LOGFONTA against the
 * registered files, then the block's file, then the default one, and is kept in a table under its
 * handle. A draw decodes the bytes, breaks them into lines, puts each line in drawing order and
 * blends its glyphs into the surface of the device context. Fonts, files, code pages and scratch
 * buffers are static state without a lock, so callers must keep to one thread at a time. The last
 * layout is kept and names its font by address, so it has to be forgotten before a font is
 * destroyed.
 */
#include "platform/Gdi.h"
#include "platform/Platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fribidi.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace platform::gdi {
namespace {

// Doubles as the failure value of CodePage::Convert, which Decode tests for.
constexpr uint32_t kReplacement = 0xFFFD;
// The cell height in pixels used when a font is asked for with height 0.
constexpr int kDefaultCell = 16;

using Bytes = std::shared_ptr<const std::string>;

// Borrowed, and null unless a caller wants counts: each use tests it first.
TextProbe* g_probe = nullptr;

// FreeType is started on first use, once: a failure leaves null for good, and OpenFile then gives
// no file at all.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// ---------------------------------------------------------------------------------------------
// Font files: the bytes of each file read once, the faces each holds, the registrations.

struct FaceInfo {
  // Handed to FT_New_Memory_Face when a font is made; it stays 0 because ReadFontFile opens the
  // first face alone.
  long index = 0;
  std::string family;  // lower-cased
  bool bold = false;
  bool italic = false;
};

// An entry without faces is a remembered failure: the name was tried and gives no font.
struct FontFile {
  // Shared with each Font made from the file, because FreeType reads from this memory for as long
  // as a face is open.
  Bytes bytes;
  std::vector<FaceInfo> faces;
  long facesInFile = 0;  // what the file declares; only its first face is opened
};
using SharedFile = std::shared_ptr<const FontFile>;

// What a file is, whatever name leads to it: a name read again finds the bytes already held
// unless the file was replaced or changed since.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  // The ordering is what lets an identity be the key of FilesById.
  auto operator<=>(const FileIdentity&) const = default;
};

// The files read, by the name each was asked for under and by identity.
std::map<std::string, SharedFile>& Files() {
  static std::map<std::string, SharedFile> files;
  return files;
}
std::map<FileIdentity, SharedFile>& FilesById() {
  static std::map<FileIdentity, SharedFile> files;
  return files;
}

// Changes ASCII letters alone, whatever the locale. Family names from files and names asked for
// both pass through here, so they compare without regard to case.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Stores the result under its name even when it holds no face, so that OpenFile does not try the
// name again. The pointer given back is borrowed from the tables and lasts while one of them holds
// the file.
const FontFile* Remember(const std::string& path, SharedFile file) {
  const SharedFile& stored = Files()[path] = std::move(file);
  return stored->faces.empty() ? nullptr : stored.get();
}

// The font file open as `fd` (taken), read unless a file of the same identity was read already;
// null when it cannot be read (`failure` then the errno of its read, when given) or holds no face.
const FontFile* ReadFontFile(const std::string& path, int fd, int* failure = nullptr) {
  struct stat st {};
  // Without an identity the file is still read, but it is neither looked up in FilesById nor
  // stored there.
  const bool identified = ::fstat(fd, &st) == 0;
  const FileIdentity id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                        static_cast<int64_t>(st.st_mtim.tv_nsec)};
  if (identified) {
    // The same file under another name: the descriptor is closed unread and the new name shares
    // the bytes already held.
    if (const auto held = FilesById().find(id); held != FilesById().end()) {
      ::close(fd);
      return Remember(path, held->second);
    }
  }
  auto file = std::make_shared<FontFile>();
  auto bytes = std::make_shared<std::string>();
  std::string error;
  const bool read = ReadDescriptor(fd, identified ? id.size : 0, *bytes, error, kFontFileMaxBytes);
  // errno has to be taken before the close below, which may change it.
  if (!read && failure) *failure = errno;
  ::close(fd);
  if (read) {
    file->bytes = bytes;
    // A collection's first face only: the face count comes with it, and the others are never
    // opened, however many the file declares.
    FT_Face face = nullptr;
    // FreeType does not copy the bytes. This face is opened just to read its names and styles and
    // is closed again before the function ends; MakeFont opens its own.
    if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes->data()),
                           static_cast<FT_Long>(bytes->size()), 0, &face) == 0) {
      file->facesInFile = face->num_faces;
      FaceInfo info;
      info.family = Lower(face->family_name ? face->family_name : "");
      info.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      file->faces.push_back(info);
      FT_Done_Face(face);
    }
    // A file that was read but holds no face is stored too, so it is not parsed again. One whose
    // read failed is left out, so a later descriptor of the same file is read afresh.
    if (identified) FilesById()[id] = file;
  }
  return Remember(path, std::move(file));
}

// The file's bytes and faces, read on first use of its name; null when it does not open or holds
// no face.
const FontFile* OpenFile(const std::string& path) {
  // Create passes an empty path when it has no block file, and gets null for it.
  if (path.empty() || !Library()) return nullptr;
  const auto found = Files().find(path);
  // A known name is answered from the table without a look at the disk. A file changed under that
  // name is noticed when it comes in through ReadFontFile with a new descriptor.
  if (found != Files().end()) return found->second->faces.empty() ? nullptr : found->second.get();
  std::string error;
  const int fd = OpenRegularFile(path, kFontFileMaxBytes, error);
  if (fd < 0) return Remember(path, std::make_shared<FontFile>());
  return ReadFontFile(path, fd);
}

// Counts registrations by path, so a file added twice must be removed twice. The map is sorted, so
// among equally good faces Create settles on the one whose path sorts first.
std::map<std::string, int>& Registrations() {
  static std::map<std::string, int> registrations;
  return registrations;
}

// The last file tried for a font, and the one behind the stock font. Changing it goes with
// dropping the kept layout and the stock font, as SetDefaultFontFile does.
std::string& DefaultFile() {
  static std::string path = "DejaVuSans.ttf";
  return path;
}

// ---------------------------------------------------------------------------------------------
// Font objects.

struct Glyph {
  // All in whole pixels: how far the pen moves, then where the bitmap's left edge and top row lie
  // from the pen, with top counted upwards from the baseline.
  int advance = 0;
  int left = 0, top = 0;
  int width = 0, rows = 0;
  // An offset into the font's pool and not a pointer, since the pool moves in memory as it grows.
  size_t offset = 0;
};

// One font at one size with the glyphs rendered so far. The destructor's body closes the face
// before the members go, so the bytes outlive the face that reads them.
struct Font {
  Bytes bytes;
  FT_Face face = nullptr;
  // The cell is kept equal to ascent plus descent. These defaults (13 + 3 = 16) serve the font
  // without a face, whose lines are 16 pixels high and whose glyphs have no width.
  int cell = kDefaultCell, ascent = 13, descent = 3, aveWidth = 8, maxWidth = 16;
  int weight = FW_NORMAL;
  bool italic = false;
  uint8_t charset = DEFAULT_CHARSET;
  bool symbolMap = false;
  FT_Pos embolden = 0;  // 26.6 strength of the synthetic bold, 0 for none
  bool clamped = false;  // the em or the cell was cut to kFontMaxPixels
  // Keyed by glyph index, not code point. Entries stay until the font is destroyed.
  std::unordered_map<uint32_t, Glyph> glyphs;
  // The coverage bytes (0 to 255) of the rendered glyphs one after another, rows packed without
  // padding.
  std::vector<uint8_t> pool;

  ~Font() {
    if (face) FT_Done_Face(face);
  }

  // Gives 0, the index of the font's missing-glyph shape, when the face has no glyph for the code
  // point or there is no face.
  uint32_t GlyphIndex(uint32_t cp) const {
    if (!face) return 0;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    // A symbol font's byte stands at U+F000 + byte; fonts without those codes have the byte.
    if (index == 0 && cp >= 0xF000 && cp <= 0xF0FF) index = FT_Get_Char_Index(face, cp - 0xF000);
    return index;
  }

  // Renders a glyph on its first use and answers from the table afterwards. The reference stays
  // valid as more glyphs are added, because an unordered_map does not move its elements; a pointer
  // into the pool does not survive a later call.
  const Glyph& Get(uint32_t index) {
    auto found = glyphs.find(index);
    if (found != glyphs.end()) return found->second;
    Glyph g;
    // Embedded bitmaps are passed over so that an outline is loaded where there is one: the
    // synthetic bold and the size check below work on outlines.
    if (face && FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot slot = face->glyph;
      FT_Pos advance = slot->advance.x;
      // The outline is thickened sideways only, so the font keeps its height, and the advance
      // grows by the same amount so that bold letters do not run together.
      if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, embolden, 0);
        advance += embolden;
      }
      // From 26.6 fixed point to the nearest pixel: an advance of 543 (8.48 pixels) gives (543 +
      // 32) >> 6 = 8. It is set before rendering, so a glyph that is not rendered still takes its
      // room.
      g.advance = static_cast<int>((advance + 32) >> 6);
      // An outline that reaches past two screens (points far outside the em) is not rendered.
      bool fits = slot->format == FT_GLYPH_FORMAT_OUTLINE;
      // The box is measured before rendering because the bitmap's memory grows with it. Its sides
      // are in 64ths of a pixel, hence the factor in the limit.
      if (fits) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        constexpr FT_Pos kMax = FT_Pos{2 * kFontMaxPixels} * 64;
        fits = box.xMax - box.xMin <= kMax && box.yMax - box.yMin <= kMax;
      }
      if (fits && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 &&
          slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.offset = pool.size();
        pool.resize(pool.size() + static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
        // Rows are copied one at a time because FreeType's pitch may differ from the width, while
        // the pool's rows lie exactly `width` bytes apart, top row first.
        for (int y = 0; y < g.rows; ++y) {
          const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch
                                                   : bm.buffer + static_cast<ptrdiff_t>(g.rows - 1 - y) * -bm.pitch;
          std::memcpy(pool.data() + g.offset + static_cast<size_t>(y) * static_cast<size_t>(g.width), row,
                      static_cast<size_t>(g.width));
        }
        if (g_probe) {
          ++g_probe->glyphsRendered;
          g_probe->tallestGlyph = std::max(g_probe->tallestGlyph, g.rows);
        }
      }
    }
    // A glyph that could not be loaded is stored as well, blank and with no advance, so each index
    // is tried once per font.
    return glyphs.emplace(index, g).first->second;
  }
};

std::map<HFONT, std::unique_ptr<Font>>& Fonts() {
  static std::map<HFONT, std::unique_ptr<Font>> fonts;
  return fonts;
}
// Handles start at 1, since 0 means no font.
HFONT g_nextHandle = 1;

// The font used by a context with no live font selected. FontOf makes it when first needed.
std::unique_ptr<Font>& StockFont() {
  static std::unique_ptr<Font> stock;
  return stock;
}

// Rounds to the nearest whole number, halves upwards, for a numerator that is not negative; a
// denominator of 0 or less gives 0.
int RoundDiv(int64_t num, int64_t den) {
  if (den <= 0) return 0;
  return static_cast<int>((num + den / 2) / den);
}

// Makes the font object of a face; null when the face does not open.
std::unique_ptr<Font> MakeFont(const FontFile& file, const FaceInfo& info, const LOGFONTA& log) {
  auto font = std::make_unique<Font>();
  // Held by the font before the face is opened on it, so the memory lives as long as the face even
  // if the file tables are cleared.
  font->bytes = file.bytes;
  if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(file.bytes->data()),
                         static_cast<FT_Long>(file.bytes->size()), info.index, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  FT_Face face = font->face;
  // A symbol font may have no Unicode map. Its own map is then selected, and GlyphIndex looks up
  // the U+F000 codes there.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 &&
      FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0)
    font->symbolMap = true;
  // Metrics are in font units, `upem` of them to the em. The fallback keeps the divisions below
  // from dividing by zero.
  const int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // FreeType gives the descender as a negative number below the baseline; here the descent is a
  // positive distance.
  int64_t winAscent = face->ascender, winDescent = -face->descender, avgWidth = upem / 2;
  // GDI takes its cell from the OS/2 table's Windows ascent and descent, so they replace the
  // general ones, unless both are 0.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      winAscent = os2->usWinAscent;
      winDescent = os2->usWinDescent;
    }
    if (os2->xAvgCharWidth > 0) avgWidth = os2->xAvgCharWidth;
  }
  // Metrics that add up to nothing are replaced by four fifths and one fifth of the em, so
  // cellUnits is above 0 where it divides.
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 4 / 5;
    winDescent = upem / 5;
  }
  const int64_t cellUnits = winAscent + winDescent;
  // The em in 26.6 pixels, and the cell, ascent and descent in whole pixels. Neither the em nor the
  // cell goes past a screen's height, whatever the asked height or the file's metrics say.
  constexpr int64_t kMax = kFontMaxPixels;
  int64_t em64;
  int32_t height = log.lfHeight;
  if (height == 0) height = kDefaultCell;
  // As in GDI, a positive height is that of the cell and a negative one that of the em. With 2048
  // units to the em, ascent 1901 and descent 483, height 16 gives an em of 16 x 64 x 2048 / 2384 =
  // 879 (13.7 pixels), ascent 13 and, by subtraction, descent 3.
  if (height > 0) {
    const int64_t h = std::min<int64_t>(height, kMax);
    em64 = h * 64 * upem / cellUnits;
    font->cell = static_cast<int>(h);
    font->ascent = RoundDiv(winAscent * h, cellUnits);
    font->clamped = height > kMax;
  } else {
    // Widened before the sign is turned, as the lowest 32-bit value has no positive counterpart.
    // With the same metrics, height -12 gives an em of 12 pixels, a cell of 14, ascent 11 and
    // descent 3.
    const int64_t asked = -static_cast<int64_t>(height);
    int64_t em = std::min<int64_t>(asked, kMax);
    // A cell of a screen at most: the em shrinks with it.
    if (cellUnits * em > kMax * upem) em = std::max<int64_t>(1, kMax * upem / cellUnits);
    em64 = em * 64;
    font->cell = RoundDiv(cellUnits * em, upem);
    font->ascent = RoundDiv(winAscent * em, upem);
    font->clamped = em != asked;
  }
  // Reached when the cell is smaller than the em: with cellUnits at half of `upem`, the em comes
  // out at twice the cell's height.
  if (em64 > kMax * 64) {
    em64 = kMax * 64;
    font->clamped = true;
  }
  // The integer division above can come down to 0 for a tiny height; a size of at least 1/64 pixel
  // is kept.
  em64 = std::max<int64_t>(em64, 1);
  // Keeps the descent from going negative and the two parts adding up to the cell, whatever
  // rounding or odd metrics gave.
  font->ascent = std::min(font->ascent, font->cell);
  font->descent = font->cell - font->ascent;
  int64_t xem64 = em64;
  const int64_t naturalAverage64 = avgWidth * em64 / upem;
  // An asked width stretches the font sideways until its average character is that wide. With an
  // em of 879 and a natural average of 439 (6.9 pixels), width 10 gives 879 x 10 x 64 / 439 =
  // 1281, about 1.46 times as wide; the height is untouched.
  if (log.lfWidth > 0 && naturalAverage64 > 0) {
    const int64_t w = std::min<int64_t>(log.lfWidth, kMax);
    const int64_t wanted = em64 * w * 64 / naturalAverage64;
    xem64 = std::clamp<int64_t>(wanted, 1, kMax * 64);
    font->clamped = font->clamped || log.lfWidth > kMax || wanted > kMax * 64;
    font->aveWidth = static_cast<int>(w);
  } else {
    font->aveWidth = static_cast<int>((naturalAverage64 + 32) >> 6);
  }
  // At 72 dots per inch a point is a pixel, so the 26.6 pixel sizes go in as they are.
  FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(xem64), static_cast<FT_F26Dot6>(em64), 72, 72);
  font->maxWidth = static_cast<int>((face->max_advance_width * xem64 / upem + 32) >> 6);
  font->weight = log.lfWeight;
  font->italic = log.lfItalic != 0;
  font->charset = log.lfCharSet;
  // Bold is made up only when the chosen face is not bold itself. An em of 879 gives a strength of
  // 36, a little over half a pixel.
  if (log.lfWeight >= FW_SEMIBOLD && !info.bold) font->embolden = std::max<FT_Pos>(1, em64 / 24);
  // Likewise only for an upright face. The matrix moves each point right by about 0.21 of its
  // height above the baseline; FreeType applies it on every later load, and horizontal advances
  // are unchanged by it.
  if (log.lfItalic && !info.italic) {
    FT_Matrix slant{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Set_Transform(face, &slant, nullptr);
  }
  return font;
}

// Gives the closest face by style, or null for an empty list, with `file` then left alone. Wrong
// boldness costs 2 and wrong slant 1, so for bold italic an upright bold (1) beats a regular
// italic (2). Equal scores keep the earlier face.
const FaceInfo* BestFace(const std::vector<std::pair<const FontFile*, const FaceInfo*>>& faces,
                         const LOGFONTA& log, const FontFile** file) {
  const bool bold = log.lfWeight >= FW_SEMIBOLD;
  const bool italic = log.lfItalic != 0;
  int best = 1 << 20;
  const FaceInfo* chosen = nullptr;
  for (const auto& [f, info] : faces) {
    const int score = (info->bold == bold ? 0 : 2) + (info->italic == italic ? 0 : 1);
    if (score < best) {
      best = score;
      chosen = info;
      *file = f;
    }
  }
  return chosen;
}

// Looks for the asked family among the registered files, then in the default file. If no face has
// that name, any face of the block's file will do, then any of the default file's. Null when none
// of these holds a face.
std::unique_ptr<Font> Create(const LOGFONTA& log, const char* blockFile) {
  // The pointers are borrowed from the file tables. OpenFile adds entries just for names not yet
  // there, so the opens during this search replace none of them.
  std::vector<std::pair<const FontFile*, const FaceInfo*>> faces;
  // A face name that fills its whole array has no terminator, so the length is bounded by the
  // array.
  const std::string wanted = Lower(std::string(log.lfFaceName, strnlen(log.lfFaceName, sizeof log.lfFaceName)));
  if (!wanted.empty()) {
    for (const auto& [path, refs] : Registrations()) {
      const FontFile* file = OpenFile(path);
      if (!file) continue;
      for (const FaceInfo& info : file->faces)
        if (info.family == wanted) faces.emplace_back(file, &info);
    }
    if (faces.empty()) {
      const FontFile* file = OpenFile(DefaultFile());
      if (file)
        for (const FaceInfo& info : file->faces)
          if (info.family == wanted) faces.emplace_back(file, &info);
    }
  }
  for (const std::string& path : {std::string(blockFile ? blockFile : ""), DefaultFile()}) {
    // Faces found by name, or in the block's file, end the search before the next file is opened.
    if (!faces.empty()) break;
    if (const FontFile* file = OpenFile(path))
      for (const FaceInfo& info : file->faces) faces.emplace_back(file, &info);
  }
  const FontFile* file = nullptr;
  const FaceInfo* info = BestFace(faces, log, &file);
  if (!info) return nullptr;
  return MakeFont(*file, *info, log);
}

// Never gives null. The handle is looked up at each call, so a context that still holds a deleted
// font's handle falls back to the stock font.
Font* FontOf(HDC dc) {
  if (dc && dc->font) {
    auto found = Fonts().find(dc->font);
    if (found != Fonts().end()) return found->second.get();
  }
  auto& stock = StockFont();
  if (!stock) {
    LOGFONTA log;
    log.lfWeight = FW_NORMAL;
    log.lfCharSet = DEFAULT_CHARSET;
    stock = Create(log, nullptr);
    // Without any font file, text takes room but shows nothing.
    if (!stock) stock = std::make_unique<Font>();
  }
  return stock.get();
}

// ---------------------------------------------------------------------------------------------
// Bytes to Unicode.

const char* EncodingOf(uint8_t charset) {
  switch (charset) {
    case GREEK_CHARSET: return "CP1253";
    case TURKISH_CHARSET: return "CP1254";
    case VIETNAMESE_CHARSET: return "CP1258";
    case HEBREW_CHARSET: return "CP1255";
    case ARABIC_CHARSET: return "CP1256";
    case BALTIC_CHARSET: return "CP1257";
    case RUSSIAN_CHARSET: return "CP1251";
    case EASTEUROPE_CHARSET: return "CP1250";
    case THAI_CHARSET: return "CP874";
    case SHIFTJIS_CHARSET: return "CP932";
    case HANGEUL_CHARSET: return "CP949";
    case GB2312_CHARSET: return "CP936";
    case CHINESEBIG5_CHARSET: return "CP950";
    case JOHAB_CHARSET: return "JOHAB";
    case MAC_CHARSET: return "MACINTOSH";
    case OEM_CHARSET: return "CP437";
    // Also reached for ANSI, default and symbol text; PageOf replaces the symbol charset's table
    // with its own codes.
    default: return "CP1252";
  }
}

}  // namespace

// Tells whether a byte starts a two-byte character in the charset. In Shift-JIS 0x83 does, while
// 0xB1 lies in the gap between the two ranges and stands alone. Charsets outside these five have
// no lead bytes.
bool IsLeadByte(uint8_t charset, uint8_t b) {
  switch (charset) {
    case SHIFTJIS_CHARSET: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case HANGEUL_CHARSET:
    case GB2312_CHARSET:
    case CHINESEBIG5_CHARSET: return b >= 0x81 && b <= 0xFE;
    case JOHAB_CHARSET: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

namespace {

// Has to name the same charsets as IsLeadByte: BreakLines uses it to allow a break before a
// two-byte character.
bool IsTwoBytePage(uint8_t charset) {
  return charset == SHIFTJIS_CHARSET || charset == HANGEUL_CHARSET || charset == GB2312_CHARSET ||
         charset == CHINESEBIG5_CHARSET || charset == JOHAB_CHARSET;
}

// One code page: a table for the single bytes, filled once by PageOf, and the iconv converter that
// Decode needs for pairs. It owns the converter, so it cannot be copied.
struct CodePage {
  // The value iconv_open gives on failure. Convert then answers U+FFFD for everything.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::array<uint32_t, 256> single{};

  CodePage() = default;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  ~CodePage() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  // One character of `count` bytes; U+FFFD when iconv refuses it or makes other than one.
  uint32_t Convert(const uint8_t* bytes, size_t count) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return kReplacement;
    // Puts the converter back in its starting state, so nothing is left over from an earlier
    // character that failed.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for two bytes: `count` must not be more than 2.
    char in[2];
    std::memcpy(in, bytes, count);
    char out[32];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = count, outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return kReplacement;
    // A converter may hold a letter back in case a combining mark follows. This call without input
    // makes it write the letter out, which would otherwise look like no output.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return kReplacement;
    // One UTF-32 code point is four bytes; no output or several characters count as a refusal.
    if (outPtr - out != 4) return kReplacement;
    uint32_t cp;
    std::memcpy(&cp, out, 4);
    return cp;
  }
};

// Builds the page on first use of a charset and keeps it for good. The pages are held by pointer,
// so a reference stays valid as others are added.
CodePage& PageOf(uint8_t charset) {
  static std::map<int, std::unique_ptr<CodePage>> pages;
  const int key = charset == ANSI_CHARSET ? DEFAULT_CHARSET : charset;
  auto found = pages.find(key);
  if (found != pages.end()) return *found->second;
  auto page = std::make_unique<CodePage>();
  // The byte order is part of the name so that iconv writes no byte order mark, which would fail
  // the four-byte check in Convert.
  page->cd = iconv_open("UTF-32LE", EncodingOf(charset));
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    // Symbol bytes are not converted: 0x41 becomes U+F041, the code at which symbol fonts keep
    // that glyph.
    if (charset == SYMBOL_CHARSET)
      page->single[b] = 0xF000u + byte;
    else if (IsLeadByte(charset, byte))
      page->single[b] = kReplacement;  // a lead byte alone
    else
      page->single[b] = page->Convert(&byte, 1);
  }
  return *pages.emplace(key, std::move(page)).first->second;
}

// A decoded character with its place in the source bytes. The place survives the removal of prefix
// marks, so a line can still be traced back to the text.
struct Char {
  uint32_t cp = 0;
  int byte = 0;      // first byte in the text
  int len = 1;       // bytes it came from
  bool twoByte = false;
};

// Turns bytes into code points, reading nothing when `count` is 0, so a null text is allowed then.
// In Shift-JIS 0x83 0x41 gives one character of two bytes.
void Decode(const char* text, int count, uint8_t charset, std::vector<Char>& out) {
  out.clear();
  CodePage& page = PageOf(charset);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  for (int i = 0; i < count;) {
    const uint8_t b = bytes[i];
    // A lead byte that is the last byte falls through to the table, which holds U+FFFD for it.
    if (IsLeadByte(charset, b) && i + 1 < count) {
      const uint32_t cp = page.Convert(bytes + i, 2);
      if (cp != kReplacement) {
        out.push_back({cp, i, 2, true});
        i += 2;
        continue;
      }
      // When the pair means nothing, just the lead byte is consumed; the byte after it is decoded
      // on its own, so an ordinary letter or line feed there is not lost.
      out.push_back({kReplacement, i, 1, false});
      ++i;
      continue;
    }
    out.push_back({page.single[b], i, 1, false});
    ++i;
  }
}

// ---------------------------------------------------------------------------------------------
// Layout.

bool ZeroWidth(uint32_t cp) {
  // Line breaks, joiners and direction marks. They stay in the text for the bidi step but are
  // neither measured nor drawn. U+FEFF matters as well because FriBidi leaves it as filler where
  // two Arabic letters became one glyph.
  return cp == '\n' || cp == '\r' || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

struct Line {
  int first = 0, end = 0;  // chars [first, end)
  // BreakLines leaves this at 0; Prepare fills it in.
  int width = 0;
};

// Buffers kept from one call to the next, so that drawing known glyphs allocates nothing. The lines
// of the last text laid out stay with what they were laid out from: the same text drawn again (a
// subtitle every frame, measured and then drawn) is not laid out again.
struct Scratch {
  const Font* font = nullptr;  // null: no layout kept
  std::string laidOut;         // the bytes it was laid out from
  uint32_t flags = 0;
  int width = 0;
  std::vector<Char> chars;
  // Kept apart from `chars` so that measuring an extent does not spoil the layout that is kept.
  std::vector<Char> measured;  // the text of an extent
  std::vector<int> prefix;  // advance sums of the chars of the current paragraph
  std::vector<Line> lines;
  std::vector<FriBidiChar> text;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  std::vector<FriBidiArabicProp> arabic;
  // The result of the last call of Visual, and the input of VisualWidth and DrawGlyphs, which must
  // therefore follow it directly.
  std::vector<uint32_t> visual;
};
Scratch& Work() {
  static Scratch scratch;
  return scratch;
}

int Advance(Font& font, uint32_t cp) {
  if (ZeroWidth(cp)) return 0;
  return font.Get(font.GlyphIndex(cp)).advance;
}

// Lets plain left-to-right text skip FriBidi. Hebrew, the first right-to-left script, starts at
// U+0590, so lower code points need no lookup. Right-to-left reading order needs the full
// treatment even for Latin text.
bool NeedsBidi(const std::vector<Char>& chars, int first, int end, bool rtl) {
  if (rtl) return true;
  for (int i = first; i < end; ++i) {
    const uint32_t cp = chars[static_cast<size_t>(i)].cp;
    if (cp < 0x0590) continue;
    const FriBidiCharType type = fribidi_get_bidi_type(cp);
    if (FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type)) return true;
  }
  return false;
}

// The code points of chars [first, end) in drawing order into Work().visual.
void Visual(const std::vector<Char>& chars, int first, int end, bool rtl) {
  Scratch& w = Work();
  const int n = end - first;
  w.visual.resize(static_cast<size_t>(std::max(n, 0)));
  if (n <= 0) return;
  if (!NeedsBidi(chars, first, end, rtl)) {
    for (int i = 0; i < n; ++i) w.visual[static_cast<size_t>(i)] = chars[static_cast<size_t>(first + i)].cp;
    return;
  }
  const auto un = static_cast<size_t>(n);
  w.text.resize(un);
  w.types.resize(un);
  w.brackets.resize(un);
  w.levels.resize(un);
  w.arabic.resize(un);
  for (int i = 0; i < n; ++i) w.text[static_cast<size_t>(i)] = chars[static_cast<size_t>(first + i)].cp;
  fribidi_get_bidi_types(w.text.data(), n, w.types.data());
  fribidi_get_bracket_types(w.text.data(), n, w.types.data(), w.brackets.data());
  FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // 0 means that FriBidi failed; the text is then shown in its logical order, unshaped.
  if (fribidi_get_par_embedding_levels_ex(w.types.data(), w.brackets.data(), n, &base, w.levels.data()) == 0) {
    for (int i = 0; i < n; ++i) w.visual[static_cast<size_t>(i)] = w.text[static_cast<size_t>(i)];
    return;
  }
  // Joining and shaping come before the reordering because an Arabic letter takes its form from
  // its neighbours in reading order. The count of code points stays the same throughout.
  fribidi_get_joining_types(w.text.data(), n, w.arabic.data());
  fribidi_join_arabic(w.types.data(), n, w.levels.data(), w.arabic.data());
  fribidi_shape(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, w.levels.data(), n, w.arabic.data(), w.text.data());
  (void)!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, w.types.data(), n, 0, base,
                       w.levels.data(), w.text.data(), nullptr);
  for (int i = 0; i < n; ++i) w.visual[static_cast<size_t>(i)] = w.text[static_cast<size_t>(i)];
}

int VisualWidth(Font& font) {
  int width = 0;
  for (uint32_t cp : Work().visual) width += Advance(font, cp);
  return width;
}

// Width of chars [first, end) as drawn, trailing spaces left out.
int RangeWidth(Font& font, const std::vector<Char>& chars, int paragraph, bool bidi, bool rtl, int first, int end) {
  while (end > first && chars[static_cast<size_t>(end - 1)].cp == ' ') --end;
  // Without bidi a width is the difference of two running sums, so trying each further word costs
  // no new pass over the line. The sums are counted from the paragraph's first character.
  if (!bidi) {
    const auto& p = Work().prefix;
    return p[static_cast<size_t>(end - paragraph)] - p[static_cast<size_t>(first - paragraph)];
  }
  // With bidi the letters at the ends of a range can change shape with the cut, so the range is
  // shaped and measured anew. This overwrites the visual buffer.
  Visual(chars, first, end, rtl);
  return VisualWidth(font);
}

// Splits the chars into lines: at line feeds (CR LF, LF or CR), and with word breaks at spaces
// and, in two-byte pages, before a two-byte character, within `maxWidth`. A word wider than the
// line is not split.
void BreakLines(Font& font, std::vector<Char>& chars, uint32_t format, int maxWidth, std::vector<Line>& lines) {
  lines.clear();
  const int n = static_cast<int>(chars.size());
  const bool single = (format & DT_SINGLELINE) != 0;
  // DT_SINGLELINE wins over DT_WORDBREAK, and also makes line feeds ordinary characters of no
  // width.
  const bool wrap = (format & DT_WORDBREAK) && !single;
  const bool rtl = (format & DT_RTLREADING) != 0;
  const bool twoBytePage = IsTwoBytePage(font.charset);
  int start = 0;
  while (true) {
    int end = start;
    if (single) {
      end = n;
    } else {
      while (end < n && chars[static_cast<size_t>(end)].cp != '\n' && chars[static_cast<size_t>(end)].cp != '\r') ++end;
    }
    // Paragraph [start, end).
    const bool bidi = NeedsBidi(chars, start, end, rtl);
    auto& prefix = Work().prefix;
    // One entry more than the characters: entry i is the width of the first i, and entry 0 is 0.
    prefix.resize(static_cast<size_t>(end - start + 1));
    prefix[0] = 0;
    for (int i = start; i < end; ++i)
      prefix[static_cast<size_t>(i - start + 1)] = prefix[static_cast<size_t>(i - start)] + Advance(font, chars[static_cast<size_t>(i)].cp);
    if (!wrap) {
      lines.push_back({start, end, 0});
    } else {
      // `lineStart` begins the current line and `k` is the end of what it has accepted so far.
      int lineStart = start;
      int k = start;
      while (k < end) {
        // Finds the end of the next piece: a word with the spaces after it, or less where a
        // two-byte character allows a break. "ab cd" gives "ab " and "cd".
        int next = k + 1;
        while (next < end) {
          const Char& c = chars[static_cast<size_t>(next)];
          const bool afterSpace = chars[static_cast<size_t>(next - 1)].cp == ' ' && c.cp != ' ';
          if (afterSpace || (twoBytePage && c.twoByte)) break;
          ++next;
        }
        // The first piece of a line is taken however wide it is, so every line makes progress and
        // an overlong word sticks out instead of looping for ever.
        if (k == lineStart || RangeWidth(font, chars, start, bidi, rtl, lineStart, next) <= maxWidth) {
          k = next;
          continue;
        }
        int lineEnd = k;
        while (lineEnd > lineStart && chars[static_cast<size_t>(lineEnd - 1)].cp == ' ') --lineEnd;
        lines.push_back({lineStart, lineEnd, 0});
        // The piece that did not fit opens the next line and is looked at again there. At 8 pixels
        // a character and a limit of 40, "one two" (56) breaks into characters [0, 3) and [4, 7);
        // the space belongs to neither.
        lineStart = k;
      }
      lines.push_back({lineStart, end, 0});
    }
    // Empty text also ends here, after giving one empty line.
    if (end >= n) break;
    start = end + 1;
    if (chars[static_cast<size_t>(end)].cp == '\r' && start < n && chars[static_cast<size_t>(start)].cp == '\n') ++start;
    // A break at the very end of the text opens one more empty line, so "a" with a line feed is
    // two lines high.
    if (start >= n) {
      lines.push_back({n, n, 0});
      break;
    }
  }
}

// Must run before a font is destroyed. Prepare recognises the font by its address, which a new
// font could be given again.
void ForgetLayout() { Work().font = nullptr; }

// Decodes, removes prefix marks and splits into lines with their widths, unless the layout kept is
// of the same text; the font in use.
Font& Prepare(HDC dc, const char* text, int count, int maxWidth, uint32_t format) {
  Font& font = *FontOf(dc);
  Scratch& w = Work();
  // A null text counts as empty, and a negative count means the text ends at its terminator.
  if (!text) count = 0;
  else if (count < 0) count = static_cast<int>(std::strlen(text));
  // Just the flags that change the layout are compared. Alignment, clipping and DT_CALCRECT are
  // left out, so measuring and then drawing can share one layout.
  const uint32_t flags = format & (DT_NOPREFIX | DT_SINGLELINE | DT_WORDBREAK | DT_RTLREADING);
  // The width matters only when words wrap; otherwise 0 is stored, so the same text in a different
  // rectangle still matches.
  const int width = (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE) ? maxWidth : 0;
  const auto bytes = static_cast<size_t>(count);
  if (w.font == &font && w.flags == flags && w.width == width && w.laidOut.size() == bytes &&
      (bytes == 0 || std::memcmp(w.laidOut.data(), text, bytes) == 0))
    return font;
  // The kept layout is marked invalid before its buffers are overwritten, so a failure part way
  // cannot leave a half-built one that matches.
  w.font = nullptr;
  Decode(text, count, font.charset, w.chars);
  if (!(format & DT_NOPREFIX)) {
    size_t out = 0;
    for (size_t i = 0; i < w.chars.size(); ++i) {
      // Drops the mark and keeps the character after it, unexamined: "A&B" becomes "AB" and "&&"
      // becomes "&". A mark at the very end stays as text.
      if (w.chars[i].cp == '&' && i + 1 < w.chars.size()) ++i;
      w.chars[out++] = w.chars[i];
    }
    w.chars.resize(out);
  }
  BreakLines(font, w.chars, format, maxWidth, w.lines);
  const bool rtl = (format & DT_RTLREADING) != 0;
  // Widths are taken from the drawing order, with Arabic letters in their joined forms, so
  // alignment agrees with what DrawGlyphs draws.
  for (Line& line : w.lines) {
    Visual(w.chars, line.first, line.end, rtl);
    line.width = VisualWidth(font);
  }
  w.laidOut.assign(count > 0 ? text : "", bytes);
  w.flags = flags;
  w.width = width;
  // Set last: from here on the layout counts as valid.
  w.font = &font;
  if (g_probe) {
    ++g_probe->layouts;
    g_probe->charsLaidOut += w.chars.size();
  }
  return font;
}

// ---------------------------------------------------------------------------------------------
// Pixels.

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  void Set(uint32_t m) {
    mask = m;
    // Counting the trailing zeros of 0 is undefined, so an empty mask is set apart; its channel
    // then reads and writes 0.
    shift = m ? __builtin_ctz(m) : 0;
    max = m >> shift;
  }
  // Both ways round to the nearest step. A 6-bit green (mask 0x07E0, shift 5, max 63) of 32 reads
  // as (32 x 255 + 31) / 63 = 130, and 130 goes back as (130 x 63 + 127) / 255 = 32.
  uint32_t Get8(uint32_t v) const { return max ? (((v & mask) >> shift) * 255 + max / 2) / max : 0; }
  uint32_t Put8(uint32_t c8) const { return max ? ((c8 * max + 127) / 255) << shift : 0; }
};

// A view of a context's surface for the length of one draw: the pixels are borrowed and the clip
// is narrowed by DrawTextA.
struct Target {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  int bytes = 0;
  Channel r, g, b;
  int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // right, bottom exclusive

  bool Make(HDC dc) {
    if (!dc || !dc->pixels) return false;
    bytes = static_cast<int>(dc->format.bitCount / 8);
    // Pixels of two to four bytes can be drawn on; for others DrawTextA still gives the height but
    // draws nothing.
    if (bytes < 2 || bytes > 4) return false;
    pixels = dc->pixels;
    pitch = dc->pitch;
    r.Set(dc->format.rMask);
    g.Set(dc->format.gMask);
    b.Set(dc->format.bMask);
    // The unsigned sizes are capped so that they fit the signed clip edges.
    clipRight = static_cast<int>(std::min<uint32_t>(dc->width, 1u << 30));
    clipBottom = static_cast<int>(std::min<uint32_t>(dc->height, 1u << 30));
    return true;
  }

  // Mixes a colour into one pixel. There is no bounds check here: Fill and DrawGlyphs keep x and y
  // inside the clip.
  void Blend(int x, int y, uint32_t coverage, uint32_t red, uint32_t green, uint32_t blue) {
    uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
    uint32_t v = 0;
    // Put together byte by byte, lowest first, so that three-byte pixels work and no alignment is
    // needed.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    uint32_t outR = red, outG = green, outB = blue;
    if (coverage < 255) {
      auto mix = [coverage](uint32_t dst, uint32_t src) {
        // A weighted mean rounded to nearest: white at coverage 128 over black gives (255 x 128 +
        // 127) / 255 = 128.
        return (dst * (255 - coverage) + src * coverage + 127) / 255;
      };
      outR = mix(r.Get8(v), red);
      outG = mix(g.Get8(v), green);
      outB = mix(b.Get8(v), blue);
    }
    // Bits outside the three colour masks, such as alpha, stay as they were.
    const uint32_t keep = v & ~(r.mask | g.mask | b.mask);
    const uint32_t result = keep | r.Put8(outR) | g.Put8(outG) | b.Put8(outB);
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(result >> (8 * i));
  }

  // Cuts the rectangle to the clip first, so one that lies outside fills nothing. A COLORREF holds
  // red in its lowest byte, then green, then blue.
  void Fill(int left, int top, int right, int bottom, COLORREF colour) {
    left = std::max(left, clipLeft);
    top = std::max(top, clipTop);
    right = std::min(right, clipRight);
    bottom = std::min(bottom, clipBottom);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) Blend(x, y, 255, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }
};

// Draws the code points left by the last Visual, moving the pen by each glyph's advance.
void DrawGlyphs(Font& font, Target& target, int x, int baseline, COLORREF colour) {
  const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  for (uint32_t cp : Work().visual) {
    if (ZeroWidth(cp)) continue;
    const Glyph& g = font.Get(font.GlyphIndex(cp));
    const int64_t left = static_cast<int64_t>(x) + g.left;
    // The glyph's top is counted upwards from the baseline and the surface's rows downwards, hence
    // the subtraction. 64 bits keep far-off positions from overflowing before they are clipped.
    const int64_t top = static_cast<int64_t>(baseline) - g.top;
    for (int gy = 0; gy < g.rows; ++gy) {
      const int64_t py = top + gy;
      if (py < target.clipTop || py >= target.clipBottom) continue;
      // The pool's address is taken after Get, which may have grown and moved it.
      const uint8_t* row = font.pool.data() + g.offset + static_cast<size_t>(gy) * static_cast<size_t>(g.width);
      for (int gx = 0; gx < g.width; ++gx) {
        const int64_t px = left + gx;
        if (px < target.clipLeft || px >= target.clipRight || row[gx] == 0) continue;
        target.Blend(static_cast<int>(px), static_cast<int>(py), row[gx], red, green, blue);
      }
    }
    x += g.advance;
  }
}

// Limits a coordinate to 2^30 either way, which leaves room in an int to add a cell height or an
// advance.
int64_t ClampInt(int64_t v) { return std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30); }

}  // namespace

// Gives the number of faces the file declares, which may be more than the one opened, and reads
// the file if its name is new.
long FacesInFontFile(const char* path) {
  if (!path) return 0;
  const FontFile* file = OpenFile(path);
  return file ? file->facesInFile : 0;
}

bool IsFontClamped(HFONT font) {
  auto found = Fonts().find(font);
  return found != Fonts().end() && found->second->clamped;
}

// The probe is not owned: it must outlive its use here, or be taken away by passing null.
void SetTextProbe(TextProbe* probe) { g_probe = probe; }

namespace {

// Counts the registration only when the file holds a face, and gives the number of faces opened,
// or 0 for failure as GDI does.
int Register(const std::string& path, const FontFile* file) {
  if (!file) return 0;
  ++Registrations()[path];
  return static_cast<int>(file->faces.size());
}

}  // namespace

int AddFontResourceA(const char* path) { return path ? Register(path, OpenFile(path)) : 0; }

// Takes `fd` on every path: it is closed here or by ReadFontFile. Unlike AddFontResourceA it does
// not settle for what the name gave before: the file's identity decides, so a replaced file is
// read anew.
int AddFontResourceDescriptor(const std::string& path, int fd, int* readFailure) {
  if (readFailure) *readFailure = 0;
  if (fd < 0) return 0;
  if (!Library()) {
    ::close(fd);
    return 0;
  }
  return Register(path, ReadFontFile(path, fd, readFailure));
}

bool RemoveFontResourceA(const char* path) {
  if (!path) return false;
  auto found = Registrations().find(path);
  if (found == Registrations().end()) return false;
  // Only the registration goes. The file's bytes stay in the tables, and fonts made from it keep
  // working.
  if (--found->second <= 0) Registrations().erase(found);
  return true;
}

intptr_t SendMessageA(uint32_t, uint32_t, uintptr_t, intptr_t) { return 0; }

// Gives 0 when no face can be found or opened. The caller owns the font until DeleteObject.
HFONT CreateFontIndirectA(const LOGFONTA& log, const char* blockFile) {
  std::unique_ptr<Font> font = Create(log, blockFile);
  if (!font) return 0;
  const HFONT handle = g_nextHandle++;
  // Should the counter come round to 0, it is skipped, as 0 means no font.
  if (g_nextHandle == 0) g_nextHandle = 1;
  Fonts()[handle] = std::move(font);
  return handle;
}

// The layout goes first because it refers to the font by address. Contexts that still hold the
// handle draw with the stock font from then on.
bool DeleteObject(HFONT font) {
  ForgetLayout();
  return Fonts().erase(font) != 0;
}

HFONT SelectObject(HDC dc, HFONT font) {
  if (!dc) return 0;
  const HFONT previous = dc->font;
  // A handle that names no font selects 0, and so the stock font.
  dc->font = Fonts().count(font) ? font : 0;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!dc) return 0;
  const COLORREF previous = dc->textColor;
  // Only the three colour bytes are kept; the top byte of a COLORREF is dropped.
  dc->textColor = colour & 0xFFFFFF;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!dc) return 0;
  const COLORREF previous = dc->bkColor;
  dc->bkColor = colour & 0xFFFFFF;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  // 0 reports failure, and an unknown mode leaves the current one in place.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  if (!dc || !metrics) return false;
  const Font& font = *FontOf(dc);
  *metrics = TEXTMETRICA{};
  metrics->tmHeight = font.cell;
  metrics->tmAscent = font.ascent;
  metrics->tmDescent = font.descent;
  metrics->tmAveCharWidth = font.aveWidth;
  metrics->tmMaxCharWidth = font.maxWidth;
  metrics->tmWeight = font.weight;
  metrics->tmItalic = font.italic ? 1 : 0;
  metrics->tmCharSet = font.charset;
  return true;
}

// Measures the text as one line from left to right: prefix marks count as characters and line
// feeds take no width. The height is the font's cell even for empty text. A negative count is
// refused here, while DrawTextA takes it to mean a terminated string.
bool GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (!dc || !size || count < 0 || (!text && count > 0)) return false;
  Font& font = *FontOf(dc);
  Scratch& w = Work();
  Decode(text, count, font.charset, w.measured);
  Visual(w.measured, 0, static_cast<int>(w.measured.size()), false);
  size->cx = VisualWidth(font);
  size->cy = font.cell;
  return true;
}

// Lays the text out, then either measures it into `rect` or draws it line by line. Gives the
// height of all lines, whether or not any could be drawn.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format) {
  if (!dc || !rect) return 0;
  const int maxWidth = static_cast<int>(ClampInt(int64_t{rect->right} - rect->left));
  Font& font = Prepare(dc, text, count, maxWidth, format);
  Scratch& w = Work();
  const int lineCount = static_cast<int>(w.lines.size());
  const int height = static_cast<int>(ClampInt(int64_t{lineCount} * font.cell));
  // Moves only the right and bottom edges, to the widest line and the full height, and draws
  // nothing.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& line : w.lines) widest = std::max(widest, line.width);
    rect->right = static_cast<int32_t>(ClampInt(int64_t{rect->left} + widest));
    rect->bottom = static_cast<int32_t>(ClampInt(int64_t{rect->top} + height));
    return height;
  }
  if (g_probe && g_probe->watched && text &&
      std::string_view(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count)) == g_probe->watched)
    ++g_probe->watchedDraws;
  Target target;
  if (!target.Make(dc)) return height;
  // Narrows the clip to the rectangle. With DT_NOCLIP the surface's own edges still hold.
  if (!(format & DT_NOCLIP)) {
    target.clipLeft = std::max(target.clipLeft, rect->left);
    target.clipTop = std::max(target.clipTop, rect->top);
    target.clipRight = std::min(target.clipRight, rect->right);
    target.clipBottom = std::min(target.clipBottom, rect->bottom);
  }
  int64_t y = rect->top;
  // Vertical alignment applies to single-line text alone. In a rectangle from 0 to 40 with a cell
  // of 16, the bottom setting gives y = 24 and the centred one y = 12.
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM) y = int64_t{rect->bottom} - font.cell;
    else if (format & DT_VCENTER) y = rect->top + (int64_t{rect->bottom} - rect->top - font.cell) / 2;
  }
  const bool rtl = (format & DT_RTLREADING) != 0;
  for (const Line& line : w.lines) {
    int64_t x = rect->left;
    // Each line is aligned by its own width. One wider than the rectangle starts left of it when
    // centred or right-aligned, and the clip cuts it.
    if (format & DT_RIGHT) x = int64_t{rect->right} - line.width;
    else if (format & DT_CENTER) x = rect->left + (int64_t{rect->right} - rect->left - line.width) / 2;
    // The lines go downwards, so once one starts below the clip the rest do too.
    if (y >= target.clipBottom) break;
    // A line wholly above the clip is passed over without shaping or drawing, but y still moves
    // on.
    if (y + font.cell > target.clipTop) {
      x = ClampInt(x);
      // The background is painted behind the line's own width, not across the rectangle, and
      // before the glyphs, which blend with it.
      if (dc->bkMode == OPAQUE)
        target.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(ClampInt(x + line.width)),
                    static_cast<int>(ClampInt(y + font.cell)), dc->bkColor);
      // The layout keeps widths but not drawing order, so each line's order is worked out again
      // just before DrawGlyphs reads it.
      Visual(w.chars, line.first, line.end, rtl);
      DrawGlyphs(font, target, static_cast<int>(x), static_cast<int>(ClampInt(y + font.ascent)), dc->textColor);
    }
    y += font.cell;
  }
  return height;
}

// The stock font is dropped so that the next use makes it from the new file; the layout goes first
// as it may refer to that font. Fonts made earlier keep their faces.
void SetDefaultFontFile(const std::string& path) {
  ForgetLayout();
  DefaultFile() = path;
  StockFont().reset();
}

std::vector<LaidOutLine> LayOutForTests(HDC dc, const char* text, int count, int width, uint32_t format) {
  Prepare(dc, text, count, width, format);
  std::vector<LaidOutLine> out;
  Scratch& w = Work();
  const std::vector<Line> lines = w.lines;
  for (const Line& line : lines) {
    LaidOutLine l;
    if (line.first < line.end) {
      l.firstByte = w.chars[static_cast<size_t>(line.first)].byte;
      const Char& last = w.chars[static_cast<size_t>(line.end - 1)];
      // Counts source bytes from the first character to the end of the last, removed prefix marks
      // between them included: "A&B" gives 3 bytes for two characters.
      l.byteCount = last.byte + last.len - l.firstByte;
    } else if (line.first < static_cast<int>(w.chars.size())) {
      l.firstByte = w.chars[static_cast<size_t>(line.first)].byte;
    }
    l.width = line.width;
    Visual(w.chars, line.first, line.end, (format & DT_RTLREADING) != 0);
    l.visual = w.visual;
    out.push_back(std::move(l));
  }
  return out;
}

// Decodes into a vector of its own, so the kept layout is not disturbed.
std::u32string DecodeForTests(const char* text, int count, uint8_t charset) {
  std::vector<Char> chars;
  Decode(text, count, charset, chars);
  std::u32string out;
  for (const Char& c : chars) out.push_back(static_cast<char32_t>(c.cp));
  return out;
}

// Forgets the layout before the fonts it may refer to. The code pages, the FreeType library and
// the handle counter stay, so handles from before the reset are not given out again straight away.
void ResetForTests() {
  ForgetLayout();
  Fonts().clear();
  StockFont().reset();
  Registrations().clear();
  Files().clear();
  FilesById().clear();
  DefaultFile() = "DejaVuSans.ttf";
}

}  // namespace platform::gdi
