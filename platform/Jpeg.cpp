#include "platform/Jpeg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/Platform.h"

namespace platform {

namespace {

// Our messages, after the library's own codes.
enum : int {
  kFirstMessage = 1000,
  kTooManyScans = kFirstMessage,
  kQuitRequested,
  kTooLarge,
  kLastMessage = kTooLarge
};
const char* const kMessages[] = {"Picture of %dx%d pixels and more than %d scans refused",
                                 "Decoding stopped by a quit request",
                                 "Picture of %dx%d pixels refused: at most %d pixels a side"};

// A quit request is looked for at the first call and every this many after: the monitor runs for
// every row of blocks read and every row handed out, and the window's check pumps its events.
constexpr unsigned kCallsPerQuitCheck = 32;

struct Monitor {
  jpeg_progress_mgr pub;
  unsigned calls;
  uint32_t maxSide;
};

[[noreturn]] void Refuse(j_decompress_ptr info, int code, int third) {
  info->err->msg_code = code;
  info->err->msg_parm.i[0] = static_cast<int>(std::min<JDIMENSION>(info->image_width, 0x7FFFFFFF));
  info->err->msg_parm.i[1] = static_cast<int>(std::min<JDIMENSION>(info->image_height, 0x7FFFFFFF));
  info->err->msg_parm.i[2] = third;
  (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  // error_exit never returns; should a manager's do, the decode still must not go on.
  std::abort();
}

// libjpeg calls it before every step of input (each row of blocks of every scan, and every
// marker between scans) and for every row handed out.
void OnProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* monitor = reinterpret_cast<Monitor*>(common->progress);
  const int most = JpegMostScans(info->image_width, info->image_height);
  if (info->input_scan_number > most) Refuse(info, kTooManyScans, most);
  if (monitor->calls++ % kCallsPerQuitCheck == 0 && Current().QuitPending()) ERREXIT(info, kQuitRequested);
}

// The scans of a stream whose first scan's header has just been read, from the bytes after it,
// counted up to one past `most`: every start-of-scan marker in the coded data (where a 0xFF byte
// is followed by 0, a fill byte or a restart marker unless it starts a marker) and in the marker
// segments between scans, each passed over whole by its length.
int ScansFrom(const uint8_t* data, size_t size, int most) {
  int scans = 1;
  size_t i = 0;
  while (i + 1 < size && scans <= most) {
    if (data[i] != 0xFF) {
      // Coded data is mostly bytes other than 0xFF: the C library's search passes over them.
      const auto* next = static_cast<const uint8_t*>(std::memchr(data + i, 0xFF, size - i));
      if (next == nullptr) break;
      i = static_cast<size_t>(next - data);
      continue;
    }
    const uint8_t marker = data[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || i + 3 >= size) break;  // the end of the picture
    if (marker == 0xDA) ++scans;
    i += 2 + ((size_t{data[i + 2]} << 8) | data[i + 3]);
  }
  return scans;
}

}  // namespace

int JpegMostScans(uint32_t width, uint32_t height) {
  const uint64_t pixels = std::max<uint64_t>(uint64_t{width} * height, 1);
  return static_cast<int>(std::clamp<uint64_t>(kJpegMaxScanPixels / pixels, 1, kJpegMaxScans));
}

void LimitJpegDecode(jpeg_decompress_struct& info, uint32_t maxSide) {
  info.mem->max_memory_to_use = kJpegMaxDecoderMemory;
  info.err->addon_message_table = kMessages;
  info.err->first_addon_message = kFirstMessage;
  info.err->last_addon_message = kLastMessage;
  // From the object's own permanent pool: it lives as long as the object, reset or not.
  auto* monitor = reinterpret_cast<Monitor*>(info.progress);
  if (monitor == nullptr || monitor->pub.progress_monitor != OnProgress) {
    monitor = static_cast<Monitor*>((*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info),
                                                             JPOOL_PERMANENT, sizeof(Monitor)));
    monitor->pub = {};
    monitor->pub.progress_monitor = OnProgress;
    info.progress = &monitor->pub;
  }
  monitor->calls = 0;
  monitor->maxSide = maxSide;
}

void CheckJpegPicture(jpeg_decompress_struct& info, const uint8_t* rest, size_t restBytes) {
  const auto* monitor = reinterpret_cast<const Monitor*>(info.progress);
  if (monitor == nullptr || monitor->pub.progress_monitor != OnProgress) return;
  if (info.image_width > monitor->maxSide || info.image_height > monitor->maxSide)
    Refuse(&info, kTooLarge, static_cast<int>(std::min<uint32_t>(monitor->maxSide, 0x7FFFFFFF)));
  if (rest == nullptr) return;
  const int most = JpegMostScans(info.image_width, info.image_height);
  if (ScansFrom(rest, restBytes, most) > most) Refuse(&info, kTooManyScans, most);
}

bool IsJpegRefusal(int messageCode) { return messageCode >= kFirstMessage && messageCode <= kLastMessage; }

}  // namespace platform
