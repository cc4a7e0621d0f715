// Writer of "Objects.txt", the display names of the inventory objects in one text language: a
// "//" comment line, then one "#NEW code text" line per object; CR LF line ends unless told.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

struct ObjectName {
  std::string code;  // the object's name in the name table
  std::string text;  // what the player reads
};

std::string ObjectsTxtText(const std::vector<ObjectName>& names, const std::string& eol = "\r\n",
                           const std::string& comment = "Noms des objets");

// The sample game's objects in a language ("gbr" or "fra").
std::vector<ObjectName> SampleObjectNames(const std::string& language);

}  // namespace fixtures
