// Stand-in for the in-game interface until it is built: the object in hand is the scenario's
// OBJETENMAIN; the inventory and topic-chooser modes close at once.
#pragma once

#include "ui/ZorSpr.h"

void ZorInterfaceJeu_SetObjetEnMain(int id);
void ZorInterfaceJeu_ClearObjetEnMain();
void ZorInterfaceJeu_Continue();
// Whether the inventory or the topic chooser is open (the stand-in never opens them).
bool ZorInterfaceJeu_IsInventaireOpen();
bool ZorInterfaceJeu_IsChooseSujetOpen();
void ZorInterfaceJeu_CloseInventaire();
// The inventory (mode 8) and the topic chooser (mode 9) for the character in CLICPERSO.
void ZorInterfaceJeu_OpenInventaire();
void ZorInterfaceJeu_OpenChooseSujet();
void ZorInterfaceJeu_CloseChooseSujet();
// The interface's sprite bank (the stand-in opens none).
SprBankHandle ZorInterfaceJeu_GetSprBank();
// The panorama's centre: the object in hand, and the cursor for a zone kind or slot type with the
// sprite mark.
void ZorInterfaceJeu_AffObjetEnMainCentre();
void ZorInterfaceJeu_AffCurseurCentre(int kind, int mark);
// Reopens the interface's sprite bank (after a scene load or a display change).
void ZorInterfaceJeu_MainInit();
// The mini-games' cursor: sprite n of a bank, drawn at the mouse position (the stand-in draws
// nothing).
void ZorInterfaceJeu_SetCurseur(const SprBankHandle& bank, int n);
void ZorInterfaceJeu_AffCurseur();
