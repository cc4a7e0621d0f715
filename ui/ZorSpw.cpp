/*
 * Plays the animated sprites of a view, drawn on the six faces of a cube: it holds them in a fixed
 * table of slots, each joining an owner, one of its animations and a pointer to the frames of a
 * loaded bank. ZorSpw_load fills the slots, and ZorSpw_LinkAnims must follow the last load to turn
 * chained animations into slot indices. For a picture, ZorSpw_Animate works out frames from the
 * clock and settles ended passes, then ZorSpw_AddSpans and ZorSpw_AffSlot mark and draw the same
 * frames. One static State is shared by all of this; its hide table outlives the slots and decides
 * what the next load shows.
 */
#include "ui/ZorSpw.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/Clock.h"
#include "app/FloatInt.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "gfx/SpanList.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "media/ZorBruitages.h"
#include "media/ZorSound.h"
#include "panorama/CubeSpanLists.h"
#include "panorama/Frame.h"
#include "scenario/DefName.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/wam.h"

namespace {

// While ZorMain_GetMode gives this value, Sounds stops what plays and EndOfPass makes no random
// draw.
constexpr int kDialogueMode = 6;

// Owns the bytes that slots point into with a raw pointer. The heap block does not move when the
// vector of banks grows, so those pointers hold until ZorSpw_FreeAll.
struct LoadedBank {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// One start of a sound, by its path. A sound that ended by itself leaves its entry, so the same
// path can stand here twice.
struct SoundEntry {
  CString name;
  bool started = false;
};

struct State {
  std::array<SpwSlot, kSpwMaxSlots> slots;
  // Slots 0 to count - 1 are in use.
  int count = 0;
  std::vector<LoadedBank> banks;
  std::vector<SoundEntry> sounds;
  // 0 when nothing is under the centre, 2 for an owner of type 1 or 3, 1 for other types.
  int centreKind = 0;
  int centreSlot = -1;
  // Kept by ZorSpw_FreeAll and ZorSpw_MainInit, so what was shown or hidden carries over to slots
  // loaded later.
  std::vector<SpwHideEntry> hide;
};

State& S() {
  static State state;
  return state;
}

// If the helper gives INT32_MIN for a value that is not negative, NaN included, the result becomes
// INT32_MAX, so such a pass time counts as past the last frame and not as before the first.
int32_t Trunc(double v) {
  const int32_t r = SaturatingTruncToInt32(v);
  return r == INT32_MIN && !(v < 0.0) ? INT32_MAX : r;
}

// Checked against the file's frames and not the pass's, since a tail runs past the pass. The
// end-of-pass mark -1 fails here too, so nothing is drawn for it.
bool FrameInBank(const SpwSlot& s, int frame) { return s.frames && frame >= 0 && frame < s.fileFrameCount; }

bool NamesFollower(const WamAnimation* a) { return a && a->nextState != 0; }

bool SameOwner(const SpwSlot& a, int id, int type) { return a.ownerId == id && a.ownerType == type; }

int LoopLength(const SpwSlot& s) { return s.animation ? SpwRecordLoopLength(*s.animation) : 0; }

// Frames of a pass that starts anew: the loop length less one when it is positive, else the
// file's frames (a loop length of -1, play once, plays the whole file).
int PassFrames(const SpwSlot& s) {
  // A loop length of 12 in a file of 30 gives a first pass of 11 frames, 0 to 10; a length of 0 or
  // -1 gives all 30. Later passes take their count from EndOfPass.
  const int loop = LoopLength(s);
  return loop > 0 ? loop - 1 : s.fileFrameCount;
}

// Holds the slot back for the time of one pass: 30 frames at 15 per second make two seconds,
// counted down by EndOfPass. With animated at 0, ForEachFrame turns to the frame table meanwhile.
void Pause(SpwSlot& s) {
  s.wait = s.frameCount;
  s.paused = 1;
  s.animated = 0;
}

// The frames a slot shows now: its current frame when animated and shown, else its frame table.
template <typename Fn>
void ForEachFrame(const SpwSlot& s, Fn&& fn) {
  if (s.animated && s.shown) {
    if (FrameInBank(s, s.currentFrame)) fn(s.currentFrame);
    return;
  }
  // Reached by a hidden slot as well as by a still one: frames put in the table are drawn whatever
  // the shown flag says. -2 ends the table and -1 is an entry to pass over.
  for (int32_t frame : s.frameTable) {
    if (frame == -2) break;
    if (frame == -1 || !FrameInBank(s, frame)) continue;
    fn(frame);
  }
}

SpriteScreen FaceScreen(const CSurface& face) {
  SpriteScreen screen = Spr_MakeScreen(face);
  return screen;
}

// The frame's area on each face: left, top, width, height; width 0 where it has none.
std::array<SprZone, 6> Zones(const SpwSlot& s, int frame, const ZorSpwFaces& faces) {
  std::array<SprZone, 6> zones{};
  for (int f = 0; f < 6; ++f) {
    zones[static_cast<size_t>(f)] = SprZone{0, 0, 0, 0};
    const CSurface* surface = faces.surfaces[static_cast<size_t>(f)];
    if (!surface) continue;
    SpriteScreen screen = FaceScreen(*surface);
    SprZone zone{0, 0, 0, 0};
    if (Spw_Getz(s.frames, &screen, frame, f, &zone) != 0 && zone.width > 0 && zone.height > 0)
      zones[static_cast<size_t>(f)] = zone;
  }
  return zones;
}

// Gives the part of a zone inside the visible rectangle; `out` is left alone when there is none.
bool Overlap(const SprZone& zone, const COverlapRect& visible, CRectangle& out) {
  if (!visible.valid || zone.width <= 0 || zone.height <= 0) return false;
  const int64_t left = std::max<int64_t>(zone.left, visible.rect.left);
  const int64_t top = std::max<int64_t>(zone.top, visible.rect.top);
  // Rectangles include their last column while zones have a width: left 10, width 5 ends at 14.
  // The sum is made in 64 bits so that it cannot overflow.
  const int64_t right = std::min<int64_t>(int64_t{zone.left} + zone.width - 1, visible.rect.right);
  const int64_t bottom = std::min<int64_t>(int64_t{zone.top} + zone.height - 1, visible.rect.bottom);
  if (left > right || top > bottom) return false;
  out = CRectangle(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                   static_cast<int32_t>(bottom));
  return true;
}

void ForgetSound(const CString& name) {
  auto& sounds = S().sounds;
  sounds.erase(std::remove_if(sounds.begin(), sounds.end(), [&](const SoundEntry& e) { return e.name == name; }),
               sounds.end());
}

void StopIfPlaying(const CString& path) {
  if (ZorSound_IsSfxLoaded(path) && ZorSound_IsSfxPlaying(path)) {
    ZorSound_StopSfx(path);
    ForgetSound(path);
  }
}

// Starts the sound of a slot on frame 0 of its pass, trying the slot's own sound first and the
// owner's only when the first is not there.
void Sounds(SpwSlot& s, CCamera& view) {
  const CString& slotSound = s.slotSound;
  const CString& ownerSound = s.ownerSound;
  if (ZorMain_GetMode() == kDialogueMode) {
    for (const CString* path : {&slotSound, &ownerSound})
      if (!path->empty() && ZorSound_IsSfxLoaded(*path) && ZorSound_IsSfxPlaying(*path)) {
        ZorSound_StopSfx(*path);
        ForgetSound(*path);
      }
    return;
  }
  // Any later frame arms the sound again for the next time frame 0 is drawn.
  if (s.currentFrame != 0) {
    s.soundStarted = false;
    return;
  }
  // Once a pass: a slot drawn on frame 0 for several panorama frames (a one-frame animation
  // always) does not start its sound again each time.
  if (s.soundStarted && s.soundPass == s.start) return;
  if (!s.slotSoundExists && !s.ownerSoundExists) return;
  s.soundStarted = true;
  s.soundPass = s.start;
  // Each sound is looked for by its load alone, so that the file read is the file found. One that
  // does not load is not tried again while the slot is loaded: its load told why, and a sound that
  // is not there is not worth a word (most slots have none).
  bool missing = false;
  if (s.slotSoundExists) {
    StopIfPlaying(slotSound);
    if (ZorSound_IsSfxLoaded(slotSound) || ZorSound_LoadSfx(slotSound, false, 1, false, &missing)) {
      // Listener and source are both at the origin, so no distance lies between them.
      ZorSound_UpdateListener(CVector3(0.0f, 0.0f, 0.0f), view.frame);
      ZorSound_PlaySfx3D(slotSound, CVector3(0.0f, 0.0f, 0.0f), 1.0f);
      S().sounds.push_back({slotSound, true});
      return;
    }
    s.slotSoundExists = false;
    // A slot sound that is there but does not load still stands for the slot: only one that is not
    // there gives way to the owner's.
    if (!missing) s.ownerSoundExists = false;
  }
  if (!s.ownerSoundExists) return;
  StopIfPlaying(ownerSound);
  if (!ZorSound_IsSfxLoaded(ownerSound) && !ZorSound_LoadSfx(ownerSound, false, 1, true, &missing)) {
    s.ownerSoundExists = false;
    return;
  }
  CVector3 position = ZorBruitages_GetPersoPosition(s.name);
  // A coordinate of exactly -1 is read as no known position: the source and listener then share
  // the origin. Otherwise the listener stands at the warp position of the current view.
  if (position.x == -1.0f || position.y == -1.0f || position.z == -1.0f) {
    ZorSound_UpdateListener(CVector3(0.0f, 0.0f, 0.0f), view.frame);
    position = CVector3(0.0f, 0.0f, 0.0f);
  } else {
    ZorSound_UpdateListener(ZorBruitages_GetWarpPosition(Interp_GetVar(InterpVar::kVue)), view.frame);
  }
  ZorSound_PlaySfx3D(ownerSound, position, 1.0f);
  S().sounds.push_back({ownerSound, true});
}

// Hands slot s over to slot t: s plays its tail first when its pass is shorter than its file
// (the result), then the chain takes t. `fallback`: t was taken because nothing was drawn.
bool TakeOther(int si, int ti, bool fallback) {
  SpwSlot* slots = S().slots.data();
  SpwSlot& s = slots[si];
  SpwSlot& t = slots[ti];
  bool tail = false;
  if (s.frameCount != s.fileFrameCount) {
    // The tail runs on from the frame the pass stopped at.
    s.currentFrame = s.frameCount;
    // The negative offset moves the pass time forward: after 11 frames at 10 per second it is
    // -1.1, so the clock resumes at about frame 11 and not at 0. The max keeps a zero rate from
    // dividing.
    s.offset = -static_cast<double>(s.frameCount) / std::max(s.fps, 1);
    s.start = GetClockTime();
    // With the counts now equal, the next end of pass finds no tail left and the chain hands over.
    s.frameCount = s.fileFrameCount;
    tail = true;
  }
  s.chainedAnimation = t.animation;
  s.chainedSlot = ti;
  // Without its chain, t can make its own random draw when its pass ends, since CheckRnd refuses a
  // slot that has a chained one.
  if (fallback || !NamesFollower(t.animation)) {
    t.chainedAnimation = nullptr;
    t.chainedSlot = -1;
  }
  t.currentFrame = 0;
  t.frameCount = PassFrames(t);
  // A limit of -1 means no limit, so nothing is counted for it.
  t.repeatCounter = t.repeatLimit == -1 ? 0 : t.repeatCounter + 1;
  if (!fallback) {
    t.wait = 0;
    t.paused = 0;
    t.animated = 1;
  }
  // True makes EndOfPass stop there, which leaves s on screen for its tail; false lets it go on to
  // the hand-over in the same call.
  return tail;
}

// The end of a pass (current frame -1): wait, random choice, loop, hide or hand-over.
void EndOfPass(int i) {
  SpwSlot* slots = S().slots.data();
  SpwSlot& s = slots[i];
  if (s.wait != 0) {
    // What is left of the wait, in frames: of 30 frames at 15 per second, 23 remain after half a
    // second.
    s.wait = std::max(0, s.frameCount - Trunc(ZorSpw_PassTime(s) * s.fps));
    if (s.wait > 0) return;
    // A slot paused by a random draw comes back once its wait is over.
    if (s.paused) {
      s.paused = 0;
      s.animated = 1;
      ZorSpw_RestartClock(s);
    }
  } else {
    s.paused = 0;
    s.animated = 1;
    ZorSpw_RestartClock(s);
  }
  // A slot with a follower already has its successor, so the draw is only for unchained ones.
  if (!s.chainedAnimation && s.chainedSlot < 0 && s.wait == 0 && s.animated && ZorMain_GetMode() != kDialogueMode) {
    if (CheckRnd(i)) return;
  }
  // CheckRnd may just have paused the slot. Its current frame stays -1, which brings it back here
  // at each ZorSpw_Animate until the wait is over.
  if (s.paused) return;
  if (!s.chainedAnimation) {
    const int loop = LoopLength(s);
    // A loop length of -1 hides the slot after its pass; 0 repeats with the frame count it had;
    // another value becomes the count of the next passes.
    if (loop == -1) {
      s.shown = 0;
    } else {
      s.currentFrame = s.loopStart;
      if (loop != 0) s.frameCount = loop;
    }
    return;
  }
  // When the follower has no slot nothing is switched, and the slot stays shown.
  if (s.chainedSlot >= 0 && s.chainedSlot < S().count) {
    SpwSlot& c = slots[s.chainedSlot];
    s.shown = 0;
    c.shown = 1;
    c.currentFrame = c.loopStart;
    ZorSpw_RestartClock(c);
    // A follower that names no further animation ends the chain, so its own end of pass leads to a
    // draw or a loop.
    if (!NamesFollower(c.animation)) {
      c.chainedAnimation = nullptr;
      c.chainedSlot = -1;
    }
  }
}

// Gives true only with a fully converted bank in `out`; after a failure `out` is empty. The
// loader's refusal is tested before the result codes because it has already been told, and a
// second warning would repeat it.
bool LoadSPW(const CString& path, std::unique_ptr<uint8_t[]>& out, size_t& size) {
  out.reset();
  ZorFileHandle file = ZorFile_Open(path);
  if (!file) {
    // Anything else at the name was told by the open.
    if (ZorFile_IsMissing(errno)) ZorError_Warning("LoadSPW() : fichier %s introuvable.", path.c_str());
    return false;
  }
  SprBankRead read = Spr_ReadBank(*file, ZorFile_NativePath(path), true);
  ZorFile_Close(file);
  // A read cut short by a quit request ends the program here instead of being reported as a bad
  // file.
  if (!read.buffer) ZorMain_QuitIfPending();
  const int32_t result = read.result;
  size = read.fileBytes;
  // Its loader reported a file over a cap, or a read of it that failed.
  if (read.refused) return false;
  if (result == kSprErrFile) {
    ZorError_Warning("LoadSPW() : Fichier .SPW introuvable :%s", path.c_str());
    return false;
  }
  if (result == kSprErrTag) {
    ZorError_Warning("LoadSPW() : Fichier .SPW corrompu :%s", path.c_str());
    return false;
  }
  // Any other failure leaves a buffer the library did not convert: it is not used.
  if (result != kSprOk) {
    ZorError_Warning("LoadSPW() : erreur %d pour %s", result, path.c_str());
    return false;
  }
  out = std::move(read.buffer);
  return true;
}

}  // namespace

// These functions give the raw fields of the animation record their signed reading: a u24 of
// 0xFFFFFFFF is a loop length of -1, play once.
int SpwRecordFps(const WamAnimation& a) { return a.u16a; }
int SpwRecordWeight(const WamAnimation& a) { return a.u16b; }
int SpwRecordStartFrame(const WamAnimation& a) { return static_cast<int32_t>(a.u20); }
int SpwRecordLoopLength(const WamAnimation& a) { return static_cast<int32_t>(a.u24); }
// Only the low sixteen bits count, taken as signed: 0xFFFF is -1, no limit on repeats.
int SpwRecordRepeatLimit(const WamAnimation& a) { return static_cast<int16_t>(a.u28); }
int SpwRecordShown(const WamAnimation& a) { return static_cast<int32_t>(a.tail[0]); }
int SpwRecordAnimated(const WamAnimation& a) { return static_cast<int32_t>(a.tail[1]); }
int SpwRecordClickAction(const WamAnimation& a) { return static_cast<int32_t>(a.tail[2]); }
// Changes the record itself, from which ZorSpw_load takes the click action, so the value is still
// there when the animation is loaded again.
void SpwSetRecordClickAction(WamAnimation& a, int value) { a.tail[2] = static_cast<uint32_t>(value); }

// The whole fixed array, unused slots included; callers must stop at the count.
SpwSlot* ZorSpw_GetSlots() { return S().slots.data(); }

// Held within the array, as the loops here index up to the count without another check.
void ZorSpw_SetNbSpw(int count) { S().count = std::clamp(count, 0, kSpwMaxSlots); }

// A negative offset puts the pass ahead: started at 100 with offset -2, it has run 3 seconds when
// the clock reads 101.
double ZorSpw_PassTime(const SpwSlot& slot) { return GetClockTime() - slot.start - slot.offset; }

// The new start time also marks a new pass for Sounds, which compares it with the pass it last
// started a sound for.
void ZorSpw_RestartClock(SpwSlot& slot) {
  slot.start = GetClockTime();
  slot.offset = 0.0;
}

// Clears the slots alone; banks and the sound list are released by ZorSpw_FreeAll.
void ZorSpw_MainInit() {
  State& s = S();
  for (SpwSlot& slot : s.slots) slot = SpwSlot{};
  s.count = 0;
}

void ZorSpw_MainClose() { ZorSpw_FreeAll(); }

// Slots are reset together with the banks, as their frame pointers would otherwise dangle. The
// sound list is emptied without stopping anything, so ZorSpw_StopSons has to come first if the
// sounds are to end.
void ZorSpw_FreeAll() {
  State& s = S();
  for (SpwSlot& slot : s.slots) slot = SpwSlot{};
  s.count = 0;
  s.banks.clear();
  s.sounds.clear();
}

// Fills the next free slot from the owner and its animation record and gives its index. A full
// table is fatal, and a null owner or animation gives -1 before anything is touched.
int ZorSpw_load(const CString& path, const WamPerso* perso, WamAnimation* animation) {
  State& st = S();
  if (st.count >= kSpwMaxSlots) {
    ZorError_Warning("ZorSpw_load(): n>MAX_SPW_VISIBLES for :%s", path.c_str());
    ZorError_FatalBoxNumber(11);
    return -1;
  }
  if (!perso || !animation) return -1;
  const int index = st.count;
  SpwSlot& s = st.slots[static_cast<size_t>(index)];
  s = SpwSlot{};
  // The name is the up to ten characters that follow the animation folder.
  const CString folder = ZorFile_GetSpwPath("");
  if (path.size() > folder.size()) s.name = path.substr(folder.size(), 10);
  // Slots with the same ten-character name share one bank, so the file is read once however many
  // slots use it. The name is compared, not the path.
  for (int j = 0; j < st.count; ++j)
    if (st.slots[static_cast<size_t>(j)].frames && st.slots[static_cast<size_t>(j)].name == s.name) {
      s.frames = st.slots[static_cast<size_t>(j)].frames;
      break;
    }
  if (!s.frames) {
    LoadedBank bank;
    if (!LoadSPW(path, bank.data, bank.size)) {
      // The slot is emptied and the count not raised, so that the slots in use stay without gaps.
      s = SpwSlot{};
      return -1;
    }
    s.frames = bank.data.get();
    st.banks.push_back(std::move(bank));
  }
  ++st.count;
  s.fileFrameCount = std::max(0, Spr_GetNb(s.frames));
  s.ownerType = perso->kind;
  s.ownerId = perso->nameIndex;
  s.animation = animation;
  s.clickAction = SpwRecordClickAction(*animation);
  s.fps = SpwRecordFps(*animation) > 0 ? SpwRecordFps(*animation) : kSpwDefaultFps;
  s.defaultFps = s.fps;
  const int startFrame = SpwRecordStartFrame(*animation);
  s.randomWeight = SpwRecordWeight(*animation);
  s.repeatLimit = SpwRecordRepeatLimit(*animation);
  s.shown = SpwRecordShown(*animation);
  s.animated = SpwRecordAnimated(*animation);
  s.frameCount = PassFrames(s);
  // Start frame 0 is stored as the end-of-pass mark, so that ZorSpw_StartPass can make a random
  // draw before the first picture.
  s.currentFrame = startFrame != 0 ? startFrame : -1;
  if (s.ownerType == 2) s.inventorySprite = DefName_GetParamInt(kDefObjets, perso->name);
  s.start = GetClockTime();
  s.offset = -static_cast<double>(startFrame / s.fps);
  s.frameTable.fill(-2);
  // The sound files of a view do not change while it is shown: looked for once, by their first
  // load.
  s.slotSound = ZorFile_GetSfxPath(s.name + ".ogg");
  // The owner's sound goes by the first four characters: a slot named "abcd010203" looks for
  // "abcd.ogg", as does any other slot whose name starts that way.
  s.ownerSound = ZorFile_GetSfxPath(s.name.substr(0, 4) + ".ogg");
  s.slotSoundExists = !s.slotSound.empty();
  s.ownerSoundExists = !s.ownerSound.empty();
  // Only the record is found here, in the same view; its slot may not be loaded yet, so the index
  // waits for ZorSpw_LinkAnims.
  if (NamesFollower(animation))
    s.chainedAnimation = wam_cherche_animation(perso, animation, animation->vueId);
  const int state = ZorSpw_GetHideState(s.ownerId, s.ownerType);
  // 2 means the hide table has no entry and the record's own flag stands. With an entry of 1, only
  // the first slot of the owner is shown: of slots 4, 5 and 6, slot 4 stays and the others are
  // hidden.
  if (state != 2) {
    s.shown = state;
    for (int j = 0; j < index && s.shown; ++j)
      if (SameOwner(st.slots[static_cast<size_t>(j)], s.ownerId, s.ownerType) && st.slots[static_cast<size_t>(j)].shown)
        s.shown = 0;
  }
  if (!s.animated && s.fileFrameCount >= kSpwMaxFrameTab) {
    ZorError_Warning("nbframe>MAX_FRAME_TAB for :%d", s.fileFrameCount);
    return -1;
  }
  return index;
}

// Matches followers by the address of their record. It runs after all loads because a follower can
// sit in a later slot; one that was not loaded keeps index -1.
void ZorSpw_LinkAnims() {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!s.chainedAnimation) continue;
    s.chainedSlot = -1;
    for (int j = 0; j < st.count; ++j)
      if (st.slots[static_cast<size_t>(j)].animation == s.chainedAnimation) {
        s.chainedSlot = j;
        break;
      }
  }
}

// Counts the leading slots that have frames, and logs when this differs from the stored count.
int ZorSpw_GetNbSpw() {
  State& st = S();
  int n = 0;
  while (n < kSpwMaxSlots && st.slots[static_cast<size_t>(n)].frames) ++n;
  if (n != st.count) ZorDebug_Log("ZorSpw_GetNbSpw");
  return n;
}

// Works in two rounds because EndOfPass writes to other slots: every frame number is settled
// before the first hand-over.
void ZorSpw_Animate() {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!s.shown || !s.animated || !s.framesAdvance || s.paused) continue;
    // A slot with a single frame does not follow the clock and keeps its current frame.
    if (s.frameCount > 1) {
      s.currentFrame = std::max(0, Trunc(ZorSpw_PassTime(s) * s.fps));
      // With 30 frames at 15 per second, one second gives frame 15 and two seconds give 30, past
      // the last frame 29: the pass is over.
      if (s.currentFrame > s.frameCount - 1) {
        s.currentFrame = -1;
        if (s.endNotification) {
          // Cleared before the blocks run, so that a request they make for another notification is
          // kept.
          s.endNotification = 0;
          Interp_RunAniBlocks();
        }
      }
    }
    if (s.currentFrame == -1 && s.frameCount > 1) ZorSpw_RestartClock(s);
  }
  for (int i = 0; i < st.count; ++i) {
    const SpwSlot& s = st.slots[static_cast<size_t>(i)];
    // Paused slots are let in although they are not animated, as this is where their wait counts
    // down.
    if (s.shown && (s.animated || s.paused) && s.currentFrame == -1) EndOfPass(i);
  }
}

// Settles slots that stand on the end-of-pass mark without advancing the clock first. Unlike
// ZorSpw_Animate it does not ask that a slot be animated or paused.
void ZorSpw_StartPass() {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    const SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (s.shown && s.currentFrame == -1) EndOfPass(i);
  }
}

// Draws which animation of the owner plays next, weights being shares of 100. With weights 30 and
// 50, a draw of 60 takes the second (60 - 30 = 30, below 50), and 90 takes none, so the slot
// pauses. True only when the slot first plays its tail.
bool CheckRnd(int si) {
  State& st = S();
  if (si < 0 || si >= st.count) return false;
  SpwSlot& s = st.slots[static_cast<size_t>(si)];
  if (s.chainedSlot >= 0 || s.randomWeight <= 0) return false;
  std::array<int, kSpwMaxAnim> candidates{};
  int count = 0;
  bool tooMany = false;
  for (int j = 0; j < st.count; ++j) {
    const SpwSlot& c = st.slots[static_cast<size_t>(j)];
    if (!SameOwner(c, s.ownerId, s.ownerType) || c.randomWeight <= 0) continue;
    if (count < kSpwMaxAnim) candidates[static_cast<size_t>(count++)] = j;
    else tooMany = true;
  }
  // The draw is among the first sixteen; the others are left out.
  if (tooMany) ZorDebug_Log("### Erreur ### MAX_ANIM dans 'CheckRnd'");
  int sum = 0, heaviest = -1;
  for (int k = 0; k < count; ++k) {
    const int w = st.slots[static_cast<size_t>(candidates[static_cast<size_t>(k)])].randomWeight;
    sum += w;
    if (heaviest < 0 || w > st.slots[static_cast<size_t>(heaviest)].randomWeight) heaviest = candidates[static_cast<size_t>(k)];
  }
  for (int k = 0; k < count; ++k) {
    const int j = candidates[static_cast<size_t>(k)];
    SpwSlot& c = st.slots[static_cast<size_t>(j)];
    // A limit of 0 is settled at the first draw and stored. Weights 70 and 30 reach 100, so the
    // heaviest may repeat without limit and the other once; below 100 each gets 1.
    if (c.repeatLimit == 0) c.repeatLimit = sum < 100 ? 1 : (count == 1 || j == heaviest) ? -1 : 1;
  }
  int r = ZorRandom_Next() % 100;
  int taken = -1;
  for (int k = 0; k < count; ++k) {
    const int j = candidates[static_cast<size_t>(k)];
    SpwSlot& c = st.slots[static_cast<size_t>(j)];
    // The slot has used up its repeats and is passed over. A draw of 20 within its share of 50
    // becomes -30, which the next candidate takes at once; if none follows, nothing is taken.
    if (j == si && s.repeatLimit != -1 && s.repeatCounter >= s.repeatLimit) {
      r -= c.randomWeight;
      s.repeatCounter = 0;
      continue;
    }
    if (r < c.randomWeight) {
      taken = j;
      break;
    }
    r -= c.randomWeight;
    // Being passed over ends a run of repeats.
    c.repeatCounter = 0;
  }
  if (taken == si) {
    s.repeatCounter = s.repeatLimit == -1 ? 0 : s.repeatCounter + 1;
    s.wait = 0;
    s.paused = 0;
    s.animated = 1;
    return false;
  }
  if (taken >= 0) return TakeOther(si, taken, false);
  // The part of 100 that the weights leave free is the chance of a pause.
  if (sum < 100) {
    Pause(s);
    return false;
  }
  // With weights of 100 or more there is no share for a pause, so the first other candidate steps
  // in; a slot that is alone pauses after all.
  for (int k = 0; k < count; ++k)
    if (candidates[static_cast<size_t>(k)] != si) return TakeOther(si, candidates[static_cast<size_t>(k)], true);
  Pause(s);
  return false;
}

// Goes through the same frames, zones and overlap as ZorSpw_AffSlot, so the spans cover what that
// will draw.
void ZorSpw_AddSpans(int slot, CCubeSpanLists& spans, const ZorSpwFaces& faces) {
  State& st = S();
  if (slot < 0 || slot >= st.count) return;
  const SpwSlot& s = st.slots[static_cast<size_t>(slot)];
  ForEachFrame(s, [&](int frame) {
    const auto zones = Zones(s, frame, faces);
    for (int f = 0; f < 6; ++f) {
      CRectangle r;
      if (Overlap(zones[static_cast<size_t>(f)], faces.visible[static_cast<size_t>(f)], r)) AddSpanRect(spans.Face(f), r);
    }
  });
}

// Turns a screen point into a point in space, then into each face's camera in turn, and gives the
// first face that has it in its viewport. Face -1 with the given x and y when there is none.
SpwFacePoint ZorSpw_ScreenToFace(CCamera& view, CCubeFaceCamera& cube, float x, float y) {
  const CVector3 p = view.Unproject(CVector3(x, y, 0.0001f));
  for (int f = 0; f < 6; ++f) {
    CCamera& face = cube.SelectFace(f);
    const CFrameTransform toFace(face.frame, view.frame, 7);
    const CVector3 q = toFace.matrix * p + toFace.translation;
    // A point behind the near plane could still project into the viewport. The negated test also
    // turns away NaN.
    if (!(q.z > face.nearZ)) continue;
    const CVector3 s = face.Project(q);
    if (s.x >= static_cast<float>(face.viewport.left) && s.x <= static_cast<float>(face.viewport.right) &&
        s.y >= static_cast<float>(face.viewport.top) && s.y <= static_cast<float>(face.viewport.bottom))
      return {f, s.x, s.y};
  }
  return {-1, x, y};
}

// Starts the slot's sound, tests the centre point against it and draws it. A hit lasts until
// ZorSpw_ResetCentreHit, so the result covers the slots drawn before as well, and a later hit
// replaces an earlier one.
bool ZorSpw_AffSlot(int slot, const ZorSpwFaces& faces, CCamera& view, CCubeFaceCamera& cube, float centreX,
                    float centreY) {
  State& st = S();
  if (slot < 0 || slot >= st.count) return st.centreKind != 0;
  const SpwSlot& s = st.slots[static_cast<size_t>(slot)];
  if (s.animated && s.shown) Sounds(st.slots[static_cast<size_t>(slot)], view);
  bool projected = false;
  SpwFacePoint centre;
  ForEachFrame(s, [&](int frame) {
    const auto zones = Zones(s, frame, faces);
    // Projected at most once a call, and not at all for a slot that shows no frame.
    if (!projected) {
      centre = ZorSpw_ScreenToFace(view, cube, centreX, centreY);
      projected = true;
    }
    if (centre.face >= 0 && s.clickAction != 0 && FrameInBank(s, s.currentFrame)) {
      const SprZone& z = zones[static_cast<size_t>(centre.face)];
      const int32_t px = Trunc(centre.x), py = Trunc(centre.y);
      // The cheap box test comes first, so the library's collision test is asked only for points
      // near the sprite.
      if (z.width > 0 && px > z.left && py > z.top && int64_t{px} <= int64_t{z.left} + z.width &&
          int64_t{py} <= int64_t{z.top} + z.height) {
        const SprPoint point{px, py};
        if (Spw_Collision(s.frames, &point, s.currentFrame, centre.face)) {
          st.centreSlot = slot;
          st.centreKind = (s.ownerType == 1 || s.ownerType == 3) ? 2 : 1;
        }
      }
    }
    for (int f = 0; f < 6; ++f) {
      CSurface* surface = faces.surfaces[static_cast<size_t>(f)];
      CRectangle r;
      if (!surface || !Overlap(zones[static_cast<size_t>(f)], faces.visible[static_cast<size_t>(f)], r)) continue;
      SpriteScreen screen = FaceScreen(*surface);
      const CRectangle& v = faces.visible[static_cast<size_t>(f)].rect;
      screen.left = std::max(v.left, 0);
      screen.top = std::max(v.top, 0);
      // The visible rectangle includes its last column while the sprite screen ends before its
      // right edge: 99 becomes 100, cut to the surface width.
      screen.right = std::min<int32_t>(v.right + 1, static_cast<int32_t>(surface->width));
      screen.bottom = std::min<int32_t>(v.bottom + 1, static_cast<int32_t>(surface->height));
      if (screen.left >= screen.right || screen.top >= screen.bottom) continue;
      Spw_Aff(s.frames, &screen, frame, f);
    }
  });
  return st.centreKind != 0;
}

// To be called before the slots of a new picture are drawn, or the old hit is still reported.
void ZorSpw_ResetCentreHit() {
  S().centreKind = 0;
  S().centreSlot = -1;
}
int ZorSpw_GetCentreHitKind() { return S().centreKind; }
int ZorSpw_GetCentreHitSlot() { return S().centreSlot; }

// The list is cleared after the loop, since erasing entries one by one would upset the iteration.
void ZorSpw_StopSons() {
  for (const SoundEntry& e : S().sounds)
    if (ZorSound_IsSfxLoaded(e.name) && ZorSound_IsSfxPlaying(e.name)) ZorSound_StopSfx(e.name);
  S().sounds.clear();
}

std::vector<CString> ZorSpw_GetSoundMap() {
  std::vector<CString> names;
  for (const SoundEntry& e : S().sounds) names.push_back(e.name);
  return names;
}

// Puts the frame in the first free entry of the slots of this owner of type 2. Duplicates are not
// looked for, so a frame added twice also has to be taken out twice.
int AddSpwToFrameTab(int id, int frame) {
  State& st = S();
  bool found = false, full = false;
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!SameOwner(s, id, 2)) continue;
    found = true;
    auto free = std::find(s.frameTable.begin(), s.frameTable.end(), -2);
    full = free == s.frameTable.end();
    if (!full) *free = frame;
  }
  if (!found) {
    ZorDebug_Log("AddSpwToFrameTab impossible for - non trouve - :%d", id);
    return 0;
  }
  if (full) {
    ZorDebug_Log("AddSpwToFrameTab impossible - Trop d'entree - for :%d", id);
    return 0;
  }
  return 1;
}

// Takes one occurrence out of the first slot of the owner, and gives 1 as well when the owner has
// no slot.
int SubSpwToFrameTab(int id, int frame) {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!SameOwner(s, id, 2)) continue;
    const auto end = std::find(s.frameTable.begin(), s.frameTable.end(), -2);
    const auto length = end - s.frameTable.begin();
    for (auto k = length - 1; k >= 0; --k)
      if (s.frameTable[static_cast<size_t>(k)] == frame) {
        // The last entry fills the hole, because readers stop at the first -2: 4, 7, 9 without 4
        // becomes 9, 7.
        s.frameTable[static_cast<size_t>(k)] = s.frameTable[static_cast<size_t>(length - 1)];
        s.frameTable[static_cast<size_t>(length - 1)] = -2;
        return 1;
      }
    ZorDebug_Log("SubSpwToFrameTab impossible !! for :%d %d", id, frame);
    return 0;
  }
  return 1;
}

// Compares the id alone, whatever the owner's type, and gives the first match. No match is a fatal
// error, not a normal answer.
int ZorSpw_find_index(int id) {
  State& st = S();
  for (int i = 0; i < st.count; ++i)
    if (st.slots[static_cast<size_t>(i)].ownerId == id) return i;
  ZorError_Warning("ZorSpw_find_index(): vue %d ! ZorSpw_find_index(%d) introuvable",
                   Interp_GetVar(InterpVar::kVue), id);
  ZorError_FatalBoxNumber(8);
  return -1;
}

int ZorSpw_find_index_anum(int id, int animation) {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    const SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (s.ownerId == id && s.animation && s.animation->number == animation) return i;
  }
  ZorError_Warning("ZorSpw_find_index_anum(): vue %d ! ZorSpw_find_index_anum(%d, %d) introuvable",
                   Interp_GetVar(InterpVar::kVue), id, animation);
  ZorError_FatalBoxNumber(8);
  return -1;
}

namespace {

// Shows the first slot of the owner with this animation number, 0 accepting any. Other slots of
// the owner are not hidden here. The hide table is set even when no slot matched, so that a later
// load shows the owner.
void Show(int id, int type, int animation, int fps, bool ex) {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!SameOwner(s, id, type)) continue;
    if (animation != 0 && (!s.animation || s.animation->number != animation)) continue;
    s.shown = 1;
    ZorSpw_RestartClock(s);
    s.fps = fps != 0 ? fps : s.defaultFps;
    if (s.fps <= 0) s.fps = s.defaultFps;
    s.endNotification = ex ? 1 : 0;
    break;
  }
  ZorSpw_SetHideState(id, 1, type);
}

}  // namespace

void ZorSpw_ShowAnim(int id, int type, int animation, int fps) { Show(id, type, animation, fps, false); }
// Also asks ZorSpw_Animate to run the script's animation blocks once, when the pass ends.
void ZorSpw_ShowAnimEx(int id, int type, int animation, int fps) { Show(id, type, animation, fps, true); }

// A nonzero tableOnly leaves loaded slots on screen and only records the state for a later load or
// ZorSpw_ApplyHideTable.
void ZorSpw_HideAnim(int id, int type, int tableOnly) {
  State& st = S();
  if (!tableOnly)
    for (int i = 0; i < st.count; ++i) {
      SpwSlot& s = st.slots[static_cast<size_t>(i)];
      if (!SameOwner(s, id, type)) continue;
      s.shown = 0;
      s.currentFrame = 0;
      s.start = 0.0;
      s.offset = 0.0;
    }
  ZorSpw_SetHideState(id, 0, type);
}

// Mode 1 switches at once; mode 2 lets the shown animation finish and chains the new one behind
// it, which needs both to have a slot. Other modes do nothing.
void ZorSpw_PlayAnim(int id, int animation, int type, int mode, int fps) {
  if (mode == 1) {
    ZorSpw_HideAnim(id, type, 0);
    ZorSpw_ShowAnim(id, type, animation, fps);
    return;
  }
  if (mode != 2) return;
  State& st = S();
  int i = -1, j = -1;
  for (int k = 0; k < st.count; ++k) {
    const SpwSlot& s = st.slots[static_cast<size_t>(k)];
    if (!SameOwner(s, id, type)) continue;
    if (i < 0 && s.animation && s.animation->number == animation) i = k;
    if (j < 0 && s.shown) j = k;
  }
  if (i < 0 || j < 0) return;
  SpwSlot& running = st.slots[static_cast<size_t>(j)];
  SpwSlot& next = st.slots[static_cast<size_t>(i)];
  // The running pass is stretched to the whole file, so the hand-over comes after its last frame.
  running.frameCount = running.fileFrameCount;
  running.chainedAnimation = next.animation;
  running.chainedSlot = i;
  next.chainedAnimation = nullptr;
  next.chainedSlot = -1;
  next.currentFrame = 0;
  next.fps = fps > 0 ? fps : next.defaultFps;
  next.frameCount = PassFrames(next);
}

// Here type selects the owner and value is the new click action, written to the slot and to its
// record so that both agree after a reload.
void ZorSpw_ChangeType(int id, int type, int value) {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    if (!SameOwner(s, id, type)) continue;
    s.clickAction = value;
    if (s.animation) SpwSetRecordClickAction(*s.animation, value);
  }
}

// Keeps one entry for each pair of id and type. A known pair can still change when the table is
// full; only a new one is refused.
void ZorSpw_SetHideState(int id, int state, int type) {
  auto& hide = S().hide;
  for (SpwHideEntry& e : hide)
    if (e.id == id && e.type == type) {
      e.state = state;
      return;
    }
  if (hide.size() >= static_cast<size_t>(kSpwHideTableSize)) {
    ZorError_Warning("Hide Table Pleine : le sprite %d du type %d n'a pas pu etre ajoute", id, type);
    return;
  }
  hide.push_back({id, state, type});
}

int ZorSpw_GetHideState(int id, int type) {
  for (const SpwHideEntry& e : S().hide)
    if (e.id == id && e.type == type) return e.state;
  return 2;
}

void ZorSpw_ClearHideTable() { S().hide.clear(); }

const std::vector<SpwHideEntry>& ZorSpw_GetHideTable() { return S().hide; }

// Writes the count, then three lines an entry in the order id, type, state, which is not the order
// of the structure's fields.
void ZorSpw_WriteHideTable(std::string& out) {
  const auto& hide = S().hide;
  out += "NBSpwHideTable = " + std::to_string(hide.size()) + "\n";
  for (const SpwHideEntry& e : hide) {
    out += "Id = " + std::to_string(e.id) + "\n";
    out += "Type = " + std::to_string(e.type) + "\n";
    out += "Etat = " + std::to_string(e.state) + "\n";
  }
}

void ZorSpw_SetHideTable(std::vector<SpwHideEntry> entries) {
  // Whatever the save says, the table holds 1024 entries.
  if (entries.size() > static_cast<size_t>(kSpwHideTableSize)) entries.resize(kSpwHideTableSize);
  S().hide = std::move(entries);
  ZorSpw_ApplyHideTable();
}

// Compares with every other slot, not only earlier ones, so the animation already shown keeps its
// place: with slots 0 and 1 of one owner, slot 1 shown and state 1, slot 0 finds slot 1 and is
// hidden.
void ZorSpw_ApplyHideTable() {
  State& st = S();
  for (int i = 0; i < st.count; ++i) {
    SpwSlot& s = st.slots[static_cast<size_t>(i)];
    const int state = ZorSpw_GetHideState(s.ownerId, s.ownerType);
    if (state == 2) continue;
    s.shown = state;
    for (int j = 0; j < st.count && s.shown; ++j)
      if (j != i && SameOwner(st.slots[static_cast<size_t>(j)], s.ownerId, s.ownerType) &&
          st.slots[static_cast<size_t>(j)].shown)
        s.shown = 0;
  }
}

