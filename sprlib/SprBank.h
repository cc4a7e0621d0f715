// Reading the body of a sprite or animation bank (docs/sprite-banks.md). Every reader takes the
// number of bytes it may read: the game's loader passes the size it read and checks the whole body
// once; the library, which is never told a size, passes kTrusted and reads only checked bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace sprbank {

inline constexpr uint32_t kFlagPal16 = 0x4;
inline constexpr uint32_t kFlagPalette = 0x8;
inline constexpr uint32_t kFlagRle = 0x20;
inline constexpr uint32_t kFlagPixels15 = 0x80;
inline constexpr uint32_t kFlagPixels32 = 0x100;
inline constexpr uint32_t kFlagAnimation = 0x200;
inline constexpr uint32_t kFlagOrigin = 0x800;

inline constexpr size_t kPal16Bytes = 512;
inline constexpr size_t kPaletteBytes = 1024;
inline constexpr uint32_t kFaces = 6;
inline constexpr size_t kTrusted = SIZE_MAX;

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// True when `need` bytes can be read at `at` of a body of `size` bytes.
inline bool Fits(size_t size, uint64_t at, uint64_t need) {
  return at <= size && need <= size - at;
}

// The fixed head of a body.
struct Layout {
  uint32_t flags = 0;
  size_t pal16At = 0;    // 0: absent
  size_t paletteAt = 0;  // 0: absent
  uint32_t count = 0;    // sprites, or frames of an animation
  size_t tableAt = 0;
  uint32_t pixelBytes = 1;
  bool animation = false;

  bool Indexed() const { return pixelBytes == 1; }
  uint64_t TableEntries() const { return animation ? uint64_t{count} * kFaces : count; }
};

// The head alone (flags, palettes, count), from its first bytes: the table is not looked at, so a
// loader can read it before the rest of the file.
inline bool ReadHead(const uint8_t* body, size_t size, Layout& out) {
  if (body == nullptr || !Fits(size, 0, 4)) return false;
  Layout l;
  l.flags = Read32(body);
  size_t at = 4;
  if (l.flags & kFlagPal16) {
    if (!Fits(size, at, kPal16Bytes)) return false;
    l.pal16At = at;
    at += kPal16Bytes;
  }
  if (l.flags & kFlagPalette) {
    if (!Fits(size, at, kPaletteBytes)) return false;
    l.paletteAt = at;
    at += kPaletteBytes;
  }
  if (!Fits(size, at, 4)) return false;
  l.count = Read32(body + at);
  at += 4;
  l.tableAt = at;
  const bool p15 = (l.flags & kFlagPixels15) != 0;
  const bool p32 = (l.flags & kFlagPixels32) != 0;
  if (p15 && p32) return false;
  l.pixelBytes = p32 ? 4 : p15 ? 2 : 1;
  if (l.Indexed() && l.pal16At == 0 && l.paletteAt == 0) return false;
  l.animation = (l.flags & kFlagAnimation) != 0;
  out = l;
  return true;
}

// The head and a table that lies whole in the body.
inline bool ReadLayout(const uint8_t* body, size_t size, Layout& out) {
  Layout l;
  if (!ReadHead(body, size, l) || !Fits(size, l.tableAt, l.TableEntries() * 4)) return false;
  out = l;
  return true;
}

// One sprite, or one frame on one face.
struct Record {
  int32_t originX = 0;
  int32_t originY = 0;
  bool hasOrigin = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t hotX = 0;  // the point of the sprite placed at a drawing call's (x, y)
  uint32_t hotY = 0;
  bool rle = false;
  uint32_t pixelBytes = 1;
  size_t lineTableAt = 0;  // rle: height u32 offsets
  size_t dataAt = 0;       // first line's data
};

enum class Find { kInvalid, kAbsent, kFound };

// The record at `offset` from the start of the table.
inline bool ReadRecordFromOffset(const uint8_t* body, size_t size, const Layout& l, uint32_t offset,
                                 Record& out) {
  const uint64_t at = uint64_t{l.tableAt} + offset;
  Record r;
  r.hasOrigin = l.animation || (l.flags & kFlagOrigin) != 0;
  const uint64_t head = (r.hasOrigin ? 4u : 0u) + 8u;
  if (!Fits(size, at, head)) return false;
  const uint8_t* p = body + at;
  if (r.hasOrigin) {
    r.originX = Read16(p);
    r.originY = Read16(p + 2);
    p += 4;
  }
  r.width = Read16(p);
  r.height = Read16(p + 2);
  r.hotX = Read16(p + 4);
  r.hotY = Read16(p + 6);
  r.rle = (l.flags & kFlagRle) != 0;
  r.pixelBytes = l.pixelBytes;
  if (r.rle) {
    r.lineTableAt = static_cast<size_t>(at + head);
    if (!Fits(size, r.lineTableAt, uint64_t{r.height} * 4)) return false;
    r.dataAt = r.lineTableAt + size_t{r.height} * 4;
  } else {
    r.dataAt = static_cast<size_t>(at + head);
    if (!Fits(size, r.dataAt, uint64_t{r.width} * r.height * r.pixelBytes)) return false;
  }
  out = r;
  return true;
}

// The record named by table entry `entry`, which must lie in the table.
inline Find ReadRecordAt(const uint8_t* body, size_t size, const Layout& l, uint64_t entry,
                         Record& out) {
  const uint32_t offset = Read32(body + l.tableAt + entry * 4);
  if (offset == 0 && l.animation) return Find::kAbsent;
  return ReadRecordFromOffset(body, size, l, offset, out) ? Find::kFound : Find::kInvalid;
}

// Sprite n of a sprite bank.
inline Find FindSprite(const uint8_t* body, size_t size, const Layout& l, int64_t n, Record& out) {
  if (l.animation || n < 0 || n >= l.count) return Find::kInvalid;
  return ReadRecordAt(body, size, l, static_cast<uint64_t>(n), out);
}

// Frame `frame` on face `face` of an animation bank.
inline Find FindFace(const uint8_t* body, size_t size, const Layout& l, int64_t frame, int64_t face,
                     Record& out) {
  if (!l.animation || frame < 0 || frame >= l.count || face < 0 || face >= kFaces) {
    return Find::kInvalid;
  }
  return ReadRecordAt(body, size, l, static_cast<uint64_t>(frame) * kFaces + face, out);
}

struct Run {
  bool visible = false;
  uint32_t start = 0;  // column of the run's first pixel
  uint32_t length = 0;
  const uint8_t* pixels = nullptr;  // visible runs
};

// Walks the runs of one line, never past the sprite's width nor past the bytes it may read. A
// malformed line ends early with Bad() set.
class LineReader {
 public:
  // `start` is the line's first byte (a coded line, or a whole row); `avail` the bytes readable
  // from there.
  LineReader(const uint8_t* start, size_t avail, const Record& r)
      : p_(start), avail_(avail), width_(r.width), pixelBytes_(r.pixelBytes), rle_(r.rle) {}

  // Line `line` of a record read from a body of `size` bytes.
  static LineReader ForLine(const uint8_t* body, size_t size, const Record& r, uint32_t line) {
    uint64_t at;
    if (r.rle) {
      at = uint64_t{r.dataAt} + Read32(body + r.lineTableAt + size_t{line} * 4);
    } else {
      at = r.dataAt + uint64_t{line} * r.width * r.pixelBytes;
    }
    if (at > size) {
      LineReader bad(nullptr, 0, r);
      bad.Fail();
      return bad;
    }
    return LineReader(body + at, size - static_cast<size_t>(at), r);
  }

  bool Next(Run& run) {
    if (done_) return false;
    if (!rle_) {
      done_ = true;
      if (width_ == 0) return false;
      run = Run{true, 0, width_, p_};
      return true;
    }
    if (avail_ == 0) return Fail();
    const uint32_t b = *p_++;
    --avail_;
    ++consumed_;
    bool visible;
    uint32_t n;
    if (state_ == kInvisible) {
      visible = (b & 1) != 0;
      n = (b >> 1) + 1;
    } else if (b == 0) {
      done_ = true;
      return false;
    } else if (b & 1) {
      if (state_ == kStart) {
        visible = false;
      } else {
        visible = true;
      }
      n = (b >> 1) + 1;
    } else if ((b & 3) == 2) {
      visible = state_ == kStart;
      n = (b >> 2) + 1;
    } else {
      return Fail();
    }
    if (n > width_ - x_) return Fail();
    run.visible = visible;
    run.start = x_;
    run.length = n;
    run.pixels = nullptr;
    if (visible) {
      const uint64_t bytes = uint64_t{n} * pixelBytes_;
      if (bytes > avail_) return Fail();
      run.pixels = p_;
      p_ += bytes;
      avail_ -= static_cast<size_t>(bytes);
      consumed_ += bytes;
    }
    x_ += n;
    state_ = visible ? kVisible : kInvisible;
    return true;
  }

  bool Bad() const { return bad_; }
  // Bytes read so far.
  uint64_t Consumed() const { return consumed_; }

 private:
  enum State { kStart, kInvisible, kVisible };

  bool Fail() {
    bad_ = done_ = true;
    return false;
  }

  const uint8_t* p_ = nullptr;
  size_t avail_ = 0;
  uint32_t width_ = 0;
  uint32_t pixelBytes_ = 1;
  bool rle_ = false;
  uint64_t consumed_ = 0;
  uint32_t x_ = 0;
  State state_ = kStart;
  bool done_ = false;
  bool bad_ = false;
};

// The distinct records of a body that ReadLayout accepted, with where each starts; false when a
// table entry names a record that cannot be read. Table entries may share a record.
struct PlacedRecord {
  uint64_t at = 0;
  Record record;
};
inline bool ListRecords(const uint8_t* body, size_t size, const Layout& l,
                        std::vector<PlacedRecord>& out) {
  const uint64_t entries = l.TableEntries();
  std::vector<uint32_t> offsets;
  offsets.reserve(static_cast<size_t>(entries));
  for (uint64_t e = 0; e < entries; ++e) {
    const uint32_t offset = Read32(body + l.tableAt + e * 4);
    if (offset != 0 || !l.animation) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  out.clear();
  out.reserve(offsets.size());
  for (const uint32_t offset : offsets) {
    PlacedRecord p;
    p.at = uint64_t{l.tableAt} + offset;
    if (!ReadRecordFromOffset(body, size, l, offset, p.record)) return false;
    out.push_back(p);
  }
  return true;
}

// Calls fn(line start offset, record) once for every distinct coded line of the body (records
// may share lines) and, for records of whole rows, once with the start of their rows. The
// conversions walk a body this way, so that no pixel is converted twice.
template <class Fn>
bool ForEachLine(const uint8_t* body, size_t size, const Layout& l, Fn&& fn) {
  std::vector<PlacedRecord> records;
  if (!ListRecords(body, size, l, records)) return false;
  struct Line {
    uint64_t at;
    size_t record;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i].record;
    if (!r.rle) {
      if (r.width != 0 && r.height != 0 && !fn(uint64_t{r.dataAt}, r)) return false;
      continue;
    }
    for (uint32_t line = 0; line < r.height; ++line) {
      lines.push_back({uint64_t{r.dataAt} + Read32(body + r.lineTableAt + size_t{line} * 4), i});
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.at < b.at; });
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i].at == lines[i - 1].at) continue;
    if (!fn(lines[i].at, records[lines[i].record].record)) return false;
  }
  return true;
}

// Which bytes of a body are taken, one bit per byte: claiming a range that holds a taken byte
// fails, so every byte is claimed at most once and the check stays linear in the body size.
class ByteMap {
 public:
  explicit ByteMap(size_t size) : words_(size / 64 + 1, 0) {}

  bool Has(uint64_t at) const { return (words_[at / 64] >> (at % 64)) & 1u; }
  void Set(uint64_t at) { words_[at / 64] |= uint64_t{1} << (at % 64); }

  // Takes [from, to), which lies in the body; false (with part of it taken) when a byte of it was.
  bool Claim(uint64_t from, uint64_t to) {
    while (from < to) {
      const uint64_t bit = from % 64;
      const uint64_t n = std::min<uint64_t>(64 - bit, to - from);
      const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
      uint64_t& w = words_[from / 64];
      if (w & mask) return false;
      w |= mask;
      from += n;
    }
    return true;
  }

 private:
  std::vector<uint64_t> words_;
};

// Checks a whole body of `size` bytes: the head, every table entry, every record and every line.
// `animation` says which kind of bank the caller expects. Beyond reading cleanly, the parts of a
// body may not overlap (records and lines may only be shared whole): the conversions rewrite
// pixels in place, which must never touch another record's head, table or control bytes.
// Record heads with their line tables (or rows) are claimed before any line is looked at, so the
// lines to decode can never outnumber a quarter of the body, and each byte is decoded and claimed
// at most once: time and memory stay proportional to the body size, whatever the table says.
inline bool CheckBody(const uint8_t* body, size_t size, bool animation) {
  Layout l;
  if (!ReadLayout(body, size, l) || l.animation != animation) return false;
  ByteMap taken(size);
  if (!taken.Claim(0, l.tableAt + l.TableEntries() * 4)) return false;
  ByteMap recordStarts(size);
  std::vector<Record> records;
  for (uint64_t e = 0; e < l.TableEntries(); ++e) {
    const uint32_t offset = Read32(body + l.tableAt + e * 4);
    if (offset == 0 && l.animation) continue;
    const uint64_t at = uint64_t{l.tableAt} + offset;
    Record r;
    if (!ReadRecordFromOffset(body, size, l, offset, r)) return false;
    if (recordStarts.Has(at)) continue;  // shared whole by several entries
    recordStarts.Set(at);
    const uint64_t end =
        r.rle ? r.dataAt : r.dataAt + uint64_t{r.width} * r.height * r.pixelBytes;
    if (!taken.Claim(at, end)) return false;
    if (r.rle) records.push_back(r);
  }
  ByteMap lineStarts(size);
  for (const Record& r : records) {
    for (uint32_t line = 0; line < r.height; ++line) {
      const uint64_t at = uint64_t{r.dataAt} + Read32(body + r.lineTableAt + size_t{line} * 4);
      if (at >= size) return false;
      if (lineStarts.Has(at)) continue;  // shared whole by several line offsets
      if (taken.Has(at)) return false;
      lineStarts.Set(at);
      LineReader reader(body + at, size - static_cast<size_t>(at), r);
      Run run;
      while (reader.Next(run)) {
      }
      if (reader.Bad() || !taken.Claim(at, at + reader.Consumed())) return false;
    }
  }
  return true;
}

}  // namespace sprbank
