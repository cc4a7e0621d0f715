/*
 * Reads the time from the current platform object on each call.
 */
#include "app/Clock.h"

#include "platform/Platform.h"

double GetClockTime() { return platform::Current().ClockSeconds(); }
