/*
 * Turns a described game state into save text, and supplies a well-filled example state. Sections
 * come in a fixed order, and each list but the variables is preceded by a count taken from its
 * size, so count and entries agree.
 */
#include "tests/writers/SaveFile.h"

#include <cstdio>

namespace fixtures {

namespace {

void Put(std::string& out, const std::string& key, int64_t value) {
  out += key + " = " + std::to_string(value) + "\n";
}

}  // namespace

std::string SaveFileText(const SaveFileState& s) {
  std::string out;
  Put(out, "CurrentCD", s.disc);
  out += "DateAndTime = " + s.dateAndTime + "\n";
  out += "Wam = " + s.wam + "\n";
  Put(out, "Monde", s.monde);
  Put(out, "Vue", s.vue);
  Put(out, "Chapitre", s.chapitre);
  // Variables have no key: the line's position in the block is the slot. A varText entry replaces
  // the whole line, and one for a slot beyond vars is never written.
  for (size_t i = 0; i < s.vars.size(); ++i) {
    const auto text = s.varText.find(static_cast<int>(i));
    out += (text != s.varText.end() ? text->second : std::to_string(s.vars[i])) + "\n";
  }
  Put(out, "NBFlag", static_cast<int64_t>(s.flags.size()));
  // The index itself is the key, so {17, -3} becomes "17 = -3".
  for (const auto& [index, value] : s.flags) Put(out, std::to_string(index), value);
  Put(out, "NBObjet", static_cast<int64_t>(s.objects.size()));
  for (const std::string& name : s.objects) out += name + "\n";
  out += "//== Sauvegarde des dialogues ==\n";
  Put(out, "NBPersoAvecDial", static_cast<int64_t>(s.topics.size()));
  for (const SavePerso& p : s.topics) {
    Put(out, "Perso", p.perso);
    Put(out, "NBSuj", static_cast<int64_t>(p.topics.size()));
    for (const SaveTopic& t : p.topics) {
      Put(out, "Etat", t.etat);
      Put(out, "ID", t.id);
      Put(out, "NBSprite", t.nbSprite);
    }
  }
  Put(out, "NBSpwHideTable", static_cast<int64_t>(s.hide.size()));
  for (const SaveHideEntry& e : s.hide) {
    Put(out, "Id", e.id);
    Put(out, "Type", e.type);
    Put(out, "Etat", e.etat);
  }
  Put(out, "NBZoneTable", static_cast<int64_t>(s.zones.size()));
  for (const SaveZoneRow& z : s.zones) {
    Put(out, "Id", z.id);
    Put(out, "Type", z.type);
    Put(out, "Vue", z.vue);
    Put(out, "Etat", z.etat);
  }
  out += "SprPleinEcran = " + s.sprPleinEcran + "\n";
  if (s.quat) {
    for (int i = 0; i < 4; ++i) {
      // Room enough for the largest float, which needs 39 digits before the point.
      char value[64];
      std::snprintf(value, sizeof value, "%.6f", static_cast<double>((*s.quat)[static_cast<size_t>(i)]));
      out += "Quaternion" + std::to_string(i) + " = " + value + "\n";
    }
  }
  if (s.walk) {
    Put(out, "MarcheZone", (*s.walk)[0]);
    Put(out, "MarcheType", (*s.walk)[1]);
  }
  return out;
}

SaveFileState FullSaveState() {
  SaveFileState s;
  s.disc = 2;
  s.vue = 3;
  s.chapitre = 50;
  // The cast comes before the subtraction, so low slots go negative instead of wrapping: slot 0
  // holds -100, slot 15 holds 5.
  for (size_t i = 0; i < s.vars.size(); ++i) s.vars[i] = static_cast<int32_t>(i * 7) - 100;
  s.flags = {{0, 1}, {17, -3}, {2047, 9}};
  s.objects = {"LAMPE", "CLE"};
  // Each topic is etat, id, nbSprite, in the order the struct declares them.
  s.topics = {{3, {{1, 1, 41}, {0, 2, 42}}}, {7, {{1, 2, 42}}}};
  s.hide = {{4, 1, 0}, {5, 2, 1}};
  s.zones = {{2, 1, 3, 0}, {1, 3, 1, 1}};
  s.sprPleinEcran = "Datas\\spr\\plein.spr";
  // A turn of 45 degrees about y: the sine and cosine of 22.5 degrees.
  s.quat = std::array<float, 4>{0.0f, 0.382683f, 0.0f, 0.923880f};
  return s;
}

}  // namespace fixtures
