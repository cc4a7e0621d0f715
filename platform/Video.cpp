#include "platform/Video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "platform/FSound.h"
#include "platform/Platform.h"

namespace {

constexpr uint32_t kMaxSide = 8192;
constexpr size_t kMaxFrames = 10'000'000;
// The most the libraries may ask for in one block: a plane of the largest picture at 4 bytes a
// pixel. A header field can otherwise make a demuxer zero hundreds of megabytes for a file of a
// few kilobytes.
constexpr size_t kMaxLibraryBlock = size_t{kMaxSide} * kMaxSide * 4 + (1u << 20);
constexpr int kMixRate = 44100;
// Clip sound queued beyond the next frame: two buffers of an output that takes 1,024 frames a time.
constexpr uint64_t kSoundLead = 2 * 1024;

std::string g_error;
uint64_t g_packetsRead = 0;  // video and sound packets read from clip files
FSoundOutput* g_output = nullptr;
double g_nextRate = 0;  // 0: the clip's own

uint32_t BigEndian32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// The samples a QuickTime header declares, summed over the tables libav indexes at the open (the
// sample sizes, stsz and stz2, and the fragments' runs, trun), wherever they sit among the header's
// atoms; the media data is skipped unread. False when the header cannot be counted (a compressed
// one) or declares more samples than the file has bytes: every sample holds a byte of the file at
// least, and libav would build an index entry for each declared one before reading any of them.
bool QuickTimeSamplesFit(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool fits = fseeko(file, 0, SEEK_END) == 0;
  const uint64_t fileSize = fits ? uint64_t(std::max<off_t>(ftello(file), 0)) : 0;
  uint64_t samples = 0;
  std::vector<uint8_t> window;
  window.reserve(1 << 16);
  // The top-level atoms, sized as libav sizes them.
  for (uint64_t at = 0; fits && at + 8 <= fileSize;) {
    uint8_t head[16];
    if (fseeko(file, off_t(at), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) break;
    uint64_t size = BigEndian32(head), headSize = 8;
    const uint32_t type = BigEndian32(head + 4);
    if (size == 1) {
      if (std::fread(head + 8, 1, 8, file) != 8) break;
      size = uint64_t{BigEndian32(head + 8)} << 32 | BigEndian32(head + 12);
      headSize = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    if (size < headSize) break;
    const uint64_t end = size > fileSize - at ? fileSize : at + size;
    if (type == Tag("cmov")) fits = false;
    if (type != Tag("mdat") && type != Tag("free") && type != Tag("skip") && type != Tag("wide")) {
      // Read in blocks; a table's head (size, type, flags and counts: 20 bytes) cut by a block's end
      // starts the next block.
      window.clear();
      for (uint64_t from = at + headSize; fits && from < end;) {
        const size_t keep = window.size();
        const size_t want = size_t(std::min<uint64_t>(end - from, (1 << 16) - keep));
        window.resize(keep + want);
        if (std::fread(window.data() + keep, 1, want, file) != want) break;
        from += want;
        const uint64_t windowStart = from - window.size();
        const bool last = from == end;
        size_t i = 4;
        for (; fits && (i + 16 <= window.size() || (last && i + 12 <= window.size())); ++i) {
          const uint32_t tag = BigEndian32(window.data() + i);
          const bool run = tag == Tag("trun");
          if (!run && tag != Tag("stsz") && tag != Tag("stz2") && tag != Tag("cmov")) continue;
          // Only where an atom of a possible size starts.
          const uint64_t atomSize = BigEndian32(window.data() + i - 4);
          if (atomSize < 16 || atomSize > end - (windowStart + i - 4)) continue;
          if (tag == Tag("cmov")) {
            fits = false;
          } else if (run || i + 16 <= window.size()) {
            samples += BigEndian32(window.data() + i + (run ? 8 : 12));
            fits = samples <= fileSize;
          }
        }
        window.erase(window.begin(), window.begin() + std::ptrdiff_t(i - 4));
      }
    }
    at = end;
  }
  std::fclose(file);
  return fits;
}

// Opens `path` for reading stream `keep` only (-1: every stream); null when it does not open.
AVFormatContext* OpenFormat(const char* path, int keep) {
  av_max_alloc(kMaxLibraryBlock);
  // The format is probed first, so that a QuickTime header's counts are checked before libav reads
  // the header.
  const AVInputFormat* kind = nullptr;
  AVIOContext* probe = nullptr;
  if (avio_open2(&probe, path, AVIO_FLAG_READ, nullptr, nullptr) >= 0) {
    if (av_probe_input_buffer2(probe, &kind, path, nullptr, 0, 0) < 0) kind = nullptr;
    avio_closep(&probe);
  }
  if (!kind || (std::strstr(kind->name, "mov") && !QuickTimeSamplesFit(path))) return nullptr;
  // A clip names no other file and no network address.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, path, kind, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  // Reading one stream again needs no probe when the header declared it: the probe opens a
  // decoder for every stream and decodes ahead, which a looping clip would pay on each loop.
  const bool declared = keep >= 0 && !(format->ctx_flags & AVFMTCTX_NOHEADER) && unsigned(keep) < format->nb_streams;
  if (!declared && avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return nullptr;
  }
  if (keep >= 0)
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (int(i) != keep) format->streams[i]->discard = AVDISCARD_ALL;
  return format;
}

// One stream of a clip read in file order, a packet at a time: nothing is held beyond the packet
// in hand. Going back means reading from the start again.
struct PacketReader {
  std::string path;
  int stream = -1;
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  uint32_t read = 0;  // packets of the stream read so far

  ~PacketReader() { Close(); }
  void Close() {
    av_packet_free(&packet);
    avformat_close_input(&format);
    read = 0;
  }
  bool Rewind() {
    Close();
    format = OpenFormat(path.c_str(), stream);
    packet = av_packet_alloc();
    return format && packet && stream < int(format->nb_streams);
  }
  // Reads on from a context the open left at the start of the clip's packets.
  void Adopt(AVFormatContext* opened) {
    Close();
    format = opened;
    packet = av_packet_alloc();
  }
  // The stream's next packet in `packet`; false at the end.
  bool Next() {
    if (!format && !Rewind()) return false;
    for (;;) {
      av_packet_unref(packet);
      if (av_read_frame(format, packet) < 0) return false;
      if (packet->stream_index == stream) {
        ++read;
        ++g_packetsRead;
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
uint64_t VideoPacketsRead() { return g_packetsRead; }
}  // namespace platform

struct BinkClip {
  AVFormatContext* format = nullptr;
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

  // Clip sound: pushed to the mixer as frames are done.
  bool soundOn = true;
  FSoundOutput* output = nullptr;
  uint32_t push = 0;
  bool audioDone = false;
  std::vector<float> pending;  // stereo at the clip's rate, not yet resampled
  double pendingPos = 0;
  uint64_t pushedFrames = 0;  // position in the clip's sound, in mixer frames
  uint64_t skipUntil = 0;     // sound before this position is decoded but not played (after a goto)
  int audioRate = 0;

  ~BinkClip() {
    if (push && output) output->ClosePush(push);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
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

  void Restart(uint32_t from) {
    avcodec_flush_buffers(video);
    // The reader goes on to packet `from`, from the start again when it is past it.
    if (videoReader.read > from) videoReader.Rewind();
    while (videoReader.read < from && videoReader.Next()) {
    }
    from = videoReader.read;
    base = next = from;
    received = 0;
    draining = false;
  }

  // Decodes frame `index` (from 0) into the picture.
  bool Decode(uint32_t index, uint32_t width, uint32_t height) {
    uint32_t keyFrame = index;
    while (keyFrame > 0 && !key[keyFrame]) --keyFrame;
    const uint32_t coming = base + received;
    if (index < coming || keyFrame > coming) Restart(keyFrame);
    for (;;) {
      const int r = avcodec_receive_frame(video, frame);
      if (r == 0) {
        const uint32_t got = base + received++;
        const bool ok = got != index || Convert(frame, width, height);
        av_frame_unref(frame);
        if (got == index) return ok;
        continue;
      }
      if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining)) {
        // Every packet from the key frame on went in and the frame never came out: the file ends
        // before the count its index declared, or its frames stop decoding. The clip ends at the
        // last frame that came out.
        frameCount = std::max<uint32_t>(1, std::min(frameCount, base + received));
        return false;
      }
      if (r != AVERROR(EAGAIN)) return false;
      if (next < frameCount && videoReader.Next()) {
        const int s = avcodec_send_packet(video, videoReader.packet);
        ++next;
        if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) return false;
      } else {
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
    pending.clear();
    pendingPos = 0;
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

  void AppendAudio(const AVFrame* f) {
    const int channels = f->ch_layout.nb_channels;
    if (channels <= 0 || f->sample_rate <= 0) return;
    audioRate = f->sample_rate;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    auto sample = [&](int ch, int i) -> float {
      const int plane = planar ? ch : 0;
      const int at = planar ? i : i * channels + ch;
      const uint8_t* d = f->extended_data[plane];
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8: return (float(d[at]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, d + 2 * at, 2); return float(v) / 32768.0f; }
        case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, d + 4 * at, 4); return float(v) / 2147483648.0f; }
        case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, d + 4 * at, 4); return v; }
        case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, d + 8 * at, 8); return float(v); }
        default: return 0.0f;
      }
    };
    for (int i = 0; i < f->nb_samples; ++i) {
      const float l = sample(0, i), r = channels > 1 ? sample(1, i) : l;
      pending.push_back(l);
      pending.push_back(r);
    }
  }

  // Pushes clip sound up to the end of the frame after `frameNumber` (from 1) and two device
  // buffers more: the next push comes with the next frame, a loop pass late at worst, and the
  // output must not run dry before it.
  void PushAudio(uint32_t frameNumber) {
    if (!soundOn || !audio || !output) return;
    if (!push) {
      push = output->OpenPush(2, kMixRate * 4);
      if (push && paused) output->SetPushPaused(push, true);
    }
    if (!push) return;
    const uint64_t want = uint64_t(std::llround(double(frameNumber + 1) / fps * kMixRate)) + kSoundLead;
    while (pushedFrames < want) {
      // Resample what is pending (linear), decoding more packets when it runs out.
      const double step = audioRate > 0 ? double(audioRate) / kMixRate : 1.0;
      std::vector<int16_t> out;
      while (pushedFrames + out.size() / 2 < want && audioRate > 0 && pendingPos + 1 < double(pending.size() / 2)) {
        const size_t i = static_cast<size_t>(pendingPos);
        const float t = float(pendingPos - double(i));
        for (int ch = 0; ch < 2; ++ch) {
          const float v = pending[2 * i + ch] * (1 - t) + pending[2 * (i + 1) + ch] * t;
          out.push_back(static_cast<int16_t>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)));
        }
        pendingPos += step;
      }
      if (!out.empty()) {
        const uint64_t n = out.size() / 2;
        const uint64_t skip = pushedFrames < skipUntil ? std::min(n, skipUntil - pushedFrames) : 0;
        if (skip < n) output->Push(push, out.data() + 2 * skip, uint32_t(n - skip));
        pushedFrames += n;
        const size_t used = static_cast<size_t>(pendingPos);
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(2 * used));
        pendingPos -= double(used);
        continue;
      }
      if (audioDone || !audioReader.Next()) {
        audioDone = true;
        output->EndPush(push);
        return;
      }
      if (avcodec_send_packet(audio, audioReader.packet) < 0) continue;
      while (avcodec_receive_frame(audio, frame) == 0) {
        AppendAudio(frame);
        av_frame_unref(frame);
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

HBINK BinkOpen(const char* path, uint32_t flags) {
  const double rate = g_nextRate;
  g_nextRate = 0;
  if (!path) return Fail("no file name");
  // A folder, a FIFO or a device is no clip, and opening one could wait for ever.
  if (!platform::IsRegularFile(path)) return Fail(std::string("not a file: ") + path);
  av_log_set_level(AV_LOG_FATAL);
  auto video = std::make_unique<BinkVideo>();
  video->clip = std::make_unique<BinkClip>();
  BinkClip& c = *video->clip;
  c.alpha = (flags & kBinkAlpha) != 0;
  c.format = OpenFormat(path, -1);
  if (!c.format) return Fail(std::string("cannot open ") + path);
  c.videoStream = av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (c.videoStream < 0) return Fail(std::string("no video in ") + path);
  AVStream* vs = c.format->streams[c.videoStream];
  const int w = vs->codecpar->width, h = vs->codecpar->height;
  if (w <= 0 || h <= 0 || uint32_t(w) > kMaxSide || uint32_t(h) > kMaxSide) {
    return Fail(std::string("unusable picture size in ") + path);
  }
  // A frame bigger than the clip's header says is never shown, so the decoder need not allocate
  // one; the margin covers the padding codecs add to the coded size.
  c.video = OpenDecoder(vs, 2 * (int64_t{w} + 64) * (int64_t{h} + 64));
  if (!c.video) return Fail(std::string("no decoder for ") + path);
  c.audioStream = av_find_best_stream(c.format, AVMEDIA_TYPE_AUDIO, -1, c.videoStream, nullptr, 0);
  if (c.audioStream >= 0) c.audio = OpenDecoder(c.format->streams[c.audioStream], 0);
  c.frame = av_frame_alloc();
  if (!c.frame) return Fail("out of memory");
  double own = av_q2d(vs->avg_frame_rate);
  if (!(own > 0)) own = av_q2d(vs->r_frame_rate);
  c.fps = rate > 0 ? rate : (own > 0 && own < 1000 ? own : 25.0);
  c.videoReader.path = c.audioReader.path = path;
  c.videoReader.stream = c.videoStream;
  c.audioReader.stream = c.audioStream;
  for (unsigned i = 0; i < c.format->nb_streams; ++i)
    if (int(i) != c.videoStream) c.format->streams[i]->discard = AVDISCARD_ALL;
  if (IndexFromContainer(vs, c.key)) {
    // Nothing was read past the header: decoding reads on from here.
    c.videoReader.Adopt(c.format);
    c.format = nullptr;
  } else {
    // A container without a whole index (Matroska keeps key frames only, and only for seeking):
    // the key flags of the video packets, read once without keeping the packets.
    AVPacket* packet = av_packet_alloc();
    if (!packet) return Fail("out of memory");
    while (av_read_frame(c.format, packet) >= 0) {
      if (packet->stream_index == c.videoStream) {
        ++g_packetsRead;
        c.key.push_back(c.key.empty() || (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
      }
      av_packet_unref(packet);
      if (c.key.size() > kMaxFrames) break;
    }
    av_packet_free(&packet);
    avformat_close_input(&c.format);
  }
  if (c.key.empty()) return Fail(std::string("no frame in ") + path);
  c.frameCount = uint32_t(c.key.size());
  c.output = g_output;
  c.start = BinkClip::Now();
  video->Width = uint32_t(w);
  video->Height = uint32_t(h);
  video->Frames = c.frameCount;
  video->FrameNum = 1;
  g_error.clear();
  return video.release();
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

int BinkDoFrame(HBINK video) {
  if (!video) return 0;
  BinkClip& c = *video->clip;
  const bool ok = c.Decode(video->FrameNum - 1, video->Width, video->Height);
  if (c.frameCount < video->Frames) {
    video->Frames = c.frameCount;
    video->FrameNum = std::min(video->FrameNum, video->Frames);
  }
  c.PushAudio(video->FrameNum);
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
