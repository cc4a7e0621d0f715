// The map screen (game mode 10): a handheld device drawn over the current view with five
// character buttons and a close button; a character's button plays that character's clip over the
// view, blended by its alpha, with the matching voiced dialogue in light mode.
#pragma once

#include <cstdint>

#include "ui/ZorSpr.h"

class CSurface;

void ZorCarte_Start();
// One frame of mode 10; false when the screen is to close.
bool ZorCarte_Continue();
void ZorCarte_Close();
// Draws the six buttons, each in its pointed form under the mouse.
void ZorCarte_Aff();
// Plays clip 1 to 5 and starts its dialogue.
void ZorCarte_PlayClip(int n);
void ZorCarte_ReloadSprBank();

bool ZorCarte_IsOpen();
SprBankHandle ZorCarte_GetSprBank();
// The clip playing: its number (0 none), current frame, frame count and whether it is held on its
// last frame.
struct ZorCarteClip {
  int number = 0;
  uint32_t frame = 0;
  uint32_t frames = 0;
  bool finished = false;
};
ZorCarteClip ZorCarte_GetClip();

// Blends the rectangle (x, y, width, height) of a 32-bit picture with alpha (bytes blue, green,
// red, alpha) onto the same rectangle of `destination`, each surface with its own stride: 32-bit
// destinations through AlphaBlend32, 5-6-5 ones by the dialogue's 16-bit formula (pixels of alpha
// 0 unchanged). Both locked; the rectangle is clipped to both.
void ZorCarte_BlendRect(const CSurface& clip, CSurface& destination, int32_t x, int32_t y, int32_t width,
                        int32_t height);
