/*
 * Opens the program's window with its input devices and display surfaces, presents frames and
 * answers window messages. Open works from the platform window to input and then to the surfaces,
 * and wraps the back buffer as the screen that drawing uses and Flip presents. Messages enter
 * through WindowProcedure, which finds the window through two global slots, one for size and
 * minimised state and one for messages passed to HandleMessage. When activation returns, the
 * surfaces are restored and the listener is called at once, or later through ContinueRecovery if
 * the display is still held elsewhere.
 */
#include "app/DirectDrawWindow.h"

#include "app/Application.h"
#include "app/CException.h"
#include "app/DebugStream.h"
#include "app/DirectDraw.h"
#include "app/DirectInput.h"
#include "app/KeyTables.h"
#include "app/Task.h"
#include "gfx/Rectangle.h"
#include "platform/Platform.h"

namespace dd = platform::dd;
namespace di = platform::di;
using HRESULT = dd::HRESULT;

namespace {

// Lost surfaces are restored and the present tried again this many times before the frame is
// dropped; a display still held elsewhere after the focus came back is asked this many times
// before the recovery goes on over the following dispatch passes.
constexpr int kPresentAttempts = 4;
constexpr int kCooperativeLevelPolls = 64;

// Returns the slot by reference, so that the constructor and destructor can assign it.
CDirectDrawWindow*& CurrentSlot() {
  static CDirectDrawWindow* window = nullptr;
  return window;
}

// The window's two object slots, as the window procedure finds them.
CMSWindowBase* g_windowLong0 = nullptr;
CDirectDrawWindow* g_windowLong4 = nullptr;

std::unique_ptr<CWindowCallback>& ActivationListener() {
  static std::unique_ptr<CWindowCallback> listener;
  return listener;
}

bool g_classRegistered = false;

void Report(const char* text) { GetDebugStream() << text << '\n'; }

}  // namespace

CTask& DispatchTask() {
  static CTask task;
  return task;
}

// ---- CMSWindowBase ----

CMSWindowBase::~CMSWindowBase() = default;

// The first call opens the platform window and later ones reconfigure it, so the idle routine is
// scheduled once.
void CMSWindowBase::Open(int32_t width, int32_t height, const CPixelFormat&, uint32_t windowFlags,
                         WindowProc, IdleRoutine idle, const char* windowTitle) {
  title = windowTitle;
  flags = windowFlags;
  width_ = width;
  height_ = height;
  const bool first = !created;
  if (first) g_classRegistered = true;
  // Both slots stay empty until the window is ready. Messages that arrive meanwhile find no window
  // and get the default handling.
  g_windowLong0 = nullptr;
  g_windowLong4 = nullptr;
  platform::WindowDesc desc;
  desc.title = title ? title : "";
  desc.width = width;
  desc.height = height;
  desc.fullscreen = (flags & kFullScreen) != 0;
  platform::Backend& backend = platform::Current();
  const bool ok = first ? backend.OpenWindow(desc) : backend.ConfigureWindow(desc);
  if (!ok) throw Taldrin::CException("CMSWindowBase::Open, cannot create window");
  // The dispatch runs only for a window that exists: a failed creation leaves nothing scheduled.
  if (first && idle) {
    DispatchTask().onTick = CFunctionCallback<CTask&>(idle).Clone();
    DispatchTask().Start(0.0);
  }
  handle = platform::kMainWindow;
  // Kept apart from flags, so that UpdateClientRect goes by how the platform window was placed
  // even if flags change later.
  placedFullScreen_ = desc.fullscreen;
  g_windowLong0 = this;
  created = true;
  UpdateClientRect();
}

void CMSWindowBase::UpdateClientRect() {
  if (placedFullScreen_) {
    // The full-screen window covers the display mode's screen from its origin, wherever the
    // platform puts the window that shows it.
    clientRect = {0, 0, width_, height_};
    return;
  }
  const platform::ClientArea area = platform::Current().GetClientArea();
  // The right and bottom edges are exclusive: an area at x 100 with a width of 640 ends at 740.
  clientRect = {area.x, area.y, area.x + area.width, area.y + area.height};
}

void CMSWindowBase::Close() {
  // Emptied before the platform window closes, so that size and move messages no longer reach this
  // object.
  g_windowLong0 = nullptr;
  if (handle) platform::Current().CloseWindow();
  handle = 0;
}

// ---- CDirectDrawWindow ----

CDirectDrawWindow::CDirectDrawWindow() { CurrentSlot() = this; }

// The order matters: messages are cut off first, then DirectXRelease closes the surfaces through
// the current window, so the current slot is cleared after it. The platform window goes last.
CDirectDrawWindow::~CDirectDrawWindow() {
  g_windowLong4 = nullptr;
  DirectXRelease();
  if (CurrentSlot() == this) CurrentSlot() = nullptr;
  CMSWindowBase::Close();
}

CDirectDrawWindow* CDirectDrawWindow::Current() { return CurrentSlot(); }

CDirectDrawSurface& CDirectDrawWindow::Screen() { return screen_; }

void CDirectDrawWindow::SetActivationListener(const CWindowCallback* listener) {
  // A clone is stored, so the caller keeps its own callback; null removes the listener.
  ActivationListener() = listener ? listener->Clone() : nullptr;
}

void CDirectDrawWindow::Open(int32_t width, int32_t height, const CPixelFormat& screenFormat,
                             uint32_t windowFlags, const CPixelFormat&, const char* windowTitle) {
  // Until this is cleared near the end, OnActivateApp records the active state and does no
  // recovery, as the surfaces do not exist yet.
  opening = true;
  dd::DirectDraw* object = CDirectDraw::Object();
  if (!object) ThrowDirectDrawError("CDirectDrawWindow::Open", dd::DDERR_INVALIDOBJECT);
  dd::Caps hardware;
  object->GetCaps(&hardware, nullptr);
  // Hardware that cannot render in a window forces full screen, whatever the caller asked for.
  if (!(hardware.caps2 & dd::DDCAPS2_CANRENDERWINDOWED)) windowFlags |= kFullScreen;
  if (!CDirect3D::GetSelectedDevice()) windowFlags &= ~k3D;

  const bool firstOpening = !created;
  CMSWindowBase::Open(width, height, screenFormat, windowFlags, WindowProcedure, DXDispatch,
                      windowTitle);
  g_windowLong4 = this;
  CreateKeyboard(flags);
  CreateMouse(flags);
  // The edges are the last pixels themselves: 640 x 480 gives 639 and 479.
  MouseClip = CRectangle(0, 0, width - 1, height - 1);
  // The two messages are sent by hand and in this order, because the cursor is hidden just for an
  // active window. They reach HandleMessage through the slot set above.
  if (firstOpening && platform::AppActive()) {
    // Showing the window for the first time activates the application.
    platform::Message activate;
    activate.message = platform::WM_ACTIVATEAPP;
    activate.wParam = 1;
    WindowProcedure(handle, activate);
    platform::Message cursor;
    cursor.message = platform::WM_SETCURSOR;
    WindowProcedure(handle, cursor);
  }

  HRESULT hr = dd::DD_OK;
  auto check = [&](HRESULT result) {
    if (dd::Failed(result)) ThrowDirectDrawError("CDirectDrawWindow::Open", result);
  };
  // The former surfaces are let go before the cooperative level and display mode change.
  primary_.reset();
  back_.reset();
  if (flags & kFullScreen) {
    // Exclusive mode has to be held before the display mode is set and a flip chain is created.
    check(object->SetCooperativeLevel(handle, dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN |
                                                  dd::DDSCL_ALLOWREBOOT));
    const dd::PixelFormat exact = PixelFormatToDD(screenFormat);
    check(object->SetDisplayMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 screenFormat.bitsPerPixel, 0, 0, &exact));
    dd::SurfaceDesc chain;
    chain.flags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
    chain.caps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
    // Two back buffers are tried first, then one, since a driver short of display memory may
    // refuse the longer chain.
    chain.backBufferCount = 2;
    hr = object->CreateSurface(chain, &primary_);
    if (dd::Failed(hr)) {
      chain.backBufferCount = 1;
      hr = object->CreateSurface(chain, &primary_);
    }
    if (dd::Failed(hr)) {
      // No flip chain at all: a single primary, presented by blitting.
      flags = kBlitPresent;
      dd::SurfaceDesc single;
      single.flags = dd::DDSD_CAPS;
      single.caps = dd::DDSCAPS_PRIMARYSURFACE;
      check(object->CreateSurface(single, &primary_));
    }
    if (flags & kBlitPresent) {
      // No pixel format is given, so DirectDraw makes the buffer in the format of the current
      // display mode and the present needs no conversion.
      dd::SurfaceDesc plain;
      plain.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
      plain.caps = dd::DDSCAPS_OFFSCREENPLAIN;
      plain.width = static_cast<uint32_t>(width);
      plain.height = static_cast<uint32_t>(height);
      check(object->CreateSurface(plain, &back_));
    } else {
      // In a flip chain the back buffer was created along with the primary and is fetched from it,
      // not made separately.
      check(primary_->GetAttachedSurface(dd::DDSCAPS_BACKBUFFER, &back_));
    }
  } else {
    check(object->SetCooperativeLevel(handle, dd::DDSCL_NORMAL));
    dd::SurfaceDesc single;
    single.flags = dd::DDSD_CAPS;
    single.caps = dd::DDSCAPS_PRIMARYSURFACE;
    check(object->CreateSurface(single, &primary_));
    // The back buffer in the format asked for: the present converts it for the desktop, so a
    // window draws in 16 bits on a 32-bit desktop too.
    dd::SurfaceDesc plain;
    plain.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
    plain.caps = dd::DDSCAPS_OFFSCREENPLAIN;
    plain.width = static_cast<uint32_t>(width);
    plain.height = static_cast<uint32_t>(height);
    plain.pixelFormat = PixelFormatToDD(screenFormat);
    check(object->CreateSurface(plain, &back_));
    // The primary surface covers the whole desktop, so the clipper keeps presents within the
    // visible part of this window.
    std::shared_ptr<dd::Clipper> clipper;
    check(object->CreateClipper(0, &clipper));
    check(clipper->SetHWnd(0, handle));
    check(primary_->SetClipper(clipper));
  }
  // Worked out again, as setting the mode or cooperative level may have moved the window since the
  // base class opened it.
  UpdateClientRect();
  // The screen shares the back buffer without owning its display objects. It must be wrapped
  // before the clear below, which draws through it.
  Screen().Wrap(back_);
  opening = false;
  Clear(0, false);
}

// Lets go of the surfaces and leaves the platform window and input devices alone; the destructor
// calls the base class's Close for the window. The screen goes first, as it may hold a lock on the
// back buffer.
void CDirectDrawWindow::Close() {
  Screen().Release();
  back_.reset();
  primary_.reset();
}

void CDirectDrawWindow::Flip() {
  // A minimised or closed window drops the frame silently.
  if (minimized || !primary_ || !back_) return;
  for (int attempt = 0; attempt < kPresentAttempts; ++attempt) {
    HRESULT hr;
    if (flags & kFullScreen) {
      hr = (flags & kBlitPresent) ? primary_->Blt(nullptr, back_.get(), nullptr, dd::DDBLT_WAIT, nullptr)
                                  : primary_->Flip(nullptr, dd::DDFLIP_WAIT);
    } else {
      // The target is in desktop coordinates, because the primary is the desktop. The null source
      // rectangle takes the whole back buffer, which is scaled if the sizes differ.
      const dd::Rect at{clientRect.left, clientRect.top, clientRect.right, clientRect.bottom};
      hr = primary_->Blt(&at, back_.get(), nullptr, dd::DDBLT_WAIT, nullptr);
    }
    // Lost surfaces are the one failure worth another try; other failures throw. Restoring brings
    // back the memory but not the picture, so a retried present may show undefined contents.
    if (hr == dd::DDERR_SURFACELOST) {
      RestoreAllSurfaces();
      continue;
    }
    if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawWindow::Flip", hr);
    return;
  }
  Report("CDirectDrawWindow::Flip : surfaces still lost after restoring them, frame dropped");
}

void CDirectDrawWindow::Clear(uint32_t colour, bool) { ::Clear(Screen(), colour); }

bool CDirectDrawWindow::IsActive() {
  dd::DirectDraw* object = CDirectDraw::Object();
  return active && object && object->TestCooperativeLevel() == dd::DD_OK;
}

void CDirectDrawWindow::RestoreAllSurfaces() {
  if (dd::DirectDraw* object = CDirectDraw::Object()) object->RestoreAllSurfaces();
}

void CDirectDrawWindow::CreateKeyboard(uint32_t) {
  // A device from an earlier opening is kept, so reopening the window does not create it again.
  if (KeyboardDevice) return;
  for (auto it = CDirectInput::DriverBegin(); it != CDirectInput::DriverEnd(); ++it) {
    // DirectInput keeps the device type in the low byte and the subtype above it. The first
    // keyboard in the list is taken.
    if ((it->devType & 0xFF) != di::DIDEVTYPE_KEYBOARD) continue;
    CDirectInputDevice::Driver(KeyboardDevice, *it);
    KeyboardDevice->SetDataFormat(di::DataFormat::Keyboard);
    // Data format, cooperative level and buffer size are set before Acquire, since DirectInput
    // refuses to change them on an acquired device.
    KeyboardDevice->SetCooperativeLevel(handle, di::DISCL_NONEXCLUSIVE | di::DISCL_FOREGROUND);
    KeyboardDevice->SetBufferSize(256);
    KeyboardDevice->Acquire();
    SelectKeyLayout(1);
    return;
  }
}

void CDirectDrawWindow::CreateMouse(uint32_t windowFlags) {
  if (MouseDevice) return;
  for (auto it = CDirectInput::DriverBegin(); it != CDirectInput::DriverEnd(); ++it) {
    if ((it->devType & 0xFF) != di::DIDEVTYPE_MOUSE) continue;
    CDirectInputDevice::Driver(MouseDevice, *it);
    MouseDevice->SetDataFormat(di::DataFormat::Mouse);
    // The mouse is taken exclusively unless kSharedMouse is set. Both ways work in the foreground
    // alone, so access ends when the window loses it.
    MouseDevice->SetCooperativeLevel(
        handle, (windowFlags & kSharedMouse) ? di::DISCL_NONEXCLUSIVE | di::DISCL_FOREGROUND
                                             : di::DISCL_EXCLUSIVE | di::DISCL_FOREGROUND);
    MouseDevice->Acquire();
    return;
  }
}

void CDirectDrawWindow::Recover() {
  // Cleared first, so that a recovery already under way is not started again by a later dispatch
  // pass.
  recoveryPending_ = false;
  // Restored before the listener runs, so that it finds usable surfaces if it draws or reloads
  // pictures.
  RestoreAllSurfaces();
  if (auto& listener = ActivationListener()) {
    // The call runs on a copy, because the listener may replace or remove itself through
    // SetActivationListener while it runs.
    const auto call = listener->Clone();
    (*call)(*this);
  }
  if (flags & kFullScreen) Clear(0, false);
}

// Tests the display once per call instead of looping. DD_OK recovers, the awaited code leaves the
// recovery pending for the next call, and a different result or a lost activation ends it.
void CDirectDrawWindow::ContinueRecovery() {
  if (!recoveryPending_ || !active) {
    recoveryPending_ = false;
    return;
  }
  dd::DirectDraw* object = CDirectDraw::Object();
  if (!object) {
    recoveryPending_ = false;
    return;
  }
  // Full screen waits to get its own exclusive mode back; a plain window waits for another program
  // to give up exclusive mode.
  const HRESULT waiting =
      (flags & kFullScreen) ? dd::DDERR_NOEXCLUSIVEMODE : dd::DDERR_EXCLUSIVEMODEALREADYSET;
  const HRESULT hr = object->TestCooperativeLevel();
  if (hr == dd::DD_OK) Recover();
  else if (hr != waiting) recoveryPending_ = false;
}

void CDirectDrawWindow::OnActivateApp(bool nowActive) {
  // A repeated message with the same state does nothing, so devices and listener see real changes
  // alone.
  const bool changed = nowActive != active;
  active = nowActive;
  if (!changed || opening) return;
  if (nowActive) {
    // Foreground devices lose their access along with the activation and have to be acquired
    // again.
    if (KeyboardDevice) KeyboardDevice->Acquire();
    if (MouseDevice) MouseDevice->Acquire();
    dd::DirectDraw* object = CDirectDraw::Object();
    if (!object) return;
    const HRESULT waiting =
        (flags & kFullScreen) ? dd::DDERR_NOEXCLUSIVEMODE : dd::DDERR_EXCLUSIVEMODEALREADYSET;
    HRESULT hr = object->TestCooperativeLevel();
    // With the test above this makes at most 64 tests, 63 of them in the loop and without a pause
    // between them.
    for (int poll = 1; hr == waiting && poll < kCooperativeLevelPolls; ++poll)
      hr = object->TestCooperativeLevel();
    if (hr == dd::DD_OK) {
      Recover();
    } else if (hr == waiting) {
      recoveryPending_ = true;
      Report("CDirectDrawWindow : display still held elsewhere after activation, recovery goes on");
    }
  } else {
    recoveryPending_ = false;
    if (KeyboardDevice) KeyboardDevice->Unacquire();
    if (MouseDevice) MouseDevice->Unacquire();
    // The listener hears of the loss as well as the return; active is already updated when it is
    // called.
    if (auto& listener = ActivationListener()) {
      const auto call = listener->Clone();
      (*call)(*this);
    }
  }
}

intptr_t CDirectDrawWindow::HandleMessage(const platform::Message& m) {
  switch (m.message) {
    case platform::WM_PAINT:
      // The back buffer still holds the last frame, so presenting it again repaints an uncovered
      // window.
      if (!(flags & kFullScreen)) Flip();
      return DefWindowProc(handle, m);
    case platform::WM_ACTIVATEAPP:
      OnActivateApp(m.wParam != 0);
      return 0;
    case platform::WM_SETCURSOR:
      // While the window is active the system cursor stays hidden over it.
      if (active) platform::Current().SetCursorVisible(false);
      return 0;
    case platform::WM_DISPLAYCHANGE:
      if (!(flags & kFullScreen)) {
        dd::DirectDraw* object = CDirectDraw::Object();
        // DDERR_WRONGMODE tells that the desktop mode changed after the surfaces were made; Flip
        // then restores them if it finds them lost.
        if (object && object->TestCooperativeLevel() == dd::DDERR_WRONGMODE) Flip();
      }
      return 0;
    default:
      return DefWindowProc(handle, m);
  }
}

// Closing is turned into destruction: WM_CLOSE becomes WM_DESTROY, which WindowProcedure answers
// by posting the quit message. Other messages are answered with 0.
intptr_t DefWindowProc(platform::WindowHandle window, const platform::Message& m) {
  if (m.message == platform::WM_CLOSE) {
    platform::Message destroy;
    destroy.message = platform::WM_DESTROY;
    return WindowProcedure(window, destroy);
  }
  return 0;
}

// Handles what needs no DirectDraw window itself and passes the rest to HandleMessage, which may
// come back to DefWindowProc for the default answer.
intptr_t WindowProcedure(platform::WindowHandle window, const platform::Message& m) {
  switch (m.message) {
    case platform::WM_DESTROY:
      platform::PostQuitMessage(0);
      return 0;
    case platform::WM_MOVE:
    case platform::WM_SIZE:
      // Empty while a window is being opened and after it is closed, when there is no object to
      // update.
      if (g_windowLong0) {
        if (m.message == platform::WM_SIZE) {
          // Flip presents nothing while this is set. Size messages of other kinds leave it as it
          // was.
          if (m.wParam == platform::SIZE_MINIMIZED) g_windowLong0->minimized = true;
          if (m.wParam == platform::SIZE_RESTORED || m.wParam == platform::SIZE_MAXIMIZED)
            g_windowLong0->minimized = false;
        }
        g_windowLong0->UpdateClientRect();
      }
      return 0;
    case platform::WM_ACTIVATE:
    case platform::WM_ENTERMENULOOP:
    case platform::WM_EXITMENULOOP:
      return 0;
    case platform::WM_ERASEBKGND:
      // Nonzero says the background is already erased, so the system does not paint over the
      // frame.
      return 1;
    case platform::WM_SYSCOMMAND: {
      // Windows uses the low four bits of a system command internally, so they are masked off
      // before comparing: 0xF142 becomes 0xF140.
      const uintptr_t command = m.wParam & ~uintptr_t{0xF};
      // Answering 0 without the default handling keeps the screen saver and monitor power saving
      // from starting.
      if (command == platform::SC_SCREENSAVE || command == platform::SC_MONITORPOWER) return 0;
      return DefWindowProc(window, m);
    }
    case platform::WM_GETMINMAXINFO:
      return 0;  // the platform window is made with a fixed size
    default:
      if (g_windowLong4) return g_windowLong4->HandleMessage(m);
      return DefWindowProc(window, m);
  }
}
