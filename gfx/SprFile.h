// Sprite bank files: loading SPR and SPW files into a caller's buffer (checked, then converted in
// place for the display by the sprite library), and the save thumbnail's SPR writer (colours
// quantised to 256 by median cut, lines run-length coded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

inline constexpr size_t kSprTagBytes = 8;

// Caps on what a bank file may hold, checked before its body is read. The largest bank a game
// shows at once is a few full-screen pictures of the largest screen (1024 x 768 x 4 bytes is 3 MB);
// 64 MB holds twenty of them. A travel video's overlay set has a sprite per frame: 16,384 is over
// nine minutes at 30 frames a second. An animation bank covers the cube's six faces of 1024 x 1024:
// 128 MB is five such cubes at 4 bytes a pixel, and 16,384 frames as many as an overlay set.
inline constexpr uint64_t kSprBankMaxBytes = uint64_t{64} << 20;
inline constexpr uint32_t kSprBankMaxRecords = 16384;
inline constexpr uint64_t kSpwBankMaxBytes = uint64_t{128} << 20;
inline constexpr uint32_t kSpwBankMaxFrames = 16384;
// Bytes a file may hold past what its records can fill: padding a tool may leave behind them.
inline constexpr uint64_t kSprBankSlackBytes = uint64_t{64} << 10;

// Reads the SPR file at `path` into `buffer` (which holds `capacity` bytes; the file less its tag
// must fit), checks the body and converts it for the current pixel mode. Returns 0, 3 (cannot
// open or read, the buffer is too small, or a quit request came while reading) or 4 (wrong tag, or
// a body that is no sprite bank). The tag, the head, the table and each record's head are read
// first: a file over the caps above, or larger than its records can fill at the sizes their heads
// give (and the slack), is refused with 4 and one warning before the rest of its body is read.
// Each byte of the file is read once, in steps that each ask for a quit request first.
int32_t Spr_LoadBank(const std::string& path, void* buffer, size_t capacity);
// The same for an SPW animation bank.
int32_t Spw_LoadBank(const std::string& path, void* buffer, size_t capacity);

// A bank file read whole into a buffer of its own.
struct SprBankRead {
  std::unique_ptr<uint8_t[]> buffer;  // null unless the result is 0
  size_t fileBytes = 0;               // the buffer's size: the file's, its tag included
  int32_t result = 0;                 // as Spr_LoadBank's, or 7 when there is no memory for it
  // Over a cap of its kind (4), or a read of the file failed (3): the loader's one warning has
  // told it.
  bool refused = false;
  int readFailure = 0;  // the failed read's cause (errno), 0 when no read failed
};
// Reads the SPR (or, with `animation`, SPW) bank file open as `file` (at its start) as
// Spr_LoadBank does, into a buffer sized by its checked head; `path` names it in warnings. A read
// that fails with `toldReadFailure` (the cause its holder's last read of the file failed with, and
// told) refuses the bank without a warning.
SprBankRead Spr_ReadBank(std::istream& file, const std::string& path, bool animation, int toldReadFailure = 0);

// Checks a body of `size` bytes read from a sprite (or, with `animation`, an SPW) file and converts
// it in place for the current pixel mode: 0, or 4 when the body is no bank of that kind.
int32_t Spr_PrepareBody(void* body, size_t size, bool animation);

// The conversions a body with these flags needs in pixel mode `mode`, in the order they run.
enum class SprConversion { k32To16, k32To64, kPal32, kPal16 };
struct SprConversionList {
  int count = 0;
  SprConversion items[4] = {};
};
SprConversionList Spr_ConversionsFor(uint32_t flags, uint32_t mode, bool animation);

// Writes the SPR body (without its tag) of one sprite made from a 32-bit image (bytes blue, green,
// red, unused; rows `stride` pixels apart, or `width` when stride is 0) into `out`, which holds
// `capacity` bytes. Returns the body's size, 0 when nothing could be encoded (fewer than two rows
// or columns, a stride below the width, or a body that would not fit), or 7 when the work buffer
// cannot be allocated.
size_t Spr_MakeFromImage(const uint32_t* image, uint8_t* out, size_t capacity, uint32_t width,
                         uint32_t height, uint32_t stride);

// The steps of Spr_MakeFromImage, on the module's fixed tables.
// Histogram of 32768 keys ((red >> 3) x 1024 + (green >> 3) x 32 + (blue >> 3)) and the palette.
void Spr_BuildPalette(const uint32_t* image, uint32_t width, uint32_t height, uint32_t stride);
// Splits the keys of `histogram` into at most `colours` boxes; writes their colours (blue, green,
// red) to `palette` and the nearest made colour of every key to the module's key map. Returns the
// number of boxes.
uint32_t Spr_MedianCut(uint32_t colours, const uint32_t* histogram, uint8_t (*palette)[3]);
// One palette index per pixel (rows `stride` bytes apart in `indices`).
void Spr_MapPixels(uint8_t* indices, const uint32_t* image, uint32_t width, uint32_t height,
                   uint32_t stride);
// Writes the sprite record (header, line offsets, coded lines) of an index image whose pixels are
// visible by `image`; returns its size, or 0 when the image has fewer than two rows or columns or
// the record would not fit in `capacity`.
size_t Spr_EncodeRle(const uint8_t* indices, const uint32_t* image, uint32_t width,
                     uint32_t height, uint32_t stride, uint8_t* out, size_t capacity);

// The module's tables after Spr_BuildPalette (for callers that inspect the quantisation).
const uint32_t* Spr_Histogram();
// 256 entries of 4 bytes: blue, green, red, 0.
const uint8_t* Spr_Palette();
uint8_t Spr_KeyIndex(uint32_t key);

// A pixel of a 32-bit image is visible when one of its blue, green and red bytes is 8 or more.
inline bool Spr_PixelVisible(uint32_t pixel) { return (pixel & 0x00F8F8F8u) != 0; }

// Codes one line of runs: `visible` says which of the `width` pixels are shown and `pixels` holds
// `pixelBytes` bytes for each of them. Writes the control bytes, each visible run's pixel bytes and
// the end byte 0x00 to `out`; returns the bytes written, or SIZE_MAX when `capacity` is too small.
size_t Spr_CodeLine(const uint8_t* visible, const uint8_t* pixels, uint32_t pixelBytes,
                    uint32_t width, uint8_t* out, size_t capacity);
