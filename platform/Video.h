// Our video library: the calls the game makes of its video player, on libavformat, libavcodec,
// libswscale and libswresample. A clip's frame count and key frames come from its container's own index when that
// lists every frame (the open then reads no packet), otherwise from one pass over its packets,
// which are not kept. The clip is read packet by packet as it is decoded on demand into a 32-bit
// picture, and copied out in the surface type asked for.
// Frames are paced on the backend's clock (the stepped clock when headless); clip sound goes to
// the mixer's output as a push channel, resampled from any rate of 1 to 768 kHz. What a clip makes
// the reader do is bounded by the clip itself (its bytes, its packets, its picture's size), never
// by the time it takes; a quit request (a signal, the window closed) ends any open or decode at
// once.
#pragma once

#include <cstdint>
#include <memory>

class FSoundOutput;

// Open flags.
inline constexpr uint32_t kBinkAlpha = 0x100000;  // keep the clip's alpha (255 otherwise)

// Surface types of BinkCopyToBuffer.
enum BinkSurfaceType : uint32_t {
  kBinkSurface24 = 1,       // 3 bytes a pixel: blue, green, red (0xRRGGBB little-endian)
  kBinkSurface32 = 3,       // x8r8g8b8 (the top byte holds the alpha)
  kBinkSurface32A = 5,      // a8r8g8b8
  kBinkSurface555 = 9,
  kBinkSurface565 = 10,
  kBinkSurface655 = 11,
  kBinkSurface664 = 12,
};
inline constexpr uint32_t kBinkCopyAll = 0x80000000;  // every pixel (always the case here)
inline constexpr uint32_t kBinkNoSkip = 0;

// Key frame look-up.
enum BinkKeyFrameFlags : uint32_t { kBinkKeyPrevious = 0, kBinkKeyNext = 1, kBinkKeyClosest = 2 };

struct BinkClip;  // decoder state

struct BinkVideo {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Frames = 0;    // from the clip's index
  uint32_t FrameNum = 0;  // the current frame, from 1
  std::unique_ptr<BinkClip> clip;
  BinkVideo();
  ~BinkVideo();
};
using HBINK = BinkVideo*;

// The sound system for clips opened afterwards: BinkOpenDirectSound with the mixer's output.
using BinkSoundOpener = int (*)(FSoundOutput*);
int BinkOpenDirectSound(FSoundOutput* output);
bool BinkSetSoundSystem(BinkSoundOpener opener, FSoundOutput* output);

// The rate the next clip opened plays at, whatever the clip says (rate / divider frames a second).
void BinkSetFrameRate(uint32_t rate, uint32_t divider);
// Null with BinkGetError's text when the file does not open, is no regular file or is over 1 GiB,
// is none of the containers the game plays (Bink, QuickTime, Matroska, AVI), holds no video, has a
// picture of size 0 or larger than 2048x1536, no frame or more than 216,000 (two hours at 30
// frames a second), or makes libav read more than 5,000 packets, or take a block larger than the
// index of such a clip, to learn its streams (or the program is asked to quit meanwhile), or when a
// read of the file fails as it opens (BinkGetReadFailure); the text names the cause. Wherever 16 MB pass with no packet (at the open, or after a packet), the clip
// ends there: a tail of junk is read that far and no further. The file is opened once: the clip is read, and read again after a
// goto back, through that descriptor alone.
HBINK BinkOpen(const char* path, uint32_t flags);
// The same for a file already open as `fd`, which it takes (checked as above on that descriptor),
// `path` naming it in messages.
HBINK BinkOpenDescriptor(int fd, const char* path, uint32_t flags);
// Why the last open failed; after one that succeeded, what of the clip is not played (its sound,
// at a rate past the resampler's), or "".
const char* BinkGetError();
// The system's cause (errno) when the last open failed because a read of the clip's file did (the
// clip is then refused, however far the open got), else 0.
int BinkGetReadFailure();
// Where a clip's events past its open go (a clip cut short): a line each, for the run log.
// `readFailure`: a read of the clip's file failed while it played, which ends it at the frame
// shown; the line names the system's cause, and comes once a clip.
using BinkLogSink = void (*)(const char* line, bool readFailure);
void BinkSetLogSink(BinkLogSink sink);
void BinkClose(HBINK video);
// Clip sound through the mixer on (1) or off (0); gives the state.
int BinkSetSoundOnOff(HBINK video, int on);
// True while the current frame is not due yet on the clock, and while paused.
bool BinkWait(HBINK video);
// Decodes the current frame. A frame that does not come out of the decoder within 64 packets
// ends the clip at the frame before; a read of the clip's file that fails (for its pictures or its
// sound) ends it at the frame shown.
int BinkDoFrame(HBINK video);
// Moves to the next frame; after the last, frame 1.
void BinkNextFrame(HBINK video);
// Pauses (1) or resumes (0); gives the state.
int BinkPause(HBINK video, int pause);
// Makes `frame` the current one; the next BinkDoFrame decodes it.
void BinkGoto(HBINK video, uint32_t frame, int32_t flags);
// The key frame at or before (0), at or after (1) or closest to (2) `frame`.
uint32_t BinkGetKeyFrame(HBINK video, uint32_t frame, int32_t flags);
// Copies the last decoded frame into `destination` (rows `pitch` bytes apart, `height` rows) at
// (x, y), clipped to the buffer: its width is pitch / bytes per pixel. The type may carry
// kBinkCopyAll. An unknown type writes nothing. Gives 0 when the frame was copied.
int BinkCopyToBuffer(HBINK video, void* destination, int32_t pitch, uint32_t height, int32_t x, int32_t y,
                     uint32_t type);

namespace platform {
// Called for each video or sound packet the video layer reads from a clip file (a test's probe:
// what an open, a goto or a damaged clip costs); none by default. Gives the probe it replaces.
using PacketProbe = void (*)();
PacketProbe SetPacketProbe(PacketProbe probe);
}  // namespace platform
