// JP6 panorama files for tests, fuzz seeds and the sample data, built field by field: the 110-byte
// version 2 header with its face table (or the 40-byte version 1 header), then the faces in file
// order, each a "JPG" chunk followed by its extra chunks in chunked files, else the bare JPEG
// stream. Offsets, region sizes and flags are computed; any field can be set wrong on request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// An extra chunk written after a face's "JPG" chunk ("ZBF", "AL" or any tag of up to 4 bytes).
struct Jp6Chunk {
  std::string tag;
  std::vector<uint8_t> data;
  std::optional<uint32_t> size;  // the size field; 4 + data length unless set
};

struct Jp6Face {
  std::vector<uint8_t> jpeg;  // one JPEG stream
  std::vector<Jp6Chunk> extras;
  // The face's own chunk: its tag and size field (4 + stream length unless set).
  std::string tag = "JPG";
  std::optional<uint32_t> chunkSize;
  // Face table overrides; by default the offset of the face's first byte, the bytes up to the next
  // face (the last: to the end of the file), 16, and 0x40 | 1 << entry | 0x80 with a "ZBF" extra |
  // 0x100 with an "AL" extra. Version 1 files use only the offset.
  std::optional<uint32_t> offset;
  std::optional<uint32_t> regionSize;
  std::optional<uint32_t> entrySize;
  std::optional<uint32_t> flags;
};

struct Jp6Options {
  uint32_t version = 0x20001;  // 0x10000 version 1; 0x20000 unchunked; 0x20001 chunked
  std::string magic = "JP6";   // written zero-padded to 4 bytes
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bitsPerPixel = 24;
  uint8_t faceCount = 6;
  // Cuts the file to this many bytes (after everything was computed).
  std::optional<size_t> truncateTo;
  // Bytes appended behind the last face.
  std::vector<uint8_t> trailer;
};

// A whole file; faces are given in file order (up to six; missing entries stay zero).
std::vector<uint8_t> Jp6File(const Jp6Options& options, const std::vector<Jp6Face>& faces);

// The picture of face k (0 to 5) of the test panoramas, top row first as 0x00RRGGBB: the JPEG
// writer's test picture tinted differently for each face, so faces can be told apart.
std::vector<uint32_t> Jp6FacePicture(uint32_t size, int face);

// Six faces of the test picture, size x size, encoded by the JPEG writer.
std::vector<Jp6Face> Jp6TestFaces(uint32_t size, int quality = 90);

// A whole chunked file of the six test faces.
std::vector<uint8_t> Jp6TestFile(uint32_t size, int quality = 90);

// "AL" chunk data: (run length - 1, alpha) pairs for the given runs (lengths 1 to 256).
std::vector<uint8_t> Jp6AlphaRuns(const std::vector<std::pair<uint32_t, uint8_t>>& runs);

}  // namespace fixtures
