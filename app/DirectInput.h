// Input: the keyboard read as buffered key records, the mouse as one state per pass, both handed
// to five listener callbacks that the game installs; then the window messages are dispatched.
// DXDispatch does all of it once per scheduler pass. Listeners read the globals below.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Callback.h"
#include "gfx/Rectangle.h"
#include "platform/DirectInput.h"

class CTask;

extern uint8_t KeyState[256];  // by DirectInput key code: 1 while down
extern int32_t LastKey;         // key code of the event being dispatched
extern int32_t MouseDX, MouseDY, MouseDZ;  // motion of the last read (DZ: the wheel)
extern int32_t MouseX, MouseY;  // engine cursor, moved by the scaled motion, kept in MouseClip
extern CRectangle MouseClip;
// The pointer's place in the screen's pixels, when the last read knew it (a device that reports
// positions, a pointer put somewhere): the cursor then goes there rather than by the motion.
extern bool MousePlaced;
extern int32_t MousePlaceX, MousePlaceY;
// The cursor still follows the pointer's last place (MousePlaceX, MousePlaceY): a place was read
// and no motion without one has moved the cursor away from it since.
extern bool MousePlaceKnown;
extern float MouseSensitivityX, MouseSensitivityY;
extern int32_t MouseWheel;        // all wheel motion since start
extern uint32_t MouseButtons;     // bit i while button i is down
extern uint32_t MousePrevButtons; // MouseButtons of the previous read
extern uint32_t MouseButton;      // the bit of the button whose change is dispatched

extern std::unique_ptr<CKeyCallback> KeyDownListener;
extern std::unique_ptr<CKeyCallback> KeyUpListener;
extern std::unique_ptr<CMouseCallback> MouseMoveListener;
extern std::unique_ptr<CMouseCallback> MouseButtonDownListener;
extern std::unique_ptr<CMouseCallback> MouseButtonUpListener;

// Holds one input device; unacquires and releases it when emptied or destroyed.
class CDirectInputDevice {
 public:
  ~CDirectInputDevice() { Reset(); }
  // Creates the device of that instance into the holder. Throws Taldrin::CDirectInputException
  // ("CDirectInputDevice::Driver").
  static void Driver(CDirectInputDevice& holder, const platform::di::DeviceInstance& instance);
  void Reset();
  platform::di::Device* operator->() const { return device_.get(); }
  platform::di::Device* Get() const { return device_.get(); }
  explicit operator bool() const { return device_ != nullptr; }

 private:
  std::shared_ptr<platform::di::Device> device_;
};

extern CDirectInputDevice KeyboardDevice;
extern CDirectInputDevice MouseDevice;

class CDirectInput {
 public:
  using DeviceList = std::vector<platform::di::DeviceInstance>;
  // Creates the input object and lists the attached devices on the first call. Throws
  // Taldrin::CDirectInputException ("CDirectInput::DriverBegin").
  static DeviceList::const_iterator DriverBegin();
  static DeviceList::const_iterator DriverEnd();
  static platform::di::DirectInput* Object();
  // Drops the devices, the list and the input object (tests; the program keeps them to the end).
  static void Release();
};

// Reads the keyboard and the mouse when the window is active (and not being opened), calls the
// listeners, then dispatches the waiting window messages; the quit message ends the program.
void DXDispatch(CTask& task);
// Writes each key and button change handed to the listeners to the debug stream
// ("DXDispatch() : KeyDown 28", "DXDispatch() : MouseButtonUp 1"): a diagnostic of a run.
void SetInputTrace(bool on);
// Resets every input global and listener (tests).
void ResetInputState();

// Two presses of one button at most this far apart, the pointer still between them, are a double
// click.
constexpr double kDoubleClickSeconds = 0.2;
// What is on screen changed (a load, a page, a video or a mini-game ended): a mouse press held
// through the change belongs to the screen before, and so does the second press of a double click
// whose first press made the change; neither that press nor its release reaches the listeners.
void DropPressesOfTheScreenBefore();
