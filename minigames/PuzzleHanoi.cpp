/*
 * Turns mouse clicks into moves of discs between three stacks and redraws the board each frame.
 * PuzzleHanoi_Init must run first: it sizes the tower from the inventory, opens the banks and
 * resets both result variables. PuzzleHanoi_Continue then finds the peg under the mouse, lets a
 * click pick up, drop or quit, tests for the win and draws. A held disc never leaves its stack
 * until it is dropped; selectedPeg alone marks it, and the drawing hides it there and shows it at
 * the mouse.
 */
#include "minigames/PuzzleHanoi.h"

#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorSound.h"
#include "minigames/PuzzleFrame.h"
#include "scenario/DefName.h"
#include "ui/ZorInventaire.h"

namespace {

PuzzleHanoiState g_hanoi;
PuzzleVar g_gagne("HANOI_GAGNE");
PuzzleVar g_quit("HANOI_QUIT");

constexpr int32_t kMode = 19;
constexpr int32_t kPuzzlesIndex = 5;
constexpr int32_t kMaxDiscs = 5;
// Only how many of these are carried matters, not which ones: the discs are numbered from 0
// whatever objects were found.
const char* const kDiscObjects[kMaxDiscs] = {"DISQUE_1", "DISQUE_2", "DISQUE_COSMO", "DISQUE_KAMA",
                                             "DISQUE_SAMA"};

bool ValidPeg(int32_t peg) { return peg >= 0 && peg < 3; }

}  // namespace

PuzzleHanoiState& PuzzleHanoi_State() { return g_hanoi; }

void PuzzleHanoi_Init() {
  g_hanoi.discCount = 0;
  for (const char* name : kDiscObjects)
    if (ZorInventaire_HasObjet(DefName_GetIdName(kDefObjets, name))) g_hanoi.discCount += 1;
  for (auto& peg : g_hanoi.pegs) {
    peg.clear();
    peg.reserve(kMaxDiscs);
  }
  g_hanoi.selectedPeg = -1;
  // Pushed from number 0 up, so the largest lies at the bottom. Three objects carried give 0, 1, 2
  // with 2 on top.
  for (int32_t d = 0; d < g_hanoi.discCount; ++d) g_hanoi.pegs[0].push_back(HanoiDisc{d, 0});
  g_hanoi.rects[0] = HanoiRect{70, 150, 235, 500};
  g_hanoi.rects[1] = HanoiRect{320, 150, 485, 500};
  g_hanoi.rects[2] = HanoiRect{570, 150, 735, 500};
  g_hanoi.bank = ZorSpr_OpenBank(ZorFile_GetSprPath("hanoi.spr"));
  g_hanoi.quitBank = ZorSpr_OpenBank(ZorFile_GetSprPath("hanoi_bout.spr"));
  PuzzleFrame_SetCursor();
  g_gagne.Set(0);
  g_quit.Set(0);
  static const char* const kSounds[2] = {"placard.wav", "sound500.wav"};
  CString paths[2];
  PuzzleFrame_LoadSounds(kSounds, paths);
  g_hanoi.sfxPut = paths[0];
  g_hanoi.sfxPick = paths[1];
  PuzzleHanoi_Start();
}

void PuzzleHanoi_Start() { PuzzleFrame_Start(kMode, kPuzzlesIndex); }

void PuzzleHanoi_Continue() {
  PuzzleFrame_HandOver();
  // Once a result is set the board is frozen: no input is read and nothing is drawn here.
  if (g_gagne.Get() != 0 || g_quit.Get() != 0) return;
  g_hanoi.hoveredPeg = -1;
  g_hanoi.hovering = false;
  const int32_t mx = PuzzleFrame_MouseX(), my = PuzzleFrame_MouseY();
  for (int32_t k = 0; k < 3; ++k) {
    if (PuzzleHanoi_PtInRect(g_hanoi.rects[k], mx, my)) {
      g_hanoi.hoveredPeg = k;
      g_hanoi.hovering = true;
      break;
    }
  }
  if (PuzzleFrame_Clicked()) {
    PuzzleFrame_ClearClick();
    // With a disc held, a click on a peg ends the selection whether the move is legal or not.
    // Dropping on the disc's own peg passes CanMove and plays the put sound, while MoveDisc
    // changes nothing.
    if (g_hanoi.hovering && g_hanoi.selectedPeg >= 0) {
      if (PuzzleHanoi_CanMove(g_hanoi.selectedPeg, g_hanoi.hoveredPeg)) {
        ZorSound_PlaySfx(g_hanoi.sfxPut);
        PuzzleHanoi_MoveDisc(g_hanoi.selectedPeg, g_hanoi.hoveredPeg);
      } else {
        ZorSound_PlaySfx(g_hanoi.sfxPick);
      }
      g_hanoi.selectedPeg = -1;
    } else if (g_hanoi.hovering) {
      // An empty peg cannot be selected, so a selectedPeg other than -1 has a disc to move.
      g_hanoi.selectedPeg = PuzzleHanoi_GetTopDisc(g_hanoi.hoveredPeg) ? g_hanoi.hoveredPeg : -1;
      ZorSound_PlaySfx(g_hanoi.sfxPick);
    } else if (PuzzleFrame_Hit(g_hanoi.quitBank, 0, 50, 50)) {
      g_quit.Set(1);  // the selection stays
    } else {
      g_hanoi.selectedPeg = -1;
    }
  }
  // With no discs the first two pegs are empty from the start, so the count must be tested too or
  // the game would be won at once.
  if (PuzzleHanoi_IsSolved() && g_hanoi.discCount >= 2) g_gagne.Set(1);
  PuzzleHanoi_Draw();
}

void PuzzleHanoi_Close() {
  const SprBankHandle banks[2] = {g_hanoi.bank, g_hanoi.quitBank};
  const CString sounds[2] = {g_hanoi.sfxPut, g_hanoi.sfxPick};
  PuzzleFrame_Close(banks, sounds);
}

bool PuzzleHanoi_CanMove(int32_t from, int32_t to) {
  const HanoiDisc* top = PuzzleHanoi_GetTopDisc(from);
  if (!top || !ValidPeg(to)) return false;
  const HanoiDisc* target = PuzzleHanoi_GetTopDisc(to);
  // An empty peg takes any disc, and a disc may go back where it came from.
  if (!target || to == from) return true;
  // A higher number is a smaller disc: 2 may go on 0 (2 > 0), but 0 may not go on 2.
  return top->number > target->number;
}

void PuzzleHanoi_MoveDisc(int32_t from, int32_t to) {
  // Guards the indexing and the pop only. The size rule is not tested here, so callers ask CanMove
  // first.
  if (from == to || !ValidPeg(from) || !ValidPeg(to) || g_hanoi.pegs[from].empty()) return;
  HanoiDisc disc = g_hanoi.pegs[from].back();
  disc.peg = to;
  g_hanoi.pegs[from].pop_back();
  g_hanoi.pegs[to].push_back(disc);
}

bool PuzzleHanoi_IsSolved() { return g_hanoi.pegs[0].empty() && g_hanoi.pegs[1].empty(); }

const HanoiDisc* PuzzleHanoi_GetTopDisc(int32_t peg) {
  if (!ValidPeg(peg) || g_hanoi.pegs[peg].empty()) return nullptr;
  // Points into the peg's vector: do not keep it across a MoveDisc, which pops and pushes.
  return &g_hanoi.pegs[peg].back();
}

bool PuzzleHanoi_PtInRect(const HanoiRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void PuzzleHanoi_Draw() {
  PuzzleFrame_BeginDraw();
  ZorSpr_Aff(g_hanoi.bank, 0, 0, 0, 1.0f);
  ZorSpr_Aff(g_hanoi.quitBank, 0, 50, 50, 1.0f);
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t x = 150 + 250 * k;
    const auto& peg = g_hanoi.pegs[k];
    const int32_t n = static_cast<int32_t>(peg.size());
    ZorSpr_Aff(g_hanoi.bank, 1, x, 500, 1.0f);
    for (int32_t i = 0; i < n; ++i) {
      if (i == 0 && k == g_hanoi.selectedPeg) continue;  // held: skipped, its place kept
      // Drawn from the top down, so i is counted from the back of the vector. With n = 3, i = 0 is
      // element 2 at y 440 and i = 2 is element 0 at y 480.
      const HanoiDisc& disc = peg[static_cast<size_t>(n - 1 - i)];
      ZorSpr_Aff(g_hanoi.bank, 2 + disc.number, x, 500 - 20 * n + 20 * i, 1.0f);
    }
  }
  if (const HanoiDisc* held = PuzzleHanoi_GetTopDisc(g_hanoi.selectedPeg)) {
    // The held disc follows the mouse in place of the cursor.
    ZorSpr_Aff(g_hanoi.bank, 2 + held->number, PuzzleFrame_MouseX(), PuzzleFrame_MouseY(), 1.0f);
    ZorDisplay_UnlockSurface();
    ZorDisplay_WindowFlip();
  } else {
    PuzzleFrame_EndDraw();
  }
}
