/*
 * Joins settings in the order given; Time and Puzzles get two tabs where others get a tab and "=
 * ".
 */
#include "tests/writers/ConfigFile.h"

namespace fixtures {

std::string ConfigFileText(const std::vector<ConfigLine>& lines) {
  std::string text;
  for (const ConfigLine& line : lines) {
    const bool bare = line.key == "Time" || line.key == "Puzzles";
    text += line.key + (bare ? "\t\t" : "\t= ") + line.value + "\r\n";
  }
  return text;
}

}  // namespace fixtures
