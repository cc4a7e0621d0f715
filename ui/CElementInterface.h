// One element of an interface page: a button, an animated picture, a slider, a hidden click zone
// or a block of text, drawn from a sprite file of its own whose sprites are its frames. The page
// (ui/CInterface.h) walks its elements and says which one is pointed, clicked or dragged; the
// element draws itself and reacts.
#pragma once

#include <cstdint>
#include <string>

#include "app/CString.h"
#include "gfx/Rectangle.h"

class CMipMapSurface;
class CSurface;

// Alignment codes of the text area (ZorFont_SetTextArea).
inline constexpr int32_t kAlignLeft = 4;
inline constexpr int32_t kAlignRight = 1;
inline constexpr int32_t kAlignCentre = 2;
inline constexpr int32_t kAlignJustify = 3;
inline constexpr int32_t kAlignTop = 0;
inline constexpr int32_t kAlignBottom = 1;

// Longest text and tooltip an element holds, in bytes.
inline constexpr size_t kElementTextMax = 4095;

// The tooltip box's colours.
inline constexpr uint32_t kBulleFill = 0xff253074;
inline constexpr uint32_t kBulleLight = 0xff4b50c9;
inline constexpr uint32_t kBulleDark = 0xff192459;
inline constexpr uint32_t kBulleInner = 0xff354859;
// The tooltip box's bevel, drawn this many pixels outside each edge of its rectangle.
inline constexpr int32_t kBulleFrame = 2;

class CElementInterface {
 public:
  CElementInterface();
  // A copy takes every field but the text (it starts empty) and shares the sprite buffer.
  CElementInterface(const CElementInterface& other);
  CElementInterface& operator=(const CElementInterface& other);
  // The sprite buffer belongs to the page: it is not freed here.
  virtual ~CElementInterface();

  // Back to the defaults, colour and alignment excepted; also clears the shared tooltip box.
  void Init();
  // Sizes, frame count and starting frame from the loaded sprite (its first load).
  void SetFirstLoad();
  // Draws frame `frame` at (x, y) on the sprite target; a frame outside the sprite is not drawn.
  void AffSpr(int32_t frame);
  // One element's drawing, by its type (the page calls it for each element in order).
  void Draw();
  void AffTexte();
  // Draws the tooltip box on the menu surface once the pointer has rested 0.5 second.
  void AffBulleDelai();
  // Prints the tooltip into the box drawn this frame.
  void AffBulle();

  void BecomePointed();
  void BeClicked();
  // The left button is held over the element at the pointer (mx, my).
  void BeDragged(int32_t mx, int32_t my);
  // The opaque pixel test of the current frame at (mx, my).
  bool Hits(int32_t mx, int32_t my) const;
  // The element's top-left corner on the screen: (x, y), or where the sprite library places the
  // sprite itself when the element has no position. False without a sprite to ask.
  bool GetPlace(int64_t& left, int64_t& top) const;
  // Whole frames of the animation clock at `now`.
  int32_t ElapsedFrames(double now) const;
  void RestartAnimation();
  void ContinueFrom(int32_t frame);
  // Text and tooltip set from the texts file, cut to their buffers.
  void SetText(const std::string& text, uint8_t charset = 0);
  void SetBulle(const std::string& text, uint8_t charset = 0);
  const std::string& Text() const { return text_; }
  const std::string& Bulle() const { return bulle_; }

  // Type names.
  bool Is(const char* name) const { return type == name; }

  std::string type;
  int32_t x = 0, y = 0;
  int64_t x2 = 0, y2 = 0;
  int32_t w = 0, h = 0;
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t sprSize = 0;
  CString nomspr, nomref, link;
  int32_t textTop = 1, textLeft = 1, textRight = 0, textBottom = 0;
  int32_t color[3] = {0, 0, 0};
  int32_t halign = kAlignLeft;
  int32_t valign = kAlignTop;
  std::string font{"ZorFont_Default"};
  uint8_t* sprite = nullptr;
  // Drawing found no sprite and said so; cleared when it draws one or the sprite is let go.
  bool missingReported = false;
  bool permanent = false;
  int32_t frame = 0;
  int32_t frameCount = 0;
  bool animating = false;
  bool selectable = true;
  bool clickable = true;
  bool pointed = false;
  bool clicked = false;
  bool bulleFlag = false;
  bool textFlag = false;
  bool displayed = true;
  bool loop = false;
  bool playOnce = false;
  float framePeriod = 1.0f / 15.0f;
  float zoom = 1.0f;
  double animStart = 0.0;
  float animOffset = 0.0f;
  double pointerClock = 0.0;
  CString soundOnClickUp, soundOnClickDown;

 private:
  std::string text_;
  std::string bulle_;
};

// "x unset": the sprite library places the sprite by its own origin.
inline constexpr int32_t kElementUnsetX = INT32_MIN;

// The shared tooltip box: its rectangle (screen pixels) and whether it was drawn this frame.
const CRectangle& Element_GetBulleRect();
bool Element_GetBulleShown();
// Draws a tooltip box (fill, inner line, two-pixel bevel outside) for rectangle `r` on a surface.
void Element_DrawBulleBox(CSurface& surface, const CRectangle& r);
// The menu surface the pages and tooltip boxes draw on (screen size and pixel format).
CMipMapSurface& Element_GetMenuSurface();
// Cuts a text to `max` bytes without splitting a two-byte character of `charset`.
std::string Element_CutText(const std::string& text, size_t max, uint8_t charset);
