// The platform's input stream over a file: what it reads of the file for each read and seek, and
// that what it gives is the file's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/TempFolder.h"

namespace {

std::vector<size_t> g_reads;
void CountRead(size_t bytes) { g_reads.push_back(bytes); }

uint8_t ByteAt(uint64_t at) { return static_cast<uint8_t>(at * 7 % 251); }

// A seek and a read of `n` bytes there, and the reads of the file it took.
struct Step {
  const char* name;
  std::streamoff at;
  std::ios::seekdir from;
  size_t n;
  std::vector<size_t> reads;
};

// A seek inside the window last read moves the stream's position and reads nothing; only a read
// outside it reads the file again, a window from there (or, for a read of a window or more, that
// read straight into the caller's memory). A seek away and back without reading reads nothing.
TEST(PlatformInput, AStreamKeepsItsWindowAcrossSeeks) {
  constexpr uint64_t kWindow = platform::kInputBufferBytes;
  constexpr uint64_t kSize = 300000;
  std::vector<uint8_t> bytes(kSize);
  for (uint64_t i = 0; i < kSize; ++i) bytes[i] = ByteAt(i);
  testsupport::TempFolder temp;
  const std::string path = testsupport::WriteTempFile(temp, "input.bin", bytes);
  std::string error;
  const std::unique_ptr<std::istream> in = platform::OpenRegularFileInput(path, kSize, error);
  ASSERT_NE(in, nullptr) << error;
  const platform::StreamReadProbe previous = platform::SetStreamReadProbe(&CountRead);
  const Step steps[] = {
      {"the head", 0, std::ios::beg, 8, {kWindow}},
      {"a record head further on", 1036, std::ios::beg, 12, {}},
      {"one near the window's end", static_cast<std::streamoff>(kWindow) - 12, std::ios::beg, 12, {}},
      {"back by a relative seek", -40000, std::ios::cur, 100, {}},
      {"across the window's end", static_cast<std::streamoff>(kWindow) - 6, std::ios::beg, 12, {kWindow}},
      {"back into the window before", 10, std::ios::beg, 4, {kWindow}},
      {"away, nothing read", 250000, std::ios::beg, 0, {}},
      {"and back", 20, std::ios::beg, 4, {}},
      {"a long read: what the window holds, then straight", 20, std::ios::beg, 200000, {200000 - (kWindow - 10)}},
      {"the last bytes", -1000, std::ios::end, 4, {1000}},
      {"a long read outside the window: straight", 0, std::ios::beg, 200000, {200000}},
      {"past the end", -5, std::ios::end, 10, {0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    g_reads.clear();
    in->clear();
    in->seekg(s.at, s.from);
    const std::streamoff at = in->tellg();
    ASSERT_GE(at, 0);
    std::vector<char> got(s.n);
    in->read(got.data(), static_cast<std::streamsize>(s.n));
    const size_t n = static_cast<size_t>(in->gcount());
    EXPECT_EQ(n, std::min<uint64_t>(s.n, kSize - static_cast<uint64_t>(at)));
    for (size_t i = 0; i < n; ++i)
      if (static_cast<uint8_t>(got[i]) != ByteAt(static_cast<uint64_t>(at) + i)) {
        ADD_FAILURE() << "byte " << at + static_cast<std::streamoff>(i);
        break;
      }
    EXPECT_EQ(g_reads, s.reads);
  }
  // The end is told without a read.
  g_reads.clear();
  in->clear();
  in->seekg(0, std::ios::end);
  EXPECT_EQ(in->tellg(), static_cast<std::streamoff>(kSize));
  EXPECT_TRUE(g_reads.empty());
  platform::SetStreamReadProbe(previous);
}

}  // namespace
