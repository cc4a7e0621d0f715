// The window message queue in the shape of Win32's: the backend's window events become messages
// (close, activation, size, move, paint) for the engine's window procedure, and its keyboard and
// mouse events go to the input devices (platform/DirectInput.h) as the system would deliver them.
#pragma once

#include <cstdint>

namespace platform {

struct Event;

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;

constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;
// Virtual-key codes of WM_KEYDOWN and WM_KEYUP (0 for a key without one here).
constexpr uintptr_t VK_BACK = 0x08;
constexpr uintptr_t VK_TAB = 0x09;
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_ESCAPE = 0x1B;
constexpr uintptr_t VK_SPACE = 0x20;
constexpr uintptr_t VK_LEFT = 0x25;
constexpr uintptr_t VK_UP = 0x26;
constexpr uintptr_t VK_RIGHT = 0x27;
constexpr uintptr_t VK_DOWN = 0x28;
constexpr uintptr_t VK_F1 = 0x70;
// The virtual-key code of a DirectInput key code.
uintptr_t VirtualKeyOfDik(int dik);

constexpr uintptr_t SC_SCREENSAVE = 0xF140;
constexpr uintptr_t SC_MONITORPOWER = 0xF170;

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  int x = 0, y = 0;           // WM_MOVE: the client area's new origin
  int width = 0, height = 0;  // WM_SIZE: the client area's new size
};

// Moves every event the backend holds into the input devices and the message queue.
void PumpEvents();
// The same for one event a loop of its own already took from the backend.
void DeliverEvent(const Event& event);
// Takes the next queued message without pumping; false when none is waiting.
bool TakeMessage(Message& message);
// Takes the next message (after pumping); false when none is waiting.
bool PeekMessage(Message& message);
void PostMessage(const Message& message);
void PostQuitMessage(int exitCode);

// Whether the application has the focus (starts true: a program starts in the foreground).
bool AppActive();
// Forgets queued messages and gives the focus back (tests).
void ResetMessages();

}  // namespace platform
