#include "platform/Jpeg.h"

#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/Platform.h"

namespace platform {

namespace {

// Our messages, after the library's own codes.
enum : int { kFirstMessage = 1000, kTooManyScans = kFirstMessage, kQuitRequested, kLastMessage = kQuitRequested };
const char* const kMessages[] = {"Picture of more than %d scans refused", "Decoding stopped by a quit request"};

// A quit request is looked for at the first call and every this many after: the monitor runs for
// every row of blocks read and every row handed out, and the window's check pumps its events.
constexpr unsigned kCallsPerQuitCheck = 32;

struct Monitor {
  jpeg_progress_mgr pub;
  unsigned calls;
};

// libjpeg calls it before every step of input (each row of blocks of every scan, and every
// marker between scans) and for every row handed out.
void OnProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* monitor = reinterpret_cast<Monitor*>(common->progress);
  if (info->input_scan_number > kJpegMaxScans) ERREXIT1(info, kTooManyScans, kJpegMaxScans);
  if (monitor->calls++ % kCallsPerQuitCheck == 0 && Current().QuitPending()) ERREXIT(info, kQuitRequested);
}

}  // namespace

void LimitJpegDecode(jpeg_decompress_struct& info) {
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
}

}  // namespace platform
