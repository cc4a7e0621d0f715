#include "app/ZorTimer.h"

#include "app/Task.h"
#include "app/ZorDisplay.h"
#include "scenario/InterpFrame.h"

namespace {

CTask g_task;
float g_gathered = 0.0f;
uint32_t g_ticks = 0;  // wraps; the scenario reads its low byte
bool g_soundTick = false;
bool g_dialTick = false;

}  // namespace

void ZorTimer_MainInit() {
  g_gathered = 0.0f;
  g_ticks = 0;
  const CTaskFunction tick(&ZorTimer_Tick);
  g_task.onTick = tick.Clone();
  g_task.step = 1.0 / 15.0;
  g_task.Start(0.0);
}

void ZorTimer_Restart() {
  g_gathered = 0.0f;
  // The ticks start again from the next pass, as the start-up's first does; a timer not running
  // yet is left to its start.
  if (!g_task.scheduled) return;
  g_task.Stop();
  g_task.Start(0.0);
}

void ZorTimer_MainClose() { g_task.Stop(); }

void ZorTimer_Tick(CTask& task) {
  // Time with the display inactive is never gathered: the scheduler still moves the task's last
  // time on after this early return.
  if (!ZorDisplay_IsActive()) return;
  // The scheduler has just set the next time to now; the last time is the previous tick's.
  const float d = static_cast<float>(task.nextTime - task.lastTime) + g_gathered;
  ++g_ticks;
  g_soundTick = true;
  g_dialTick = true;
  g_gathered = d;
  if (d > 10.0f) {
    // A backlog of more than ten seconds is dropped.
    g_gathered = 0.0f;
    return;
  }
  // One scenario second per tick at most; the rest is carried to later ticks.
  if (d >= 1.0f) {
    g_gathered = d - 1.0f;
    Interp_Tick();
  }
}

float ZorTimer_GetGatheredTime() { return g_gathered; }
int32_t ZorTimer_GetTickCount() { return static_cast<int32_t>(g_ticks); }
bool ZorTimer_IsSoundTick() { return g_soundTick; }
void ZorTimer_ClearSoundTick() { g_soundTick = false; }
void ZorTimer_RaiseSoundTick() { g_soundTick = true; }
bool ZorTimer_IsDialTick() { return g_dialTick; }
void ZorTimer_ClearDialTick() { g_dialTick = false; }
