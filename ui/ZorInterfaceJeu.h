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
void ZorInterfaceJeu_CloseChooseSujet();
// The interface's sprite bank (the stand-in opens none).
SprBankHandle ZorInterfaceJeu_GetSprBank();
