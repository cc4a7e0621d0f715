#include "tests/writers/ShellSample.h"

#include <filesystem>

#include "app/ZorMain.h"
#include "tests/writers/ByteWriter.h"
#include "tests/writers/ChapterFile.h"
#include "tests/writers/ConfigFile.h"
#include "tests/writers/CubeWriter.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ErrorsFile.h"
#include "tests/writers/FontTxt.h"
#include "tests/writers/WamWriter.h"

namespace fixtures {

std::string SampleConfigText() {
  return ConfigFileText({
      {"Resolution", "800 600"},
      {"FullScreen", "false"},
      {"WarpRes", std::to_string(kSampleWarpRes)},
      {"LogFile", "true"},
      {"Time", "0 0 0 0 0"},
      {"Puzzles", "0 0 0 0 0 0 0 0"},
  });
}

WamLayout SampleScene() {
  // Three views in a ring of doorways, each at a different bearing; the door of view 1 is a
  // scenario zone, and the way back from view 2 leaves its angles to the doorway (999).
  WamVueSpec v1;
  v1.name = "vil1.jp6";
  v1.id = 1;
  v1.zones = {{1, 2, "vers2", false, WamSquareZone(0.0f, 0.0f, 0.25f)},
              {3, 0, "PORTE", false, WamSquareZone(1.5708f, 0.0f, 0.2f)}};
  v1.destinations = {{"", 2, 0, 0, 999.0f, 0.0f, 0.0f, 0.0f, {}}};
  WamVueSpec v2;
  v2.name = "vil2.jp6";
  v2.id = 2;
  v2.zones = {{1, 3, "vers3", false, WamSquareZone(1.5708f, 0.0f, 0.25f)},
              {1, 1, "vers1", false, WamSquareZone(3.1416f, 0.0f, 0.25f)}};
  v2.destinations = {{"", 3, 0, 0, 999.0f, 0.0f, 1.5708f, 0.0f, {}}, {"", 1, 0, 0, 999.0f, 0.0f, 999.0f, 0.0f, {}}};
  WamVueSpec v3;
  v3.name = "vil3.jp6";
  v3.id = 3;
  // View 3 holds the mini-games: a scenario zone each.
  v3.zones = {{1, 1, "vers1", false, WamSquareZone(-1.5708f, 0.0f, 0.25f)},
              {3, 0, "CAISSES", false, WamSquareZone(0.0f, 0.0f, 0.2f)},
              {3, 0, "CATAPULTE", false, WamSquareZone(1.5708f, 0.0f, 0.2f)},
              {3, 0, "DEFENDER", false, WamSquareZone(3.1416f, 0.0f, 0.2f)},
              {3, 0, "BULLE", false, WamSquareZone(2.3562f, 0.0f, 0.15f)},
              {3, 0, "FROGGER", false, WamSquareZone(0.7854f, 0.0f, 0.2f)},
              {3, 0, "HANOI", false, WamSquareZone(0.0f, 0.6f, 0.2f)},
              {3, 0, "PONG", false, WamSquareZone(-0.7854f, 0.0f, 0.2f)},
              {3, 0, "TRON", false, WamSquareZone(-2.3562f, 0.0f, 0.2f)}};
  v3.destinations = {{"", 1, 0, 0, 999.0f, 0.0f, 3.1416f, 0.0f, {}}};
  WamLayout layout;
  layout.lieux = {{"village", 1, {v1, v2, v3}, {}}};
  return layout;
}

bool WriteSampleFaces(const std::string& warpFolder, uint32_t size) {
  bool ok = true;
  int tint = 0;
  const WamLayout scene = SampleScene();
  for (const WamVueSpec& vue : scene.lieux[0].vues) {
    const std::string label = vue.name.substr(0, vue.name.find('.'));
    ok = WriteFile(warpFolder + vue.name, Jp6Cube(LabelledCube(label, tint++, size), size, 90)) && ok;
  }
  return ok;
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
  // The fonts of the text language: font.txt and the two DejaVu faces it names.
  const std::string text = root + "cd0/Datas/loc/text/gbr/";
  ok = WriteTextFile(text + "font.txt", FontTxtText(SampleFontTxt())) && ok;
  {
    std::error_code copyError;
    std::filesystem::copy_file(ZOR_DEJAVU_SANS, text + kSampleFontRegular,
                               std::filesystem::copy_options::overwrite_existing, copyError);
    ok = !copyError && ok;
    std::filesystem::copy_file(ZOR_DEJAVU_SANS_BOLD, text + kSampleFontBold,
                               std::filesystem::copy_options::overwrite_existing, copyError);
    ok = !copyError && ok;
  }
  // The scenario: its name table and chapter 0, where every edition looks for them.
  const std::string defnames = DefNamesText(SampleDefNames());
  const std::string chapter = ChapterText(SampleChapterLines());
  for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"}) {
    ok = WriteTextFile(root + folder + "defnames.con", defnames) && ok;
    ok = WriteTextFile(root + folder + ChapterFileName(0), chapter) && ok;
  }
  // The scene chapter 0 loads.
  const std::vector<uint8_t> scene = WamBytes(SampleScene());
  for (const char* folder : {"cd0/Datas/wam/", "Datas/wam/"}) ok = WriteFile(root + folder + "village.wam", scene) && ok;
  // Its views' faces, at the configuration's face size.
  for (const char* folder : {"cd1/Datas/warp/", "Datas/warp/"})
    ok = WriteSampleFaces(root + folder, kSampleWarpRes) && ok;
  // The FLA edition: the common folders under cd0, the disc-set folders under each disc's folder,
  // saves and logs in the data folder beside the program.
  static const char* const kFolders[] = {
      "Datas/save", "cd0/Datas/menu/spr_1024/32bits/save",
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
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string cd = "cd" + std::to_string(disc);
    for (const char* folder : kDiscFolders) {
      std::filesystem::create_directories(root + cd + "/Datas/" + folder, ec);
      if (ec) ok = false;
    }
    // Each disc folder is a copy of a CD too: its marker lets the CD edition find it through a
    // "Disc=" line of the settings file.
    ok = WriteTextFile(root + cd + "/Zorvania3.cd" + std::to_string(disc), cd + "\n") && ok;
  }
  return ok;
}

}  // namespace fixtures
