#include "panorama/JpegCodec.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/Jpeg.h"

namespace {

// The percentage last reported by any codec: one value for the whole process, as the callers
// expect a single progress stream.
uint8_t g_lastPercent = 255;

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Source manager over the codec's memory buffer. At the end of the buffer it supplies an
// end-of-image marker, as libjpeg's file source does, so the decoder never reads past the buffer.
struct MemorySource {
  jpeg_source_mgr pub;
  bool ranDry;
};

void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr info) {
  auto* src = reinterpret_cast<MemorySource*>(info->src);
  WARNMS(info, JWRN_JPEG_EOF);
  src->ranDry = true;
  src->pub.next_input_byte = kEndOfImage;
  src->pub.bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) {
  auto* src = reinterpret_cast<MemorySource*>(info->src);
  if (count <= 0) return;
  const auto n = static_cast<size_t>(count);
  if (n >= src->pub.bytes_in_buffer) {
    // A skip stops at the end; the next read gets the end-of-image marker.
    src->pub.next_input_byte += src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    return;
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

// libjpeg's error manager with a way back into the running codec operation.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

// The library never prints: failures come back as codes.
void OutputMessage(j_common_ptr) {}

// The library's text for the failure that ended an operation (the limits' own refusals among them).
std::string LibraryMessage(j_decompress_ptr info) {
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(reinterpret_cast<j_common_ptr>(info), text);
  return text;
}

}  // namespace

struct JpegCodecState {
  jpeg_decompress_struct decompress;
  jpeg_compress_struct compress;
  ErrorManager err;  // shared by both objects
  JSAMPARRAY sample = nullptr;
  int32_t sampleRows = 1;
  bool decompressing = false;  // the decompression object exists
  bool headerRead = false;     // a header was read and its stream is not decoded yet
  bool sampleAllocated = false;
};

// ---------------------------------------------------------------------------------------------
// CJp6Codec

bool CJp6Codec::Read(void* buffer, size_t n) {
  readFailure_ = 0;
  if (file_ == nullptr) return false;
  errno = 0;
  if (std::fread(buffer, 1, n, file_) == n) return true;
  // A read of the file that failed, not its end: its cause is kept for the message, and the
  // stream's error flag cleared so that a later short read is not taken for another failure.
  if (std::ferror(file_)) {
    readFailure_ = errno != 0 ? errno : EIO;
    std::clearerr(file_);
  }
  return false;
}

bool CJp6Codec::Write(const void* buffer, size_t n) {
  if (file_ == nullptr) return false;
  return std::fwrite(buffer, 1, n, file_) == n;
}

bool CJp6Codec::Seek(int64_t offset, bool fromCurrent) {
  if (file_ == nullptr) return false;
  return fseeko(file_, static_cast<off_t>(offset), fromCurrent ? SEEK_CUR : SEEK_SET) == 0;
}

int64_t CJp6Codec::Tell() {
  if (file_ == nullptr) return 0;
  const off_t at = ftello(file_);
  return at < 0 ? 0 : static_cast<int64_t>(at);
}

int64_t CJp6Codec::Remaining() {
  if (file_ == nullptr) return 0;
  const off_t at = ftello(file_);
  if (at < 0 || fseeko(file_, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file_);
  fseeko(file_, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<int64_t>(end) - static_cast<int64_t>(at);
}

void CJp6Codec::ReportProgress() {
  if (!progressEnabled_ || totalRows_ == 0) return;
  const auto percent = static_cast<uint8_t>(uint64_t{rowsDone_} * 100 / totalRows_);
  if (percent == g_lastPercent) return;
  g_lastPercent = percent;
  if (progress_ != nullptr) progress_(progressUser_, static_cast<int8_t>(percent));
}

void CJp6Codec::ResetLastPercent() { g_lastPercent = 255; }

// ---------------------------------------------------------------------------------------------
// CJpegCodec
//
// The functions that call libjpeg set the jump point of the error exit first and hold no object
// with a destructor, so the jump back skips nothing that needs cleaning.

CJpegCodec::CJpegCodec(CJp6Image& owner) : CJp6Codec(owner), state_(new JpegCodecState{}) {}

CJpegCodec::~CJpegCodec() { EndDecompress(); }

void CJpegCodec::FreeBuffer() {
  buffer_.reset();
  bufferSize_ = 0;
  bufferCapacity_ = 0;
}

void CJpegCodec::EndDecompress() {
  state_->headerRead = false;
  if (state_->decompressing) {
    jpeg_destroy_decompress(&state_->decompress);
    state_->decompressing = false;
  }
}

bool CJpegCodec::IsMyFormat() {
  const int64_t at = Tell();
  uint8_t magic[2] = {};
  const bool read = Read(magic, sizeof magic);
  Seek(at, false);
  return read && magic[0] == 0xFF && magic[1] == 0xD8;
}

bool CJpegCodec::ReadHeader(int32_t byteCount) {
  bufferSize_ = 0;
  if (file_ == nullptr) {
    EndDecompress();
    return false;
  }
  const int64_t count = byteCount == -1 ? Remaining() : byteCount;
  if (count <= 0 || count > INT32_MAX) {
    EndDecompress();
    SetError(kJp6ErrAlloc);
    return false;
  }
  if (static_cast<size_t>(count) > bufferCapacity_) {
    FreeBuffer();
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count)]);
    if (buffer_ == nullptr) {
      EndDecompress();
      SetError(kJp6ErrAlloc);
      return false;
    }
    bufferCapacity_ = static_cast<size_t>(count);
  }
  if (!Read(buffer_.get(), static_cast<size_t>(count))) {
    EndDecompress();
    owner_.SetReadError(kJp6ErrData);
    return false;
  }
  bufferSize_ = static_cast<size_t>(count);
  if (!SetupDecompress()) {
    // Whatever went wrong in the set-up, the header is what could not be read; the decoder's own
    // words (a limit it refused, say) stay beside the code.
    const std::string why = owner_.LastErrorText();
    SetError(kJp6ErrDecompress, why);
    return false;
  }
  return true;
}

bool CJpegCodec::SetupDecompress() {
  JpegCodecState& s = *state_;
  // A decompression object reading from memory serves the next stream too (the faces of one
  // file): reset, it keeps its permanent allocations.
  const bool fromMemory = buffer_ != nullptr && bufferSize_ > 0;
  if (!fromMemory) EndDecompress();
  s.decompress.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = ErrorExit;
  s.err.pub.output_message = OutputMessage;
  if (setjmp(s.err.back) != 0) {
    const std::string why = LibraryMessage(&s.decompress);
    jpeg_destroy_decompress(&s.decompress);
    s.decompressing = false;
    SetError(kJp6ErrInternal, why);
    return false;
  }
  if (s.decompressing) {
    jpeg_abort_decompress(&s.decompress);
  } else {
    jpeg_create_decompress(&s.decompress);
    s.decompressing = true;
  }
  // The limits every JPEG read is held to: memory, a face's size, scans, a quit request.
  platform::LimitJpegDecode(s.decompress, kJp6MaxFaceSide);
  // Asked again rather than kept in a local, which a return through longjmp could not trust.
  if (buffer_ != nullptr && bufferSize_ > 0) {
    SetMemorySource(buffer_.get(), bufferSize_);
  } else if (file_ != nullptr) {
    jpeg_stdio_src(&s.decompress, file_);
  } else {
    EndDecompress();
    SetError(kJp6ErrSource);
    return false;
  }
  jpeg_read_header(&s.decompress, TRUE);
  // A face held in memory has its scans counted from its markers before any is decoded.
  if (buffer_ != nullptr && bufferSize_ > 0)
    platform::CheckJpegPicture(s.decompress, s.decompress.src->next_input_byte, s.decompress.src->bytes_in_buffer);
  else
    platform::CheckJpegPicture(s.decompress);
  if (s.decompress.jpeg_color_space == JCS_UNKNOWN) {
    EndDecompress();
    SetError(kJp6ErrColour);
    return false;
  }
  jpeg_calc_output_dimensions(&s.decompress);
  s.headerRead = true;
  rowBytes_ = s.decompress.output_components * static_cast<int32_t>(s.decompress.output_width);
  totalRows_ = s.decompress.image_height;
  rowsDone_ = 0;
  ReportProgress();
  width_ = static_cast<int32_t>(s.decompress.output_width);
  height_ = static_cast<int32_t>(s.decompress.output_height);
  if (s.decompress.out_color_space == JCS_GRAYSCALE) {
    bitsPerPixel_ = 8;
    grey_ = 1;
  } else {
    bitsPerPixel_ = 24;
    grey_ = 0;
  }
  return true;
}

void CJpegCodec::SetMemorySource(const uint8_t* buffer, size_t size) {
  j_decompress_ptr info = &state_->decompress;
  if (info->src == nullptr) {
    info->src = static_cast<jpeg_source_mgr*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(MemorySource)));
  }
  auto* src = reinterpret_cast<MemorySource*>(info->src);
  src->pub.init_source = SourceInit;
  src->pub.fill_input_buffer = SourceFill;
  src->pub.skip_input_data = SourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = SourceTerm;
  src->pub.next_input_byte = buffer;
  src->pub.bytes_in_buffer = size;
  src->ranDry = false;
}

bool CJpegCodec::Decode() {
  JpegCodecState& s = *state_;
  if (!s.decompressing || !s.headerRead) {
    SetError(kJp6ErrSource);
    return false;
  }
  s.headerRead = false;
  j_decompress_ptr info = &s.decompress;
  const int components = info->output_components;
  // Rows are as wide as the caller's only for grey and three-component colour.
  if (components != 1 && components != 3) {
    EndDecompress();
    SetError(kJp6ErrColour);
    return false;
  }
  pixels_ = owner_.pixels;
  rowPadding_ = owner_.rowPadding;
  if (pixels_ == nullptr || rowPadding_ < 0) {
    EndDecompress();
    SetError(kJp6ErrInternal);
    return false;
  }
  if (grey_ != 0 && owner_.palette != nullptr) {
    for (int i = 0; i < 256; ++i) {
      uint8_t* entry = owner_.palette + i * 4;
      entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
      entry[3] = 0;
    }
  }
  // libjpeg writes blue, green, red itself (and a fourth byte when asked): rows go straight into
  // the caller's buffer.
  const bool fourBytes = components == 3 && fourthByte_ >= 0 && info->out_color_space == JCS_RGB;
  if (fourBytes) {
    info->out_color_space = swapRB_ != 0 ? JCS_EXT_BGRX : JCS_EXT_RGBX;
  } else if (components == 3 && swapRB_ != 0 && info->out_color_space == JCS_RGB) {
    info->out_color_space = JCS_EXT_BGR;
  }
  row_ = nullptr;
  if (fourBytes && fourthByte_ != 0xFF) {
    const size_t bytes = size_t{info->image_width} * 4 + 32;
    if (bytes > rowCapacity_) {
      rowMemory_.reset(new (std::nothrow) uint8_t[bytes]);
      rowCapacity_ = rowMemory_ ? bytes : 0;
    }
    // Eight bytes past a 16-byte boundary (without memory for it, the row is set in place).
    if (rowMemory_) row_ = rowMemory_.get() + ((24 - reinterpret_cast<uintptr_t>(rowMemory_.get()) % 16) % 16);
  }
  if (setjmp(s.err.back) != 0) {
    const std::string why = LibraryMessage(info);
    jpeg_destroy_decompress(info);
    s.decompressing = false;
    SetError(kJp6ErrInternal, why);
    return false;
  }
  jpeg_start_decompress(info);
  const size_t stride = size_t{info->output_width} * static_cast<size_t>(info->output_components) +
                        static_cast<size_t>(rowPadding_);
  while (info->output_scanline < info->output_height) {
    StoreRow(info->output_scanline, stride, fourBytes);
    ++rowsDone_;
    ReportProgress();
  }
  jpeg_finish_decompress(info);
  // A stream cut short decodes to the end with filler, but is not what was stored.
  const bool complete =
      buffer_ == nullptr || !reinterpret_cast<MemorySource*>(info->src)->ranDry;
  // The object stays for the next stream read from memory; any other source ends it.
  if (buffer_ == nullptr) EndDecompress();
  if (!complete) {
    SetError(kJp6ErrInternal);
    return false;
  }
  return true;
}

void CJpegCodec::StoreRow(uint32_t row, size_t stride, bool fourBytes) {
  j_decompress_ptr info = &state_->decompress;
  const uint32_t target = bottomUp_ != 0 ? info->output_height - 1 - row : row;
  uint8_t* const pixels = pixels_ + size_t{target} * stride;
  const bool fourth = fourBytes && fourthByte_ != 0xFF;
  JSAMPROW into = fourth && row_ != nullptr ? row_ : pixels;
  // Our sources never suspend, so one row comes back for each call.
  if (jpeg_read_scanlines(info, &into, 1) != 1) ERREXIT(info, JERR_INPUT_EMPTY);
  // libjpeg fills the fourth byte with 0xFF; another value is set as the row goes to the caller's.
  if (fourth) {
    // The rows and the width in locals: `into` had its address taken and `info` is reachable from
    // the pixels' bytes, so either read in the loop would be reloaded after every store. Two
    // pixels a step.
    const uint8_t* const decoded = into;
    const size_t width = info->output_width;
    const uint64_t keep = 0x00FFFFFF00FFFFFFull;
    const uint64_t high = (uint64_t{static_cast<uint8_t>(fourthByte_)} << 24) * 0x0000000100000001ull;
    size_t x = 0;
#if defined(__SSE2__)
    // The six faces are not read before the whole picture is loaded, and together outgrow the
    // cache: their rows go past it, as libjpeg-turbo writes an aligned row of its own, rather than
    // each line of them being read in first to be written.
    while (x < width && reinterpret_cast<uintptr_t>(pixels + 4 * x) % 16 != 0) {
      std::memcpy(pixels + 4 * x, decoded + 4 * x, 3);
      pixels[4 * x + 3] = static_cast<uint8_t>(fourthByte_);
      ++x;
    }
    const __m128i keep4 = _mm_set1_epi32(0x00FFFFFF);
    const __m128i high4 = _mm_set1_epi32(static_cast<int>(uint32_t{static_cast<uint8_t>(fourthByte_)} << 24));
    for (; x + 4 <= width; x += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decoded + 4 * x));
      _mm_stream_si128(reinterpret_cast<__m128i*>(pixels + 4 * x), _mm_or_si128(_mm_and_si128(four, keep4), high4));
    }
    _mm_sfence();
#endif
    for (; x + 2 <= width; x += 2) {
      uint64_t pair;
      std::memcpy(&pair, decoded + 4 * x, 8);
      pair = (pair & keep) | high;
      std::memcpy(pixels + 4 * x, &pair, 8);
    }
    if (x < width) {
      std::memcpy(pixels + 4 * x, decoded + 4 * x, 3);
      pixels[4 * x + 3] = static_cast<uint8_t>(fourthByte_);
    }
  }
}

bool CJpegCodec::Save() {
  if (file_ == nullptr) {
    SetError(kJp6ErrNoFile);
    return false;
  }
  EndDecompress();
  FreeBuffer();
  // The encoder reads rows of 8 or 24 bits only.
  if (owner_.bitsPerPixel != 8 && owner_.bitsPerPixel != 24) {
    SetError(kJp6ErrColour);
    return false;
  }
  const auto quality = static_cast<uint8_t>(100u - static_cast<uint32_t>(level_));
  JpegCodecState& s = *state_;
  j_compress_ptr info = &s.compress;
  info->err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = ErrorExit;
  s.err.pub.output_message = OutputMessage;
  s.sampleAllocated = false;
  if (setjmp(s.err.back) != 0) {
    jpeg_destroy_compress(info);
    SetError(kJp6ErrInternal);
    return false;
  }
  jpeg_create_compress(info);
  info->in_color_space = JCS_RGB;
  info->input_components = 3;
  jpeg_set_defaults(info);
  if (!PrepareInput()) {
    jpeg_destroy_compress(info);
    SetError(kJp6ErrInternal);
    return false;
  }
  jpeg_stdio_dest(info, file_);
  if (quality <= 100) jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    FetchRow(info->next_scanline);
    jpeg_write_scanlines(info, s.sample, 1);
    ++rowsDone_;
    ReportProgress();
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

bool CJpegCodec::PrepareInput() {
  JpegCodecState& s = *state_;
  j_compress_ptr info = &s.compress;
  pixels_ = owner_.pixels;
  rowPadding_ = owner_.rowPadding;
  if (pixels_ == nullptr || rowPadding_ < 0 || owner_.width <= 0 || owner_.height <= 0) return false;
  if (owner_.grey) {
    jpeg_set_colorspace(info, JCS_GRAYSCALE);
    singleChannel_ = 1;
  } else if (owner_.bitsPerPixel <= 8) {
    jpeg_set_colorspace(info, JCS_RGB);
    singleChannel_ = 1;
  } else {
    singleChannel_ = 0;
  }
  info->in_color_space = JCS_RGB;
  info->input_components = 3;
  info->data_precision = 8;
  width_ = owner_.width;
  height_ = owner_.height;
  info->image_width = static_cast<JDIMENSION>(width_);
  info->image_height = static_cast<JDIMENSION>(height_);
  totalRows_ = static_cast<uint32_t>(height_);
  rowsDone_ = 0;
  ReportProgress();
  rowBytes_ = 3 * width_;
  s.sample = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                        static_cast<JDIMENSION>(rowBytes_), 1);
  s.sampleRows = 1;
  s.sampleAllocated = true;
  return true;
}

void CJpegCodec::FetchRow(uint32_t row) {
  const uint32_t source = bottomUp_ != 0 ? static_cast<uint32_t>(height_) - 1 - row : row;
  uint8_t* out = state_->sample[0];
  const size_t w = static_cast<size_t>(width_);
  const size_t padding = static_cast<size_t>(rowPadding_);
  if (singleChannel_ != 0) {
    const uint8_t* in = pixels_ + size_t{source} * (w + padding);
    for (size_t x = 0; x < w; ++x) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = in[x];
    return;
  }
  const uint8_t* in = pixels_ + size_t{source} * (3 * w + padding);
  if (swapRB_ != 0) {
    for (size_t x = 0; x < w; ++x) {
      out[x * 3] = in[x * 3 + 2];
      out[x * 3 + 1] = in[x * 3 + 1];
      out[x * 3 + 2] = in[x * 3];
    }
  } else {
    std::memcpy(out, in, 3 * w);
  }
}
