// The interpreter's frame step, its waits and the commands other modules send: a command that must
// wait (video, dialogue, mini-game, credits, camera turn, flag, animation end) suspends the chapter
// script, and the owner of the wait resumes it with Interp_ResumeScenario. Commands sent during a
// wait are queued and run, in order, when it ends.
#pragma once

#include <cstddef>
#include <string>

// Loads the name table and clears the flags.
void Interp_MainInit();
// Frees the chapter, the name table and the queue.
void Interp_MainClose();
void Interp_GereFrame();
// Executes a command text such as "(chapter=666)", at once or (during a wait, unless `now`)
// after the wait.
void RunOneCommand(const char* text, bool now);
void Interp_ResumeScenario(bool flag);
void Interp_Tick();
void Interp_ArriveeVue();
void Interp_SpecialEvent(int event);
bool Interp_StartMusik(const char* playlist, int layer);
bool Interp_StopMusik(int layer, int fade);
bool Interp_FadeMusik(int layer, int volume, int time);
void Interp_LoadMondeBanks(int world);
bool Interp_is_perso_hidden(const char* name);

// The wait flag, and the suspension a waiting command makes: the rest of the script goes on after
// `rest` (a position of the chapter; any other position, such as one in a queued command, leaves
// nothing to run). A command executed at once for another module never suspends.
bool Interp_IsWaiting();
void Interp_Suspend(const char* rest);
bool Interp_IsOneOff();
// Drops a suspended rest of script (a new chapter).
void Interp_DropRest();
// Whether the rest of a suspended script is empty.
bool Interp_HasRest();
// Commands deferred until the wait ends.
size_t Interp_QueuedCount();
// Bytes of the deferred commands' queue: its "/set" lines ("/set", the command, a carriage return)
// one after the other and a NUL; a command that no longer fits is dropped with a warning.
inline constexpr size_t kInterpQueueCapacity = 2048;
// The test mode of the start page's test path: every command runs at once.
void Interp_SetTestMode(bool on);
// The current view number the arrival reset keeps.
int Interp_GetCurrentVue();
// Forgets the wait, the rest and the queue (a new game).
void Interp_ResetWait();
