// What the program does when its X server goes away (the server killed, the desktop session
// ended). Xlib's default ends the process from inside the call that met the loss, with no orderly
// quit, and the process's exit handlers then close the window through SDL, which waits on the dead
// connection for ever. Here the loss is noted and Xlib's call returns; the backend turns it into a
// quit and leaves the window layer alone from then on.
#pragma once

struct _XDisplay;

namespace platform {

// Puts the program's handler of a lost X connection in place of Xlib's, for the whole process.
// Called before any connection is opened.
void HandleXConnectionLoss();
// Lets the program go on past a loss of `display`'s connection, where Xlib would end the process.
void OutliveXConnectionLoss(_XDisplay* display);
// Whether an X connection of the program was lost.
bool XConnectionLost();

// Held around SDL's calls that cannot outlive a loss of its connection: the set-up of a window and
// its renderer (the GL driver crashes on a dead connection), and a window shown or hidden (SDL waits
// for the server to say it is, for ever once the server has gone). A loss met there ends the process
// at once, as Xlib would.
class XLossEndsProcess {
 public:
  XLossEndsProcess();
  ~XLossEndsProcess();
  XLossEndsProcess(const XLossEndsProcess&) = delete;
  XLossEndsProcess& operator=(const XLossEndsProcess&) = delete;
};

}  // namespace platform
