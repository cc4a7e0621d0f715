// Conversation topics: for every character of the name table the topics it offers, each with an
// enabled flag, changed by the scenario (CREATESUJ, ENABLESUJ, DISABLESUJ, KILLSUJ, CLEARSUJ); the
// topic chooser's drawing and hit test, and the run of the scenario's blocks after a choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"
#include "ui/ZorSpr.h"

struct SujetEntry {
  int32_t nbSprite = -1;  // the topic's number, which is its icon number
  int32_t id = -1;        // its index in "#SUJETS#"
  bool etat = true;       // enabled
};

inline constexpr int kSujetsPerCharacter = 16;
struct PersoSujets {
  int32_t count = 0;
  SujetEntry entries[kSujetsPerCharacter];
};

inline constexpr int kSujetCharacters = 256;
PersoSujets* ZorSujet_GetTable();

void ZorSujet_MainInit();
void ZorSujet_MainClose();
void ZorSujet_Reset();

// The topic icon bank for the drawing surface's width (640, 800 or 1024), from the base name
// "...suj01.spr"; ReloadBank opens it again for the width of the screen now, with that width's
// layout.
void ZorSujet_SetBank(const char* name);
void ZorSujet_LoadBank();
void ZorSujet_ReloadBank();
struct ZorSujetLayout {
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t frameSprite = 30;
};
const ZorSujetLayout& ZorSujet_GetLayout();
const SprBankHandle& ZorSujet_GetBank();
const CString& ZorSujet_GetBankName();

// Each takes the command's value text: character, topic, topic, ... ")".
void ZorSujet_Create(const char* text);
void ZorSujet_Enable(const char* text);
void ZorSujet_Disable(const char* text);
void ZorSujet_Kill(const char* text);

// Draws the chooser of the character in CLICPERSO.
void ZorSujet_AffChooser();
// The topic under a pending click (its number), -1 without a click, -2 for a click on no topic.
int32_t ZorSujet_GereClic();
// The grid cell under the game cursor, counted down each column first (by columns) or along each
// row; -1 outside the grid.
int32_t ZorSujet_HitCell(int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight, int32_t columns,
                         int32_t rows, bool byColumns);
// Where the chooser's first column was last drawn.
void ZorSujet_GetChooserPosition(int32_t* x, int32_t* y);
// Runs every satisfied condition block after the initial block, in turn.
void ZorSujet_RunScenario();

// The topic block of a save file: its first line, then the characters holding topics.
inline constexpr const char* kSujetSaveFirstLine = "//== Sauvegarde des dialogues ==";
// Appends the block's lines (each ended by a line feed) to `out`.
void ZorSujet_Save(std::string& out);
// A save's block as read back: the table is reset, then each record takes its saved topics.
struct SujetSaveRecord {
  int32_t perso = 0;  // 0 to kSujetCharacters - 1
  int32_t count = 0;  // 0 to kSujetsPerCharacter
  SujetEntry entries[kSujetsPerCharacter];
};
void ZorSujet_Load(const std::vector<SujetSaveRecord>& records);
