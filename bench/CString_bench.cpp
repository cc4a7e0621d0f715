// Reading a large text file's worth of key-value lines token by token and line by line: the
// time per byte must stay flat as the text grows (each read is linear in what it returns).
#include <benchmark/benchmark.h>

#include <string>

#include "app/CString.h"

namespace {

std::string KeyValueText(int64_t lines) {
  std::string text;
  for (int64_t i = 0; i < lines; ++i) {
    text += "Key" + std::to_string(i) + " = " + std::to_string(i * 7) + " 0.5 (a, b);\r\n";
  }
  return text;
}

void BM_CStringTokens(benchmark::State& state) {
  const CString source(KeyValueText(state.range(0)));
  for (auto _ : state) {
    CString text(source.c_str());
    int64_t tokens = 0;
    while (!text.IsEnd()) {
      benchmark::DoNotOptimize(text.GetToken());
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  state.SetComplexityN(static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CStringTokens)->RangeMultiplier(8)->Range(1 << 9, 1 << 15)->Complexity(benchmark::oN);

void BM_CStringLines(benchmark::State& state) {
  const CString source(KeyValueText(state.range(0)));
  for (auto _ : state) {
    CString text(source.c_str());
    CString line;
    while (!text.IsEnd()) {
      text.GetLine(line);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  state.SetComplexityN(static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CStringLines)->RangeMultiplier(8)->Range(1 << 9, 1 << 15)->Complexity(benchmark::oN);

}  // namespace
