// One scheduler pass over the program's usual three tasks (two on every pass, one stepped), and
// one reading of the engine clock.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/Clock.h"
#include "app/Task.h"
#include "platform/Platform.h"

namespace {

void Nothing(CTask&) {}

void BM_SchedulerPassThreeTasks(benchmark::State& state) {
  auto previous = platform::Install(
      std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real));
  MainLoopReset();
  CTask input, frame, timer;
  for (CTask* t : {&input, &frame, &timer}) {
    t->onTick = CTaskFunction(&Nothing).Clone();
    t->Start();
  }
  timer.step = 1.0 / 15.0;
  for (auto _ : state) MainLoopStep();
  MainLoopReset();
  platform::Install(std::move(previous));
}
BENCHMARK(BM_SchedulerPassThreeTasks);

void BM_GetClockTime(benchmark::State& state) {
  auto previous = platform::Install(
      std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real));
  for (auto _ : state) benchmark::DoNotOptimize(GetClockTime());
  platform::Install(std::move(previous));
}
BENCHMARK(BM_GetClockTime);

}  // namespace
