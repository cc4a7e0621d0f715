// Writer of the configuration file "Zorvania4.cfg": one "key = value" line per setting, CR LF
// line ends; Time and Puzzles carry their numbers right after the key.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

struct ConfigLine {
  std::string key;
  std::string value;
};

std::string ConfigFileText(const std::vector<ConfigLine>& lines);

}  // namespace fixtures
