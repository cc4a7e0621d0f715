// Sprite banks: SPR files loaded once, shared by path, drawn, measured and hit-tested through the
// one sprite screen; the module also starts and unloads the sprite library.
#pragma once

#include <cstdint>
#include <vector>

#include "app/CString.h"
#include "sprlib/SprApi.h"

class CSurface;
struct WamVue;

// The path given to ZorSpr_OpenBank; empty means not open.
using SprBankHandle = CString;

void ZorSpr_MainInit();
void ZorSpr_MainClose();
// Makes the surface (locked) the sprite target; initialises the library for its pixel format the
// first time and after ZorSpr_ClearLibraryFlag, and then reads again every open bank whose colours
// were converted for another pixel format, under the same handle, whoever holds it.
void ZorSpr_SetSurface(const CSurface& surface);
// The colour depth changed: the next ZorSpr_SetSurface initialises the library again.
void ZorSpr_ClearLibraryFlag();
bool ZorSpr_IsLibraryInitialised();
// The target every sprite draw goes through.
SpriteScreen& ZorSpr_GetScreen();

SprBankHandle ZorSpr_OpenBank(const CString& path);
void ZorSpr_CloseBank(const SprBankHandle& handle);
// A holder that takes the bank at `path` in place of `held`: a bank it already holds, read and
// usable, is kept as it is rather than closed and read again; otherwise `held` is closed and `path`
// opened (a failed read of the file that fails again the same way is told once).
SprBankHandle ZorSpr_ReplaceBank(const SprBankHandle& held, const CString& path);
void ZorSpr_Aff(const SprBankHandle& handle, int n, int x, int y, float opacity);
bool ZorSpr_AffCentre(const SprBankHandle& handle, int n, int x, int y, float opacity);
void ZorSpr_GetSize(const SprBankHandle& handle, int n, int& width, int& height);
int ZorSpr_GetNbSpr(const SprBankHandle& handle);
bool ZorSpr_IsValid(const SprBankHandle& handle, int n);
bool ZorSpr_Collision(const SprBankHandle& handle, int n, int x, int y, const int point[2]);
// The rectangle sprite n covers when drawn at (0, 0): every point ZorSpr_Collision can hit lies in
// it, offset by the drawing position. False, quietly, when there is no such sprite (nothing hits).
bool ZorSpr_GetExtent(const SprBankHandle& handle, int n, SprZone& zone);

// Whether the bank is open without a buffer because its file was refused with a warning that named
// it and why (over a cap, or its read failed): whatever asks for its sprites need not tell it again.
bool ZorSpr_RefusalTold(const SprBankHandle& handle);

// Open paths, in table order, their count, and whether a path holds a usable buffer (tests).
std::vector<SprBankHandle> ZorSpr_GetBankPaths();
int ZorSpr_GetBankCount();
bool ZorSpr_HasBuffer(const SprBankHandle& handle);

// Numbered sprite sets: the overlays of a travel video, sprite n of each set for frame n.
// Replaces the list by the sets of the move from the view to the destination view.
void ZorSpr_InitSpf(const WamVue* vue, const WamVue* destination);
void ZorSpr_InitSpfVue(const WamVue* vue, int destination);
// Opens one set by name in the SPF folder and appends it.
void ZorSpr_Add(const CString& name);
// Draws sprite n of every set on the drawing surface (locked).
void ZorSpr_AffSpf(int n);
void ZorSpr_ClearSpf();
int ZorSpr_GetNbSpf();
std::vector<SprBankHandle> ZorSpr_GetSpfList();
void ZorSpr_SpfMainClose();
// The full-screen picture bank drawn over the view (empty when none).
SprBankHandle& ZorSpr_PleinEcran();
