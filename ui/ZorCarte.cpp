#include "ui/ZorCarte.h"

#include "app/StandIn.h"
#include "app/ZorMain.h"

void ZorCarte_Start() { StandIn_Record("carte", "ZorCarte_Start()"); }

bool ZorCarte_Continue() { return false; }

void ZorCarte_Close() {
  StandIn_Record("carte", "ZorCarte_Close()");
  ZorMain_SetMode(3);
}
