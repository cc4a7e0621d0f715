// printf-style formatting into a string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

std::string FormatTextV(const char* format, std::va_list args);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text from outside the program (a path, a file's bytes) as it may be shown on a terminal or in
// a log line: control characters (tabs aside), those of UTF-8 (U+0080 to U+009F) among them, and
// every byte that is not part of valid UTF-8 become '?'; valid UTF-8 is kept.
std::string PrintableText(std::string_view text);
