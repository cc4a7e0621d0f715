// What every JPEG decode of the program is held to, whichever reader runs it.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

namespace platform {

// A progressive picture is gone over whole at every one of its scans, so its cost grows with its
// pixels times its scans whatever its size in bytes. Encoders write about ten scans: a picture
// may have this many pixel-scans (a hundred scans of a 1024x1024 face, about a tenth of a second
// of decoding), and never more than kJpegMaxScans whatever its size.
inline constexpr uint64_t kJpegMaxScanPixels = uint64_t{1024} * 1024 * 100;
inline constexpr int kJpegMaxScans = 500;
// The decoder's own buffers: a picture within the side caps below needs far less (a 2048x2048
// progressive picture's coefficients take 25 MB).
inline constexpr long kJpegMaxDecoderMemory = 64L * 1024 * 1024;

// The scans a picture of width x height may hold: at least 1, at most kJpegMaxScans.
int JpegMostScans(uint32_t width, uint32_t height);

// Holds a created decompression object to those limits and to pictures of at most `maxSide`
// pixels a side, and ends its decode at a quit request. Each stops the decode through the
// object's error exit, with a message of its own (see IsJpegRefusal); the error manager must be in
// place first. The limits stay with the object across jpeg_abort_decompress.
void LimitJpegDecode(jpeg_decompress_struct& info, uint32_t maxSide);
// To call after jpeg_read_header, before jpeg_start_decompress: refuses a picture wider or higher
// than the side given to LimitJpegDecode before any of its memory is taken. Given the rest of the
// stream after the header (a picture held in memory), a picture of more scans than it may hold is
// refused too, from its markers, before any scan is decoded.
void CheckJpegPicture(jpeg_decompress_struct& info, const uint8_t* rest = nullptr, size_t restBytes = 0);
// Whether a message code is one of these refusals rather than the library's own.
bool IsJpegRefusal(int messageCode);

}  // namespace platform
