#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DirectInput.h"
#include "platform/Platform.h"

namespace {

// ZORVANIA_HEADLESS=1 runs without a window; ZORVANIA_QUIT_AFTER_FRAMES=N then ends the run in
// order after about N idle passes, and SIGINT or SIGTERM end it in order at any time.
std::unique_ptr<platform::Backend> BackendFromEnvironment() {
  const char* headless = std::getenv("ZORVANIA_HEADLESS");
  if (!headless || std::strcmp(headless, "1") != 0) return platform::CreateSdlBackend();
  auto backend =
      std::make_unique<platform::HeadlessBackend>(platform::HeadlessBackend::ClockMode::Real);
  if (const char* frames = std::getenv("ZORVANIA_QUIT_AFTER_FRAMES"))
    backend->QuitAfterIdlePolls(std::strtoull(frames, nullptr, 10));
  return backend;
}

}  // namespace

// The arguments become one command line, split by the same rules as on the platform the game was
// written for.
int main(int argc, char** argv) {
  // Before anything can show a box: a quit request ends it as a quit rather than the process.
  platform::PostQuitOnSignals();
  platform::Install(BackendFromEnvironment());
  // ZORVANIA_TRACE_INPUT=1 writes every key and button change the listeners receive to the
  // debug stream (standard error).
  if (const char* trace = std::getenv("ZORVANIA_TRACE_INPUT")) SetInputTrace(std::strcmp(trace, "1") == 0);
  CApplication application;
  application.Run(CApplication::SplitCommandLine(
      CApplication::JoinCommandLine(std::vector<std::string>(argv, argv + argc))));
}
