// Saved games: saving and loading the state of the round-trip test (every part set) through
// ZorSave_Save and ZorSave_Load, against writing and reading the same file's bytes plainly, and a
// load at two sizes 8x apart.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SaveGame.h"
#include "app/DebugStream.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorSave.h"
#include "tests/writers/ByteWriter.h"

namespace {

// A game folder in the temporary folder, the DVD edition with its disc in a drive folder, and a
// full save loaded once.
struct Game {
  Game() {
    const std::filesystem::path previous = std::filesystem::current_path();
    text = benchsave::MakeSaveGame("zorsave-bench", folder);
    fixtures::WriteTextFile("Datas/save/quick0_1.sav", text);
    Interp_MainInit();
    if (!ZorSave_Load(ZorFile_GetSavePath("quick0_1.sav"))) std::abort();
    std::filesystem::current_path(previous);
  }
  ~Game() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::string text;
};

Game& Get() {
  static Game game;
  return game;
}

// The benchmarks run in the game's folder; the others keep theirs.
class InGame {
 public:
  InGame() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(Get().folder); }
  ~InGame() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

void BM_SaveBytesWriteBaseline(benchmark::State& state) {
  const InGame in;
  const std::string& text = Get().text;
  for (auto _ : state) {
    std::ofstream out("Datas/save/plain.sav", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}
BENCHMARK(BM_SaveBytesWriteBaseline);

void BM_ZorSaveSave(benchmark::State& state) {
  const CString path = ZorFile_GetSavePath("quick0_2.sav");
  const InGame in;
  for (auto _ : state) benchmark::DoNotOptimize(ZorSave_Save(path));
}
BENCHMARK(BM_ZorSaveSave);

void BM_SaveBytesReadBaseline(benchmark::State& state) {
  const InGame in;
  for (auto _ : state) {
    std::ifstream in("Datas/save/quick0_1.sav", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_SaveBytesReadBaseline);

void BM_ZorSaveLoad(benchmark::State& state) {
  const CString path = ZorFile_GetSavePath("quick0_1.sav");
  const InGame in;
  for (auto _ : state) benchmark::DoNotOptimize(ZorSave_Load(path));
}
BENCHMARK(BM_ZorSaveLoad);

// A load of the full save followed by lines no key reads, at two sizes 8x apart (cost per byte).
void BM_ZorSaveLoadLong(benchmark::State& state) {
  const InGame in;
  std::string text = Get().text;
  const size_t size = text.size() + static_cast<size_t>(state.range(0)) * 1024;
  while (text.size() < size) text += "Note = 1\n";
  fixtures::WriteTextFile("Datas/save/quick0_3.sav", text);
  const CString path = ZorFile_GetSavePath("quick0_3.sav");
  for (auto _ : state) benchmark::DoNotOptimize(ZorSave_Load(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZorSaveLoadLong)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
