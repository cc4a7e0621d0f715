// The in-game interface over the panorama: the inventory (game mode 8) with its fading bar and
// close-ups, the topic chooser (game mode 9), the cursor with its animated centre forms, the
// object in hand, and the followers' row while neither mode is open.
#pragma once

#include "ui/ZorSpr.h"

void ZorInterfaceJeu_InitModule();
// (Re)opens "Interface.spr"; also after a display change and the mini-games' interface reload.
void ZorInterfaceJeu_MainInit();
void ZorInterfaceJeu_MainClose();
SprBankHandle ZorInterfaceJeu_GetSprBank();

void ZorInterfaceJeu_OpenInventaire();
void ZorInterfaceJeu_CloseInventaire();
bool ZorInterfaceJeu_IsInventaireOpen();
// The topic chooser for the character in CLICPERSO.
void ZorInterfaceJeu_OpenChooseSujet();
void ZorInterfaceJeu_CloseChooseSujet();
bool ZorInterfaceJeu_IsChooseSujetOpen();

// The frame of modes 8 and 9; the view driver also calls it every panorama frame, after the view
// is drawn and before it is shown.
void ZorInterfaceJeu_Continue();

void ZorInterfaceJeu_SetCurseur(const SprBankHandle& bank, int sprite);
// No cursor, empty hand.
void ZorInterfaceJeu_ClearCurseur();
// Draws the cursor at the mouse; false when there is none.
bool ZorInterfaceJeu_AffCurseur();
// The animated cursor for a zone kind or a slot's click action (action) and what lies under the
// centre (kind: 0 a zone, 1 an object, 2 a character), at the centre or centred on (x, y).
void ZorInterfaceJeu_AffCurseurCentre(int action, int kind);
void ZorInterfaceJeu_AffCurseurZone(int action, int kind, int x, int y);
// The interface as a game starts with it, whatever the game before it left: no inventory or
// topic chooser open, no bar fading, the centre cursor's animation at its first frame, its next
// step timed from now.
void ZorInterfaceJeu_ResetGame();

void ZorInterfaceJeu_SetObjetEnMain(int id);
void ZorInterfaceJeu_ClearObjetEnMain();
bool ZorInterfaceJeu_AffObjetEnMainCentre();
bool ZorInterfaceJeu_AffObjetEnMain(int x, int y);

// The module's state, for the modules around it and for tests.
struct ZorInterfaceJeuView {
  SprBankHandle cursorBank;
  int cursorSprite = -1;
  SprBankHandle handBank;
  int handSprite = -1;
  int closeUpObject = -1;
  SprBankHandle closeUpBank;
  int previousMode = 0;
  float barOpacity = 0.0f;
  int cursorFirst = 0, cursorEnd = 0, cursorFrame = 0;
};
ZorInterfaceJeuView ZorInterfaceJeu_GetView();
