#include "platform/PointerMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

int SaturatedSum(int a, int b) {
  const int64_t sum = int64_t{a} + b;
  return static_cast<int>(std::clamp<int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int ScaleCarried(double windowPixels, float scale, float& rest) {
  if (!(scale > 0.0f)) scale = 1.0f;
  const double frame = windowPixels / scale + rest;
  const double whole = std::trunc(std::clamp(frame, -1.0e9, 1.0e9));
  rest = static_cast<float>(frame - whole);
  return static_cast<int>(whole);
}

Letterbox FitFrame(int width, int height, int frameWidth, int frameHeight) {
  Letterbox box;
  box.frameWidth = frameWidth;
  box.frameHeight = frameHeight;
  if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0) return box;
  box.scale = std::min(static_cast<double>(width) / frameWidth, static_cast<double>(height) / frameHeight);
  box.left = (width - frameWidth * box.scale) / 2.0;
  box.top = (height - frameHeight * box.scale) / 2.0;
  return box;
}

void Letterbox::ToFrame(double x, double y, int& frameX, int& frameY) const {
  const auto to = [&](double v, double origin, int size) {
    if (!std::isfinite(v)) return 0;
    // The pixel under the point; the small bias keeps a point on a pixel's edge from falling into
    // the pixel before it by rounding.
    const double frame = std::floor((v - origin) / scale + 1.0e-9);
    const double high = size > 0 ? size - 1.0 : 1.0e9;
    return static_cast<int>(std::clamp(frame, size > 0 ? 0.0 : -1.0e9, high));
  };
  frameX = to(x, left, frameWidth);
  frameY = to(y, top, frameHeight);
}

void PointerMotion::Rebase(double x, double y) {
  if (!started_ || !std::isfinite(x) || !std::isfinite(y)) return;
  lastX_ = x;
  lastY_ = y;
  restX_ = restY_ = 0.0f;
}

void PointerMotion::Start(int x, int y) {
  *this = PointerMotion{};
  started_ = true;
  lastX_ = x;
  lastY_ = y;
}

void PointerMotion::Relative(int dx, int dy) {
  pendingX_ = SaturatedSum(pending_ ? pendingX_ : 0, dx);
  pendingY_ = SaturatedSum(pending_ ? pendingY_ : 0, dy);
  lastReadX_ = dx;
  lastReadY_ = dy;
  pending_ = true;
}

bool PointerMotion::Placed(double x, double y, double rootX, double rootY, bool reportsPositions, float scaleX,
                           float scaleY, Step& step) {
  step = Step{};
  const double fromX = lastX_, fromY = lastY_;
  const bool known = started_;
  started_ = true;
  lastX_ = x;
  lastY_ = y;
  const bool pending = pending_, flushed = flushed_;
  pending_ = false;
  flushed_ = false;
  const bool finite = std::isfinite(x) && std::isfinite(y);
  if (!known) {
    // Nothing to measure a move from, but the place itself is news.
    step.placed = finite;
    step.x = x;
    step.y = y;
    return finite;
  }
  // A device that reports positions through a relative reading (XTEST's absolute moves) reads
  // the very place the pointer lands on.
  const bool readThePlace = pending && std::isfinite(rootX) && std::isfinite(rootY) &&
                            std::llround(std::clamp(rootX, -1.0e9, 1.0e9)) == lastReadX_ &&
                            std::llround(std::clamp(rootY, -1.0e9, 1.0e9)) == lastReadY_;
  if (pending && !reportsPositions && !readThePlace) {
    // A mouse: its own reading, unaccelerated and unbounded, as before.
    step = Step{pendingX_, pendingY_};
    return step.dx != 0 || step.dy != 0;
  }
  // The move was already handed on as read, before its place came.
  if (flushed && !pending) return false;
  if (!finite) return false;
  step.dx = ScaleCarried(x - fromX, scaleX, restX_);
  step.dy = ScaleCarried(y - fromY, scaleY, restY_);
  step.placed = true;
  step.x = x;
  step.y = y;
  return x != fromX || y != fromY;
}

bool PointerMotion::Flush(Step& step) {
  step = Step{};
  if (!pending_) return false;
  pending_ = false;
  flushed_ = true;
  step = Step{pendingX_, pendingY_};
  return step.dx != 0 || step.dy != 0;
}

}  // namespace platform
