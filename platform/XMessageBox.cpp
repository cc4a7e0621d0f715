/*
 * Puts up a modal box over an X connection of its own and blocks until it ends. The text is
 * wrapped and measured first, the window and button are sized from the result, and both the
 * drawing and the click test use those same numbers. The event loop then runs until a confirming
 * event, the window's destruction, a quit request or the loss of the connection. XConnectionLost
 * reports that loss only if HandleXConnectionLoss was called before.
 */
#include "platform/XMessageBox.h"

#include "platform/XConnection.h"

#include <poll.h>

#include <algorithm>
#include <vector>

// Xlib last: its macros (None, Status, Bool...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform {

namespace {

// All in pixels. The wrap limit bounds the window too: 560 of text and two margins make 592,
// unless one glyph alone is wider.
constexpr int kMargin = 16;
constexpr int kLineGap = 2;
constexpr int kMaxTextWidth = 560;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

// The text in lines that fit kMaxTextWidth, broken at blanks where one is near (or anywhere in
// a word longer than a line), and at each line feed.
std::vector<std::string> WrapLines(Display* display, XFontStruct* font, const std::string& text) {
  const auto width = [&](const std::string& s) {
    return XTextWidth(font, s.data(), static_cast<int>(s.size()));
  };
  std::vector<std::string> lines;
  size_t start = 0;
  // "<=" lets an empty text, or one ending in a line feed, give a last empty line, so the result
  // has at least one line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    while (width(paragraph) > kMaxTextWidth) {
      // Shortens the cut until the piece fits, but keeps one character, so a glyph wider than the
      // limit still moves the loop on.
      size_t cut = paragraph.size();
      while (cut > 1 && width(paragraph.substr(0, cut)) > kMaxTextWidth) --cut;
      // A blank right at the cut counts too, as the piece before it already fits. A blank at 0 is
      // refused, since it would give an empty line.
      const size_t blank = paragraph.rfind(' ', cut);
      if (blank != std::string::npos && blank > 0) cut = blank;
      lines.push_back(paragraph.substr(0, cut));
      // The blank at the break is dropped, so the next line does not begin with it.
      paragraph.erase(0, cut < paragraph.size() && paragraph[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(paragraph);
    start = end + 1;
  }
  (void)display;
  return lines;
}

}  // namespace

bool ShowXMessageBox(const std::string& title, const std::string& text, uint64_t owner,
                     const std::function<bool()>& quitRequested) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // Set before any further request, so that a loss from here on returns from the Xlib call and the
  // loop can see it.
  OutliveXConnectionLoss(display);
  const int screen = DefaultScreen(display);
  const GC gc = DefaultGC(display, screen);
  // The server's default font: every X server has one built in, where other fonts may be missing.
  XFontStruct* font = XQueryFont(display, XGContextFromGC(gc));
  if (!font) {
    XCloseDisplay(display);
    return false;
  }
  const std::vector<std::string> lines = WrapLines(display, font, text);
  const int lineHeight = font->ascent + font->descent + kLineGap;
  int textWidth = 0;
  for (const std::string& line : lines)
    textWidth = std::max(textWidth, XTextWidth(font, line.data(), static_cast<int>(line.size())));
  // With one-line ascent 11 and descent 2, lineHeight is 15. Three short lines then give a window
  // 272 wide and 16 + 45 + 16 + 24 + 16 = 117 high, with the button at (96, 77).
  const int width = std::max(textWidth, 240) + 2 * kMargin;
  const int height = kMargin + lineHeight * static_cast<int>(lines.size()) + kMargin + kButtonHeight + kMargin;
  const int buttonX = (width - kButtonWidth) / 2, buttonY = height - kMargin - kButtonHeight;

  const unsigned long white = WhitePixel(display, screen), black = BlackPixel(display, screen);
  // Clamped at 0, so a box larger than the screen keeps its top left corner in view.
  const int x = std::max(0, (DisplayWidth(display, screen) - width) / 2);
  const int y = std::max(0, (DisplayHeight(display, screen) - height) / 2);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y,
                                            static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                            black, white);
  XStoreName(display, window, title.c_str());
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // The title again as UTF-8, for window managers that read this property before the plain name.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  // Xlib takes format 32 data as an array of long, which is what an Atom is in memory, also where
  // long has 64 bits.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
  // Window ids hold across the whole server, so the owner may belong to another connection.
  if (owner != 0) XSetTransientForHint(display, window, static_cast<Window>(owner));
  // A box of a fixed size, placed in the middle of the screen.
  XSizeHints* hints = XAllocSizeHints();
  if (hints) {
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    // Equal least and greatest sizes are what keep the window manager from resizing the box.
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  // With this protocol set, the close button sends a ClientMessage instead of cutting the
  // connection.
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  // Chosen before the window is mapped, or the first MapNotify and Expose could be missed.
  XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapRaised(display, window);

  const auto draw = [&] {
    XClearWindow(display, window);
    XSetForeground(display, gc, black);
    for (size_t i = 0; i < lines.size(); ++i)
      XDrawString(display, window, gc, kMargin, kMargin + static_cast<int>(i) * lineHeight + font->ascent,
                  lines[i].data(), static_cast<int>(lines[i].size()));
    XDrawRectangle(display, window, gc, buttonX, buttonY, kButtonWidth, kButtonHeight);
    const char ok[] = "OK";
    const int okWidth = XTextWidth(font, ok, 2);
    // XDrawString takes the baseline: with ascent 11 and descent 2 it lies (24 + 11 - 2) / 2 = 16
    // below the button's top.
    XDrawString(display, window, gc, buttonX + (kButtonWidth - okWidth) / 2,
                buttonY + (kButtonHeight + font->ascent - font->descent) / 2, ok, 2);
    XFlush(display);
  };
  // A click counts only when both press and release fall on the button.
  bool pressedOnButton = false;
  bool destroyed = false;
  // A quit request (a signal, the game's window closed) ends the box as a quit: the caller goes on
  // to end the program, the request left in place for its main loop. So does the display's loss:
  // no one can confirm the box any more.
  const auto quitting = [&] { return (quitRequested && quitRequested()) || XConnectionLost(); };
  const int connection = ConnectionNumber(display);
  for (bool done = false; !done;) {
    if (quitting()) break;
    // Events already in Xlib's queue do not wake poll, so the queue is asked first. The timeout
    // brings the loop back to quitting(), which a blocking XNextEvent would hold up.
    if (XPending(display) == 0) {
      pollfd wait{connection, POLLIN, 0};
      poll(&wait, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        // The count says how many Expose events still follow, so a series is drawn once, at its
        // end.
        if (event.xexpose.count == 0) draw();
        break;
      case MapNotify:
        // Focus on a window not yet viewable is an X error, hence the wait for MapNotify.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        const bool onButton = event.xbutton.x >= buttonX && event.xbutton.x < buttonX + kButtonWidth &&
                              event.xbutton.y >= buttonY && event.xbutton.y < buttonY + kButtonHeight;
        if (event.type == ButtonPress) pressedOnButton = onButton;
        else done = pressedOnButton && onButton;
        break;
      }
      case ClientMessage:
        done = static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
        break;
      case DestroyNotify:
        // The window is gone already; destroying it again below would be an X error.
        done = destroyed = true;
        break;
      default:
        break;
    }
  }
  // Frees the description only. The font belongs to the default GC and was not loaded here, so
  // there is nothing to unload.
  XFreeFontInfo(nullptr, font, 1);
  if (!destroyed) XDestroyWindow(display, window);
  XCloseDisplay(display);
  // True means the box was put up, also when a quit or a lost connection ended it.
  return true;
}

}  // namespace platform
