#include "gfx/SprFile.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <string>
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
// The body is read in steps of this size, a quit request asked between them.
constexpr size_t kReadStep = size_t{1} << 20;
// The record heads are read in groups of this many between two questions for a quit request.
constexpr uint32_t kRecordsPerQuitCheck = 1024;

bool TagOk(const char* tag, bool animation) {
  return animation ? std::memcmp(tag, "SPWVRAX ", kSprTagBytes) == 0
                   : std::memcmp(tag, "SPRVRAX ", kSprTagBytes) == 0 ||
                         std::memcmp(tag, "SPRVRAX1", kSprTagBytes) == 0;
}

const char* LoaderName(bool animation) { return animation ? "Spw_LoadBank()" : "Spr_LoadBank()"; }

// The most bytes the record at `at` can take, from its head alone: its rows whole, or with coded
// lines a control byte for every pixel besides its own bytes and an end byte a line. 0 when the
// head does not lie in the body.
uint64_t RecordMost(std::istream& file, uint64_t bodySize, const sprbank::Layout& layout, uint64_t at) {
  const bool origin = layout.animation || (layout.flags & sprbank::kFlagOrigin) != 0;
  const uint64_t head = (origin ? 4u : 0u) + 8u;
  if (at > bodySize || head > bodySize - at) return 0;
  uint8_t bytes[12];
  file.seekg(static_cast<std::streamoff>(kSprTagBytes + at), std::ios::beg);
  file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(head));
  if (!file || static_cast<uint64_t>(file.gcount()) != head) return 0;
  const uint8_t* size = bytes + (origin ? 4 : 0);
  const uint64_t width = sprbank::Read16(size), height = sprbank::Read16(size + 2);
  if ((layout.flags & sprbank::kFlagRle) != 0)
    return head + height * 4 + height * (width * (1 + layout.pixelBytes) + 1);
  return head + width * height * layout.pixelBytes;
}

// Reads the tag, the head, the table and every record's head of an opened bank file and gives its
// body's size, leaving the stream at the body's start. Before anything is allocated for the body,
// a file over the byte cap of its kind, a head declaring more records than the cap, and a body
// larger than its own records can fill (bytes past them could only ever be read into memory,
// never drawn) are refused with one warning (kSprErrRefused). A quit request ends the walk over the
// records (3).
// Without `records`, the record heads are not walked (a caller that wants sprite 0 alone).
int32_t ReadHead(std::istream& file, const std::string& path, bool animation, uint64_t& bodySize,
                 sprbank::Layout& layout, bool warn = true, bool records = true) {
  char tag[kSprTagBytes];
  file.read(tag, kSprTagBytes);
  if (file.gcount() != static_cast<std::streamsize>(kSprTagBytes) || !TagOk(tag, animation)) return kSprErrTag;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (!file || end < static_cast<std::streamoff>(kSprTagBytes)) return kSprErrFile;
  bodySize = static_cast<uint64_t>(end) - kSprTagBytes;
  const uint64_t maxBytes = animation ? kSpwBankMaxBytes : kSprBankMaxBytes;
  if (bodySize + kSprTagBytes > maxBytes) {
    if (warn)
      ZorError_Warning("%s : fichier %s refuse : %llu octets, au plus %llu.", LoaderName(animation), path.c_str(),
                       static_cast<unsigned long long>(bodySize + kSprTagBytes),
                       static_cast<unsigned long long>(maxBytes));
    return kSprErrRefused;
  }
  uint8_t head[kHeadMost];
  const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(bodySize, kHeadMost));
  file.seekg(static_cast<std::streamoff>(kSprTagBytes), std::ios::beg);
  file.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(headBytes));
  if (static_cast<size_t>(file.gcount()) != headBytes) return kSprErrFile;
  if (!sprbank::ReadHead(head, headBytes, layout) || layout.animation != animation) return kSprErrTag;
  const uint32_t maxRecords = animation ? kSpwBankMaxFrames : kSprBankMaxRecords;
  if (layout.count > maxRecords) {
    if (warn)
      ZorError_Warning("%s : fichier %s refuse : %u %s, au plus %u.", LoaderName(animation), path.c_str(),
                       layout.count, animation ? "images" : "sprites", maxRecords);
    return kSprErrRefused;
  }
  // The table, then the head of each record it names (once for entries that share one).
  const uint64_t entries = layout.TableEntries();
  if (!sprbank::Fits(static_cast<size_t>(bodySize), layout.tableAt, entries * 4)) return kSprErrTag;
  if (!records) return kSprOk;
  std::vector<uint8_t> table(static_cast<size_t>(entries * 4));
  file.seekg(static_cast<std::streamoff>(kSprTagBytes + layout.tableAt), std::ios::beg);
  file.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()));
  if (static_cast<size_t>(file.gcount()) != table.size()) return kSprErrFile;
  std::vector<uint32_t> offsets;
  offsets.reserve(static_cast<size_t>(entries));
  for (size_t e = 0; e < entries; ++e) {
    const uint32_t offset = sprbank::Read32(table.data() + e * 4);
    if (offset != 0 || !animation) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  uint64_t most = layout.tableAt + entries * 4;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (i % kRecordsPerQuitCheck == kRecordsPerQuitCheck - 1 && ZorMain_QuitPending()) return kSprErrFile;
    const uint64_t record = RecordMost(file, bodySize, layout, uint64_t{layout.tableAt} + offsets[i]);
    if (record == 0) return kSprErrTag;
    most += record;
  }
  most += kSprBankSlackBytes;
  if (bodySize > most) {
    if (warn)
      ZorError_Warning("%s : fichier %s refuse : %llu octets, plus que les %llu que peuvent tenir ses %u %s",
                       LoaderName(animation), path.c_str(),
                       static_cast<unsigned long long>(bodySize + kSprTagBytes),
                       static_cast<unsigned long long>(most + kSprTagBytes), layout.count,
                       animation ? "images" : "sprites");
    return kSprErrRefused;
  }
  file.clear();
  file.seekg(static_cast<std::streamoff>(kSprTagBytes), std::ios::beg);
  return file ? kSprOk : kSprErrFile;
}

// Reads the body of `bodySize` bytes that follows the head ReadHead read, and prepares it.
int32_t ReadBody(std::istream& file, uint64_t bodySize, uint8_t* body, bool animation) {
  for (uint64_t done = 0; done < bodySize;) {
    if (done != 0 && ZorMain_QuitPending()) return kSprErrFile;
    const auto step = static_cast<std::streamsize>(std::min<uint64_t>(kReadStep, bodySize - done));
    file.read(reinterpret_cast<char*>(body + done), step);
    if (file.gcount() != step) return kSprErrFile;
    done += static_cast<uint64_t>(step);
  }
  return Spr_PrepareBody(body, static_cast<size_t>(bodySize), animation);
}

int32_t LoadBank(const std::string& path, void* buffer, size_t capacity, bool animation) {
  // The buffer bounds the body: a larger file could not be read into it.
  std::string error;
  const uint64_t most = std::min<uint64_t>(capacity, UINT64_MAX - kSprTagBytes) + kSprTagBytes;
  const std::unique_ptr<std::istream> opened = platform::OpenRegularFileInput(path, most, error);
  if (!opened) return kSprErrFile;
  std::istream& file = *opened;
  uint64_t bodySize = 0;
  sprbank::Layout layout;
  if (const int32_t result = ReadHead(file, path, animation, bodySize, layout); result != kSprOk) return result;
  if (buffer == nullptr || bodySize > capacity) return kSprErrFile;
  return ReadBody(file, bodySize, static_cast<uint8_t*>(buffer), animation);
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

int32_t Spr_MeasureBank(const std::string& path, bool animation, size_t& fileBytes) {
  fileBytes = 0;
  std::string error;
  const std::unique_ptr<std::istream> opened = platform::OpenRegularFileInput(path, UINT64_MAX, error);
  if (!opened) return kSprErrFile;
  uint64_t bodySize = 0;
  sprbank::Layout layout;
  if (const int32_t result = ReadHead(*opened, path, animation, bodySize, layout); result != kSprOk) return result;
  if (bodySize > SIZE_MAX - kSprTagBytes) return kSprErrFile;
  fileBytes = static_cast<size_t>(bodySize) + kSprTagBytes;
  return kSprOk;
}

bool Spr_ReadFirstSpriteSize(const std::string& path, uint32_t& width, uint32_t& height) {
  width = height = 0;
  std::string error;
  const std::unique_ptr<std::istream> opened = platform::OpenRegularFileInput(path, UINT64_MAX, error);
  if (!opened) return false;
  std::istream& file = *opened;
  uint64_t bodySize = 0;
  sprbank::Layout layout;
  // Its loader reports a file that it refuses.
  if (ReadHead(file, path, false, bodySize, layout, false, false) != kSprOk || layout.count == 0) return false;
  // The first table entry, then the record it names: its origin (with flag 0x800), width, height.
  uint8_t bytes[8];
  const auto readAt = [&](uint64_t at, size_t n) {
    if (!sprbank::Fits(static_cast<size_t>(std::min<uint64_t>(bodySize, SIZE_MAX)), at, n)) return false;
    file.seekg(static_cast<std::streamoff>(kSprTagBytes + at), std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n));
    return file && static_cast<size_t>(file.gcount()) == n;
  };
  if (!readAt(layout.tableAt, 4)) return false;
  const uint64_t record = uint64_t{layout.tableAt} + sprbank::Read32(bytes) +
                          ((layout.flags & sprbank::kFlagOrigin) != 0 ? 4u : 0u);
  if (!readAt(record, 4)) return false;
  width = sprbank::Read16(bytes);
  height = sprbank::Read16(bytes + 2);
  return true;
}

std::unique_ptr<uint8_t[]> Spr_ReadBankFile(const std::string& path, bool animation, size_t& fileBytes,
                                            int32_t& result) {
  std::string error;
  const std::unique_ptr<std::istream> opened = platform::OpenRegularFileInput(path, UINT64_MAX, error);
  if (!opened) {
    fileBytes = 0;
    result = kSprErrFile;
    return nullptr;
  }
  return Spr_ReadBank(*opened, path, animation, fileBytes, result);
}

std::unique_ptr<uint8_t[]> Spr_ReadBank(std::istream& file, const std::string& path, bool animation,
                                        size_t& fileBytes, int32_t& result) {
  fileBytes = 0;
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t bodySize = 0;
  sprbank::Layout layout;
  result = ReadHead(file, path, animation, bodySize, layout);
  if (result != kSprOk) return buffer;
  if (bodySize > SIZE_MAX - kSprTagBytes) {
    result = kSprErrFile;
    return buffer;
  }
  fileBytes = static_cast<size_t>(bodySize) + kSprTagBytes;
  // The loader writes every byte it keeps: the buffer is not cleared first.
  buffer.reset(new (std::nothrow) uint8_t[fileBytes]);
  if (!buffer) {
    result = kSprErrMemory;
    return buffer;
  }
  result = ReadBody(file, bodySize, buffer.get(), animation);
  if (result != kSprOk) buffer.reset();
  return buffer;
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
