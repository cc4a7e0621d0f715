// VXM picture streams for tests, benchmarks and the sample data: the header, frames of padded
// chunks of any tag, alpha runs, picture chunks put together from the symbols of each stream, and
// a small intra and inter encoder (forward transform and the reader's quantiser).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// The 64-byte header; rate is frames per second times 200.
std::vector<uint8_t> VxmHeader(uint16_t width, uint16_t height, uint16_t frameCount, uint16_t rate200 = 3000);
// One chunk: size = 8 + payload, data padded to a multiple of 4 with the padding count in byte 7.
// `padding` forces that padding count when not negative (the chunk then grows to match).
std::vector<uint8_t> VxmChunk(const std::string& tag, const std::vector<uint8_t>& payload, int padding = -1);
// A frame: its size, then the chunks.
std::vector<uint8_t> VxmFrame(const std::vector<std::vector<uint8_t>>& chunks);
// Header and frames back to back.
std::vector<uint8_t> VxmFile(uint16_t width, uint16_t height, const std::vector<std::vector<uint8_t>>& frames,
                             int frameCount = -1);
// Alpha runs as (count, level) pairs, counts 1..256.
std::vector<uint8_t> VxmAlphaRuns(const std::vector<std::pair<int, int>>& runs);

// A picture chunk's data from its streams, in the order the decoder reads them.
class VxmImageBuilder {
 public:
  // Control bits, first bit first (value's top bit of `count` first).
  void Bits(uint32_t value, int count);
  void Vector(uint16_t word);
  // Long-vector and small-block words.
  void LongVector(int dy7, int x8, int s) { Vector(static_cast<uint16_t>(dy7 | x8 << 7 | s << 15)); }
  void SmallVector(int v, int transform, int s) { Vector(static_cast<uint16_t>(v | transform << 12 | s << 15)); }
  void Motion(uint16_t code);
  void Symbol(uint8_t nibble);
  // A coefficient set of quantised values in zigzag order (coded with the short codes where they fit).
  void CoefficientSet(const int32_t (&zigzag)[64]);
  // The chunk data; `qualityWord` negative for intra.
  std::vector<uint8_t> Build(int32_t qualityWord) const;
  size_t ControlBitCount() const { return bitCount_; }

 private:
  std::vector<uint32_t> control_;
  size_t bitCount_ = 0;
  std::vector<uint8_t> vectors_;
  std::vector<uint16_t> motion_;
  std::vector<uint8_t> symbols_;
};

// Pictures are 0x00RRGGBB, rows top first.
using VxmPicture = std::vector<uint32_t>;
// An intra picture chunk: blocks equal to the one above or to the left are copied, the others coded.
std::vector<uint8_t> VxmEncodeIntra(const VxmPicture& picture, int width, int height, int quality);
// An inter chunk against the previous picture: unchanged blocks copied in place, moved ones by a
// motion code when one fits, the others coded.
std::vector<uint8_t> VxmEncodeInter(const VxmPicture& picture, const VxmPicture& previous, int width, int height,
                                    int quality);
// A stream: the first picture intra, the others inter; optional alpha runs before every picture.
std::vector<uint8_t> VxmStreamFile(const std::vector<VxmPicture>& pictures, int width, int height, int quality,
                                   const std::vector<uint8_t>& alphaRuns = {});
// A picture that changes smoothly with `frame` and holds flat areas (for copies).
VxmPicture VxmTestPicture(int width, int height, int frame);

}  // namespace fixtures
