// A large scenario for the interpreter's benchmarks and allocation test: a name table with 300
// variables and a chapter of about 2000 lines whose last block is a timer block.
#pragma once

#include <string>

#include "tests/writers/DefNamesFile.h"

namespace fixtures {

// The sample table with its variables section filled up to 300 names (the last is "VAR_LAST").
DefNamesContent FullDefNames();
// About `lines` lines: the initial block, labelled condition blocks that never hold, and at the end
// "/tim1(TIME1>0)" with one set line adding 1 to X.
std::string LargeChapterText(int lines);

}  // namespace fixtures
