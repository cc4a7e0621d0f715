// The codec layer of the JP6 picture library: the abstract codec, which carries a picture's pixel
// settings, file access and progress report, and the JPEG codec on libjpeg's version-62 interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "panorama/Jp6File.h"

class CJp6Codec {
 public:
  explicit CJp6Codec(CJp6Image& owner) : owner_(owner) {}
  virtual ~CJp6Codec() = default;
  CJp6Codec(const CJp6Codec&) = delete;
  CJp6Codec& operator=(const CJp6Codec&) = delete;

  // True when the bytes at the file position start a stream of this codec's format.
  virtual bool IsMyFormat() = 0;
  // Reads a stream header from byteCount bytes at the file position (-1: up to the end of the file).
  virtual bool ReadHeader(int32_t byteCount) = 0;
  // Decodes the stream whose header was read into the owner's pixels.
  virtual bool Decode() = 0;
  virtual void SetBottomUp(uint8_t flag) { bottomUp_ = flag; }
  virtual void SetSwapRB(uint8_t flag) { swapRB_ = flag; }
  virtual void SetLevel(int32_t level) { level_ = level; }
  // Colour pixels decoded as four bytes, the fourth holding `value` (0..255); -1: three bytes.
  void SetFourthByte(int32_t value) { fourthByte_ = value; }
  // Encodes the owner's pixels into the file.
  virtual bool Save() = 0;

  void SetProgress(bool enabled, Jp6ProgressCallback callback, uint32_t user) {
    progressEnabled_ = enabled;
    progress_ = callback;
    progressUser_ = user;
  }
  void SetFile(std::FILE* file) { file_ = file; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  uint8_t GetBitsPerPixel() const { return bitsPerPixel_; }
  bool GetGrey() const { return grey_ != 0; }
  int32_t GetRowPadding() const { return rowPadding_; }
  // Bytes of one decoded row: components x width.
  int32_t GetRowBytes() const { return rowBytes_; }
  int32_t GetLevel() const { return level_; }

  // File access; without a file reads and writes fail and positions are 0.
  bool Read(void* buffer, size_t n);
  // The errno of the file's read that made the last Read fail; 0 when that Read succeeded or met
  // the file's end.
  int ReadFailure() const { return readFailure_; }
  bool Write(const void* buffer, size_t n);
  bool Seek(int64_t offset, bool fromCurrent);
  int64_t Tell();
  // Bytes from the position to the end of the file; the position stays.
  int64_t Remaining();

  void SetError(int32_t code, std::string text = {}) {
    owner_.SetLastError(code);
    owner_.SetLastErrorText(std::move(text));
  }
  // Calls the progress callback when the percentage of rows done differs from the last one
  // reported by any codec of the process.
  void ReportProgress();
  // Forgets the last reported percentage, as at start (tests).
  static void ResetLastPercent();

 protected:
  CJp6Image& owner_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowBytes_ = 0;
  uint8_t bitsPerPixel_ = 0;
  uint32_t totalRows_ = 0;
  uint32_t rowsDone_ = 0;
  bool progressEnabled_ = false;
  int32_t rowPadding_ = 0;
  uint8_t* pixels_ = nullptr;
  uint8_t grey_ = 0;
  uint8_t swapRB_ = 0;
  uint8_t bottomUp_ = 0;
  int32_t level_ = -1;
  uint8_t singleChannel_ = 0;
  int32_t fourthByte_ = -1;
  std::FILE* file_ = nullptr;  // the owner's, never closed here
  int readFailure_ = 0;
  Jp6ProgressCallback progress_ = nullptr;
  uint32_t progressUser_ = 0;
};

// libjpeg's objects, error manager and jump context (JpegCodec.cpp).
struct JpegCodecState;

class CJpegCodec : public CJp6Codec {
 public:
  explicit CJpegCodec(CJp6Image& owner);
  ~CJpegCodec() override;

  bool IsMyFormat() override;
  bool ReadHeader(int32_t byteCount) override;
  bool Decode() override;
  bool Save() override;

  // Bytes of the memory buffer the last header was read from (tests).
  size_t BufferSize() const { return bufferSize_; }

 private:
  bool SetupDecompress();
  void SetMemorySource(const uint8_t* buffer, size_t size);
  bool PrepareInput();
  void StoreRow(uint32_t row, size_t stride, bool fourBytes);
  void FetchRow(uint32_t row);
  void FreeBuffer();
  void EndDecompress();

  std::unique_ptr<JpegCodecState> state_;
  // The stream's bytes; kept from one header to the next and grown only when a stream is larger,
  // so that reading the faces of one file allocates once.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t bufferSize_ = 0;
  size_t bufferCapacity_ = 0;
  // A row decoded before its fourth byte is set. libjpeg-turbo writes a row that starts on a
  // vector boundary with non-temporal stores, which leave it out of the cache: setting the fourth
  // byte in place read every row back from memory. This row starts off that boundary and stays
  // in the cache until it is copied into the caller's. Kept from one stream to the next.
  std::unique_ptr<uint8_t[]> rowMemory_;
  size_t rowCapacity_ = 0;
  uint8_t* row_ = nullptr;  // inside rowMemory_, for the stream being decoded; null: in place
};
