#include "ui/ZorInterfaceJeu.h"

#include "app/Format.h"
#include "app/StandIn.h"
#include "app/ZorMain.h"
#include "scenario/InterpVars.h"

void ZorInterfaceJeu_SetObjetEnMain(int id) {
  StandIn_Record("interface", FormatText("ZorInterfaceJeu_SetObjetEnMain(%d)", id));
  Interp_SetVar(InterpVar::kObjetEnMain, id);
}

void ZorInterfaceJeu_ClearObjetEnMain() { Interp_SetVar(InterpVar::kObjetEnMain, 0); }

void ZorInterfaceJeu_Continue() {
  StandIn_Record("interface", "ZorInterfaceJeu_Continue()");
  // Nothing is open to show: back to the panorama.
  ZorMain_SetMode(3);
}

bool ZorInterfaceJeu_IsInventaireOpen() { return false; }
bool ZorInterfaceJeu_IsChooseSujetOpen() { return false; }
void ZorInterfaceJeu_CloseInventaire() { StandIn_Record("interface", "ZorInterfaceJeu_CloseInventaire()"); }
void ZorInterfaceJeu_CloseChooseSujet() { StandIn_Record("interface", "ZorInterfaceJeu_CloseChooseSujet()"); }

SprBankHandle ZorInterfaceJeu_GetSprBank() { return SprBankHandle(); }
