// The main loop: a cooperative scheduler over a list of tasks kept in order of next time. Each
// pass runs every task that is due, then the loop waits for the next pass (see MainLoop); it ends
// when no task is left. Times are seconds since the main loop began (GetClockTime).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "app/Callback.h"

class CTask {
 public:
  CTask() = default;
  // Unlinks the task when it is scheduled.
  ~CTask();
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // Schedules the task `delay` seconds after the scheduler's now; on-start runs again on its
  // first pass.
  void Start(double delay = 0.0);
  // Unlinks the task; nothing when it is not scheduled.
  void Stop();
  // Places the task in the list by its next time (then higher priority first, then insertion
  // order).
  void Insert();

  double endTime = 0.0;   // the task ends on the first pass at or after this time
  double nextTime = 0.0;  // the task runs on the first pass strictly after this time
  double lastTime = 0.0;  // when the task last ran (start, tick or end)
  double lifetime = std::numeric_limits<double>::max();  // the largest double means endless
  double step = 0.0;      // seconds between ticks; 0 runs the task on every pass
  std::unique_ptr<CTaskCallback> onStart;  // once, on the first pass after Start
  std::unique_ptr<CTaskCallback> onTick;   // on each due pass before the end time
  std::unique_ptr<CTaskCallback> onEnd;    // once, when the end time is reached
  bool scheduled = false;  // the task is in the list
  bool started = false;    // on-start has run since the last Start
  uint32_t groupMask = 0xFFFFFFFFu;  // runs only when it shares a bit with the run mask
  int32_t priority = 0;    // among equal next times, higher runs first

 private:
  friend int MainLoopStep();
  friend void MainLoopReset();
  void Unlink();

  CTask* prev_ = nullptr;
  CTask* next_ = nullptr;
};

// One pass over the due tasks; returns how many it ran.
int MainLoopStep();
// Runs passes until no task is left; returns at once when the loop was already entered. Between
// passes it sleeps through the backend: until the first task is due when a pass ran nothing, and
// so that passes come no more often than the backend's frame interval.
void MainLoop();
// Unlinks every task and forgets that the loop was entered (its start time and now go back to 0),
// so a test or a fresh run begins from a clean scheduler.
void MainLoopReset();
// The scheduler time of the current pass (0 before the main loop).
double MainLoopNow();
