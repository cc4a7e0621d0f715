/*
 * Draws and animates one menu element from its sprite, moves its frame in answer to hover, click
 * and drag, and prints its text and tooltip. SetFirstLoad has to run once a sprite is set, because
 * drawing refuses frames outside frameCount. BecomePointed, BeClicked and BeDragged change the
 * flags, clock and frame that the next Draw turns into a picture. A tooltip takes two calls:
 * AffBulleDelai places and draws the box, then AffBulle prints the words in it. The box rectangle
 * and its shown flag are shared by all elements, so only one tooltip exists at a time.
 */
#include "ui/CElementInterface.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Clock.h"
#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "gfx/Draw2D.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "platform/Gdi.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorFont.h"
#include "ui/ZorSpr.h"

namespace {

// Holds the box without its frame, which is drawn outside these edges.
CRectangle g_bulleRect;
bool g_bulleShown = false;

// Layout sums are done in 64 bits and saturate here instead of wrapping: 3000000000 becomes
// 2147483647.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

const CRectangle& Element_GetBulleRect() { return g_bulleRect; }
bool Element_GetBulleShown() { return g_bulleShown; }

CMipMapSurface& Element_GetMenuSurface() {
  static CMipMapSurface surface;
  return surface;
}

// The limit counts bytes, not characters. With max 4 and three single-byte characters followed by
// a two-byte one, pos stops at 3, since 3 + 2 passes the limit, and three bytes are returned.
std::string Element_CutText(const std::string& text, size_t max, uint8_t charset) {
  if (text.size() <= max) return text;
  // Walk whole characters so that a lead byte is never left without its trail byte.
  size_t pos = 0;
  while (pos < max) {
    const size_t len =
        platform::gdi::IsLeadByte(charset, static_cast<uint8_t>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
    if (pos + len > max) break;
    pos += len;
  }
  return text.substr(0, pos);
}

CElementInterface::CElementInterface() { Init(); }

CElementInterface::CElementInterface(const CElementInterface& other) { *this = other; }

// The text is not carried over: the copy starts with an empty text_ but keeps the tooltip. A field
// added to the class needs a line here as well, or copies will miss it.
CElementInterface& CElementInterface::operator=(const CElementInterface& other) {
  if (this == &other) return *this;
  type = other.type;
  x = other.x;
  y = other.y;
  x2 = other.x2;
  y2 = other.y2;
  w = other.w;
  h = other.h;
  xmin = other.xmin;
  xmax = other.xmax;
  ymin = other.ymin;
  ymax = other.ymax;
  sprSize = other.sprSize;
  nomspr = other.nomspr;
  nomref = other.nomref;
  link = other.link;
  textTop = other.textTop;
  textLeft = other.textLeft;
  textRight = other.textRight;
  textBottom = other.textBottom;
  std::copy(std::begin(other.color), std::end(other.color), color);
  halign = other.halign;
  valign = other.valign;
  font = other.font;
  text_.clear();
  bulle_ = other.bulle_;
  // Both elements now refer to the same sprite.
  sprite = other.sprite;
  missingReported = other.missingReported;
  permanent = other.permanent;
  frame = other.frame;
  frameCount = other.frameCount;
  animating = other.animating;
  selectable = other.selectable;
  clickable = other.clickable;
  pointed = other.pointed;
  clicked = other.clicked;
  bulleFlag = other.bulleFlag;
  textFlag = other.textFlag;
  displayed = other.displayed;
  loop = other.loop;
  playOnce = other.playOnce;
  framePeriod = other.framePeriod;
  zoom = other.zoom;
  animStart = other.animStart;
  animOffset = other.animOffset;
  pointerClock = other.pointerClock;
  soundOnClickUp = other.soundOnClickUp;
  soundOnClickDown = other.soundOnClickDown;
  return *this;
}

CElementInterface::~CElementInterface() = default;

void CElementInterface::Init() {
  type.clear();
  // This value marks an element without a position of its own; sprite calls then receive it for
  // both coordinates, whatever y holds.
  x = kElementUnsetX;
  y = 0;
  x2 = y2 = 0;
  w = h = 0;
  xmin = xmax = ymin = ymax = 0;
  sprSize = 0;
  nomspr = CString();
  nomref = CString();
  link = CString();
  textTop = 1;
  textLeft = 1;
  // A right edge equal to the screen width gives AffTexte a right margin of 0; the bottom edge
  // works the same way.
  textRight = ZorDisplay_GetScreenWidth();
  textBottom = ZorDisplay_GetScreenHeight();
  font = "ZorFont_Default";
  text_.clear();
  bulle_.clear();
  sprite = nullptr;
  missingReported = false;
  permanent = false;
  frame = 0;
  frameCount = 0;
  animating = false;
  selectable = true;
  clickable = true;
  pointed = false;
  clicked = false;
  bulleFlag = false;
  textFlag = false;
  displayed = true;
  loop = false;
  playOnce = false;
  framePeriod = 1.0f / 15.0f;
  zoom = 1.0f;
  animStart = 0.0;
  animOffset = 0.0f;
  pointerClock = 0.0;
  soundOnClickUp = CString();
  soundOnClickDown = CString();
  // Shared state: constructing or resetting any element also resets the current tooltip rectangle.
  g_bulleRect = CRectangle();
}

void CElementInterface::SetFirstLoad() {
  if (sprite == nullptr) return;
  SprSize size{0, 0};
  Spr_Gett(sprite, 0, &size);
  w = size.width;
  h = size.height;
  // Widened before adding, so a large x cannot overflow.
  x2 = int64_t{x} + w;
  y2 = int64_t{y} + h;
  frameCount = std::max(0, Spr_GetNb(sprite));
  // Sliders, and lock buttons that can be neither clicked nor selected, start on their last frame:
  // with 5 frames, that is frame 4.
  const bool lastFrame =
      Is("SLIDER") || ((Is("BT_LOCK") || Is("BT_LOCK1")) && !clickable && !selectable);
  frame = lastFrame ? std::max(0, frameCount - 1) : 0;
}

// Out-of-range frames are silently skipped, so Draw can ask for a fixed frame such as 1 or 2 even
// when the sprite has fewer.
void CElementInterface::AffSpr(int32_t n) {
  if (sprite == nullptr || n < 0 || n >= frameCount) return;
  const int32_t py = x == kElementUnsetX ? kElementUnsetX : y;
  // A zoom that is not a positive number draws at the sprite's own size.
  const bool plain = zoom == 1.0f || !(zoom > 0.0f) || !std::isfinite(zoom);
  if (plain)
    Spr_Aff(sprite, &ZorSpr_GetScreen(), x, py, n);
  else
    Spr_AffScale(sprite, &ZorSpr_GetScreen(), x, py, zoom, n);
}

// Counts whole periods since animStart plus animOffset, never below 0. At 15 frames per second,
// half a second gives 7.5, cut to 7. The result is not limited to frameCount; callers wrap it or
// stop.
int32_t CElementInterface::ElapsedFrames(double now) const {
  // A zero, negative or non-finite period would spoil the division below, so the default rate
  // replaces it.
  const double period = framePeriod > 0.0f && std::isfinite(framePeriod) ? framePeriod : 1.0 / 15.0;
  const int32_t n = SaturatingTruncToInt32((now - animStart - animOffset) / period);
  return n == std::numeric_limits<int32_t>::min() ? 0 : std::max(0, n);
}

void CElementInterface::RestartAnimation() {
  animStart = GetClockTime();
  animOffset = 0.0f;
}

// Shifts the clock so that counting resumes at frame f. Started 10 s ago with a period of 0.1 s
// and f = 3, the offset becomes 9.7, leaving 0.3 s, or three periods.
void CElementInterface::ContinueFrom(int32_t f) {
  const double period = framePeriod > 0.0f && std::isfinite(framePeriod) ? framePeriod : 1.0 / 15.0;
  animOffset = static_cast<float>((GetClockTime() - animStart) - f * period);
}

void CElementInterface::Draw() {
  if (Is("ZONE_TEXT") || Is("CLICK_TEXT")) return;
  if (!displayed) {
    animating = false;
    return;
  }
  if (sprite == nullptr) {
    // Menu code shows some elements again every frame (the save slots): the missing picture is
    // reported once, until the element has a sprite again or the page lets its sprites go.
    if (!missingReported) ZorError_Warning("Il manque %s %s %d", nomref.c_str(), type.c_str(), 0);
    missingReported = true;
    // Later calls leave at the displayed test above until something sets the flag again.
    displayed = false;
    return;
  }
  missingReported = false;
  const double now = GetClockTime();
  const bool leftDown = ZorWarp_Mouse().leftHeld;
  // Draws first and advances afterwards, so each call shows the frame worked out by the previous
  // one.
  auto playOnceOrLoop = [&]() {
    AffSpr(frame);
    if (clicked) animating = true;
    if (!animating) return;
    frame = ElapsedFrames(now);
    if (frame >= frameCount) {
      // Without loop the run ends on frame 0. If clicked stays set, the next draw turns animating
      // on again, but the clock was not restarted, so the count is still past the end and frame 0
      // remains.
      frame = 0;
      if (loop)
        RestartAnimation();
      else
        animating = false;
    }
  };
  if (Is("IMG_ANIME")) {
    if (loop) animating = true;
    playOnceOrLoop();
  } else if (Is("BT_IMG_ANIME")) {
    if (loop) animating = true;
    // The hover picture appears only while idle; a click or a running animation takes precedence.
    if (pointed && !clicked && !animating)
      AffSpr(1);
    else
      playOnceOrLoop();
  } else if (Is("BT_ANIME2")) {
    if (pointed) {
      animating = true;
      AffSpr(frame);
      // Under two frames the cycle has nowhere to go but frame 0.
      frame = frameCount > 0 ? ElapsedFrames(now) % frameCount : 0;
      // Frame 0 is the picture for an element that is not pointed, so hovering replaces it: a
      // count of 0, 1, 2, 3 shows as 1, 1, 2, 3.
      if (frame == 0 && frameCount > 1) frame = 1;
    } else {
      AffSpr(0);
    }
  } else if (Is("BT_ANIME") || Is("BT_ANIME3")) {
    if (!pointed) {
      // The fourth picture stands for an unselectable button, used only if the sprite has one.
      AffSpr(!selectable && frameCount >= 4 ? 3 : 0);
    } else if (leftDown && clickable) {
      AffSpr(Is("BT_ANIME") ? 2 : 1);
    } else if (Is("BT_ANIME")) {
      AffSpr(1);
    } else {
      animating = true;
      // Under three frames there is no hover cycle: frame 0 stands in for it.
      if (frameCount < 3) {
        AffSpr(0);
        frame = 0;
      } else {
        // Pictures 0 and 1 are the idle and pressed states, so the hover cycle is offset by 2.
        // With 6 frames, the modulo below gives 0 to 3, drawn as 2 to 5.
        AffSpr(frame + 2);
        frame = ElapsedFrames(now) % (frameCount - 2);
      }
    }
  } else if (Is("BT_LOCK")) {
    // The pressed picture is drawn without touching frame, which holds the button's lasting state.
    AffSpr(clicked && leftDown ? 1 : frame);
  } else {
    AffSpr(frame);
  }
}

void CElementInterface::BecomePointed() {
  const bool was = pointed;
  // Only the first call of a hover starts the tooltip delay; repeated calls while pointed leave it
  // running.
  if (!was) pointerClock = GetClockTime();
  if (Is("BT_ANIME2")) {
    if (!animating) {
      RestartAnimation();
      animating = true;
    }
    // Resumes from the frame kept when the pointer left; otherwise the time spent away would make
    // the animation jump.
    if (!was) ContinueFrom(frame);
  } else if (Is("BT_ANIME3")) {
    if (!animating) {
      RestartAnimation();
      animating = true;
      frame = 2;
    }
    if (!was) ContinueFrom(frame);
  }
  pointed = true;
}

void CElementInterface::BeClicked() {
  clicked = true;
  if (Is("IMG_ANIME") || Is("BT_IMG_ANIME")) {
    // A click in the middle of a run does not send it back to the start.
    if (frame == 0) RestartAnimation();
  } else if (Is("BT_ANIME2") || Is("BT_ANIME3")) {
    frame = 0;
  } else if (Is("BT_LOCK")) {
    // Toggles between 0 and 2; picture 1 is reserved for the moment of pressing.
    frame = frame == 2 ? 0 : 2;
  } else if (Is("BT_LOCK1")) {
    // Steps through every frame and wraps: with 3 frames, 0, 1, 2, then 0.
    frame = frame >= frameCount - 1 ? 0 : frame + 1;
  }
}

void CElementInterface::BeDragged(int32_t mx, int32_t my) {
  clicked = true;
  if (Is("IMG_ANIME") && frame == 0) RestartAnimation();
  if (!Is("SLIDER")) return;
  int32_t lower, upper, at;
  // Zero means an unset bound, so both ends must be nonzero for an axis to count. The horizontal
  // axis wins if both are given.
  if (xmin != 0 && xmax != 0) {
    lower = xmin;
    upper = xmax;
    at = mx;
  } else if (ymin != 0 && ymax != 0) {
    lower = ymin;
    upper = ymax;
    at = my;
  } else {
    return;
  }
  // The travel is given for a 1024-pixel-wide screen; the width scales both directions.
  const int32_t width = ZorDisplay_GetScreenWidth();
  // These are 640/1024 and 800/1024; other widths use the bounds unscaled. At 800, a bound of 100
  // becomes 78.
  const double scale = width == 640 ? 0.625 : width == 800 ? 0.78125 : 1.0;
  lower = SaturatingTruncToInt32(lower * scale);
  upper = SaturatingTruncToInt32(upper * scale);
  const int32_t last = std::max(0, frameCount - 1);
  if (at < lower) {
    frame = 0;
  } else if (at > upper) {
    frame = last;
  } else if (upper == lower) {
    // Equal bounds would divide by zero below.
    frame = 0;
  } else {
    // Splits the travel into frameCount equal parts. From 100 to 300 with 5 frames, 150 gives 50 *
    // 5 / 200 = 1, while 300 gives 5, which is clamped to 4.
    const int64_t f = (int64_t{at} - lower) * frameCount / (int64_t{upper} - lower);
    frame = static_cast<int32_t>(std::clamp<int64_t>(f, 0, last));
  }
}

// The displayed, selectable and clickable flags are not consulted; that is left to the caller.
bool CElementInterface::Hits(int32_t mx, int32_t my) const {
  if (sprite == nullptr) return false;
  const SprPoint point{mx, my};
  const int32_t py = x == kElementUnsetX ? kElementUnsetX : y;
  return Spr_Collision(sprite, &point, x, py, frame) != 0;
}

// Gives the top-left corner, asking the sprite for it when x is unset. The outputs are written
// only when the result is true.
bool CElementInterface::GetPlace(int64_t& left, int64_t& top) const {
  if (x != kElementUnsetX) {
    left = x;
    top = y;
    return true;
  }
  if (sprite == nullptr) return false;
  // A clip window wide enough that nothing of the sprite is cut.
  SpriteScreen everywhere{nullptr, 0, -(1 << 29), 1 << 29, -(1 << 29), 1 << 29, 4};
  SprZone zone{0, 0, 0, 0};
  if (Spr_Getz(sprite, &everywhere, kElementUnsetX, kElementUnsetX, 0, &zone) == 0) return false;
  left = zone.left;
  top = zone.top;
  return true;
}

void CElementInterface::SetText(const std::string& text, uint8_t charset) {
  text_ = Element_CutText(text, kElementTextMax, charset);
}

void CElementInterface::SetBulle(const std::string& text, uint8_t charset) {
  bulle_ = Element_CutText(text, kElementTextMax, charset);
}

void CElementInterface::AffTexte() {
  const int32_t sw = ZorDisplay_GetScreenWidth(), sh = ZorDisplay_GetScreenHeight();
  // The right and bottom arguments are margins from the screen edge, not coordinates: on an
  // 800-pixel width, textRight 700 passes 100.
  ZorFont_SetTextArea(ZorDisplay_GetSurface(), textLeft, Clamp32(int64_t{sw} - textRight), textTop,
                      Clamp32(int64_t{sh} - textBottom), halign, valign);
  ZorFont_PrintColor(font.c_str(), text_.c_str(), color[0], color[1], color[2]);
}

void Element_DrawBulleBox(CSurface& surface, const CRectangle& r) {
  FillRect(surface, r, kBulleFill);
  // If the lock fails, the box keeps its fill but gets no frame.
  if (!surface.Lock(0)) return;
  DrawLine(surface, {r.right, r.top}, {r.right, Clamp32(int64_t{r.bottom} - 1)}, kBulleInner);
  // Each pass draws a ring one pixel further out. Light left and top sides against dark right and
  // bottom ones make the box look raised.
  for (int32_t i = 1; i <= kBulleFrame; ++i) {
    const int32_t l = Clamp32(int64_t{r.left} - i), t = Clamp32(int64_t{r.top} - i);
    const int32_t rr = Clamp32(int64_t{r.right} + i), b = Clamp32(int64_t{r.bottom} + i);
    DrawLine(surface, {l, t}, {l, b}, kBulleLight);
    DrawLine(surface, {l, t}, {rr, t}, kBulleLight);
    DrawLine(surface, {rr, t}, {rr, b}, kBulleDark);
    DrawLine(surface, {l, b}, {rr, b}, kBulleDark);
  }
  surface.Unlock();
}

void CElementInterface::AffBulleDelai() {
  const double now = GetClockTime();
  // An element without tooltip text shows no box.
  if (now - pointerClock < 0.5 || bulle_.empty()) {
    g_bulleShown = false;
    return;
  }
  const int32_t sw = ZorDisplay_GetScreenWidth(), sh = ZorDisplay_GetScreenHeight();
  const ZorWarpMouse& m = ZorWarp_Mouse();
  int64_t left = int64_t{m.cursorX} + 50, top = int64_t{m.cursorY} - 20, bottom = int64_t{m.cursorY} - 2;
  // A first guess of 20 pixels per byte, replaced below if measuring succeeds. With the cursor at
  // x 300 and 5 bytes of text, the box runs from 350 to 450.
  int64_t right = left + 20 * static_cast<int64_t>(bulle_.size());
  ZorFont_SetTextArea(ZorDisplay_GetSurface(), Clamp32(left), Clamp32(sw - right), Clamp32(top),
                      Clamp32(sh - bottom), kAlignLeft, kAlignBottom);
  CRectangle measured;
  if (ZorFont_GetTextInfo("ZorFont_Bulle", bulle_.c_str(), measured)) {
    left = measured.left;
    top = measured.top;
    right = measured.right;
    bottom = measured.bottom;
  }
  // The box with its frame, which reaches kBulleFrame pixels past each edge, stays on the screen.
  const int64_t minLeft = kBulleFrame, maxRight = int64_t{sw} - 1 - kBulleFrame;
  const int64_t minTop = kBulleFrame, maxBottom = int64_t{sh} - 1 - kBulleFrame;
  if (right > maxRight) {
    left -= right - maxRight;
    right = maxRight;
  }
  // A box laid over its own button hides the label or state it describes: it goes just above the
  // button, or just below it when there is no room above (a button as tall as the screen keeps it
  // by the pointer). Pictures that are not clicked keep the box by the pointer.
  int64_t elementLeft = 0, elementTop = 0;
  if (clickable && GetPlace(elementLeft, elementTop) && w > 0 && h > 0) {
    const int64_t elementRight = elementLeft + w, elementBottom = elementTop + h, height = bottom - top;
    // Strict comparisons: a box that only touches the button's edge does not count as covering it.
    if (left < elementRight && right > elementLeft && top < elementBottom && bottom > elementTop) {
      // Leaves a gap of 4 pixels. For a button top at 100 and a box 16 high, the box spans 80 to
      // 96.
      if (elementTop - 4 - height >= minTop) {
        bottom = elementTop - 4;
        top = bottom - height;
      } else if (elementBottom + 4 + height <= maxBottom) {
        top = elementBottom + 4;
        bottom = top + height;
      }
    }
  }
  // Shifted, never shrunk: a box wider or taller than the screen keeps its start in sight.
  if (bottom > maxBottom) {
    top -= bottom - maxBottom;
    bottom = maxBottom;
  }
  // The left and top corrections come after the right and bottom ones, so they win when the box
  // cannot fit.
  if (left < minLeft) {
    right += minLeft - left;
    left = minLeft;
  }
  if (top < minTop) {
    bottom += minTop - top;
    top = minTop;
  }
  g_bulleRect = CRectangle(Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom));
  Element_DrawBulleBox(Element_GetMenuSurface(), g_bulleRect);
  g_bulleShown = true;
}

// Call it on the same element after its AffBulleDelai: the rectangle is shared, but the words come
// from this element's own bulle_.
void CElementInterface::AffBulle() {
  if (!g_bulleShown) return;
  ZorFont_SetTextRect(ZorDisplay_GetSurface(), g_bulleRect, kAlignLeft, kAlignBottom);
  ZorFont_Print("ZorFont_Bulle", bulle_.c_str());
}
