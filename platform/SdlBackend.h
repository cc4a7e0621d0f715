// The SDL2 backend, exposed for the smoke tests that read the window back and inject events.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace platform {

class SdlBackend : public Backend {
 public:
  SdlBackend();
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  const char* Name() const override { return "sdl"; }
  bool OpenWindow(const WindowDesc& desc) override;
  void CloseWindow() override;
  bool IsWindowOpen() const override;
  bool ConfigureWindow(const WindowDesc& desc) override;
  ClientArea GetClientArea() const override;
  void SetMouseCaptured(bool captured) override;
  void WarpPointer(int x, int y) override;
  bool Present(const FrameView& frame) override;
  void SetCursorVisible(bool visible) override;
  bool PollEvent(Event& event) override;
  double ClockSeconds() override;
  bool QuitPending() override;
  double FrameInterval() const override;
  void MessageBox(const std::string& title, const std::string& text) override;

  // Reads the window's last presented picture as 0x00RRGGBB pixels.
  bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height);
  // Queues a key press as if typed (SDL scancode).
  void InjectKey(int sdlScancode, bool down);
  // Queues the pointer's move by (dx, dy) window pixels to (x, y) of the window as SDL's video
  // drivers hand motion on, past the window-system filter that reads the X input extension.
  void InjectMotion(int x, int y, int dx, int dy);

  struct Impl;

 private:
  Impl* impl_;
};

// DirectInput key code of an SDL scancode; 0 when the key has none.
int DikFromSdlScancode(int sdlScancode);

}  // namespace platform
