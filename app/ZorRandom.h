// The one random source of the program. Every draw the game makes goes through it, with the C
// library's rand() range (0 to RAND_MAX); by default it is rand() itself, seeded at start-up with
// the time. Tests install a seeded or scripted source instead.
#pragma once

#include <cstdint>
#include <functional>

// The next draw, 0 to RAND_MAX.
int ZorRandom_Next();
// Installs `source` (null puts rand() back); gives the previous one.
std::function<int()> ZorRandom_SetSource(std::function<int()> source);
// A deterministic source for tests: a fixed-seed linear congruential generator in rand()'s range.
std::function<int()> ZorRandom_Seeded(uint32_t seed);
