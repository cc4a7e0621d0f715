/*
 * Writes the values present in a fixed order; a present but empty string still gets its "Name="
 * line.
 */
#include "tests/writers/SettingsFile.h"

namespace fixtures {

std::string SettingsFileText(const SettingsValues& values) {
  std::string text;
  if (values.language) text += "Language=" + *values.language + "\n";
  if (values.install) text += "Install=" + *values.install + "\n";
  if (values.languageST) text += "LanguageST=" + *values.languageST + "\n";
  return text;
}

}  // namespace fixtures
