// The scenario interpreter: the frame step with a timer enabled over a 2000-line chapter (against
// one plain pass over the chapter's bytes), a plain assignment that passes every keyword test, and
// the first and last of 300 variable look-ups (against a walk comparing the names one by one, as a
// table without an index would), and the runner of set lines over a line without a command at two
// lengths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "tests/writers/InterpBench.h"

namespace {

struct Scenario {
  Scenario() {
    table = fixtures::DefNamesText(fixtures::FullDefNames());
    DefName_Init(table.data(), table.size());
    chapter = fixtures::LargeChapterText(2000);
    Interp_SetChapterText(chapter.data(), chapter.size());
    std::memset(Interp_Vars, 0, sizeof Interp_Vars);
    Interp_SetVar(InterpVar::kTestTime1, 1);
    Interp_SetVar(InterpVar::kTime1, 1);
    char name[kDefNameBufferSize];
    DefName_FindFirst(kDefVariables, name);
    while (name[0]) {
      names.emplace_back(name);
      DefName_FindNext(name);
    }
  }
  std::string table;
  std::string chapter;
  std::vector<std::string> names;
};

Scenario& Get() {
  static Scenario scenario;
  return scenario;
}

void BM_ChapterBytePassBaseline(benchmark::State& state) {
  Get();
  const char* text = Interp_GetChapterText();
  const size_t size = static_cast<size_t>(Interp_GetChapterEnd() - text);
  for (auto _ : state) {
    size_t lines = 0;
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\r', size - (p - text)))); ++p)
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ChapterBytePassBaseline);

void BM_InterpGereFrameTimer(benchmark::State& state) {
  Get();
  for (auto _ : state) Interp_GereFrame();
}
BENCHMARK(BM_InterpGereFrameTimer);

// The runner of set lines from the start of a line that holds no command, at two lengths 8x apart
// (cost per byte): each position of the line is stepped over once.
void BM_SetLinesOverALongBareLine(benchmark::State& state) {
  const Scenario& s = Get();
  const std::string chapter = "/1\r\n" + std::string(static_cast<size_t>(state.range(0)), 'x') + "\r\n";
  Interp_SetChapterText(chapter.data(), chapter.size());
  const char* line = Interp_GetChapterText() + 4;
  for (auto _ : state) benchmark::DoNotOptimize(Interp_RunSetLines(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chapter.size()));
  Interp_SetChapterText(s.chapter.data(), s.chapter.size());
}
BENCHMARK(BM_SetLinesOverALongBareLine)->Arg(7000)->Arg(56000);

void BM_PlainAssignment(benchmark::State& state) {
  Get();
  static const char line[] = "/set(VAR_LAST=12)\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(SetVariables(line, line + sizeof line - 1));
}
BENCHMARK(BM_PlainAssignment);

// A walk comparing each name in turn, up to the wanted one.
void LinearLookup(benchmark::State& state, bool last) {
  const Scenario& s = Get();
  const std::string wanted = last ? s.names.back() : s.names.front();
  for (auto _ : state) {
    int index = 0;
    for (const std::string& n : s.names) {
      if (n.size() == wanted.size() && std::memcmp(n.data(), wanted.data(), n.size()) == 0) break;
      ++index;
    }
    benchmark::DoNotOptimize(index);
  }
}
void BM_LookupWalkBaselineFirst(benchmark::State& state) { LinearLookup(state, false); }
void BM_LookupWalkBaselineLast(benchmark::State& state) { LinearLookup(state, true); }
BENCHMARK(BM_LookupWalkBaselineFirst);
BENCHMARK(BM_LookupWalkBaselineLast);

void BM_GetIdVariableFirst(benchmark::State& state) {
  const std::string name = Get().names.front();
  for (auto _ : state) benchmark::DoNotOptimize(Interp_GetIdVariable(name));
}
BENCHMARK(BM_GetIdVariableFirst);

void BM_GetIdVariableLast(benchmark::State& state) {
  const std::string name = Get().names.back();
  for (auto _ : state) benchmark::DoNotOptimize(Interp_GetIdVariable(name));
}
BENCHMARK(BM_GetIdVariableLast);

}  // namespace
