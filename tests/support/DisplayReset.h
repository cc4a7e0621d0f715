// Puts the game window, the display and input layers, the panorama's renderer, the sprite library
// and the simulated display hardware back as they were before the first window opening, so that
// one test process can open the display again.
#pragma once

#include "app/DirectDraw.h"
#include "app/DirectDrawWindow.h"
#include "app/DirectInput.h"
#include "app/Task.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Messages.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorSpr.h"

namespace testsupport {

inline void ResetDisplay() {
  // The library draws for the colour masks of the display it was started on, and its banks are
  // found by name: a later test's display and banks would meet them.
  ZorSpr_MainClose();
  // A display rebuilt by a test (the option page) makes a renderer, which holds the faces of the
  // last view it entered.
  ZorWarp_DestroyRenderer();
  ZorDisplay_MainClose();
  CDirectDrawWindow& window = ZorDisplay_GetWindow();
  window.Close();
  CDirectDrawWindow::SetActivationListener(nullptr);
  CDirectDraw::ForgetDrivers();
  CDirectInput::Release();
  window.created = window.active = window.minimized = false;
  window.handle = 0;
  DispatchTask().Stop();
  ResetInputState();
  platform::ResetMessages();
  platform::dd::ResetMachine();
  platform::di::ResetInputMachine();
  ProbeDirectXVersionAgain();
}

// Opens the game's display on the installed backend with the default configuration, as the
// start-up does; the window is then active.
inline void OpenDefaultDisplay() {
  platform::dd::ResetMachine();
  platform::di::ResetInputMachine();
  platform::ResetMessages();
  ResetInputState();
  ZorConfig_SetDefaults();
  ZorDisplay_MainInit();
}

// Opens the game's display at width x height in `format`, windowed, on the installed backend (the
// headless one in the end-to-end tests); the configuration's other values stay as the test set them.
inline void OpenWindowedDisplay(int32_t width, int32_t height, PixelFormatId format) {
  platform::dd::ResetMachine();
  platform::di::ResetInputMachine();
  platform::ResetMessages();
  ResetInputState();
  ZorConfigSettings& config = ZorConfig_Get();
  config.width = width;
  config.height = height;
  config.pixelFormat = CPixelFormat(format);
  config.fullScreen = false;
  ZorDisplay_MainInit();
}

inline void OpenDisplay32(int32_t width, int32_t height) {
  OpenWindowedDisplay(width, height, PixelFormatId::X8R8G8B8);
}

}  // namespace testsupport
