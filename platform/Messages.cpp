#include "platform/Messages.h"

#include <deque>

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
  Queue().active = active;
  dd::NotifyActivation(active);
  di::NotifyActivation(active);
}

}  // namespace

bool AppActive() { return Queue().active; }

void ResetMessages() {
  Queue().queue.clear();
  Queue().active = true;
}

void PostMessage(const Message& message) { Queue().queue.push_back(message); }

void PostQuitMessage(int exitCode) {
  Message quit;
  quit.message = WM_QUIT;
  quit.wParam = static_cast<uintptr_t>(exitCode);
  PostMessage(quit);
}

void PumpEvents() {
  Backend& backend = Current();
  Event event;
  while (backend.PollEvent(event)) {
    Message m;
    switch (event.type) {
      case Event::Type::KeyDown:
      case Event::Type::KeyUp:
      case Event::Type::MouseMotion:
      case Event::Type::MouseButtonDown:
      case Event::Type::MouseButtonUp:
      case Event::Type::MouseWheel:
        di::FeedEvent(event);
        continue;
      case Event::Type::Quit:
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
}

bool PeekMessage(Message& message) {
  PumpEvents();
  auto& queue = Queue().queue;
  if (queue.empty()) return false;
  message = queue.front();
  queue.pop_front();
  return true;
}

}  // namespace platform
