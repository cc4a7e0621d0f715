// The VXM picture-stream reader, which panorama faces may come from. Stand-in until the video
// module is built: every call is recorded for the tests and warned about once; nothing is read.
#pragma once

#include <cstdint>

#include "app/CString.h"

class CSurface;

class CVxmStream {
 public:
  CVxmStream();
  ~CVxmStream();
  CVxmStream(const CVxmStream&) = delete;
  CVxmStream& operator=(const CVxmStream&) = delete;

  void Open(const CString& name, int32_t bitsPerPixel, bool loop);
  // Reads the next frame into a locked surface: the stand-in leaves it as it is.
  CVxmStream& operator>>(CSurface& surface);
  void Close();
};

// The text the stand-in records for a frame read into `surface` (tests compare it).
std::string VxmStream_FrameCall(const CSurface& surface);
