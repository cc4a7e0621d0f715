// Video clips for tests and the sample data, encoded with libav's encoders: ffv1 (".mkv"), qtrle
// (".mov") or mjpeg (".avi"), chosen by the file's extension. Each pixel tells its frame.
#pragma once

#include <cstdint>
#include <string>

namespace fixtures {

struct ClipOptions {
  int width = 64;
  int height = 48;
  int frames = 10;  // at most 15, so that the red channel names the frame
  int fps = 25;
  bool declaresRate = true;  // the container says the rate; without it a reader learns it from the frames
  int keyInterval = 5;  // a key frame every this many frames
  bool alpha = false;   // ffv1 and qtrle keep an alpha channel
  int toneHz = 0;       // a 16-bit PCM tone beside the video when not 0 (see ClipToneLevel)
  int soundRate = 44100;
  int soundChannels = 1;
  // Matroska only: the video stream starts with this many packets of one byte, all at time 0 and
  // none a key frame, that no decoder makes a picture of; the frames follow.
  int undecodablePackets = 0;
  // QuickTime only: when not 0, the sample tables declare this many frames, the frames past
  // `frames` lying past the file's end (a clip cut short, or one that claims more than it holds).
  int declaredFrames = 0;
  // QuickTime only, forms of a header that libav reads as the plain one: how the sample size
  // table's atom gives its size (a 64-bit size; or, moved last in its parent, 0 for "to the
  // parent's end", 12 so that its counts lie past its end, or a size past the parent's end), the
  // movie atom renamed "free", and an edit list of this many entries, each the whole track.
  enum class SizeTableForm { Plain, Wide, Last0, Last12, LastPastParent };
  SizeTableForm sizeTableForm = SizeTableForm::Plain;
  bool movieAsFree = false;
  int editEntries = 0;
  // The container by libav's short name ("matroska", "mov", "avi"), which also picks the codec;
  // empty: from the file's extension.
  std::string container;
  // The codec of another container ("ffv1", "qtrle" or "mjpeg"); empty: the container's own.
  std::string codec;
};

// The pixel of frame `frame` (from 0) at (x, y), 0xAARRGGBB: red = 16 frame + 8, green 4x, blue 4y;
// alpha 255, or (x + y + 16 frame) with alpha on.
uint32_t ClipPixel(const ClipOptions& options, int frame, int x, int y);
// The peak level of the tone on channel `channel` (from 0): each channel at its own level.
int ClipToneLevel(int channel);
// The frame a red value names (for lossy clips, within 7).
int ClipFrameOfRed(uint32_t red);
// Writes the clip; false when libav cannot encode it.
bool WriteClip(const std::string& path, const ClipOptions& options);

}  // namespace fixtures
