// Shared by the targets whose code can end the program: each input runs with a quiet log on the
// headless platform (message boxes are recorded, not shown), and a fatal error ends only that input
// by throwing `fuzzsupport::Ended`, which the target catches.
#pragma once

#include <memory>

#include "app/Application.h"
#include "app/DebugStream.h"
#include "app/ZorError.h"
#include "platform/Platform.h"

namespace fuzzsupport {

struct Ended {};

inline void Quiet(const char*) {}
[[noreturn]] inline void Throw(int) { throw Ended{}; }

inline void BeginInput() {
  SetDebugLineSink(&Quiet);
  static const bool headless = [] {
    platform::Install(std::make_unique<platform::HeadlessBackend>());
    return true;
  }();
  (void)headless;
  CApplication::SetOnTerminate(nullptr);
  CApplication::SetExitFunction(&Throw);
  ZorError_ClearFatal();
}

}  // namespace fuzzsupport
