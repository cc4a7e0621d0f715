#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "app/DirectDraw.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "platform/DirectDraw.h"
#include "platform/Platform.h"

namespace benchsupport {

// The game's display opened on the headless backend for one benchmark, at a size and pixel
// format over the default configuration (full screen unless asked for a window on the 32-bit
// desktop); closing it puts the previous backend back.
class HeadlessDisplay {
 public:
  HeadlessDisplay(int32_t width, int32_t height, PixelFormatId format, bool fullScreen = true) {
    auto backend = std::make_unique<platform::HeadlessBackend>();
    backend_ = backend.get();
    previous_ = platform::Install(std::move(backend));
    platform::dd::ResetMachine();
    ZorConfig_SetDefaults();
    ZorConfigSettings& config = ZorConfig_Get();
    config.width = width;
    config.height = height;
    config.pixelFormat = CPixelFormat(format);
    config.fullScreen = fullScreen;
    ZorDisplay_MainInit();
  }
  ~HeadlessDisplay() {
    ZorDisplay_MainClose();
    ZorDisplay_GetWindow().Close();
    CDirectDraw::ForgetDrivers();
    platform::Install(std::move(previous_));
  }
  HeadlessDisplay(const HeadlessDisplay&) = delete;
  HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

  // The backend, whose clock a benchmark steps by hand.
  platform::HeadlessBackend& Backend() { return *backend_; }

 private:
  platform::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<platform::Backend> previous_;
};

}  // namespace benchsupport
