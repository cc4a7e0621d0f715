#include "platform/XConnection.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

// Xlib last: its macros (None, Status, Bool...) would clash with the headers above.
#include <X11/Xlib.h>

namespace platform {

namespace {

// Set on the thread that met the loss; read by the main loop.
std::atomic<bool> g_lost{false};
std::atomic<int> g_fatalRegions{0};

// Xlib's first call at the loss of any connection: the program's own line in place of Xlib's.
int NoteLoss(Display* display) {
  if (!g_lost.exchange(true))
    std::fprintf(stderr, "X connection to %s broken (the X server has gone): the game quits\n",
                 DisplayString(display));
  return 0;
}

// Xlib's second, for a connection the program outlives: in place of its exit, nothing, and the
// call that met the loss returns (a connection of SDL's own that the program cannot reach keeps
// Xlib's exit, after which the window layer is left alone too).
void GoOn(Display*, void*) {
  if (g_fatalRegions.load() > 0) {
    std::fputs("SDL cannot go on without its X connection: the program ends at once\n", stderr);
    _exit(1);
  }
}

}  // namespace

void HandleXConnectionLoss() { XSetIOErrorHandler(&NoteLoss); }

void OutliveXConnectionLoss(_XDisplay* display) {
  if (display) XSetIOErrorExitHandler(display, &GoOn, nullptr);
}

bool XConnectionLost() { return g_lost.load(); }

XLossEndsProcess::XLossEndsProcess() { ++g_fatalRegions; }
XLossEndsProcess::~XLossEndsProcess() { --g_fatalRegions; }

}  // namespace platform
