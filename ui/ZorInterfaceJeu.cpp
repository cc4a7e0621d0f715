#include "ui/ZorInterfaceJeu.h"

#include <cstdio>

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

SprBankHandle ZorInterfaceJeu_GetSprBank() { return SprBankHandle(); }

void ZorInterfaceJeu_OpenInventaire() {
  StandIn_Record("interface", "ZorInterfaceJeu_OpenInventaire()");
  ZorInterfaceJeu_ClearObjetEnMain();
  ZorMain_SetMode(8);
}

void ZorInterfaceJeu_OpenChooseSujet() {
  StandIn_Record("interface", "ZorInterfaceJeu_OpenChooseSujet()");
  ZorMain_SetMode(9);
}

void ZorInterfaceJeu_CloseChooseSujet() {
  StandIn_Record("interface", "ZorInterfaceJeu_CloseChooseSujet()");
  ZorMain_SetMode(3);
}

void ZorInterfaceJeu_AffObjetEnMainCentre() { StandIn_Record("interface", "ZorInterfaceJeu_AffObjetEnMainCentre()"); }

void ZorInterfaceJeu_AffCurseurCentre(int kind, int mark) {
  // Called every panorama frame: recorded without allocating.
  char call[64];
  std::snprintf(call, sizeof call, "ZorInterfaceJeu_AffCurseurCentre(%d, %d)", kind, mark);
  StandIn_Record("interface", static_cast<const char*>(call));
}

void ZorInterfaceJeu_MainInit() { StandIn_Record("interface", "ZorInterfaceJeu_MainInit()"); }

void ZorInterfaceJeu_SetCurseur(const SprBankHandle& bank, int n) {
  StandIn_Record("interface", FormatText("ZorInterfaceJeu_SetCurseur(%s, %d)", bank.c_str(), n));
}

// Every mini-game frame: recorded without allocating.
void ZorInterfaceJeu_AffCurseur() { StandIn_Record("interface", "ZorInterfaceJeu_AffCurseur()"); }
