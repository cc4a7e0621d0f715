// JPEG pictures decoded into surfaces through libjpeg's version-62 interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CSurface;

// Decodes a JPEG file into a 24-bit "b8g8r8" surface (bytes red, green, blue), locking it unless
// its holder has: a picture shorter than the surface is centred vertically, and a picture larger
// than the surface is cut at its right and bottom edges. A missing file leaves the surface as it
// was. A corrupt or truncated file is reported as a warning and gives false (rows already decoded
// stay in the surface), as does a picture whose decoding would need more than 512 MB; a surface of
// another depth gives false and is left untouched.
bool LoadJpegToSurface(const std::string& path, CSurface& surface);
// The largest JPEG file opened.
inline constexpr uint64_t kJpegMaxFileBytes = uint64_t{256} << 20;
// The same from an open file; `name` is only for the messages.
bool LoadJpegFileToSurface(std::FILE* file, const char* name, CSurface& surface);
