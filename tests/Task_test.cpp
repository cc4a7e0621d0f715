#include "app/Task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "platform/Platform.h"

namespace {

std::vector<std::string> g_events;

// Records "<label>.<what>@<now>" and then runs an optional action on the task.
struct Recorder : CTaskCallback {
  std::string label;
  void (*action)(CTask&) = nullptr;
  Recorder(std::string l, void (*a)(CTask&) = nullptr) : label(std::move(l)), action(a) {}
  std::unique_ptr<CTaskCallback> Clone() const override { return std::make_unique<Recorder>(*this); }
  void operator()(CTask& task) const override {
    char now[32];
    std::snprintf(now, sizeof now, "%g", MainLoopNow());
    g_events.push_back(label + "@" + now);
    if (action) action(task);
  }
};

void Watch(CTask& task, const std::string& name, void (*tickAction)(CTask&) = nullptr,
           void (*startAction)(CTask&) = nullptr) {
  task.onStart = std::make_unique<Recorder>(name + ".start", startAction);
  task.onTick = std::make_unique<Recorder>(name + ".tick", tickAction);
  task.onEnd = std::make_unique<Recorder>(name + ".end");
}

// Only the ticks, in order.
std::vector<std::string> Ticks() {
  std::vector<std::string> ticks;
  for (const std::string& e : g_events)
    if (e.find(".tick") != std::string::npos) ticks.push_back(e.substr(0, e.find('.')));
  return ticks;
}

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    clock_ = backend.get();
    previous_ = platform::Install(std::move(backend));
    MainLoopReset();
    g_events.clear();
  }
  void TearDown() override {
    MainLoopReset();
    platform::Install(std::move(previous_));
  }
  void PassAt(double t) {
    clock_->SetClock(t);
    MainLoopStep();
  }

  platform::HeadlessBackend* clock_ = nullptr;

 private:
  std::unique_ptr<platform::Backend> previous_;
};

TEST_F(TaskTest, DueTasksRunByTimeThenPriorityThenInsertion) {
  struct Started {
    const char* name;
    double delay;
    int priority;
  };
  struct Case {
    std::vector<Started> tasks;  // started in this order
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 0}}, {"a", "b", "c"}},
      {{{"a", 0, 0}, {"b", 0, 5}, {"c", 0, -1}, {"d", 0, 5}}, {"b", "d", "a", "c"}},
      {{{"late", 2, 9}, {"early", 1, 0}, {"mid", 1.5, -9}}, {"early", "mid", "late"}},
  };
  for (const Case& c : cases) {
    MainLoopReset();
    g_events.clear();
    std::vector<std::unique_ptr<CTask>> tasks;
    for (const Started& s : c.tasks) {
      tasks.push_back(std::make_unique<CTask>());
      tasks.back()->priority = s.priority;
      Watch(*tasks.back(), s.name);
      tasks.back()->Start(s.delay);
    }
    PassAt(10);
    EXPECT_EQ(Ticks(), c.order);
  }
}

TEST_F(TaskTest, ATaskIsDueOnlyWhenNowIsStrictlyPastItsNextTime) {
  CTask task;
  Watch(task, "t");
  task.Start(1.0);
  PassAt(1.0);
  EXPECT_TRUE(g_events.empty());
  PassAt(1.5);
  EXPECT_EQ(g_events, (std::vector<std::string>{"t.start@1.5", "t.tick@1.5"}));
  // Step 0: re-inserted at now, so it runs at most once per pass and again on the next one.
  EXPECT_EQ(task.nextTime, 1.5);
  PassAt(1.5);
  EXPECT_EQ(g_events.size(), 2u);
  PassAt(1.75);
  EXPECT_EQ(g_events.back(), "t.tick@1.75");
}

CTask* g_other = nullptr;
void StartOther(CTask&) {
  if (!g_other->scheduled) g_other->Start();
}

TEST_F(TaskTest, ATaskStartedDuringAPassRunsOnTheNextPass) {
  CTask a, b;
  g_other = &b;
  Watch(a, "a", &StartOther);
  Watch(b, "b");
  a.Start();
  PassAt(1);
  EXPECT_EQ(Ticks(), std::vector<std::string>{"a"});
  // b went in at now before a was re-inserted at the same time.
  PassAt(2);
  EXPECT_EQ(Ticks(), (std::vector<std::string>{"a", "b", "a"}));
}

TEST_F(TaskTest, FiniteLifetimeTicksByStepThenEnds) {
  CTask task;
  Watch(task, "t");
  task.step = 0.25;
  task.lifetime = 1.0;
  task.Start();  // before the loop: now is 0
  EXPECT_EQ(task.endTime, 1.0);
  for (double t : {0.125, 0.25, 0.5, 0.875}) PassAt(t);
  // The last step would pass the end, so the task is next due exactly at its end time...
  EXPECT_EQ(task.nextTime, 1.0);
  PassAt(1.0);
  // ...and on the first pass after it, it ends instead of ticking.
  PassAt(1.125);
  PassAt(2.0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"t.start@0.125", "t.tick@0.125", "t.tick@0.5",
                                                "t.tick@0.875", "t.end@1.125"}));
  EXPECT_FALSE(task.scheduled);
  EXPECT_FALSE(task.started);
  EXPECT_EQ(task.lastTime, 1.125);
}

TEST_F(TaskTest, EndlessTaskKeepsTheLargestEndTime) {
  CTask task;
  task.Start(3.0);
  EXPECT_EQ(task.endTime, std::numeric_limits<double>::max());
  EXPECT_EQ(task.nextTime, 3.0);
}

void StopSelf(CTask& t) { t.Stop(); }
void StopOther(CTask&) { g_other->Stop(); }

TEST_F(TaskTest, CallbacksMayStopTasks) {
  struct Case {
    const char* name;
    void (*tickA)(CTask&);
    void (*startA)(CTask&);
    std::vector<std::string> events;
    bool aScheduled, bScheduled;
  };
  const Case cases[] = {
      // Stopped in its tick: not re-inserted, no end callback, the pass goes on.
      {"tick stops itself", &StopSelf, nullptr,
       {"a.start@1", "a.tick@1", "b.start@1", "b.tick@1"}, false, true},
      // Stopped in its start: no tick.
      {"start stops itself", nullptr, &StopSelf, {"a.start@1", "b.start@1", "b.tick@1"}, false,
       true},
      // A task stopped before its turn does not run in that pass.
      {"tick stops the next", &StopOther, nullptr, {"a.start@1", "a.tick@1"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainLoopReset();
    g_events.clear();
    CTask a, b;
    g_other = &b;
    Watch(a, "a", c.tickA, c.startA);
    Watch(b, "b");
    a.Start();
    b.Start();
    PassAt(1);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(a.scheduled, c.aScheduled);
    EXPECT_EQ(b.scheduled, c.bScheduled);
  }
}

TEST_F(TaskTest, StopAndDestructionUnlink) {
  CTask kept;
  Watch(kept, "kept");
  kept.Stop();  // not scheduled: nothing
  EXPECT_FALSE(kept.scheduled);
  {
    CTask gone;
    Watch(gone, "gone");
    gone.Start();
    kept.Start();
  }
  PassAt(1);
  EXPECT_EQ(Ticks(), std::vector<std::string>{"kept"});
}

TEST_F(TaskTest, MaskedTaskPastItsEndDoesNotHoldUpThePass) {
  CTask masked, other;
  masked.groupMask = 0;  // shares no bit with the run mask
  masked.lifetime = 0.5;
  Watch(masked, "masked");
  Watch(other, "other");
  masked.Start();
  other.Start();
  PassAt(1);  // masked is past its end time: the pass must still end
  EXPECT_EQ(g_events, (std::vector<std::string>{"other.start@1", "other.tick@1"}));
  EXPECT_TRUE(masked.scheduled);
}

TEST_F(TaskTest, ExceptionFromATickLeavesTheTaskInPlace) {
  CTask task;
  task.onTick = CTaskFunction([](CTask&) { throw std::runtime_error("tick"); }).Clone();
  task.Start();
  clock_->SetClock(2);
  EXPECT_THROW(MainLoopStep(), std::runtime_error);
  EXPECT_TRUE(task.scheduled);
  EXPECT_EQ(task.nextTime, 2.0);
}

// A clock that moves on by a fixed step at every reading, so the loop sees time go by.
class SteppingClock : public platform::HeadlessBackend {
 public:
  double ClockSeconds() override { return now_ += 0.25; }

 private:
  double now_ = 100.0;
};

void ReenterLoop(CTask&) {
  MainLoop();  // must return at once
  g_events.push_back("re-entry returned");
}

TEST_F(TaskTest, MainLoopRunsUntilNoTaskIsLeftAndIsEnteredOnce) {
  auto previous = platform::Install(std::make_unique<SteppingClock>());
  CTask task;
  Watch(task, "t", &ReenterLoop);
  task.step = 0.25;
  task.lifetime = 1.0;
  task.Start();
  MainLoop();  // start time 100.25; passes at now 0.25, 0.5, ... until the end at 1.25
  EXPECT_EQ(g_events, (std::vector<std::string>{"t.start@0.25", "t.tick@0.25", "re-entry returned",
                                                "t.tick@0.75", "re-entry returned", "t.end@1.25"}));
  // Entered once: a second call returns at once, even with a task waiting.
  g_events.clear();
  task.Start();
  MainLoop();
  EXPECT_TRUE(g_events.empty());
  EXPECT_TRUE(task.scheduled);
  task.Stop();
  // On a clock stepped by hand the loop is not paced: it reads the clock once a pass, as the
  // events above show, and only a pass that ran nothing (at 0.5 and 1.0) asks to sleep, until
  // the task is due.
  EXPECT_EQ(static_cast<platform::HeadlessBackend&>(platform::Current()).Sleeps(),
            (std::vector<double>{0.0, 0.0}));
  platform::Install(std::move(previous));
}

// A clock that moves on by `work` at every reading and by the time slept at every sleep, with
// the frame interval given.
class SleepingClock : public platform::HeadlessBackend {
 public:
  SleepingClock(double interval, double work) : interval_(interval), work_(work) {}
  double ClockSeconds() override { return now_ += work_; }
  double FrameInterval() const override { return interval_; }
  void Sleep(double seconds) override {
    slept.push_back(seconds);
    now_ += seconds;
  }
  std::vector<double> slept;

 private:
  double interval_, work_;
  double now_ = 100.0;
};

std::vector<double> g_tickTimes;

void TickFourTimes(CTask& task) {
  g_tickTimes.push_back(MainLoopNow());
  if (g_tickTimes.size() == 4) task.Stop();
}

TEST_F(TaskTest, MainLoopSleepsUntilTheNextPassIsDue) {
  constexpr double k = 1.0 / 1024;  // one clock reading's work; every figure below is exact
  struct Case {
    const char* what;
    double interval, work, step;
    std::vector<double> ticks, sleeps;
  };
  const Case cases[] = {
      // A task of every pass runs once a frame: each pass sleeps out the rest of its interval.
      {"paced, step 0", 16 * k, k, 0.0, {1 * k, 18 * k, 35 * k, 52 * k}, {15 * k, 15 * k, 15 * k}},
      // A later task: one sleep until it is due, no pass in between.
      {"paced, step 1/4", 16 * k, k, 256 * k, {1 * k, 258 * k, 515 * k, 772 * k},
       {255 * k, 255 * k, 255 * k}},
      // Not paced: the pass after a tick finds nothing due and sleeps until the task is.
      {"unpaced, step 1", 0.0, 0.25, 1.0, {0.25, 1.5, 2.75, 4.0}, {0.75, 0.75, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clock = std::make_unique<SleepingClock>(c.interval, c.work);
    SleepingClock* sleeping = clock.get();
    auto previous = platform::Install(std::move(clock));
    MainLoopReset();
    g_tickTimes.clear();
    CTask task;
    task.onTick = CTaskFunction(&TickFourTimes).Clone();
    task.step = c.step;
    task.Start();
    MainLoop();
    EXPECT_EQ(g_tickTimes, c.ticks);
    EXPECT_EQ(sleeping->slept, c.sleeps);
    platform::Install(std::move(previous));
  }
}

TEST(Clock, FollowsThePlatformClockAndNeverGoesBack) {
  auto manual = std::make_unique<platform::HeadlessBackend>();
  manual->SetClock(12.5);
  auto previous = platform::Install(std::move(manual));
  EXPECT_EQ(GetClockTime(), 12.5);
  platform::Install(
      std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real));
  double last = GetClockTime();
  for (int i = 0; i < 100000; ++i) {
    const double now = GetClockTime();
    ASSERT_GE(now, last);
    last = now;
  }
  platform::Install(std::move(previous));
}

}  // namespace
