/*
 * Emulates a keyboard and a mouse on top of the platform's event stream, with a settable machine
 * description deciding which devices exist and which calls fail. A device is created by its
 * identifier, given a format and flags, then acquired; until then events are ignored and reads
 * fail. Each device enters a shared list on creation, through which events and focus loss reach
 * it. Reads pump events first, then take a scripted answer if one is queued, and only then look at
 * the device's own state.
 */
#include "platform/DirectInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Messages.h"

namespace platform::di {

namespace {

// CreateDevice tells the two devices apart by these values alone, so they must stay different;
// only the last byte does that.
constexpr Guid kKeyboardGuid = {0x40, 0x8D, 0x5C, 0x6F, 0x84, 0xD3, 0x11, 0xD0,
                                0x83, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
constexpr Guid kMouseGuid = {0x40, 0x8D, 0x5C, 0x6F, 0x84, 0xD3, 0x11, 0xD0,
                             0x83, 0x3A, 0x44, 0x45, 0x53, 0x54, 0x00, 0x01};

// Never destroyed: input devices released while the process exits still find them.
std::vector<Device*>& Devices() {
  static auto* devices = new std::vector<Device*>();
  return *devices;
}

// One machine for the whole process. A reset assigns over it in place, so references handed out
// earlier stay valid and see the defaults.
InputMachine& MachineSlot() {
  static auto* machine = new InputMachine();
  return *machine;
}

// Built anew from the machine's switches on each call, so changing a switch affects later
// enumerations and creations but not a device that already exists.
std::vector<DeviceInstance> Attached() {
  std::vector<DeviceInstance> list;
  const InputMachine& machine = CurrentInputMachine();
  if (machine.hasMouse) {
    DeviceInstance mouse;
    mouse.instance = mouse.product = kMouseGuid;
    mouse.devType = DIDEVTYPE_MOUSE;
    mouse.instanceName = mouse.productName = "Mouse";
    list.push_back(mouse);
  }
  if (machine.hasKeyboard) {
    DeviceInstance keyboard;
    keyboard.instance = keyboard.product = kKeyboardGuid;
    keyboard.devType = DIDEVTYPE_KEYBOARD;
    keyboard.instanceName = keyboard.productName = "Keyboard";
    list.push_back(keyboard);
  }
  return list;
}

// Takes one answer per read. With DI_OK then DIERR_INPUTLOST queued, the first read goes on
// normally and the second fails; an empty script lets reads through.
HRESULT NextScripted(std::deque<HRESULT>& script) {
  if (script.empty()) return DI_OK;
  const HRESULT hr = script.front();
  script.pop_front();
  return hr;
}

}  // namespace

InputMachine& CurrentInputMachine() { return MachineSlot(); }
void ResetInputMachine() { MachineSlot() = InputMachine{}; }

HRESULT DirectInputCreate(uint32_t version, std::shared_ptr<DirectInput>* out) {
  if (!out) return DIERR_INVALIDPARAM;
  out->reset();
  if (version > 0x0700) return DIERR_OLDDIRECTINPUTVERSION;
  if (CurrentInputMachine().createFails) return DIERR_NOTINITIALIZED;
  *out = std::make_shared<DirectInput>();
  return DI_OK;
}

HRESULT DirectInput::EnumDevices(uint32_t devType,
                                 const std::function<bool(const DeviceInstance&)>& device,
                                 uint32_t) const {
  // The break leaves the loop, so a callback returning false ends the enumeration, which still
  // answers DI_OK.
  for (const DeviceInstance& d : Attached())
    if (devType == 0 || (d.devType & 0xFF) == devType)
      if (!device(d)) break;
  return DI_OK;
}

HRESULT DirectInput::CreateDevice(const Guid& instance, std::shared_ptr<Device>* out) {
  if (!out) return DIERR_INVALIDPARAM;
  out->reset();
  for (const DeviceInstance& d : Attached()) {
    if (d.instance != instance) continue;
    // Device's constructor is private and open to this class as a friend, which std::make_shared
    // could not use.
    std::shared_ptr<Device> device(new Device);
    device->type_ = d.devType & 0xFF;
    // The list holds a plain pointer and owns nothing; the destructor takes it out again.
    Devices().push_back(device.get());
    *out = std::move(device);
    return DI_OK;
  }
  return DIERR_DEVICENOTREG;
}

Device::~Device() {
  // Gives back a captured mouse before the device leaves the list.
  Release();
  auto& devices = Devices();
  devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

void Device::Release() {
  if (acquired_) Unacquire();
}

HRESULT Device::SetDataFormat(DataFormat format) {
  if (acquired_) return Code(0x800700AAu);  // DIERR_ACQUIRED
  // The comparison refuses a keyboard format on a mouse and the reverse. None on a mouse would
  // pass it, hence the separate test.
  if ((format == DataFormat::Keyboard) != (type_ == DIDEVTYPE_KEYBOARD) || format == DataFormat::None)
    return DIERR_INVALIDPARAM;
  format_ = format;
  return DI_OK;
}

HRESULT Device::SetCooperativeLevel(WindowHandle, uint32_t flags) {
  const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
  const bool foreground = (flags & DISCL_FOREGROUND) != 0, background = (flags & DISCL_BACKGROUND) != 0;
  // Exactly one flag of each pair is required: 0x5 (exclusive, foreground) passes, 0x3 has both of
  // the first pair and is refused.
  if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
  if (acquired_) return Code(0x800700AAu);
  cooperative_ = flags;
  return DI_OK;
}

HRESULT Device::SetBufferSize(uint32_t records) {
  if (acquired_) return Code(0x800700AAu);
  bufferSize_ = records;
  return DI_OK;
}

HRESULT Device::Acquire() {
  if (format_ == DataFormat::None) return DIERR_INVALIDPARAM;
  if (acquired_) return DI_NOEFFECT;
  InputMachine& machine = CurrentInputMachine();
  // Refusals are used up only by attempts that get this far, not by a device without a format or
  // one already acquired.
  if (machine.acquireRefusals > 0) {
    --machine.acquireRefusals;
    return DIERR_OTHERAPPHASPRIO;
  }
  if ((cooperative_ & DISCL_FOREGROUND) && !AppActive()) return DIERR_OTHERAPPHASPRIO;
  acquired_ = true;
  lost_ = false;
  // Input left from an earlier acquisition is dropped here; the key states were already cleared by
  // Unacquire.
  buffer_.clear();
  overflow_ = false;
  mouse_ = MouseState{};
  unseenPress_ = {};
  placed_ = false;
  if (type_ == DIDEVTYPE_MOUSE && (cooperative_ & DISCL_EXCLUSIVE)) Current().SetMouseCaptured(true);
  return DI_OK;
}

HRESULT Device::Unacquire() {
  if (!acquired_) return DI_NOEFFECT;
  acquired_ = false;
  keys_ = {};
  // The flags cannot change while acquired, so this test matches the one in Acquire and each
  // capture is undone.
  if (type_ == DIDEVTYPE_MOUSE && (cooperative_ & DISCL_EXCLUSIVE)) Current().SetMouseCaptured(false);
  return DI_OK;
}

void Device::Deliver(const Event& event) {
  if (!acquired_) return;
  if (type_ == DIDEVTYPE_KEYBOARD) {
    if (event.type != Event::Type::KeyDown && event.type != Event::Type::KeyUp) return;
    if (event.key <= 0 || event.key > 255) return;
    const bool down = event.type == Event::Type::KeyDown;
    // The key state is updated before any buffer check, so it stays right even when the record is
    // dropped.
    keys_[static_cast<size_t>(event.key)] = down ? 0x80 : 0;
    if (bufferSize_ == 0) return;
    if (buffer_.size() >= bufferSize_) {
      overflow_ = true;  // the newest records are the ones lost
      return;
    }
    DeviceObjectData record;
    record.ofs = static_cast<uint32_t>(event.key);
    record.data = down ? 0x80 : 0;
    // Going through 64 bits makes the millisecond count wrap at 32 bits; converting a too large
    // double directly would be undefined.
    record.timeStamp = static_cast<uint32_t>(static_cast<uint64_t>(Current().ClockSeconds() * 1000.0));
    record.sequence = sequence_++;
    buffer_.push_back(record);
    return;
  }
  switch (event.type) {
    case Event::Type::MouseMotion:
      // Motion adds up until a read takes it, while a reported place replaces the one before.
      mouse_.x += event.dx;
      mouse_.y += event.dy;
      if (event.placed) {
        placed_ = true;
        placeX_ = event.x;
        placeY_ = event.y;
      }
      break;
    case Event::Type::MouseWheel:
      mouse_.z += event.wheel * WHEEL_DELTA;
      break;
    case Event::Type::MouseButtonDown:
      if (event.button >= 0 && event.button < 4) {
        mouse_.buttons[static_cast<size_t>(event.button)] = 0x80;
        // Set at every press and cleared by the next read, even if the button is still held. Down,
        // up, read gives 0x80 once, and the read after gives 0.
        unseenPress_[static_cast<size_t>(event.button)] = true;
      }
      break;
    case Event::Type::MouseButtonUp:
      if (event.button >= 0 && event.button < 4) mouse_.buttons[static_cast<size_t>(event.button)] = 0;
      break;
    default:
      break;
  }
}

HRESULT Device::GetDeviceData(DeviceObjectData* data, uint32_t* count, uint32_t) {
  if (!count) return DIERR_INVALIDPARAM;
  PumpEvents();
  // A scripted failure returns before the buffer is touched, so the records wait for the next
  // read.
  const HRESULT scripted = NextScripted(CurrentInputMachine().keyboardReads);
  if (scripted != DI_OK) {
    *count = 0;
    return scripted;
  }
  if (!acquired_) {
    *count = 0;
    if (lost_) {
      // The loss is reported once; later reads answer DIERR_NOTACQUIRED until the device is
      // acquired again.
      lost_ = false;
      return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
  }
  if (bufferSize_ == 0) {
    *count = 0;
    return DIERR_NOTBUFFERED;
  }
  // With room for 16 and 3 records held, 3 are taken and the count becomes 3. A null data pointer
  // discards them instead of copying.
  const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(buffer_.size()));
  if (data)
    for (uint32_t i = 0; i < n; ++i) data[i] = buffer_[i];
  buffer_.erase(buffer_.begin(), buffer_.begin() + n);
  *count = n;
  const bool overflowed = overflow_;
  overflow_ = false;
  return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

HRESULT Device::GetDeviceState(uint32_t size, void* state) {
  if (!state) return DIERR_INVALIDPARAM;
  PumpEvents();
  const HRESULT scripted = NextScripted(CurrentInputMachine().mouseReads);
  if (scripted != DI_OK) return scripted;
  if (!acquired_) {
    if (lost_) {
      lost_ = false;
      return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
  }
  if (type_ == DIDEVTYPE_KEYBOARD) {
    if (size != 256) return DIERR_INVALIDPARAM;
    std::memcpy(state, keys_.data(), 256);
    return DI_OK;
  }
  // Checked before anything is consumed, so a wrong size costs no motion or press.
  if (size != 16) return DIERR_INVALIDPARAM;
  MouseState out = mouse_;
  // A press that was released before any read saw it is reported once as down, so that a quick
  // click between two reads is not lost.
  for (size_t i = 0; i < 4; ++i)
    if (unseenPress_[i]) {
      out.buttons[i] = 0x80;
      unseenPress_[i] = false;
    }
  uint8_t bytes[16];
  std::memcpy(bytes + 0, &out.x, 4);
  std::memcpy(bytes + 4, &out.y, 4);
  std::memcpy(bytes + 8, &out.z, 4);
  std::memcpy(bytes + 12, out.buttons.data(), 4);
  std::memcpy(state, bytes, 16);
  // Only the relative axes start over; the buttons keep their state until an up event.
  mouse_.x = mouse_.y = mouse_.z = 0;
  return DI_OK;
}

bool Device::TakePointerPlace(int32_t& x, int32_t& y) {
  // Pumps no events itself, so it gives the place seen by the last pump, and leaves x and y alone
  // when it answers false.
  if (!acquired_ || !placed_) return false;
  placed_ = false;
  x = placeX_;
  y = placeY_;
  return true;
}

void FeedEvent(const Event& event) {
  // Nothing reached from Deliver may create or destroy a device, since that would change the list
  // during the loop.
  for (Device* device : Devices()) device->Deliver(event);
}

void NotifyActivation(bool active) {
  // Regaining the focus acquires nothing; the owner must call Acquire, which also clears the loss
  // mark.
  if (active) return;
  for (Device* device : Devices())
    if (device->acquired_ && (device->cooperative_ & DISCL_FOREGROUND)) {
      device->Unacquire();
      device->lost_ = true;
    }
}

}  // namespace platform::di
