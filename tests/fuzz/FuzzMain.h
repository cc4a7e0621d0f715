// Shared by every fuzz target. A target defines its seeds with ZOR_FUZZ_SEEDS (built from the
// fixture writers) and LLVMFuzzerTestOneInput. Run with ZOR_FUZZ_SEED_DIR set, a target writes its
// seeds into that folder and exits, so the corpus always follows the writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/writers/ByteWriter.h"

using FuzzSeeds = std::vector<std::vector<uint8_t>>;
FuzzSeeds ZorFuzzSeeds();
#define ZOR_FUZZ_SEEDS FuzzSeeds ZorFuzzSeeds()

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("ZOR_FUZZ_SEED_DIR")) {
    const FuzzSeeds seeds = ZorFuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
      const std::string path = std::string(dir) + "/seed" + std::to_string(i);
      if (!fixtures::WriteFile(path, seeds[i])) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
      }
    }
    std::exit(0);
  }
  return 0;
}
