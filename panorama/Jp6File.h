// JP6 picture files: the six faces of a cube panorama as six JPEG streams behind a fixed header
// with a face table. A picture reads and writes its pixels through an exchangeable codec
// (panorama/JpegCodec.h); it keeps one error code and never shows a message itself.
//
// Reading, as the cube loader does it:
//   CJp6File jp6;
//   jp6.CheckVersion("v2.00.00");
//   jp6.Open(path);                        // width and height now hold the faces' size
//   jp6.swapRB = true; jp6.bottomUp = false;
//   jp6.ReadFace(buffer) six times         // buffer: width x height x 3 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

class CJp6Codec;

// Last-error codes of a picture; GetErrorText gives their French texts.
inline constexpr int32_t kJp6ErrRead = -8101;        // never stored
inline constexpr int32_t kJp6ErrAlloc = -8102;       // bad byte count, no memory, size past 32 bits
inline constexpr int32_t kJp6ErrData = -8103;        // bytes cannot be read
inline constexpr int32_t kJp6ErrDecompress = -8104;  // JPEG header unusable, face of the wrong size
inline constexpr int32_t kJp6ErrInternal = -8105;    // libjpeg failed while coding; no pixels
inline constexpr int32_t kJp6ErrSource = -8106;      // bad magic or version; no data source
inline constexpr int32_t kJp6ErrColour = -8107;      // colour layout the library cannot take
inline constexpr int32_t kJp6ErrNoFile = -8108;      // no open file; header or chunk unreadable
inline constexpr int32_t kJp6ErrStream = -8109;      // never stored
inline constexpr int32_t kJp6ErrWrite = -8110;       // never stored
// The largest face side read: a cube face is at most 1024 texels (512, 768 or 1024).
inline constexpr int32_t kJp6MaxFaceSide = 1024;
// The largest JP6 file opened: six faces at the side cap coded at their costliest (about 3.5 MB
// each), with depth and alpha chunks of a face's pixels, take under 64 MB.
inline constexpr uint64_t kJp6MaxFileBytes = uint64_t{128} << 20;

// Progress report: the picture's user value and a percentage from 0 to 100.
using Jp6ProgressCallback = void (*)(uint32_t user, int8_t percent);

class CJp6Image {
 public:
  CJp6Image();
  // Deletes the codec; while ownsBuffers is set, frees pixels and palette (which must then come
  // from new uint8_t[]); closes the file if one is open.
  virtual ~CJp6Image();
  CJp6Image(const CJp6Image&) = delete;
  CJp6Image& operator=(const CJp6Image&) = delete;

  // Sets and returns the valid flag; until it is set every operation but GetErrorText fails.
  virtual bool CheckVersion(const char* text) = 0;
  // Reads a stream header through the codec from the current file position to the end of the file
  // (or byteCount bytes), then takes grey, width, height and bits per pixel from it.
  virtual bool ReadHeader();
  bool ReadHeader(int32_t byteCount);
  // Decodes the stream whose header was read into pixels.
  virtual bool Decode();
  // Copies the text of a code into buffer (size bytes, always terminated when size > 0).
  virtual void GetErrorText(int32_t code, char* buffer, size_t size) const = 0;
  virtual int32_t GetLastError() const { return lastError_; }
  // Encodes pixels into the open file through a new codec.
  virtual bool Save();
  // Replaces the codec by a new one serving this picture.
  virtual bool CreateCodec() = 0;

  void SetLastError(int32_t code) {
    lastError_ = code;
    lastErrorText_.clear();
    readFailure_ = 0;
  }
  // SetLastError for a Read of the codec that failed: when a read of the file failed (rather than
  // the file ending early), the error is kJp6ErrData with the system's words for the cause.
  void SetReadError(int32_t code);
  // The errno of the read of the file behind the last error; 0 when the last error was another.
  int ReadFailure() const { return readFailure_; }
  // The decoder's own words for the last error, when it gave any (a limit it refused, say).
  void SetLastErrorText(std::string text) { lastErrorText_ = std::move(text); }
  const std::string& LastErrorText() const { return lastErrorText_; }
  // Bytes of a picture: (row + padding) x height, the row from the bits per pixel (4, 8, 16, 24
  // or 32; any other gives 0). Computed in 64 bits.
  static int64_t ImageSize(int64_t width, int64_t height, uint32_t bitsPerPixel, int64_t padding);
  void DeleteCodec();

  bool IsValid() const { return valid_; }
  CJp6Codec* Codec() const { return codec_.get(); }
  std::FILE* File() const { return file_; }

  // The picture and its settings, filled by the owner or by reading.
  bool progressEnabled = false;
  uint32_t progressUser = 0;
  Jp6ProgressCallback progress = nullptr;
  bool ownsBuffers = true;  // cleared by the JP6 header readers: the caller's buffers stay its own
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t* pixels = nullptr;
  uint8_t* palette = nullptr;  // 256 entries of 4 bytes, for grey pictures
  int32_t rowPadding = 0;      // bytes after each row
  int64_t byteSize = 0;
  bool grey = false;
  bool swapRB = false;    // rows hold blue, green, red
  bool bottomUp = false;  // the first row in memory is the bottom row of the picture
  int32_t level = 0;      // compression level: JPEG quality 100 - level

 protected:
  // Hands the codec the progress settings and the file.
  void AttachCodec();
  void CloseFile();

  bool valid_ = false;
  std::unique_ptr<CJp6Codec> codec_;
  int32_t lastError_ = 0;
  std::string lastErrorText_;
  int readFailure_ = 0;
  std::FILE* file_ = nullptr;
};

// One face table entry, as stored in a version 2 header.
struct Jp6FaceEntry {
  uint32_t entrySize = 0;
  uint32_t offset = 0;  // the face's "JPG" chunk, or its JPEG stream in an unchunked file
  uint32_t size = 0;    // bytes from the offset to the next face (the last: to the end of the file)
  uint32_t flags = 0;   // 0x40 present, 1 << entry, 0x80 "ZBF" chunk, 0x100 "AL" chunk
};

class CJp6File : public CJp6Image {
 public:
  static constexpr int32_t kFaceCount = 6;
  static constexpr size_t kHeaderSize = 110;
  static constexpr size_t kHeaderV1Size = 40;
  static constexpr uint32_t kVersion1 = 0x10000;
  static constexpr uint32_t kVersion2 = 0x20000;
  static constexpr uint32_t kVersion2Chunked = 0x20001;
  // Chunk kinds of WriteChunk and ReadExtra, also the face table's flags.
  static constexpr int32_t kKindFace = 64;
  static constexpr int32_t kKindZbf = 128;
  static constexpr int32_t kKindAlpha = 256;
  static constexpr const char* kLibraryVersion = "v2.00.00";

  CJp6File() = default;
  ~CJp6File() override;

  bool CheckVersion(const char* text) override;
  void GetErrorText(int32_t code, char* buffer, size_t size) const override;
  bool CreateCodec() override;

  // Writing: Create, then six faces (WriteChunk kFaceCount), each optionally followed by its
  // kKindZbf and kKindAlpha chunks, then Finish. The picture's width, height, bits per pixel (24),
  // pixels, row padding and level describe each face at the time it is written.
  virtual bool Create(const char* path);
  virtual bool WriteChunk(int32_t kind, const uint8_t* data, int32_t length);
  virtual void Finish();

  // Reading: Open, then up to six ReadFace in the cube's face order, each optionally followed by
  // ReadExtra of its chunks.
  virtual bool Open(const char* path);
  // The same for a file already open as `fd`, which it takes (checked on that descriptor).
  bool OpenDescriptor(int fd);
  // Why the last Open did not open the file at all (over the size cap, not a regular file, absent);
  // empty when it opened.
  const std::string& OpenFailure() const { return openFailure_; }
  // Decodes the next face into pixels (width x height of the header, 3 bytes a pixel). A face
  // that cannot be read is passed over: the next call reads the next face.
  virtual bool ReadFace(uint8_t* pixels);
  // The same into rows `pitch` bytes apart of 4-byte pixels (blue, green, red with the swap on),
  // the fourth byte of each set to `fourth`: a 32-bit surface's rows, without a copy.
  bool ReadFaceInto(uint8_t* rows, int32_t pitch, uint8_t fourth);
  // Passes over the next face without reading it.
  bool SkipFace();
  // Copies an extra chunk of the face read last into buffer (bufferSize bytes): kKindZbf copies
  // the "ZBF" data unchanged; kKindAlpha expands the "AL" runs into the fourth byte of each
  // 4-byte pixel.
  virtual bool ReadExtra(uint8_t* buffer, int32_t kind, size_t bufferSize);
  virtual void Close();
  virtual bool BeginChunk(const char* tag);
  virtual void EndChunk();

  int32_t CurrentFace() const { return currentFace_; }
  uint32_t Version() const { return version_; }
  // Entry k of the face table, in reading order after Open, in file order while writing.
  const Jp6FaceEntry& Face(int32_t k) const { return faces_[k]; }
  // The 110 header bytes as read (version 2) or as they will be written.
  const uint8_t* Header() const { return header_; }

 private:
  bool Chunked() const { return (version_ & 1u) != 0; }
  void BuildHeader();
  bool ReadChunkHeader();
  // fourth: -1 for 3-byte pixels, else the fourth byte of 4-byte pixels.
  bool ReadNextFace(uint8_t* pixels, int32_t fourth);
  // Bytes of the face's stream from the file position (just after its chunk header, if any).
  int64_t FaceRegion(const Jp6FaceEntry& entry);

  uint8_t header_[kHeaderSize] = {};
  Jp6FaceEntry faces_[kFaceCount];
  int32_t currentFace_ = 0;
  uint32_t version_ = 0;
  std::string openFailure_;
  // The faces' size from the header: a face of another size is refused.
  int32_t headerWidth_ = 0;
  int32_t headerHeight_ = 0;
  // Chunk header: after reading, the chunk's size; while writing, where the chunk began.
  char chunkTag_[4] = {};
  uint32_t chunkValue_ = 0;
  int64_t chunkStart_ = 0;
};
