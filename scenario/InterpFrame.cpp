/*
 * Does the interpreter's work of each frame and decides when commands run. A waiting command goes
 * through Interp_Suspend, which raises g_waiting and keeps the chapter position to go on from.
 * RunOneCommand then queues its texts until Interp_ResumeScenario runs the kept rest first and the
 * queue after it. Interp_GereFrame acts on variables that scripts set (special event, quit,
 * arrival, cancelled departure), publishes the camera angles and runs the timer blocks last. The
 * music, bank and visibility functions stand apart from this state.
 */
#include "scenario/InterpFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "app/FloatInt.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "app/ZorTimer.h"
#include "media/ZorSound.h"
#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpw.h"
#include "ui/ZorSuiveur.h"

namespace {

bool g_waiting = false;
const char* g_rest = nullptr;  // in the chapter buffer; null: nothing to run
// True while RunOneCommand executes a text at once; Interp_Suspend then does nothing.
bool g_oneOff = false;
bool g_testMode = false;
int g_currentVue = 0;
// Commands deferred during a wait, in the order they were sent, and the bytes they would take as
// "/set" lines; a command that would take the queue past its capacity is dropped.
std::deque<std::string> g_queue;
size_t g_queueBytes = 0;
// Commands dropped since the queue was last emptied: the first is warned of at once, the total
// only when it exceeds one.
size_t g_queueDropped = 0;

// "(chapter=666)" has 13 characters and counts as 18 bytes. Queueing and dequeuing must use this
// same sum, or g_queueBytes drifts.
size_t QueuedBytes(const std::string& command) { return command.size() + 5; }  // "/set", text, CR

constexpr size_t kCommandLimit = 253;

// The frame a character's animation must reach, in the given view, before the event counts as
// done.
struct SpecialEvent {
  const char* character;
  int vue;
  int frame;
};
// Indexed by event number less one: event 2 is DEMON_DOGUE in view 12, done from frame 70.
constexpr SpecialEvent kEvents[6] = {
    {"DEMON_RAT", 25, 60},   {"DEMON_DOGUE", 12, 70},  {"DEMON_COCHON", 19, 75},
    {"DEMON_LAPIN", 57, 76}, {"DEMON_CHEVRE", 51, 70}, {"DEMON_CHEVAL", 33, 70},
};

// Layers 1 to 5; any other number (a script's value may be as low as INT32_MIN) is layer 1.
int MusicSlot(int layer) { return layer >= 1 && layer <= 5 ? layer - 1 : 0; }

void EventDone(int event) {
  char command[40];
  std::snprintf(command, sizeof command, "(SpecialEventDone=%d)", event);
  RunOneCommand(command, false);
  RunOneCommand("(TestSpecialEvent=0)", false);
  // Comes last so that the conditions are tested after both commands; during a wait the commands
  // are queued and this returns without testing anything.
  Interp_RunConBlocks();
}

}  // namespace

bool Interp_IsWaiting() { return g_waiting; }
bool Interp_IsOneOff() { return g_oneOff; }

void Interp_Suspend(const char* rest) {
  // The text of a one-off command lives only as long as the RunOneCommand call, so no position in
  // it may be kept.
  if (g_oneOff) return;
  g_waiting = true;
  // Only the chapter holds a rest of script; a queued command's line has nothing after it.
  g_rest = Interp_InChapter(rest) ? rest : nullptr;
}

void Interp_DropRest() { g_rest = nullptr; }
bool Interp_HasRest() { return g_rest != nullptr; }
size_t Interp_QueuedCount() { return g_queue.size(); }
void Interp_SetTestMode(bool on) { g_testMode = on; }
int Interp_GetCurrentVue() { return g_currentVue; }

// Throws the queued commands away unrun, where Interp_ResumeScenario would execute them.
void Interp_ResetWait() {
  g_waiting = false;
  g_rest = nullptr;
  g_queue.clear();
  g_queue.shrink_to_fit();
  g_queueBytes = 0;
  g_queueDropped = 0;
  // A load's view may wait in the queue with the direction it is to face.
  ZorWarp_DropFaceOnArrival();
}

void Interp_MainInit() {
  LoadDefNames();
  std::memset(Interp_Flags, 0, sizeof Interp_Flags);
}

// g_rest points into the chapter buffer freed here, so the wait must be forgotten in the same
// call.
void Interp_MainClose() {
  Interp_FreeChapter();
  DefName_Reset();
  Interp_ResetWait();
}

void Interp_GereFrame() {
  const int32_t event = Interp_GetVar(InterpVar::kTestSpecialEvent);
  if (event != 0) Interp_SpecialEvent(event);
  if (Interp_GetVar(InterpVar::kGameOver) != 0) Menu_Escape();
  if (Interp_GetVar(InterpVar::kExit) != 0) {
    ZorDebug_Log("Interp_GereFrame: EXIT : ZorMain_FlagQuit=true");
    ZorMain_FlagQuit = true;
  }
  if (Interp_GetVar(InterpVar::kArriveeVue) != 0) {
    // The reset must precede the condition blocks, which then see the new view number and cleared
    // clicks. The variables zeroed afterwards keep the arrival from being handled again on the
    // next frame.
    Interp_ArriveeVue();
    ZorDebug_Log("# CtrlScenarIN (arriveevue in interp_gereframe) #");
    Interp_RunConBlocks();
    Interp_SetVar(InterpVar::kFlag, 0);
    Interp_SetVar(InterpVar::kArriveeVue, 0);
    Interp_SetVar(InterpVar::kClicZone, 0);
  }
  // Interp_ArriveeVue clears this variable, so an abort requested before an arrival does not
  // survive it.
  if (Interp_GetVar(InterpVar::kAbortDepart) != 0) {
    Interp_SetVar(InterpVar::kArriveeVue, 0);
    Interp_SetVar(InterpVar::kAbortDepart, 0);
    Interp_SetVar(InterpVar::kDepartVue, 0);
    ZorNavState& nav = ZorNav_State();
    nav.clickPending = false;
    nav.clickedSlot = -1;
    nav.moveDone = false;
    ZorNav_EndWalk();
  }
  float yaw = 0.0f, pitch = 0.0f;
  ZorWarp_GetAngles(&yaw, &pitch);
  // Whole degrees, truncated before the negative ones are brought into 0 to 359; an angle that is
  // no number leaves the published one as it was.
  if (std::isfinite(yaw)) {
    // A yaw of -0.5 radian is about -28.6 degrees, truncated to -28 and published as 332. The
    // single addition is enough only for angles above -361 degrees.
    int32_t x = SaturatingTruncToInt32(static_cast<double>(yaw * 180.0f / 3.14159265358979f));
    if (x < 0) x += 360;
    Interp_SetVar(InterpVar::kAngleWarpX, x);
  }
  if (std::isfinite(pitch)) {
    int32_t y = SaturatingTruncToInt32(static_cast<double>(pitch * 180.0f / 3.14159265358979f));
    if (y < 0) y += 360;
    Interp_SetVar(InterpVar::kAngleWarpY, y);
  }
  Interp_RunTimers();
}

void RunOneCommand(const char* text, bool now) {
  std::string command = text ? text : "";
  if (command.size() > kCommandLimit) {
    command.resize(kCommandLimit);
    ZorError_Warning("RunOneCommand(%s) : commande overflow", command.c_str());
  }
  if (!g_waiting || now || g_testMode) {
    // Gives the text the line end that SetVariables looks for.
    command += "\r\n\r\n";
    // Restored rather than cleared, so that a nested call leaves the flag raised for the outer
    // command.
    const bool previous = g_oneOff;
    g_oneOff = true;
    SetVariables(command.data(), command.data() + command.size());
    g_oneOff = previous;
    return;
  }
  // The test is ">=" to leave one byte for the final NUL. A command of 253 characters takes 258
  // bytes: seven make 1806, and an eighth would reach 2064 and is dropped, though a shorter one
  // may still fit.
  if (g_queueBytes + QueuedBytes(command) >= kInterpQueueCapacity) {
    // Said once a wait; the count comes when the wait ends.
    if (g_queueDropped++ == 0)
      ZorError_Warning("RunOneCommand(%s) : file des commandes pleine, commande ignoree", command.c_str());
    return;
  }
  g_queueBytes += QueuedBytes(command);
  g_queue.push_back(std::move(command));
}

void Interp_ResumeScenario(bool) {
  if (!g_waiting) return;
  ZorDebug_Log("On va pouvoir executer le reste de la commande");
  // The flag and the rest are cleared before anything runs, because the rest may suspend again and
  // its new wait must not be overwritten.
  g_waiting = false;
  const char* rest = g_rest;
  g_rest = nullptr;
  if (rest) Interp_RunSetLines(rest);
  // Then the deferred commands, in order; when one waits, the later ones stay queued.
  while (!g_waiting && !g_queue.empty()) {
    // The line is a copy and its entry leaves the queue before it runs, so the command may itself
    // change the queue.
    std::string line = "/set" + g_queue.front() + "\r";
    g_queueBytes -= QueuedBytes(g_queue.front());
    g_queue.pop_front();
    SetVariables(line.data(), line.data() + line.size());
  }
  if (g_queue.empty()) {
    g_queue.shrink_to_fit();
    if (g_queueDropped > 1)
      ZorError_Warning("Interp_ResumeScenario() : %zu commandes ignorees, file des commandes pleine", g_queueDropped);
    g_queueDropped = 0;
  }
}

void Interp_Tick() {
  Interp_SetVar(InterpVar::kRnd, ZorRandom_Next() % 100);
  Interp_SetVar(InterpVar::kRandom, ZorTimer_GetTickCount() & 0xFF);
  // Adds in unsigned arithmetic, so that a counter at INT32_MAX wraps to INT32_MIN instead of
  // overflowing a signed integer, which is undefined.
  const auto inc = [](InterpVar var) {
    Interp_SetVar(var, static_cast<int32_t>(static_cast<uint32_t>(Interp_GetVar(var)) + 1u));
  };
  inc(InterpVar::kTime1);
  inc(InterpVar::kTime2);
}

// Without a current view, both g_currentVue and the view variable keep their previous number; the
// other resets still happen.
void Interp_ArriveeVue() {
  const WamVue* vue = ZorWam_GetCurrentVue();
  if (vue) g_currentVue = vue->id;
  Interp_SetCurrentChapter(Interp_GetVar(InterpVar::kChapter));
  Interp_SetVar(InterpVar::kClicPerso, 0);
  Interp_SetVar(InterpVar::kClicZone, 0);
  Interp_SetVar(InterpVar::kClicObjet, 0);
  if (vue) Interp_SetVar(InterpVar::kVue, vue->id);
  Interp_SetVar(InterpVar::kAbortDepart, 0);
  Interp_SetVar(InterpVar::kSacados, 0);
  Interp_SetVar(InterpVar::kFlag, 0);
  Interp_SetVar(InterpVar::kObjetEnMain, 0);
  Interp_SetVar(InterpVar::kPsychoMove, 0);
  ZorInterfaceJeu_ClearObjetEnMain();
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
}

// An event that returns early stays pending: its variable is still non-zero, so Interp_GereFrame
// asks again next frame. Events 1 to 6 wait for their animation only in their own view and finish
// at once elsewhere. Numbers outside 1 to 8 do nothing.
void Interp_SpecialEvent(int event) {
  const int vue = Interp_GetVar(InterpVar::kVue);
  if (event >= 1 && event <= 6) {
    const SpecialEvent& e = kEvents[event - 1];
    if (vue == e.vue) {
      const int index = ZorSpw_find_index(DefName_GetIdName(kDefPersonnages, e.character));
      if (index < 0) return;
      SpwSlot& slot = ZorSpw_GetSlots()[index];
      if (slot.currentFrame < e.frame) return;  // still pending
      // Rewinds the animation and gives it back the full frame count of its file.
      slot.currentFrame = 0;
      slot.frameCount = slot.fileFrameCount;
    }
    EventDone(1);
    return;
  }
  if (event == 7 || event == 8) {
    // Only view 123 makes these two events wait, for frame 60; a character with no slot there also
    // keeps them pending.
    if (vue == 123) {
      const int index = ZorSpw_find_index_anum(DefName_GetIdName(kDefPersonnages, "CHAC"), 2);
      if (index < 0 || ZorSpw_GetSlots()[index].currentFrame < 60) return;
    }
    EventDone(event);
  }
}

// The name is cut at its first blank or line end and completed if needed: "theme 2" gives
// "theme.mls". A playlist already playing on the layer goes on without restarting; a different one
// is stopped first.
bool Interp_StartMusik(const char* playlist, int layer) {
  const int slot = MusicSlot(layer);
  std::string name = playlist ? playlist : "";
  name = name.substr(0, name.find_first_of(" \t\r\n"));
  const bool hasMls = name.size() >= 4 && (name.compare(name.size() - 4, 4, ".mls") == 0 ||
                                           name.compare(name.size() - 4, 4, ".MLS") == 0 ||
                                           EqualNames(name.substr(name.size() - 4), ".mls"));
  if (!hasMls) name += ".mls";
  const CString path = ZorFile_GetMusicPath(CString(name));
  if (!ZorSound_IsMusicPlaying(slot)) {
    ZorSound_LoadMusic(slot, path);
  } else if (!ZorSound_IsMusicPlayingName(slot, path)) {
    ZorSound_StopMusic(slot, true);
    ZorSound_LoadMusic(slot, path);
  }
  return true;
}

// False means the layer was silent and nothing was faded.
bool Interp_FadeMusik(int layer, int volume, int time) {
  const int slot = MusicSlot(layer);
  if (!ZorSound_IsMusicPlaying(slot)) return false;
  ZorSound_FadeMusic(slot, volume, time);
  return true;
}

bool Interp_StopMusik(int layer, int fade) {
  // Unlike starting and fading, an unknown layer is refused here rather than taken as layer 1, so
  // it cannot silence that layer.
  if (layer < 1 || layer > 5) return false;
  const int slot = layer - 1;
  if (ZorSound_IsMusicPlaying(slot)) ZorSound_StopMusic(slot, fade != 0);
  return true;
}

void Interp_LoadMondeBanks(int world) {
  // Any other world leaves the current banks in place. World 2 loads suj02.spr and invent02.spr,
  // while suiveurs.spr serves all four.
  if (world < 1 || world > 4) return;
  char suj[16], invent[16];
  std::snprintf(suj, sizeof suj, "suj%02d.spr", world);
  std::snprintf(invent, sizeof invent, "invent%02d.spr", world);
  ZorSujet_SetBank(ZorFile_GetSprPath(CString(suj)).c_str());
  const std::string inventPath = ZorFile_GetSprPath(CString(invent)).c_str();
  ZorInventaire_SetSprBank(inventPath);
  ZorInventaire_SetSprBank2(inventPath);
  ZorSuiveur_SetSprBank(ZorFile_GetSprPath(CString("suiveurs.spr")).c_str());
}

bool Interp_is_perso_hidden(const char* name) {
  const std::string_view text = name ? name : "";
  int object = 0, character = 0;
  // Found or not, the first entry included.
  const bool isObject = DefName_Find(kDefObjets, text, &object);
  const bool isCharacter = DefName_Find(kDefPersonnages, text, &character);
  // The name should be in exactly one table; being in both or in neither is reported.
  if (isObject == isCharacter) ZorError_Warning("Interp_is_perso_hidden(): PB avec SPF %s ", name ? name : "");
  // An object wins over a character of the same name. The second argument tells the two kinds
  // apart, and a state of zero or less counts as hidden.
  const int state = isObject ? ZorSpw_GetHideState(object, 2) : ZorSpw_GetHideState(character, 1);
  return state <= 0;
}
