// The followers: characters who travel with the player, kept in the order the scenario added them
// (a name may be there more than once), drawn as a row of portraits along the top of the screen,
// and, while enabled, hit by a click (which opens their topics from the inventory).
#pragma once

#include <string>
#include <vector>

#include "app/CString.h"
#include "ui/ZorSpr.h"

struct Suiveur {
  CString name;           // the character's name in the name table
  int32_t firstSprite = 0;   // drawn while disabled; its pixels answer clicks
  int32_t secondSprite = 0;  // drawn while enabled
  bool enabled = false;
};

void ZorSuiveur_MainInit();
void ZorSuiveur_MainClose();
// Closes the held bank and opens the path ("suiveurs.spr" of each world).
void ZorSuiveur_SetSprBank(const std::string& path);
SprBankHandle ZorSuiveur_GetSprBank();

// The follower commands, each given the value text of its set line: the name is the first token of
// its first line. Add appends the character disabled, with parameters 1 and 2 of its entry as
// sprites (while the list holds fewer than 64); Kill, Enable and Disable act on every follower of
// exactly that name.
void ZorSuiveur_Add(const std::string& text);
void ZorSuiveur_Kill(const std::string& text);
void ZorSuiveur_Enable(const std::string& text);
void ZorSuiveur_Disable(const std::string& text);
void ZorSuiveur_Clear();
// The name a command text gives (its first token of its first line).
CString ZorSuiveur_ReadName(const std::string& text);

// Draws the row at (30 + 70 k, 30) (sprite target set by the caller).
void ZorSuiveur_Aff();
// The name of the first enabled follower under the mouse, "" when none.
CString ZorSuiveur_GetClicked();
const std::vector<Suiveur>& ZorSuiveur_GetList();
