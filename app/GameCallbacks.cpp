// Stand-in for the game's start-up and shut-down so that the program links and runs; the game's
// own start-up module replaces this file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/Application.h"
#include "platform/Platform.h"

void OnInit(CApplication&) {
  const char* headless = std::getenv("ZORVANIA_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0)
    platform::Install(
        std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real));
  else
    platform::Install(platform::CreateSdlBackend());
}

void OnTerminate(CApplication&) {}

void OnException(const std::exception& exception) {
  std::fprintf(stderr, "*** EXCEPTION : %s\n", exception.what());
}
