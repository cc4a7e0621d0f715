#include "app/ZorCD.h"

#include "app/Format.h"
#include "app/StandIn.h"

void Menu_TestChangeCD(int disc) { StandIn_Record("disques", FormatText("Menu_TestChangeCD(%d)", disc)); }
