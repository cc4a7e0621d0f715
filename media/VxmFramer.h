// The VXM frame reader: a 64-byte header, then frames of tagged chunks. "IX" chunks are pictures
// for the codec, "AL" chunks alpha runs blended under the next picture, other tags go to a callback.
// Sizes, counts and runs are checked: a malformed header fails the open, a malformed frame fails
// before anything is allocated or delivered.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "media/VxmCodec.h"

inline constexpr int32_t VXMFRAMER_LIBVERSION = 112001;
// The largest clip file opened: a clip is read frame by frame, and its frame count is 16-bit.
inline constexpr uint64_t kVxmMaxFileBytes = uint64_t{4} << 30;
// A frame shows one picture; the format decodes every picture chunk of a frame, so a frame may
// hold this many, each with its alpha runs. Each costs a whole picture's decoding.
inline constexpr size_t kVxmMostFramePictures = 4;
// Room for the chunks the reader passes on or skips, whatever the picture's size.
inline constexpr size_t kVxmMostSideBytes = size_t{1} << 20;

// Called for chunks other than "IX" and "AL": the 4-byte tag field (tag, byte 6, padding byte),
// the payload and its length, the user value. The payload is valid only during the call.
using VxmChunkCallback = int32_t (*)(const uint8_t* tag, const uint8_t* payload, int32_t length, int32_t user);

// Blend tables for 2-byte pixels: HIGH and LOW, 32 levels x 256 byte values.
struct VxmBlendTables {
  uint32_t high[32][256];
  uint32_t low[32][256];
};
// The tables of a 16-bit layout (15 or 16); one pair per layout, so framers of both can coexist.
const VxmBlendTables& VxmGetBlendTables(int32_t bitsPerPixel);

// Alpha runs (pairs of run length - 1 and level 0..31) over a destination of width x height pixels
// with rows `pitch` pixels apart, taking the picture `source` (packed rows). Runs end with their
// payload or with the picture, whichever comes first; a level above 31 counts as 31.
void VxmBlendRuns16(const uint16_t* source, uint16_t* destination, const uint8_t* runs, size_t runBytes,
                    int32_t width, int32_t height, int32_t pitch, const VxmBlendTables& tables);
void VxmBlendRuns32(const uint32_t* source, uint32_t* destination, const uint8_t* runs, size_t runBytes,
                    int32_t width, int32_t height, int32_t pitch);

class CVxmFramer {
 public:
  CVxmFramer();
  ~CVxmFramer();
  CVxmFramer(const CVxmFramer&) = delete;
  CVxmFramer& operator=(const CVxmFramer&) = delete;

  static bool CheckVersion(int32_t version) { return version == VXMFRAMER_LIBVERSION; }

  void Reset();
  // On the caller's stream, which must stay open until Close; `name` (the file it reads) is what
  // the warnings name.
  bool Open(std::istream& stream, int32_t bitsPerPixel, std::string name = {});
  // On a file opened by name, owned by the framer.
  bool Open(const char* fileName, int32_t bitsPerPixel);
  // On a file already open as `fd`, which it takes (checked on that descriptor), owned by the
  // framer; `name` as above.
  bool OpenDescriptor(int fd, int32_t bitsPerPixel, std::string name);
  bool SetFormat(int32_t bitsPerPixel);
  bool InitCodec(int32_t width, int32_t height, int32_t bitsPerPixel);
  bool DecodeImage(const uint8_t* data, size_t size, const uint8_t* reference, uint8_t* current);
  bool SetChunkCallback(VxmChunkCallback callback, int32_t user);
  // Reads one frame into `destination` (pitch in pixels, negative = the width); true on success.
  // A failed frame leaves the destination and the reference picture as they were. A frame larger
  // than MostFrameBytes is refused with a warning before it is read, and closes the reader; a
  // frame of more than kVxmMostFramePictures picture chunks is refused with a warning before any
  // is decoded.
  bool ReadFrame(void* destination, int32_t pitch);
  // The largest frame for pictures of the stream's size: kVxmMostFramePictures pictures and their
  // alpha runs at their costliest, and kVxmMostSideBytes of other chunks.
  size_t MostFrameBytes() const;
  void BuildBlendTables(int32_t bitsPerPixel);
  void BlendAlpha(const uint8_t* picture, uint8_t* destination, const uint8_t* runs, size_t runBytes,
                  int32_t width, int32_t height, int32_t pitch);
  void FreeCodec();
  void Close();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t FramesRead() const { return framesRead_; }
  int32_t BytesPerPixel() const { return bytesPerPixel_; }
  float Rate() const { return rate_; }
  uint32_t RedMask() const { return masks_[0]; }
  uint32_t GreenMask() const { return masks_[1]; }
  uint32_t BlueMask() const { return masks_[2]; }
  int32_t ChannelSize(int i) const { return sizes_[i & 3]; }
  bool Blend() const { return blend_; }
  void SetBlend(bool blend) { blend_ = blend; }
  bool IsOpen() const { return input_ != nullptr && codec_ != nullptr; }
  // Bytes held for the two pictures (none until the first frame is read).
  size_t PictureBytes() const { return frameA_.capacity() + frameB_.capacity(); }

 private:
  // Makes the two pictures, cleared, on the first frame read.
  bool MakePictures();

  VxmCodecPtr codec_;
  int32_t width_ = 0, height_ = 0, frameCount_ = 0, framesRead_ = 0;
  int32_t bytesPerPixel_ = 2;
  int32_t bits_ = 0;
  float rate_ = 0;
  int32_t sizes_[4] = {5, 5, 5, 0};
  uint32_t masks_[4] = {};
  int32_t user_ = 0;
  VxmChunkCallback callback_ = nullptr;
  std::string name_;  // the file opened by name, for the warnings
  std::unique_ptr<std::istream> ownStream_;
  std::istream* input_ = nullptr;
  uint8_t header_[64] = {};
  std::vector<uint8_t> frameA_, frameB_;
  uint8_t* reference_ = nullptr;
  uint8_t* current_ = nullptr;
  bool callerStream_ = false;
  std::vector<uint8_t> alphaRuns_;
  bool alphaPending_ = false;
  bool blend_ = false;
};
