// A save folder that holds many files: what the load page does to list profile 1's saves
// (Menu_BuildSaveList) and what a click on the profile does to go on from its most recent save (the
// most recent save found, read and checked, then played), with 100,000 other files beside the one
// save, with 100,000 saves of the profile, and with 100,000 damaged ones. Baseline, in the same
// run: the same with the one save alone. Each folder's files are made once, their folder's time
// set an hour back, as for a player's folder filled before the game starts. And the menus' save,
// save after save, beside the same files, and among 10, 300 and 3,000 saves of the profile; and the
// continue in a player's folder of 300 and 3,000 saves against one of 10.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SaveGame.h"
#include "app/ZorFile.h"
#include "app/ZorFolderIndex.h"
#include "app/ZorMain.h"
#include "scenario/InterpFrame.h"
#include "scenario/ZorSave.h"
#include "ui/Menu.h"

namespace {

enum Beside : int64_t { kAlone, kOtherFiles, kSaves, kDamagedSaves };
constexpr int kMany = 100000;

// The save benchmarks' game folder, one good save of profile 1 and what `beside` puts beside it.
struct SaveFolder {
  explicit SaveFolder(Beside beside) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string save = benchsave::MakeSaveGame("savefolder-bench", folder);
    fixtures::WriteTextFile("Datas/save/game1_1.sav", save);
    for (int i = 1; i <= kMany && beside != kAlone; ++i) {
      switch (beside) {
        case kOtherFiles:
          fixtures::WriteTextFile("Datas/save/notes_" + std::to_string(i) + ".txt", "x\n");
          break;
        case kSaves:
          fixtures::WriteTextFile("Datas/save/game1_" + std::to_string(i + 1) + ".sav", save);
          break;
        default:
          fixtures::WriteTextFile("Datas/save/game1_" + std::to_string(i + 1) + ".sav", "x\n");
          break;
      }
    }
    std::filesystem::last_write_time("Datas/save",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    Interp_MainInit();
    std::filesystem::current_path(previous);
  }
  ~SaveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

SaveFolder& Get(Beside beside) {
  static std::unique_ptr<SaveFolder> folders[4];
  auto& slot = folders[static_cast<int>(beside)];
  if (!slot) slot = std::make_unique<SaveFolder>(beside);
  return *slot;
}

// The benchmarks run in the save folder's game; the others keep theirs.
class InGame {
 public:
  explicit InGame(Beside beside) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(Get(beside).folder);
    ZorSave_SetProfil(1);
  }
  ~InGame() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

const char* Label(Beside beside) {
  switch (beside) {
    case kAlone:
      return "the one save alone (baseline)";
    case kOtherFiles:
      return "100,000 other files beside it";
    case kSaves:
      return "100,000 saves of the profile";
    default:
      return "100,000 damaged saves of the profile";
  }
}

void BM_LoadPageList(benchmark::State& state) {
  const auto beside = static_cast<Beside>(state.range(0));
  const InGame in(beside);
  for (auto _ : state) {
    Menu_BuildSaveList();
    benchmark::DoNotOptimize(Menu_State().saveCount);
  }
  state.SetLabel(Label(beside));
}
BENCHMARK(BM_LoadPageList)->DenseRange(kAlone, kDamagedSaves)->Unit(benchmark::kMillisecond);

// The click on the profile as the start page does it: the most recent save found, read, checked
// and played; when it is refused, the next of as many as the load page lists that reads and is
// sound. Gives the path played, empty when none.
CString GoOn() {
  const auto plays = [](const CString& path) {
    ZorSaveData data;
    std::string damaged;
    return ZorSave_ReadUnlessDamaged(path, data, damaged) && ZorSave_Apply(data);
  };
  const CString last = ZorSave_ListSaves();
  if (plays(last)) return last;
  for (const int32_t slot : ZorSave_LastWrittenSlots(kMenuSaveEntries))
    if (ZorSave_GameSavePath(slot) != last && plays(ZorSave_GameSavePath(slot))) return ZorSave_GameSavePath(slot);
  return CString();
}

void BM_ProfileClick(benchmark::State& state) {
  const auto beside = static_cast<Beside>(state.range(0));
  const InGame in(beside);
  for (auto _ : state) benchmark::DoNotOptimize(GoOn());
  state.SetLabel(Label(beside));
}
BENCHMARK(BM_ProfileClick)->DenseRange(kAlone, kDamagedSaves)->Unit(benchmark::kMillisecond);

// A player's save folder of `count` saves of profile 1: copies of one save, then the last one made
// by the menus' save (which puts it in the profile's record), the folder's time set an hour back.
struct PlayersSaves {
  explicit PlayersSaves(int count) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string save = benchsave::MakeSaveGame("continue-bench", folder);
    for (int slot = 1; slot < count; ++slot)
      fixtures::WriteTextFile("Datas/save/game1_" + std::to_string(slot) + ".sav", save);
    Interp_MainInit();
    ZorSave_SetProfil(1);
    made = ZorSave_Load(ZorSave_GameSavePath(1)) && ZorSave_SaveGame(ZorSave_GetNewName());
    last = ZorSave_GameSavePath(count);
    std::filesystem::last_write_time("Datas/save", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::filesystem::current_path(previous);
  }
  ~PlayersSaves() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  CString last;
  bool made = false;
};

PlayersSaves& Players(int count) {
  static std::map<int, std::unique_ptr<PlayersSaves>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<PlayersSaves>(count);
  return *slot;
}

// The continue from the start page (GoOn) in a player's folder of 10, 300 and 3,000 saves, the last
// made by the menus; each iteration also goes on in the folder of 10 saves, and "x_10_saves" is the
// time over that one's. The two folders take turns, so each continue finds the save folder's index
// of the other one and looks at its folder as the first click of a run does.
void BM_Continue(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  PlayersSaves& many = Players(static_cast<int>(state.range(0)));
  PlayersSaves& few = Players(10);
  if (!many.made || !few.made) {
    state.SkipWithError("the saves were not made");
    return;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  ZorSave_SetProfil(1);
  double mine = 0, tens = 0;
  for (auto _ : state) {
    std::filesystem::current_path(many.folder);
    auto start = Clock::now();
    const bool right = GoOn() == many.last;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    mine += seconds;
    state.SetIterationTime(seconds);
    std::filesystem::current_path(few.folder);
    start = Clock::now();
    const bool alsoRight = GoOn() == few.last;
    tens += std::chrono::duration<double>(Clock::now() - start).count();
    if (!right || !alsoRight) {
      state.SkipWithError("the continue did not take the save made last");
      break;
    }
  }
  std::filesystem::current_path(previous);
  state.counters["x_10_saves"] = tens > 0 ? mine / tens : 0;
}
BENCHMARK(BM_Continue)->Arg(10)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The menus' Yes, save after save in one run: the name chosen from the folder's names, the save
// written, checked and renamed into place without taking the place of anything. The folder is
// listed once before (as the start page's profile click lists it); the program's own saves enter
// that listing as they are made, and a save coming a step of the clock after the last change
// lists the folder once more. The saves made are removed afterwards, the folder's time set back.
void BM_MenuSave(benchmark::State& state) {
  const auto beside = static_cast<Beside>(state.range(0));
  const InGame in(beside);
  if (!ZorSave_Load(ZorSave_GameSavePath(1))) state.SkipWithError("the game does not load");
  std::vector<CString> made;
  benchmark::DoNotOptimize(ZorSave_GetNewName());
  for (auto _ : state) {
    made.push_back(ZorSave_GetNewName());
    if (!ZorSave_SaveGame(made.back())) state.SkipWithError("the save was not made");
  }
  for (const CString& path : made) std::filesystem::remove(ZorFile_NativePath(path));
  std::filesystem::last_write_time("Datas/save", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  state.SetLabel(Label(beside));
}
BENCHMARK(BM_MenuSave)->DenseRange(kAlone, kSaves)->Unit(benchmark::kMillisecond)->Iterations(50);

// The menus' Yes as a player meets it with 300 and 3,000 saves of the profile in the folder, against
// the baseline of the same run, 10 saves: what a save costs must not grow with the saves beyond one
// listing of their folder. The folder lies in the temporary folder: TMPDIR on a FAT mount through
// FUSE times it where file information costs most.
struct ProfileSaves {
  explicit ProfileSaves(int count) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string save = benchsave::MakeSaveGame("profilesaves-bench", folder);
    for (int i = 1; i <= count; ++i) fixtures::WriteTextFile("Datas/save/game1_" + std::to_string(i) + ".sav", save);
    Interp_MainInit();
    std::filesystem::current_path(previous);
  }
  ~ProfileSaves() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

void BM_MenuSaveAmongSaves(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const ProfileSaves saves(count);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(saves.folder);
  ZorSave_SetProfil(1);
  if (!ZorSave_Load(ZorSave_GameSavePath(1))) state.SkipWithError("the game does not load");
  for (auto _ : state) {
    const ZorFolderPass pass;
    if (!ZorSave_SaveGame(ZorSave_GetNewName())) state.SkipWithError("the save was not made");
  }
  std::filesystem::current_path(previous);
  state.SetLabel(count == 10 ? "10 saves of the profile (baseline)" : std::to_string(count) + " saves of the profile");
}
BENCHMARK(BM_MenuSaveAmongSaves)->Arg(10)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
