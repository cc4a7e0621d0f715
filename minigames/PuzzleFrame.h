// The frame every mini-game follows: loading its banks and sounds, entering its mode on the
// 800 x 600 stretch surface, handing control to the scenario each frame, the mouse, key and
// button input, drawing around the game's sprites, and closing back to the panorama. Games keep
// their own state; these are the steps they share.
#pragma once

#include <cstdint>
#include <span>

#include "app/CString.h"
#include "ui/ZorSpr.h"

// The size every game draws in.
inline constexpr int kPuzzleWidth = 800;
inline constexpr int kPuzzleHeight = 600;

// Engine key codes of the arrows.
inline constexpr int kPuzzleKeyUp = 109;
inline constexpr int kPuzzleKeyLeft = 111;
inline constexpr int kPuzzleKeyRight = 112;
inline constexpr int kPuzzleKeyDown = 114;

// A scenario variable found by name, looked up again only when the name table changes. A name
// the table lacks ends the program at its first use, as any variable look-up does.
class PuzzleVar {
 public:
  explicit constexpr PuzzleVar(const char* name) : name_(name) {}
  int32_t Get() const { return Ref(); }
  void Set(int32_t value) const { Ref() = value; }
  int32_t& Ref() const;
  const char* Name() const { return name_; }

 private:
  const char* name_;
  mutable unsigned generation_ = ~0u;
  mutable int slot_ = 0;
};

// Init's shared steps: opens each bank by name from the sprite folder; makes sprite 29 of the
// interface bank the cursor; loads each sound (kept, type 0, not 3D) and keeps its path, which is
// its key for playing and removing.
void PuzzleFrame_OpenBanks(std::span<const char* const> names, std::span<SprBankHandle> banks);
void PuzzleFrame_SetCursor();
void PuzzleFrame_LoadSounds(std::span<const char* const> names, std::span<CString> paths);
// Start: the 800 x 600 stretch surface in the screen's format, the cursor at its centre, the
// game's mode, its mark in the configuration's Puzzles line.
void PuzzleFrame_Start(int mode, int puzzlesEntry);
// Continue's hand-over: releases a waiting script unless a light conversation runs, then runs the
// "/puz" blocks. Every frame of every game, whatever its state.
void PuzzleFrame_HandOver();
// Drawing: locks the drawing surface and makes it the sprite target; then, after the game's
// sprites, the cursor, unlock and present.
void PuzzleFrame_BeginDraw();
void PuzzleFrame_EndDraw();
// Close: the stretch surface, the banks, the sounds; back to the panorama (mode 3).
void PuzzleFrame_Close(std::span<const SprBankHandle> banks, std::span<const CString> sounds);

// Input. The cursor in pixels of the drawing surface; the click flag (a game that acts on a click
// clears it); the last key pressed (a game that acts on a key clears it, so one press acts once).
int PuzzleFrame_MouseX();
int PuzzleFrame_MouseY();
bool PuzzleFrame_Clicked();
void PuzzleFrame_ClearClick();
int PuzzleFrame_Key();
void PuzzleFrame_ClearKey();
// Rules counted in frames run on a fixed 60 Hz tick, so that a game plays the same at any frame
// rate (and as it was made to at 60): the ticks that `seconds` completes, with the part of a tick
// left over kept in `carry`. A broken time (negative, not finite) completes none.
int32_t PuzzleFrame_Ticks(float seconds, float& carry);
// Whether the cursor lies on an opaque pixel of sprite n drawn at (x, y).
bool PuzzleFrame_Hit(const SprBankHandle& bank, int n, int x, int y);
