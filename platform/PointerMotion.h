// The mouse's motion while it is captured, whatever kind of device moves the pointer.
//
// A captured mouse is read as relative motion straight from the device, without bounds, so that a
// view keeps turning at the window's edge. That reading means nothing for a device that reports
// where the pointer is (a tablet, a virtual machine, a remote desktop) nor for a pointer put
// somewhere by a program (xdotool, a remote desktop through XTEST): their relative reading is
// either absent or holds the position itself. Their moves are taken from the pointer's places in
// the window instead, so the game's cursor follows the pointer as a mouse moves it.
#pragma once

namespace platform {

// A frame shown in a window of another size: scaled to fit with its aspect kept, centred, black
// bars around it.
struct Letterbox {
  double scale = 1.0;  // window pixels per frame pixel
  double left = 0.0, top = 0.0;
  int frameWidth = 0, frameHeight = 0;
  // The frame pixel under window point (x, y), kept inside the frame (a point on a bar gives the
  // nearest edge).
  void ToFrame(double x, double y, int& frameX, int& frameY) const;
};
// How a frame of frameWidth x frameHeight fits a window of width x height (scale 1 when either
// size is unknown). Every backend draws its frame and reads its pointer through this one mapping.
Letterbox FitFrame(int width, int height, int frameWidth, int frameHeight);
// A move of `windowPixels` in whole frame pixels at `scale` window pixels per frame pixel, toward
// zero. The fraction left is kept in `rest` and added to the next move, so that many small moves
// add up to where the pointer went.
int ScaleCarried(double windowPixels, float scale, float& rest);

class PointerMotion {
 public:
  // Motion to hand to the game: window pixels scaled to the frame's; with `placed`, the pointer's
  // place in the window.
  struct Step {
    int dx = 0, dy = 0;
    bool placed = false;
    double x = 0.0, y = 0.0;
  };

  // The mouse is captured with the pointer at (x, y) of the window.
  void Start(int x, int y);
  // Relative motion read from a device (held until the pointer's next place shows what it was).
  void Relative(int dx, int dy);
  // The pointer now at (x, y) of the window and (rootX, rootY) of the screen; `reportsPositions`
  // when the device that moved it reports positions. `scaleX`, `scaleY`: window pixels per frame
  // pixel. True with the motion to hand on.
  bool Placed(double x, double y, double rootX, double rootY, bool reportsPositions, float scaleX, float scaleY,
              Step& step);
  // The window changed under the pointer (resized or moved): the pointer is now at (x, y) of it
  // without having moved (nothing while no place is known yet).
  void Rebase(double x, double y);
  // The pointer's last known place in the window.
  double X() const { return lastX_; }
  double Y() const { return lastY_; }
  // No more events for now: relative motion that no place followed (the pointer stopped at the
  // window's edge) is handed on as read. True with that motion.
  bool Flush(Step& step);

 private:
  bool started_ = false;
  double lastX_ = 0.0, lastY_ = 0.0;
  // Relative motion read since the last place, and the last reading alone.
  bool pending_ = false;
  int pendingX_ = 0, pendingY_ = 0;
  int lastReadX_ = 0, lastReadY_ = 0;
  // Relative motion was handed on before its place came.
  bool flushed_ = false;
  // What scaling left of an absolute move, kept for the next one.
  float restX_ = 0.0f, restY_ = 0.0f;
};

}  // namespace platform
