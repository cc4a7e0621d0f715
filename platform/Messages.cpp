/*
 * Turns backend events into queued window messages and passes keyboard and mouse input on to the
 * input devices. PeekMessage pumps and then takes: PumpEvents drains the backend through
 * DeliverEvent, which posts one message per event except for mouse events. The queue and the focus
 * flag live in one State reached through Queue(), with no lock around it, so calls belong on one
 * thread.
 */
#include "platform/Messages.h"

#include <deque>
#include <string>

#include "platform/DirectDraw.h"
#include "platform/DirectInput.h"
#include "platform/Platform.h"

namespace platform {

namespace {

struct State {
  std::deque<Message> queue;
  bool active = true;
};

// Never destroyed: devices and windows released while the process exits still reach it.
State& Queue() {
  static auto* state = new State();
  return *state;
}

void SetActive(bool active) {
  // The flag is stored first, so a listener that asks AppActive while being notified gets the new
  // value.
  Queue().active = active;
  dd::NotifyActivation(active);
  di::NotifyActivation(active);
}

}  // namespace

uintptr_t VirtualKeyOfDik(int dik) {
  // Letters by their place on the QWERTY rows, digits 1 to 0, then the named keys.
  static constexpr char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr int kRowStart[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    // Shorter rows are padded with NULs to 11 chars, so the count stops at the first one. For
    // example 0x1F falls in the second row at index 1 and gives 'S'.
    const int n = static_cast<int>(std::char_traits<char>::length(kRows[r]));
    if (dik >= kRowStart[r] && dik < kRowStart[r] + n) return static_cast<uintptr_t>(kRows[r][dik - kRowStart[r]]);
  }
  if (dik >= 0x02 && dik <= 0x0A) return static_cast<uintptr_t>('1' + (dik - 0x02));
  // Zero follows 9 in key-code order, so the formula above would give ':' for it.
  if (dik == 0x0B) return '0';
  if (dik >= 0x3B && dik <= 0x44) return VK_F1 + static_cast<uintptr_t>(dik - 0x3B);  // F1 to F10
  // F11 and F12 lie apart from F1 to F10: 0x57 gives 0x70 + 10 = 0x7A.
  if (dik == 0x57 || dik == 0x58) return VK_F1 + 10 + static_cast<uintptr_t>(dik - 0x57);
  switch (dik) {
    case 0x01: return VK_ESCAPE;
    case 0x0E: return VK_BACK;
    case 0x0F: return VK_TAB;
    case 0x1C: return VK_RETURN;
    case 0x39: return VK_SPACE;
    case 0xC8: return VK_UP;
    case 0xCB: return VK_LEFT;
    case 0xCD: return VK_RIGHT;
    case 0xD0: return VK_DOWN;
    default: return 0;
  }
}

bool AppActive() { return Queue().active; }

void ResetMessages() {
  Queue().queue.clear();
  // Set directly rather than through SetActive, so the display and input layers are not notified.
  Queue().active = true;
}

void PostMessage(const Message& message) { Queue().queue.push_back(message); }

void PostQuitMessage(int exitCode) {
  Message quit;
  quit.message = WM_QUIT;
  quit.wParam = static_cast<uintptr_t>(exitCode);
  // Queued last: messages already waiting are taken before the quit.
  PostMessage(quit);
}

void DeliverEvent(const Event& event) {
  Backend& backend = Current();
  Message m;
  switch (event.type) {
    case Event::Type::KeyDown:
    case Event::Type::KeyUp:
      // The input devices read keys from their buffer; the queue gets them too, as the system
      // posts them, for loops that pump messages themselves.
      di::FeedEvent(event);
      m.message = event.type == Event::Type::KeyDown ? WM_KEYDOWN : WM_KEYUP;
      // A key without a code is still posted, with wParam 0.
      m.wParam = VirtualKeyOfDik(event.key);
      break;
    case Event::Type::MouseMotion:
    case Event::Type::MouseButtonDown:
    case Event::Type::MouseButtonUp:
    case Event::Type::MouseWheel:
      di::FeedEvent(event);
      // Returning here keeps an empty message, number 0, out of the queue.
      return;
    case Event::Type::Quit:
      // A close request, not WM_QUIT, which only PostQuitMessage creates here.
      m.message = WM_CLOSE;
      break;
    case Event::Type::Activate:
    case Event::Type::Deactivate:
      SetActive(event.type == Event::Type::Activate);
      m.message = WM_ACTIVATEAPP;
      m.wParam = event.type == Event::Type::Activate ? 1 : 0;
      break;
    case Event::Type::Minimized:
      m.message = WM_SIZE;
      m.wParam = SIZE_MINIMIZED;
      break;
    case Event::Type::Restored:
    case Event::Type::Resized: {
      // Restored reports the backend's current size, Resized the size its own event carries.
      const ClientArea area = backend.GetClientArea();
      m.message = WM_SIZE;
      m.wParam = SIZE_RESTORED;
      m.width = event.type == Event::Type::Resized ? event.width : area.width;
      m.height = event.type == Event::Type::Resized ? event.height : area.height;
      break;
    }
    case Event::Type::Moved:
      m.message = WM_MOVE;
      m.x = event.x;
      m.y = event.y;
      break;
    case Event::Type::Exposed:
      m.message = WM_PAINT;
      break;
  }
  PostMessage(m);
}

void PumpEvents() {
  Backend& backend = Current();
  Event event;
  while (backend.PollEvent(event)) DeliverEvent(event);
}

bool TakeMessage(Message& message) {
  auto& queue = Queue().queue;
  // On an empty queue the caller's message is left untouched.
  if (queue.empty()) return false;
  message = queue.front();
  queue.pop_front();
  return true;
}

bool PeekMessage(Message& message) {
  PumpEvents();
  return TakeMessage(message);
}

}  // namespace platform
