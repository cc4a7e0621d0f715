#include "app/DebugStream.h"

#include "platform/Platform.h"

CDebugStreamBuf::LineSink CDebugStreamBuf::SetSink(LineSink sink) {
  const LineSink previous = sink_;
  sink_ = sink ? sink : &platform::DebugOutput;
  return previous;
}

CDebugStreamBuf::int_type CDebugStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  line_[length_++] = ch;
  // A long line goes out in pieces of kCapacity - 1 characters.
  if (ch == '\n' || length_ == kCapacity - 1) Hand();
  return c;
}

void CDebugStreamBuf::Hand() {
  line_[length_] = '\0';
  length_ = 0;
  sink_(line_);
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
