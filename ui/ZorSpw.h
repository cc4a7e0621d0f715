// Animation slots: the SPW animations of the characters and objects of the current view, drawn into
// the cube faces before the panorama is warped, advanced by the clock, chosen at random, handed
// over from one to the next, with their sounds and the hit under the centre of the view. Also the
// scenario's control of them and the hide table, which outlives the view and goes into saves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CString.h"
#include "panorama/Camera.h"

class CCubeSpanLists;
class CSurface;
struct WamAnimation;
struct WamPerso;

inline constexpr int kSpwMaxSlots = 64;        // MAX_SPW_VISIBLES
inline constexpr int kSpwMaxFrameTab = 256;    // MAX_FRAME_TAB
inline constexpr int kSpwMaxAnim = 16;         // MAX_ANIM
inline constexpr int kSpwHideTableSize = 1024;
inline constexpr int kSpwDefaultFps = 15;

// The playback fields of a scene's animation record, by their place in the record: 16 fps (u16),
// 18 random weight (u16), 20 start frame (i32), 24 loop length (i32: 0 whole file, -1 once then
// hidden), 28 repeat limit (i16), and in the longer forms 32 initial shown state, 36 animated flag,
// 40 click action (i32 each).
int SpwRecordFps(const WamAnimation& a);
int SpwRecordWeight(const WamAnimation& a);
int SpwRecordStartFrame(const WamAnimation& a);
int SpwRecordLoopLength(const WamAnimation& a);
int SpwRecordRepeatLimit(const WamAnimation& a);
int SpwRecordShown(const WamAnimation& a);
int SpwRecordAnimated(const WamAnimation& a);
int SpwRecordClickAction(const WamAnimation& a);
void SpwSetRecordClickAction(WamAnimation& a, int value);

constexpr std::array<int32_t, kSpwMaxFrameTab> SpwEmptyFrameTable() {
  std::array<int32_t, kSpwMaxFrameTab> table{};
  for (int32_t& entry : table) entry = -2;
  return table;
}

struct SpwSlot {
  CString name;                 // the file's ten characters after the animation folder
  int32_t ownerType = 0;        // 1 or 3 a character, 2 or 4 an object
  int32_t ownerId = 0;          // index in the characters or objects section
  const uint8_t* frames = nullptr;  // the loaded bank, shared by slots of one file
  int32_t currentFrame = -1;    // -1: none
  int32_t frameCount = 0;       // frames of the current pass
  int32_t fileFrameCount = 0;
  int32_t loopStart = 0;
  int32_t clickAction = 0;      // 0 nothing, 1 take, 2 talk, 3 or 5 object, 4 or 6 character
  WamAnimation* animation = nullptr;
  WamAnimation* chainedAnimation = nullptr;
  int32_t chainedSlot = -1;
  int32_t shown = 0;
  int32_t animated = 0;         // 0: the frame table is shown
  int32_t inventorySprite = 0;
  std::array<int32_t, kSpwMaxFrameTab> frameTable = SpwEmptyFrameTable();  // ends at the first -2; -1 skipped
  uint8_t framesAdvance = 1;    // 0: the frame stays (ANIM_THE_FRAME)
  int32_t wait = 0;
  uint8_t paused = 0;
  int32_t randomWeight = 0;
  int32_t fps = kSpwDefaultFps;
  int32_t defaultFps = kSpwDefaultFps;
  double start = 0.0;           // stopwatch start (clock seconds)
  double offset = 0.0;          // pass time t = now - start - offset
  int32_t repeatCounter = 0;
  int32_t repeatLimit = 0;      // -1 unlimited, 0 not yet set
  uint8_t endNotification = 0;
  // The slot's sound (its name) and its owner's (the name's first four characters) in the
  // sound-effects folder, and whether each may be there (false once a load found neither file).
  CString slotSound, ownerSound;
  bool slotSoundExists = false, ownerSoundExists = false;
  // The sound was started on this pass's frame 0 (the pass known by its stopwatch start).
  bool soundStarted = false;
  double soundPass = 0.0;
};

// The slot table and the stored count of used slots.
SpwSlot* ZorSpw_GetSlots();
// Tests fill slots by hand and set the count.
void ZorSpw_SetNbSpw(int count);
// The pass time of a slot now.
double ZorSpw_PassTime(const SpwSlot& slot);
// Restarts a slot's stopwatch (start now, offset 0).
void ZorSpw_RestartClock(SpwSlot& slot);

void ZorSpw_MainInit();
void ZorSpw_MainClose();
void ZorSpw_FreeAll();
// Loads one animation into the next slot: its number, or -1.
int ZorSpw_load(const CString& path, const WamPerso* perso, WamAnimation* animation);
void ZorSpw_LinkAnims();
int ZorSpw_GetNbSpw();
void ZorSpw_Animate();
// After a view's animations are loaded: every shown slot that has not started gets the end-of-pass
// step once, whatever its animated flag.
void ZorSpw_StartPass();
bool CheckRnd(int slot);

// The six face surfaces of the view (locked for drawing) and the parts of them the camera sees.
struct ZorSpwFaces {
  std::array<CSurface*, 6> surfaces{};
  std::array<COverlapRect, 6> visible{};
};
void ZorSpw_AddSpans(int slot, CCubeSpanLists& spans, const ZorSpwFaces& faces);
// Plays the slot's sounds and draws its frames into the faces; tests the centre of the screen
// (`centreX`, `centreY`) against it. True when something lies under the centre.
bool ZorSpw_AffSlot(int slot, const ZorSpwFaces& faces, CCamera& view, CCubeFaceCamera& cube,
                    float centreX, float centreY);
// The face and pixel of a screen point: face -1 and the point itself when no face takes it.
struct SpwFacePoint {
  int face = -1;
  float x = 0.0f, y = 0.0f;
};
SpwFacePoint ZorSpw_ScreenToFace(CCamera& view, CCubeFaceCamera& cube, float x, float y);
void ZorSpw_ResetCentreHit();
// 0 none, 1 object, 2 character; and the slot (-1 none).
int ZorSpw_GetCentreHitKind();
int ZorSpw_GetCentreHitSlot();
void ZorSpw_StopSons();
// The animation sounds started (names as played), for tests.
std::vector<CString> ZorSpw_GetSoundMap();

int AddSpwToFrameTab(int id, int frame);
int SubSpwToFrameTab(int id, int frame);
int ZorSpw_find_index(int id);
int ZorSpw_find_index_anum(int id, int animation);

// Scenario control.
void ZorSpw_ShowAnim(int id, int type, int animation, int fps);
void ZorSpw_ShowAnimEx(int id, int type, int animation, int fps);
void ZorSpw_HideAnim(int id, int type, int tableOnly);
void ZorSpw_PlayAnim(int id, int animation, int type, int mode, int fps);
void ZorSpw_ChangeType(int id, int type, int value);

// The hide table: 0 hidden, 1 shown; 2 for a pair without entry.
struct SpwHideEntry {
  int32_t id = 0;
  int32_t state = 0;
  int32_t type = 0;
};
void ZorSpw_SetHideState(int id, int state, int type);
int ZorSpw_GetHideState(int id, int type);
void ZorSpw_ClearHideTable();
const std::vector<SpwHideEntry>& ZorSpw_GetHideTable();
// Save lines: "NBSpwHideTable = %d", then "Id = %d", "Type = %d", "Etat = %d" per entry.
void ZorSpw_WriteHideTable(std::string& out);
// A save's table put back (at most 1024 entries are kept) and applied to the slots of the view.
void ZorSpw_SetHideTable(std::vector<SpwHideEntry> entries);
// Each slot whose owner has an entry takes its state, then is hidden when another slot of the
// owner is shown.
void ZorSpw_ApplyHideTable();
