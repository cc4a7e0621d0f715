/*
 * Turns the bytes of a .WAM scene file into one WamScene and answers lookups in the result. Walk
 * first lists and counts the chunks, so that wam_read_scene can refuse oversized files and reserve
 * each store at its final size; a second pass decodes the listed chunks into those stores and
 * links them in file order through Tail. The hierarchy comes from that order alone: a child
 * belongs to the last parent record read before it. One scene at a time is current, held in
 * g_scene, and replacing it must release the animation slots that point into it.
 */
#include "scenario/wam.h"


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/Format.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "platform/Platform.h"
#include "scenario/Z3d.h"
#include "ui/ZorSpw.h"

namespace {

// The tags from kLieu to kIdSpf form one numeric range, which lets tag - kLieu serve as an index
// into the tables below. A new tag outside that range would need kKinds and KindOf changed too.
constexpr uint32_t kEnd = 0xDEC0DE01, kLieu = 0xDEC0DE02, kVue = 0xDEC0DE03, kDestination = 0xDEC0DE04,
                   kZclic = 0xDEC0DE05, kBruitage = 0xDEC0DE06, kLien = 0xDEC0DE07, kSon = 0xDEC0DE0B,
                   kInfo = 0xDEC0DE0C, kPoint = 0xDEC0DE0D, kPerso = 0xDEC0DE0E, kAnimation = 0xDEC0DE0F,
                   kIdSpf = 0xDEC0DE10;
constexpr size_t kHeaderSize = 32;

// Sole owner of the current scene, null while none is loaded. Pointers handed out by the lookups
// die with it.
std::unique_ptr<WamScene> g_scene;

// One chunk's payload; fields past its end read as zero so a short chunk never reads its neighbour.
struct Payload {
  const uint8_t* p;
  size_t n;
  uint8_t Byte(size_t at) const { return at < n ? p[at] : 0; }
  // Values are little-endian and built byte by byte, so alignment does not matter and a field cut
  // by the chunk's end keeps the bytes it has, with zeros above.
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8); }
  uint32_t U32(size_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) const {
    // The bits are copied rather than cast through a pointer, which would break the aliasing
    // rules.
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // An angle; a non-finite one reads as "not given".
  float Angle(size_t at) const {
    const float f = F32(at);
    return std::isfinite(f) ? f : 999.0f;
  }
  // A text of `width` bytes into a field one longer, cut and terminated.
  template <size_t N>
  void Text(char (&out)[N], size_t at, size_t width) const {
    // Stops at the first zero byte, at `width`, or one short of the field, whichever comes first,
    // so the terminator below has room in every case.
    size_t i = 0;
    for (; i < width && i + 1 < N; ++i) {
      const char c = static_cast<char>(Byte(at + i));
      if (c == '\0') break;
      out[i] = c;
    }
    out[i] = '\0';
  }
  // A fixed field kept byte for byte, as wide as the record's field (the sound module's names).
  template <size_t N>
  void Raw(char (&out)[N], size_t at) const {
    // No terminator is added: a name that fills its field has none, and readers must bound it by
    // the field's width.
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<char>(Byte(at + i));
  }
};

// The payload points into the file's bytes and copies nothing, so a chunk is valid only while that
// buffer lives.
struct Chunk {
  uint32_t tag;
  Payload payload;
};

uint32_t ReadU32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would not
  // fit a signed int.
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The record kinds the reader keeps, by tag - kLieu; the others have no name.
constexpr size_t kKinds = kIdSpf - kLieu + 1;
// Indexed like kKindCaps, by tag - kLieu: kSon is 0x0B - 0x02 = 9, hence "sons" in the tenth
// place. A null entry makes KindOf skip the tag, and the names also appear in the refusal message.
constexpr const char* kKindNames[kKinds] = {"lieux", "vues", "destinations", "zones", "bruitages", "liens",
                                            nullptr, nullptr, nullptr, "sons", nullptr, "points",
                                            "persos", "animations", "id_spf"};
// Most records of each kind a scene may hold. A real scene has a few places, some hundred views and
// zones, a few thousand zone points, some dozen sounds and entities: each cap is far above that.
constexpr size_t kKindCaps[kKinds] = {1024,  16384, 65536, 65536, 65536, 16384, 0, 0, 0,
                                      16384, 0,     262144, 16384, 65536, 65536};

// Index of a kept record kind in the tables above, or kKinds for a tag the reader skips.
size_t KindOf(uint32_t tag) {
  if (tag < kLieu || tag > kIdSpf) return kKinds;
  // kInfo falls in the range but has no name, so it yields kKinds and is neither capped nor
  // counted as a record.
  const size_t k = tag - kLieu;
  return kKindNames[k] ? k : kKinds;
}

struct WalkResult {
  std::vector<Chunk> chunks;
  size_t counts[kKinds] = {};
  size_t total = 0;          // kept records
  bool invalid = false;      // a chunk's size runs past the file
  size_t overKind = kKinds;  // the kind whose cap the file passes, if any
};

// Walks the chunks after the header. Each chunk ends at its start + 8 + its stated size; a size past
// the bytes left ends the walk as an invalid file, a kind past its cap ends it at once.
void Walk(const uint8_t* data, size_t size, WalkResult& out) {
  size_t at = kHeaderSize;
  // Fewer than 8 bytes left cannot hold a tag and a size, so such a remainder ends the walk
  // without marking the file invalid.
  while (size >= at + 8) {
    const uint32_t tag = ReadU32(data + at);
    const uint32_t stated = ReadU32(data + at + 4);
    if (tag == kEnd) break;
    // Comparing the size with the bytes left, rather than adding it to `at`, cannot overflow. In a
    // 60-byte file the first chunk has 60 - 32 - 8 = 20 bytes left: a stated 20 fits, 21 is
    // invalid. Chunks already listed stay listed.
    const size_t left = size - at - 8;
    if (stated > left) {
      out.invalid = true;
      break;
    }
    const size_t kind = KindOf(tag);
    if (kind < kKinds) {
      // Counted before the comparison, so a scene holding exactly the cap passes and the next
      // record of that kind stops the walk.
      if (++out.counts[kind] > kKindCaps[kind]) {
        out.overKind = kind;
        return;
      }
      ++out.total;
    }
    // Path records, unused and unknown tags are passed over: only what the reader keeps is listed.
    if (kind < kKinds || tag == kInfo) out.chunks.push_back({tag, {data + at + 8, stated}});
    at += 8 + static_cast<size_t>(stated);
  }
}

template <typename T>
T* Append(std::vector<T>& store) {
  // Lists and parent variables hold raw pointers to these elements. This relies on wam_read_scene
  // having reserved the number of records Walk counted; growth beyond that would leave them
  // dangling.
  store.emplace_back();  // reserved: never reallocates
  return &store.back();
}

// The end of one list being read: records are appended in file order in constant time each.
template <typename T>
class Tail {
 public:
  // Starts at `head`, the list of a record just read (and so still empty).
  void Start(T*& head) { slot_ = &head; }
  void Link(T* record) {
    *slot_ = record;
    slot_ = &record->next;
  }
  // A record whose parent is missing is reported and linked nowhere.
  void LinkTo(bool parent, T* record, const char* message) {
    // Without a parent, Start has not yet run for this list and `slot_` is null, so Link must not
    // be reached. The record stays in its store, unreachable through the lists.
    if (!parent) {
      ZorError_Warning("%s", message);
      return;
    }
    Link(record);
  }

 private:
  T** slot_ = nullptr;
};

// Only warns: the record is still read, with missing fields as zero and extra bytes ignored.
void SizeWarning(const Payload& c, size_t expected, const char* message) {
  if (c.n != expected) ZorError_Warning("%s", message);
}

}  // namespace

// Zero means the tag is not a kept record kind; kInfo gives zero as well.
size_t wam_record_cap(uint32_t tag) {
  const size_t kind = KindOf(tag);
  return kind < kKinds ? kKindCaps[kind] : 0;
}

// Reads the major number from offset 5 and the minor one after the first dot, and returns major *
// 100 + minor. Five characters followed by "1.25" give 125, but "1.5" gives 105, not 150. Missing
// digits count as 0.
int32_t wam_header_version(const char* header, size_t size) {
  // The text ends at its first zero byte or at `size`, so an unterminated header is not read past
  // its end.
  size_t end = 0;
  while (end < size && header[end] != '\0') ++end;
  auto number = [&](size_t at) {
    int64_t v = 0;
    for (; at < end && header[at] >= '0' && header[at] <= '9'; ++at) {
      v = v * 10 + (header[at] - '0');
      // Clamping at each digit keeps a long run of digits from overflowing; the 64-bit sum below
      // then has room for two clamped numbers.
      if (v > INT32_MAX) v = INT32_MAX;
    }
    return v;
  };
  const int64_t major = number(5);
  int64_t minor = 0;
  for (size_t i = 0; i < end; ++i)
    if (header[i] == '.') {
      minor = number(i + 1);
      break;
    }
  const int64_t version = major * 100 + minor;
  return static_cast<int32_t>(version > INT32_MAX ? INT32_MAX : version);
}

std::unique_ptr<WamScene> wam_read_scene(const uint8_t* data, size_t size, const std::string& path,
                                         std::string* refusal) {
  // Why the file is no scene: the caller that asked reports it, else `warning` (if any) says it here.
  auto refuse = [&](const std::string& why, const std::string& warning) {
    if (refusal)
      *refusal = why;
    else if (!warning.empty())
      ZorError_Warning("%s", warning.c_str());
    return nullptr;
  };
  // The warning passed here is empty, so a caller that gave no `refusal` gets null and no message.
  if (size < kHeaderSize)
    return refuse(FormatText("fichier de %zu octets, plus court que son en-tete (%zu)", size, kHeaderSize), {});
  WalkResult walk;
  Walk(data, size, walk);
  if (walk.overKind < kKinds) {
    const std::string why =
        FormatText("fichier refuse : plus de %zu %s", kKindCaps[walk.overKind], kKindNames[walk.overKind]);
    return refuse(why, FormatText("wam_load_game(%s) : %s", path.c_str(), why.c_str()));
  }
  const std::vector<Chunk>& chunks = walk.chunks;
  const bool invalid = walk.invalid;
  const size_t total = walk.total;
  // A file holding nothing but info chunks is refused here too, as they are not counted. A
  // truncated file with at least one record goes on and is only warned about at the end.
  if (total == 0) {
    if (invalid)
      return refuse("Fichier Wam invalide : un bloc depasse la fin du fichier",
                    "wam_load_game() Fichier Wam invalide (verifier version wam / wam_edit.exe)");
    return refuse("aucun enregistrement de scene", {});
  }
  auto scene = std::make_unique<WamScene>();
  // Valid only for tags of the kept range, since the subtraction is unchecked. All the reserves
  // must come before the first Append.
  auto count = [&](uint32_t tag) { return walk.counts[tag - kLieu]; };
  scene->lieux.reserve(count(kLieu));
  scene->vues.reserve(count(kVue));
  scene->destinations.reserve(count(kDestination));
  scene->zclics.reserve(count(kZclic));
  scene->bruitages.reserve(count(kBruitage));
  scene->liens.reserve(count(kLien));
  scene->sons.reserve(count(kSon));
  scene->points.reserve(count(kPoint));
  scene->persos.reserve(count(kPerso));
  scene->animations.reserve(count(kAnimation));
  scene->idSpfs.reserve(count(kIdSpf));
  // The header text may fill all 32 bytes, so the scene's copy has one more for the terminator.
  std::memcpy(scene->header, data, kHeaderSize);
  scene->header[kHeaderSize] = '\0';

  // The last record read of each parent kind, null until the first. Children that follow in the
  // file attach to these.
  WamLieu* lieu = nullptr;
  WamVue* vue = nullptr;
  WamDestination* destination = nullptr;
  WamZclic* zclic = nullptr;
  WamPerso* perso = nullptr;
  // One tail per list; a child list restarts at each new parent.
  Tail<WamLieu> lieux;
  Tail<WamPerso> persos;
  Tail<WamSon> sons;
  Tail<WamVue> vues;
  Tail<WamLien> liens;
  Tail<WamDestination> destinations;
  Tail<WamZclic> zclics;
  Tail<WamBruitage> bruitages;
  Tail<WamAnimation> animations;
  Tail<WamIdSpf> idSpfs;
  lieux.Start(scene->firstLieu);
  persos.Start(scene->firstPerso);
  sons.Start(scene->firstSon);
  size_t used = 0;
  for (const Chunk& chunk : chunks) {
    const Payload& c = chunk.payload;
    switch (chunk.tag) {
      case kLieu: {
        SizeWarning(c, 20, "wam_read_new_lieuADR(): err taille_info");
        WamLieu* r = Append(scene->lieux);
        c.Text(r->name, 0, 16);
        r->id = c.I32(16);
        lieux.Link(r);
        lieu = r;
        // A new place opens fresh lists of views and links; without the restart, its views would
        // be chained after those of the place before.
        vues.Start(r->firstVue);
        liens.Start(r->firstLien);
        ++used;
        break;
      }
      case kVue: {
        WamVue* r = Append(scene->vues);
        // The 28-byte form lacks the first kept word, so its words at 20 and 24 go to kept[1] and
        // kept[2], where the 32-byte form puts those from 24 and 28. Any other size leaves the
        // fields at their defaults, yet the record is still linked and counted.
        if (c.n == 32 || c.n == 28) {
          c.Text(r->name, 0, 16);
          r->id = c.I32(16);
          if (c.n == 32) {
            for (int i = 0; i < 3; ++i) r->kept[i] = c.U32(20 + 4 * i);
          } else {
            r->kept[1] = c.U32(20);
            r->kept[2] = c.U32(24);
          }
        } else {
          ZorError_Warning("wam_read_new_vueADR(): err taille_info");
        }
        vues.LinkTo(lieu, r, "wam_add_vue() p=NULL");
        // Set even when the view had no place to join: its children then link to it without a
        // warning, though none can be reached from firstLieu.
        vue = r;
        destinations.Start(r->firstDestination);
        zclics.Start(r->firstZclic);
        bruitages.Start(r->firstBruitage);
        ++used;
        break;
      }
      case kDestination: {
        SizeWarning(c, 44, "wam_read_new_destinationADR(): err taille_info");
        WamDestination* r = Append(scene->destinations);
        c.Text(r->video, 0, 16);
        r->targetId = c.I32(16);
        r->kept = c.U32(20);
        r->absolute = c.I32(24);
        r->startYaw = c.Angle(28);
        r->startPitch = c.F32(32);
        r->arrivalYaw = c.Angle(36);
        r->arrivalPitch = c.F32(40);
        // A yaw that is not finite becomes 999, "not given", through Angle; a pitch has no such
        // marker and falls back to level 0.
        if (!std::isfinite(r->startPitch)) r->startPitch = 0.0f;
        if (!std::isfinite(r->arrivalPitch)) r->arrivalPitch = 0.0f;
        destinations.LinkTo(vue, r, "wam_add_destination() p=NULL");
        destination = r;
        idSpfs.Start(r->firstIdSpf);
        ++used;
        break;
      }
      case kZclic: {
        WamZclic* r = Append(scene->zclics);
        r->kind = c.I32(0);
        r->number = c.I32(4);
        // The name takes bytes 8 to 39, so it is read only from a chunk of at least 40 bytes; a
        // shorter one keeps the default name.
        if (c.n >= 40) c.Text(r->name, 8, 32);
        zclics.LinkTo(vue, r, "wam_add_zclic() p=NULL");
        zclic = r;
        ++used;
        break;
      }
      case kBruitage: {
        SizeWarning(c, 16, "wam_read_new_bruitageADR(): err taille_info");
        WamBruitage* r = Append(scene->bruitages);
        r->soundId = c.I32(0);
        r->volume = c.F32(4);
        for (size_t i = 0; i < 8; ++i) r->kept[i] = c.Byte(8 + i);
        bruitages.LinkTo(vue, r, "wam_add_bruitage() p=NULL");
        ++used;
        break;
      }
      case kLien: {
        SizeWarning(c, 28, "wam_read_new_lienADR(): err taille_info");
        WamLien* r = Append(scene->liens);
        r->kept = c.U32(0);
        r->sourceVue = c.I32(4);
        r->targetVue = c.I32(8);
        c.Text(r->wam, 12, 16);
        liens.LinkTo(lieu, r, "wam_add_lien() p=NULL");
        ++used;
        break;
      }
      case kSon: {
        WamSon* r = Append(scene->sons);
        // Two layouts exist, 124 bytes and 132 with two more words at the end. The fourth sound
        // name ends at 60 + 16 * 4 = 124, the size of the short form.
        const size_t n = c.n >= 132 ? 132 : 124;
        const Payload f{c.p, c.n < n ? c.n : n};
        r->id = f.I32(0);
        f.Raw(r->name, 4);
        r->x = f.F32(20);
        r->y = f.F32(24);
        r->z = f.F32(28);
        for (size_t i = 0; i < 16; ++i) r->kept[i] = f.Byte(32 + i);
        r->kept48 = f.U32(48);
        r->kept52 = f.U32(52);
        // Converted through int8_t so that a byte of 0xFF reads as -1 whatever the sign of plain
        // char.
        for (size_t i = 0; i < 4; ++i) r->chances[i] = static_cast<int8_t>(f.Byte(56 + i));
        for (size_t i = 0; i < 4; ++i) f.Raw(r->sounds[i], 60 + 16 * i);
        if (c.n >= 132) {
          r->kept124 = f.U32(124);
          r->kept128 = f.U32(128);
        }
        sons.Link(r);
        ++used;
        break;
      }
      case kInfo: {
        // The long form carries the same 12 bytes at its end, 1040 + 12 = 1052. Other sizes are
        // ignored, and a later info chunk overwrites an earlier one. `used` is not raised, to
        // match the walk's total.
        const size_t at = c.n == 1052 ? 1040 : 0;
        if (c.n == 12 || c.n == 1052) {
          for (size_t i = 0; i < 6; ++i) {
            scene->info1[i] = c.Byte(at + i);
            scene->info2[i] = c.Byte(at + 6 + i);
          }
        }
        break;
      }
      case kPoint: {
        SizeWarning(c, 12, "wam_read_new_point_zclicADR(): err taille_info");
        WamPoint* r = Append(scene->points);
        r->x = c.F32(0);
        r->y = c.F32(4);
        r->z = c.F32(8);
        // Points join their zone through Z3d rather than a Tail. `zclic` is passed as it stands,
        // still null for a point that comes before the first zone.
        z3d_add_point(zclic, r);
        ++used;
        break;
      }
      case kPerso: {
        WamPerso* r = Append(scene->persos);
        for (size_t i = 0; i < 16; ++i) r->kept[i] = c.Byte(i);
        c.Text(r->prefix, 16, 4);
        r->nameIndex = c.I32(20);
        // The size selects the width of the name, and the kind follows it: 24 + 32 = 56, 24 + 16 =
        // 40, or 24 when there is no name. Any other size leaves both at their defaults.
        if (c.n == 60) {
          c.Text(r->name, 24, 32);
          r->kind = c.I32(56);
        } else if (c.n == 44) {
          c.Text(r->name, 24, 16);
          r->kind = c.I32(40);
        } else if (c.n == 28) {
          r->kind = c.I32(24);
        }
        persos.Link(r);
        perso = r;
        animations.Start(r->firstAnimation);
        ++used;
        break;
      }
      case kAnimation: {
        WamAnimation* r = Append(scene->animations);
        // An unexpected size is read as the 32-byte form; `f` is cut to the chosen form so that
        // nothing beyond it is used.
        const size_t n = c.n == 48 || c.n == 40 ? c.n : 32;
        const Payload f{c.p, c.n < n ? c.n : n};
        r->state = f.U32(0);
        r->number = f.I32(4);
        r->vueId = f.I32(8);
        r->vue2 = f.I32(12);
        r->u16a = f.U16(16);
        r->u16b = f.U16(18);
        r->u20 = f.U32(20);
        r->u24 = f.U32(24);
        r->u28 = f.U16(28);
        r->nextState = static_cast<char>(f.Byte(30));
        // The number's text starts at byte 31 and may run to the end of the form: 1 byte wide in
        // the 32-byte form, 9 in the 40-byte one, 17 in the 48-byte one.
        f.Text(r->nextNumber, 31, n - 31);
        // The same bytes from 32 on are also kept as words: none for 32 bytes, two for 40, four
        // for 48.
        for (size_t i = 0; 32 + 4 * i < n; ++i) r->tail[i] = f.U32(32 + 4 * i);
        animations.LinkTo(perso, r, "wam_add_animation() p=NULL");
        ++used;
        break;
      }
      case kIdSpf: {
        SizeWarning(c, 32, "wam_read_new_id_spfADR(): err taille_info");
        WamIdSpf* r = Append(scene->idSpfs);
        c.Text(r->name, 0, 32);
        idSpfs.LinkTo(destination, r, "wam_add_id_spf() p=NULL");
        ++used;
        break;
      }
      default:
        break;  // path records, unused tags and unknown tags
    }
  }
  scene->recordCount = used;
  // Each kept kind has a case above that raises `used`, so the counts differ only if a kind is
  // added to the tables without its case. The scene is returned despite this warning.
  if (invalid || used != total)
    ZorError_Warning("wam_load_game() Fichier Wam invalide (verifier version wam / wam_edit.exe)");
  // A version mismatch is only reported; it changes nothing in how the records were read.
  scene->version = wam_header_version(scene->header, kHeaderSize);
  if (scene->version < kWamVersion)
    ZorError_Warning("wam_load_game(%s): Version de fichier .WAM(%d) inferieure à celle de wam(%d)", path.c_str(),
                     scene->version, kWamVersion);
  else if (scene->version > kWamVersion)
    ZorError_Warning("wam_load_game(%s): Version de fichier .WAM(%d) superieure à celle de wam(%d)", path.c_str(),
                     scene->version, kWamVersion);
  return scene;
}

// Returns 1 once the new scene is current and 0 on failure, in which case the scene loaded before
// stays in place.
int wam_load_game(const std::string& path, std::string* refusal) {
  std::string bytes, error;
  const std::string native = ZorFile_NativePath(CString(path));
  // Cleared before the read so that the test below does not judge an error left by an earlier
  // call; a path with no native form counts as a missing file.
  errno = native.empty() ? ENOENT : 0;
  if (native.empty() || !platform::ReadRegularFile(native, bytes, error, kWamMaxFileBytes)) {
    // A missing file is the caller's to report, as the open found it; anything else there is said
    // here.
    const bool missing = ZorFile_IsMissing(errno);
    if (refusal)
      *refusal = missing ? "fichier introuvable" : error;
    else if (!missing)
      ZorError_Warning("Lecture Wam impossible : %s : %s", path.c_str(), error.c_str());
    return 0;
  }
  std::unique_ptr<WamScene> scene =
      wam_read_scene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, refusal);
  if (!scene) return 0;
  // Freed only now that the new scene has been read whole, so a refused file costs nothing of the
  // current one.
  wam_free();
  g_scene = std::move(scene);
  return 1;
}

// The animation slots point into the scene's records: they go first.
void wam_free() {
  ZorSpw_FreeAll();
  g_scene.reset();
}

// Takes ownership of a scene built elsewhere; null leaves none loaded. The slots are released
// before the assignment destroys the records they point to.
void wam_install(std::unique_ptr<WamScene> scene) {
  if (g_scene) ZorSpw_FreeAll();
  g_scene = std::move(scene);
}

// Borrowed pointer, null when no scene is loaded; do not keep it across a load, wam_install or
// wam_free.
WamScene* wam_scene() { return g_scene.get(); }

// Searches one place only, so an identifier used in another place is not found. The first match in
// file order wins.
WamVue* wam_cherche_vue_id(WamLieu* lieu, int id) {
  if (!lieu) {
    ZorError_Warning("wam_cherche_vue_id(%d) p=NULL", id);
    return nullptr;
  }
  for (WamVue* v = lieu->firstVue; v; v = v->next)
    if (v->id == id) return v;
  return nullptr;
}

// Searches the views of all places. If several share the identifier `from`, the search goes on to
// the later ones until one has a destination to `to`.
WamDestination* wam_cherche_destination(int from, int to) {
  if (!g_scene) return nullptr;
  for (WamLieu* l = g_scene->firstLieu; l; l = l->next)
    for (WamVue* v = l->firstVue; v; v = v->next)
      if (v->id == from)
        for (WamDestination* d = v->firstDestination; d; d = d->next)
          if (d->targetId == to) return d;
  return nullptr;
}

// Joins prefix, state letter, number and two three-digit view numbers: "AB", 'C', 1, 12 and 5 give
// "ABC1012005.SPW". `out` stays empty when either record is null.
void wam_build_spw_name(std::string& out, const WamPerso* perso, const WamAnimation* anim) {
  out.clear();
  if (!perso || !anim) return;
  const std::string prefix = perso->prefix;
  const char letter = anim->StateLetter();
  const std::string state = letter ? std::string(1, letter) : std::string();
  const std::string number = std::to_string(anim->number);
  char view[16], view2[16];
  // %03d pads but does not cut: view 1000 takes four characters and trips the length warning
  // below.
  std::snprintf(view, sizeof view, "%03d", static_cast<int>(anim->vueId));
  std::snprintf(view2, sizeof view2, "%03d", static_cast<int>(anim->vue2));
  // These checks only report a part of unexpected length; the name is still built from it.
  if (prefix.size() != 2) ZorError_Warning("wam_build_spw_name : prefixe perso %s", prefix.c_str());
  if (state.size() != 1) ZorError_Warning("wam_build_spw_name : etat  %s", state.c_str());
  if (number.size() != 1) ZorError_Warning("wam_build_spw_name : num_anim  %s", number.c_str());
  if (std::strlen(view) != 3) ZorError_Warning("wam_build_spw_name : num_vue_c  %s", view);
  if (std::strlen(view2) != 3) ZorError_Warning("wam_build_spw_name : num_vue_p  %s", view2);
  out = prefix + state + number + view + view2 + ".SPW";
}

// Finds the animation that `anim` names as its successor, in view `vue`: the state letter must
// equal nextState and the number nextNumber. Returns null if there is none.
WamAnimation* wam_cherche_animation(const WamPerso* perso, const WamAnimation* anim, int vue) {
  if (!perso || !anim) return nullptr;
  // An empty nextNumber means number 1, whereas a text that does not start with a digit gives 0.
  // Reading stops at the first non-digit, so "12x" gives 12.
  int64_t wanted = 1;
  if (anim->nextNumber[0] != '\0') {
    wanted = 0;
    for (const char* p = anim->nextNumber; *p >= '0' && *p <= '9'; ++p) {
      wanted = wanted * 10 + (*p - '0');
      if (wanted > INT32_MAX) wanted = INT32_MAX;
    }
  }
  for (WamAnimation* a = perso->firstAnimation; a; a = a->next)
    if (a->vueId == vue && a->StateLetter() == anim->nextState && a->number == wanted) return a;
  return nullptr;
}

void wam_cherche_prefixe_perso(std::string& out, const std::string& name) {
  // Emptied first, so an empty result means no character has that name. `out` must not be the same
  // string as `name`, which would be lost before the comparison.
  out.clear();
  if (!g_scene) return;
  for (const WamPerso* p = g_scene->firstPerso; p; p = p->next)
    if (name == p->name) {
      out = p->prefix;
      return;
    }
}
