// A VXM picture stream opened by name through the file layer and read frame by frame into
// surfaces, centred vertically; it loops back to the first frame after the last. Panorama faces
// may come from such streams.
#pragma once

#include <cstdint>

#include "app/CString.h"
#include "app/ZorFile.h"
#include "media/VxmFramer.h"

class CSurface;

class CVxmStream {
 public:
  CVxmStream();
  ~CVxmStream();
  CVxmStream(const CVxmStream&) = delete;
  CVxmStream& operator=(const CVxmStream&) = delete;

  // An empty name, another depth than 15, 16, 24 or 32, or a file that does not open are fatal. A
  // stream the reader refuses (24 bits among them) leaves the stream closed, silently.
  void Open(const CString& name, int32_t bitsPerPixel, bool blend);
  // The same for a file already open as `fd` (from ZorFile_OpenDescriptor), which it takes.
  void Open(int fd, const CString& name, int32_t bitsPerPixel, bool blend);
  // Reads the next frame into a locked surface of the stream's width, at least its height and a
  // pixel format of its depth (any other is fatal).
  CVxmStream& operator>>(CSurface& surface);
  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  int32_t Delivered() const { return delivered_; }
  const CVxmFramer& Framer() const { return framer_; }

 private:
  // Reads the stream `opened` (null: the file did not open, fatal).
  void Attach(ZorFileHandle opened, const CString& name, int32_t bitsPerPixel, bool blend);

  CString name_;
  ZorFileHandle file_ = nullptr;
  int32_t bits_ = 0;
  CVxmFramer framer_;
  int32_t delivered_ = 0;
};
