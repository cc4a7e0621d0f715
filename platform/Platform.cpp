#include "platform/Platform.h"

#include <cstring>
#include <ctime>

namespace platform {

namespace {
std::unique_ptr<Backend>& Slot() {
  static std::unique_ptr<Backend> backend;
  return backend;
}
}  // namespace

Backend& Current() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<HeadlessBackend>(HeadlessBackend::ClockMode::Real);
  return *slot;
}

std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend) {
  auto& slot = Slot();
  std::unique_ptr<Backend> previous = std::move(slot);
  slot = std::move(backend);
  return previous;
}

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

HeadlessBackend::HeadlessBackend(ClockMode mode) : mode_(mode) {}

bool HeadlessBackend::OpenWindow(const WindowDesc& desc) {
  window_ = desc;
  windowOpen_ = true;
  return true;
}

void HeadlessBackend::CloseWindow() { windowOpen_ = false; }

bool HeadlessBackend::ConfigureWindow(const WindowDesc& desc) {
  ++configurations_;
  return OpenWindow(desc);
}

ClientArea HeadlessBackend::GetClientArea() const {
  if (!windowOpen_) return {};
  return {windowX_, windowY_, window_.width, window_.height};
}

bool HeadlessBackend::Present(const FrameView& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
  const size_t bytesPerPixel = static_cast<size_t>((frame.layout.bitsPerPixel + 7) / 8);
  const size_t row = bytesPerPixel * static_cast<size_t>(frame.width);
  if (static_cast<size_t>(frame.pitchBytes < 0 ? -frame.pitchBytes : frame.pitchBytes) < row)
    return false;
  lastFrame_.width = frame.width;
  lastFrame_.height = frame.height;
  lastFrame_.layout = frame.layout;
  lastFrame_.pixels.resize(row * static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(lastFrame_.pixels.data() + row * static_cast<size_t>(y),
                frame.pixels + static_cast<std::ptrdiff_t>(frame.pitchBytes) * y, row);
  ++framesPresented_;
  return true;
}

bool HeadlessBackend::PollEvent(Event& event) {
  if (!events_.empty()) {
    event = events_.front();
    events_.pop_front();
    return true;
  }
  ++idlePolls_;
  if (quitAfterIdlePolls_ != 0 && idlePolls_ == quitAfterIdlePolls_) {
    event = Event{};
    event.type = Event::Type::Quit;
    return true;
  }
  return false;
}

double HeadlessBackend::ClockSeconds() {
  return mode_ == ClockMode::Real ? MonotonicSeconds() : manualTime_;
}

void HeadlessBackend::MessageBox(const std::string& title, const std::string& text) {
  boxes_.emplace_back(title, text);
}

}  // namespace platform
