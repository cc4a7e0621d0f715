// The scenario timer: a task ticking 15 times a second that gathers elapsed time into one-second
// scenario ticks, counts its own ticks and raises the mark by which the sound update advances its
// fades once per tick. A backlog of more than ten seconds is dropped.
#pragma once

#include <cstdint>

class CTask;

void ZorTimer_MainInit();
// The scenario's seconds counted afresh from the next pass, nothing gathered: a new game's
// seconds run from its own start, whatever part of a second the time before it left.
void ZorTimer_Restart();
void ZorTimer_MainClose();
void ZorTimer_Tick(CTask& task);

// Seconds gathered and not yet turned into a scenario tick.
float ZorTimer_GetGatheredTime();
// Ticks so far.
int32_t ZorTimer_GetTickCount();
// The sound tick mark: raised at every tick, lowered by the sound update when it acts.
bool ZorTimer_IsSoundTick();
void ZorTimer_ClearSoundTick();
// Raises the mark as a tick does (tests step the sound update with it).
void ZorTimer_RaiseSoundTick();
// The dialogue's tick mark: raised at every tick, lowered by each dialogue step.
bool ZorTimer_IsDialTick();
void ZorTimer_ClearDialTick();
