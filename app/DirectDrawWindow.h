// The game window: CMSWindowBase owns the platform window (full-screen or windowed placement),
// CDirectDrawWindow adds the display: cooperative level, display mode, the primary surface and its
// back buffer (a flip chain in full screen, an off-screen surface and a clipper in a window), the
// input devices, presenting, clearing, and recovery when the application loses and regains the
// focus. One CDirectDrawWindow exists at a time; the window procedure handles its messages.
#pragma once

#include <cstdint>
#include <memory>

#include "app/Callback.h"
#include "app/DirectDrawSurface.h"
#include "gfx/PixelFormat.h"
#include "platform/DirectDraw.h"
#include "platform/Messages.h"

class CTask;

class CWindowRoot {
 public:
  virtual ~CWindowRoot() = default;
};

class CMSWindowBase : public CWindowRoot {
 public:
  // Window flags.
  static constexpr uint32_t kFullScreen = 0x1;
  static constexpr uint32_t k3D = 0x2;
  static constexpr uint32_t kSharedMouse = 0x4;  // non-exclusive mouse
  static constexpr uint32_t kBlitPresent = 0x20;  // full screen without page flipping

  using WindowProc = intptr_t (*)(platform::WindowHandle, const platform::Message&);
  using IdleRoutine = void (*)(CTask&);

  CMSWindowBase() = default;
  ~CMSWindowBase() override = 0;

  // Creates the window on the first call (and starts the idle routine as the dispatch task, on
  // every scheduler pass); later calls only change title and flags. Then places it: full screen
  // at the origin, or windowed with a client area of width x height. Throws Taldrin::CException
  // ("CMSWindowBase::Open, cannot create window").
  void Open(int32_t width, int32_t height, const CPixelFormat& format, uint32_t flags,
            WindowProc procedure, IdleRoutine idle, const char* title);
  // Destroys the window.
  void Close();
  // Reads the client area again (desktop coordinates).
  void UpdateClientRect();

  const char* title = nullptr;
  bool created = false;
  bool minimized = false;
  bool active = false;
  uint32_t flags = 0;
  platform::WindowHandle handle = 0;
  struct { int32_t left = 0, top = 0, right = 0, bottom = 0; } clientRect;

 protected:
  int32_t width_ = 0, height_ = 0;
  // Placed full screen by the last opening; it stays so when the flags later lose their
  // full-screen bit (presenting by blitting without a flip chain).
  bool placedFullScreen_ = false;
};

class CDirectDrawWindow : public CMSWindowBase {
 public:
  CDirectDrawWindow();
  ~CDirectDrawWindow() override;
  CDirectDrawWindow(const CDirectDrawWindow&) = delete;
  CDirectDrawWindow& operator=(const CDirectDrawWindow&) = delete;

  // Opens the window and its display surfaces. Throws Taldrin::CDirectDrawException
  // ("CDirectDrawWindow::Open") or, from the base, Taldrin::CException.
  void Open(int32_t width, int32_t height, const CPixelFormat& screenFormat, uint32_t flags,
            const CPixelFormat& depthFormat, const char* title);
  // Releases the display surfaces; the window, the cooperative level, the display mode and the
  // input devices stay, so Open may follow at once.
  void Close();
  // Presents the back buffer. Lost surfaces are restored and the present tried again a few
  // times; a frame that still cannot be shown is dropped and reported.
  void Flip();
  // Fills the back buffer with a colour (the z-only argument matters only to a 3D window).
  void Clear(uint32_t colour, bool zOnly);
  // Active and the display is ours (the cooperative level test passes).
  bool IsActive();
  void RestoreAllSurfaces();

  void CreateKeyboard(uint32_t windowFlags);
  void CreateMouse(uint32_t windowFlags);

  // The focus came back while the display was still held elsewhere: one more test of the
  // cooperative level, and the recovery when it passes (called once per dispatch pass).
  bool RecoveryPending() const { return recoveryPending_; }
  void ContinueRecovery();

  // The window procedure's part for this window.
  intptr_t HandleMessage(const platform::Message& message);

  CDirectDrawSurface& Screen();
  platform::dd::Surface* Primary() const { return primary_.get(); }
  platform::dd::Surface* BackBuffer() const { return back_.get(); }

  static CDirectDrawWindow* Current();
  // The activation listener receives the window when the application loses or regains the focus
  // (a clone is kept; null removes it).
  static void SetActivationListener(const CWindowCallback* listener);

  bool opening = false;

 private:
  void OnActivateApp(bool nowActive);
  void Recover();

  std::shared_ptr<platform::dd::Surface> primary_;
  std::shared_ptr<platform::dd::Surface> back_;
  CDirectDrawSurface screen_;  // wraps the back buffer
  bool recoveryPending_ = false;
};

// The window procedure of every game window: what is not handled goes to DefWindowProc.
intptr_t WindowProcedure(platform::WindowHandle window, const platform::Message& message);
// Default handling: a close request destroys the window (WM_DESTROY).
intptr_t DefWindowProc(platform::WindowHandle window, const platform::Message& message);
// The task that runs the dispatch routine (started by the first window opening).
CTask& DispatchTask();
