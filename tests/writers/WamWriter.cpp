/*
 * Turns a scene description into bytes: a 32-byte header, then a flat run of chunks, each with a
 * tag and a size. No chunk encloses another, so ownership shows only in the order: a view follows
 * its place, a point its zone, an animation its entity. WamBytes walks the nested specs in that
 * order, fills a ByteWriter per chunk and appends it through AppendWamChunk. Moving a loop would
 * attach children to another parent.
 */
#include "tests/writers/WamWriter.h"

#include <cmath>

#include "tests/writers/ByteWriter.h"

namespace fixtures {

namespace {

constexpr uint32_t kLieu = 0xDEC0DE02, kVue = 0xDEC0DE03, kDestination = 0xDEC0DE04, kZclic = 0xDEC0DE05,
                   kBruitage = 0xDEC0DE06, kLien = 0xDEC0DE07, kSon = 0xDEC0DE0B, kInfo = 0xDEC0DE0C,
                   kPoint = 0xDEC0DE0D, kPerso = 0xDEC0DE0E, kAnimation = 0xDEC0DE0F, kIdSpf = 0xDEC0DE10;

void Chunk(std::vector<uint8_t>& out, uint32_t tag, ByteWriter& payload) { AppendWamChunk(out, tag, payload.Take()); }

void Animation(std::vector<uint8_t>& out, const WamAnimationSpec& a) {
  ByteWriter w;
  // Passing through uint8_t keeps a negative char from spreading its sign into the upper three
  // bytes.
  w.U32(static_cast<uint8_t>(a.state));
  w.I32(a.number);
  w.I32(a.vue);
  w.I32(a.vue2);
  w.U16(a.u16a);
  w.U16(a.u16b);
  w.U32(a.u20);
  w.U32(a.u24);
  w.U16(a.u28);
  w.U8(static_cast<uint8_t>(a.nextState));
  // The size must not exceed 48, because tail holds four words.
  for (size_t i = 0; i * 4 + 32 < a.size; ++i) w.U32(a.tail[i]);
  std::vector<uint8_t> bytes = w.Take();
  bytes.resize(a.size < 32 ? 32 : a.size);
  // The next number's text starts at byte 31 and runs over the later fields.
  for (size_t i = 0; i < a.nextNumber.size() && 31 + i < bytes.size(); ++i)
    bytes[31 + i] = static_cast<uint8_t>(a.nextNumber[i]);
  // The terminator is written only where it fits: the 32-byte form has room for one character at
  // byte 31 and none after it.
  if (31 + a.nextNumber.size() < bytes.size()) bytes[31 + a.nextNumber.size()] = 0;
  AppendWamChunk(out, kAnimation, bytes);
}

}  // namespace

// The stated size leaves out the 8 bytes of tag and size, so an empty chunk takes 8 bytes and
// states 0.
void AppendWamChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload) {
  ByteWriter w;
  w.U32(tag);
  w.U32(static_cast<uint32_t>(payload.size()));
  w.Bytes(payload.data(), payload.size());
  const std::vector<uint8_t>& bytes = w.Data();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Nothing is written yet; the chunk reaches a file through the layout's before or after list.
WamRawChunk WamPathChunk(uint32_t tag, const std::string& path) {
  ByteWriter w;
  w.FixedText(path, 260);
  return {tag, w.Take()};
}

std::vector<uint8_t> WamBytes(const WamLayout& layout) {
  ByteWriter header;
  header.FixedText(layout.header, 32);
  std::vector<uint8_t> out = header.Take();
  if (layout.info) {
    ByteWriter w;
    if (layout.infoLong)
      for (int i = 0; i < 4; ++i) w.FixedText("C:\\scenes\\", 260);
    // These 12 bytes close the chunk in both forms; the long form only puts the four texts in
    // front.
    w.Bytes(layout.info1.data(), 6);
    w.Bytes(layout.info2.data(), 6);
    Chunk(out, kInfo, w);
  }
  for (const WamRawChunk& c : layout.before) AppendWamChunk(out, c.tag, c.payload);
  for (const WamSonSpec& s : layout.sons) {
    ByteWriter w;
    w.I32(s.id);
    w.FixedText(s.name, 16);
    w.F32(s.x);
    w.F32(s.y);
    w.F32(s.z);
    // These zeros carry the chunk from byte 32 to byte 48, where kept48 belongs. The chances
    // follow at 56 and the sound names at 60, so the short form ends at 124 and the long one at
    // 132.
    for (int i = 0; i < 16; ++i) w.U8(0);
    w.U32(s.kept48);
    w.U32(s.kept52);
    for (int8_t c : s.chances) w.U8(static_cast<uint8_t>(c));
    for (const std::string& n : s.sounds) w.FixedText(n, 16);
    if (!s.shortForm) {
      w.U32(s.kept124);
      w.U32(s.kept128);
    }
    Chunk(out, kSon, w);
  }
  for (const WamLieuSpec& l : layout.lieux) {
    ByteWriter w;
    w.FixedText(l.name, 16);
    w.I32(l.id);
    Chunk(out, kLieu, w);
    for (const WamVueSpec& v : l.vues) {
      ByteWriter vw;
      vw.FixedText(v.name, 16);
      vw.I32(v.id);
      // The short form drops the first kept word, not the last, so the other two move up by 4
      // bytes.
      if (!v.shortForm) vw.U32(v.kept[0]);
      vw.U32(v.kept[1]);
      vw.U32(v.kept[2]);
      Chunk(out, kVue, vw);
      for (const WamDestinationSpec& d : v.destinations) {
        ByteWriter dw;
        dw.FixedText(d.video, 16);
        dw.I32(d.target);
        dw.U32(d.kept);
        dw.I32(d.absolute);
        dw.F32(d.startYaw);
        dw.F32(d.startPitch);
        dw.F32(d.arrivalYaw);
        dw.F32(d.arrivalPitch);
        Chunk(out, kDestination, dw);
        // These names belong to the destination just written, so they must come before the next
        // one.
        for (const std::string& name : d.idSpfs) {
          ByteWriter sw;
          sw.FixedText(name, 32);
          Chunk(out, kIdSpf, sw);
        }
      }
      for (const WamZoneSpec& z : v.zones) {
        ByteWriter zw;
        zw.I32(z.kind);
        zw.I32(z.number);
        if (!z.shortForm) zw.FixedText(z.name, 32);
        Chunk(out, kZclic, zw);
        // No point count is stored; the run of point chunks after the zone is the only record of
        // it.
        for (const auto& p : z.points) {
          ByteWriter pw;
          pw.F32(p[0]);
          pw.F32(p[1]);
          pw.F32(p[2]);
          Chunk(out, kPoint, pw);
        }
      }
      for (const WamBruitageSpec& b : v.bruitages) {
        ByteWriter bw;
        bw.I32(b.soundId);
        bw.F32(b.volume);
        bw.Bytes(b.kept.data(), b.kept.size());
        Chunk(out, kBruitage, bw);
      }
    }
    // Links come after all views of their place, including those views' own chunks.
    for (const WamLienSpec& k : l.liens) {
      ByteWriter kw;
      kw.U32(k.kept);
      kw.I32(k.source);
      kw.I32(k.target);
      kw.FixedText(k.wam, 16);
      Chunk(out, kLien, kw);
    }
  }
  for (const WamPersoSpec& p : layout.persos) {
    ByteWriter w;
    w.Bytes(p.kept.data(), p.kept.size());
    w.FixedText(p.prefix, 4);
    w.I32(p.nameIndex);
    // The fields so far take 24 bytes. The 60-byte form adds a 32-byte name and the kind, the
    // 44-byte form a 16-byte name and the kind, the 28-byte form the kind alone; another size
    // leaves 24.
    if (p.size == 60) {
      w.FixedText(p.name, 32);
      w.I32(p.kind);
    } else if (p.size == 44) {
      w.FixedText(p.name.substr(0, 15), 16);
      w.I32(p.kind);
    } else if (p.size == 28) {
      w.I32(p.kind);
    }
    Chunk(out, kPerso, w);
    for (const WamAnimationSpec& a : p.animations) Animation(out, a);
  }
  if (layout.end) AppendWamChunk(out, kWamTagEnd, {});
  for (const WamRawChunk& c : layout.after) AppendWamChunk(out, c.tag, c.payload);
  return out;
}

// Corners are unit directions, with yaw 0 and pitch 0 giving (1, 0, 0).
std::vector<std::array<float, 3>> WamSquareZone(float yaw, float pitch, float half) {
  auto dir = [](float y, float p) {
    return std::array<float, 3>{std::cos(p) * std::cos(y), std::sin(p), std::cos(p) * std::sin(y)};
  };
  std::vector<std::array<float, 3>> pts = {dir(yaw - half, pitch - half), dir(yaw + half, pitch - half),
                                           dir(yaw + half, pitch + half), dir(yaw - half, pitch + half)};
  // Order the corners so that each edge's cross product points inwards.
  const auto c = dir(yaw, pitch);
  const auto& a = pts[0];
  const auto& b = pts[1];
  const float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // One edge decides for all four, since reversing the list flips every edge. At yaw 0 and pitch 0
  // the first edge's product with the centre is negative, so the list is reversed. The references
  // a and b point into pts and hold other corners afterwards.
  if (cross[0] * c[0] + cross[1] * c[1] + cross[2] * c[2] < 0.0f) pts = {pts[3], pts[2], pts[1], pts[0]};
  return pts;
}

// Views keep the order of the ids, repeats included: 12 becomes "vue12". An empty list leaves a
// place without views.
WamLayout WamViewsScene(const std::vector<int32_t>& ids) {
  WamLayout layout;
  WamLieuSpec lieu{"lieu", 1, {}, {}};
  for (int32_t id : ids) {
    WamVueSpec v;
    v.name = "vue" + std::to_string(id);
    v.id = id;
    lieu.vues.push_back(v);
  }
  layout.lieux.push_back(lieu);
  return layout;
}

}  // namespace fixtures
