// The disc drive list over arbitrary files: the "Disc=" lines of the settings file and, when it
// names none, the mounted file systems list. Whatever the lines hold, the list keeps at most ten
// roots, each ending with a separator, and the lookup of a marker on them returns.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "app/ZorCD.h"
#include "app/ZorMain.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/SettingsFile.h"

namespace {

void Quiet(const char*) {}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The settings text, a zero byte, then the mounts list.
std::vector<uint8_t> Pair(const std::string& settings, const std::string& mounts) {
  std::vector<uint8_t> out = Bytes(settings);
  out.push_back(0);
  out.insert(out.end(), mounts.begin(), mounts.end());
  return out;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  const std::string settings = fixtures::SettingsFileText({});
  return {
      Pair(settings + "Disc=/media/cdrom\nDisc = D:\\ \n disc=\t/mnt/dvd/\r\n", ""),
      Pair(settings, "/dev/sr0 /media/cd0 iso9660 ro 0 0\n/dev/sr1 /media/My\\040Disc udf ro 0 0\n"
                     "/dev/sda1 / ext4 rw 0 0\n"),
      Pair(settings + "Disc=\nDisc=a\nDisc=b\nDisc=c\nDisc=d\nDisc=e\nDisc=f\nDisc=g\nDisc=h\nDisc=i\nDisc=j\nDisc=k\n", ""),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorfuzz-disc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::current_path(pattern);
    SetDebugLineSink(&Quiet);
    return pattern;
  }();
  const uint8_t* zero = std::find(data, data + size, uint8_t{0});
  const std::vector<uint8_t> settings(data, zero);
  const std::vector<uint8_t> mounts(zero == data + size ? zero : zero + 1, data + size);
  if (!fixtures::WriteFile(folder + "/" + kZorSettingsFileName, settings)) std::abort();
  if (!fixtures::WriteFile(folder + "/mounts", mounts)) std::abort();
  ZorCD_Reset();
  ZorCD_SetMountsFile(folder + "/mounts");
  ZorCD_ListDrives();
  const std::vector<CString>& drives = ZorCD_GetDrives();
  if (drives.size() > static_cast<size_t>(kZorCDMaxDrives)) std::abort();
  for (const CString& root : drives) {
    if (root.empty() || (root.back() != '/' && root.back() != '\\')) std::abort();
  }
  ZorCD_FindFile(CString("Zorvania.cd1"));
  return 0;
}
