/*
 * Encodes a synthetic clip through libav, then patches the finished file where the options ask for
 * an unusual QuickTime header. WriteClip opens the encoders and the container, feeds them one
 * picture and its share of the tone at a time, and flushes both before the trailer. The header
 * work runs last and on the file's bytes: DeclareFrames overwrites counts in place, and
 * ReshapeHeader parses the atoms into a tree, edits it and writes it back. The libav objects
 * belong to one Writer, so each early return frees them.
 */
#include "tests/writers/ClipWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "tests/writers/ByteWriter.h"

namespace fixtures {

// Frame 3 at (10, 20) gives red 56, green 40, blue 80 and, with alpha on, alpha 78. Green and blue
// wrap after 64 pixels, but red is not masked: frame 15 gives 248, and frame 16 would give 264 and
// spill into the alpha bits.
uint32_t ClipPixel(const ClipOptions& o, int frame, int x, int y) {
  const uint32_t a = o.alpha ? uint32_t(x + y + 16 * frame) & 0xFF : 0xFF;
  return a << 24 | uint32_t(16 * frame + 8) << 16 | (uint32_t(4 * x) & 0xFF) << 8 | (uint32_t(4 * y) & 0xFF);
}

// The 8 added in ClipPixel puts red in the middle of its band of 16, so a lossy codec may shift it
// a little: frame 3 is written as 56, and 48 to 63 all give 3.
int ClipFrameOfRed(uint32_t red) { return int(red) / 16; }

// Channel 0 peaks at 12000, channel 1 at 6000 and channel 2 at 4000, so swapped or mixed channels
// show in the level.
int ClipToneLevel(int channel) { return 12000 / (channel + 1); }

namespace {

// Owns the libav objects of one clip. Members start null and libav's free functions accept null,
// so it can be destroyed after a failure at any step.
struct Writer {
  AVFormatContext* oc = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Writer() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The output must be closed while the format context that holds its handle still exists.
    // Formats with AVFMT_NOFILE have no handle of ours to close.
    if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  // Moves the packets an encoder has ready into the container; call it after each frame sent.
  // EAGAIN means the encoder wants more input and EOF that it is flushed, so both end the loop as
  // success.
  bool Drain(AVCodecContext* c, AVStream* s) {
    for (;;) {
      const int r = avcodec_receive_packet(c, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // Packets carry the encoder's time base, but avformat_write_header may have changed the
      // stream's. With Matroska's milliseconds, frame 3 at 25 fps goes from 3 to 120.
      av_packet_rescale_ts(packet, c->time_base, s->time_base);
      packet->stream_index = s->index;
      // The call takes over the packet's data and leaves it blank, so the same packet serves the
      // next round.
      if (av_interleaved_write_frame(oc, packet) < 0) return false;
    }
  }
};

// Sets the frame count of a written QuickTime clip's one track in its sample tables: the time to
// sample table's first run, the sample to chunk table's first run and the sample size table's
// count. The frames must all be of one size (the size table then holds no list).
bool DeclareFrames(const std::string& path, uint32_t frames) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  // Finds the first place where the tag's four bytes occur and returns the field `offset` bytes
  // after the tag's start, or null when it would pass the end. The scan starts at 4 because a size
  // precedes the type.
  const auto field = [&](const char* tag, size_t offset) -> uint8_t* {
    for (size_t i = 4; i + 4 <= bytes.size(); ++i)
      if (std::memcmp(bytes.data() + i, tag, 4) == 0 && i + offset + 4 <= bytes.size()) return bytes.data() + i + offset;
    return nullptr;
  };
  uint8_t* sizeOfAll = field("stsz", 8);
  uint8_t* counts[] = {field("stts", 12), field("stsc", 16), field("stsz", 12)};
  // A common size of zero means the table lists a size per frame, and a larger count would then
  // run past that list.
  if (!sizeOfAll || (sizeOfAll[0] | sizeOfAll[1] | sizeOfAll[2] | sizeOfAll[3]) == 0) return false;
  for (uint8_t* count : counts) {
    if (!count) return false;
    // QuickTime numbers are big-endian: 300 is written as 0, 0, 1, 44. The file is rewritten only
    // after all three counts were found, so a failure leaves it as it was.
    for (int b = 0; b < 4; ++b) count[b] = uint8_t(frames >> (24 - 8 * b));
  }
  return WriteFile(path, bytes);
}

// A QuickTime atom: its type, and either its payload or its children.
struct Atom {
  std::string type;
  std::vector<uint8_t> body;
  std::vector<Atom> children;
  bool container = false;
  // How WriteAtom states the size. Parsed atoms start as Plain whatever form they had in the file;
  // `givenSize` counts only with Given.
  enum class Size { Plain, Wide, Zero, Given } size = Size::Plain;
  uint32_t givenSize = 0;
};

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (24 - 8 * b)));
}

// Only these types are opened into children. Any other atom keeps its payload as raw bytes and is
// copied back unchanged.
bool IsContainer(const std::string& type) {
  for (const char* t : {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"})
    if (type == t) return true;
  return false;
}

// The atoms of bytes [from, to); false when they do not tile it.
bool ParseAtoms(const std::vector<uint8_t>& bytes, size_t from, size_t to, std::vector<Atom>& out) {
  while (from < to) {
    if (to - from < 8) return false;
    uint64_t size = Big32(bytes.data() + from);
    size_t head = 8;
    // A size field of 1 means that the real size follows the type as 64 bits, and 0 that the atom
    // runs to the end of its range.
    if (size == 1) {
      if (to - from < 16) return false;
      size = uint64_t{Big32(bytes.data() + from + 8)} << 32 | Big32(bytes.data() + from + 12);
      head = 16;
    } else if (size == 0) {
      size = to - from;
    }
    // A size below the header's own would stop the loop from advancing or make the payload
    // negative; one beyond the range would read outside the parent.
    if (size < head || size > to - from) return false;
    Atom a;
    a.type.assign(reinterpret_cast<const char*>(bytes.data() + from + 4), 4);
    a.container = IsContainer(a.type);
    if (a.container) {
      if (!ParseAtoms(bytes, from + head, from + size_t(size), a.children)) return false;
    } else {
      a.body.assign(bytes.begin() + std::ptrdiff_t(from + head), bytes.begin() + std::ptrdiff_t(from + size));
    }
    out.push_back(std::move(a));
    from += size_t(size);
  }
  return true;
}

// Children are written first because the header needs their total length. Only the stated size can
// be untrue: the payload is written whole in every form. A payload of 100 bytes gives a size of
// 108, or 116 with the wide header.
void WriteAtom(const Atom& a, std::vector<uint8_t>& out) {
  std::vector<uint8_t> inner;
  if (a.container) {
    for (const Atom& c : a.children) WriteAtom(c, inner);
  } else {
    inner = a.body;
  }
  const bool wide = a.size == Atom::Size::Wide;
  const uint64_t size = inner.size() + (wide ? 16 : 8);
  PutBig32(out, wide ? 1 : a.size == Atom::Size::Zero ? 0 : a.size == Atom::Size::Given ? a.givenSize : uint32_t(size));
  out.insert(out.end(), a.type.begin(), a.type.end());
  if (wide) {
    PutBig32(out, uint32_t(size >> 32));
    PutBig32(out, uint32_t(size));
  }
  out.insert(out.end(), inner.begin(), inner.end());
}

// Returns the first match, as a pointer into the vector: adding, removing or reordering atoms
// there makes it stale.
Atom* Find(std::vector<Atom>& atoms, const char* type) {
  for (Atom& a : atoms)
    if (a.type == type) return &a;
  return nullptr;
}

// The header forms of ClipOptions, on a written QuickTime clip whose movie atom follows its media
// data (nothing the media's offsets point to moves).
bool ReshapeHeader(const std::string& path, const ClipOptions& o) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  std::vector<Atom> top;
  if (!ParseAtoms(bytes, 0, bytes.size(), top)) return false;
  Atom* moov = Find(top, "moov");
  Atom* trak = moov ? Find(moov->children, "trak") : nullptr;
  Atom* mdia = trak ? Find(trak->children, "mdia") : nullptr;
  Atom* minf = mdia ? Find(mdia->children, "minf") : nullptr;
  Atom* stbl = minf ? Find(minf->children, "stbl") : nullptr;
  // The movie atom must come last, since its length may change and the frames' offsets into the
  // media data would otherwise be wrong.
  if (!stbl || !Find(stbl->children, "stsz") || top.back().type != "moov") return false;
  if (o.editEntries > 0) {
    Atom* edts = Find(trak->children, "edts");
    Atom* elst = edts ? Find(edts->children, "elst") : nullptr;
    // The body holds four bytes of version and flags, four of entry count, then entries of 12
    // bytes, so 20 is the least with one entry. Three entries make it 44.
    if (!elst || elst->body.size() < 20) return false;
    // Version 0: the first entry's duration, media time and rate, again and again.
    const std::vector<uint8_t> entry(elst->body.begin() + 8, elst->body.begin() + 20);
    // The first entry was copied out above because this drops every entry, leaving only the
    // version and the count.
    elst->body.resize(8);
    for (int b = 0; b < 4; ++b) elst->body[4 + size_t(b)] = uint8_t(uint32_t(o.editEntries) >> (24 - 8 * b));
    for (int i = 0; i < o.editEntries; ++i) elst->body.insert(elst->body.end(), entry.begin(), entry.end());
  }
  auto& tables = stbl->children;
  auto stsz = std::find_if(tables.begin(), tables.end(), [](const Atom& a) { return a.type == "stsz"; });
  // Moved last in its parent, the table's size may run to the parent's end, stop short of its own
  // counts or pass the parent's end: libav reads it the same.
  if (o.sizeTableForm != ClipOptions::SizeTableForm::Plain && o.sizeTableForm != ClipOptions::SizeTableForm::Wide) {
    std::rotate(stsz, stsz + 1, tables.end());
    // After the rotation the old iterator points at whichever table moved into the gap, so it is
    // set again.
    stsz = tables.end() - 1;
  }
  switch (o.sizeTableForm) {
    case ClipOptions::SizeTableForm::Plain: break;
    case ClipOptions::SizeTableForm::Wide: stsz->size = Atom::Size::Wide; break;
    case ClipOptions::SizeTableForm::Last0: stsz->size = Atom::Size::Zero; break;
    case ClipOptions::SizeTableForm::Last12:
      stsz->size = Atom::Size::Given;
      // Twelve bytes cover the size, the type and the version only; the frame size and count come
      // after them.
      stsz->givenSize = 12;
      break;
    case ClipOptions::SizeTableForm::LastPastParent:
      stsz->size = Atom::Size::Given;
      stsz->givenSize = 0x7FFFFFF0;
      break;
  }
  // Renamed only now, since the search above goes by type. The container flag stays set, so
  // WriteAtom still writes the children.
  if (o.movieAsFree) moov->type = "free";
  std::vector<uint8_t> out;
  for (const Atom& a : top) WriteAtom(a, out);
  return WriteFile(path, out);
}

}  // namespace

bool WriteClip(const std::string& path, const ClipOptions& o) {
  // This level is libav's global setting and stays in force after the call.
  av_log_set_level(AV_LOG_FATAL);
  Writer w;
  const char* container = o.container.empty() ? nullptr : o.container.c_str();
  if (avformat_alloc_output_context2(&w.oc, nullptr, container, path.c_str()) < 0 || !w.oc) return false;
  // A named container other than "mov" and "avi" counts as "mkv". The result serves only to choose
  // the default codec.
  const std::string ext = o.container == "mov" ? "mov"
                          : o.container == "avi" ? "avi"
                          : !o.container.empty() ? "mkv"
                                                 : path.substr(path.rfind('.') + 1);
  const std::string codecName = !o.codec.empty() ? o.codec : ext == "mov" ? "qtrle" : ext == "avi" ? "mjpeg" : "ffv1";
  AVCodecID id;
  AVPixelFormat pixfmt;
  if (codecName == "qtrle") {
    id = AV_CODEC_ID_QTRLE;
    pixfmt = o.alpha ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB24;
  } else if (codecName == "mjpeg") {
    id = AV_CODEC_ID_MJPEG;
    // Full chroma resolution keeps each pixel's own colour; this format has no alpha, so that
    // option has no effect here.
    pixfmt = AV_PIX_FMT_YUVJ444P;
  } else {
    id = AV_CODEC_ID_FFV1;
    pixfmt = o.alpha ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_0RGB32;
  }
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return false;
  w.video = avcodec_alloc_context3(codec);
  w.vs = avformat_new_stream(w.oc, nullptr);
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (!w.video || !w.vs || !w.frame || !w.packet) return false;
  w.video->width = o.width;
  w.video->height = o.height;
  w.video->pix_fmt = pixfmt;
  w.video->time_base = AVRational{1, o.fps};
  w.video->framerate = AVRational{o.fps, 1};
  w.video->gop_size = o.keyInterval;
  w.video->thread_count = 1;
  w.video->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  // Must be set before the encoder opens, which is when it builds its header data.
  if (w.oc->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.video, codec, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(w.vs->codecpar, w.video) < 0) return false;
  w.vs->time_base = w.video->time_base;
  if (o.declaresRate) w.vs->avg_frame_rate = AVRational{o.fps, 1};

  // The sound stream has to exist before the container's header is written.
  if (o.toneHz > 0) {
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    w.audio = pcm ? avcodec_alloc_context3(pcm) : nullptr;
    w.as = avformat_new_stream(w.oc, nullptr);
    if (!w.audio || !w.as) return false;
    w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    w.audio->sample_rate = o.soundRate;
    av_channel_layout_default(&w.audio->ch_layout, o.soundChannels);
    w.audio->time_base = AVRational{1, o.soundRate};
    if (avcodec_open2(w.audio, pcm, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(w.as->codecpar, w.audio) < 0) return false;
    w.as->time_base = w.audio->time_base;
  }

  if (!(w.oc->oformat->flags & AVFMT_NOFILE) && avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(w.oc, nullptr) < 0) return false;
  for (int i = 0; i < o.undecodablePackets; ++i) {
    // One byte: less than any frame of the codec can be.
    uint8_t byte = 0xFF;
    // Unreferencing also resets the flags, so the packet is not marked as a key frame. It borrows
    // the local byte, and is cleared again before that byte goes out of scope.
    av_packet_unref(w.packet);
    w.packet->data = &byte;
    w.packet->size = 1;
    w.packet->pts = w.packet->dts = 0;
    w.packet->stream_index = w.vs->index;
    const bool written = av_write_frame(w.oc, w.packet) >= 0;
    av_packet_unref(w.packet);
    if (!written) return false;
  }

  // BGRA is the order in which a little-endian machine stores 0xAARRGGBB. Size is unchanged and
  // point sampling blends no neighbours.
  w.sws = sws_getContext(o.width, o.height, AV_PIX_FMT_BGRA, o.width, o.height, pixfmt, SWS_POINT, nullptr,
                         nullptr, nullptr);
  if (!w.sws) return false;
  std::vector<uint32_t> source(size_t(o.width * o.height));
  int64_t samplesWritten = 0;
  for (int f = 0; f < o.frames; ++f) {
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) source[size_t(y * o.width + x)] = ClipPixel(o, f, x, y);
    // The encoder may still hold the previous picture's buffer, so each frame gets a new one.
    av_frame_unref(w.frame);
    w.frame->format = pixfmt;
    w.frame->width = o.width;
    w.frame->height = o.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return false;
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(source.data())};
    const int strides[1] = {o.width * 4};
    sws_scale(w.sws, planes, strides, 0, o.height, w.frame->data, w.frame->linesize);
    w.frame->pts = f;
    if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.vs)) return false;
    if (w.audio) {
      // Counted from the clip's start so that rounding does not add up: 44100 Hz at 24 fps gives
      // 1837 samples, then 1838, reaching 3675 after two frames.
      const int64_t until = int64_t(f + 1) * o.soundRate / o.fps;
      const int count = int(until - samplesWritten);
      AVFrame* a = av_frame_alloc();
      if (!a) return false;
      a->format = AV_SAMPLE_FMT_S16;
      a->sample_rate = o.soundRate;
      av_channel_layout_default(&a->ch_layout, o.soundChannels);
      a->nb_samples = count;
      if (av_frame_get_buffer(a, 0) < 0) {
        av_frame_free(&a);
        return false;
      }
      for (int i = 0; i < count; ++i) {
        // Time runs on from the samples already written, which keeps the wave unbroken between
        // frames.
        const double t = double(samplesWritten + i) / o.soundRate;
        const double wave = std::sin(2 * 3.141592653589793 * o.toneHz * t);
        for (int c = 0; c < o.soundChannels; ++c) {
          const auto v = static_cast<int16_t>(std::lround(ClipToneLevel(c) * wave));
          // Samples are interleaved, two bytes each: in stereo, sample 3 of channel 1 starts at
          // byte 14.
          std::memcpy(a->data[0] + 2 * (size_t(i) * size_t(o.soundChannels) + size_t(c)), &v, 2);
        }
      }
      a->pts = samplesWritten;
      samplesWritten = until;
      const bool ok = avcodec_send_frame(w.audio, a) >= 0 && w.Drain(w.audio, w.as);
      av_frame_free(&a);
      if (!ok) return false;
    }
  }
  // A null frame tells the encoder that the input has ended, and draining then collects what it
  // held back. Both streams need this before the trailer.
  if (avcodec_send_frame(w.video, nullptr) < 0 || !w.Drain(w.video, w.vs)) return false;
  if (w.audio && (avcodec_send_frame(w.audio, nullptr) < 0 || !w.Drain(w.audio, w.as))) return false;
  if (av_write_trailer(w.oc) < 0) return false;
  // Counts come before reshaping: a 64-bit size puts eight more bytes after the type, which would
  // shift the fields that DeclareFrames looks for.
  if (o.declaredFrames != 0 && !DeclareFrames(path, uint32_t(o.declaredFrames))) return false;
  const bool reshaped = o.sizeTableForm != ClipOptions::SizeTableForm::Plain || o.movieAsFree || o.editEntries > 0;
  return !reshaped || ReshapeHeader(path, o);
}

}  // namespace fixtures
