/*
 * Encodes pictures as sprite banks and animation banks: flags, palettes where the format has them,
 * a count, a table of offsets and one record per picture. Both body functions drive a BankBuilder
 * in the same order: AddColours for every picture, then WriteHead, then a zeroed table whose slots
 * are patched as WriteRecord appends the records. The colours must be complete before the head,
 * because the palette is written there and pixels are later looked up in it. The file functions
 * put the tag in front of a body.
 */
#include "tests/writers/SprWriter.h"

#include <stdexcept>
#include <unordered_map>

#include "gfx/SprFile.h"
#include "tests/writers/ByteWriter.h"

namespace fixtures {

namespace {

constexpr uint32_t kFlagPal16 = 0x4, kFlagPalette = 0x8, kFlagRle = 0x20, kFlag15 = 0x80,
                   kFlag32 = 0x100, kFlagAnimation = 0x200, kFlagOrigin = 0x800;

// Any alpha above zero counts as visible. The alpha value itself is not stored in the bank.
bool Visible(uint32_t argb) { return (argb >> 24) != 0; }

// Keeps the top five bits of each channel and leaves bit 15 clear: 0xFFFF8000 becomes 31, 16, 0,
// which is 0x7E00.
uint16_t To555(uint32_t argb) {
  return static_cast<uint16_t>((((argb >> 19) & 31) << 10) | (((argb >> 11) & 31) << 5) |
                               ((argb >> 3) & 31));
}

// Holds the options and the palette shared by all the records of one bank. colours_ lists the
// palette in index order and index_ maps a colour back to its place there, so the two must grow
// together.
class BankBuilder {
 public:
  BankBuilder(const SprBankOptions& o, bool animation) : o_(o), animation_(animation) {}

  // Collects the palette of every picture first (indexed banks).
  void AddColours(const SprPicture& p) {
    if (o_.pixels != SprPixels::kIndexed && o_.pixels != SprPixels::kIndexedPal16) return;
    for (uint32_t c : p.pixels) {
      // Whole rows show every pixel, so every colour needs an index.
      if (o_.rle && !Visible(c)) continue;
      // Alpha is dropped, so pixels that differ only in alpha share one palette entry.
      const uint32_t rgb = c & 0xFFFFFF;
      if (index_.count(rgb)) continue;
      // Indices are single bytes, so the 257th distinct colour throws.
      if (colours_.size() == 256) throw std::runtime_error("SprWriter: more than 256 colours");
      index_[rgb] = static_cast<uint8_t>(colours_.size());
      colours_.push_back(rgb);
    }
  }

  // WriteHead chooses its palettes by this result, so a palette bit passed in extraFlags brings
  // its table along as well.
  uint32_t Flags() const {
    uint32_t f = o_.extraFlags;
    if (o_.rle) f |= kFlagRle;
    if (animation_) f |= kFlagAnimation;
    // Animation records carry an origin in every case, so the origin flag is set for sprite banks
    // only.
    if (o_.origins && !animation_) f |= kFlagOrigin;
    switch (o_.pixels) {
      case SprPixels::kIndexed: f |= kFlagPalette | (o_.pal16 ? kFlagPal16 : 0); break;
      case SprPixels::kIndexedPal16: f |= kFlagPal16; break;
      case SprPixels::k15: f |= kFlag15; break;
      case SprPixels::k32: f |= kFlag32; break;
    }
    return f;
  }

  // The 16-bit palette precedes the 32-bit one when both are present; the head is then 4 + 512 +
  // 1024 + 4 = 1544 bytes. Palettes have 256 entries whatever the number of colours, the unused
  // ones zero.
  void WriteHead(ByteWriter& w, uint32_t count) const {
    const uint32_t f = Flags();
    w.U32(f);
    if (f & kFlagPal16) {
      for (uint32_t i = 0; i < 256; ++i) w.U16(i < colours_.size() ? To555(colours_[i]) : 0);
    }
    if (f & kFlagPalette) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = i < colours_.size() ? colours_[i] : 0;
        w.U8(static_cast<uint8_t>(c));
        w.U8(static_cast<uint8_t>(c >> 8));
        w.U8(static_cast<uint8_t>(c >> 16));
        w.U8(0);
      }
    }
    w.U32(count);
  }

  uint32_t PixelBytes() const {
    switch (o_.pixels) {
      case SprPixels::k15: return 2;
      case SprPixels::k32: return 4;
      default: return 1;
    }
  }

  void PutPixel(std::vector<uint8_t>& out, uint32_t argb) const {
    switch (o_.pixels) {
      case SprPixels::k15: {
        const uint16_t v = To555(argb);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        break;
      }
      case SprPixels::k32:
        out.push_back(static_cast<uint8_t>(argb));
        out.push_back(static_cast<uint8_t>(argb >> 8));
        out.push_back(static_cast<uint8_t>(argb >> 16));
        out.push_back(0);
        break;
      // at() throws for a colour that AddColours was never given, rather than writing a wrong
      // index.
      default: out.push_back(index_.at(argb & 0xFFFFFF)); break;
    }
  }

  // Writes one picture at the end of `w`: the optional origin, the size, the hot point, then
  // either plain rows or a table of line offsets followed by the coded lines.
  void WriteRecord(ByteWriter& w, const SprPicture& p, bool withOrigin) const {
    if (p.pixels.size() != size_t{p.width} * p.height) {
      throw std::runtime_error("SprWriter: picture size does not match its pixels");
    }
    if (withOrigin) {
      w.U16(p.originX);
      w.U16(p.originY);
    }
    w.U16(static_cast<uint16_t>(p.width));
    w.U16(static_cast<uint16_t>(p.height));
    w.U16(p.hotX);
    w.U16(p.hotY);
    if (!o_.rle) {
      std::vector<uint8_t> rows;
      // Invisible pixels are written here too, which is why AddColours registers their colours
      // when rle is off.
      for (uint32_t c : p.pixels) PutPixel(rows, c);
      w.Bytes(rows.data(), rows.size());
      return;
    }
    std::vector<uint8_t> lines;
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> visible(p.width), pixels;
    for (uint32_t y = 0; y < p.height; ++y) {
      // Offsets count from the first coded line, not from the start of the record: lines of 10, 6
      // and 8 bytes get 0, 10 and 16.
      offsets.push_back(static_cast<uint32_t>(lines.size()));
      pixels.clear();
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint32_t c = p.pixels[size_t{y} * p.width + x];
        visible[x] = Visible(c) ? 1 : 0;
        // Invisible pixels are never written, but keep the byte positions in step.
        if (Visible(c)) {
          PutPixel(pixels, c);
        } else {
          pixels.insert(pixels.end(), PixelBytes(), 0);
        }
      }
      // Room for each pixel plus one extra byte per pixel and two more: a line of 10 pixels at 2
      // bytes gets 32. Only the n bytes really used are kept.
      std::vector<uint8_t> line(size_t{p.width} * (PixelBytes() + 1) + 2);
      const size_t n = Spr_CodeLine(visible.data(), pixels.data(), PixelBytes(), p.width,
                                    line.data(), line.size());
      if (n == SIZE_MAX) throw std::runtime_error("SprWriter: line coding overflow");
      lines.insert(lines.end(), line.begin(), line.begin() + static_cast<ptrdiff_t>(n));
    }
    // The offsets can be written only now, since they stand before the lines but depend on their
    // coded lengths.
    for (uint32_t off : offsets) w.U32(off);
    w.Bytes(lines.data(), lines.size());
  }

 private:
  SprBankOptions o_;
  bool animation_;
  std::vector<uint32_t> colours_;
  std::unordered_map<uint32_t, uint8_t> index_;
};

std::vector<uint8_t> WithTag(const std::string& tag, const std::vector<uint8_t>& body) {
  ByteWriter w;
  w.FixedText(tag, 8);
  w.Bytes(body.data(), body.size());
  return w.Take();
}

}  // namespace

SprPicture SprPicture::Filled(uint32_t width, uint32_t height, uint32_t colour) {
  SprPicture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(size_t{width} * height, colour);
  return p;
}

// Writing x + 2 >= width instead of subtracting keeps the unsigned test right for widths below 2.
// A picture of four pixels or fewer in either direction is all border.
SprPicture SprPicture::Framed(uint32_t width, uint32_t height, uint32_t fill, uint32_t border) {
  SprPicture p = Filled(width, height, fill);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (x < 2 || y < 2 || x + 2 >= width || y + 2 >= height) p.At(x, y) = border;
  return p;
}

std::vector<uint8_t> SprBankBody(const std::vector<SprPicture>& sprites,
                                 const SprBankOptions& options) {
  BankBuilder b(options, false);
  for (const SprPicture& p : sprites) b.AddColours(p);
  ByteWriter w;
  b.WriteHead(w, static_cast<uint32_t>(sprites.size()));
  const size_t table = w.Size();
  for (size_t i = 0; i < sprites.size(); ++i) w.U32(0);
  for (size_t i = 0; i < sprites.size(); ++i) {
    // Offsets count from the start of the table, so with two sprites the first record lies at 8,
    // just past the two slots.
    w.PatchU32(table + i * 4, static_cast<uint32_t>(w.Size() - table));
    b.WriteRecord(w, sprites[i], options.origins);
  }
  return w.Take();
}

std::vector<uint8_t> SprBankFile(const std::vector<SprPicture>& sprites,
                                 const SprBankOptions& options, const std::string& tag) {
  return WithTag(tag, SprBankBody(sprites, options));
}

// The head counts frames, while the table has six slots a frame, one for each cube face. All faces
// of all frames share one palette.
std::vector<uint8_t> SpwBankBody(const std::vector<SpwFrame>& frames,
                                 const SprBankOptions& options) {
  BankBuilder b(options, true);
  for (const SpwFrame& f : frames) {
    for (const auto& face : f) {
      if (face) b.AddColours(*face);
    }
  }
  ByteWriter w;
  b.WriteHead(w, static_cast<uint32_t>(frames.size()));
  const size_t table = w.Size();
  for (size_t i = 0; i < frames.size() * 6; ++i) w.U32(0);
  for (size_t f = 0; f < frames.size(); ++f) {
    for (size_t face = 0; face < 6; ++face) {
      // A face without a picture keeps offset 0. No record can have that offset, because records
      // start after the table.
      if (!frames[f][face]) continue;
      // Face 2 of frame 1 uses slot 8, at byte 32 of the table.
      w.PatchU32(table + (f * 6 + face) * 4, static_cast<uint32_t>(w.Size() - table));
      // The origin is written whatever options.origins says, as it places the picture on its face.
      b.WriteRecord(w, *frames[f][face], true);
    }
  }
  return w.Take();
}

std::vector<uint8_t> SpwBankFile(const std::vector<SpwFrame>& frames,
                                 const SprBankOptions& options, const std::string& tag) {
  return WithTag(tag, SpwBankBody(frames, options));
}

}  // namespace fixtures
