// Stand-in for the navigation and panorama-mouse state until the view driver is built: the flags
// the scenario reads and clears, kept as plain state that tests set.
#pragma once

#include <cstdint>

struct ZorNavState {
  bool autoTurnRunning = false;  // a camera auto-turn runs
  bool moveDone = false;
  int32_t clickedSlot = -1;      // animation slot clicked, -1 none
  bool clickPending = false;     // the panorama mouse's click flags
  bool rightClickPending = false;
  bool quickClick = false;
  int32_t nextVue = -1;          // the view driver's next view, -1 none
  int32_t zoom = 0;              // transition options set by TRANSITIONVUE
  int32_t crossFade = 0;
};

ZorNavState& ZorNav_State();
bool ZorNav_IsAutoTurnRunning();
