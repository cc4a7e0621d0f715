#include "app/DebugStream.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/Format.h"
#include "platform/Platform.h"

CDebugStreamBuf::LineSink CDebugStreamBuf::SetSink(LineSink sink) {
  const LineSink previous = sink_;
  sink_ = sink ? sink : &platform::DebugOutput;
  return previous;
}

namespace {

// How many bytes at the end of `text` start a UTF-8 sequence that is not complete yet.
int OpenSequence(const char* text, int length) {
  int back = 0;
  while (back < 3 && back < length && (static_cast<unsigned char>(text[length - 1 - back]) & 0xC0u) == 0x80u) ++back;
  if (back == length) return 0;
  const auto lead = static_cast<unsigned char>(text[length - 1 - back]);
  const int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return needed > back + 1 ? back + 1 : 0;
}

}  // namespace

CDebugStreamBuf::int_type CDebugStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  line_[length_++] = ch;
  if (ch == '\n') {
    Hand(length_);
  } else if (length_ == kCapacity - 1) {
    // A long line goes out in pieces of at most kCapacity - 1 characters, never cut inside a
    // character.
    const int open = OpenSequence(line_, length_);
    Hand(length_ - open);
  }
  return c;
}

void CDebugStreamBuf::Hand(int count) {
  // What a line holds may come from outside (a path, a file's bytes): it reaches the error stream,
  // perhaps a terminal, shown printable; the line feed that ends it is the stream's own.
  const bool fed = count > 0 && line_[count - 1] == '\n';
  std::string shown = PrintableText(std::string_view(line_, static_cast<size_t>(fed ? count - 1 : count)));
  if (fed) shown += '\n';
  std::memmove(line_, line_ + count, static_cast<size_t>(length_ - count));
  length_ -= count;
  sink_(shown.c_str());
}

namespace {
// Built on first use and never destroyed, so that writers running during static destruction
// still find it.
CDebugStreamBuf& Buffer() {
  static auto* buffer = new CDebugStreamBuf(&platform::DebugOutput);
  return *buffer;
}
}  // namespace

std::ostream& GetDebugStream() {
  static auto* stream = new std::ostream(&Buffer());
  return *stream;
}

CDebugStreamBuf::LineSink SetDebugLineSink(CDebugStreamBuf::LineSink sink) {
  return Buffer().SetSink(sink);
}
