// Navigation: the state of the move under way (current place, view and zones, the next view, a
// scene to load first, the arrival angles), the click dispatcher that turns a click on a zone into
// the scenario's variables and a move, and the table of zone states the scenario changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenario/wam.h"

struct ZorNavState {
  bool autoTurnRunning = false;  // a camera auto-turn runs
  bool moveDone = false;         // the move's turn has ended: the driver makes the change
  int32_t clickedSlot = -1;      // animation slot clicked, -1 none
  bool clickPending = false;     // the panorama mouse's click flags
  bool rightClickPending = false;
  bool quickClick = false;
  int32_t zoom = 0;              // transition options set by TRANSITIONVUE
  int32_t crossFade = 0;
  float arrivalYaw = 0.0f;
  float arrivalPitch = 0.0f;
  WamLieu* currentLieu = nullptr;  // always the loaded scene's first place
  WamVue* currentVue = nullptr;
  WamZclic* zones = nullptr;            // the zones of the view last entered
  WamZclic* zoneUnderCentre = nullptr;
  WamVue* nextVue = nullptr;            // the view to enter when the move is done
  std::string pendingScene;             // a scene to load before entering the next view
  int32_t pendingVue = 0;
  int32_t departVue = 0;                // the view a move into another scene started from
};

ZorNavState& ZorNav_State();
bool ZorNav_IsAutoTurnRunning();

void ZorNav_MainInit();
void ZorNav_MainClose();
// Forgets every pointer into the loaded scene (before a new one replaces it).
void ZorNav_ForgetScene();

void ZorNav_GereClicZone();
void ZorNav_GoDestination(WamZclic* zone);
void ZorNav_ClicLien(WamZclic* zone);

// Zone states: rows of (zone number, view, state, kind), in the order they were first recorded.
// The table holds kZoneTableRows rows: a further distinct row is refused with a warning, so every
// table a save records can be loaded back.
inline constexpr size_t kZoneTableRows = 128;
struct ZoneStateRow {
  int32_t zone = 0;
  int32_t vue = 0;
  int32_t state = 0;  // 1 enabled, 0 disabled
  int32_t kind = 0;   // without the disabling offset
};
void ZorNav_ClearZoneTable();
void ZorNav_SetZoneState(int32_t zone, int32_t kind, int32_t vue, int32_t state);
bool ZorNav_TestZoneState(int32_t zone, int32_t kind, int32_t vue);
const std::vector<ZoneStateRow>& ZorNav_GetZoneTable();
