/*
 * Runs a side-scrolling shooter in which the cursor position is the ship and fights with three
 * gods stop the scroll. Continue drives a frame: it turns mouse and keys into a screen position
 * (work) and a level position (world), lets the terrain push the ship back, updates shots,
 * enemies, items and gods, draws, and only then moves the scroll and runs Schedule. All of it
 * works on g_state, and lists are thinned through RemoveInOrder while they are walked. A change of
 * the scroll has to be followed by UpdateScreenIndex, because the terrain test and the background
 * read the screen and column derived there.
 */
#include "minigames/PuzzleDefender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/DirectDrawSurface.h"
#include "app/DirectInput.h"
#include "app/FloatInt.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"

// The bank constants index this list and the opened banks alike, so the order has to follow them.
// Draw also counts on the three gods' shot banks standing next to each other.
const std::array<const char*, kDefenderBankCount> kDefenderBankNames = {
    "VaisseauChop.spr", "jauge_chop.spr", "fond_chop.spr",   "tirdev_chop.spr",  "ExpChop.spr",
    "DeviantChop.spr",  "ItemChop.spr",   "Tir_Chop01.spr",  "BombeChop.spr",    "dieux_chop.spr",
    "tirkama_chop.spr", "tirenna_chop.spr", "tirzanat_chop.spr", "life_chop.spr"};
const std::array<const char*, 4> kDefenderPictureNames = {"Chop_01.tga", "Chop_02.tga", "Chop_03.tga",
                                                          "Chop_04.tga"};

namespace {

constexpr int kMode = 16;
constexpr int kPuzzlesEntry = 2;
constexpr const char* kSoundNames[3] = {"cata_exp2.wav", "cata_boulet.wav", "cata_tir.wav"};
// Indexes into kSoundNames; the two orders belong together.
enum { kSoundExplosion, kSoundBomb, kSoundShot };

// DirectInput key codes: the held arrows, and the last key pressed for the letters.
constexpr int kKeyArrowUp = 200, kKeyArrowDown = 208, kKeyArrowLeft = 203, kKeyArrowRight = 205;
constexpr int kKeyX = 45, kKeyZ = 44, kKeyO = 24, kKeyP = 25;

constexpr float kShipSpeed = 300.0f;
constexpr int kScreenWidth = 800;
constexpr float kFieldBottom = 599.0f;  // the ship's lowest row on the drawing surface
constexpr float kOutsideMargin = 1000.0f;
constexpr float kAttractorPiece = 0.025f;
// Upper limit for the halving in PuzzleDefender_TerrainCollision, which normally stops earlier, at
// a free spot or at the previous position.
constexpr int kHalvingRounds = 32;
constexpr size_t kTirReserve = 512;
constexpr size_t kExplosionReserve = 64;

const PuzzleVar kGagne("DEFENDER_GAGNE");
const PuzzleVar kPerdu("DEFENDER_PERDU");

DefenderState g_state;

DefenderLevel& Level() { return PuzzleDefender_Level(); }
const SprBankHandle& Bank(int b) { return g_state.banks[static_cast<size_t>(b)]; }
int Trunc(float v) { return SaturatingTruncToInt32(v); }
// A position for a hit test: truncated, and kept far inside the int range so probe offsets can
// be added to it.
int TruncPos(float v) { return std::clamp(SaturatingTruncToInt32(v), -(1 << 30), 1 << 30); }
// INT32_MIN has no positive counterpart, and a saturated truncation can produce it, so it is
// mapped to the largest int instead of overflowing in std::abs.
int AbsInt(int v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }

// Does point (px, py) fall on sprite n of the bank drawn with its origin at (x, y)?
bool Hit(int bank, int n, float x, float y, float px, float py) {
  const int point[2] = {TruncPos(px), TruncPos(py)};
  return ZorSpr_Collision(Bank(bank), n, TruncPos(x), TruncPos(y), point);
}

void Play(int sound) { ZorSound_PlaySfx(g_state.sounds[static_cast<size_t>(sound)]); }

void UpdateScreenIndex() {
  // The scroll never runs backwards (the speed stops at 0), so the offset is never negative.
  const int s = std::max(0, Trunc(g_state.scroll));
  // A scroll of 1700 gives screen 2 and column 100: the left edge of the display lies 100 pixels
  // into the third picture.
  g_state.screen = s / kScreenWidth;
  g_state.column = s % kScreenWidth;
}

// A negative, infinite or NaN frame time counts as 0, so timers, positions and the scroll stand
// still for that frame instead of being ruined for good.
float FrameTime() {
  const float ft = ZorMain_GetFrameTime();
  return std::isfinite(ft) && ft > 0.0f ? ft : 0.0f;
}

void FireShot() { PuzzleDefender_AddTir(kDefenderPlayerShot, g_state.world); }

// Refuses while the scroll stands still, as it does during the fights with the gods. The result
// tells the caller whether a bomb really left.
bool DropBomb() {
  if (g_state.bombs <= 0 || g_state.scrollSpeed == 0.0f) return false;
  PuzzleDefender_AddTir(kDefenderBomb, g_state.world);
  return true;
}

// Does the world point hit the ground of any terrain screen?
bool HitsGround(float x, float y) {
  const int screens = std::max(0, g_state.terrainScreens);
  // The four ground sprites repeat, so screen 5 uses sprite 1 with its origin at x 4000. Unlike
  // the ship's terrain test this walks the whole level, since a shot may be well outside the
  // visible part.
  for (int i = 0; i < screens; ++i)
    if (Hit(kDefenderFond, i % 4, static_cast<float>(i * kScreenWidth), 600.0f, x, y)) return true;
  return false;
}

// Judged relative to the display, so the limits travel with the scroll. The lower side is left to
// UpdateTirs, which has its own test for it.
bool FarOutside(const DefenderTir& t) {
  const float sx = t.position.x - g_state.scroll;
  return sx < -kOutsideMargin || sx > kScreenWidth + kOutsideMargin || t.position.y < -kOutsideMargin;
}

// Only marks the deviant and starts its animation from the beginning. It stays in the list, no
// longer hittable, until UpdateDeviants has played the animation out, so indexes into the list
// remain valid while shots are being handled.
void DestroyDeviant(DefenderDeviant& d) {
  d.state = 1;
  d.frame = 0.0f;
}

// Walks a list in order and drops the elements `done` answers true for, closing the gaps in the
// same pass: the walk goes on with the element that followed a removed one, and removing many
// costs no more than keeping them. `done` must not add to the list.
template <class T, class Done>
void RemoveInOrder(std::vector<T>& list, Done&& done) {
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (done(list[i])) continue;
    // The two indexes stay equal until something is dropped; up to then there is nothing to close
    // up, and no element is moved onto itself.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

// The living deviants by the truncated x their hit tests use, ties in list order, so that a
// projectile tests only those its sprite or theirs can reach.
struct DeviantAtX {
  uint32_t key;  // truncated x, shifted to be non-negative
  uint32_t index;
};
constexpr int64_t kKeyShift = int64_t{1} << 30;  // TruncPos keeps x within +-2^30
std::vector<DeviantAtX> g_byX, g_byXScratch;
DefenderDeviantProbe g_deviantProbe;

// A stable radix sort by key, a byte a pass: linear in the deviants.
void IndexDeviants(const std::vector<DefenderDeviant>& deviants) {
  g_byX.clear();
  // Only living deviants enter. An x of -5 becomes the key 1073741819, so unsigned order is the
  // same as the order of x.
  for (size_t i = 0; i < deviants.size(); ++i)
    if (deviants[i].state == 0)
      g_byX.push_back({static_cast<uint32_t>(TruncPos(deviants[i].x) + kKeyShift), static_cast<uint32_t>(i)});
  g_byXScratch.resize(g_byX.size());
  // The lowest byte goes first. That works only because a pass keeps entries with equal bytes in
  // their order, which also leaves deviants with the same x in list order.
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<size_t, 257> start{};
    for (const DeviantAtX& e : g_byX) ++start[((e.key >> shift) & 0xFFu) + 1];
    // Counts were stored one slot higher, so the running sum turns slot b into the first output
    // place for byte b. Bytes 2, 0, 2 count as 1 in slot 1 and 2 in slot 3; after the sum byte 0
    // starts at place 0 and byte 2 at place 1.
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const DeviantAtX& e : g_byX) g_byXScratch[start[(e.key >> shift) & 0xFFu]++] = e;
    g_byX.swap(g_byXScratch);
  }
}

// A player shot or a bomb against the deviants: a shot's point on a deviant's sprite, a deviant's
// point on a bomb's (its explosion's) sprite. A shot or a falling bomb destroys the first deviant
// in list order that it hits and is used up (true); an explosion destroys every one it covers.
bool HitDeviants(const DefenderTir& t, bool exploding, std::vector<DefenderDeviant>& deviants) {
  const bool shot = t.kind == kDefenderPlayerShot;
  const int bank = shot ? kDefenderDeviantBank : exploding ? kDefenderExp : kDefenderBombeBank;
  const int n = exploding ? Trunc(t.frame) : 0;
  SprZone zone{};
  // Without an extent there is no range of x to search, so nothing is hit.
  if (!ZorSpr_GetExtent(Bank(bank), n, zone)) return false;
  const int64_t at = TruncPos(t.position.x);
  // The deviants' x for which the hit test can answer yes.
  const int64_t lo = shot ? at - zone.left - zone.width + 1 : at + zone.left;
  // With left -20 and width 40, a shot at 500 can touch deviants from 481 to 520, since the sprite
  // hangs on the deviant. A bomb at 500 reaches 480 to 519, since there the sprite is the bomb's
  // own. The 64-bit type keeps these sums from overflowing.
  const int64_t hi = lo + zone.width - 1;
  auto first = std::lower_bound(g_byX.begin(), g_byX.end(), lo + kKeyShift,
                                [](const DeviantAtX& e, int64_t key) { return int64_t{e.key} < key; });
  // The list size stands for "none yet".
  size_t chosen = deviants.size();
  for (auto it = first; it != g_byX.end() && int64_t{it->key} <= hi + kKeyShift; ++it) {
    DefenderDeviant& d = deviants[it->index];
    if (g_deviantProbe) g_deviantProbe(t, d);
    // The index is not rebuilt within the frame, so a deviant destroyed by an earlier shot is
    // still in it and has to be skipped by state. The walk runs by x, not by list order; for a
    // shot or falling bomb it therefore covers the whole range and keeps the lowest list index,
    // passing over those that could no longer win.
    if (d.state != 0 || (!exploding && it->index >= chosen)) continue;
    const bool hit = shot ? Hit(bank, 0, d.x, d.y, t.position.x, t.position.y)
                          : Hit(bank, n, t.position.x, t.position.y, d.x, d.y);
    if (!hit) continue;
    if (exploding) {
      DestroyDeviant(d);
    } else {
      chosen = it->index;
    }
  }
  // An explosion never sets chosen, so it ends here with false and the bomb lives on until its
  // animation is over.
  if (chosen == deviants.size()) return false;
  DestroyDeviant(deviants[chosen]);
  return true;
}

// The frame goes back to 0 once it has passed the count; the excess is dropped, not carried over.
void AnimateItem(float& frame, int frames, float rate, float ft) {
  frame += ft * rate;
  if (frame > static_cast<float>(frames)) frame = 0.0f;
}

void FireGod(int g) {
  DefenderDieu& god = Level().dieux[static_cast<size_t>(g)];
  const CVector2 from(god.x, god.y);
  // Negative means to the left, towards the ship: a draw of 30 gives -280.
  const float v = static_cast<float>(-250 - ZorRandom_Next() % 50);
  Play(kSoundShot);
  switch (g) {
    case kDefenderKama:
      PuzzleDefender_AddTir(kDefenderKamaShot, from, {v, 0.0f});
      break;
    case kDefenderEnna: {
      const float h = static_cast<float>(ZorRandom_Next() % 70 - 35);
      PuzzleDefender_AddTir(kDefenderEnnaShot, from, {v, h});
      break;
    }
    default:
      // Three shots spread like a fan, one level, one falling and one rising; the outer two are 10
      // faster to the left.
      PuzzleDefender_AddTir(kDefenderZanatShot, from, {v, 0.0f});
      PuzzleDefender_AddTir(kDefenderZanatShot, from, {v - 10.0f, 35.0f});
      PuzzleDefender_AddTir(kDefenderZanatShot, from, {v - 10.0f, -35.0f});
      break;
  }
}

// Copies columns [from, from + count) of rows 0 to 599 of background picture n to surface column
// `to`; a missing or too small picture, or one in another format, shows black there.
void CopyPicture(CSurface& target, int n, int from, int to, int count) {
  if (count <= 0) return;
  CMipMapSurface& picture = g_state.pictures[static_cast<size_t>(n)];
  const uint32_t bpp = target.BytesPerPixel();
  const int rows = std::min<int>(600, static_cast<int>(target.height));
  // A column range that does not fit the target is skipped whole, since the copies below write
  // without further checks. The source range is not tested, so callers must keep from + count
  // within 800.
  if (bpp == 0 || to < 0 || to + count > static_cast<int>(target.width)) return;
  const size_t bytes = static_cast<size_t>(count) * bpp;
  bool usable = picture.AlignedStart() != nullptr && picture.width >= 800 &&
                picture.height >= 600 && picture.BytesPerPixel() == bpp;
  // Locked once for all rows. Unlock below depends on the same flag, so a failed lock is not
  // released and its rows turn black.
  if (usable) usable = picture.Lock(0);
  for (int y = 0; y < rows; ++y) {
    uint8_t* dst = target.Row(y) + static_cast<size_t>(to) * bpp;
    if (usable) {
      std::memcpy(dst, picture.Row(y) + static_cast<size_t>(from) * bpp, bytes);
    } else {
      std::memset(dst, 0, bytes);
    }
  }
  if (usable) picture.Unlock();
}

void Draw(int bank, int n, float wx, float wy) {
  const CVector2 s = PuzzleDefender_WorldToScreen({wx, wy});
  ZorSpr_Aff(Bank(bank), n, Trunc(s.x), Trunc(s.y), 1.0f);
}

// Plays the animation once and holds its last frame: with 7 frames it stops at 6. It is called
// from Draw, so the frames advance with drawing and not in UpdateTirs.
void AdvanceHeld(DefenderTir& t, float ft) {
  t.frame += ft * static_cast<float>(t.rate);
  const float last = static_cast<float>(t.frames - 1);
  if (t.frame >= last) t.frame = last;
}

// Picks the sprite from how far the shot has come along its arc. While it rises, the share of lost
// lift gives 0 to 4: launched at -200 and now at -100, it is -5 * 100 / -200 = 2.5, so sprite 2.
// Gravity only ever adds to the vertical speed, so a shot that still rises was launched upwards
// and the divisor is not 0.
int DeviantShotSprite(const DefenderTir& t) {
  const float vy = t.velocity.y, w = t.launch.y;
  if (vy < 0.0f) return Trunc(-5.0f * (vy - w) / w);
  if (vy < 50.0f) return 4;
  if (vy < 100.0f) return 5;
  if (vy < 200.0f) return 6;
  return 7;
}

}  // namespace

DefenderState& PuzzleDefender_State() { return g_state; }

CVector2 PuzzleDefender_WorldToScreen(const CVector2& world) { return {world.x - g_state.scroll, world.y}; }

void PuzzleDefender_SetDeviantProbe(DefenderDeviantProbe probe) { g_deviantProbe = std::move(probe); }

// Appends to the shot list, so it must not be called while UpdateTirs walks that list; the
// deviants and gods fire from their own updates. The velocity argument is ignored for the player's
// shots and bombs, which have fixed ones.
void PuzzleDefender_AddTir(int kind, const CVector2& from, const CVector2& velocity) {
  DefenderTir t;
  t.kind = kind;
  switch (kind) {
    case kDefenderPlayerShot:
      t.position = CVector2(from.x + 30.0f, from.y + 10.0f);
      // The player's shot goes diagonally down while the level scrolls, and straight ahead when
      // the scroll has stopped.
      t.velocity = g_state.scrollSpeed != 0.0f ? CVector2(300.0f, 300.0f) : CVector2(500.0f, 0.0f);
      t.frames = 7;
      t.rate = 15;
      Play(kSoundShot);
      break;
    case kDefenderBomb:
      t.position = CVector2(from.x + 30.0f, from.y + 10.0f);
      t.velocity = CVector2(50.0f, 300.0f);
      // A frame of -1 marks a bomb that is still falling; from 0 on it is an explosion, which
      // stands still and runs through its frames.
      t.frame = -1.0f;
      t.frames = 9;
      t.rate = 8;
      Play(kSoundBomb);
      break;
    case kDefenderDeviantShot:
      t.position = CVector2(from.x, from.y - 30.0f);
      // The launch velocity is kept apart because DeviantShotSprite compares it with the changing
      // one.
      t.launch = t.velocity = velocity;
      t.frames = 1;
      t.rate = 15;
      break;
    default:  // the gods' shots; the caller plays one sound per firing
      t.position = from;
      t.launch = t.velocity = velocity;
      t.frames = kind == kDefenderEnnaShot ? 10 : 7;
      t.rate = 14;
      break;
  }
  g_state.tirs.push_back(t);
}

void PuzzleDefender_LoadFiles() {
  PuzzleFrame_OpenBanks(kDefenderBankNames, g_state.banks);
  const CPixelFormat format = ZorDisplay_GetPixelFormat();
  for (size_t i = 0; i < 4; ++i) {
    // Freed before loading as well, so that a second Init does not load over the pictures of the
    // first.
    g_state.pictures[i].Free();
    // A picture that does not load leaves nothing behind: its columns show black.
    if (!ZorFile_LoadTgaFile(ZorFile_GetMapPath(kDefenderPictureNames[i]), g_state.pictures[i], format))
      g_state.pictures[i].Free();
  }
}

void PuzzleDefender_Init() {
  g_state.loaded = true;
  g_state.energy = 100.0f;
  g_state.bombs = 999;
  PuzzleDefender_LoadFiles();
  ZorRandom_SeedWithTime();
  g_state.tirs.clear();
  g_state.tirs.reserve(kTirReserve);
  g_state.explosions.reserve(kExplosionReserve);
  PuzzleDefender_LoadLevel();
  // Has to follow LoadLevel, which fills the deviants. The sort then has room for all of them and
  // need not allocate in the middle of a frame.
  g_byX.reserve(Level().deviants.size());
  g_byXScratch.reserve(Level().deviants.size());
  g_state.scroll = 0.0f;
  UpdateScreenIndex();
  g_state.scrollSpeed = 40.0f;
  g_state.lives = 3;
  kGagne.Set(0);
  kPerdu.Set(0);
  PuzzleFrame_LoadSounds(kSoundNames, g_state.sounds);
  PuzzleDefender_Start();
  ZorWarp_Mouse().cursorX = 100;
  ZorWarp_Mouse().cursorY = ZorDisplay_GetHeight() / 2 - 50;
  // The terrain compares each position with the one before: start from where the ship is.
  g_state.world = g_state.previous = CVector2(100.0f, static_cast<float>(ZorWarp_Mouse().cursorY));
}

void PuzzleDefender_Start() { PuzzleFrame_Start(kMode, kPuzzlesEntry); }

void PuzzleDefender_Close() {
  ZorDisplay_CloseStretchSurface();
  for (const SprBankHandle& bank : g_state.banks) ZorSpr_CloseBank(bank);
  for (CMipMapSurface& picture : g_state.pictures) picture.Free();
  for (const CString& sound : g_state.sounds) ZorSound_RemoveSfx(sound);
  ZorMain_SetMode(3);
}

// Moves the ship from the previous position p towards the wanted position q and writes back where
// it may stand; the result tells whether ground was met. While the ship touches ground, the
// remaining distance to p is halved. With p at (100, 300), q at (108, 300) and ground that only
// the centre meets from x 103 on, it tries 108, then 104, then 102, which is free.
bool PuzzleDefender_TerrainCollision(const CVector2& p, CVector2& q) {
  int cx = TruncPos(q.x), cy = TruncPos(q.y);
  float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
  bool any = false;
  // Within one pixel of p on both axes counts as not having moved, and q becomes p. Nothing is
  // lost for a slow drift: the previous position stays as well, so the difference grows over the
  // frames until it counts.
  auto nearPrevious = [&] {
    return AbsInt(Trunc(static_cast<float>(cx) - p.x)) <= 1 && AbsInt(Trunc(static_cast<float>(cy) - p.y)) <= 1;
  };
  for (int round = 0; round < kHalvingRounds; ++round) {
    bool hit = false;
    // The centre and four points 10 pixels below it, up to 20 to either side, stand for the ship's
    // shape.
    static constexpr int kProbes[5][2] = {{0, 0}, {20, 10}, {-20, 10}, {10, 10}, {-10, 10}};
    // The display spans at most the current screen and the next, so two ground sprites are enough.
    for (int t = g_state.screen; t <= g_state.screen + 1 && !hit; ++t)
      for (const auto& probe : kProbes) {
        if (Hit(kDefenderFond, t % 4, static_cast<float>(t) * kScreenWidth, 600.0f,
                static_cast<float>(cx + probe[0]), static_cast<float>(cy + probe[1]))) {
          hit = true;
          break;
        }
      }
    any = any || hit;
    if (nearPrevious()) {
      q = p;
      return any;
    }
    if (hit) {
      // The halving runs on the float position, so the fractions cut off for the hit test do not
      // add up from round to round.
      fx = (fx + p.x) / 2.0f;
      fy = (fy + p.y) / 2.0f;
      cx = TruncPos(fx);
      cy = TruncPos(fy);
    }
    if (static_cast<float>(cx) == p.x && static_cast<float>(cy) == p.y) {
      q = p;
      return any;
    }
    if (!hit) break;
  }
  // Reached with a free spot or after the last round. The caller gets whole pixels or p itself,
  // never a fraction of its own making.
  if (nearPrevious()) {
    q = p;
  } else {
    q = CVector2(static_cast<float>(cx), static_cast<float>(cy));
  }
  return any;
}

// Each shot moves first and is then tested against its targets, the ground and the limits of the
// field, in that order; the first match that uses it up ends its turn. The deviants' list must not
// shrink during this walk, because the index by x refers to places in it.
void PuzzleDefender_UpdateTirs() {
  const float ft = FrameTime();
  DefenderLevel& level = Level();
  bool indexed = false;
  RemoveInOrder(g_state.tirs, [&](DefenderTir& t) {
    if (t.kind == kDefenderDeviantShot || t.kind == kDefenderBomb) {
      // Air drag takes speed away in either direction and stops at 0, so a long frame cannot turn
      // the shot round.
      const float drag = 50.0f * ft;
      if (t.velocity.x > 0.0f) {
        t.velocity.x = std::max(0.0f, t.velocity.x - drag);
      } else {
        t.velocity.x = std::min(0.0f, t.velocity.x + drag);
      }
      t.velocity.y += 200.0f * ft;
    }
    // Taken before the tests, so a bomb that reaches the ground in this frame starts to cover
    // deviants only in the next one.
    const bool exploding = t.kind == kDefenderBomb && t.frame > -1.0f;
    if (exploding) {
      t.frame += ft * static_cast<float>(t.rate);
      // With 9 frames at 8 per second the explosion lasts about one second.
      if (t.frame > static_cast<float>(t.frames - 1)) return true;
    } else {
      t.position += t.velocity * ft;
    }
    if (t.kind == kDefenderPlayerShot || t.kind == kDefenderBomb) {
      // Built once a frame, when the first projectile that can touch a deviant comes.
      if (!indexed) IndexDeviants(level.deviants);
      indexed = true;
      if (HitDeviants(t, exploding, level.deviants)) return true;
    }
    bool removed = false;
    if (t.kind == kDefenderPlayerShot) {
      // In the order of the gods: from a life of 100 the first falls after five hits, the other
      // two after ten.
      static constexpr float kDamage[3] = {20.0f, 10.0f, 10.0f};
      for (int g = 0; g < 3 && !removed; ++g) {
        DefenderDieu& god = level.dieux[static_cast<size_t>(g)];
        // A god can be hit only during its own fight; before and after it shots pass through.
        if (!god.fight || !Hit(kDefenderDieux, g, god.x, god.y, t.position.x, t.position.y)) continue;
        g_state.explosions.push_back({t.position.x, t.position.y, 0.0f});
        Play(kSoundExplosion);
        // The life stops at 0: two hits in one frame must not step over the value that ends the fight.
        god.life = std::max(0.0f, god.life - kDamage[g]);
        removed = true;
      }
    } else if (t.kind != kDefenderBomb) {
      if (Hit(kDefenderVaisseau, 0, g_state.world.x, g_state.world.y, t.position.x, t.position.y)) {
        // At 0 the ship is out of control: from the next frame on Continue lets it fall.
        g_state.energy = std::max(0.0f, g_state.energy - 10.0f);
        g_state.explosions.push_back({t.position.x, t.position.y, 0.0f});
        Play(kSoundExplosion);
        removed = true;
      }
    }
    if (removed) return true;
    // An explosion is exempt, or it would touch the ground again and start over each frame.
    if (!exploding && HitsGround(t.position.x, t.position.y)) {
      if (t.kind != kDefenderBomb) return true;
      t.frame = 0.0f;
      Play(kSoundExplosion);
    }
    // Below the field, or far outside the screen in any direction: a shot there never comes back.
    return t.position.y > 600.0f || FarOutside(t);
  });
}

// Living deviants animate, count time and fire only within 900 pixels of the ship; farther away
// their timers stand still. A destroyed one plays out its animation at any distance and then
// leaves the list. New shots go to another list, so firing during this walk is allowed.
void PuzzleDefender_UpdateDeviants() {
  const float ft = FrameTime();
  RemoveInOrder(Level().deviants, [&](DefenderDeviant& d) {
    const float dx = g_state.world.x - d.x;
    if (d.state == 0 && AbsInt(Trunc(dx)) < 900) {
      AnimateItem(d.frame, d.frames, d.vitesseAnim, ft);
      d.tempsDernierTir += ft;
      if (d.tempsDernierTir > d.intervalleTir) {
        d.tempsDernierTir = 0.0f;
        // The probability is a percentage, tried once per elapsed interval; a failed try waits for
        // the next interval.
        if (ZorRandom_Next() % 100 < d.probabilite) {
          const float r1 = static_cast<float>(ZorRandom_Next() % 100 - 50);
          const float r2 = static_cast<float>(ZorRandom_Next() % 80 - 80);
          const float dy = g_state.world.y - d.y - 40.0f;
          // With the ship to the right the aim is formed the same way, but nothing leaves.
          if (dx <= 0.0f) {
            // Scatter adds 0 to 99 to the horizontal aim, and the limit at 0 keeps the shot from
            // leaving to the right. The vertical part points well above the ship, since gravity
            // pulls the shot down on its way.
            CVector2 aim(std::min(0.0f, dx + r1 + 50.0f), r2 + dy);
            const float length = std::sqrt(aim.SquaredLength());
            // The distance itself serves as the speed, so a far ship would get a very fast shot.
            // An aim of (-640, -480) has length 800 and is cut to (-480, -360).
            if (length > 600.0f) aim = aim * (600.0f / length);
            PuzzleDefender_AddTir(kDefenderDeviantShot, {d.x, d.y}, aim);
          }
        }
      }
    } else if (d.state == 1) {
      d.frame += ft * d.vitesseAnim;
      if (d.frame > static_cast<float>(d.frames)) {
        d.state = 2;
        return true;
      }
    }
    return false;
  });
}

namespace {

// Whether the item at (x, y) is within reach and touches the ship; animates it when near.
bool TouchesShip(float x, float y, float& frame, int frames, float rate, float ft) {
  const int d = AbsInt(Trunc(g_state.world.x - x));
  if (d < 900) AnimateItem(frame, frames, rate, ft);
  // The cheap distance test comes first, so the sprite test runs only for items next to the ship.
  return d < 100 && Hit(kDefenderVaisseau, 0, g_state.world.x, g_state.world.y, x, y);
}

void AddEnergy() { g_state.energy = std::min(100.0f, g_state.energy + 20.0f); }

}  // namespace

void PuzzleDefender_UpdateEnergies() {
  const float ft = FrameTime();
  RemoveInOrder(Level().energies, [&](DefenderEnergie& e) {
    if (!TouchesShip(e.x, e.y, e.frame, e.frames, e.vitesseAnim, ft)) return false;
    AddEnergy();
    return true;
  });
}

void PuzzleDefender_UpdatePowerUps() {
  const float ft = FrameTime();
  RemoveInOrder(Level().powerUps, [&](DefenderPowerUp& p) {
    if (!TouchesShip(p.x, p.y, p.frame, p.frames, p.vitesseAnim, ft)) return false;
    if (p.type == kDefenderLife) {
      AddEnergy();
    } else if (p.type == kDefenderBombe) {
      // Stops at the largest int instead of overflowing.
      if (g_state.bombs < INT32_MAX) ++g_state.bombs;
    } else if (p.type == kDefenderMegaBombe) {
      const int reach = ZorDisplay_GetWidth() / 2 > g_state.world.x ? 800 : 400;
      // This only marks deviants and does not change their list. They have had their update for
      // this frame already, so their animations begin to run in the next one.
      for (DefenderDeviant& d : Level().deviants)
        if (d.state == 0 && AbsInt(Trunc(g_state.world.x - d.x)) < reach) DestroyDeviant(d);
    }
    return true;
  });
}

// Moves a god along the Lorenz attractor, which gives a path that circles without repeating, and
// maps two of its three values to a place around a fixed centre. A frame of 0.06 is cut into
// ceil(2.4) = 3 pieces of 0.02; a frame time of 0 still makes one piece, of length 0.
void PuzzleDefender_StepAttractor(int g, float ft) {
  DefenderDieu& god = Level().dieux[static_cast<size_t>(g)];
  std::array<float, 3>& s = god.attractor;
  // Pieces of at most 0.025 s: longer steps of this system diverge, and a slow frame would send
  // the god to infinity. A count past the int range saturates to one piece, which the restart
  // below catches.
  const int pieces = std::max(1, SaturatingTruncToInt32(std::ceil(ft / kAttractorPiece)));
  const float h = pieces == 1 ? ft : ft / static_cast<float>(pieces);
  for (int k = 0; k < pieces; ++k) {
    // All three slopes are formed from the same old values; writing s while computing them would
    // give another curve.
    const float a = s[0], b = s[1], c = s[2];
    god.step = {10.0f * b - 10.0f * a, a * (28.0f - c) - b, a * b - 2.6666667f * c};
    for (size_t j = 0; j < 3; ++j) {
      god.step[j] = god.step[j] * h * 0.5f;
      s[j] += god.step[j];
    }
  }
  // The restart is slightly off zero on purpose of the equations: at exactly (0, 0, 0) all slopes
  // are 0 and the god would never move again.
  if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2])) s = {0.01f, 0.0f, 0.0f};
  // The first god circles around x 3220; the other two share a centre at 6170, as they fight one
  // after the other at the same stop.
  const float cx = g == kDefenderKama ? 3220.0f : 6170.0f;
  const float cy = g == kDefenderKama ? 167.0f : 190.0f;
  god.x = 5.0f * s[0] + cx;
  god.y = 5.0f * s[1] + cy;
}

void PuzzleDefender_UpdateDieux() {
  const float ft = FrameTime();
  for (int g = 0; g < 3; ++g) {
    DefenderDieu& god = Level().dieux[static_cast<size_t>(g)];
    // Far away, out of its fight or without life, a god neither moves nor counts time. Written as
    // a negated test, the life check also rejects NaN.
    if (AbsInt(Trunc(g_state.world.x - god.x)) >= 700 || !god.fight || !(god.life > 0.0f)) continue;
    PuzzleDefender_StepAttractor(g, ft);
    god.tempsDernierTir += ft;
    if (god.tempsDernierTir > god.intervalleTir) {
      god.tempsDernierTir = 0.0f;
      if (ZorRandom_Next() % 100 < god.probabilite) FireGod(g);
    }
  }
}

// Walks the level through its stages: speed up, stop for the first god, go on, speed up, stop for
// the second, hand over to the third, win. A life of exactly 100 without a fight means "not met
// yet" and exactly 0 means "beaten", so a stage cannot start twice. The comparison with 0 relies
// on UpdateTirs limiting the life there.
void PuzzleDefender_Schedule() {
  const float ft = FrameTime();
  const float s = g_state.scroll;
  DefenderLevel& level = Level();
  DefenderDieu& kama = level.dieux[kDefenderKama];
  DefenderDieu& enna = level.dieux[kDefenderEnna];
  DefenderDieu& zanat = level.dieux[kDefenderZanat];
  // Between 2000 and 2600 the scroll gains 100 per second; entered at 40, it reaches roughly 350
  // before the stop.
  if (s >= 2000.0f && !g_state.accelerating && !kama.fight && kama.life == 100.0f) g_state.accelerating = true;
  bool step3;
  if (s >= 2600.0f && kama.life == 100.0f && !kama.fight) {
    g_state.scrollSpeed = 0.0f;
    g_state.accelerating = false;
    kama.fight = true;
    step3 = true;
  } else {
    step3 = g_state.scrollSpeed == 0.0f;
  }
  // The limit of 3000 ties this to the first stop. Without it the beaten first god would set the
  // scroll going again during the later fights.
  if (step3 && kama.life == 0.0f && s < 3000.0f) {
    g_state.scrollSpeed = 40.0f;
    kama.fight = false;
  }
  if (s >= 5200.0f && !g_state.accelerating && !enna.fight && !zanat.fight && enna.life == 100.0f &&
      zanat.life == 100.0f)
    g_state.accelerating = true;
  bool step6;
  if (s >= 5590.0f && enna.life == 100.0f && !enna.fight) {
    g_state.scrollSpeed = 0.0f;
    g_state.accelerating = false;
    enna.fight = true;
    step6 = true;
  } else {
    step6 = g_state.scrollSpeed == 0.0f;
  }
  // The third god takes over without the scroll moving, as soon as the second is beaten.
  if (step6 && enna.life == 0.0f && zanat.life == 100.0f && !zanat.fight) {
    enna.fight = false;
    zanat.fight = true;
  }
  // Comes after the stops, which clear accelerating, so a stop made in this call is not undone at
  // once.
  if (g_state.accelerating) g_state.scrollSpeed += 100.0f * ft;
  // Setting the variable ends the game: Continue returns early from the next frame on.
  if (g_state.scrollSpeed == 0.0f && zanat.life == 0.0f) {
    g_state.scrollSpeed = 40.0f;
    kGagne.Set(1);
  }
}

void PuzzleDefender_DrawBackground() {
  CSurface* surface = ZorDisplay_GetSurface();
  if (!surface || !surface->buffer) return;
  const int o = std::clamp(g_state.column, 0, kScreenWidth - 1);
  const int t = std::max(0, g_state.screen);
  // With column 100, columns 100 to 799 of the current picture fill the left 700 columns and the
  // next picture's first 100 fill the rest. At column 0 the second copy has a count of 0 and does
  // nothing.
  CopyPicture(*surface, t % 4, o, 0, kScreenWidth - o);
  CopyPicture(*surface, (t + 1) % 4, 0, kScreenWidth - o, o);
}

// Paints from back to front, and also ages things: the frames of shots and of the small explosions
// advance here, so calling it twice in a frame would run them at double speed.
void PuzzleDefender_Draw() {
  const float ft = FrameTime();
  DefenderLevel& level = Level();
  PuzzleFrame_BeginDraw();
  PuzzleDefender_DrawBackground();
  for (DefenderTir& t : g_state.tirs) {
    switch (t.kind) {
      case kDefenderPlayerShot:
        AdvanceHeld(t, ft);
        Draw(kDefenderTirJoueur, Trunc(t.frame), t.position.x, t.position.y);
        break;
      case kDefenderDeviantShot:
        Draw(kDefenderTirDev, DeviantShotSprite(t), t.position.x, t.position.y);
        break;
      case kDefenderBomb:
        if (t.frame > -1.0f) {
          Draw(kDefenderExp, Trunc(t.frame), t.position.x, t.position.y);
        } else {
          Draw(kDefenderBombeBank, 0, t.position.x, t.position.y);
        }
        break;
      default:
        AdvanceHeld(t, ft);
        // The kinds of the gods' shots and their banks run in the same order, so the distance from
        // the first kind also finds the bank.
        Draw(kDefenderTirKama + (t.kind - kDefenderKamaShot), Trunc(t.frame), t.position.x, t.position.y);
        break;
    }
  }
  const float shipX = g_state.world.x;
  auto near = [&](float x) { return AbsInt(Trunc(shipX - x)) < 800; };
  for (const DefenderDeviant& d : level.deviants)
    if (near(d.x) && (d.state == 0 || d.state == 1)) Draw(kDefenderDeviantBank, 0, d.x, d.y);
  for (const DefenderEnergie& e : level.energies)
    if (near(e.x)) Draw(kDefenderItem, 0, e.x, e.y);
  // Sprite 0 of the item bank is the energy item, so the power-up types follow from 1; the clamp
  // keeps an unknown type on an existing picture.
  for (const DefenderPowerUp& p : level.powerUps)
    if (near(p.x)) Draw(kDefenderItem, std::clamp(p.type, 0, 2) + 1, p.x, p.y);
  for (int g = 0; g < 3; ++g) {
    const DefenderDieu& god = level.dieux[static_cast<size_t>(g)];
    if (near(god.x) && god.fight && god.life > 0.0f) Draw(kDefenderDieux, g, god.x, god.y);
  }
  ZorSpr_Aff(Bank(kDefenderVaisseau), 0, ZorWarp_Mouse().cursorX, ZorWarp_Mouse().cursorY, 1.0f);
  RemoveInOrder(g_state.explosions, [&](DefenderExplosion& e) {
    // At 18 frames per second it is over after less than half a second; the last frame is drawn
    // once more before the entry goes.
    e.frame += 18.0f * ft;
    if (e.frame < 8.0f) {
      Draw(kDefenderExp, Trunc(e.frame), e.x, e.y);
      return false;
    }
    e.frame = 8.0f;
    Draw(kDefenderExp, 8, e.x, e.y);
    return true;
  });
  // The gauge runs backwards: full energy shows sprite 0, 50 shows 7 and none shows 14.
  ZorSpr_Aff(Bank(kDefenderJauge), Trunc(14.0f - g_state.energy * 0.01f * 14.0f), 20, 20, 1.0f);
  for (int i = 0; i < g_state.lives; ++i) ZorSpr_Aff(Bank(kDefenderLifeBank), 0, 50 + 40 * i, 20, 1.0f);
  // The ship takes the cursor's place: no cursor is drawn.
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
}

// Starts the level over with full energy, keeping the lives left. The previous position has to
// move along with the new one, or the next terrain test would pull the ship back towards the place
// where it was lost.
void PuzzleDefender_Respawn() {
  const CVector2 start(50.0f, static_cast<float>(ZorDisplay_GetHeight() / 2));
  g_state.work = g_state.world = g_state.previous = start;
  g_state.energy = 100.0f;
  g_state.bombs = 999;
  g_state.scroll = 0.0f;
  UpdateScreenIndex();
  g_state.tirs.clear();
  PuzzleDefender_LoadLevel();
}

void PuzzleDefender_Continue() {
  if (!g_state.loaded) return;
  PuzzleFrame_HandOver();
  if (kGagne.Get() != 0 || kPerdu.Get() != 0) return;
  const float ft = FrameTime();
  ZorWarpMouse& mouse = ZorWarp_Mouse();
  CVector2& work = g_state.work;
  CVector2& world = g_state.world;
  // Keys and the way back to screen coordinates use the scroll in whole pixels, matching the
  // truncated positions that the terrain test returns.
  const float scrollWhole = static_cast<float>(std::max(0, Trunc(g_state.scroll)));
  if (g_state.energy > 0.0f) {
    // The cursor is the ship's position, so the mouse steers directly and the keys below add to
    // it. Movement comes before firing, so shots start from the place reached in this frame.
    work = CVector2(static_cast<float>(mouse.cursorX), static_cast<float>(mouse.cursorY));
    world = CVector2(g_state.scroll + work.x, work.y);
    const float move = kShipSpeed * ft;
    const float right = static_cast<float>(ZorDisplay_GetWidth() - 20);
    if (KeyState[kKeyArrowUp]) {
      work.y = std::max(20.0f, work.y - move);
      world = CVector2(scrollWhole + work.x, work.y);
    }
    if (KeyState[kKeyArrowDown]) {
      // The terrain stops the ship, and where there is none the surface's bottom does.
      work.y = std::min(kFieldBottom, work.y + move);
      world = CVector2(scrollWhole + work.x, work.y);
    }
    if (KeyState[kKeyArrowLeft]) {
      work.x = std::max(20.0f, work.x - move);
      world = CVector2(scrollWhole + work.x, work.y);
    }
    if (KeyState[kKeyArrowRight]) {
      work.x = std::min(right, work.x + move);
      world = CVector2(scrollWhole + work.x, work.y);
    }
    switch (PuzzleFrame_Key()) {
      case kKeyX:
        FireShot();
        PuzzleFrame_ClearKey();
        break;
      case kKeyZ:
        // The key is cleared only when a bomb has left, whereas the right click below is used up
        // either way.
        if (DropBomb()) PuzzleFrame_ClearKey();
        break;
      case kKeyO:
        // The speed stops at 0: a negative one would scroll backwards past the level's start.
        g_state.scrollSpeed = std::max(0.0f, g_state.scrollSpeed - 10.0f);
        PuzzleFrame_ClearKey();
        break;
      case kKeyP:
        g_state.scrollSpeed += 10.0f;
        PuzzleFrame_ClearKey();
        break;
      default:
        break;
    }
    if (PuzzleFrame_Clicked()) {
      PuzzleFrame_ClearClick();
      FireShot();
    }
    if (ZorNav_State().rightClickPending) {
      ZorNav_State().rightClickPending = false;
      DropBomb();
    }
  } else {
    // At least 2.2 pixels per frame. The terrain test treats a move of one pixel or less as none,
    // so on very short frames a slower fall would be set back each time and the ship would hang in
    // the air.
    const float fall = 200.0f * (ft < 0.01f ? 0.011f : ft);
    work.x = static_cast<float>(mouse.cursorX);
    world = CVector2(scrollWhole + work.x, world.y + fall);
    work.y = world.y;
  }
  bool hit = PuzzleDefender_TerrainCollision(g_state.previous, world);
  // A falling ship that reaches the surface's bottom touches ground there, gap or not.
  if (!hit && g_state.energy <= 0.0f && world.y >= kFieldBottom) {
    world.y = kFieldBottom;
    hit = true;
  }
  if (hit) {
    work = CVector2(world.x - scrollWhole, world.y);
    // Two ways to lose a life: the ground has pushed the ship off the left edge while the level
    // moved on, or a ship without energy has come down.
    if (work.x < -10.0f || g_state.energy <= 0.0f) {
      if (--g_state.lives <= 0) {
        kPerdu.Set(1);
        return;
      }
      PuzzleDefender_Respawn();
    }
  }
  // Written back because the next frame reads the ship's place from the cursor; otherwise key
  // moves and the push of the terrain would be lost.
  mouse.cursorX = Trunc(work.x);
  mouse.cursorY = Trunc(work.y);
  // Shots go first, since their index refers to places in the deviants' list, and UpdateDeviants
  // removes entries from it.
  PuzzleDefender_UpdateTirs();
  PuzzleDefender_UpdateDeviants();
  PuzzleDefender_UpdateEnergies();
  PuzzleDefender_UpdatePowerUps();
  PuzzleDefender_UpdateDieux();
  PuzzleDefender_Draw();
  g_state.previous = world;
  // The scroll moves only after drawing, so one frame uses one scroll value throughout, and
  // Schedule then tests its limits against the new one.
  g_state.scroll += ft * g_state.scrollSpeed;
  UpdateScreenIndex();
  PuzzleDefender_Schedule();
}
