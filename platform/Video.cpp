#include "platform/Video.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/FSound.h"
#include "platform/Platform.h"

namespace {

// The largest picture a clip may have: twice the largest screen the game draws (1024x768) each
// way. A frame then costs a few tens of megabytes to decode at most, whatever the file.
constexpr int kMaxWidth = 2048;
constexpr int kMaxHeight = 1536;
// The longest clip the game may play: two hours at 30 frames a second.
constexpr size_t kMaxFrames = size_t{2} * 3600 * 30;
constexpr const char* kMaxFramesText = "216000 frames (two hours at 30 frames a second)";
// The largest clip file: more than a disc holds.
constexpr uint64_t kMaxClipBytes = uint64_t{1} << 30;
// The demuxers of the clips the game plays; nothing else is probed (no playlists, no scripts that
// name other files, no image sequences).
constexpr const char* kClipFormats = "bink,mov,matroska,avi";
// A picture, its sound in a few languages, and room to spare.
constexpr int kMaxStreams = 8;
// The most the libraries may ask for in one block while a header is read, before the picture's
// size is known: the probe's buffer, and a stream's index of the longest clip (libav grows an index
// to a sixteenth past what it holds). A header's counts can otherwise make a demuxer build an
// index of hundreds of megabytes, whatever the file's size.
constexpr size_t kHeaderBlock = std::max<size_t>(size_t{4} << 20, kMaxFrames * sizeof(AVIndexEntry) * 17 / 16 + 64);
// The packets libav may read while it opens a clip to learn its streams (it checks in once for
// each): a real clip tells them within a few seconds of its streams, a few hundred packets. Past
// this the clip is refused, whatever its packets hold.
constexpr uint32_t kOpenSteps = 5'000;
// Packets a decoder may take without giving a picture or a sound: more than any decoder's delay.
// A stream whose packets stop decoding ends there.
constexpr uint32_t kPacketsWithoutOutput = 64;
constexpr int kIoBufferBytes = 1 << 15;
// What the demuxer may read to find its next packet (or, at an open, to learn the streams): more
// than a frame of the largest picture in the costliest codec. Past this the clip ends there, so a
// tail of junk or zeros costs this much at most, whatever the file's length.
constexpr uint64_t kMaxBytesWithoutPacket = uint64_t{16} << 20;
constexpr int kMixRate = 44100;
// Clip sound queued beyond the next frame: two buffers of an output that takes 1,024 frames a time.
constexpr uint64_t kSoundLead = 2 * 1024;
// The sound rates a clip may have, from the lowest any recorder uses to the highest any device
// plays; a sound beyond is not played (the pictures are). Resampling a second of stereo at the
// highest takes about 20 ms of processor time.
constexpr int kMinSoundRate = 1'000;
constexpr int kMaxSoundRate = 768'000;
// The most channels the resampler mixes down.
constexpr int kMaxSoundChannels = 64;
// Sound is resampled this many mixer frames at a time.
constexpr int kMixChunk = 4096;

std::string g_error;
int g_readFailure = 0;  // why the last open's read of its file failed
BinkLogSink g_logSink = nullptr;
platform::PacketProbe g_packetProbe = nullptr;
FSoundOutput* g_output = nullptr;
double g_nextRate = 0;  // 0: the clip's own
constexpr uint32_t kNoStepLimit = UINT32_MAX;
bool g_opening = false;               // an open is in progress
uint32_t g_openSteps = kNoStepLimit;  // libav's steps left to the probe of the streams in progress

// The largest picture a decoder may make for a clip of `width` x `height`: twice its area with
// room for the padding codecs add to the coded size. A frame bigger than its header says is
// never shown.
constexpr int64_t MaxPixels(int64_t width, int64_t height) { return 2 * (width + 64) * (height + 64); }

// The block a decoder of a picture of `maxPixels` may need: a plane of it at 4 bytes a pixel.
constexpr size_t DecodeBlock(int64_t maxPixels) {
  return std::max<size_t>(size_t(maxPixels) * 4 + (1u << 20), kHeaderBlock);
}
// Outside the calls of this layer, libav's own limit holds.
size_t g_blockCap = INT_MAX;

// The largest block libav may allocate while this lives (libav has one limit for the process).
class BlockCap {
 public:
  explicit BlockCap(size_t bytes) : previous_(g_blockCap) { Set(bytes); }
  ~BlockCap() { Set(previous_); }
  BlockCap(const BlockCap&) = delete;
  BlockCap& operator=(const BlockCap&) = delete;

 private:
  static void Set(size_t bytes) {
    g_blockCap = bytes;
    av_max_alloc(bytes);
  }
  size_t previous_;
};

bool QuitRequested() { return platform::Current().QuitPending(); }

// While an open runs, libav asks this between the steps of its work, and every read of the clip
// asks too: the program's quit request ends the open at once, and a probe of the streams ends
// once its steps are spent. Decoding checks for a quit request itself, between packets: a read
// ended there would end the demuxer's reading for good.
int Interrupted(void*) {
  if (!g_opening) return 0;
  if (g_openSteps != kNoStepLimit) {
    if (g_openSteps == 0) return 1;
    --g_openSteps;
  }
  return QuitRequested() ? 1 : 0;
}

// An open in progress, while this lives; with `steps`, what libav may take to probe the streams.
class Opening {
 public:
  explicit Opening(uint32_t steps = kNoStepLimit) : wasOpening_(g_opening), previous_(g_openSteps) {
    g_opening = true;
    g_openSteps = steps;
  }
  ~Opening() {
    g_opening = wasOpening_;
    g_openSteps = previous_;
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

 private:
  bool wasOpening_;
  uint32_t previous_;
};

// The clip file, opened once: every read of the clip, rewinds included, goes through this
// descriptor, never through its name again.
struct ClipFile {
  int fd = -1;
  uint64_t size = 0;  // at the open; reads stop there
  int readFailure = 0;  // the cause of the first read of it that failed (a quit's stop is none)
  ~ClipFile() {
    if (fd >= 0) ::close(fd);
  }
};

// A reading position of its own in the clip file, so that several readers share the descriptor.
struct ClipInput {
  std::shared_ptr<ClipFile> file;
  uint64_t position = 0;
  uint64_t sincePacket = 0;  // bytes read since the open or the last packet
};

int ReadClip(void* opaque, uint8_t* buffer, int size) {
  auto& in = *static_cast<ClipInput*>(opaque);
  if (g_opening && QuitRequested()) return AVERROR_EXIT;
  if (size <= 0 || in.position >= in.file->size || in.sincePacket >= kMaxBytesWithoutPacket) return AVERROR_EOF;
  const size_t want = size_t(std::min<uint64_t>(uint64_t(size), in.file->size - in.position));
  const ssize_t got = platform::ReadFileAt(in.file->fd, buffer, want, in.position);
  if (got < 0) {
    const int cause = errno;
    if (in.file->readFailure == 0 && cause != ECANCELED) in.file->readFailure = cause;
    return AVERROR(cause);
  }
  if (got == 0) return AVERROR_EOF;
  in.position += uint64_t(got);
  in.sincePacket += uint64_t(got);
  return int(got);
}

int64_t SeekClip(void* opaque, int64_t offset, int whence) {
  auto& in = *static_cast<ClipInput*>(opaque);
  const auto size = int64_t(in.file->size);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(in.position); break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  if (offset < -base || offset > INT64_MAX - base) return AVERROR(EINVAL);
  in.position = uint64_t(base + offset);
  return base + offset;
}

// A clip names no other file: a demuxer that would open one is refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A demuxer reading the clip file through an I/O context of its own.
struct ClipSource {
  ClipInput input;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  ClipSource() = default;
  ClipSource(const ClipSource&) = delete;  // the I/O context holds the input's address
  ClipSource& operator=(const ClipSource&) = delete;
  ~ClipSource() { Close(); }
  void Close() {
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    input = {};
  }
};

// The source's next packet; the bytes the demuxer may read for the one after count from here.
bool ReadPacket(ClipSource& source, AVPacket* packet) {
  if (av_read_frame(source.format, packet) < 0) return false;
  source.input.sincePacket = 0;
  return true;
}

// Opens the clip into `source` for reading stream `keep` only (-1: every stream), as `kind` when
// given (a clip read again); false, with `source` closed and `error` saying why when it can, when
// it does not open.
bool OpenFormat(ClipSource& source, const std::shared_ptr<ClipFile>& file, int keep, const AVInputFormat* kind,
                std::string& error) {
  const Opening opening(kOpenSteps);
  const BlockCap headerCap(kHeaderBlock);
  source.Close();
  source.input.file = file;
  const auto Fail = [&] {
    source.Close();
    if (QuitRequested()) {
      error = "open abandoned: the program quits";
    } else if (g_openSteps == 0) {
      error = "more than " + std::to_string(kOpenSteps) + " packets read before its streams were known";
    }
    return false;
  };
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return Fail();
  source.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &source.input, ReadClip, nullptr, SeekClip);
  if (!source.io) {
    av_free(buffer);
    return Fail();
  }
  source.format = avformat_alloc_context();
  if (!source.format) return Fail();
  source.format->pb = source.io;
  source.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  source.format->interrupt_callback = {Interrupted, nullptr};
  source.format->io_open = RefuseOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kClipFormats, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set_int(&options, "max_streams", kMaxStreams, 0);
  // QuickTime: the game's clips have no use for edit lists (an index rebuilt for each edit) or
  // chapters (read from a track of their own).
  av_dict_set(&options, "ignore_editlist", "1", 0);
  av_dict_set(&options, "ignore_chapters", "1", 0);
  const int opened = avformat_open_input(&source.format, nullptr, kind, &options);
  av_dict_free(&options);
  if (opened == AVERROR(ENOMEM) && !QuitRequested()) {
    error = "its header asks for a block of more than " + std::to_string(kHeaderBlock) + " bytes";
  }
  if (opened < 0) return Fail();
  AVFormatContext* format = source.format;
  // A header that declares more frames than the longest clip is refused before its index is used.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    const int64_t frames = std::max<int64_t>(st->nb_frames, avformat_index_get_entries_count(st));
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && frames > int64_t(kMaxFrames)) {
      error = "an index of " + std::to_string(frames) + " frames, more than " + kMaxFramesText;
      return Fail();
    }
  }
  // A picture larger than a clip may have is refused before anything of it is read or decoded.
  int64_t maxPixels = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (p->width > kMaxWidth || p->height > kMaxHeight) {
      error = "picture of " + std::to_string(p->width) + "x" + std::to_string(p->height) + ", more than " +
              std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight);
      return Fail();
    }
    if (p->width > 0 && p->height > 0) maxPixels = std::max(maxPixels, MaxPixels(p->width, p->height));
  }
  // From here on the decoders probing the streams need a picture's blocks.
  const BlockCap pictureCap(DecodeBlock(maxPixels));
  // Reading one stream again needs no probe when the header declared it: the probe opens a
  // decoder for every stream and decodes ahead, which a looping clip would pay on each loop.
  const bool declared = keep >= 0 && !(format->ctx_flags & AVFMTCTX_NOHEADER) && unsigned(keep) < format->nb_streams;
  if (!declared) {
    // The probe's decoders make no picture larger than a clip may have, whatever a packet says.
    std::array<AVDictionary*, kMaxStreams> probeOptions{};
    if (format->nb_streams > probeOptions.size()) return Fail();
    for (unsigned i = 0; i < format->nb_streams; ++i)
      av_dict_set_int(&probeOptions[i], "max_pixels", MaxPixels(kMaxWidth, kMaxHeight), 0);
    const int found = avformat_find_stream_info(format, probeOptions.data());
    for (AVDictionary*& o : probeOptions) av_dict_free(&o);
    // libav may end its probe early and still say it found the streams.
    if (found < 0 || g_openSteps == 0) return Fail();
  }
  if (keep >= 0)
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (int(i) != keep) format->streams[i]->discard = AVDISCARD_ALL;
  return true;
}

// One stream of a clip read in file order, a packet at a time: nothing is held beyond the packet
// in hand. Going back means reading from the start again, through the same descriptor.
struct PacketReader {
  std::shared_ptr<ClipFile> file;
  const AVInputFormat* kind = nullptr;
  int stream = -1;
  ClipSource source;  // reused: a looping clip allocates nothing of ours
  AVPacket* packet = nullptr;
  uint32_t read = 0;  // packets of the stream read so far
  std::string error;  // why the last open failed, when known

  ~PacketReader() { Close(); }
  void Close() {
    av_packet_free(&packet);
    source.Close();
    read = 0;
  }
  // Opens the clip for stream `keep` (-1: every stream) from its start.
  bool Open(int keep) {
    Close();
    const bool opened = OpenFormat(source, file, keep, kind, error);
    packet = av_packet_alloc();
    return opened && packet;
  }
  bool Rewind() { return Open(stream) && stream < int(source.format->nb_streams); }
  // The stream's next packet in `packet`; false at the end.
  bool Next() {
    if (!source.format && !Rewind()) return false;
    if (!packet) return false;
    for (;;) {
      av_packet_unref(packet);
      if (!ReadPacket(source, packet)) return false;
      if (packet->stream_index == stream) {
        // Cut short by the file's end: the stream ends before it.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) return false;
        ++read;
        if (g_packetProbe) g_packetProbe();
        return true;
      }
    }
  }
};

// The video stream's key flags from the container's own index, when it holds one entry for every
// frame in file order (Bink's frame table, QuickTime's sample tables, an AVI's index): the open
// then reads no packet. False when the index is missing or partial.
bool IndexFromContainer(AVStream* stream, std::vector<uint8_t>& key) {
  const int count = avformat_index_get_entries_count(stream);
  if (count <= 0 || size_t(count) > kMaxFrames) return false;
  // Complete: as many entries as the header's frame count, or, for a clip timed in frames, as its
  // length and timed 0, 1, 2...
  const AVIndexEntry* last = avformat_index_get_entry(stream, count - 1);
  const bool complete = stream->nb_frames > 0 ? stream->nb_frames == count
                                              : stream->duration == count && last && last->timestamp == count - 1;
  if (!complete) return false;
  std::vector<uint8_t> keys(static_cast<size_t>(count));
  int64_t previousPos = -1, previousTime = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(stream, i);
    // Frames reordered against the file (B-frames) would not be packet i for frame i.
    if (!e || e->pos <= previousPos || e->timestamp <= previousTime) return false;
    previousPos = e->pos;
    previousTime = e->timestamp;
    keys[size_t(i)] = i == 0 || (e->flags & AVINDEX_KEYFRAME) ? 1 : 0;
  }
  key = std::move(keys);
  return true;
}

}  // namespace

namespace platform {
PacketProbe SetPacketProbe(PacketProbe probe) { return std::exchange(g_packetProbe, probe); }
}  // namespace platform

struct BinkClip {
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  int videoStream = -1, audioStream = -1;
  // Frame i is the video stream's packet i; its key flag is all the index holds.
  std::vector<uint8_t> key;
  uint32_t frameCount = 0;
  PacketReader videoReader, audioReader;
  bool alpha = false;
  size_t decodeBlock = kHeaderBlock;  // the largest block decoding this clip may take
  std::string path;                   // for the log
  bool readFailureTold = false;       // a failed read of the file ended the clip, and was told

  // Decoding: the packets from `base` have been sent up to `next`, and `received` frames came out.
  uint32_t base = 0, next = 0, received = 0;
  bool draining = false;
  std::vector<uint32_t> picture;  // the last decoded frame, 0xAARRGGBB
  bool hasPicture = false;

  // Pacing on the backend's clock.
  double fps = 25;
  double start = 0;
  bool paused = false;
  double pausedAt = 0;

  // Clip sound: decoded, resampled to the mixer's rate and format, and pushed to the mixer as
  // frames are done.
  bool soundOn = true;
  FSoundOutput* output = nullptr;
  uint32_t push = 0;
  bool audioDone = false;
  AVFrame* sound = nullptr;   // the decoded sound being resampled
  int soundUsed = 0;          // its samples resampled so far
  bool soundDecoded = false;  // the decoder has given all it had: the resampler's tail is due
  SwrContext* resampler = nullptr;
  int resamplerRate = 0;  // what the resampler takes
  int resamplerFormat = AV_SAMPLE_FMT_NONE;
  AVChannelLayout resamplerLayout{};
  // Resampled sound, stereo at the mixer's rate, whose frames from mixedAt to mixedEnd are due.
  std::vector<int16_t> mixed;
  size_t mixedAt = 0, mixedEnd = 0;
  uint64_t pushedFrames = 0;  // position in the clip's sound, in mixer frames
  uint64_t skipUntil = 0;     // sound before this position is decoded but not played (after a goto)

  ~BinkClip() {
    if (push && output) output->ClosePush(push);
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&frame);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
  }

  static double Now() { return platform::Current().ClockSeconds(); }

  bool Convert(const AVFrame* f, uint32_t width, uint32_t height) {
    if (uint32_t(f->width) != width || uint32_t(f->height) != height) return false;
    scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                  f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    picture.resize(size_t(width) * height);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(width * 4), 0, 0, 0};
    if (sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides) != f->height) return false;
    if (!alpha) {
      for (uint32_t& p : picture) p |= 0xFF000000u;
    }
    hasPicture = true;
    return true;
  }

  // Moves the reader to packet `from` with the decoder emptied; false when a quit request stopped
  // it on the way (a later call goes on from where it stopped).
  bool Restart(uint32_t from) {
    avcodec_flush_buffers(video);
    // The reader goes on to packet `from`, from the start again when it is past it.
    if (videoReader.read > from) videoReader.Rewind();
    for (uint32_t n = 1; videoReader.read < from; ++n) {
      if ((n % kPacketsWithoutOutput == 0 && QuitRequested()) || !videoReader.Next()) break;
    }
    base = next = videoReader.read;
    received = 0;
    draining = false;
    return !QuitRequested();
  }

  // Decodes frame `index` (from 0) into the picture. A quit request ends it at once, changing
  // nothing; a frame that does not come out within a few packets ends the clip before it.
  bool Decode(uint32_t index, uint32_t width, uint32_t height) {
    uint32_t keyFrame = index;
    while (keyFrame > 0 && !key[keyFrame]) --keyFrame;
    const uint32_t coming = base + received;
    if ((index < coming || keyFrame > coming) && !Restart(keyFrame)) return false;
    uint32_t sentWithoutPicture = 0;
    for (;;) {
      const int r = avcodec_receive_frame(video, frame);
      if (r == 0) {
        sentWithoutPicture = 0;
        const uint32_t got = base + received++;
        const bool ok = got != index || Convert(frame, width, height);
        av_frame_unref(frame);
        if (got == index) return ok;
        continue;
      }
      if (QuitRequested()) return false;
      if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && (draining || sentWithoutPicture == kPacketsWithoutOutput))) {
        // Every packet from the key frame on went in, or more than a decoder holds, and the frame
        // never came out: the file ends before the count its index declared, or its frames stop
        // decoding. The clip ends at the last frame that came out.
        frameCount = std::max<uint32_t>(1, std::min(frameCount, base + received));
        return false;
      }
      if (r != AVERROR(EAGAIN)) return false;
      if (next < frameCount && videoReader.Next()) {
        const int s = avcodec_send_packet(video, videoReader.packet);
        ++next;
        ++sentWithoutPicture;
        if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) return false;
      } else {
        if (QuitRequested()) return false;
        draining = true;
        avcodec_send_packet(video, nullptr);
      }
    }
  }

  // The clip's sound from its start again (a looping clip).
  void RestartAudio() {
    if (audio) avcodec_flush_buffers(audio);
    audioReader.Close();
    audioDone = false;
    if (sound) av_frame_unref(sound);
    soundUsed = 0;
    soundDecoded = false;
    swr_free(&resampler);  // what it holds belongs to the sound before
    mixedAt = mixedEnd = 0;
    pushedFrames = 0;
    skipUntil = 0;
  }

  // The clip's sound from frame `frameNumber` (from 1) after a goto: what the mixer still held is
  // dropped, and the sound before that frame is decoded again but not played.
  void SeekAudio(uint32_t frameNumber) {
    if (push && output) output->ClosePush(push);
    push = 0;
    RestartAudio();
    skipUntil = uint64_t(std::llround(double(frameNumber - 1) / fps * kMixRate));
  }

  // A resampler for sound of the decoded frame's rate, format and channels, to the mixer's
  // stereo; false when no sound of those can be played.
  bool Resample(const AVFrame* f) {
    if (resampler && f->sample_rate == resamplerRate && f->format == resamplerFormat &&
        av_channel_layout_compare(&f->ch_layout, &resamplerLayout) == 0)
      return true;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    const int channels = f->ch_layout.nb_channels;
    if (f->sample_rate < kMinSoundRate || f->sample_rate > kMaxSoundRate || channels <= 0 ||
        channels > kMaxSoundChannels)
      return false;
    // Channels in no known order are taken in the usual one for their count.
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&in, channels);
    } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    bool ok = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kMixRate, &in,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) >= 0;
    av_channel_layout_uninit(&in);
    // Mono plays at its own level on both sides, as the mixer plays mono sounds.
    const double both[2] = {1.0, 1.0};
    if (ok && channels == 1) ok = swr_set_matrix(resampler, both, 1) >= 0;
    if (!ok || swr_init(resampler) < 0 || av_channel_layout_copy(&resamplerLayout, &f->ch_layout) < 0) {
      swr_free(&resampler);
      return false;
    }
    resamplerRate = f->sample_rate;
    resamplerFormat = f->format;
    return true;
  }

  // Resamples the next part of the decoded sound, or the resampler's tail once the sound is all
  // decoded, into `mixed`; false when there is nothing to resample.
  bool ResampleNext() {
    if (!resampler) return false;
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(mixed.data())};
    int made;
    if (sound->nb_samples > soundUsed) {
      // A part whose sound fits in `mixed`, whatever the rate.
      int count = std::min<int>(sound->nb_samples - soundUsed,
                                std::max<int>(1, int(int64_t{kMixChunk / 2} * resamplerRate / kMixRate)));
      while (count > 1 && swr_get_out_samples(resampler, count) > kMixChunk) count /= 2;
      const auto format = static_cast<AVSampleFormat>(sound->format);
      const bool planar = av_sample_fmt_is_planar(format);
      const int channels = sound->ch_layout.nb_channels;
      const size_t skip =
          size_t(soundUsed) * size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : channels);
      std::array<const uint8_t*, kMaxSoundChannels> in{};
      for (int ch = 0; ch < (planar ? channels : 1); ++ch) in[size_t(ch)] = sound->extended_data[ch] + skip;
      made = swr_convert(resampler, out, kMixChunk, in.data(), count);
      soundUsed += count;
    } else if (soundDecoded) {
      made = swr_convert(resampler, out, kMixChunk, nullptr, 0);
      if (made <= 0) swr_free(&resampler);
    } else {
      return false;
    }
    mixedAt = 0;
    mixedEnd = made > 0 ? size_t(made) : 0;
    return true;
  }

  void EndAudio() { audioDone = true; }

  // Pushes clip sound up to the end of the frame after `frameNumber` (from 1) and two device
  // buffers more: the next push comes with the next frame, a loop pass late at worst, and the
  // output must not run dry before it. A quit request ends it at once.
  void PushAudio(uint32_t frameNumber) {
    if (!soundOn || !audio || !output || audioDone) return;
    if (!push) {
      push = output->OpenPush(2, kMixRate * 4);
      if (push && paused) output->SetPushPaused(push, true);
    }
    if (!push) return;
    const uint64_t want = uint64_t(std::llround(double(frameNumber + 1) / fps * kMixRate)) + kSoundLead;
    uint32_t sentWithoutSound = 0;
    while (pushedFrames < want) {
      if (mixedAt < mixedEnd) {
        const uint64_t n = std::min<uint64_t>(mixedEnd - mixedAt, want - pushedFrames);
        const uint64_t skip = pushedFrames < skipUntil ? std::min(n, skipUntil - pushedFrames) : 0;
        if (skip < n) output->Push(push, mixed.data() + 2 * (mixedAt + skip), uint32_t(n - skip));
        pushedFrames += n;
        mixedAt += size_t(n);
        continue;
      }
      if (ResampleNext()) continue;
      if (soundDecoded) return EndAudio();
      const int r = avcodec_receive_frame(audio, sound);
      if (r == 0) {
        sentWithoutSound = 0;
        soundUsed = 0;
        // Sound the mixer cannot be given ends there.
        if (!Resample(sound)) return EndAudio();
        continue;
      }
      if (QuitRequested()) return;
      if (r == AVERROR_EOF) {
        soundDecoded = true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || sentWithoutSound == kPacketsWithoutOutput) return EndAudio();
      if (audioReader.Next()) {
        avcodec_send_packet(audio, audioReader.packet);
        ++sentWithoutSound;
      } else {
        if (QuitRequested()) return;
        avcodec_send_packet(audio, nullptr);
      }
    }
  }
};

BinkVideo::BinkVideo() = default;
BinkVideo::~BinkVideo() = default;

int BinkOpenDirectSound(FSoundOutput* output) { return output ? 1 : 0; }

bool BinkSetSoundSystem(BinkSoundOpener opener, FSoundOutput* output) {
  if (!opener || !opener(output)) {
    g_output = nullptr;
    return false;
  }
  g_output = output;
  return true;
}

void BinkSetFrameRate(uint32_t rate, uint32_t divider) {
  g_nextRate = divider == 0 ? 0 : double(rate) / double(divider);
}

const char* BinkGetError() { return g_error.c_str(); }

int BinkGetReadFailure() { return g_readFailure; }

void BinkSetLogSink(BinkLogSink sink) { g_logSink = sink; }

namespace {

// `maxPixels`: the largest picture the decoder may allocate (0: the library's own limit).
AVCodecContext* OpenDecoder(const AVStream* stream, int64_t maxPixels) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 1;  // the same pictures on every machine
  if (maxPixels > 0) c->max_pixels = maxPixels;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

// 0xAARRGGBB pixels to 16-bit ones: red, green and blue cut by their drop counts and placed at
// their shifts (blue at bit 0).
inline void Pack16(const uint32_t* src, uint8_t* d, size_t count, int redShift, int redDrop, int greenShift,
                   int greenDrop, int blueDrop) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = src[i];
    const uint16_t v = static_cast<uint16_t>(((p >> 16) & 0xFF) >> redDrop << redShift |
                                             ((p >> 8) & 0xFF) >> greenDrop << greenShift | (p & 0xFF) >> blueDrop);
    std::memcpy(d + 2 * i, &v, 2);
  }
}

HBINK Fail(const std::string& text) {
  g_error = text;
  return nullptr;
}

}  // namespace

namespace {

// The clip in `file`, opened and checked; `path` names it in messages.
HBINK OpenChecked(const std::shared_ptr<ClipFile>& file, const char* path, uint32_t flags, double rate) {
  av_log_set_level(AV_LOG_FATAL);
  const Opening opening;
  auto video = std::make_unique<BinkVideo>();
  video->clip = std::make_unique<BinkClip>();
  BinkClip& c = *video->clip;
  c.alpha = (flags & kBinkAlpha) != 0;
  // The video reader's demuxer: decoding reads on from where the open leaves it.
  c.videoReader.file = c.audioReader.file = file;
  if (!c.videoReader.Open(-1)) {
    const std::string& why = c.videoReader.error;
    return Fail(std::string("cannot open ") + path + (why.empty() ? "" : ": " + why));
  }
  AVFormatContext* format = c.videoReader.source.format;
  c.videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (c.videoStream < 0) return Fail(std::string("no video in ") + path);
  AVStream* vs = format->streams[c.videoStream];
  const int w = vs->codecpar->width, h = vs->codecpar->height;
  if (w <= 0 || h <= 0) return Fail(std::string("no picture size in ") + path);
  if (w > kMaxWidth || h > kMaxHeight) {
    return Fail("picture of " + std::to_string(w) + "x" + std::to_string(h) + " in " + path + ", more than " +
                std::to_string(kMaxWidth) + "x" + std::to_string(kMaxHeight));
  }
  const int64_t maxPixels = MaxPixels(w, h);
  c.decodeBlock = DecodeBlock(maxPixels);
  const BlockCap cap(c.decodeBlock);
  c.video = OpenDecoder(vs, maxPixels);
  if (!c.video) return Fail(std::string("no decoder for ") + path);
  c.audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, c.videoStream, nullptr, 0);
  // Sound at a rate beyond what the resampler takes is not played; the pictures are.
  std::string note;
  if (c.audioStream >= 0) {
    const int soundRate = format->streams[c.audioStream]->codecpar->sample_rate;
    if (soundRate != 0 && (soundRate < kMinSoundRate || soundRate > kMaxSoundRate)) {
      note = "sound of " + std::string(path) + " not played: " + std::to_string(soundRate) + " Hz, not within " +
             std::to_string(kMinSoundRate) + " to " + std::to_string(kMaxSoundRate) + " Hz";
    } else {
      c.audio = OpenDecoder(format->streams[c.audioStream], 0);
    }
  }
  c.frame = av_frame_alloc();
  if (!c.frame) return Fail("out of memory");
  if (c.audio) {
    c.sound = av_frame_alloc();
    c.mixed.resize(size_t{kMixChunk} * 2);
    if (!c.sound) return Fail("out of memory");
  }
  double own = av_q2d(vs->avg_frame_rate);
  if (!(own > 0)) own = av_q2d(vs->r_frame_rate);
  c.fps = rate > 0 ? rate : (own > 0 && own < 1000 ? own : 25.0);
  c.videoReader.kind = c.audioReader.kind = format->iformat;
  c.videoReader.stream = c.videoStream;
  c.audioReader.stream = c.audioStream;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (int(i) != c.videoStream) format->streams[i]->discard = AVDISCARD_ALL;
  // Read past the header only when the index is not whole (decoding then starts again).
  if (!IndexFromContainer(vs, c.key)) {
    // A container without a whole index (Matroska keeps key frames only, and only for seeking):
    // the key flags of the video packets, read once without keeping the packets.
    AVPacket* packet = c.videoReader.packet;
    while (ReadPacket(c.videoReader.source, packet)) {
      if (packet->stream_index == c.videoStream) {
        if (g_packetProbe) g_packetProbe();
        c.key.push_back(c.key.empty() || (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
      }
      av_packet_unref(packet);
      if (c.key.size() > kMaxFrames) {
        return Fail(std::string("more than ") + kMaxFramesText + " in " + path);
      }
    }
    c.videoReader.Close();
  }
  // Cut short, the pass would give a count the clip does not have.
  if (QuitRequested()) return Fail(std::string("open abandoned: ") + path + ": the program quits");
  if (c.key.empty()) return Fail(std::string("no frame in ") + path);
  c.frameCount = uint32_t(c.key.size());
  c.path = path;
  c.output = g_output;
  c.start = BinkClip::Now();
  video->Width = uint32_t(w);
  video->Height = uint32_t(h);
  video->Frames = c.frameCount;
  video->FrameNum = 1;
  g_error = std::move(note);
  return video.release();
}

// A read of the file that fails while the clip opens refuses it, whatever came of the open: a
// clip read through at its open (one without a whole index) would play as far as the failure as
// if it ended there.
HBINK OpenClip(const std::shared_ptr<ClipFile>& file, const char* path, uint32_t flags, double rate) {
  HBINK video = OpenChecked(file, path, flags, rate);
  if (file->readFailure == 0) return video;
  BinkClose(video);
  g_readFailure = file->readFailure;
  return Fail(std::string("cannot read ") + path + ": " + std::strerror(g_readFailure));
}

}  // namespace

HBINK BinkOpen(const char* path, uint32_t flags) {
  const double rate = std::exchange(g_nextRate, 0);
  g_readFailure = 0;
  if (!path) return Fail("no file name");
  // Opened once, without waiting, and only a regular file; every read goes through this descriptor.
  std::string error;
  auto file = std::make_shared<ClipFile>();
  file->fd = platform::OpenRegularFile(path, kMaxClipBytes, error, &file->size);
  if (file->fd < 0) return Fail(std::string(path) + ": " + error);
  return OpenClip(file, path, flags, rate);
}

HBINK BinkOpenDescriptor(int fd, const char* path, uint32_t flags) {
  const double rate = std::exchange(g_nextRate, 0);
  g_readFailure = 0;
  if (!path) path = "";
  std::string error;
  auto file = std::make_shared<ClipFile>();
  file->fd = platform::KeepRegularFile(fd, kMaxClipBytes, error, &file->size);
  if (file->fd < 0) return Fail(std::string(path) + ": " + error);
  return OpenClip(file, path, flags, rate);
}

void BinkClose(HBINK video) { delete video; }

int BinkSetSoundOnOff(HBINK video, int on) {
  if (!video) return 0;
  BinkClip& c = *video->clip;
  c.soundOn = on != 0;
  if (!c.soundOn && c.push && c.output) {
    c.output->ClosePush(c.push);
    c.push = 0;
  }
  return c.soundOn ? 1 : 0;
}

bool BinkWait(HBINK video) {
  if (!video) return true;
  BinkClip& c = *video->clip;
  if (c.paused) return true;
  const double due = c.start + double(video->FrameNum - 1) / c.fps;
  return BinkClip::Now() < due;
}

namespace {

// A read of the clip's file that failed (for its pictures or its sound) ends the clip at the frame
// shown, told once with the system's cause: what lies past it cannot be trusted to come.
void EndAtReadFailure(HBINK video) {
  BinkClip& c = *video->clip;
  const int cause = c.videoReader.file->readFailure;
  if (cause == 0 || c.readFailureTold) return;
  c.readFailureTold = true;
  c.frameCount = std::max<uint32_t>(1, std::min(c.frameCount, video->FrameNum));
  if (g_logSink) {
    const std::string line = "clip " + c.path + " cut short: a read of its file failed (" + std::strerror(cause) +
                             "); it ends at frame " + std::to_string(c.frameCount);
    g_logSink(line.c_str(), true);
  }
  video->Frames = c.frameCount;
  video->FrameNum = std::min(video->FrameNum, video->Frames);
}

}  // namespace

int BinkDoFrame(HBINK video) {
  if (!video) return 0;
  BinkClip& c = *video->clip;
  const BlockCap cap(c.decodeBlock);
  const bool ok = c.Decode(video->FrameNum - 1, video->Width, video->Height);
  EndAtReadFailure(video);
  if (c.frameCount < video->Frames) {
    if (g_logSink) {
      const std::string line = "clip " + c.path + " cut short: frame " + std::to_string(video->FrameNum) +
                               " of " + std::to_string(video->Frames) + " does not decode; it ends at frame " +
                               std::to_string(c.frameCount);
      g_logSink(line.c_str(), false);
    }
    video->Frames = c.frameCount;
    video->FrameNum = std::min(video->FrameNum, video->Frames);
  }
  c.PushAudio(video->FrameNum);
  EndAtReadFailure(video);
  return ok ? 1 : 0;
}

void BinkNextFrame(HBINK video) {
  if (!video) return;
  BinkClip& c = *video->clip;
  if (video->FrameNum >= video->Frames) {
    video->FrameNum = 1;
    c.start += double(video->Frames) / c.fps;
    c.RestartAudio();
  } else {
    ++video->FrameNum;
  }
}

int BinkPause(HBINK video, int pause) {
  if (!video) return 0;
  BinkClip& c = *video->clip;
  const bool want = pause != 0;
  if (want != c.paused) {
    const double now = BinkClip::Now();
    if (want) {
      c.pausedAt = now;
    } else {
      c.start += now - c.pausedAt;
    }
    c.paused = want;
    if (c.push && c.output) c.output->SetPushPaused(c.push, want);
  }
  return c.paused ? 1 : 0;
}

void BinkGoto(HBINK video, uint32_t frame, int32_t) {
  if (!video) return;
  BinkClip& c = *video->clip;
  frame = std::clamp<uint32_t>(frame, 1, video->Frames);
  video->FrameNum = frame;
  if (c.audio) c.SeekAudio(frame);
  // The frame is due now; later ones follow at the rate.
  c.start = (c.paused ? c.pausedAt : BinkClip::Now()) - double(frame - 1) / c.fps;
}

uint32_t BinkGetKeyFrame(HBINK video, uint32_t frame, int32_t flags) {
  if (!video || video->Frames == 0) return 0;
  const BinkClip& c = *video->clip;
  const uint32_t target = std::clamp<uint32_t>(frame, 1, video->Frames) - 1;
  uint32_t before = target;
  while (before > 0 && !c.key[before]) --before;
  uint32_t after = target;
  while (after < video->Frames && !c.key[after]) ++after;
  const bool hasAfter = after < video->Frames;
  if (flags == kBinkKeyNext) return hasAfter ? after + 1 : 0;
  if (flags == kBinkKeyClosest && hasAfter && after - target < target - before) return after + 1;
  return before + 1;
}

int BinkCopyToBuffer(HBINK video, void* destination, int32_t pitch, uint32_t height, int32_t x, int32_t y,
                     uint32_t type) {
  if (!video || !destination || pitch <= 0) return 1;
  const BinkClip& c = *video->clip;
  if (!c.hasPicture) return 1;
  const uint32_t kind = type & ~kBinkCopyAll;
  int bytes;
  switch (kind) {
    case kBinkSurface24: bytes = 3; break;
    case kBinkSurface32: case kBinkSurface32A: bytes = 4; break;
    case kBinkSurface555: case kBinkSurface565: case kBinkSurface655: case kBinkSurface664: bytes = 2; break;
    default: return 1;
  }
  // The destination is pitch / bytes pixels wide; whatever lies outside it is clipped.
  const int64_t destWidth = pitch / bytes;
  const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(destWidth, int64_t{x} + video->Width);
  if (x0 >= x1) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  const size_t count = static_cast<size_t>(x1 - x0);
  for (uint32_t row = 0; row < video->Height; ++row) {
    const int64_t dy = int64_t{y} + row;
    if (dy < 0 || dy >= int64_t{height}) continue;
    const uint32_t* src = c.picture.data() + size_t(row) * video->Width + (x0 - x);
    uint8_t* d = out + dy * pitch + x0 * bytes;
    switch (kind) {
      case kBinkSurface24:
        for (size_t i = 0; i < count; ++i, d += 3) {
          d[0] = uint8_t(src[i]), d[1] = uint8_t(src[i] >> 8), d[2] = uint8_t(src[i] >> 16);
        }
        break;
      case kBinkSurface32: case kBinkSurface32A: std::memcpy(d, src, count * 4); break;
      case kBinkSurface555: Pack16(src, d, count, 10, 3, 5, 3, 3); break;
      case kBinkSurface565: Pack16(src, d, count, 11, 3, 5, 2, 3); break;
      case kBinkSurface655: Pack16(src, d, count, 10, 2, 5, 3, 3); break;
      default: Pack16(src, d, count, 10, 2, 4, 2, 4); break;
    }
  }
  return 0;
}
