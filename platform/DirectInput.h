// Our input layer in the shape of DirectInput 7: the keyboard as buffered key records with
// DirectInput key codes, the mouse as an immediate state (relative motion, wheel, four buttons),
// devices acquired and lost with the focus. Events come from the backend through PumpEvents
// (platform/Messages.h). The attached devices and scripted failures are set in InputMachine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace platform::di {

using HRESULT = int32_t;
using Guid = std::array<uint8_t, 16>;

constexpr HRESULT Code(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT DIERR_DEVICENOTREG = Code(0x80040154u);
constexpr HRESULT DIERR_INVALIDPARAM = Code(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = Code(0x80070015u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = Code(0x80070005u);
constexpr HRESULT DIERR_INPUTLOST = Code(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = Code(0x8007000Cu);
constexpr HRESULT DIERR_NOTBUFFERED = Code(0x80040207u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = Code(0x8007047Eu);

constexpr bool Failed(HRESULT hr) { return hr < 0; }

constexpr uint32_t DIDEVTYPE_MOUSE = 2;
constexpr uint32_t DIDEVTYPE_KEYBOARD = 3;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 0x1;
constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
constexpr uint32_t DISCL_FOREGROUND = 0x4;
constexpr uint32_t DISCL_BACKGROUND = 0x8;
constexpr int32_t WHEEL_DELTA = 120;

// DIDEVICEINSTANCE: the standard 580-byte record.
struct DeviceInstance {
  uint32_t size = 580;
  Guid instance{};
  Guid product{};
  uint32_t devType = 0;  // low byte: the device type
  std::string instanceName, productName;
};

// DIDEVICEOBJECTDATA: one buffered record (16 bytes).
struct DeviceObjectData {
  uint32_t ofs = 0;   // the key code
  uint32_t data = 0;  // 0x80 pressed, 0 released
  uint32_t timeStamp = 0;
  uint32_t sequence = 0;
};

// DIMOUSESTATE: relative X, Y, Z and four button bytes (0x80 down).
struct MouseState {
  int32_t x = 0, y = 0, z = 0;
  std::array<uint8_t, 4> buttons{};
};

enum class DataFormat { None, Keyboard, Mouse };

class Device {
 public:
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  HRESULT SetDataFormat(DataFormat format);
  HRESULT SetCooperativeLevel(WindowHandle window, uint32_t flags);
  // DIPROP_BUFFERSIZE on the whole device: how many key records are kept.
  HRESULT SetBufferSize(uint32_t records);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Takes up to *count records (in/out). DI_BUFFEROVERFLOW when records were lost since the last
  // read.
  HRESULT GetDeviceData(DeviceObjectData* data, uint32_t* count, uint32_t flags);
  // Keyboard: 256 key bytes; mouse: a MouseState. The mouse's motion is what gathered since the
  // last read.
  HRESULT GetDeviceState(uint32_t size, void* state);

  // Ours, beside DirectInput's relative state: where the pointer was put since the last call, in
  // the frame's pixels, when a move reported its place (see Event::placed). False when none did.
  bool TakePointerPlace(int32_t& x, int32_t& y);

  uint32_t Type() const { return type_; }
  bool Acquired() const { return acquired_; }
  uint32_t CooperativeFlags() const { return cooperative_; }

 private:
  friend class DirectInput;
  friend void FeedEvent(const Event& event);
  friend void NotifyActivation(bool active);
  Device() = default;
  void Deliver(const Event& event);
  void Release();

  uint32_t type_ = 0;
  DataFormat format_ = DataFormat::None;
  uint32_t cooperative_ = 0;
  bool acquired_ = false;
  bool lost_ = false;
  uint32_t bufferSize_ = 0;
  std::deque<DeviceObjectData> buffer_;
  bool overflow_ = false;
  uint32_t sequence_ = 0;
  std::array<uint8_t, 256> keys_{};
  MouseState mouse_;
  std::array<bool, 4> unseenPress_{};  // pressed and released before a read saw it
  bool placed_ = false;
  int32_t placeX_ = 0, placeY_ = 0;
};

class DirectInput {
 public:
  HRESULT EnumDevices(uint32_t devType, const std::function<bool(const DeviceInstance&)>& device,
                      uint32_t flags) const;
  HRESULT CreateDevice(const Guid& instance, std::shared_ptr<Device>* out);
};

HRESULT DirectInputCreate(uint32_t version, std::shared_ptr<DirectInput>* out);

// Hands a backend keyboard or mouse event to the acquired devices.
void FeedEvent(const Event& event);
// Losing the focus takes the foreground devices away (their next read answers
// DIERR_INPUTLOST); they must be acquired again.
void NotifyActivation(bool active);

// The attached devices and scripted failures (tests).
struct InputMachine {
  bool hasKeyboard = true;
  bool hasMouse = true;
  bool createFails = false;
  uint32_t acquireRefusals = 0;  // the next N acquisitions answer DIERR_OTHERAPPHASPRIO
  // Answers of the next reads, first first; DI_OK reads normally.
  std::deque<HRESULT> keyboardReads;
  std::deque<HRESULT> mouseReads;
};
InputMachine& CurrentInputMachine();
void ResetInputMachine();

}  // namespace platform::di
