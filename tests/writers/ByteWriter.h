// Little-endian byte sink shared by every fixture writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  void Bytes(const void* data, size_t size);
  void Text(std::string_view text) { Bytes(text.data(), text.size()); }
  // A fixed-width text field padded with NULs; longer text is cut.
  void FixedText(std::string_view text, size_t width);

  size_t Size() const { return bytes_.size(); }
  // Overwrites a 32-bit value written earlier (sizes and offsets known only later).
  void PatchU32(size_t at, uint32_t v);
  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes bytes or text to a file, creating its folders; returns false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteTextFile(const std::string& path, std::string_view text);

}  // namespace fixtures
