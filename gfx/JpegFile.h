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
// stay in the surface), as does a file, a picture or a count of scans over the caps below (refused
// before any row is decoded); a surface of another depth gives false and is left untouched.
bool LoadJpegToSurface(const std::string& path, CSurface& surface);
// The largest picture side: a screen is at most 1024x768, so twice its width leaves a wide margin.
inline constexpr uint32_t kJpegPictureMaxSide = 2048;
// The largest JPEG file opened: a picture at the side cap coded at its costliest (noise at quality
// 100, 4:4:4) takes about 8 MB.
inline constexpr uint64_t kJpegMaxFileBytes = uint64_t{32} << 20;
// The same from an open file; `name` is only for the messages.
bool LoadJpegFileToSurface(std::FILE* file, const char* name, CSurface& surface);
