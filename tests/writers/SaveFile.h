// Writer of saved games: the text of a save file from a described state, line by line as the game
// writes it (lines end with LF, numbers in decimal, the camera with six decimals).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

struct SaveTopic {
  int32_t etat = 1;
  int32_t id = 0;
  int32_t nbSprite = 0;
};
struct SavePerso {
  int32_t perso = 0;
  std::vector<SaveTopic> topics;
};
struct SaveHideEntry {
  int32_t id = 0, type = 1, etat = 0;
};
struct SaveZoneRow {
  int32_t id = 0, type = 0, vue = 0, etat = 0;
};

struct SaveFileState {
  int32_t disc = 1;
  std::string dateAndTime = "12/14/26 18:30:05";
  std::string wam = "village.wam";
  int32_t monde = 1;
  int32_t vue = 1;
  int32_t chapitre = 0;
  std::vector<int32_t> vars = std::vector<int32_t>(300, 0);
  // Lines written in place of a variable's number (slot -> text).
  std::map<int, std::string> varText;
  std::vector<std::pair<int32_t, int32_t>> flags;  // index, value
  std::vector<std::string> objects;
  std::vector<SavePerso> topics;
  std::vector<SaveHideEntry> hide;
  std::vector<SaveZoneRow> zones;
  std::string sprPleinEcran;
  std::optional<std::array<float, 4>> quat;  // x, y, z, w; no lines when absent
  // A click's move under way: its zone's number and kind, in the trailing part; no lines when absent.
  std::optional<std::array<int32_t, 2>> walk;
};

std::string SaveFileText(const SaveFileState& state);

// A state with every part set, for round trips, fuzz seeds and benchmarks (objects and topics of
// the sample name table, views of a scene holding views 1 to 9).
SaveFileState FullSaveState();

}  // namespace fixtures
