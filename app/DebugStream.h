// The engine's debug stream: formatted output gathered line by line and handed to a line sink
// (the standard error stream by default) at every line feed, or when a line fills the buffer (cut
// between characters), shown printable (PrintableText) but for the line feed that ends it.
#pragma once

#include <ostream>
#include <streambuf>

class CDebugStreamBuf : public std::streambuf {
 public:
  static constexpr int kCapacity = 1024;  // one line, its terminating NUL included
  using LineSink = void (*)(const char* line);

  explicit CDebugStreamBuf(LineSink sink) : sink_(sink) {}
  LineSink SetSink(LineSink sink);

 protected:
  int_type overflow(int_type c) override;

 private:
  // Hands on the first `count` characters gathered and keeps the rest.
  void Hand(int count);

  LineSink sink_;
  char line_[kCapacity] = {};
  int length_ = 0;
};

// The stream every module writes its debug lines to.
std::ostream& GetDebugStream();
// Replaces the stream's line sink (null restores the default) and returns the previous one.
CDebugStreamBuf::LineSink SetDebugLineSink(CDebugStreamBuf::LineSink sink);
