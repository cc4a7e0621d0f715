/*
 * Keeps one replaceable draw function in a function-local static; while it is empty, draws and
 * time seeding go to the C library's generator.
 */
#include "app/ZorRandom.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

namespace {

std::function<int()>& Source() {
  static std::function<int()> source;
  return source;
}

}  // namespace

int ZorRandom_Next() {
  const std::function<int()>& source = Source();
  return source ? source() : std::rand();
}

std::function<int()> ZorRandom_SetSource(std::function<int()> source) {
  return std::exchange(Source(), std::move(source));
}

void ZorRandom_SeedWithTime() {
  if (!Source()) std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::function<int()> ZorRandom_Seeded(uint32_t seed) {
  auto state = std::make_shared<uint32_t>(seed);
  return [state]() {
    *state = *state * 1103515245u + 12345u;
    // The lowest bit merely alternates, so it is dropped; the unsigned sum keeps RAND_MAX + 1 from
    // overflowing.
    return static_cast<int>((*state >> 1) % (static_cast<uint32_t>(RAND_MAX) + 1u));
  };
}
