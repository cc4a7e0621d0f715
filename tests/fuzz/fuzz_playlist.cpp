// The playlist reader with a marker file over arbitrary bytes: the first four bytes give the
// marker file's length, those bytes are every entry's marker file, the rest is the playlist.
// Every kept mark must name a marker of its entry; no marker position is negative.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "media/ZorSound.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/Playlist.h"

namespace {

void Quiet(const char*) {}
void Check(bool ok) {
  if (!ok) std::abort();
}

// The length goes in front of the markers because the entry point needs it to find where the
// playlist starts.
std::vector<uint8_t> Input(const std::vector<uint8_t>& markers, const std::string& playlist) {
  fixtures::ByteWriter w;
  w.U32(static_cast<uint32_t>(markers.size()));
  w.Bytes(markers.data(), markers.size());
  w.Text(playlist);
  return w.Take();
}

}  // namespace

ZOR_FUZZ_SEEDS {
  fixtures::PlaylistLine a;
  a.file = "m.ogg";
  a.repeats = 3;
  a.mi = {1, 2};
  a.mo = {3, 9};
  a.vol = 80;
  a.tpsfi = 0;
  a.tpsfo = 500;
  fixtures::PlaylistLine b;
  b.file = "other.wav";
  b.repeats = 999;
  return {
      Input(fixtures::MarkerBytes({{1, 100}, {2, 2000}, {3, 5000}}), fixtures::PlaylistText({a, b}, true, true)),
      Input(fixtures::MarkerBytes({{1, -5}, {1, 7}}, 40), fixtures::PlaylistText({a})),
      Input({}, "RND\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  if (size < 4) return 0;
  // The bytes are joined lowest first. Each is widened to unsigned before its shift, because a top
  // byte of 0x80 or more shifted by 24 would not fit in a signed int.
  const uint32_t declared = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                            static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  // The declared length is cut to what is left: a 10-byte input that declares 1000 gives 6 marker
  // bytes and an empty playlist.
  const size_t markerSize = std::min<size_t>(declared, size - 4);
  const std::vector<uint8_t> markers(data + 4, data + 4 + markerSize);
  const CString text(std::string(reinterpret_cast<const char*>(data + 4 + markerSize), size - 4 - markerSize));
  std::vector<ZorMusicEntry> entries;
  bool random = false;
  // The callback ignores the file name it is given, so all entries that ask for markers get the
  // same bytes.
  const bool any = ZorSound_ParsePlayList(
      text, entries, random, [&](const CString&, std::map<int32_t, int32_t>& m) { ZorSound_ReadMarkers(markers, m); });
  Check(any == !entries.empty());
  Check(entries.size() <= kZorPlaylistMaxEntries);
  for (const ZorMusicEntry& e : entries) {
    // An entry without markers may not keep any marks, and the jump to the next entry also keeps
    // the code below from dereferencing an empty value.
    if (!e.markers) {
      Check(e.startMarks.empty() && e.exitMarks.empty());
      continue;
    }
    for (const auto& [id, position] : *e.markers) Check(position >= 0);
    for (int32_t id : e.startMarks) Check(e.markers->count(id) == 1);
    for (int32_t id : e.exitMarks) Check(e.markers->count(id) == 1);
  }
  std::map<int32_t, int32_t> direct;
  ZorSound_ReadMarkers(markers, direct);
  // A marker takes 8 bytes and the division rounds down, so 20 bytes allow at most 2. Repeated ids
  // share one map key, so there may be fewer.
  Check(direct.size() <= markers.size() / 8 && direct.size() <= size_t{kZorMusicMarkersMax});
  return 0;
}
