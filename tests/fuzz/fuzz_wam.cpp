// Scene files over arbitrary bytes: the reader stays within its input, every record it makes is
// linked inside the scene, and texts stay terminated within their fields.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/DebugStream.h"
#include "scenario/Z3d.h"
#include "scenario/wam.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/WamWriter.h"

namespace {

void Quiet(const char*) {}
void Check(bool ok) {
  if (!ok) std::abort();
}

// Fills one scene with as many kinds of record as possible, nearly all on the first view of the
// first place, so that mutations start from bytes that already reach those branches of the reader.
fixtures::WamLayout Rich() {
  fixtures::WamLayout s = fixtures::WamViewsScene({1, 2});
  s.infoLong = true;
  s.before = {fixtures::WamPathChunk(0xDEC0DE15, "C:\\scenar\\")};
  s.sons = {{3, "vent", 1, 2, 3, 0, 0, {100, 0, 0, 0}, {"v.wav", "", "", ""}}};
  // One zone has a name and a square outline, the other has neither, so the zone calls also meet
  // an empty shape.
  s.lieux[0].vues[0].zones = {{1, 2, "porte", false, fixtures::WamSquareZone(0, 0, 0.2f)}, {3, 0, "", true, {}}};
  s.lieux[0].vues[0].destinations = {{"traj.bik", 2, 0, 1, 0.1f, 0.2f, 0.3f, 0.4f, {"GUIDE"}}};
  s.lieux[0].vues[0].bruitages = {{3, 50.0f, {}}};
  s.lieux[0].liens = {{0, 1, 4, "autre.wam"}};
  fixtures::WamPersoSpec p;
  p.prefix = "ab";
  p.name = "GUIDE";
  // The digits are 17 characters, the longest text that the nextNumber check in the target lets
  // through.
  p.animations = {{'n', 1, 1, 0, 0, 0, 0, 0, 0, 'n', "12345678901234567", 48, {}},
                  {.state = 'w', .number = 2, .vue = 1, .size = 40}};
  s.persos = {p};
  return s;
}

}  // namespace

// The second seed has a different header and a view in the short form, which the first does not
// use.
ZOR_FUZZ_SEEDS {
  fixtures::WamLayout old = fixtures::WamViewsScene({1});
  old.header = "WAM  2.50";
  old.lieux[0].vues[0].shortForm = true;
  return {fixtures::WamBytes(Rich()), fixtures::WamBytes(old)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  // A copy of the exact size, so that any read past the input is caught.
  std::vector<uint8_t> bytes(data, data + size);
  // A null scene is a refused input and a valid outcome; the checks concern only scenes that were
  // made.
  const auto scene = wam_read_scene(bytes.data(), bytes.size(), "fuzz.wam");
  if (!scene) return 0;
  // memchr stops at the end of the field, so a header without a terminator fails here and is not
  // read beyond.
  Check(std::memchr(scene->header, '\0', sizeof scene->header) != nullptr);
  // Following each list to its null end is a test in itself: a link that leads out of the scene is
  // dereferenced here.
  for (const WamLieu* l = scene->firstLieu; l; l = l->next)
    for (const WamVue* v = l->firstVue; v; v = v->next) {
      // A name that fills its field with no terminator measures at least the field's size and
      // fails.
      Check(std::strlen(v->name) < sizeof v->name);
      for (const WamZclic* z = v->firstZclic; z; z = z->next) {
        Check(std::strlen(z->name) < sizeof z->name);
        float yaw, pitch;
        // The results are not compared with anything; the three zone calls are made for the reads
        // they do on whatever points the file gave.
        z3d_angles_zone(z, &yaw, &pitch);
        (void)z3d_dans_zone(CVector3(1, 0, 0), z);
        (void)z3d_convexe(z);
      }
    }
  for (const WamPerso* p = scene->firstPerso; p; p = p->next)
    for (const WamAnimation* a = p->firstAnimation; a; a = a->next) Check(std::strlen(a->nextNumber) < 18);
  return 0;
}
