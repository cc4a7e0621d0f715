// Stand-in for the animation module (animation slots of the current view and the hide table)
// until it is built: the slots and the hide table are plain state that the scenario reads and
// writes and tests fill in; the operations that would play or load animations record their call.
#pragma once

#include <cstdint>

inline constexpr int kSpwMaxSlots = 64;
inline constexpr int kSpwHideTableSize = 1024;
// Frames per second of an animation whose record gives none.
inline constexpr int kSpwDefaultFps = 15;

struct SpwSlot {
  int32_t ownerId = 0;      // index of the character or object in the name table
  int32_t ownerKind = 0;    // 1 character, 2 object
  int32_t type = 0;         // click type
  int32_t shown = 0;
  int32_t active = 0;
  int32_t animating = 1;    // 0 stops the frames from advancing
  int32_t currentFrame = -1;
  int32_t endFrame = 0;     // last frame to play
  int32_t frameCount = 0;
  int32_t animNumber = 0;   // the animation record's number
  int32_t fps = kSpwDefaultFps;
  uint8_t perFrame = 0;     // the per-frame switch
  // The slot's stopwatch: elapsed = now - start + offset.
  double clockStart = 0.0;
  double clockOffset = 0.0;
  double frameTimeBase = 0.0;
};

// The slots of the current view and how many are in use.
SpwSlot* ZorSpw_GetSlots();
int ZorSpw_GetNbSpw();
void ZorSpw_SetNbSpw(int count);
// Elapsed time of a slot's stopwatch at the clock's present reading.
double ZorSpw_SlotElapsed(const SpwSlot& slot);

// First slot of the owner (any kind); a missing one is fatal. -1 after the fatal.
int ZorSpw_find_index(int id);
// First slot of the owner showing that animation number; a missing one is fatal.
int ZorSpw_find_index_anum(int id, int animation);

void ZorSpw_ChangeType(int id, int type, int value);
void ZorSpw_HideAnim(int id, int type, int keep);
void ZorSpw_ShowAnim(int id, int type, int animation, int extra);
void ZorSpw_ShowAnimEx(int id, int type, int animation, int extra);
void ZorSpw_PlayAnim(int id, int animation, int type, int mode, int extra);
// 0 hidden, 1 shown, 2 no entry.
int ZorSpw_GetHideState(int id, int type);
void ZorSpw_ClearHideTable();
// Stops every playing animation sound (before a cut-scene).
void ZorSpw_StopSons();
void AddSpwToFrameTab(int id, int frame);
void SubSpwToFrameTab(int id, int frame);
