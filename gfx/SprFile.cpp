#include "gfx/SprFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/FloatInt.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "sprlib/SprBank.h"
#include "platform/Platform.h"

namespace {

constexpr uint32_t kKeys = 32768;
constexpr uint32_t kMaxBoxes = 256;
constexpr uint32_t kThumbnailFlags = 0x68;  // palette, coded lines, and 0x40 as the game writes
constexpr size_t kBodyHead = 1036;          // flags, palette, count, the one offset

struct Box {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t count = 0;
  uint32_t level = 0;
  uint32_t low[3] = {};   // blue, green, red
  uint32_t high[3] = {};
};

// The writer's fixed tables.
struct Tables {
  uint32_t histogram[kKeys];
  uint16_t keys[kKeys];
  uint16_t sortScratch[kKeys];
  uint8_t keyIndex[kKeys];
  Box boxes[kMaxBoxes];
  uint8_t boxColours[kMaxBoxes][3];
  uint8_t palette[kMaxBoxes * 4];
  uint8_t visibleRow[65536];
};

Tables& T() {
  static Tables tables;
  return tables;
}

// A key's channel values: 0 blue, 1 green, 2 red.
uint32_t KeyChannel(uint32_t key, int channel) {
  switch (channel) {
    case 0: return (key & 31) * 8;
    case 1: return ((key >> 5) & 31) * 8;
    default: return (key >> 10) * 8;
  }
}

uint32_t KeyOf(uint32_t pixel) {
  const uint32_t blue = pixel & 0xFF, green = (pixel >> 8) & 0xFF, red = (pixel >> 16) & 0xFF;
  return (red >> 3) * 1024 + (green >> 3) * 32 + (blue >> 3);
}

void MeasureBox(Box& box) {
  Tables& t = T();
  for (int c = 0; c < 3; ++c) {
    box.low[c] = 255;
    box.high[c] = 0;
  }
  for (uint32_t i = box.first; i <= box.last; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = KeyChannel(t.keys[i], c);
      box.low[c] = std::min(box.low[c], v);
      box.high[c] = std::max(box.high[c], v);
    }
  }
}

// Stable sort of keys[first..last] by one channel (values are multiples of 8 below 256).
void SortByChannel(uint32_t first, uint32_t last, int channel) {
  Tables& t = T();
  uint32_t counts[33] = {};
  for (uint32_t i = first; i <= last; ++i) ++counts[KeyChannel(t.keys[i], channel) / 8 + 1];
  for (int v = 1; v <= 32; ++v) counts[v] += counts[v - 1];
  for (uint32_t i = first; i <= last; ++i) {
    const uint32_t v = KeyChannel(t.keys[i], channel) / 8;
    t.sortScratch[counts[v]++] = t.keys[i];
  }
  std::memcpy(t.keys + first, t.sortScratch, size_t{last - first + 1} * sizeof(uint16_t));
}

// Flags, both palettes and the count: all a head can hold.
constexpr size_t kHeadMost = 4 + sprbank::kPal16Bytes + sprbank::kPaletteBytes + 4;
// A bank file is read in whole windows of the platform stream's size, lined up on the file's start,
// so that the stream never reads a byte twice; windows that follow each other are read together,
// at most this many bytes a read. A quit request is asked for before every read: a slow disc holds
// a quit for one read at most.
constexpr uint64_t kWindow = platform::kInputBufferBytes;
constexpr uint64_t kReadStep = uint64_t{256} << 10;
// The windows read for the table and the record heads are kept for the body, up to this many
// bytes: a bank whose heads lie in more windows has the others read again with its body.
constexpr uint64_t kKeptWindowBytes = uint64_t{1} << 20;

bool TagOk(const char* tag, bool animation) {
  return animation ? std::memcmp(tag, "SPWVRAX ", kSprTagBytes) == 0
                   : std::memcmp(tag, "SPRVRAX ", kSprTagBytes) == 0 ||
                         std::memcmp(tag, "SPRVRAX1", kSprTagBytes) == 0;
}

const char* LoaderName(bool animation) { return animation ? "Spw_LoadBank()" : "Spr_LoadBank()"; }

// An opened bank file read window by window: the table and the record heads before anything is
// allocated for the body, then the body, each window read once (within the kept bytes).
class BankReader {
 public:
  BankReader(std::istream& file, uint64_t fileSize)
      : file_(file), fileSize_(fileSize), windows_((fileSize + kWindow - 1) / kWindow) {}

  // Copies the file's bytes [at, at + n), which lie in it, into `out`. False when a read comes
  // short or a quit request stops the reading.
  bool Copy(uint64_t at, uint64_t n, uint8_t* out) {
    while (n != 0) {
      const uint8_t* window = Window(at / kWindow);
      if (window == nullptr) return false;
      const uint64_t within = at % kWindow;
      const uint64_t take = std::min(n, kWindow - within);
      std::memcpy(out, window + within, static_cast<size_t>(take));
      out += take;
      at += take;
      n -= take;
    }
    return true;
  }

  // Reads the file past its tag into `body`: the windows already read as they are, the others now.
  bool ReadBody(uint8_t* body) {
    for (uint64_t w = 0; w < windows_;) {
      if (const uint8_t* held = Held(w)) {
        const uint64_t from = std::max(w * kWindow, uint64_t{kSprTagBytes});
        std::memcpy(body + (from - kSprTagBytes), held + (from - w * kWindow),
                    static_cast<size_t>(WindowEnd(w) - from));
        ++w;
        continue;
      }
      uint64_t end = w + 1;
      while (end < windows_ && Held(end) == nullptr && (end + 1 - w) * kWindow <= kReadStep) ++end;
      const uint64_t from = std::max(w * kWindow, uint64_t{kSprTagBytes});
      if (!Read(from, WindowEnd(end - 1) - from, body + (from - kSprTagBytes))) return false;
      w = end;
    }
    return true;
  }

 private:
  uint64_t WindowEnd(uint64_t w) const { return std::min((w + 1) * kWindow, fileSize_); }

  const uint8_t* Held(uint64_t w) const {
    for (const auto& [index, bytes] : kept_)
      if (index == w) return bytes.get();
    return scratchWindow_ == w ? scratch_.get() : nullptr;
  }

  // Window `w`, read now when it is not held: kept while the kept bytes allow (as long as it is: a
  // small file's only window is the file), else in the one scratch window.
  const uint8_t* Window(uint64_t w) {
    if (const uint8_t* held = Held(w)) return held;
    const uint64_t length = WindowEnd(w) - w * kWindow;
    const bool keep = (kept_.size() + 1) * kWindow <= kKeptWindowBytes;
    std::unique_ptr<uint8_t[]> bytes;
    if (!keep) {
      bytes = std::move(scratch_);
      scratchWindow_ = UINT64_MAX;
    }
    if (!bytes) bytes.reset(new (std::nothrow) uint8_t[keep ? length : kWindow]);
    if (!bytes) return nullptr;
    if (!Read(w * kWindow, length, bytes.get())) return nullptr;
    if (keep) {
      kept_.emplace_back(w, std::move(bytes));
      return kept_.back().second.get();
    }
    scratch_ = std::move(bytes);
    scratchWindow_ = w;
    return scratch_.get();
  }

  // One read of the file's bytes [from, from + n) into `out`, a quit request asked for first.
  bool Read(uint64_t from, uint64_t n, uint8_t* out) {
    if (ZorMain_QuitPending()) return false;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(from), std::ios::beg);
    file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return file_.gcount() == static_cast<std::streamsize>(n);
  }

  std::istream& file_;
  uint64_t fileSize_;
  uint64_t windows_;
  std::vector<std::pair<uint64_t, std::unique_ptr<uint8_t[]>>> kept_;
  std::unique_ptr<uint8_t[]> scratch_;
  uint64_t scratchWindow_ = UINT64_MAX;
};

// Reads the tag and the head of an opened bank file: its body's size and layout. A file over the
// byte cap of its kind, or a head declaring more records than the cap, is refused with one warning
// (4, `refused` set) before anything is allocated for it.
int32_t ReadHead(std::istream& file, const std::string& path, bool animation, uint64_t& bodySize,
                 sprbank::Layout& layout, bool& refused) {
  if (ZorMain_QuitPending()) return kSprErrFile;
  char tag[kSprTagBytes];
  file.read(tag, kSprTagBytes);
  if (file.gcount() != static_cast<std::streamsize>(kSprTagBytes) || !TagOk(tag, animation)) return kSprErrTag;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (!file || end < static_cast<std::streamoff>(kSprTagBytes)) return kSprErrFile;
  bodySize = static_cast<uint64_t>(end) - kSprTagBytes;
  const uint64_t maxBytes = animation ? kSpwBankMaxBytes : kSprBankMaxBytes;
  if (bodySize + kSprTagBytes > maxBytes) {
    ZorError_Warning("%s : fichier %s refuse : %llu octets, au plus %llu.", LoaderName(animation), path.c_str(),
                     static_cast<unsigned long long>(bodySize + kSprTagBytes),
                     static_cast<unsigned long long>(maxBytes));
    refused = true;
    return kSprErrTag;
  }
  // The head lies in the window the tag was read with.
  uint8_t head[kHeadMost];
  const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(bodySize, kHeadMost));
  file.seekg(static_cast<std::streamoff>(kSprTagBytes), std::ios::beg);
  file.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(headBytes));
  if (static_cast<size_t>(file.gcount()) != headBytes) return kSprErrFile;
  if (!sprbank::ReadHead(head, headBytes, layout) || layout.animation != animation) return kSprErrTag;
  const uint32_t maxRecords = animation ? kSpwBankMaxFrames : kSprBankMaxRecords;
  if (layout.count > maxRecords) {
    ZorError_Warning("%s : fichier %s refuse : %u %s, au plus %u.", LoaderName(animation), path.c_str(),
                     layout.count, animation ? "images" : "sprites", maxRecords);
    refused = true;
    return kSprErrTag;
  }
  if (!sprbank::Fits(static_cast<size_t>(bodySize), layout.tableAt, layout.TableEntries() * 4)) return kSprErrTag;
  return kSprOk;
}

// The most bytes the record whose head is at `head` can take, from that head alone: its rows
// whole, or with coded lines a control byte for every pixel besides its own bytes and an end byte a
// line.
uint64_t RecordMost(const uint8_t* head, const sprbank::Layout& layout, uint64_t headBytes) {
  // The width and height follow the origin, when there is one.
  const uint8_t* size = head + (headBytes - 8);
  const uint64_t width = sprbank::Read16(size), height = sprbank::Read16(size + 2);
  if ((layout.flags & sprbank::kFlagRle) != 0)
    return headBytes + height * 4 + height * (width * (1 + layout.pixelBytes) + 1);
  return headBytes + width * height * layout.pixelBytes;
}

// Reads the table of a bank whose head ReadHead read and the head of every record it names (once
// for entries that share one): a body larger than its own records can fill (bytes past them could
// only ever be read into memory, never drawn) is refused with one warning (4, `refused` set) before
// anything is allocated for it.
int32_t CheckRecords(BankReader& reader, const std::string& path, bool animation, const sprbank::Layout& layout,
                     uint64_t bodySize, bool& refused) {
  const uint64_t entries = layout.TableEntries();
  std::vector<uint8_t> table(static_cast<size_t>(entries * 4));
  if (!reader.Copy(kSprTagBytes + layout.tableAt, table.size(), table.data())) return kSprErrFile;
  std::vector<uint32_t> offsets;
  offsets.reserve(static_cast<size_t>(entries));
  for (size_t e = 0; e < entries; ++e) {
    const uint32_t offset = sprbank::Read32(table.data() + e * 4);
    if (offset != 0 || !animation) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const bool origin = layout.animation || (layout.flags & sprbank::kFlagOrigin) != 0;
  const uint64_t headBytes = (origin ? 4u : 0u) + 8u;
  uint64_t most = layout.tableAt + entries * 4;
  for (const uint32_t offset : offsets) {
    const uint64_t at = uint64_t{layout.tableAt} + offset;
    if (at > bodySize || headBytes > bodySize - at) return kSprErrTag;
    uint8_t head[12];
    if (!reader.Copy(kSprTagBytes + at, headBytes, head)) return kSprErrFile;
    most += RecordMost(head, layout, headBytes);
  }
  most += kSprBankSlackBytes;
  if (bodySize > most) {
    ZorError_Warning("%s : fichier %s refuse : %llu octets, plus que les %llu que peuvent tenir ses %u %s",
                     LoaderName(animation), path.c_str(), static_cast<unsigned long long>(bodySize + kSprTagBytes),
                     static_cast<unsigned long long>(most + kSprTagBytes), layout.count,
                     animation ? "images" : "sprites");
    refused = true;
    return kSprErrTag;
  }
  return kSprOk;
}

// Reads a bank file open as `file` into the body buffer that `place` gives for the body's size (null:
// none to be had, with the result it returns in `failure`), and prepares it.
template <class Place>
int32_t ReadBankFrom(std::istream& file, const std::string& path, bool animation, bool& refused, Place&& place) {
  uint64_t bodySize = 0;
  sprbank::Layout layout;
  if (const int32_t result = ReadHead(file, path, animation, bodySize, layout, refused); result != kSprOk)
    return result;
  BankReader reader(file, bodySize + kSprTagBytes);
  if (const int32_t result = CheckRecords(reader, path, animation, layout, bodySize, refused); result != kSprOk)
    return result;
  int32_t failure = kSprErrFile;
  uint8_t* body = place(bodySize, failure);
  if (body == nullptr) return failure;
  if (!reader.ReadBody(body)) return kSprErrFile;
  return Spr_PrepareBody(body, static_cast<size_t>(bodySize), animation);
}

// A bank whose file's read failed is refused with one warning naming the system's cause (a read
// that a quit request stopped is the quit's to tell), rather than taken for a damaged bank; the
// cause goes to `failure`. A failure with the cause `told` (its holder's last read of the file
// failed so, and was told) is not told again.
template <class Place>
int32_t ReadBank(std::istream& file, const std::string& path, bool animation, bool& refused, Place&& place,
                 int* failure = nullptr, int told = 0) {
  const int32_t result = ReadBankFrom(file, path, animation, refused, std::forward<Place>(place));
  const int cause = result != kSprOk && !refused ? platform::InputFailure(file) : 0;
  if (cause == 0 || cause == ECANCELED) return result;
  if (cause != told)
    ZorError_Warning("%s : fichier %s illisible : %s.", LoaderName(animation), path.c_str(), std::strerror(cause));
  if (failure) *failure = cause;
  refused = true;
  return kSprErrFile;
}

int32_t LoadBank(const std::string& path, void* buffer, size_t capacity, bool animation) {
  // The buffer bounds the body: a larger file could not be read into it.
  std::string error;
  const uint64_t most = std::min<uint64_t>(capacity, UINT64_MAX - kSprTagBytes) + kSprTagBytes;
  const std::unique_ptr<std::istream> opened = platform::OpenRegularFileInput(path, most, error);
  if (!opened) return kSprErrFile;
  bool refused = false;
  return ReadBank(*opened, path, animation, refused, [&](uint64_t bodySize, int32_t&) {
    return bodySize <= capacity ? static_cast<uint8_t*>(buffer) : nullptr;
  });
}

// Bounded output of the thumbnail writer.
struct Out {
  uint8_t* p;
  size_t capacity;
  size_t pos = 0;
  bool Put(uint8_t b) {
    if (pos >= capacity) return false;
    p[pos++] = b;
    return true;
  }
  bool Put16(uint32_t v) { return Put(static_cast<uint8_t>(v)) && Put(static_cast<uint8_t>(v >> 8)); }
  bool Put32(uint32_t v) { return Put16(v & 0xFFFF) && Put16(v >> 16); }
  bool PutBytes(const uint8_t* src, size_t n) {
    if (n > capacity - pos) return false;
    std::memcpy(p + pos, src, n);
    pos += n;
    return true;
  }
};

}  // namespace

int32_t Spr_LoadBank(const std::string& path, void* buffer, size_t capacity) {
  return LoadBank(path, buffer, capacity, false);
}

int32_t Spw_LoadBank(const std::string& path, void* buffer, size_t capacity) {
  return LoadBank(path, buffer, capacity, true);
}

SprBankRead Spr_ReadBank(std::istream& file, const std::string& path, bool animation, int toldReadFailure) {
  SprBankRead read;
  std::unique_ptr<uint8_t[]> buffer;
  size_t fileBytes = 0;
  const auto place = [&](uint64_t bodySize, int32_t& failure) -> uint8_t* {
    if (bodySize > SIZE_MAX - kSprTagBytes) return nullptr;
    fileBytes = static_cast<size_t>(bodySize) + kSprTagBytes;
    // The loader writes every byte it keeps: the buffer is not cleared first.
    buffer.reset(new (std::nothrow) uint8_t[fileBytes]);
    if (!buffer) failure = kSprErrMemory;
    return buffer.get();
  };
  read.result = ReadBank(file, path, animation, read.refused, place, &read.readFailure, toldReadFailure);
  if (read.result == kSprOk) {
    read.buffer = std::move(buffer);
    read.fileBytes = fileBytes;
  }
  return read;
}

int32_t Spr_PrepareBody(void* buffer, size_t size, bool animation) {
  auto* body = static_cast<uint8_t*>(buffer);
  if (!sprbank::CheckBody(body, size, animation)) return kSprErrTag;
  if (!Spr_HasPixelMode()) return kSprOk;
  const uint32_t flags = sprbank::Read32(body);
  const SprConversionList list = Spr_ConversionsFor(flags, Spr_GetPixelMode().mode, animation);
  for (int i = 0; i < list.count; ++i) {
    switch (list.items[i]) {
      case SprConversion::k32To16: Spr_Conv32_16(body); break;
      case SprConversion::k32To64: Spr_Conv32_64(body); break;
      case SprConversion::kPal32: Spr_ConvPal32(body); break;
      case SprConversion::kPal16:
        // The palette always starts four bytes after the pointer this entry is handed.
        Spr_ConvPal16(body + ((flags & sprbank::kFlagPal16) ? sprbank::kPal16Bytes : 0));
        break;
    }
  }
  return kSprOk;
}

SprConversionList Spr_ConversionsFor(uint32_t flags, uint32_t mode, bool animation) {
  SprConversionList list;
  if ((flags & sprbank::kFlagPixels32) && mode != 2 && !animation) {
    list.items[list.count++] = SprConversion::k32To16;
  }
  if ((flags & sprbank::kFlagPixels15) && mode == 0) list.items[list.count++] = SprConversion::k32To64;
  if (flags & sprbank::kFlagPal16) list.items[list.count++] = SprConversion::kPal32;
  if ((flags & sprbank::kFlagPalette) && (mode == 0 || mode == 1)) {
    list.items[list.count++] = SprConversion::kPal16;
  }
  return list;
}

size_t Spr_CodeLine(const uint8_t* visible, const uint8_t* pixels, uint32_t pixelBytes,
                    uint32_t width, uint8_t* out, size_t capacity) {
  Out o{out, capacity};
  int64_t last = -1;
  for (int64_t i = int64_t{width} - 1; i >= 0; --i) {
    if (visible[i]) {
      last = i;
      break;
    }
  }
  enum { kAfterInvisible = 0, kAfterVisible = 1, kStart = 2 } state = kStart;
  int64_t i = 0;
  while (i <= last) {
    const bool vis = visible[i] != 0;
    int64_t j = i;
    while (j <= last && (visible[j] != 0) == vis) ++j;
    uint32_t left = static_cast<uint32_t>(j - i);
    const uint8_t* px = pixels + static_cast<size_t>(i) * pixelBytes;
    // First control byte by state and kind; the rest of a long run goes in "more" bytes.
    uint32_t code, shift, most;
    if (state == kStart) {
      code = vis ? 2 : 1;
      shift = vis ? 2 : 1;
      most = vis ? 64 : 128;
    } else if (state == kAfterInvisible) {
      code = 1, shift = 1, most = 128;  // visible after invisible
    } else {
      code = 2, shift = 2, most = 64;  // invisible after visible
    }
    bool firstByte = true;
    while (left != 0) {
      const uint32_t take = std::min(left, most);
      if (!o.Put(static_cast<uint8_t>(code + ((take - 1) << shift)))) return SIZE_MAX;
      if (vis) {
        if (!o.PutBytes(px, size_t{take} * pixelBytes)) return SIZE_MAX;
        px += size_t{take} * pixelBytes;
      }
      left -= take;
      if (firstByte) {
        firstByte = false;
        code = vis ? 1 : 0;
        shift = 1;
        most = 128;
      }
    }
    state = vis ? kAfterVisible : kAfterInvisible;
    i = j;
  }
  if (!o.Put(0)) return SIZE_MAX;
  return o.pos;
}

void Spr_BuildPalette(const uint32_t* image, uint32_t width, uint32_t height, uint32_t stride) {
  Tables& t = T();
  std::memset(t.histogram, 0, sizeof t.histogram);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = image + size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) ++t.histogram[KeyOf(row[x])];
  }
  std::memset(t.boxColours, 0, sizeof t.boxColours);
  const uint32_t boxes = Spr_MedianCut(kMaxBoxes, t.histogram, t.boxColours);
  std::memset(t.palette, 0, sizeof t.palette);
  for (uint32_t b = 0; b < boxes; ++b) {
    t.palette[b * 4 + 0] = t.boxColours[b][0];
    t.palette[b * 4 + 1] = t.boxColours[b][1];
    t.palette[b * 4 + 2] = t.boxColours[b][2];
  }
}

uint32_t Spr_MedianCut(uint32_t colours, const uint32_t* histogram, uint8_t (*palette)[3]) {
  Tables& t = T();
  colours = std::min(colours, kMaxBoxes);
  uint32_t keyCount = 0;
  uint32_t total = 0;
  for (uint32_t key = 0; key < kKeys; ++key) {
    if (histogram[key] != 0) {
      t.keys[keyCount++] = static_cast<uint16_t>(key);
      total += histogram[key];
    }
  }
  if (keyCount == 0 || colours == 0) return 0;
  t.boxes[0] = Box{0, keyCount - 1, total, 0};
  MeasureBox(t.boxes[0]);
  uint32_t boxCount = 1;
  while (boxCount < colours) {
    int best = -1;
    for (uint32_t b = 0; b < boxCount; ++b) {
      if (t.boxes[b].last > t.boxes[b].first &&
          (best < 0 || t.boxes[b].level < t.boxes[best].level)) {
        best = static_cast<int>(b);
      }
    }
    if (best < 0) break;
    Box& box = t.boxes[best];
    // Ranges are tried blue, green, red; the last at least as large as both others wins.
    const uint32_t rb = box.high[0] - box.low[0], rg = box.high[1] - box.low[1],
                   rr = box.high[2] - box.low[2];
    int axis = 0;
    if (rg >= rb && rg >= rr) axis = 1;
    if (rr >= rb && rr >= rg) axis = 2;
    SortByChannel(box.first, box.last, axis);
    const uint32_t half = box.count / 2;
    uint32_t sum = 0;
    uint32_t i = box.first;
    while (i < box.last && sum < half) sum += histogram[t.keys[i++]];
    Box& added = t.boxes[boxCount++];
    added = Box{i, box.last, box.count - sum, box.level + 1};
    box = Box{box.first, i - 1, sum, box.level + 1};
    MeasureBox(box);
    MeasureBox(added);
  }
  for (uint32_t b = 0; b < boxCount; ++b) {
    const Box& box = t.boxes[b];
    // Only the reciprocal is rounded to single precision; the product with the sum is not (it is
    // exact in double for any picture of a sensible size), so a box whose reciprocal rounded down
    // comes out one below its mean.
    const float reciprocal = 1.0f / static_cast<float>(box.count);
    for (int c = 0; c < 3; ++c) {
      uint64_t sum = 0;
      for (uint32_t i = box.first; i <= box.last; ++i) {
        sum += uint64_t{histogram[t.keys[i]]} * KeyChannel(t.keys[i], c);
      }
      const double value = static_cast<double>(sum) * static_cast<double>(reciprocal);
      palette[b][c] = static_cast<uint8_t>(std::clamp(SaturatingTruncToInt32(value), 0, 255));
    }
  }
  for (uint32_t b = 0; b < boxCount; ++b) {
    for (uint32_t i = t.boxes[b].first; i <= t.boxes[b].last; ++i) {
      const uint32_t key = t.keys[i];
      uint32_t bestIndex = 0;
      uint32_t bestDistance = UINT32_MAX;
      for (uint32_t e = 0; e < boxCount; ++e) {
        uint32_t d = 0;
        for (int c = 0; c < 3; ++c) {
          const int32_t diff = static_cast<int32_t>(KeyChannel(key, c)) - palette[e][c];
          d += static_cast<uint32_t>(diff * diff);
        }
        if (d < bestDistance) {
          bestDistance = d;
          bestIndex = e;
          if (d == 0) break;
        }
      }
      t.keyIndex[key] = static_cast<uint8_t>(bestIndex);
    }
  }
  return boxCount;
}

void Spr_MapPixels(uint8_t* indices, const uint32_t* image, uint32_t width, uint32_t height,
                   uint32_t stride) {
  const Tables& t = T();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      indices[size_t{y} * stride + x] = t.keyIndex[KeyOf(image[size_t{y} * stride + x])];
    }
  }
}

size_t Spr_EncodeRle(const uint8_t* indices, const uint32_t* image, uint32_t width,
                     uint32_t height, uint32_t stride, uint8_t* out, size_t capacity) {
  if (width < 2 || height < 2 || width > 0xFFFF || height > 0xFFFF) return 0;
  Tables& t = T();
  Out o{out, capacity};
  if (!o.Put16(width) || !o.Put16(height) || !o.Put16(0) || !o.Put16(0)) return 0;
  const size_t table = o.pos;
  const size_t tableBytes = size_t{height} * 4;
  if (tableBytes > capacity - o.pos) return 0;
  o.pos += tableBytes;
  const size_t data = o.pos;
  for (uint32_t y = 0; y < height; ++y) {
    const size_t offset = o.pos - data;
    out[table + size_t{y} * 4 + 0] = static_cast<uint8_t>(offset);
    out[table + size_t{y} * 4 + 1] = static_cast<uint8_t>(offset >> 8);
    out[table + size_t{y} * 4 + 2] = static_cast<uint8_t>(offset >> 16);
    out[table + size_t{y} * 4 + 3] = static_cast<uint8_t>(offset >> 24);
    const uint32_t* row = image + size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) t.visibleRow[x] = Spr_PixelVisible(row[x]) ? 1 : 0;
    const size_t n = Spr_CodeLine(t.visibleRow, indices + size_t{y} * stride, 1, width,
                                  out + o.pos, capacity - o.pos);
    if (n == SIZE_MAX) return 0;
    o.pos += n;
  }
  return o.pos;
}

size_t Spr_MakeFromImage(const uint32_t* image, uint8_t* out, size_t capacity, uint32_t width,
                         uint32_t height, uint32_t stride) {
  if (stride == 0) stride = width;
  // Rows that overlap would write indices past the stride x height work buffer.
  if (stride < width) return 0;
  Spr_BuildPalette(image, width, height, stride);
  const uint64_t bytes = uint64_t{stride} * height;
  const SprAllocFn alloc = Spr_GetAllocator();
  uint8_t* indices = nullptr;
  if (bytes <= UINT32_MAX) {
    indices = alloc != nullptr ? static_cast<uint8_t*>(alloc(static_cast<uint32_t>(bytes)))
                               : new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
  }
  if (indices == nullptr) return kSprErrMemory;
  Spr_MapPixels(indices, image, width, height, stride);
  size_t size = 0;
  Out o{out, capacity};
  if (o.Put32(kThumbnailFlags) && o.PutBytes(Spr_Palette(), 1024) && o.Put32(1) && o.Put32(4)) {
    size = Spr_EncodeRle(indices, image, width, height, stride, out + kBodyHead,
                         capacity - kBodyHead);
  }
  // Blocks from the game's allocator have no way back; the standard ones are freed here.
  if (alloc == nullptr) delete[] indices;
  return size == 0 ? 0 : size + kBodyHead;
}

const uint32_t* Spr_Histogram() { return T().histogram; }
const uint8_t* Spr_Palette() { return T().palette; }
uint8_t Spr_KeyIndex(uint32_t key) { return T().keyIndex[key & (kKeys - 1)]; }
