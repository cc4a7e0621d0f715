// Shared by every fuzz target. A target defines its seeds with ZOR_FUZZ_SEEDS (built from the
// fixture writers) and LLVMFuzzerTestOneInput. Run with ZOR_FUZZ_SEED_DIR set, a target writes its
// seeds into that folder and exits, so the corpus always follows the writers. Run with
// ZOR_FUZZ_COST_FILE set, it writes there as it exits the processor time its inputs took (in
// milliseconds, whatever the locale), which is what the fuzz step judges a replayed input by:
// neither the process's start-up nor libFuzzer's own set-up counts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/writers/ByteWriter.h"

using FuzzSeeds = std::vector<std::vector<uint8_t>>;
FuzzSeeds ZorFuzzSeeds();
#define ZOR_FUZZ_SEEDS FuzzSeeds ZorFuzzSeeds()

inline long long ZorFuzzProcessMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

inline long long g_zorFuzzInputMilliseconds = 0;

// The target's own entry point; LLVMFuzzerTestOneInput below times each call of it.
extern "C" int ZorFuzzOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long long start = ZorFuzzProcessMilliseconds();
  const int result = ZorFuzzOneInput(data, size);
  g_zorFuzzInputMilliseconds += ZorFuzzProcessMilliseconds() - start;
  return result;
}
#define LLVMFuzzerTestOneInput ZorFuzzOneInput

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
  if (std::getenv("ZOR_FUZZ_COST_FILE")) {
    std::atexit([] {
      if (FILE* out = std::fopen(std::getenv("ZOR_FUZZ_COST_FILE"), "w")) {
        std::fprintf(out, "%lld\n", g_zorFuzzInputMilliseconds);
        std::fclose(out);
      }
    });
  }
  return 0;
}
