// Stand-in for the topics until they are built: the topic table that the scenario's commands
// change is kept as the module keeps it (CREATESUJ, ENABLESUJ, DISABLESUJ, KILLSUJ, CLEARSUJ).
#pragma once

#include <cstdint>

struct SujetEntry {
  int32_t nbSprite = -1;  // the topic's number
  int32_t id = -1;        // its index in "#SUJETS#"
  bool etat = true;       // enabled
};

struct PersoSujets {
  int32_t count = 0;
  SujetEntry entries[16];
};

inline constexpr int kSujetCharacters = 256;
PersoSujets* ZorSujet_GetTable();
void ZorSujet_Reset();

// Each takes the command's value text: character, topic, topic, ... ")".
void ZorSujet_Create(const char* text);
void ZorSujet_Enable(const char* text);
void ZorSujet_Disable(const char* text);
void ZorSujet_Kill(const char* text);
void ZorSujet_SetBank(const char* name);
