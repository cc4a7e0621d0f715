/*
 * Loads TGA pictures into a surface, refusing what it cannot show before taking memory for it. The
 * header reader leaves the stream at the first pixel byte, and LoadTgaPixels must be called with
 * it there. That function checks format, size and the bytes left, then creates the surface, locks
 * it and has ReadTgaPixels fill it. Pixel bytes are stored as the file has them, so the surface's
 * pixel size must match the header's. A file that ends early still counts as loaded.
 */
#include "gfx/TgaFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Surface.h"
#include "platform/Platform.h"

namespace {

// Low byte first, whatever the machine's own order: bytes 0x00, 0x04 give 1024.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// False on a short read, though the bytes that did arrive are already in `to`.
bool ReadBytes(std::istream& in, uint8_t* to, size_t n) {
  in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount()) == n;
}

// Surface row of file row `fileRow`: files stored bottom row first fill the surface upwards.
uint32_t SurfaceRow(const TgaHeader& h, uint32_t fileRow) {
  return (h.descriptor & TgaHeader::kTopToBottom) ? fileRow : h.height - 1u - fileRow;
}

}  // namespace

CPixelFormat TgaHeader::GetPixelFormat() const {
  // Depths not listed get a default format, which LoadTgaPixels refuses when its flags are 0.
  switch (bitsPerPixel) {
    case 8: return CPixelFormat(PixelFormatId::Palette8);
    case 15:
    case 16:
      return CPixelFormat(colourMapType != 0 ? PixelFormatId::Palette16 : PixelFormatId::R5G5B5);
    case 24: return CPixelFormat(PixelFormatId::R8G8B8);
    case 32: return CPixelFormat(PixelFormatId::A8R8G8B8);
    default: return CPixelFormat();
  }
}

// Types 1 and 2 hold plain rows; 9 and 10 hold the same kinds of picture in run-length packets.
bool TgaHeader::HasKnownType() const {
  return imageType == 1 || imageType == 2 || imageType == 9 || imageType == 10;
}

bool ReadTgaHeader(std::istream& in, TgaHeader& h) {
  uint8_t b[18];
  if (!ReadBytes(in, b, sizeof b)) return false;
  h.idLength = b[0];
  h.colourMapType = b[1];
  h.imageType = b[2];
  h.colourMapFirst = Read16(b + 3);
  h.colourMapLength = Read16(b + 5);
  h.colourMapEntryBits = b[7];
  h.xOrigin = Read16(b + 8);
  h.yOrigin = Read16(b + 10);
  h.width = Read16(b + 12);
  h.height = Read16(b + 14);
  h.bitsPerPixel = b[16];
  h.descriptor = b[17];
  // The pixels follow the id field and the colour map, whichever the picture's type.
  uint64_t skip = h.idLength;
  // Entry sizes round up to whole bytes: 256 entries of 15 bits take 512 bytes.
  if (h.colourMapType != 0) skip += uint64_t{h.colourMapLength} * ((h.colourMapEntryBits + 7u) / 8u);
  if (skip != 0) {
    in.seekg(static_cast<std::streamoff>(skip), std::ios::cur);
    if (!in) return false;
  }
  return true;
}

// The surface must already be locked, and may be larger than the picture, which then fills its top
// left corner. False means nothing was read.
bool ReadTgaPixels(std::istream& in, const TgaHeader& h, CSurface& surface) {
  if (!h.HasKnownType() || surface.buffer == nullptr) return false;
  const uint32_t pixelBytes = (h.bitsPerPixel + 7u) / 8u;
  if (pixelBytes == 0 || surface.BytesPerPixel() != pixelBytes || surface.width < h.width ||
      surface.height < h.height) {
    return false;
  }
  const size_t rowBytes = size_t{h.width} * pixelBytes;
  if (h.imageType == 1 || h.imageType == 2) {
    for (uint32_t row = 0; row < h.height; ++row) {
      // Missing data ends the loop without an error; rows not reached keep what they held, which
      // is black after Create.
      if (!ReadBytes(in, surface.Row(static_cast<int32_t>(SurfaceRow(h, row))), rowBytes)) break;
    }
    return true;
  }
  // Run-length packets cross rows: each is written straight into the surface's rows, row by row.
  const size_t total = size_t{h.width} * h.height;
  uint8_t pixel[4];
  size_t done = 0;
  while (done < total) {
    uint8_t packet;
    if (!ReadBytes(in, &packet, 1)) break;
    // A packet never runs past the picture.
    size_t left = std::min<size_t>((packet & 0x7Fu) + 1u, total - done);
    // The low seven bits hold the count less one: 0x85 repeats one pixel 6 times, 0x05 is followed
    // by 6 separate pixels.
    const bool repeat = (packet & 0x80) != 0;
    if (repeat && !ReadBytes(in, pixel, pixelBytes)) break;
    bool complete = true;
    while (left > 0 && complete) {
      const size_t column = done % h.width;
      // Stops at the row's end, because the next file row may lie above this one in the surface.
      // At width 4 with 2 pixels done, a packet of 6 writes 2 here and 4 in the next row.
      const size_t n = std::min<size_t>(left, h.width - column);
      uint8_t* to = surface.Row(static_cast<int32_t>(SurfaceRow(h, static_cast<uint32_t>(done / h.width)))) +
                    column * pixelBytes;
      if (repeat) {
        for (size_t i = 0; i < n; ++i) std::memcpy(to + i * pixelBytes, pixel, pixelBytes);
      } else {
        complete = ReadBytes(in, to, n * pixelBytes);
      }
      done += n;
      left -= n;
    }
    if (!complete) break;
  }
  return true;
}

TgaLoad LoadTgaFile(const std::string& path, CMipMapSurface& surface) {
  std::string error;
  const std::unique_ptr<std::istream> in = platform::OpenRegularFileInput(path, kTgaMaxFileBytes, error);
  if (!in) return TgaLoad::kCannotOpen;
  return LoadTgaStream(*in, surface);
}

TgaLoad LoadTgaStream(std::istream& in, CMipMapSurface& surface) {
  TgaHeader h;
  // An unreadable header gives the same result as a file that does not open.
  if (!ReadTgaHeader(in, h)) return TgaLoad::kCannotOpen;
  return LoadTgaPixels(in, h, surface);
}

TgaLoad LoadTgaPixels(std::istream& in, const TgaHeader& h, CMipMapSurface& surface) {
  const CPixelFormat format = h.GetPixelFormat();
  // Tested first, so a palette format is reported as kPalette even when its type or size would be
  // refused too.
  if (format.flags & CPixelFormat::kPalette) return TgaLoad::kPalette;
  if (format.flags == 0 || !h.HasKnownType() || h.width == 0 || h.height == 0) return TgaLoad::kUnsupported;
  if (h.width > kTgaMaxSide || h.height > kTgaMaxSide) return TgaLoad::kTooLarge;
  // A run-length packet gives at most 128 pixels: a picture that even fully packed could not come
  // out of the bytes left is refused before its memory is taken (a short file still loads).
  const std::streampos at = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(at);
  // tellg gives -1 when the stream cannot tell its position, and skipping a colour map longer than
  // the file can leave `at` past the end.
  if (at < 0 || end < at || !in) return TgaLoad::kUnsupported;
  const uint64_t pictureBytes = uint64_t{h.width} * h.height * ((h.bitsPerPixel + 7u) / 8u);
  // A packet's own bytes make the true ratio lower than 128, so the bound refuses no complete
  // picture. At 1024 x 1024 and 24 bits, 3,145,728 bytes need at least 24,576 left, less what
  // kTgaSmallPicture allows.
  if (pictureBytes > kTgaSmallPicture + 128 * static_cast<uint64_t>(end - at)) return TgaLoad::kUnsupported;
  // Refusals above leave the surface as it was; from here its former picture is gone. Pitch 0
  // makes rows exactly one width long.
  surface.Create(h.width, h.height, format, 0, 1);
  CSurfaceLock lock(surface, CSurfaceLock::kWrite);
  if (!lock.Ok() || !ReadTgaPixels(in, h, surface)) return TgaLoad::kUnsupported;
  return TgaLoad::kOk;
}
