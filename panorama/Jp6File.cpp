/*
 * Reads and writes cube panoramas stored as JPEG streams behind a fixed little-endian header,
 * while a codec object does the file access and the coding. Nothing but error texts works until
 * CheckVersion has set the valid flag. For reading, Open fills the face table in reading order,
 * then each face read seeks to its entry, measures its bytes, reads the JPEG header and decodes.
 * For writing, Create puts down a provisional header, WriteChunk appends chunks, and Finish goes
 * back to store the real offsets and sizes. The face counter and the current chunk's tag and size
 * are shared by both directions, so one object handles one file at a time.
 */
#include "panorama/Jp6File.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "panorama/JpegCodec.h"
#include "platform/Platform.h"

namespace {

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: p[3] << 24 done in int would run into the sign bit for
// values from 0x80 up.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reading order: the k-th ReadFace reads this entry of the file (version 2) or this header offset
// (version 1), so that faces come out front, back, up, down, left, right.
constexpr int kOrderV2[CJp6File::kFaceCount] = {2, 0, 5, 1, 3, 4};
constexpr int kOrderV1[CJp6File::kFaceCount] = {4, 5, 0, 1, 2, 3};

constexpr size_t kEntriesAt = 14;
// Six entries of 16 bytes from offset 14 end at 14 + 96 = 110, which is kHeaderSize; change one of
// these and the others must follow.
constexpr size_t kEntrySize = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CJp6Image

CJp6Image::CJp6Image() = default;

CJp6Image::~CJp6Image() {
  // The codec goes before the file is closed, so it is never left holding a closed stream.
  DeleteCodec();
  if (ownsBuffers) {
    delete[] pixels;
    delete[] palette;
  }
  CloseFile();
}

bool CJp6Image::ReadHeader() { return ReadHeader(-1); }

// Any negative count other than -1 is refused by the codec; -1 stands for everything up to the end
// of the file. On success the picture's width, height, depth and grey flag are replaced by those
// of the stream, which is why ReadNextFace keeps the expected size elsewhere.
bool CJp6Image::ReadHeader(int32_t byteCount) {
  if (!valid_ || codec_ == nullptr) return false;
  if (!codec_->ReadHeader(byteCount)) return false;
  grey = codec_->GetGrey();
  width = codec_->GetWidth();
  height = codec_->GetHeight();
  bitsPerPixel = codec_->GetBitsPerPixel();
  byteSize = ImageSize(width, height, bitsPerPixel, codec_->GetRowPadding());
  if (byteSize > INT32_MAX) {
    SetLastError(kJp6ErrAlloc);
    return false;
  }
  return true;
}

bool CJp6Image::Decode() {
  if (!valid_ || codec_ == nullptr) return false;
  // Computed again because the caller may have changed the depth or the row padding since the
  // header was read: ReadFaceInto, for example, decodes with 32 bits and its own padding.
  byteSize = ImageSize(width, height, bitsPerPixel, rowPadding);
  if (byteSize > INT32_MAX) {
    SetLastError(kJp6ErrAlloc);
    return false;
  }
  // The codec keeps its own copies of these settings, so they are handed over just before each
  // decode and later changes to the public fields take effect on the next one.
  codec_->SetBottomUp(bottomUp ? 1 : 0);
  codec_->SetSwapRB(swapRB ? 1 : 0);
  codec_->SetLevel(level);
  return codec_->Decode();
}

bool CJp6Image::Save() {
  if (!valid_ || file_ == nullptr) return false;
  if (!CreateCodec()) return false;
  AttachCodec();
  return codec_->Save();
}

// The row is rounded up for 4-bit pixels, so a width of 5 takes 3 bytes. A 24-bit face of 512 x
// 512 without padding takes 1536 x 512 = 786432 bytes. Callers compare the 64-bit result with
// INT32_MAX before going on.
int64_t CJp6Image::ImageSize(int64_t width, int64_t height, uint32_t bitsPerPixel, int64_t padding) {
  int64_t row = 0;
  switch (bitsPerPixel) {
    case 4: row = (width + 1) / 2; break;
    case 8: row = width; break;
    case 16: row = 2 * width; break;
    case 24: row = 3 * width; break;
    case 32: row = 4 * width; break;
    default: return 0;
  }
  return (row + padding) * height;
}

void CJp6Image::SetReadError(int32_t code) {
  // Must be fetched from the codec before its next Read, which resets the stored cause.
  const int cause = codec_ != nullptr ? codec_->ReadFailure() : 0;
  SetLastError(cause != 0 ? kJp6ErrData : code);
  if (cause == 0) return;
  // Set after SetLastError, which clears both the cause and the text.
  readFailure_ = cause;
  lastErrorText_ = std::strerror(cause);
}

void CJp6Image::DeleteCodec() { codec_.reset(); }

void CJp6Image::AttachCodec() {
  codec_->SetProgress(progressEnabled, progress, progressUser);
  codec_->SetFile(file_);
}

void CJp6Image::CloseFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  // The codec has its own pointer to the stream; clearing it makes its later reads and seeks fail
  // instead of touching a closed file.
  if (codec_ != nullptr) codec_->SetFile(nullptr);
}

// ---------------------------------------------------------------------------------------------
// CJp6File

CJp6File::~CJp6File() = default;

// The text must match exactly. A later call with another text, or with null, takes the valid flag
// away again.
bool CJp6File::CheckVersion(const char* text) {
  valid_ = text != nullptr && std::strcmp(text, kLibraryVersion) == 0;
  return valid_;
}

void CJp6File::GetErrorText(int32_t code, char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return;
  const char* text = "Erreur inconu !";
  switch (code) {
    case kJp6ErrRead: text = "Erreur de lecture !"; break;
    case kJp6ErrAlloc: text = "Erreur allocation buffer de lecture !"; break;
    case kJp6ErrData: text = "Erreur Lecture des donnés impossible !"; break;
    case kJp6ErrDecompress: text = "Erreur decompression des données impossible !"; break;
    case kJp6ErrInternal: text = "Erreur interne !"; break;
    case kJp6ErrSource: text = "Erreur Source de donné inconnu !"; break;
    case kJp6ErrColour: text = "Erreur Format de couleur inconnu !"; break;
    case kJp6ErrNoFile: text = "Erreur pointeur de fichier null !"; break;
    case kJp6ErrStream: text = "Erreur flux invalide !"; break;
    case kJp6ErrWrite: text = "Erreur d'écriture !"; break;
    default: break;
  }
  // One byte is kept for the terminator: a buffer of 5 bytes receives 4 bytes of text and the
  // zero.
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

bool CJp6File::CreateCodec() {
  DeleteCodec();
  // The new codec has neither file nor progress settings yet; AttachCodec has to follow before it
  // is used.
  codec_.reset(new (std::nothrow) CJpegCodec(*this));
  return codec_ != nullptr;
}

bool CJp6File::Open(const char* path) {
  if (!valid_) return false;
  std::string failure;
  const int fd = path == nullptr ? -1 : platform::OpenRegularFile(path, kJp6MaxFileBytes, failure);
  if (fd < 0) {
    // The descriptor -1 closes the previous file and resets the face table and size. The reason is
    // stored afterwards because OpenDescriptor clears openFailure_.
    OpenDescriptor(-1);
    openFailure_ = std::move(failure);
    return false;
  }
  return OpenDescriptor(fd);
}

// Takes over the descriptor in every case, even when the object is not valid. The previous file
// and its state are dropped first, and version_ is set again only once the whole header is
// accepted, so a failed open leaves it 0.
bool CJp6File::OpenDescriptor(int fd) {
  if (!valid_) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  CloseFile();
  currentFace_ = 0;
  version_ = 0;
  width = height = 0;
  for (Jp6FaceEntry& e : faces_) e = Jp6FaceEntry{};
  openFailure_.clear();
  if (fd < 0) return false;
  fd = platform::KeepRegularFile(fd, kJp6MaxFileBytes, openFailure_);
  if (fd < 0) return false;
  // Read through the platform's reads, each step of them after a look at the quit request.
  file_ = platform::StreamOnDescriptor(fd);
  if (file_ == nullptr) {
    openFailure_ = std::strerror(errno);
    return false;
  }
  if (!CreateCodec()) {
    CloseFile();
    return false;
  }
  AttachCodec();
  std::memset(header_, 0, sizeof header_);
  // A failed open leaves no file behind, so later reads fail at once.
  auto fail = [this](int32_t code) {
    SetLastError(code);
    CloseFile();
    return false;
  };
  // For failures of the codec's Read: the system's cause, if there is one, goes into the error
  // text.
  auto failRead = [this](int32_t code) {
    SetReadError(code);
    CloseFile();
    return false;
  };

  // The magic and the version, then the header from the start again: read forwards from the start,
  // the stream keeps these bytes for the header's read.
  uint8_t word[8];
  if (!codec_->Seek(0, false)) return fail(kJp6ErrData);
  if (!codec_->Read(word, sizeof word)) return failRead(kJp6ErrData);
  codec_->Seek(0, false);
  // The version decides how many header bytes are read next: 40 for version 1, 110 for version 2.
  const uint32_t version = GetU32(word + 4);
  uint32_t w = 0;
  uint32_t h = 0;
  if (version == kVersion1) {
    uint8_t head[kHeaderV1Size];
    if (!codec_->Read(head, sizeof head)) return failRead(kJp6ErrNoFile);
    if (std::memcmp(head, "JP6", 3) != 0 || GetU32(head + 4) != kVersion1) return fail(kJp6ErrSource);
    w = GetU16(head + 8);
    h = GetU16(head + 10);
    for (int k = 0; k < kFaceCount; ++k) {
      // Version 1 stores bare offsets from byte 16 on. The first face read uses slot 4, at 16 + 4
      // * 4 = byte 32.
      faces_[k].offset = GetU32(head + 16 + 4 * kOrderV1[k]);
      // Version 1 stores no flags, so they are made up here in reading order: k = 2 gives 0x44.
      faces_[k].flags = 0x40u | (1u << k);
    }
  } else if (version == kVersion2 || version == kVersion2Chunked) {
    if (!codec_->Read(header_, sizeof header_)) return failRead(kJp6ErrNoFile);
    if (std::memcmp(header_, "JP6", 3) != 0 || GetU32(header_ + 4) > kVersion2Chunked) {
      return fail(kJp6ErrSource);
    }
    w = GetU16(header_ + 8);
    h = GetU16(header_ + 10);
    for (int k = 0; k < kFaceCount; ++k) {
      const uint8_t* e = header_ + kEntriesAt + kEntrySize * static_cast<size_t>(kOrderV2[k]);
      // The table is permuted here once, so the rest of the reading code can use currentFace_ as a
      // plain index. Version 2 flags are kept as stored.
      faces_[k] = Jp6FaceEntry{GetU32(e), GetU32(e + 4), GetU32(e + 8), GetU32(e + 12)};
    }
  } else {
    return fail(kJp6ErrSource);
  }
  // The caller's buffer, not ours, receives the faces.
  if (ownsBuffers) {
    delete[] pixels;
    delete[] palette;
  }
  // ReadNextFace sets pixels to the caller's buffer for each face; with ownsBuffers cleared, the
  // destructor will not free it.
  pixels = nullptr;
  palette = nullptr;
  ownsBuffers = false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  bitsPerPixel = 24;
  grey = false;
  rowPadding = 0;
  byteSize = ImageSize(width, height, 24, 0);
  // Both sides are 16-bit fields, so the size can reach 65535 x 65535 x 3, about 12.9 billion
  // bytes, well past this limit.
  if (byteSize > INT32_MAX) return fail(kJp6ErrAlloc);
  // Refused before any face is read; width and height stay for the caller's message.
  if (width > kJp6MaxFaceSide || height > kJp6MaxFaceSide) return fail(kJp6ErrDecompress);
  // Kept apart from width and height, which each face's JPEG header overwrites.
  headerWidth_ = width;
  headerHeight_ = height;
  version_ = version;
  return true;
}

// Leaves the file position on the first data byte of the chunk. Both tag and size stay in the
// object for FaceRegion and ReadExtra.
bool CJp6File::ReadChunkHeader() {
  uint8_t head[8];
  if (!codec_->Read(head, sizeof head)) return false;
  std::memcpy(chunkTag_, head, 4);
  chunkValue_ = GetU32(head + 4);
  return true;
}

bool CJp6File::ReadFace(uint8_t* facePixels) { return ReadNextFace(facePixels, -1); }

bool CJp6File::ReadFaceInto(uint8_t* rows, int32_t pitch, uint8_t fourth) {
  const int32_t savedPadding = rowPadding;
  // The pitch becomes padding after 4-byte pixels: for a 512-wide face and a pitch of 2304, 2304 -
  // 2048 = 256. A pitch shorter than a row gives a negative value and is refused.
  const int64_t padding = int64_t{pitch} - 4 * int64_t{headerWidth_};
  if (rows == nullptr || padding < 0 || padding > INT32_MAX) {
    // Not a face's rows: the face is passed over, as a face that fails.
    if (valid_ && currentFace_ >= 0 && currentFace_ < kFaceCount) ++currentFace_;
    SetLastError(kJp6ErrInternal);
    return false;
  }
  rowPadding = static_cast<int32_t>(padding);
  const bool read = ReadNextFace(rows, fourth);
  // Restored whether or not the face was read, since a following ReadFace uses the caller's own
  // padding.
  rowPadding = savedPadding;
  return read;
}

bool CJp6File::SkipFace() {
  if (!valid_ || currentFace_ < 0 || currentFace_ >= kFaceCount) return false;
  ++currentFace_;
  return true;
}

// Must be called with the position on the first byte of the JPEG stream. A chunk size of 1004
// gives 1000 bytes; a size that is too small or runs past the file is ignored in favour of the
// table's offsets.
int64_t CJp6File::FaceRegion(const Jp6FaceEntry& entry) {
  const int64_t rest = codec_->Remaining();
  if (Chunked()) {
    // The "JPG" chunk's size counts its size field: its data are the face's stream.
    const int64_t data = int64_t{chunkValue_} - 4;
    if (chunkValue_ >= 4 && data <= rest) return data;
  }
  // Otherwise up to the nearest face stored after this one, or to the end of the file.
  const int64_t at = codec_->Tell();
  int64_t region = rest;
  // Faces need not lie in reading order, so the whole table is searched for the nearest later
  // offset. With the stream at 118 and the next face at 5118, the region is 5000 bytes. Entries
  // that share this face's offset do not bound it.
  for (const Jp6FaceEntry& other : faces_) {
    if (other.offset > entry.offset && int64_t{other.offset} > at) region = std::min(region, int64_t{other.offset} - at);
  }
  return region;
}

bool CJp6File::ReadNextFace(uint8_t* facePixels, int32_t fourth) {
  if (!valid_ || currentFace_ < 0 || currentFace_ >= kFaceCount) return false;
  if (file_ == nullptr || codec_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  // Whatever becomes of this face, the next read is the next face: a bad entry never takes the
  // faces after it down with it.
  const Jp6FaceEntry& entry = faces_[currentFace_];
  ++currentFace_;
  if (!codec_->Seek(entry.offset, false)) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  if (Chunked()) {
    if (!ReadChunkHeader()) {
      SetReadError(kJp6ErrNoFile);
      return false;
    }
    // Four bytes are compared, so the terminating zero of the tag counts too. A mismatch fails
    // without storing an error code.
    if (std::memcmp(chunkTag_, "JPG", 4) != 0) return false;
  }
  // Only the face's own bytes are read, once.
  const int64_t region = FaceRegion(entry);
  // A face that starts at or beyond the end of the file leaves nothing to read and ends here.
  if (region <= 0 || region > INT32_MAX) {
    SetLastError(kJp6ErrAlloc);
    return false;
  }
  if (!ReadHeader(static_cast<int32_t>(region))) return false;
  pixels = facePixels;
  // The caller's buffer holds a face of the header's size in three (or four) bytes a pixel: a
  // face of any other size or colour layout is refused before a byte is written.
  const bool sameSize = width == headerWidth_ && height == headerHeight_;
  // The row length catches layouts that are neither grey nor three-component: a 512-wide
  // four-component face has rows of 2048 bytes, not 1536.
  const bool colour = !grey && codec_->GetRowBytes() == 3 * width;
  if (!sameSize || !colour) {
    // ReadHeader has already put the refused face's values into these fields, so the file's own
    // are put back for the caller.
    width = headerWidth_;
    height = headerHeight_;
    bitsPerPixel = 24;
    grey = false;
    byteSize = ImageSize(width, height, 24, rowPadding);
    SetLastError(sameSize ? kJp6ErrColour : kJp6ErrDecompress);
    return false;
  }
  // Makes the size check in Decode count four bytes a pixel; the codec itself follows the fourth
  // byte set on the next line.
  if (fourth >= 0) bitsPerPixel = 32;
  codec_->SetFourthByte(fourth);
  const bool decoded = Decode();
  // Both settings go back to three-byte pixels, so that a ReadFace after a ReadFaceInto does not
  // write four.
  codec_->SetFourthByte(-1);
  bitsPerPixel = 24;
  return decoded;
}

// Walks the chunks in the region of the face read last, starting at its "JPG" chunk, and passes
// over those of other kinds. The walk goes on after a match, so a second chunk of the same kind is
// applied over the first. True means that the region was walked to its end.
bool CJp6File::ReadExtra(uint8_t* buffer, int32_t kind, size_t bufferSize) {
  // Extra chunks belong to the face read last: none before the first.
  if (!valid_ || currentFace_ < 1 || currentFace_ > kFaceCount) return false;
  if (file_ == nullptr || codec_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  if (!Chunked() || buffer == nullptr) return false;
  const Jp6FaceEntry& entry = faces_[currentFace_ - 1];
  if ((entry.flags & static_cast<uint32_t>(kind)) == 0) return false;
  if (!codec_->Seek(entry.offset, false)) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  // Measured from the face's start, as walked is, so the two can be compared directly.
  const int64_t inFile = codec_->Remaining();
  uint64_t walked = 0;
  while (walked < entry.size) {
    if (!ReadChunkHeader()) {
      SetReadError(kJp6ErrNoFile);
      return false;
    }
    const uint64_t size = chunkValue_;
    // The tag's 4 bytes are not in the size. A "JPG" chunk of size 1004 moves walked from 0 to
    // 1008, and an "AL" chunk of size 44 after it holds 40 data bytes and ends at 1056. The sum is
    // made in 64 bits and cannot wrap.
    const uint64_t end = walked + size + 4;
    // The size counts itself; a chunk may not leave its face's region or the file.
    if (size < 4 || end > entry.size || static_cast<int64_t>(end) > inFile) {
      SetLastError(kJp6ErrNoFile);
      return false;
    }
    const size_t dataSize = static_cast<size_t>(size - 4);
    if (kind == kKindAlpha) {
      if (std::memcmp(chunkTag_, "AL", 3) == 0) {
        std::unique_ptr<uint8_t[]> runs(new (std::nothrow) uint8_t[dataSize == 0 ? 1 : dataSize]);
        if (runs == nullptr) {
          SetLastError(kJp6ErrAlloc);
          return false;
        }
        if (!codec_->Read(runs.get(), dataSize)) {
          SetReadError(kJp6ErrData);
          return false;
        }
        // Pairs (run length - 1, alpha) into the fourth byte of 4-byte pixels, up to the buffer's end.
        const size_t pixelCount = bufferSize / 4;
        size_t pixel = 0;
        // The pair (3, 128) sets the fourth byte of 4 pixels to 128. An odd byte left at the end
        // is ignored, and pixels beyond the last run keep their value.
        for (size_t i = 0; i + 1 < dataSize && pixel < pixelCount; i += 2) {
          const size_t run = size_t{runs[i]} + 1;
          for (size_t j = 0; j < run && pixel < pixelCount; ++j, ++pixel) {
            buffer[pixel * 4 + 3] = runs[i + 1];
          }
        }
      } else if (!codec_->Seek(static_cast<int64_t>(dataSize), true)) {
        SetLastError(kJp6ErrNoFile);
        return false;
      }
    } else if (kind == kKindZbf) {
      if (std::memcmp(chunkTag_, "ZBF", 4) == 0) {
        // Depth data that do not fit are refused whole, whereas alpha runs are cut at the end of
        // the buffer.
        if (dataSize > bufferSize) return false;
        if (!codec_->Read(buffer, dataSize)) {
          SetReadError(kJp6ErrData);
          return false;
        }
      } else if (!codec_->Seek(static_cast<int64_t>(dataSize), true)) {
        SetLastError(kJp6ErrNoFile);
        return false;
      }
    } else {
      return false;
    }
    walked = end;
  }
  return true;
}

// Unlike CloseFile, reports an error when no file is open. The face table and the size stay as
// they were.
void CJp6File::Close() {
  if (!valid_) return;
  if (file_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return;
  }
  currentFace_ = 0;
  CloseFile();
}

void CJp6File::BuildHeader() {
  std::memset(header_, 0, sizeof header_);
  // Copies the terminating zero as well, filling the four bytes before the version.
  std::memcpy(header_, "JP6", 4);
  PutU32(header_ + 4, version_);
  PutU16(header_ + 8, static_cast<uint16_t>(width));
  PutU16(header_ + 10, static_cast<uint16_t>(height));
  header_[12] = 24;
  header_[13] = kFaceCount;
  // Entries go out in the order written, without the permutation used in reading. As kOrderV2
  // starts with 2, the third face written is the first one read back.
  for (int k = 0; k < kFaceCount; ++k) {
    uint8_t* e = header_ + kEntriesAt + kEntrySize * static_cast<size_t>(k);
    PutU32(e, faces_[k].entrySize);
    PutU32(e + 4, faces_[k].offset);
    PutU32(e + 8, faces_[k].size);
    PutU32(e + 12, faces_[k].flags);
  }
}

// A wrong depth is refused before the previous file is closed, so that file stays open in this
// case.
bool CJp6File::Create(const char* path) {
  if (!valid_) return false;
  if (bitsPerPixel != 24) {
    SetLastError(kJp6ErrColour);
    return false;
  }
  CloseFile();
  currentFace_ = 0;
  if (path == nullptr) return false;
  // Never written through a symbolic link at `path`: it could lead anywhere.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // From fdopen on, the stream owns the descriptor and CloseFile closes both; only when fdopen
  // fails is the descriptor closed by hand.
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  if (!CreateCodec()) {
    CloseFile();
    return false;
  }
  AttachCodec();
  version_ = kVersion2Chunked;
  // Offset 0 marks a face as not written yet; Finish relies on it.
  for (int k = 0; k < kFaceCount; ++k) faces_[k] = Jp6FaceEntry{16, 0, 0, 0x40u | (1u << k)};
  BuildHeader();
  // This first header reserves the 110 bytes at the start, so the first chunk lands at offset 110;
  // Finish writes the final one over it.
  if (!codec_->Write(header_, sizeof header_)) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  return true;
}

bool CJp6File::WriteChunk(int32_t kind, const uint8_t* data, int32_t length) {
  if (!valid_) return false;
  // Faces in turn; an extra chunk follows the face it belongs to.
  if (kind == kKindFace ? currentFace_ >= kFaceCount : (currentFace_ < 1 || currentFace_ > kFaceCount)) {
    return false;
  }
  if (file_ == nullptr || codec_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  if (kind == kKindFace) {
    Jp6FaceEntry& entry = faces_[currentFace_];
    const int64_t at = codec_->Tell();
    // The table holds 32-bit offsets, so a face cannot begin beyond 4 GB.
    if (at > static_cast<int64_t>(UINT32_MAX)) {
      SetLastError(kJp6ErrAlloc);
      return false;
    }
    entry.offset = static_cast<uint32_t>(at);
    if (!BeginChunk("JPG")) return false;
    // Advanced before encoding: a face that fails to encode still uses up its turn, and the next
    // call writes the next face.
    ++currentFace_;
    codec_->SetLevel(level);
    const bool saved = codec_->Save();
    // Runs even when encoding failed, so that the chunk's size covers whatever was written and the
    // position is back at the end.
    EndChunk();
    if (saved) entry.flags |= static_cast<uint32_t>(kKindFace);
    return saved;
  }
  if (kind == kKindZbf || kind == kKindAlpha) {
    if (data == nullptr || length <= 0) return false;
    if (!BeginChunk(kind == kKindZbf ? "ZBF" : "AL")) return false;
    const bool written = codec_->Write(data, static_cast<size_t>(length));
    EndChunk();
    if (!written) {
      SetLastError(kJp6ErrNoFile);
      return false;
    }
    // The counter already points past the face just written, hence the - 1. The flag is what lets
    // ReadExtra look for the chunk later.
    faces_[currentFace_ - 1].flags |= static_cast<uint32_t>(kind);
    return true;
  }
  return false;
}

// Tags have at most three characters, so the fourth byte stays zero: "AL" is stored as A, L, 0, 0.
// Only one chunk can be open at a time, since a single chunkStart_ is kept for EndChunk.
bool CJp6File::BeginChunk(const char* tag) {
  if (tag == nullptr || std::strlen(tag) > 3) return false;
  if (file_ == nullptr || codec_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  std::memset(chunkTag_, 0, sizeof chunkTag_);
  std::memcpy(chunkTag_, tag, std::strlen(tag));
  chunkStart_ = codec_->Tell();
  // The data's length is not known yet; the start position fills the size field until EndChunk
  // replaces it.
  chunkValue_ = static_cast<uint32_t>(chunkStart_);
  uint8_t head[8];
  std::memcpy(head, chunkTag_, 4);
  PutU32(head + 4, chunkValue_);
  if (!codec_->Write(head, sizeof head)) {
    SetLastError(kJp6ErrNoFile);
    return false;
  }
  return true;
}

void CJp6File::EndChunk() {
  if (file_ == nullptr || codec_ == nullptr) return;
  const int64_t end = codec_->Tell();
  codec_->Seek(chunkStart_ + 4, false);
  uint8_t size[4];
  // The size counts its own field but not the tag. A chunk begun at 110 with 1000 data bytes ends
  // at 1118 and stores 1118 - 110 - 4 = 1004.
  PutU32(size, static_cast<uint32_t>(end - chunkStart_ - 4));
  codec_->Write(size, sizeof size);
  // Back to the end, or the next chunk would overwrite this one's data.
  codec_->Seek(end, false);
}

void CJp6File::Finish() {
  if (!valid_) return;
  if (file_ == nullptr || codec_ == nullptr) {
    SetLastError(kJp6ErrNoFile);
    return;
  }
  // Taken before the seek to the header, while the position still marks the end of the data.
  const int64_t end = codec_->Tell();
  // Faces are written in order: a face's region ends where the next written face begins, or at
  // the end of the file. A face never written stays at offset and size 0.
  for (int k = 0; k < kFaceCount; ++k) {
    Jp6FaceEntry& entry = faces_[k];
    // No real face can have offset 0, because the header occupies the start of the file.
    if (entry.offset == 0) {
      entry.size = 0;
      continue;
    }
    int64_t next = end;
    for (int j = k + 1; j < kFaceCount; ++j) {
      if (faces_[j].offset != 0) {
        next = faces_[j].offset;
        break;
      }
    }
    // The region includes the extra chunks behind the face: with faces at 110 and 1118, the first
    // gets 1008 bytes. ReadExtra walks exactly this many.
    entry.size = static_cast<uint32_t>(next - entry.offset);
  }
  // Has to follow the loop, as it copies the finished table into the header bytes.
  BuildHeader();
  if (!codec_->Seek(0, false) || !codec_->Write(header_, sizeof header_)) {
    SetLastError(kJp6ErrNoFile);
    return;
  }
  currentFace_ = 0;
  CloseFile();
}
