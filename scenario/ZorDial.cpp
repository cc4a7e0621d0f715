#include "scenario/ZorDial.h"

#include <vector>

#include "app/Format.h"
#include "app/StandIn.h"
#include "app/TextCase.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"

namespace {

constexpr const char* kModule = "dialogue";
std::vector<std::string> g_names;
std::string g_player;
bool g_running = false;
int g_dialogue = -1;
int g_previousMode = 0;

}  // namespace

void ZorDial_Start(int dialogue, bool voiceOver, bool light, int attenuation) {
  StandIn_Record(kModule, FormatText("ZorDial_Start(%d, %d, %d, %d)", dialogue, voiceOver ? 1 : 0,
                                     light ? 1 : 0, attenuation));
  if (g_running) return;
  g_running = true;
  g_dialogue = dialogue;
  g_previousMode = ZorMain_SetMode(6);
}

bool ZorDial_Continue() { return false; }

int ZorDial_GetNoDial() { return g_running ? g_dialogue : -1; }
int ZorDial_GetNoReplique() { return g_running ? 0 : -1; }

void ZorDial_Close() {
  StandIn_Record(kModule, "ZorDial_Close()");
  if (g_running) {
    g_running = false;
    g_dialogue = -1;
    ZorMain_SetMode(g_previousMode);
  }
  Interp_ResumeScenario(true);
}

void ZorDial_PlayVoice(int dialogue, int reply, int red, int green, int blue, int play) {
  StandIn_Record(kModule, FormatText("ZorDial_PlayVoice(%d, %d, %d, %d, %d, %d)", dialogue, reply, red,
                                     green, blue, play));
}

bool ZorDial_AddPersoJoueur(const std::string& name) {
  for (const std::string& n : g_names)
    if (EqualIgnoringCase(n, name)) return false;
  if (g_names.size() >= 100) return false;
  g_names.push_back(name.substr(0, 255));
  return true;
}

bool ZorDial_RemovePersoJoueur(const std::string& name) {
  for (auto it = g_names.begin(); it != g_names.end(); ++it)
    if (*it == name) {
      g_names.erase(it);
      return true;
    }
  return false;
}

bool ZorDial_HasPersoJoueur(const std::string& name) { return ZorDial_GetPersoJoueurIndex(name) >= 0; }

int ZorDial_GetPersoJoueurIndex(const std::string& name) {
  for (size_t i = 0; i < g_names.size(); ++i)
    if (g_names[i] == name) return static_cast<int>(i);
  return -1;
}

std::string ZorDial_GetPersoJoueur(int index) {
  return index >= 0 && static_cast<size_t>(index) < g_names.size() ? g_names[static_cast<size_t>(index)]
                                                                     : std::string();
}

void ZorDial_SetPlayerName(const std::string& name) {
  g_player = name;
  Interp_SetVar(InterpVar::kPlayerName, ZorDial_GetPersoJoueurIndex(name));
}

const std::string& ZorDial_GetPlayerName() { return g_player; }

void ZorDial_ClearPersoJoueurs() {
  g_names.clear();
  g_player.clear();
}

namespace {
ZorDialSousTitre g_sousTitre;
}

void ZorDial_SetSousTitre(const CString& text, int red, int green, int blue, int font) {
  g_sousTitre = ZorDialSousTitre{text, red, green, blue, font, true};
}

void ZorDial_ClearSousTitre() { g_sousTitre = ZorDialSousTitre{}; }

const ZorDialSousTitre& ZorDial_GetSousTitre() { return g_sousTitre; }

CString CDialogue::GetTextFromDial(int dialogue, int reply) {
  StandIn_Record(kModule, FormatText("CDialogue::GetTextFromDial(%d, %d)", dialogue, reply));
  return CString();
}
