#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Task.h"
#include "app/ZorTimer.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "tests/support/DisplayReset.h"
#include "tests/writers/DefNamesFile.h"

namespace {

// The timer task run by the scheduler on a hand-stepped clock.
class ZorTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    clock_ = backend.get();
    previous_ = platform::Install(std::move(backend));
    MainLoopReset();
    // Each whole second counts in the scenario's TIME1 and TIME2.
    table_ = fixtures::DefNamesText(fixtures::SampleDefNames());
    ASSERT_TRUE(DefName_Init(table_.data(), table_.size()));
    Interp_SetVar(InterpVar::kTime1, 0);
    Interp_SetVar(InterpVar::kTime2, 0);
    // The timer gathers time only while the display is active.
    testsupport::OpenDefaultDisplay();
    ZorTimer_MainInit();
    Pass(0.001);  // the first pass: the task starts, nothing gathered
  }
  void TearDown() override {
    ZorTimer_MainClose();
    DefName_Reset();
    testsupport::ResetDisplay();
    MainLoopReset();
    platform::Install(std::move(previous_));
  }
  // Advances the clock and runs one scheduler pass.
  void Pass(double seconds) {
    clock_->AdvanceClock(seconds);
    MainLoopStep();
  }

  static int32_t Seconds() { return Interp_GetVar(InterpVar::kTime1); }

  platform::HeadlessBackend* clock_ = nullptr;
  std::unique_ptr<platform::Backend> previous_;
  std::string table_;
};

TEST_F(ZorTimerTest, SteadyTicksGatherOneSecond) {
  const int32_t ticks = ZorTimer_GetTickCount();
  ZorTimer_ClearSoundTick();
  for (int i = 0; i < 14; ++i) Pass(1.0 / 15.0 + 1e-6);
  EXPECT_EQ(ZorTimer_GetTickCount(), ticks + 14);
  EXPECT_TRUE(ZorTimer_IsSoundTick());
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 14.0 / 15.0, 1e-4);
  EXPECT_EQ(Seconds(), 0);
  // The fifteenth tick crosses the second and carries the rest.
  Pass(1.0 / 15.0 + 1e-6);
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 0.0, 1e-4);
  EXPECT_EQ(Seconds(), 1);
  EXPECT_EQ(Interp_GetVar(InterpVar::kTime2), 1);
  EXPECT_EQ(Interp_GetVar(InterpVar::kRandom), ZorTimer_GetTickCount() & 0xFF);
  EXPECT_GE(Interp_GetVar(InterpVar::kRnd), 0);
  EXPECT_LT(Interp_GetVar(InterpVar::kRnd), 100);
  // Between ticks nothing runs.
  ZorTimer_ClearSoundTick();
  Pass(0.01);
  EXPECT_FALSE(ZorTimer_IsSoundTick());
  EXPECT_EQ(ZorTimer_GetTickCount(), ticks + 15);
}

TEST_F(ZorTimerTest, StallsAreCarriedOrDropped) {
  struct Case {
    double stall;
    float gathered;  // after the tick that ends the stall
    int seconds;     // scenario seconds counted by that tick
  };
  const Case cases[] = {
      {5.0, 4.0f, 1},    // one scenario second, four carried
      {10.0, 9.0f, 1},   // exactly ten seconds is not dropped
      {10.5, 0.0f, 0},   // more than ten: dropped
      {60.0, 0.0f, 0},
      {0.5, 0.5f, 0},
  };
  for (const Case& c : cases) {
    Pass(10.5);  // empties whatever was gathered
    ASSERT_EQ(ZorTimer_GetGatheredTime(), 0.0f);
    const int32_t before = Seconds();
    Pass(c.stall);
    EXPECT_NEAR(ZorTimer_GetGatheredTime(), c.gathered, 1e-4) << c.stall;
    EXPECT_EQ(Seconds() - before, c.seconds) << c.stall;
  }
  // A carry is paid off one second per tick.
  Pass(10.5);
  const int32_t before = Seconds();
  Pass(3.5);
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 2.5, 1e-4);
  Pass(0.1);
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 1.6, 1e-4);
  Pass(0.1);
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 0.7, 1e-4);
  Pass(0.1);
  EXPECT_NEAR(ZorTimer_GetGatheredTime(), 0.8, 1e-4);
  EXPECT_EQ(Seconds() - before, 3);
}

TEST_F(ZorTimerTest, CloseStopsTheTask) {
  ZorTimer_MainClose();
  const int32_t ticks = ZorTimer_GetTickCount();
  Pass(1.0);
  EXPECT_EQ(ZorTimer_GetTickCount(), ticks);
}

TEST_F(ZorTimerTest, InactiveDisplayGathersNothing) {
  ASSERT_TRUE(ZorDisplay_IsActive());
  Pass(0.5);
  const float gathered = ZorTimer_GetGatheredTime();
  const int32_t ticks = ZorTimer_GetTickCount();
  platform::Event focus;
  focus.type = platform::Event::Type::Deactivate;
  clock_->PushEvent(focus);
  // A minute away: no tick is counted and nothing is carried.
  for (int i = 0; i < 60 * 15; ++i) Pass(1.0 / 15.0);
  ASSERT_FALSE(ZorDisplay_IsActive());
  EXPECT_EQ(ZorTimer_GetTickCount(), ticks);
  EXPECT_FLOAT_EQ(ZorTimer_GetGatheredTime(), gathered);

  focus.type = platform::Event::Type::Activate;
  clock_->PushEvent(focus);
  Pass(0.01);  // the focus comes back (the dispatch runs before the timer)
  Pass(0.1);
  ASSERT_TRUE(ZorDisplay_IsActive());
  EXPECT_GT(ZorTimer_GetTickCount(), ticks);
  EXPECT_LT(ZorTimer_GetGatheredTime(), gathered + 0.2f);
}

}  // namespace
