/*
 * Appends raw or padded bytes to a buffer in memory, patches values in it, and writes finished
 * buffers to disk in one go, replacing what the file held.
 */
#include "tests/writers/ByteWriter.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fixtures {

void ByteWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void ByteWriter::FixedText(std::string_view text, size_t width) {
  // Text as long as `width` fills the field and leaves no closing NUL.
  for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void ByteWriter::PatchU32(size_t at, uint32_t v) {
  // at() throws if the four bytes aren't already there, so a placeholder must be written first.
  for (int i = 0; i < 4; ++i) bytes_.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  // A failure here is left to show when the file can't be opened.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteTextFile(const std::string& path, std::string_view text) {
  return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace fixtures
