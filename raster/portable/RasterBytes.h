// Unaligned reads and writes of the rasterizer's buffers: targets, z-buffers and textures are
// bytes, so cells, pixels and texels go through memcpy and no access depends on the buffer's
// alignment or type.
#pragma once

#include <cstdint>
#include <cstring>

namespace rasterbytes {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// Stores the low 16 bits of v.
inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}

}  // namespace rasterbytes
