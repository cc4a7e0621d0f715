// The dialogue mode: loads the dialogue files at start-up, starts a conversation for the scenario
// (DIAL) or the map screen, steps it every frame in game mode 6 (or, for a light conversation,
// from the caller's own loop), closes it and lets the scenario go on. It also keeps the video
// subtitle, the three voice-over lines of PLAYVOICE and the player-character names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"

class CDialogue;
class CDirectDrawSurface;

// The largest dialogue files read (a larger one is refused, before it is read, with one warning
// naming it and its cap). dial.txt holds every spoken line of the game with its subtitle, some
// thousand lines of a few hundred bytes; info.txt a few lines for each of some dozen characters;
// com.txt a line of numbers for each choice. Each cap is many times what a game needs.
inline constexpr uint64_t kDialTxtMaxBytes = uint64_t{8} << 20;
inline constexpr uint64_t kInfoTxtMaxBytes = uint64_t{1} << 20;
inline constexpr uint64_t kComTxtMaxBytes = uint64_t{1} << 20;

void ZorDial_MainInit();
void ZorDial_MainClose();
// Reads dial.txt of the subtitle language again (its replies replace the ones it names; the
// choices com.txt gave them are dropped).
void ZorDial_LoadDialTexts();

// The three dialogue files, from their text: the character file (info.txt, whose `path` names it
// in the end-of-file error), the dialogue texts (dial.txt) and the choices (com.txt).
void ZorDial_ReadPersos(CString text, const CString& path);
void ZorDial_ReadDialTexts(CString text);
void ZorDial_ReadChoix(CString text);

void ZorDial_Start(int32_t noDial, bool voixOff, bool light, int32_t attenuation);
bool ZorDial_Continue();
void ZorDial_Close();
// Whether a conversation runs, and whether it is a light one (stepped by its caller).
bool ZorDial_IsRunning();
bool ZorDial_IsLight();
// The conversation that runs, null when none.
CDialogue* ZorDial_GetDialogue();

void ZorDial_DisplayText(CDirectDrawSurface& surface);
void ZorDial_AffSousTitres(CDirectDrawSurface& surface);
// The one video subtitle the display draws at each present (font 1 the special font, 0 the
// default one), set by the cut-scene player.
struct ZorDialSousTitre {
  CString text;
  int red = 255, green = 255, blue = 255;
  int font = 0;
  bool shown = false;
};
void ZorDial_SetSousTitre(const CString& text, int red, int green, int blue, int font);
void ZorDial_ClearSousTitre();
const ZorDialSousTitre& ZorDial_GetSousTitre();

void ZorDial_PlayVoice(int32_t noDial, int32_t noRep, int32_t red, int32_t green, int32_t blue, int32_t play);
void ZorDial_ClearVoices();
struct ZorDialVoice {
  CString text;
  CString sound;
  int32_t red = 255;
  int32_t green = 255;
  int32_t blue = 255;
  bool active = false;
};
inline constexpr int kZorDialVoices = 3;
const ZorDialVoice& ZorDial_GetVoice(int slot);

// Player-character names: at most 100; adding ignores case for duplicates, the others compare
// exactly.
bool ZorDial_AddPersoJoueur(const std::string& name);
bool ZorDial_RemovePersoJoueur(const std::string& name);
bool ZorDial_HasPersoJoueur(const std::string& name);
int ZorDial_GetPersoJoueurIndex(const std::string& name);
// The name at `index`; outside the table, the empty text and a warning.
std::string ZorDial_GetPersoJoueur(int index);
// The whole table, in order.
const std::vector<std::string>& ZorDial_GetPersoJoueurs();
// The hero's name becomes `name`; PLAYERNAME = its index in the table.
void ZorDial_SetPlayerName(const std::string& name);
const std::string& ZorDial_GetPlayerName();
// Empties the table, and the hero's name is "HERO" again.
void ZorDial_ClearPersoJoueurs();

// While a conversation runs, the dialogue and reply numbers taken at its start; -1 otherwise.
int32_t ZorDial_GetNoDial();
int32_t ZorDial_GetNoReplique();
const CString& ZorDial_GetVoiceName();

// For the debug screen.
int32_t ZorDial_DebugGetEtat();
double ZorDial_DebugGetTimer1();
double ZorDial_DebugGetTimer2();
double ZorDial_DebugGetTimer3();
double ZorDial_DebugGetTimer4();
double ZorDial_DebugGetTimer5();
double ZorDial_DebugGetFrameTime();
