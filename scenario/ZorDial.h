// Stand-in for dialogue mode until it is built: a dialogue "starts" by entering the dialogue mode
// and ends on the next frame (ZorDial_Continue gives false, ZorDial_Close resumes the script), so
// no script waits for ever. The player-character names are kept as the module keeps them.
#pragma once

#include <string>

void ZorDial_Start(int dialogue, bool voiceOver, bool light, int attenuation);
bool ZorDial_Continue();
void ZorDial_Close();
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
