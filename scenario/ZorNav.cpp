#include "scenario/ZorNav.h"

namespace {
ZorNavState g_state;
}

ZorNavState& ZorNav_State() { return g_state; }
bool ZorNav_IsAutoTurnRunning() { return g_state.autoTurnRunning; }
