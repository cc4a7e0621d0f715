// The engine's one time source.
#pragma once

// Seconds on the platform's monotonic clock, arbitrary origin: callers use differences only.
// Usable from static initialisation on.
double GetClockTime();
