#include "minigames/PuzzleFrame.h"

#include <algorithm>
#include <cmath>

#include "app/DirectDrawSurface.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorSound.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"

int32_t& PuzzleVar::Ref() const {
  const unsigned generation = DefName_GetGeneration();
  if (generation != generation_) {
    const int slot = Interp_GetIdVariable(name_);
    // The look-up has ended the program for a missing name; a slot past the table reads slot 0
    // rather than outside it.
    slot_ = slot >= 0 && slot < kInterpVarCount ? slot : 0;
    generation_ = generation;
  }
  return Interp_Vars[slot_];
}

void PuzzleFrame_OpenBanks(std::span<const char* const> names, std::span<SprBankHandle> banks) {
  for (size_t i = 0; i < names.size() && i < banks.size(); ++i)
    banks[i] = ZorSpr_OpenBank(ZorFile_GetSprPath(names[i]));
}

void PuzzleFrame_SetCursor() { ZorInterfaceJeu_SetCurseur(ZorInterfaceJeu_GetSprBank(), 29); }

void PuzzleFrame_LoadSounds(std::span<const char* const> names, std::span<CString> paths) {
  for (size_t i = 0; i < names.size() && i < paths.size(); ++i) {
    paths[i] = ZorFile_GetSfxPath(names[i]);
    ZorSound_LoadSfx(paths[i], true, 0, false);
  }
}

void PuzzleFrame_Start(int mode, int puzzlesEntry) {
  ZorDisplay_OpenStretchSurface(kPuzzleWidth, kPuzzleHeight, ZorDisplay_GetPixelFormat());
  // The cursor at the centre of the game's picture, which is stretched over the whole screen (or
  // where the pointer is): centred on the screen's surface before, it would stand off it.
  ZorWarp_CentreCurseur();
  ZorMain_SetMode(mode);
  ZorConfigSettings& config = ZorConfig_Get();
  if (puzzlesEntry >= 0 && static_cast<size_t>(puzzlesEntry) < config.puzzles.size())
    config.puzzles[static_cast<size_t>(puzzlesEntry)] = 1;
}

void PuzzleFrame_HandOver() {
  if (!ZorDial_IsLight()) Interp_ResumeScenario(true);
  Interp_RunPuzBlocks();
}

void PuzzleFrame_BeginDraw() {
  ZorDisplay_LockSurface();
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface()) ZorSpr_SetSurface(*surface);
}

void PuzzleFrame_EndDraw() {
  ZorInterfaceJeu_AffCurseur();
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
}

void PuzzleFrame_Close(std::span<const SprBankHandle> banks, std::span<const CString> sounds) {
  ZorDisplay_CloseStretchSurface();
  for (const SprBankHandle& bank : banks) ZorSpr_CloseBank(bank);
  for (const CString& sound : sounds) ZorSound_RemoveSfx(sound);
  ZorMain_SetMode(3);
}

int PuzzleFrame_MouseX() { return ZorWarp_Mouse().cursorX; }
int PuzzleFrame_MouseY() { return ZorWarp_Mouse().cursorY; }
bool PuzzleFrame_Clicked() { return ZorNav_State().clickPending; }
void PuzzleFrame_ClearClick() { ZorNav_State().clickPending = false; }
int PuzzleFrame_Key() { return Menu_GetLastKey(); }
void PuzzleFrame_ClearKey() { Menu_State().lastKey = 0; }

int32_t PuzzleFrame_Ticks(float seconds, float& carry) {
  constexpr float kTick = 1.0f / 60.0f;
  if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
  if (!std::isfinite(carry) || carry < 0.0f) carry = 0.0f;
  // A tick and more in one frame is counted whole; at most an hour's worth at once.
  const float total = std::min(carry + seconds, 3600.0f);
  // A frame time that is a whole number of ticks in decimal (0.1 s) is one in float too.
  const int32_t ticks = static_cast<int32_t>(total / kTick + 1e-4f);
  carry = std::max(0.0f, total - static_cast<float>(ticks) * kTick);
  return ticks;
}

bool PuzzleFrame_Hit(const SprBankHandle& bank, int n, int x, int y) {
  const int point[2] = {PuzzleFrame_MouseX(), PuzzleFrame_MouseY()};
  return ZorSpr_Collision(bank, n, x, y, point);
}
