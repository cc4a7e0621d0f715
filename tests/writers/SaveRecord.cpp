/*
 * Builds a record's path and text; slots keep the order given, and an empty list gives an empty
 * text.
 */
#include "tests/writers/SaveRecord.h"

namespace fixtures {

std::string SaveRecordFileName(int profile) { return "recent/profile" + std::to_string(profile) + ".txt"; }

std::string SaveRecordText(int profile, const std::vector<int32_t>& slots) {
  std::string text;
  for (const int32_t slot : slots) text += "game" + std::to_string(profile) + "_" + std::to_string(slot) + ".sav\n";
  return text;
}

}  // namespace fixtures
