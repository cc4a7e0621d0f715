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
// Reseeds the default source with the current time (start-up, and the games that reseed when they
// load); an installed source is left as it is, so a test's draws stay its own.
void ZorRandom_SeedWithTime();
// A deterministic source for tests: a fixed-seed linear congruential generator in rand()'s range.
std::function<int()> ZorRandom_Seeded(uint32_t seed);
