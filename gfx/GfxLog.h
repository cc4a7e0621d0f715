// The one place through which the picture and sprite-file code reports problems; it forwards to
// the game's warning log once that exists.
#pragma once

#include <cstdarg>
#include <cstdio>

__attribute__((format(printf, 1, 2))) inline void GfxLog_Warning(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "<<< erreur : %s >>>\n", text);
}
