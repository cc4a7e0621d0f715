#include "app/Task.h"

#include <algorithm>

#include "app/Clock.h"
#include "platform/Platform.h"

namespace {

// Scheduler state. Constant-initialised and trivially destructible, so tasks built or destroyed
// during static initialisation or at exit always find a valid list.
struct TaskList {
  CTask* first = nullptr;
  CTask* last = nullptr;
  int count = 0;
};
constinit TaskList g_tasks;
constinit double g_startTime = 0.0;
constinit double g_now = 0.0;
constinit uint32_t g_runMask = 0xFFFFFFFFu;
constinit bool g_running = false;

}  // namespace

CTask::~CTask() { Stop(); }

void CTask::Start(double delay) {
  started = false;
  nextTime = g_now + delay;
  endTime = lifetime == std::numeric_limits<double>::max() ? lifetime : nextTime + lifetime;
  Insert();
}

void CTask::Stop() {
  if (scheduled) Unlink();
  scheduled = false;
  started = false;
}

void CTask::Unlink() {
  (prev_ ? prev_->next_ : g_tasks.first) = next_;
  (next_ ? next_->prev_ : g_tasks.last) = prev_;
  prev_ = next_ = nullptr;
  --g_tasks.count;
}

void CTask::Insert() {
  CTask* at = g_tasks.first;
  if (scheduled) {
    // Next times only grow, so the new place is never before the old one.
    if (next_ && nextTime < next_->nextTime) return;
    at = next_;
    Unlink();
  }
  while (at && (nextTime > at->nextTime || (nextTime == at->nextTime && priority <= at->priority)))
    at = at->next_;
  // Link in before `at` (at the end when null).
  next_ = at;
  prev_ = at ? at->prev_ : g_tasks.last;
  (prev_ ? prev_->next_ : g_tasks.first) = this;
  (at ? at->prev_ : g_tasks.last) = this;
  ++g_tasks.count;
  scheduled = true;
}

int MainLoopStep() {
  const double now = GetClockTime() - g_startTime;
  g_now = now;
  int ran = 0;
  // Callbacks may start or stop any task, so the first task is read again after every step.
  while (CTask* t = g_tasks.first) {
    if (!(now > t->nextTime)) break;
    if ((g_runMask & t->groupMask) == 0) {
      // Masked out: wait for the next pass. (Taking the end time here when it has passed would
      // make the task due again at once and the pass would never end.)
      t->nextTime = now;
      t->Insert();
      continue;
    }
    ++ran;
    if (!t->started) {
      t->started = true;
      if (t->onStart) (*t->onStart)(*t);
      t->lastTime = now;
    }
    if (now >= t->endTime) {
      t->Stop();
      if (t->onEnd) (*t->onEnd)(*t);
      t->lastTime = now;
    } else if (t->scheduled) {
      t->nextTime = now;
      if (t->onTick) (*t->onTick)(*t);
      if (t->scheduled) {
        t->lastTime = t->nextTime;
        t->nextTime = std::min(now + t->step, t->endTime);
        t->Insert();
      }
    }
  }
  return ran;
}

namespace {

// Between passes: waits until the first task is due when the pass ran nothing, and holds passes
// to the backend's frame interval, so that tasks running on every pass (input, game frame) come
// once a frame instead of taking a whole core. Game time still comes from the clock. With no
// frame interval (a clock stepped by hand) the clock is not read again, so such runs see the
// same readings as before.
void WaitForNextPass(int ran) {
  platform::Backend& backend = platform::Current();
  const double interval = backend.FrameInterval();
  double wake = g_tasks.first->nextTime;  // due on the first pass strictly after this
  if (interval > 0.0) {
    wake = std::max(wake, g_now + interval);
    const double left = wake - (GetClockTime() - g_startTime);
    if (left > 0.0) backend.Sleep(left);
  } else if (ran == 0) {
    backend.Sleep(wake - g_now);
  }
}

}  // namespace

void MainLoop() {
  if (g_running) return;
  g_running = true;
  g_startTime = GetClockTime();
  while (g_tasks.first) {
    const int ran = MainLoopStep();
    if (g_tasks.first) WaitForNextPass(ran);
  }
}

void MainLoopReset() {
  while (CTask* t = g_tasks.first) t->Stop();
  g_running = false;
  g_startTime = 0.0;
  g_now = 0.0;
}

double MainLoopNow() { return g_now; }
