/*
 * Formats printf-style text into strings sized to fit, and filters outside text for display.
 * Formatting measures first and writes second, and the variadic form only packs its arguments for
 * the `va_list` one. The filter walks its input one UTF-8 sequence at a time, with a local decoder
 * deciding how many bytes belong together.
 */
#include "app/Format.h"

#include <cstdio>

std::string FormatTextV(const char* format, std::va_list args) {
  if (!format) return {};
  std::va_list measure;
  // Measuring uses up the list it reads, so it works on a copy and leaves `args` for the writing
  // call.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  // The extra byte holds the terminator vsnprintf writes; the last resize drops it.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string FormatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte starts none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// a sequence cut short).
size_t Utf8Sequence(std::string_view text, char32_t& point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  // E0 80 80 passes the lead and continuation tests but decodes to 0, below 0x800, so it is
  // refused as overlong; ED A0 80 gives 0xD800, a surrogate.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    char32_t point = 0;
    const size_t length = Utf8Sequence(text, point);
    const bool control = (point < 0x20 && point != '\t') || (point >= 0x7F && point <= 0x9F);
    if (length == 0 || control)
      shown += '?';
    else
      shown.append(text.substr(0, length));
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return shown;
}
