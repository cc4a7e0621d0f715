// Stand-in for dialogue mode until it is built: a dialogue "starts" by entering the dialogue mode
// and ends on the next frame (ZorDial_Continue gives false, ZorDial_Close resumes the script), so
// no script waits for ever. The player-character names are kept as the module keeps them.
#pragma once

#include <string>

#include "app/CString.h"

void ZorDial_Start(int dialogue, bool voiceOver, bool light, int attenuation);
bool ZorDial_Continue();
void ZorDial_Close();
// Numbers of the running dialogue and reply; -1 outside a dialogue (the stand-in's reply is 0).
int ZorDial_GetNoDial();
int ZorDial_GetNoReplique();
void ZorDial_PlayVoice(int dialogue, int reply, int red, int green, int blue, int play);

// Player-character names: at most 100; adding ignores case for duplicates, the others compare
// exactly.
bool ZorDial_AddPersoJoueur(const std::string& name);
bool ZorDial_RemovePersoJoueur(const std::string& name);
bool ZorDial_HasPersoJoueur(const std::string& name);
int ZorDial_GetPersoJoueurIndex(const std::string& name);
std::string ZorDial_GetPersoJoueur(int index);
// The hero's name becomes `name`; PLAYERNAME = its index in the table.
void ZorDial_SetPlayerName(const std::string& name);
const std::string& ZorDial_GetPlayerName();
void ZorDial_ClearPersoJoueurs();

// The one video subtitle the display draws at each present (font 1 the special font, 0 the
// default one). The stand-in keeps it as the module keeps it; nothing draws it yet.
struct ZorDialSousTitre {
  CString text;
  int red = 255, green = 255, blue = 255;
  int font = 0;
  bool shown = false;
};
void ZorDial_SetSousTitre(const CString& text, int red, int green, int blue, int font);
void ZorDial_ClearSousTitre();
const ZorDialSousTitre& ZorDial_GetSousTitre();

// Stand-in for the dialogue engine's class-wide texts: no reply text is loaded yet, so every
// text is empty (the call is recorded).
class CDialogue {
 public:
  static CString GetTextFromDial(int dialogue, int reply);
};
