// Writer of the settings file beside the program ("Zorvania.settings"): the installation's three
// values Language, Install and LanguageST, one "Name=value" line each.
#pragma once

#include <optional>
#include <string>

namespace fixtures {

struct SettingsValues {
  std::optional<std::string> language = "gbr";
  std::optional<std::string> install = "FLA";
  std::optional<std::string> languageST = "gbr";
};

// A value left empty (nullopt) is not written.
std::string SettingsFileText(const SettingsValues& values);

}  // namespace fixtures
