#include "scenario/ZorSave.h"

#include "app/Format.h"
#include "app/StandIn.h"

void Interp_QuickSave(int n) { StandIn_Record("sauvegardes", FormatText("Interp_QuickSave(%d)", n)); }
void Interp_QuickLoad(int n) { StandIn_Record("sauvegardes", FormatText("Interp_QuickLoad(%d)", n)); }
