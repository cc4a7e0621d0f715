// Writer of "Errors.txt", the numbered error texts: "#NEW", the number and the text on one line,
// "//" comment lines, CR LF line ends.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

struct ErrorEntry {
  int number;
  std::string text;
};

std::string ErrorsFileText(const std::vector<ErrorEntry>& entries, const std::string& comment = "");

// The texts of the error numbers the game reports, for the sample data, in a text language ("gbr"
// or "fra").
std::vector<ErrorEntry> SampleErrorEntries(const std::string& language);

}  // namespace fixtures
