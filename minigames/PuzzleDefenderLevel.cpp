#include "minigames/PuzzleDefenderLevel.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "minigames/PuzzleDefender.h"

namespace {

// Items of one kind kept from a level: every frame moves and draws them all (its hit tests are
// indexed). A real level holds a few hundred over its eight screens; 32,768 leaves a wide margin.
constexpr size_t kDefenderLevelMostItems = 32768;
// A level at that cap for each of its three kinds, about a hundred bytes an item block, is 10 MB.
constexpr uint64_t kDefenderLevelMaxBytes = uint64_t{12} << 20;

DefenderLevel g_level;

// Appends an item while its list is below the cap, else counts it as left out.
template <typename Item>
void Keep(std::vector<Item>& list, const Item& item, size_t& leftOut) {
  if (list.size() < kDefenderLevelMostItems)
    list.push_back(item);
  else
    ++leftOut;
}

bool IsCommentOrEmpty(const CString& line) { return line.IsEmpty() || line[0] == '\''; }

// A number of the line; a value too large for a float, or otherwise not finite, would poison the
// game's arithmetic, so the field keeps what it held. A missing value reads as 0.
void ReadFloat(CString& line, float& field, const char* key, const char* fileName, double scale = 1.0) {
  float value = 0.0f;
  line >> value;
  if (!std::isfinite(value)) {
    ZorError_Warning("PuzzleDefender_ReadLevel() : valeur non finie pour %s dans %s.", key, fileName);
    return;
  }
  field = static_cast<float>(static_cast<double>(value) * scale);
}

void ReadInt(CString& line, int& field) { line >> field; }

// Takes the block's lines up to a line that is exactly "[End]", handing each key and the rest of
// its line to `apply`. A block left open ends with the text.
template <typename Apply>
void ReadBlock(CString& text, Apply apply) {
  CString line;
  while (!text.IsEnd()) {
    text.GetEndOfLine(line);
    if (static_cast<const std::string&>(line) == "[End]") return;
    if (IsCommentOrEmpty(line)) continue;
    const std::string key = line.GetToken();
    apply(key, line);
  }
}

// Keys shared by the three kinds of item.
template <typename Item>
bool ReadItemKey(const std::string& key, CString& line, Item& item, const char* fileName) {
  if (key == "Pos") {
    ReadFloat(line, item.x, "Pos", fileName);
    ReadFloat(line, item.y, "Pos", fileName);
  } else if (key == "Frame") {
    ReadFloat(line, item.frame, "Frame", fileName);
  } else if (key == "Frames") {
    ReadInt(line, item.frames);
  } else if (key == "VitesseAnim") {
    ReadFloat(line, item.vitesseAnim, "VitesseAnim", fileName);
  } else {
    return false;
  }
  return true;
}

// Keys of a shooter: its timer, in seconds, or in milliseconds for a god.
template <typename Shooter>
void ReadShooterKey(const std::string& key, CString& line, Shooter& s, const char* fileName, double intervalScale) {
  if (key == "IntervalleTir") {
    ReadFloat(line, s.intervalleTir, "IntervalleTir", fileName, intervalScale);
  } else if (key == "TempsDernierTir") {
    ReadFloat(line, s.tempsDernierTir, "TempsDernierTir", fileName);
  } else if (key == "Probabilite") {
    ReadInt(line, s.probabilite);
  }
}

}  // namespace

DefenderLevel& PuzzleDefender_Level() { return g_level; }

void PuzzleDefender_ResetLevel(DefenderLevel& level) {
  level.deviants.clear();
  level.energies.clear();
  level.powerUps.clear();
  for (DefenderDieu& god : level.dieux) {
    god.life = 100.0f;
    god.fight = false;
    god.attractor = {0.01f, 0.0f, 0.0f};
  }
}

void PuzzleDefender_LoadLevel() {
  PuzzleDefender_ResetLevel(g_level);
  DefenderState& state = PuzzleDefender_State();
  state.scrollSpeed = 40.0f;
  state.terrainScreens = 8;
  PuzzleDefender_ReadLevel("level_01.ini");
}

void PuzzleDefender_ParseLevel(CString& text, DefenderLevel& level, const char* fileName) {
  CString line;
  size_t leftOut = 0;
  while (!text.IsEnd()) {
    text.GetEndOfLine(line);
    if (IsCommentOrEmpty(line)) continue;
    const std::string section = line.GetToken();
    if (section == "[Deviant]") {
      DefenderDeviant d;
      ReadBlock(text, [&](const std::string& key, CString& values) {
        if (!ReadItemKey(key, values, d, fileName)) ReadShooterKey(key, values, d, fileName, 1.0);
      });
      Keep(level.deviants, d, leftOut);
    } else if (section == "[Energie]") {
      DefenderEnergie e;
      ReadBlock(text, [&](const std::string& key, CString& values) { ReadItemKey(key, values, e, fileName); });
      Keep(level.energies, e, leftOut);
    } else if (section == "[PowerUp]") {
      DefenderPowerUp p;
      ReadBlock(text, [&](const std::string& key, CString& values) {
        if (ReadItemKey(key, values, p, fileName) || key != "Type") return;
        const std::string word = values.GetToken();
        if (word == "Life") {
          p.type = kDefenderLife;
        } else if (word == "Bombe") {
          p.type = kDefenderBombe;
        } else if (word == "MegaBombe") {
          p.type = kDefenderMegaBombe;
        }
      });
      Keep(level.powerUps, p, leftOut);
    } else if (section == "[Dieu]") {
      // An unknown god reads no block: its lines are then taken one by one here and ignored.
      const std::string name = line.GetToken();
      for (int g = 0; g < 3; ++g) {
        if (name != kDefenderGodNames[g]) continue;
        DefenderDieu& god = level.dieux[g];
        ReadBlock(text, [&](const std::string& key, CString& values) {
          if (key == "Pos") {
            ReadFloat(values, god.x, "Pos", fileName);
            ReadFloat(values, god.y, "Pos", fileName);
          } else {
            ReadShooterKey(key, values, god, fileName, 0.001);
          }
        });
        break;
      }
    }
  }
  if (leftOut != 0)
    ZorError_Warning("PuzzleDefender_ReadLevel() : %s : %zu objets ignores, au plus %zu de chaque sorte.", fileName,
                     leftOut, kDefenderLevelMostItems);
}

void PuzzleDefender_ReadLevel(const CString& name) {
  CString text;
  ZorFile_LoadTextFile(ZorFile_GetPuzzlesPath(name), text, kDefenderLevelMaxBytes);
  PuzzleDefender_ParseLevel(text, g_level, name.c_str());
}
