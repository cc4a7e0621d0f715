#include "app/DirectInput.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "app/Application.h"
#include "app/CException.h"
#include "app/Clock.h"
#include "app/DebugStream.h"
#include "app/DirectDrawWindow.h"
#include "app/FloatInt.h"
#include "platform/Messages.h"

namespace di = platform::di;
using HRESULT = di::HRESULT;

uint8_t KeyState[256] = {};
int32_t LastKey = 0;
int32_t MouseDX = 0, MouseDY = 0, MouseDZ = 0;
int32_t MouseX = 0, MouseY = 0;
CRectangle MouseClip;
bool MousePlaced = false;
int32_t MousePlaceX = 0, MousePlaceY = 0;
bool MousePlaceKnown = false;
float MouseSensitivityX = 1.0f, MouseSensitivityY = 1.0f;
int32_t MouseWheel = 0;
uint32_t MouseButtons = 0;
uint32_t MousePrevButtons = 0;
uint32_t MouseButton = 0;

std::unique_ptr<CKeyCallback> KeyDownListener;
std::unique_ptr<CKeyCallback> KeyUpListener;
std::unique_ptr<CMouseCallback> MouseMoveListener;
std::unique_ptr<CMouseCallback> MouseButtonDownListener;
std::unique_ptr<CMouseCallback> MouseButtonUpListener;

CDirectInputDevice KeyboardDevice;
CDirectInputDevice MouseDevice;

namespace {

// A device that stays lost is acquired again this many times per pass; then its reading is left
// for the next pass.
constexpr int kAcquireAttempts = 4;

struct InputObject {
  std::shared_ptr<di::DirectInput> object;
  CDirectInput::DeviceList devices;
};

InputObject& Input() {
  static InputObject input;
  return input;
}

bool g_keyboardLostReported = false;
bool g_mouseLostReported = false;
bool g_trace = false;

// The pointer moved no more than this (frame pixels) between the two presses of a double click.
constexpr int64_t kDoubleClickSlop = 4;
constexpr double kLongAgo = -1e9;

// Presses that belong to the screen before the last change (DropPressesOfTheScreenBefore).
struct PressFilter {
  uint32_t dropped = 0;        // buttons whose press was not handed on: nor will their release be
  bool changeUnread = false;   // the screen changed since the last pass
  double changeTime = 0.0;     // when, at the first change since the last pass
  uint32_t secondPress = 0;    // buttons whose next press, if it makes a double click, is dropped
  std::array<double, 4> pressTime{kLongAgo, kLongAgo, kLongAgo, kLongAgo};
  std::array<int64_t, 4> motionSincePress{};
  int32_t placeX = 0, placeY = 0;  // the pointer's last place read
};
PressFilter g_filter;

void Trace(const char* listener, uint32_t value) {
  if (g_trace) GetDebugStream() << "DXDispatch() : " << listener << ' ' << value << '\n';
}

bool Lost(HRESULT hr) { return hr == di::DIERR_INPUTLOST || hr == di::DIERR_NOTACQUIRED; }

// Calls the listener in `slot` through a copy, so that a listener may replace the listeners.
template <typename Callback, typename Event>
void Notify(const std::unique_ptr<Callback>& slot, Event* event) {
  if (!slot) return;
  const auto call = slot->Clone();
  if (call) (*call)(event);
}

// Reads a device, acquiring it again while it is lost; false when it stays lost (reported once
// until it comes back).
template <typename Read>
bool ReadDevice(CDirectInputDevice& device, Read read, HRESULT& hr, bool& reported,
                const char* context) {
  hr = read();
  for (int attempt = 0; Lost(hr) && attempt < kAcquireAttempts; ++attempt) {
    device->Acquire();
    hr = read();
  }
  if (Lost(hr)) {
    if (!reported)
      GetDebugStream() << context << " : device still lost after acquiring it again\n";
    reported = true;
    return false;
  }
  reported = false;
  if (di::Failed(hr)) ThrowDirectInputError(context, hr);
  return true;
}

void ReadKeyboard() {
  if (!KeyboardDevice) return;
  di::DeviceObjectData data[256];
  uint32_t count = 0;
  HRESULT hr = di::DI_OK;
  const auto read = [&] {
    count = 256;
    return KeyboardDevice->GetDeviceData(data, &count, 0);
  };
  if (!ReadDevice(KeyboardDevice, read, hr, g_keyboardLostReported, "DXDispatch, keyboard handling"))
    return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t code = data[i].ofs & 0xFF;
    KeyState[code] = data[i].data != 0 ? 1 : 0;
    LastKey = static_cast<int32_t>(code);
    CKeyEvent event;
    const bool down = (data[i].data & 0x80) != 0;
    Trace(down ? "KeyDown" : "KeyUp", code);
    Notify(down ? KeyDownListener : KeyUpListener, &event);
  }
  // Records were lost: a release among them would leave its key held for good.
  if (hr == di::DI_BUFFEROVERFLOW) std::memset(KeyState, 0, sizeof KeyState);
}

int32_t MoveClamped(int32_t position, float sensitivity, int32_t motion, int32_t low, int32_t high) {
  const int64_t moved =
      int64_t{position} + SaturatingTruncToInt32(static_cast<double>(sensitivity * static_cast<float>(motion)));
  if (moved < low) return low;
  if (moved > high) return high;
  return static_cast<int32_t>(moved);
}

void ReadMouse() {
  if (!MouseDevice) return;
  di::MouseState state;
  HRESULT hr = di::DI_OK;
  const auto read = [&] { return MouseDevice->GetDeviceState(sizeof(uint8_t) * 16, &state); };
  if (!ReadDevice(MouseDevice, read, hr, g_mouseLostReported, "DXDispatch, mouse handling")) return;
  MouseDX = state.x;
  MouseDY = state.y;
  MouseDZ = state.z;
  MousePlaced = MouseDevice->TakePointerPlace(MousePlaceX, MousePlaceY);
  if (MousePlaced)
    MousePlaceKnown = true;
  else if (MouseDX != 0 || MouseDY != 0)
    MousePlaceKnown = false;
  CMouseEvent event;
  if (MouseDX != 0 || MouseDY != 0 || MouseDZ != 0 || MousePlaced) Notify(MouseMoveListener, &event);
  if (MousePlaced) {
    MouseX = std::clamp(MousePlaceX, MouseClip.left, std::max(MouseClip.left, MouseClip.right));
    MouseY = std::clamp(MousePlaceY, MouseClip.top, std::max(MouseClip.top, MouseClip.bottom));
  } else {
    MouseX = MoveClamped(MouseX, MouseSensitivityX, state.x, MouseClip.left, MouseClip.right);
    MouseY = MoveClamped(MouseY, MouseSensitivityY, state.y, MouseClip.top, MouseClip.bottom);
  }
  MouseWheel = static_cast<int32_t>(static_cast<uint32_t>(MouseWheel) + static_cast<uint32_t>(state.z));
  MouseButtons = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (state.buttons[i] & 0x80) MouseButtons |= 1u << i;
  PressFilter& f = g_filter;
  // A pointer put somewhere moved as far as its place did.
  int64_t motion = std::abs(int64_t{MouseDX}) + std::abs(int64_t{MouseDY});
  if (MousePlaced) {
    motion += std::abs(int64_t{MousePlaceX} - f.placeX) + std::abs(int64_t{MousePlaceY} - f.placeY);
    f.placeX = MousePlaceX;
    f.placeY = MousePlaceY;
  }
  for (int64_t& m : f.motionSincePress) m = std::min(m + motion, int64_t{1} << 40);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t bit = 1u << i;
    if ((MouseButtons & bit) && !(MousePrevButtons & bit)) {
      const double now = GetClockTime();
      // The press before made the change, and this one follows it as a double click would: soon
      // after it, or at the first pass after a change that took longer than that, the pointer still.
      const bool madeTheChange = f.pressTime[i] >= f.changeTime - kDoubleClickSeconds;
      const bool soon = now - f.pressTime[i] < kDoubleClickSeconds || f.changeUnread;
      const bool secondOfDouble =
          (f.secondPress & bit) && madeTheChange && soon && f.motionSincePress[i] <= kDoubleClickSlop;
      f.secondPress &= ~bit;
      f.pressTime[i] = now;
      f.motionSincePress[i] = 0;
      if (secondOfDouble) {
        f.dropped |= bit;
        Trace("MouseButtonDown (screen before)", bit);
        continue;
      }
      MouseButton = bit;
      Trace("MouseButtonDown", bit);
      Notify(MouseButtonDownListener, &event);
    } else if (!(MouseButtons & bit) && (MousePrevButtons & bit)) {
      if (f.dropped & bit) {
        f.dropped &= ~bit;
        Trace("MouseButtonUp (screen before)", bit);
        continue;
      }
      MouseButton = bit;
      Trace("MouseButtonUp", bit);
      Notify(MouseButtonUpListener, &event);
    }
  }
  MousePrevButtons = MouseButtons;
}

}  // namespace

void CDirectInputDevice::Driver(CDirectInputDevice& holder, const di::DeviceInstance& instance) {
  holder.Reset();
  di::DirectInput* object = CDirectInput::Object();
  if (!object) ThrowDirectInputError("CDirectInputDevice::Driver", di::DIERR_NOTINITIALIZED);
  const HRESULT hr = object->CreateDevice(instance.instance, &holder.device_);
  if (di::Failed(hr)) ThrowDirectInputError("CDirectInputDevice::Driver", hr);
}

void CDirectInputDevice::Reset() {
  if (device_) device_->Unacquire();
  device_.reset();
}

CDirectInput::DeviceList::const_iterator CDirectInput::DriverBegin() {
  InputObject& input = Input();
  if (!input.object) {
    const HRESULT hr = di::DirectInputCreate(0x0700, &input.object);
    if (di::Failed(hr)) ThrowDirectInputError("CDirectInput::DriverBegin", hr);
    input.devices.clear();
    input.object->EnumDevices(0, [&](const di::DeviceInstance& d) {
      input.devices.push_back(d);
      return true;
    }, di::DIEDFL_ATTACHEDONLY);
  }
  return input.devices.cbegin();
}

CDirectInput::DeviceList::const_iterator CDirectInput::DriverEnd() { return Input().devices.cend(); }

di::DirectInput* CDirectInput::Object() { return Input().object.get(); }

void CDirectInput::Release() {
  KeyboardDevice.Reset();
  MouseDevice.Reset();
  Input().devices.clear();
  Input().object.reset();
}

void SetInputTrace(bool on) { g_trace = on; }

void DropPressesOfTheScreenBefore() {
  g_filter.dropped |= MousePrevButtons;
  if (!g_filter.changeUnread) g_filter.changeTime = GetClockTime();
  g_filter.changeUnread = true;
  g_filter.secondPress = 0xF;
}

void ResetInputState() {
  std::memset(KeyState, 0, sizeof KeyState);
  LastKey = 0;
  MouseDX = MouseDY = MouseDZ = 0;
  MouseX = MouseY = 0;
  MouseClip = CRectangle();
  MousePlaced = false;
  MousePlaceX = MousePlaceY = 0;
  MousePlaceKnown = false;
  MouseSensitivityX = MouseSensitivityY = 1.0f;
  MouseWheel = 0;
  MouseButtons = MousePrevButtons = MouseButton = 0;
  KeyDownListener.reset();
  KeyUpListener.reset();
  MouseMoveListener.reset();
  MouseButtonDownListener.reset();
  MouseButtonUpListener.reset();
  g_keyboardLostReported = g_mouseLostReported = false;
  g_filter = PressFilter{};
}

void DXDispatch(CTask&) {
  CDirectDrawWindow* window = CDirectDrawWindow::Current();
  if (window && window->RecoveryPending()) window->ContinueRecovery();
  if (window && !window->opening && window->IsActive()) {
    ReadKeyboard();
    ReadMouse();
  }
  g_filter.changeUnread = false;
  platform::Message message;
  while (platform::PeekMessage(message)) {
    if (message.message == platform::WM_QUIT) {
      // What the player did before the quit request reaches the game before it ends (a release
      // on a save's Yes writes that save at the end).
      if (window && !window->opening && window->IsActive()) {
        ReadKeyboard();
        ReadMouse();
      }
      CApplication::Exit(0);
    }
    WindowProcedure(window ? window->handle : 0, message);
  }
}
