/*
 * Writes VXM streams from the inside out: pictures become symbol streams, these become a picture
 * chunk, chunks are wrapped into frames, and frames are joined behind one header. VxmImageBuilder
 * gathers control bits, vector words, motion codes and nibbles separately, and Build lays them out
 * behind a table of offsets. The intra and inter encoders walk a picture in 8 x 8 blocks, row by
 * row, and give the builder either a copy or a coded block. Width and height must be multiples of
 * 8, because whole blocks are read without a bounds check.
 */
#include "tests/writers/VxmWriter.h"

#include <algorithm>
#include <cmath>

#include "media/VxmCodec.h"
#include "tests/writers/ByteWriter.h"

namespace fixtures {

// The frame count lands at byte 16 and the rate at byte 24; the default rate of 3000 means 15
// frames a second.
std::vector<uint8_t> VxmHeader(uint16_t width, uint16_t height, uint16_t frameCount, uint16_t rate200) {
  ByteWriter w;
  w.Text("VXM1");
  w.U32(0);
  w.U16(width);
  w.U16(height);
  w.U32(0);
  w.U16(frameCount);
  w.U16(0);
  w.U32(0);
  w.U16(rate200);
  while (w.Size() < 64) w.U8(0);
  return w.Take();
}

// The stated size leaves the padding out: 5 payload bytes give size 13, padding count 3 and 16
// bytes in all. A forced count is stated as given while the last loop still rounds up to 4, so 4
// payload bytes with padding 1 carry 4 filler bytes.
std::vector<uint8_t> VxmChunk(const std::string& tag, const std::vector<uint8_t>& payload, int padding) {
  const size_t pad = padding >= 0 ? static_cast<size_t>(padding) : (4 - payload.size() % 4) % 4;
  ByteWriter w;
  w.U32(static_cast<uint32_t>(8 + payload.size()));
  w.FixedText(tag, 2);
  w.U8(0);
  w.U8(static_cast<uint8_t>(pad));
  w.Bytes(payload.data(), payload.size());
  for (size_t i = 0; i < pad; ++i) w.U8(0xEE);
  while (w.Size() % 4) w.U8(0xEE);
  return w.Take();
}

std::vector<uint8_t> VxmFrame(const std::vector<std::vector<uint8_t>>& chunks) {
  ByteWriter w;
  // Held open until the chunks are in; the size counts these 4 bytes too, so a frame without
  // chunks states 4.
  w.U32(0);
  for (const auto& c : chunks) w.Bytes(c.data(), c.size());
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return w.Take();
}

std::vector<uint8_t> VxmFile(uint16_t width, uint16_t height, const std::vector<std::vector<uint8_t>>& frames,
                             int frameCount) {
  const uint16_t count = static_cast<uint16_t>(frameCount >= 0 ? frameCount : static_cast<int>(frames.size()));
  std::vector<uint8_t> out = VxmHeader(width, height, count);
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::vector<uint8_t> VxmAlphaRuns(const std::vector<std::pair<int, int>>& runs) {
  std::vector<uint8_t> out;
  for (const auto& [count, level] : runs) {
    // Stored less one so that 256 fits in a byte; a count of 0 would wrap to 255 and stand for
    // 256.
    out.push_back(static_cast<uint8_t>(count - 1));
    out.push_back(static_cast<uint8_t>(level));
  }
  return out;
}

// Fills each 32-bit word from its top bit down and opens a new one when the last is full, so a
// value may straddle two words. Bits(0b110, 3) on an empty builder leaves 0xC0000000.
void VxmImageBuilder::Bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bitCount_ % 32 == 0) control_.push_back(0);
    if ((value >> i) & 1) control_.back() |= 1u << (31 - bitCount_ % 32);
    ++bitCount_;
  }
}

void VxmImageBuilder::Vector(uint16_t word) {
  vectors_.push_back(static_cast<uint8_t>(word));
  vectors_.push_back(static_cast<uint8_t>(word >> 8));
}

void VxmImageBuilder::Motion(uint16_t code) { motion_.push_back(code & 0xFFF); }

void VxmImageBuilder::Symbol(uint8_t nibble) { symbols_.push_back(nibble & 0xF); }

// The first value is written as two nibbles, high one first; the others become zero runs and
// values up to the last nonzero one. Seven zeros and then -1 give symbols 1 (five zeros) and 5
// (two zeros, then -1).
void VxmImageBuilder::CoefficientSet(const int32_t (&q)[64]) {
  auto literal = [this](int32_t v) {
    v = std::clamp(v, -128, 127);
    Symbol(static_cast<uint8_t>((v >> 4) & 0xF));
    Symbol(static_cast<uint8_t>(v & 0xF));
  };
  literal(q[0]);
  int last = 0;
  for (int p = 1; p < 64; ++p)
    if (std::clamp(q[p], -128, 127) != 0) last = p;
  int run = 0;
  for (int p = 1; p <= last; ++p) {
    const int32_t v = std::clamp(q[p], -128, 127);
    if (v == 0) {
      ++run;
      continue;
    }
    while (run >= 5) {
      Symbol(1);
      run -= 5;
    }
    if ((v == 1 || v == -1) && run >= 1 && run <= 3) {
      Symbol(static_cast<uint8_t>(2 * run + (v < 0)));
    } else {
      // Up to four zeros can be left here, each written as its own symbol.
      for (; run > 0; --run) Symbol(14);
      if (v >= -8 && v <= 8) {
        Symbol(11);
        // Maps 1..8 to nibbles 0..7 and -8..-1 to 8..15; zero needs no code because it is counted
        // as a run.
        Symbol(static_cast<uint8_t>(v > 0 ? v - 1 : v + 16));
      } else {
        Symbol(15);
        literal(v);
      }
    }
    run = 0;
  }
  // The end mark is left out when position 63 was written, as the set is then full.
  if (last != 63) Symbol(0);
}

// Five offsets, counted from the start of the data, follow the quality word: one for each stream
// and one for the end. The control words therefore start at byte 24. The builder is not changed.
std::vector<uint8_t> VxmImageBuilder::Build(int32_t qualityWord) const {
  ByteWriter w;
  w.I32(qualityWord);
  for (int i = 0; i < 5; ++i) w.U32(0);
  w.PatchU32(4, static_cast<uint32_t>(w.Size()));
  for (uint32_t word : control_) w.U32(word);
  w.PatchU32(8, static_cast<uint32_t>(w.Size()));
  w.Bytes(vectors_.data(), vectors_.size());
  w.PatchU32(12, static_cast<uint32_t>(w.Size()));
  for (size_t i = 0; i < motion_.size(); i += 2) {
    const uint32_t second = i + 1 < motion_.size() ? motion_[i + 1] : 0;
    // Two 12-bit codes share three bytes, the first in the low bits: 0x123 and 0x456 give 23 61
    // 45. An odd last code is paired with 0.
    const uint32_t group = motion_[i] | second << 12;
    w.U8(static_cast<uint8_t>(group));
    w.U8(static_cast<uint8_t>(group >> 8));
    w.U8(static_cast<uint8_t>(group >> 16));
  }
  w.PatchU32(16, static_cast<uint32_t>(w.Size()));
  for (size_t i = 0; i < symbols_.size(); i += 2) {
    const uint8_t high = i + 1 < symbols_.size() ? symbols_[i + 1] : 0;
    w.U8(static_cast<uint8_t>(symbols_[i] | high << 4));
  }
  w.PatchU32(20, static_cast<uint32_t>(w.Size()));
  return w.Take();
}

namespace {

// The reader's colour rules turned around: Y = 0.3 R + 0.6 G + 0.1 B, U = (B - Y) / 2,
// V = (R - Y) / 1.6.
void EncodeBlock(VxmImageBuilder& b, const VxmPicture& pic, int width, int bx, int by, int quality) {
  double planes[3][64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t p = pic[static_cast<size_t>((by + y) * width + bx + x)];
      const double r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      const double luma = 0.3 * r + 0.6 * g + 0.1 * bl;
      // Luma is shifted to centre on 0; the two colour differences already do.
      planes[0][8 * y + x] = luma - 128.0;
      planes[1][8 * y + x] = (bl - luma) / 2.0;
      planes[2][8 * y + x] = (r - luma) / 1.6;
    }
  }
  const double pi = std::acos(-1.0);
  // The encoders put the same clamped quality into the chunk's quality word, so both must change
  // together.
  const int32_t scale = VxmQualityScale(std::clamp(quality, 1, 100));
  const VxmTables& t = VxmGetTables();
  for (int s = 0; s < 3; ++s) {
    int32_t zig[64];
    for (int z = 0; z < 64; ++z) {
      const int n = t.zigzag[z], v = n / 8, u = n % 8;
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += planes[s][8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
      // A flat block of value 10 sums to 640 and gives 80 for the first coefficient and 0 for the
      // others.
      const double f = 0.25 * cu * cv * sum;
      const int32_t qz = VxmQuantiser(s == 0 ? kVxmBaseLuma[n] : kVxmBaseChroma[n], scale);
      zig[z] = static_cast<int32_t>(std::lround(f / qz));
    }
    b.CoefficientSet(zig);
  }
}

bool SameBlock(const VxmPicture& a, int ax, int ay, const VxmPicture& b, int bx, int by, int width) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (a[static_cast<size_t>((ay + y) * width + ax + x)] != b[static_cast<size_t>((by + y) * width + bx + x)]) return false;
  return true;
}

}  // namespace

// Comparing source pixels is enough: equal blocks would be coded to the same symbols, so a copy
// decodes to the same picture as coding the block again.
std::vector<uint8_t> VxmEncodeIntra(const VxmPicture& picture, int width, int height, int quality) {
  VxmImageBuilder b;
  for (int y = 0; y < height; y += 8) {
    for (int x = 0; x < width; x += 8) {
      if (y >= 8 && SameBlock(picture, x, y, picture, x, y - 8, width)) {
        b.Bits(0b11100, 5);  // long copy, transform bits 00, S 0: the block above
        // Here the first argument is the distance up and the second is 128 plus the distance left,
        // hence 136 for the left neighbour.
        b.LongVector(8, 128, 0);
      } else if (x >= 8 && SameBlock(picture, x, y, picture, x - 8, y, width)) {
        b.Bits(0b11100, 5);  // the block to the left
        b.LongVector(0, 136, 0);
      } else {
        // In an intra chunk these bits announce a coded block; the inter encoder uses the same
        // bits for an unchanged one.
        b.Bits(0b110, 3);
        EncodeBlock(b, picture, width, x, y, quality);
      }
    }
  }
  return b.Build(-std::clamp(quality, 1, 100));
}

std::vector<uint8_t> VxmEncodeInter(const VxmPicture& picture, const VxmPicture& previous, int width, int height,
                                    int quality) {
  VxmImageBuilder b;
  for (int y = 0; y < height; y += 8) {
    for (int x = 0; x < width; x += 8) {
      if (SameBlock(picture, x, y, previous, x, y, width)) {
        b.Bits(0b110, 3);
        continue;
      }
      int found = -1;
      // Takes the first exact match among 64 spiral offsets; the bounds test must come before
      // SameBlock, which does none.
      for (int m = 0; m < 64 && found < 0; ++m) {
        int dx, dy;
        VxmSpiralEntry(m, dx, dy);
        const int sx = x + dx, sy = y + dy;
        if (sx >= 0 && sy >= 0 && sx + 8 <= width && sy + 8 <= height && SameBlock(picture, x, y, previous, sx, sy, width)) {
          found = m;
        }
      }
      if (found >= 0) {
        b.Bits(0b00, 2);
        b.Motion(static_cast<uint16_t>(found));
      } else {
        b.Bits(0b011, 3);
        EncodeBlock(b, picture, width, x, y, quality);
      }
    }
  }
  return b.Build(std::clamp(quality, 1, 100));
}

// Pictures must share one size, since each after the first is coded against its predecessor.
std::vector<uint8_t> VxmStreamFile(const std::vector<VxmPicture>& pictures, int width, int height, int quality,
                                   const std::vector<uint8_t>& alphaRuns) {
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::vector<std::vector<uint8_t>> chunks;
    if (!alphaRuns.empty()) chunks.push_back(VxmChunk("AL", alphaRuns));
    chunks.push_back(VxmChunk("IX", i == 0 ? VxmEncodeIntra(pictures[i], width, height, quality)
                                           : VxmEncodeInter(pictures[i], pictures[i - 1], width, height, quality)));
    frames.push_back(VxmFrame(chunks));
  }
  return VxmFile(static_cast<uint16_t>(width), static_cast<uint16_t>(height), frames);
}

// Blocks wholly inside the band are equal within a picture, which gives intra copies. Below it the
// pattern moves 2 pixels left per frame, so a block at x matches the previous picture at x + 2.
VxmPicture VxmTestPicture(int width, int height, int frame) {
  VxmPicture p(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      if (y < height / 4) {
        v = 0x204060u + static_cast<uint32_t>(frame) * 0x101010u;  // a flat band
      } else {
        const int fx = x + 2 * frame;
        const uint32_t r = static_cast<uint32_t>((fx * 255) / (width + 16)) & 0xFF;
        const uint32_t g = static_cast<uint32_t>((y * 255) / height) & 0xFF;
        const uint32_t bl = static_cast<uint32_t>(128 + 100 * std::sin((fx + y) / 20.0)) & 0xFF;
        v = r << 16 | g << 8 | bl;
      }
      p[static_cast<size_t>(y * width + x)] = v;
    }
  }
  return p;
}

}  // namespace fixtures
