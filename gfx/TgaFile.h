// Truevision TGA pictures: the header, the pixel reader (uncompressed and run-length, rows stored
// either way up) and a loader that reads a whole file into a surface of the picture's own format.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "gfx/PixelFormat.h"

class CSurface;
class CMipMapSurface;

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t imageType = 0;
  uint16_t colourMapFirst = 0;
  uint16_t colourMapLength = 0;
  uint8_t colourMapEntryBits = 0;
  uint16_t xOrigin = 0;
  uint16_t yOrigin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t descriptor = 0;  // bit 0x20: rows stored top to bottom

  static constexpr uint8_t kTopToBottom = 0x20;

  // "palette8", "palette16", "r5g5b5", "r8g8b8", "a8r8g8b8" by depth; a cleared format otherwise.
  CPixelFormat GetPixelFormat() const;
  // Image types 1 and 2 (uncompressed), 9 and 10 (run-length).
  bool HasKnownType() const;
};

// The largest width or height the loader accepts: a screen is at most 1024x768, a cube face at most
// 1024 texels and a mini-game picture 800x600; twice a screen's width leaves a wide margin.
inline constexpr uint32_t kTgaMaxSide = 2048;
// Pictures of more bytes than this must find at least 1/128 of them in the file.
inline constexpr uint64_t kTgaSmallPicture = 64 * 1024;
// The largest file the loader opens: the largest picture run-length coded at its worst (a packet
// byte before every 4-byte pixel), with room for its header, colour map and footer.
inline constexpr uint64_t kTgaMaxFileBytes = uint64_t{kTgaMaxSide} * kTgaMaxSide * 5 + (uint64_t{1} << 20);

// Reads the 18 header bytes, then skips the id field and any colour map, so that the stream stands
// at the pixels. False when the stream ends first.
bool ReadTgaHeader(std::istream& in, TgaHeader& header);

// Reads the pixels into a locked surface of the picture's own size and depth (top row first in
// the surface whichever way the file stores them). Run-length packets never reach past the
// picture; a short file leaves the rest of the surface as it was. False, with nothing written,
// for an unknown type or a surface that does not match.
bool ReadTgaPixels(std::istream& in, const TgaHeader& header, CSurface& surface);

enum class TgaLoad {
  kOk,
  kCannotOpen,   // missing or unreadable file, or a file shorter than its header
  kPalette,      // a colour-mapped picture (palette formats are not loaded)
  kUnsupported,  // unknown image type, depth, a size of 0, or a file far too short for its size
  kTooLarge,     // a side over kTgaMaxSide (refused from the header, before any pixel is read)
};

// Reads a true-colour TGA file into `surface`, created in the picture's own format and size.
// Every refusal happens before `surface` is touched.
TgaLoad LoadTgaFile(const std::string& path, CMipMapSurface& surface);
// The same from an open stream.
TgaLoad LoadTgaStream(std::istream& in, CMipMapSurface& surface);
// The same with the header already read, the stream standing at the pixels.
TgaLoad LoadTgaPixels(std::istream& in, const TgaHeader& header, CMipMapSurface& surface);
