// What every JPEG decode of the program is held to, whichever reader runs it.
#pragma once

struct jpeg_decompress_struct;

namespace platform {

// A progressive picture is gone over whole at every one of its scans, so its cost grows with the
// scans it holds whatever its size in bytes. Encoders write about ten; past this many the picture
// is refused.
inline constexpr int kJpegMaxScans = 500;
// The decoder's own buffers: a corrupt header can ask for gigabytes of coefficients.
inline constexpr long kJpegMaxDecoderMemory = 512L * 1024 * 1024;

// Holds a created decompression object to those limits and ends its decode at a quit request.
// Either stops the decode through the object's error exit, with a message of its own; the error
// manager must be in place first. The limits stay with the object across jpeg_abort_decompress.
void LimitJpegDecode(jpeg_decompress_struct& info);

}  // namespace platform
