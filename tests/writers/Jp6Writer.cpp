/*
 * Assembles JP6 files in memory, from given faces or from generated test pictures. Jp6File works
 * in two passes: it writes the header with a zeroed table, then the faces while noting where each
 * starts, and at last patches the table, since offsets and sizes are known only then. Overrides
 * replace single fields without moving any data.
 */
#include "tests/writers/Jp6Writer.h"

#include <stdexcept>

#include "tests/writers/ByteWriter.h"
#include "tests/writers/JpegWriter.h"

namespace fixtures {

namespace {

// The version 2 fields before the table take 4 + 4 + 2 + 2 + 1 + 1 = 14 bytes; six entries of 16
// bytes bring the header to 110.
constexpr size_t kEntriesAt = 14;
constexpr size_t kEntrySize = 16;

bool HasExtra(const Jp6Face& face, const char* tag) {
  for (const Jp6Chunk& c : face.extras) {
    if (c.tag == tag) return true;
  }
  return false;
}

void Chunk(ByteWriter& out, const std::string& tag, const std::vector<uint8_t>& data,
           std::optional<uint32_t> size) {
  out.FixedText(tag, 4);
  // The default size counts its own four bytes but not the tag: 10 bytes of data give 14.
  out.U32(size.value_or(static_cast<uint32_t>(4 + data.size())));
  out.Bytes(data.data(), data.size());
}

}  // namespace

std::vector<uint8_t> Jp6File(const Jp6Options& options, const std::vector<Jp6Face>& faces) {
  // The table has room for six entries; patching a seventh would overwrite the first face's data.
  if (faces.size() > 6) throw std::runtime_error("Jp6Writer: more than six faces");
  const bool v1 = options.version == 0x10000;
  // Bit 0 of a version 2 number decides whether faces are wrapped in chunks.
  const bool chunked = !v1 && (options.version & 1u) != 0;
  ByteWriter out;
  out.FixedText(options.magic, 4);
  out.U32(options.version);
  out.U16(options.width);
  out.U16(options.height);
  if (v1) {
    out.U32(0);  // not read
    for (int k = 0; k < 6; ++k) out.U32(0);
  } else {
    out.U8(options.bitsPerPixel);
    out.U8(options.faceCount);
    for (int k = 0; k < 6; ++k) {
      out.U32(0);
      out.U32(0);
      out.U32(0);
      out.U32(0);
    }
  }

  std::vector<size_t> starts;
  for (const Jp6Face& face : faces) {
    // Noted before the chunk's tag is written, so in chunked files the offset leads to the tag and
    // not to the JPEG stream.
    starts.push_back(out.Size());
    if (chunked) {
      Chunk(out, face.tag, face.jpeg, face.chunkSize);
      for (const Jp6Chunk& extra : face.extras) Chunk(out, extra.tag, extra.data, extra.size);
    } else {
      out.Bytes(face.jpeg.data(), face.jpeg.size());
    }
  }
  out.Bytes(options.trailer.data(), options.trailer.size());
  const size_t end = out.Size();

  for (size_t k = 0; k < faces.size(); ++k) {
    const Jp6Face& face = faces[k];
    const uint32_t offset = face.offset.value_or(static_cast<uint32_t>(starts[k]));
    if (v1) {
      // In version 1 the offsets start at byte 16, after the 12 bytes of magic, version and sizes
      // and the unread word.
      out.PatchU32(16 + 4 * k, offset);
      continue;
    }
    // The last region runs to the end of the file and so includes the trailer.
    const size_t next = k + 1 < faces.size() ? starts[k + 1] : end;
    // The third face (k = 2) with a "ZBF" extra gets 0x40 | 0x04 | 0x80 = 0xC4.
    uint32_t flags = 0x40u | (1u << k);
    if (HasExtra(face, "ZBF")) flags |= 0x80;
    if (HasExtra(face, "AL")) flags |= 0x100;
    const size_t at = kEntriesAt + kEntrySize * k;
    out.PatchU32(at, face.entrySize.value_or(16));
    out.PatchU32(at + 4, offset);
    out.PatchU32(at + 8, face.regionSize.value_or(static_cast<uint32_t>(next - starts[k])));
    out.PatchU32(at + 12, face.flags.value_or(flags));
  }
  std::vector<uint8_t> bytes = out.Take();
  // Cutting comes last, so the table still describes the full file; a limit beyond the end changes
  // nothing.
  if (options.truncateTo && *options.truncateTo < bytes.size()) bytes.resize(*options.truncateTo);
  return bytes;
}

std::vector<uint32_t> Jp6FacePicture(uint32_t size, int face) {
  std::vector<uint32_t> p = JpegTestPicture(size, size);
  // Each face gets its own tint, strong enough to survive compression.
  static const uint32_t kTints[6] = {0x000000, 0x400000, 0x004000, 0x000040, 0x404000, 0x004040};
  const uint32_t tint = kTints[face % 6];
  for (uint32_t& px : p) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      // Halving the picture makes room for the tint: a tint byte of 0x40 adds 128, so 200 becomes
      // 228 and 255 becomes 255.
      const uint32_t c = ((px >> shift) & 0xFF) / 2 + ((tint >> shift) & 0xFF) * 2;
      out |= (c > 255 ? 255 : c) << shift;
    }
    px = out;
  }
  return p;
}

std::vector<Jp6Face> Jp6TestFaces(uint32_t size, int quality) {
  std::vector<Jp6Face> faces(6);
  for (int k = 0; k < 6; ++k) faces[k].jpeg = JpegFile(size, size, Jp6FacePicture(size, k), quality);
  return faces;
}

std::vector<uint8_t> Jp6TestFile(uint32_t size, int quality) {
  Jp6Options options;
  options.width = static_cast<uint16_t>(size);
  options.height = static_cast<uint16_t>(size);
  return Jp6File(options, Jp6TestFaces(size, quality));
}

std::vector<uint8_t> Jp6AlphaRuns(const std::vector<std::pair<uint32_t, uint8_t>>& runs) {
  std::vector<uint8_t> data;
  for (const auto& [length, alpha] : runs) {
    // Lengths are stored less one to fit a byte: 256 becomes 255, while 0 would wrap to 255 and
    // read as a run of 256.
    if (length < 1 || length > 256) throw std::runtime_error("Jp6Writer: run length");
    data.push_back(static_cast<uint8_t>(length - 1));
    data.push_back(alpha);
  }
  return data;
}

}  // namespace fixtures
