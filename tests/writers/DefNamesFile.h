// Writer of the name table "defnames.con": nine sections, each a header line and its entry lines
// (a name, then optional parameters each introduced by a comma), and the end marker. Lines end with
// CR LF unless told otherwise.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace fixtures {

struct DefNamesContent {
  // Entry lines per section (0 characters ... 8 compositions), written as given ("CLE, 12, 7").
  std::array<std::vector<std::string>, 9> sections;
  // Sections to leave out entirely (no header).
  std::array<bool, 9> omit{};
};

// The whole file; `afterEnd` follows the end marker's line. An objects section without "GAMEBOY"
// gets it as its last entry.
std::string DefNamesText(const DefNamesContent& content, const std::string& eol = "\r\n",
                         const std::string& afterEnd = "\r\n");

// The variables every chapter may use: the command keywords in their test order, then the
// variables the system reads or writes, then the mini-games' result variables (no repeats).
std::vector<std::string> DefNamesStandardVariables();

// A small table for tests and the sample game: a few characters (two with follower portraits),
// objects (with icon numbers, some with close-up banks, the handheld GAMEBOY among them), topics
// (with their numbers), the standard variables plus P, Q, R, X, Y, zones, sounds (with file names),
// a cut-scene, the puzzles and two compositions (one with no result).
DefNamesContent SampleDefNames();

}  // namespace fixtures
