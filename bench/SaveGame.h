// A game folder for the save benchmarks: the DVD edition with its disc in a drive folder, the name
// table, chapter 50 and the village scene a full save names.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/DebugStream.h"
#include "app/ZorCD.h"
#include "app/ZorMain.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/SaveFile.h"
#include "tests/writers/WamWriter.h"

namespace benchsave {

inline void Quiet(const char*) {}

// Makes the folder in the temporary folder (its name from `stem`) and goes into it; gives the
// text of a full save that loads there.
inline std::string MakeSaveGame(const std::string& stem, std::string& folder) {
  SetDebugLineSink(&Quiet);
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  std::filesystem::current_path(folder);
  ZorMain_SetEdition("DVD");
  // The drive lines as the start-up hands them to the disc module from the settings file.
  fixtures::WriteTextFile("Zorvania.settings", "Disc=dvd\n");
  ZorCD_SetSettings("Disc=dvd\n");
  fixtures::WriteTextFile("dvd/Zorvania1024.dvd", "");
  fixtures::WriteTextFile("dvd/Zorvania512.dvd", "");
  fixtures::WriteTextFile("Datas/scenar/defnames.con", fixtures::DefNamesText(fixtures::SampleDefNames()));
  fixtures::WriteTextFile("Datas/scenar/" + fixtures::ChapterFileName(50), fixtures::ChapterText({"/INIT", "/FININIT"}));
  fixtures::WriteFile("Datas/wam/village.wam", fixtures::WamBytes(fixtures::WamViewsScene({1, 2, 3, 4, 5})));
  std::filesystem::create_directories("Datas/save");
  fixtures::SaveFileState state = fixtures::FullSaveState();
  state.sprPleinEcran.clear();
  return fixtures::SaveFileText(state);
}

}  // namespace benchsave
