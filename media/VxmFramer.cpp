/*
 * Reads a clip frame by frame from a seekable stream and puts its pictures into the caller's pixel
 * buffer. The Open overloads end in SetFormat, which parses the header and sets up the codec;
 * ReadFrame then loads one whole frame, checks its chunk heads and only afterwards acts on the
 * chunks. Two pictures alternate: current_ is decoded against reference_ and shown, then the
 * pointers swap. Alpha runs wait in alphaRuns_ for the next picture, and both blend routines apply
 * them through WalkRuns. Opening resets the reader's settings, so the blend switch and the
 * callback have to be set after it.
 */
#include "media/VxmFramer.h"
#include "app/ZorError.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

uint32_t Load32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Precomputes the destination's share of a blend, split by the pixel's high and low byte so that
// two lookups and an addition replace three multiplications. At level 16 the weight s is 15: a
// white 15-bit pixel 0x7FFF gives high[16][0x7F] = (14 << 10) + (11 << 5) and low[16][0xFF] = (3
// << 5) + 14, so each channel comes out as 14.
VxmBlendTables BuildBlend(int32_t bits) {
  VxmBlendTables t{};
  for (uint32_t level = 0; level < 32; ++level) {
    const uint32_t s = 31 - level;
    for (uint32_t j = 0; j < 256; ++j) {
      uint32_t high;
      if (bits == 15) {
        // Green straddles the two bytes. Its top bits are scaled here, with one extra bit kept for
        // rounding, and its low three bits in the low table; the two parts add up in the green
        // field.
        uint32_t g = ((j & 3) * 8 * s) >> 4;
        g = std::min((g >> 1) + (g & 1), 31u);
        high = ((((j >> 2) & 31) * s >> 5) << 10) + (g << 5);
      } else {
        uint32_t g = ((j & 7) * 8 * s) >> 4;
        g = std::min((g >> 1) + (g & 1), 63u);
        high = ((((j >> 3) & 31) * s >> 5) << 11) + (g << 5);
      }
      t.high[level][j] = high;
      t.low[level][j] = (((((j >> 5) & 7) * s) >> 5) << 5) + (((j & 31) * s) >> 5);
    }
  }
  return t;
}

// Walks the runs over the picture, calling apply(sourceIndex, destinationIndex, count, level) for
// each piece of a run inside one row.
template <typename Apply>
void WalkRuns(const uint8_t* runs, size_t runBytes, int32_t width, int32_t height, int32_t pitch, Apply apply) {
  if (width <= 0 || height <= 0) return;
  const size_t total = size_t(width) * size_t(height);
  size_t done = 0;
  size_t row = 0, column = 0;
  for (size_t r = 0; r + 2 <= runBytes && done < total; r += 2) {
    // A length byte of 0 means one pixel and 255 means 256. Cutting the run to the pixels left
    // keeps both indices inside the picture whatever the runs say.
    size_t count = std::min<size_t>(size_t{runs[r]} + 1, total - done);
    const uint32_t level = std::min<uint32_t>(runs[r + 1], 31);
    done += count;
    while (count > 0) {
      // A run may cross rows, and source and destination rows can have different strides, so it is
      // cut at each row end. With a width of 128, a run of 200 becomes 128 pixels in one row and
      // 72 in the next.
      const size_t n = std::min(count, size_t(width) - column);
      apply(row * size_t(width) + column, row * size_t(pitch) + column, n, level);
      column += n;
      count -= n;
      if (column == size_t(width)) {
        column = 0;
        ++row;
      }
    }
  }
}

}  // namespace

const VxmBlendTables& VxmGetBlendTables(int32_t bits) {
  // Both tables are built on the first call, whichever layout is asked for, and last until the
  // program ends, so callers may keep the reference.
  static const VxmBlendTables t15 = BuildBlend(15);
  static const VxmBlendTables t16 = BuildBlend(16);
  return bits == 15 ? t15 : t16;
}

void VxmBlendRuns16(const uint16_t* source, uint16_t* destination, const uint8_t* runs, size_t runBytes,
                    int32_t width, int32_t height, int32_t pitch, const VxmBlendTables& t) {
  WalkRuns(runs, runBytes, width, height, pitch, [&](size_t s, size_t d, size_t n, uint32_t level) {
    // Level 0 must skip the pixels: its table entries scale by 31/32 and would darken the
    // destination.
    if (level == 0) return;
    if (level == 31) {
      std::memcpy(destination + d, source + s, n * 2);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t dv = destination[d + i];
      // Only the destination is scaled; the picture's pixel is added at full value. Its channels
      // must therefore already be reduced for the level, since a sum too large for its field
      // carries into the next one.
      destination[d + i] = static_cast<uint16_t>(source[s + i] + t.high[level][dv >> 8] + t.low[level][dv & 0xFF]);
    }
  });
}

void VxmBlendRuns32(const uint32_t* source, uint32_t* destination, const uint8_t* runs, size_t runBytes,
                    int32_t width, int32_t height, int32_t pitch) {
  WalkRuns(runs, runBytes, width, height, pitch, [&](size_t s, size_t d, size_t n, uint32_t level) {
    if (level == 0) return;
    if (level == 31) {
      std::memcpy(destination + d, source + s, n * 4);
      return;
    }
    // Unlike the 2-byte case, both sides are weighted here, and the weights add up to 256, so no
    // byte can overflow. At level 16, a is 128, and 100 under 200 gives (12800 + 25600) >> 8 =
    // 150.
    const uint32_t a = 8 * level;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t dv = destination[d + i], sv = source[s + i];
      uint32_t out = 0;
      for (int b = 0; b < 32; b += 8) {
        const uint32_t db = (dv >> b) & 0xFF, sb = (sv >> b) & 0xFF;
        out |= ((db * (256 - a) + sb * a) >> 8) << b;
      }
      destination[d + i] = out;
    }
  });
}

CVxmFramer::CVxmFramer() { Reset(); }
CVxmFramer::~CVxmFramer() { Close(); }

void CVxmFramer::Reset() {
  width_ = height_ = frameCount_ = framesRead_ = 0;
  name_.clear();
  ownStream_.reset();
  input_ = nullptr;
  callback_ = nullptr;
  user_ = 0;
  frameA_.clear();
  // Clearing a vector keeps its capacity, which PictureBytes would still report; shrinking asks
  // for the memory back.
  frameA_.shrink_to_fit();
  frameB_.clear();
  frameB_.shrink_to_fit();
  reference_ = current_ = nullptr;
  callerStream_ = false;
  alphaRuns_.clear();
  alphaPending_ = false;
  blend_ = false;
  bytesPerPixel_ = 2;
  bits_ = 0;
  rate_ = 0;
  sizes_[0] = sizes_[1] = sizes_[2] = 5;
  sizes_[3] = 0;
  std::fill(std::begin(masks_), std::end(masks_), 0u);
}

bool CVxmFramer::Open(std::istream& stream, int32_t bits, std::string name) {
  Reset();
  // The name arrives by value, so clearing name_ in Reset cannot empty it.
  name_ = std::move(name);
  input_ = &stream;
  callerStream_ = true;
  return SetFormat(bits);
}

bool CVxmFramer::Open(const char* fileName, int32_t bits) {
  if (fileName == nullptr) {
    Reset();
    return false;
  }
  std::string error;
  // The descriptor is not tested here: OpenDescriptor judges what KeepRegularFile returns for it.
  return OpenDescriptor(platform::OpenRegularFile(fileName, kVxmMaxFileBytes, error), bits, fileName);
}

bool CVxmFramer::OpenDescriptor(int fd, int32_t bits, std::string name) {
  Reset();
  name_ = std::move(name);
  std::string error;
  fd = platform::KeepRegularFile(fd, kVxmMaxFileBytes, error);
  if (fd < 0) return false;
  ownStream_ = platform::InputOnDescriptor(fd);
  if (!ownStream_) return false;
  input_ = ownStream_.get();
  callerStream_ = false;
  return SetFormat(bits);
}

// Reads from the stream's present position and leaves it at the first frame, so it has to run
// once, at the start of the clip.
bool CVxmFramer::SetFormat(int32_t bits) {
  if (!input_) return false;
  input_->read(reinterpret_cast<char*>(header_), sizeof header_);
  // The sizes of a short header would be undefined.
  if (input_->gcount() != static_cast<std::streamsize>(sizeof header_)) return false;
  width_ = Load16(header_ + 8);
  height_ = Load16(header_ + 10);
  frameCount_ = Load16(header_ + 16);
  // The header stores the rate in units of 1/200: 5000 gives 25.0.
  rate_ = static_cast<float>(Load16(header_ + 24)) / 200.0f;
  switch (bits) {
    case 15:
      bytesPerPixel_ = 2;
      sizes_[0] = 5, sizes_[1] = 5, sizes_[2] = 5, sizes_[3] = 0;
      masks_[0] = 0x7C00, masks_[1] = 0x3E0, masks_[2] = 0x1F, masks_[3] = 0;
      break;
    case 16:
      bytesPerPixel_ = 2;
      sizes_[0] = 5, sizes_[1] = 6, sizes_[2] = 5, sizes_[3] = 0;
      masks_[0] = 0xF800, masks_[1] = 0x7E0, masks_[2] = 0x1F, masks_[3] = 0;
      break;
    case 32:
      bytesPerPixel_ = 4;
      sizes_[0] = 8, sizes_[1] = 8, sizes_[2] = 8, sizes_[3] = 0;
      masks_[0] = 0xFF0000, masks_[1] = 0xFF00, masks_[2] = 0xFF, masks_[3] = 0;
      break;
    default:
      return false;
  }
  bits_ = bits;
  if (!InitCodec(width_, height_, bits)) return false;
  // The two pictures are made by the first frame read, once the caller has checked the header's
  // size against its surface: a header alone never costs its pictures' memory.
  BuildBlendTables(bits);
  return true;
}

bool CVxmFramer::MakePictures() {
  // A non-null reference_ marks the pictures as made, so later frames keep their contents. Both
  // start zeroed, which gives the first picture a defined reference.
  if (reference_ != nullptr) return true;
  const size_t bytes = size_t(width_) * size_t(height_) * size_t(bytesPerPixel_);
  try {
    frameA_.assign(bytes, 0);
    frameB_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    // If the second allocation fails, the first is released too, rather than keeping half a pair.
    frameA_.clear();
    frameA_.shrink_to_fit();
    return false;
  }
  reference_ = frameA_.data();
  current_ = frameB_.data();
  return true;
}

bool CVxmFramer::InitCodec(int32_t width, int32_t height, int32_t bits) {
  // The old codec goes first, so a refused size or depth leaves none behind.
  FreeCodec();
  switch (bits) {
    // The codec's init functions take the height before the width.
    case 15: codec_ = VxmCodecInit15(height, width); break;
    case 16: codec_ = VxmCodecInit16(height, width); break;
    case 32: codec_ = VxmCodecInit32(height, width); break;
    default: return false;
  }
  return codec_ != nullptr;
}

bool CVxmFramer::DecodeImage(const uint8_t* data, size_t size, const uint8_t* reference, uint8_t* current) {
  return codec_ && VxmDecodeFrame(data, size, reference, current, *codec_);
}

bool CVxmFramer::SetChunkCallback(VxmChunkCallback callback, int32_t user) {
  callback_ = callback;
  user_ = user;
  return true;
}

void CVxmFramer::BuildBlendTables(int32_t bits) {
  // The result is dropped on purpose: the call only builds the tables now rather than during the
  // first blend. 32-bit blends use none.
  if (bits == 15 || bits == 16) VxmGetBlendTables(bits);
}

void CVxmFramer::BlendAlpha(const uint8_t* picture, uint8_t* destination, const uint8_t* runs, size_t runBytes,
                            int32_t width, int32_t height, int32_t pitch) {
  if (bytesPerPixel_ == 2) {
    VxmBlendRuns16(reinterpret_cast<const uint16_t*>(picture), reinterpret_cast<uint16_t*>(destination), runs,
                   runBytes, width, height, pitch, VxmGetBlendTables(bits_));
  } else {
    VxmBlendRuns32(reinterpret_cast<const uint32_t*>(picture), reinterpret_cast<uint32_t*>(destination), runs,
                   runBytes, width, height, pitch);
  }
}

void CVxmFramer::FreeCodec() { codec_.reset(); }

size_t CVxmFramer::MostFrameBytes() const {
  // A chunk is an 8-byte head plus its data rounded up to four bytes: 5 bytes of data take 16.
  const auto chunk = [](size_t data) { return 8 + (data + 3) / 4 * 4; };
  const size_t alphaRuns = size_t(width_) * size_t(height_) * 2;  // one pixel a run at most
  return 4 + kVxmMostFramePictures * (chunk(VxmMostChunkBytes(width_, height_)) + chunk(alphaRuns)) +
         kVxmMostSideBytes;
}

bool CVxmFramer::ReadFrame(void* destination, int32_t pitch) {
  if (!IsOpen() || !destination) return false;
  if (pitch < 0) pitch = width_;
  uint8_t head[4];
  input_->read(reinterpret_cast<char*>(head), 4);
  if (input_->gcount() != 4) return false;
  // The size counts its own four bytes, so 4 is a valid frame without chunks and anything less is
  // malformed.
  const uint32_t frameSize = Load32(head);
  if (frameSize < 4) return false;
  // No frame of the stream's size needs more. The frames after it cannot be found without reading
  // it, so the reader ends here.
  if (frameSize > MostFrameBytes()) {
    ZorError_Warning("CVxmFramer::ReadFrame() : %s : frame of %u bytes refused, a %dx%d stream needs at most %zu.",
                     name_.c_str(), frameSize, width_, height_, MostFrameBytes());
    Close();
    return false;
  }
  // A size past the end of the input fails before anything is allocated for it.
  const std::streampos here = input_->tellg();
  if (here < 0) return false;
  // Measures what is left by seeking to the end and back, so the input must be seekable. The four
  // size bytes are already consumed, hence the comparison with frameSize - 4.
  input_->seekg(0, std::ios::end);
  const std::streampos end = input_->tellg();
  input_->seekg(here);
  if (end < here || uint64_t(end - here) < uint64_t{frameSize} - 4) return false;

  std::vector<uint8_t> frame;
  try {
    frame.resize(frameSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Putting the size field back at the front makes chunk positions count from the frame's start,
  // so both walks begin at 4.
  std::memcpy(frame.data(), head, 4);
  input_->read(reinterpret_cast<char*>(frame.data() + 4), static_cast<std::streamsize>(frameSize - 4));
  if (uint64_t(input_->gcount()) != uint64_t{frameSize} - 4) return false;

  // Every chunk head is checked before any chunk is acted on.
  size_t pictures = 0;
  for (uint64_t pos = 4; pos != frameSize;) {
    if (frameSize - pos < 8) return false;
    const uint64_t size = Load32(frame.data() + pos);
    // 64-bit arithmetic matters: in 32 bits a size of 0xFFFFFFFF would round to 0. The low two
    // bits of the head's last byte give the padding, so size 13 with padding 3 rounds to 16 and
    // carries 5 payload bytes.
    const uint64_t rounded = (size + 3) & ~uint64_t{3};
    const uint32_t padding = frame[pos + 7] & 3u;
    if (size < 8 || rounded > frameSize - pos || rounded - 8 < padding) return false;
    if (frame[pos + 4] == 'I' && frame[pos + 5] == 'X') ++pictures;
    pos += rounded;
  }
  if (pictures > kVxmMostFramePictures) {
    ZorError_Warning("CVxmFramer::ReadFrame() : %s : frame of %zu pictures refused, at most %zu.", name_.c_str(),
                     pictures, kVxmMostFramePictures);
    return false;
  }

  if (!MakePictures()) return false;
  uint8_t* out = static_cast<uint8_t*>(destination);
  const size_t rowBytes = size_t(width_) * size_t(bytesPerPixel_);
  // Plain 32-bit arithmetic is enough here because the first walk has already bounded each size.
  for (uint32_t pos = 4; pos != frameSize;) {
    const uint8_t* chunk = frame.data() + pos;
    const uint32_t size = Load32(chunk);
    const uint32_t rounded = (size + 3) & ~3u;
    const uint32_t payload = rounded - 8 - (chunk[7] & 3u);
    const uint8_t* data = chunk + 8;
    if (chunk[4] == 'I' && chunk[5] == 'X') {
      // A failed decode returns before this picture is copied out and before the swap, so
      // reference_ still holds the last good picture.
      if (!DecodeImage(data, rounded - 8, reference_, current_)) return false;
      if (blend_ && alphaPending_) {
        BlendAlpha(current_, out, alphaRuns_.data(), alphaRuns_.size(), width_, height_, pitch);
      } else if (pitch == width_) {
        std::memcpy(out, current_, rowBytes * size_t(height_));
      } else {
        for (int32_t y = 0; y < height_; ++y) {
          std::memcpy(out + size_t(y) * size_t(pitch) * size_t(bytesPerPixel_), current_ + size_t(y) * rowBytes, rowBytes);
        }
      }
      // Runs serve one picture and are dropped after it, even when blending is off.
      alphaRuns_.clear();
      alphaPending_ = false;
      // Only the pointers swap. The picture just shown becomes the reference, and the older one is
      // overwritten by the next decode.
      std::swap(reference_, current_);
    } else if (chunk[4] == 'A' && chunk[5] == 'L') {
      // Copied because the frame buffer dies on return, while the picture these runs belong to may
      // come in a later frame. A second set before that picture replaces the first.
      alphaRuns_.assign(data, data + payload);
      alphaPending_ = true;
    } else if (callback_) {
      callback_(chunk + 4, data, static_cast<int32_t>(payload), user_);
    }
    pos += rounded;
  }
  ++framesRead_;
  return true;
}

// Drops the input, codec and pictures but leaves the header's values and the blend switch
// readable. A caller's stream is only forgotten, not closed.
void CVxmFramer::Close() {
  ownStream_.reset();
  input_ = nullptr;
  FreeCodec();
  frameA_.clear();
  frameA_.shrink_to_fit();
  frameB_.clear();
  frameB_.shrink_to_fit();
  reference_ = current_ = nullptr;
}
