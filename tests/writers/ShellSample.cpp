#include "tests/writers/ShellSample.h"

#include <filesystem>

#include "app/ZorMain.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ErrorsFile.h"

namespace fixtures {

std::string SampleConfigText() {
  return ConfigFileText({
      {"Resolution", "800 600"},
      {"FullScreen", "false"},
      {"WarpRes", "768"},
      {"LogFile", "true"},
      {"Time", "0 0 0 0 0"},
      {"Puzzles", "0 0 0 0 0 0 0 0"},
  });
}

bool WriteShellSample(const std::string& programFolder, const SettingsValues& settings,
                      PlayerFiles playerFiles) {
  const std::string root = programFolder + "/";
  const auto writePlayerFile = [&](const std::string& path, const std::string& text) {
    std::error_code ec;
    if (playerFiles == PlayerFiles::KeepExisting && std::filesystem::exists(path, ec)) return true;
    return WriteTextFile(path, text);
  };
  bool ok = writePlayerFile(root + kZorSettingsFileName, SettingsFileText(settings));
  ok = writePlayerFile(root + "Datas/Zorvania4.cfg", SampleConfigText()) && ok;
  ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/Errors.txt",
                     ErrorsFileText(SampleErrorEntries(), "Textes des erreurs")) && ok;
  // The scenario: its name table and chapter 0, where every edition looks for them.
  const std::string defnames = DefNamesText(SampleDefNames());
  const std::string chapter = ChapterText(SampleChapterLines());
  for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"}) {
    ok = WriteTextFile(root + folder + "defnames.con", defnames) && ok;
    ok = WriteTextFile(root + folder + ChapterFileName(0), chapter) && ok;
  }
  // The FLA edition: the common folders under cd0, the disc-set folders under each disc's folder,
  // saves and logs in the data folder beside the program.
  static const char* const kFolders[] = {
      "Datas/save",
      "cd0/Datas/wam", "cd0/Datas/sfx", "cd0/Datas/loc/voix/gbr", "cd0/Datas/menu/desc",
      "cd0/Datas/menu/spr_640/32bits", "cd0/Datas/menu/spr_800/32bits",
      "cd0/Datas/menu/spr_1024/32bits", "cd0/Datas/spr", "cd0/Datas/scenar",
  };
  static const char* const kDiscFolders[] = {
      "puzzles", "warp", "music", "spw", "bink", "loc/bink/gbr", "binktraj", "binkdial", "map", "spf",
  };
  std::error_code ec;
  for (const char* folder : kFolders) {
    std::filesystem::create_directories(root + folder, ec);
    if (ec) ok = false;
  }
  for (int disc = 1; disc <= 3; ++disc)
    for (const char* folder : kDiscFolders) {
      std::filesystem::create_directories(root + "cd" + std::to_string(disc) + "/Datas/" + folder, ec);
      if (ec) ok = false;
    }
  return ok;
}

}  // namespace fixtures
