// A message box drawn with the X server's own means (Xlib and its built-in font), for a desktop
// where no dialog helper program is installed: a window of its own with the title, the text and
// an OK button, shown until the user confirms it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Shows the box on the X display named by DISPLAY and waits until it is confirmed (OK, Return,
// Escape, Space or the window's close button) or `quitRequested` (when given) holds: it is asked
// whenever the box has waited a tenth of a second, so a quit request ends the box at once. `owner`
// is the X window the box belongs to (0 for none). False when no X display can be reached.
bool ShowXMessageBox(const std::string& title, const std::string& text, uint64_t owner = 0,
                     const std::function<bool()>& quitRequested = {});

}  // namespace platform
