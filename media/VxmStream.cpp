/*
 * Plays a clip from the file layer into surfaces, one frame for each use of operator>>. Both Open
 * overloads vet their arguments and meet in Attach, which hands the open file to the framer. The
 * framer reads through that same file object, so it is closed before the file wherever both go.
 * After the last frame the operator rewinds the file and opens the framer again.
 */
#include "media/VxmStream.h"

#include <unistd.h>

#include <cstring>

#include "app/ZorError.h"
#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"

namespace {

void Fatal(const char* message, int number) {
  ZorError_Warning("%s", message);
  ZorError_FatalBoxNumber(number);
}

// An empty name or a depth the stream cannot deliver ends the program.
bool Refused(const CString& name, int32_t bits) {
  if (name.empty()) {
    Fatal("CVxmStream::Open() : p_Name is empty!", 9);
    return true;
  }
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    Fatal("CVxmStream::Open() : p_BitsPerPix is invalid!", 1);
    return true;
  }
  return false;
}

}  // namespace

CVxmStream::CVxmStream() {
  if (!CVxmFramer::CheckVersion(VXMFRAMER_LIBVERSION)) {
    Fatal("CVxmStream::CVxmStream() : wrong VXMFRAMER_LIBVERSION.", 3);
  }
}

CVxmStream::~CVxmStream() {
  if (file_) {
    framer_.Close();
    ZorFile_Close(file_);
  }
}

void CVxmStream::Open(const CString& name, int32_t bits, bool blend) {
  if (Refused(name, bits)) return;
  Attach(ZorFile_Open(name), name, bits, blend);
}

void CVxmStream::Open(int fd, const CString& name, int32_t bits, bool blend) {
  if (Refused(name, bits)) {
    // The descriptor belongs to this call even when the arguments are refused, so it is closed
    // here or it would leak.
    if (fd >= 0) ::close(fd);
    return;
  }
  Attach(ZorFile_OpenOn(fd, name), name, bits, blend);
}

void CVxmStream::Attach(ZorFileHandle opened, const CString& name, int32_t bits, bool blend) {
  // Opened once: what the open checked is what the framer reads.
  if (!opened) return Fatal("CVxmStream::Open() : file does not exist!", 8);
  // Closing comes after the null test and before file_ is assigned: it has to release the previous
  // file, not the new one.
  Close();
  name_ = name;
  file_ = opened;
  bits_ = bits;
  if (!framer_.Open(*file_, bits, name_)) {
    Close();
    return;
  }
  // Has to follow the framer's Open, which resets the switch to off.
  framer_.SetBlend(blend);
}

CVxmStream& CVxmStream::operator>>(CSurface& surface) {
  if (!file_) {
    Fatal("CVxmStream::operator>>() : stream is not open.", 9);
    return *this;
  }
  const uint32_t r = CountMaskBits(surface.format.redMask), g = CountMaskBits(surface.format.greenMask),
                 b = CountMaskBits(surface.format.blueMask);
  const bool fits = bits_ == 15   ? (r == 5 && g == 5 && b == 5)
                    : bits_ == 16 ? (r == 5 && g == 6 && b == 5)
                                  : (r == 8 && g == 8 && b == 8);
  // The framer writes whole rows of its own pixel size into the surface.
  if (!fits || surface.BytesPerPixel() != static_cast<uint32_t>(framer_.BytesPerPixel()) || surface.pitch < 0) {
    Fatal("CVxmStream::operator>>() : surface not compatible (invalid pixel format).", 1);
    return *this;
  }
  if (static_cast<uint32_t>(framer_.Width()) != surface.width) {
    Fatal("CVxmStream::operator>>() : surface not compatible (width doesn't match).", 1);
    return *this;
  }
  if (static_cast<uint32_t>(framer_.Height()) > surface.height) {
    Fatal("CVxmStream::operator>>() : surface not compatible (height doesn't match).", 1);
    return *this;
  }
  if (!surface.buffer || static_cast<uint32_t>(surface.pitch) < surface.width) {
    Fatal("CVxmStream::operator>>() : surface not compatible (invalid pixel format).", 1);
    return *this;
  }
  if (framer_.FramesRead() >= framer_.FrameCount()) {
    // Saved because reopening resets it. Closing also drops both pictures, so the first frame is
    // again decoded against a cleared reference.
    const bool blend = framer_.Blend();
    framer_.Close();
    // A read that hit the end leaves the stream in a failed state, in which later reads would
    // return nothing.
    file_->clear();
    ZorFile_Seek(file_, 0, 0);
    if (!framer_.Open(*file_, bits_, name_)) {
      // The file changed under us: the stream can no longer be read.
      Close();
      return *this;
    }
    framer_.SetBlend(blend);
    delivered_ = 0;
  }
  const size_t rowBytes = static_cast<size_t>(surface.RowBytes());
  // The earlier height check keeps this unsigned subtraction from wrapping. A 400-row picture in a
  // 480-row surface gets 40 blank rows above and 40 below.
  const uint32_t band = (surface.height - static_cast<uint32_t>(framer_.Height())) / 2;
  const size_t bandBytes = band * rowBytes;
  std::memset(surface.buffer, 0, bandBytes);
  // The surface's own pitch is passed on, so rows land correctly when the surface is wider in
  // memory than the picture.
  framer_.ReadFrame(surface.buffer + bandBytes, surface.pitch);
  std::memset(surface.buffer + bandBytes + static_cast<size_t>(framer_.Height()) * rowBytes, 0, bandBytes);
  ++delivered_;
  return *this;
}

void CVxmStream::Close() {
  name_.clear();
  if (file_) {
    framer_.Close();
    ZorFile_Close(file_);
  }
  bits_ = 0;
  delivered_ = 0;
}
