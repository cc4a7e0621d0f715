// Navigation: the state of the move under way (current place, view and zones, the next view, a
// scene to load first, the arrival angles), the click dispatcher that turns a click on a zone into
// the scenario's variables and a move, and the table of zone states the scenario changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenario/wam.h"

// A click's move to a doorway (kind 1) or a link into another scene (kind 2): the zone clicked and
// NEXTVUE as the click's blocks left it, before the move's set-up used it up. Kind 0: none.
struct ZorNavWalk {
  int32_t zone = 0;
  int32_t kind = 0;
  int32_t nextVue = 0;
};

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
  ZorNavWalk walk;                      // the click's move to its doorway or link, while under way
  ZorNavWalk resumeWalk;                // a loaded game's move, to take up again in view `resumeVue`
  int32_t resumeVue = 0;
};

ZorNavState& ZorNav_State();
bool ZorNav_IsAutoTurnRunning();

void ZorNav_MainInit();
void ZorNav_MainClose();
// Forgets every pointer into the loaded scene (before a new one replaces it), and the moves in it.
void ZorNav_ForgetScene();

void ZorNav_GereClicZone();
void ZorNav_GoDestination(WamZclic* zone);
void ZorNav_ClicLien(WamZclic* zone);

// The click's move while it is on its way (its turn, or the change not yet made); none otherwise.
// A save made then records it, so that its load goes where this game was going.
const ZorNavWalk* ZorNav_WalkUnderWay();
// The move is over (its view entered, or given up): nothing is on its way any more.
void ZorNav_EndWalk();
// A load's walk: taken up again, from the camera as it is, by ZorNav_ResumeWalk once view `vue` is
// the current view, without the click's blocks (their effects are in the save).
void ZorNav_ResumeWalkInVue(int32_t vue, const ZorNavWalk& walk);
// Takes up that walk when the panorama plays: in view `vue`, nothing on its way, no script waiting.
// It is given up when another move has started or the game is in another view.
void ZorNav_ResumeWalk();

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
