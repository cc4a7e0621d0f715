// The portable span routines, one per row of the routine table; each is built for one fixed
// combination of features and tests none per pixel. They take their scanline from the renderer
// globals that the portable edge walker sets.
#pragma once

#include "panorama/WarpState.h"

// Declares the portable span routines and gathers their addresses into a constexpr table, so a row
// index from the routine table selects the matching span by one array lookup. No routine takes
// arguments or returns a value, so input and output pass through shared state, which must be set
// before the call. Row 0 holds a null pointer and has to be tested for before calling through the
// table. Declarations follow table order from row 1 on. All entries share one pointer type, so the
// compiler accepts two swapped entries without complaint, and the order has to be kept by hand.
void Zi32b15C();
void Zi32b32C();
// Row 3. Here the Zi32 form comes before its plain counterpart in row 4, the reverse of the
// textured groups below, where the plain rows come first. Sorting these two to match would
// exchange the spans of rows 3 and 4.
void Zi32FlatC();
void FlatC();
// Row 5, the last row before the textured groups. Inserting an untextured routine after it would
// move every textured row up by one, so each index held by the routine table would then select its
// neighbour's span.
void ShadowFlatC();
// Starts the first block of twelve textured rows, 6 to 17. The same twelve slots recur in each
// Texture8 and Texture1516 block: four without transparency, three with it, three with
// VarTransparency, then two that pair VarTransparency with Gouraudmono in nearly every block. A
// row is the block start plus the slot, so slot 2 here is row 6 + 2 = 8, the Gouraudmono routine.
void Texture8Linear1516C();
void Texture8LinearOpacity1516C();
void Texture8LinearGouraudmono1516C();
void Texture8LinearOpacityGouraudmono1516C();
// Slots 4 to 6 of the block, rows 10 to 12, in the order Add, SrcSubDest, DestSubSrc. The two
// subtracting forms differ only in operand order in their names and have the same signature, so
// exchanging them still compiles and shows up only in the drawn pixels.
void Texture8LinearAddTransparency1516C();
void Texture8LinearSrcSubDestTransparency1516C();
void Texture8LinearDestSubSrcTransparency1516C();
// Slots 7 to 9, rows 13 to 15, repeat the Add, SrcSubDest, DestSubSrc order for VarTransparency.
// Each therefore sits three rows after its counterpart without Var: row 10 + 3 = 13 for Add.
void Texture8LinearAddVarTransparency1516C();
void Texture8LinearSrcSubDestVarTransparency1516C();
void Texture8LinearDestSubSrcVarTransparency1516C();
// Slots 10 and 11, rows 16 and 17, name no Add or subtract mode; the second differs from the first
// by Opacity. They close the block, so the next one starts at row 6 + 12 = 18.
void Texture8LinearVarTransparencyGouraudmono1516C();
void Texture8LinearVarTransparencyOpacityGouraudmono1516C();
// Rows 18 to 29 repeat the twelve slots of the Linear block for FastPerspective. Each row lies
// twelve after its Linear counterpart, for example Opacity at 7 + 12 = 19.
void Texture8FastPerspective1516C();
void Texture8FastPerspectiveOpacity1516C();
void Texture8FastPerspectiveGouraudmono1516C();
void Texture8FastPerspectiveOpacityGouraudmono1516C();
void Texture8FastPerspectiveAddTransparency1516C();
void Texture8FastPerspectiveSrcSubDestTransparency1516C();
void Texture8FastPerspectiveDestSubSrcTransparency1516C();
void Texture8FastPerspectiveAddVarTransparency1516C();
void Texture8FastPerspectiveSrcSubDestVarTransparency1516C();
void Texture8FastPerspectiveDestSubSrcVarTransparency1516C();
void Texture8FastPerspectiveVarTransparencyGouraudmono1516C();
void Texture8FastPerspectiveVarTransparencyOpacityGouraudmono1516C();
// Rows 30 to 53 are the Zi32 counterparts of rows 6 to 29, Linear first and FastPerspective
// second, each 24 rows further on: row 6 + 24 = 30.
void Zi32Texture8Linear1516C();
void Zi32Texture8LinearOpacity1516C();
void Zi32Texture8LinearGouraudmono1516C();
void Zi32Texture8LinearOpacityGouraudmono1516C();
void Zi32Texture8LinearAddTransparency1516C();
void Zi32Texture8LinearSrcSubDestTransparency1516C();
void Zi32Texture8LinearDestSubSrcTransparency1516C();
void Zi32Texture8LinearAddVarTransparency1516C();
void Zi32Texture8LinearSrcSubDestVarTransparency1516C();
void Zi32Texture8LinearDestSubSrcVarTransparency1516C();
void Zi32Texture8LinearVarTransparencyGouraudmono1516C();
void Zi32Texture8LinearVarTransparencyOpacityGouraudmono1516C();
// Rows 42 to 53, the FastPerspective half of the Zi32 group. The first ten slots match the names
// of rows 18 to 27 with Zi32 in front; the last two do not.
void Zi32Texture8FastPerspective1516C();
void Zi32Texture8FastPerspectiveOpacity1516C();
void Zi32Texture8FastPerspectiveGouraudmono1516C();
void Zi32Texture8FastPerspectiveOpacityGouraudmono1516C();
void Zi32Texture8FastPerspectiveAddTransparency1516C();
void Zi32Texture8FastPerspectiveSrcSubDestTransparency1516C();
void Zi32Texture8FastPerspectiveDestSubSrcTransparency1516C();
void Zi32Texture8FastPerspectiveAddVarTransparency1516C();
void Zi32Texture8FastPerspectiveSrcSubDestVarTransparency1516C();
void Zi32Texture8FastPerspectiveDestSubSrcVarTransparency1516C();
// Rows 52 and 53 break the naming pattern: the matching slots in the other blocks, such as rows 28
// and 40, have Gouraudmono in their names and these have none. The slots are still the same, so a
// name built by pattern from another block will not be found here.
void Zi32Texture8FastPerspectiveVarTransparency1516C();
void Zi32Texture8FastPerspectiveVarTransparencyOpacity1516C();
// Rows 54 to 101 repeat the 48-row layout of the Texture8 groups for Texture1516, so a row here is
// its Texture8 counterpart plus 48: row 6 + 48 = 54.
void Texture1516Linear1516C();
void Texture1516LinearOpacity1516C();
void Texture1516LinearGouraudmono1516C();
void Texture1516LinearOpacityGouraudmono1516C();
void Texture1516LinearAddTransparency1516C();
void Texture1516LinearSrcSubDestTransparency1516C();
void Texture1516LinearDestSubSrcTransparency1516C();
// Unlike the Texture8 rows in the same slots, the three VarTransparency modes carry Gouraudmono in
// their names throughout the Texture1516 groups. Rows 61 to 63 line up with rows 13 to 15 by slot
// but not by name.
void Texture1516LinearAddVarTransparencyGouraudmono1516C();
void Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C();
void Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C();
void Texture1516LinearVarTransparencyGouraudmono1516C();
void Texture1516LinearVarTransparencyOpacityGouraudmono1516C();
// Rows 66 to 77, the FastPerspective block, twelve rows after the Linear one: row 54 + 12 = 66.
void Texture1516FastPerspective1516C();
void Texture1516FastPerspectiveOpacity1516C();
void Texture1516FastPerspectiveGouraudmono1516C();
void Texture1516FastPerspectiveOpacityGouraudmono1516C();
void Texture1516FastPerspectiveAddTransparency1516C();
void Texture1516FastPerspectiveSrcSubDestTransparency1516C();
void Texture1516FastPerspectiveDestSubSrcTransparency1516C();
void Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C();
void Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C();
void Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C();
void Texture1516FastPerspectiveVarTransparencyGouraudmono1516C();
void Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C();
// Rows 78 to 89, the Zi32 Linear block, 24 rows after the plain one: row 54 + 24 = 78.
void Zi32Texture1516Linear1516C();
void Zi32Texture1516LinearOpacity1516C();
void Zi32Texture1516LinearGouraudmono1516C();
void Zi32Texture1516LinearOpacityGouraudmono1516C();
void Zi32Texture1516LinearAddTransparency1516C();
void Zi32Texture1516LinearSrcSubDestTransparency1516C();
void Zi32Texture1516LinearDestSubSrcTransparency1516C();
void Zi32Texture1516LinearAddVarTransparencyGouraudmono1516C();
void Zi32Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C();
void Zi32Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C();
void Zi32Texture1516LinearVarTransparencyGouraudmono1516C();
void Zi32Texture1516LinearVarTransparencyOpacityGouraudmono1516C();
// Rows 90 to 101, the Zi32 FastPerspective block and the last with twelve slots. From row 102 on
// the blocks shrink to four, so the offsets of 12 and 24 no longer hold.
void Zi32Texture1516FastPerspective1516C();
void Zi32Texture1516FastPerspectiveOpacity1516C();
void Zi32Texture1516FastPerspectiveGouraudmono1516C();
void Zi32Texture1516FastPerspectiveOpacityGouraudmono1516C();
void Zi32Texture1516FastPerspectiveAddTransparency1516C();
void Zi32Texture1516FastPerspectiveSrcSubDestTransparency1516C();
void Zi32Texture1516FastPerspectiveDestSubSrcTransparency1516C();
void Zi32Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C();
void Zi32Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C();
void Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C();
void Zi32Texture1516FastPerspectiveVarTransparencyGouraudmono1516C();
void Zi32Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C();
// Rows 102 to 109. The Texture32 blocks keep only the first four slots, the ones without
// transparency, so there is no span here for a transparent mode. FastPerspective follows Linear by
// four rows: row 102 + 4 = 106.
void Texture32Linear32C();
void Texture32LinearOpacity32C();
void Texture32LinearGouraudmono32C();
void Texture32LinearOpacityGouraudmono32C();
void Texture32FastPerspective32C();
void Texture32FastPerspectiveOpacity32C();
void Texture32FastPerspectiveGouraudmono32C();
void Texture32FastPerspectiveOpacityGouraudmono32C();
// Rows 110 to 117, the Zi32 counterparts, eight rows after the plain ones: row 102 + 8 = 110.
void Zi32Texture32Linear32C();
void Zi32Texture32LinearOpacity32C();
void Zi32Texture32LinearGouraudmono32C();
void Zi32Texture32LinearOpacityGouraudmono32C();
void Zi32Texture32FastPerspective32C();
void Zi32Texture32FastPerspectiveOpacity32C();
void Zi32Texture32FastPerspectiveGouraudmono32C();
void Zi32Texture32FastPerspectiveOpacityGouraudmono32C();
// Rows 118 to 133 repeat the sixteen rows of the 32C group in the same order for 24C, so each is
// its 32C counterpart plus 16: row 102 + 16 = 118.
void Texture32Linear24C();
void Texture32LinearOpacity24C();
void Texture32LinearGouraudmono24C();
void Texture32LinearOpacityGouraudmono24C();
void Texture32FastPerspective24C();
void Texture32FastPerspectiveOpacity24C();
void Texture32FastPerspectiveGouraudmono24C();
void Texture32FastPerspectiveOpacityGouraudmono24C();
void Zi32Texture32Linear24C();
void Zi32Texture32LinearOpacity24C();
void Zi32Texture32LinearGouraudmono24C();
void Zi32Texture32LinearOpacityGouraudmono24C();
void Zi32Texture32FastPerspective24C();
void Zi32Texture32FastPerspectiveOpacity24C();
void Zi32Texture32FastPerspectiveGouraudmono24C();
// Row 133, the highest valid index. The array bound is written out as 134, so appending a routine
// needs a larger bound or compilation fails, while dropping an entry without lowering the bound
// compiles and leaves a null pointer in the last row.
void Zi32Texture32FastPerspectiveOpacityGouraudmono24C();

// The span of each portable row, by row index (the wireframe row has none).
inline constexpr WarpRoutine kRasterPortableSpans[134] = {
    nullptr,
    &Zi32b15C,
    &Zi32b32C,
    &Zi32FlatC,
    &FlatC,
    &ShadowFlatC,
    &Texture8Linear1516C,
    &Texture8LinearOpacity1516C,
    &Texture8LinearGouraudmono1516C,
    &Texture8LinearOpacityGouraudmono1516C,
    &Texture8LinearAddTransparency1516C,
    &Texture8LinearSrcSubDestTransparency1516C,
    &Texture8LinearDestSubSrcTransparency1516C,
    &Texture8LinearAddVarTransparency1516C,
    &Texture8LinearSrcSubDestVarTransparency1516C,
    &Texture8LinearDestSubSrcVarTransparency1516C,
    &Texture8LinearVarTransparencyGouraudmono1516C,
    &Texture8LinearVarTransparencyOpacityGouraudmono1516C,
    &Texture8FastPerspective1516C,
    &Texture8FastPerspectiveOpacity1516C,
    &Texture8FastPerspectiveGouraudmono1516C,
    &Texture8FastPerspectiveOpacityGouraudmono1516C,
    &Texture8FastPerspectiveAddTransparency1516C,
    &Texture8FastPerspectiveSrcSubDestTransparency1516C,
    &Texture8FastPerspectiveDestSubSrcTransparency1516C,
    &Texture8FastPerspectiveAddVarTransparency1516C,
    &Texture8FastPerspectiveSrcSubDestVarTransparency1516C,
    &Texture8FastPerspectiveDestSubSrcVarTransparency1516C,
    &Texture8FastPerspectiveVarTransparencyGouraudmono1516C,
    &Texture8FastPerspectiveVarTransparencyOpacityGouraudmono1516C,
    &Zi32Texture8Linear1516C,
    &Zi32Texture8LinearOpacity1516C,
    &Zi32Texture8LinearGouraudmono1516C,
    &Zi32Texture8LinearOpacityGouraudmono1516C,
    &Zi32Texture8LinearAddTransparency1516C,
    &Zi32Texture8LinearSrcSubDestTransparency1516C,
    &Zi32Texture8LinearDestSubSrcTransparency1516C,
    &Zi32Texture8LinearAddVarTransparency1516C,
    &Zi32Texture8LinearSrcSubDestVarTransparency1516C,
    &Zi32Texture8LinearDestSubSrcVarTransparency1516C,
    &Zi32Texture8LinearVarTransparencyGouraudmono1516C,
    &Zi32Texture8LinearVarTransparencyOpacityGouraudmono1516C,
    &Zi32Texture8FastPerspective1516C,
    &Zi32Texture8FastPerspectiveOpacity1516C,
    &Zi32Texture8FastPerspectiveGouraudmono1516C,
    &Zi32Texture8FastPerspectiveOpacityGouraudmono1516C,
    &Zi32Texture8FastPerspectiveAddTransparency1516C,
    &Zi32Texture8FastPerspectiveSrcSubDestTransparency1516C,
    &Zi32Texture8FastPerspectiveDestSubSrcTransparency1516C,
    &Zi32Texture8FastPerspectiveAddVarTransparency1516C,
    &Zi32Texture8FastPerspectiveSrcSubDestVarTransparency1516C,
    &Zi32Texture8FastPerspectiveDestSubSrcVarTransparency1516C,
    &Zi32Texture8FastPerspectiveVarTransparency1516C,
    &Zi32Texture8FastPerspectiveVarTransparencyOpacity1516C,
    &Texture1516Linear1516C,
    &Texture1516LinearOpacity1516C,
    &Texture1516LinearGouraudmono1516C,
    &Texture1516LinearOpacityGouraudmono1516C,
    &Texture1516LinearAddTransparency1516C,
    &Texture1516LinearSrcSubDestTransparency1516C,
    &Texture1516LinearDestSubSrcTransparency1516C,
    &Texture1516LinearAddVarTransparencyGouraudmono1516C,
    &Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C,
    &Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C,
    &Texture1516LinearVarTransparencyGouraudmono1516C,
    &Texture1516LinearVarTransparencyOpacityGouraudmono1516C,
    &Texture1516FastPerspective1516C,
    &Texture1516FastPerspectiveOpacity1516C,
    &Texture1516FastPerspectiveGouraudmono1516C,
    &Texture1516FastPerspectiveOpacityGouraudmono1516C,
    &Texture1516FastPerspectiveAddTransparency1516C,
    &Texture1516FastPerspectiveSrcSubDestTransparency1516C,
    &Texture1516FastPerspectiveDestSubSrcTransparency1516C,
    &Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C,
    &Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C,
    &Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C,
    &Texture1516FastPerspectiveVarTransparencyGouraudmono1516C,
    &Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C,
    &Zi32Texture1516Linear1516C,
    &Zi32Texture1516LinearOpacity1516C,
    &Zi32Texture1516LinearGouraudmono1516C,
    &Zi32Texture1516LinearOpacityGouraudmono1516C,
    &Zi32Texture1516LinearAddTransparency1516C,
    &Zi32Texture1516LinearSrcSubDestTransparency1516C,
    &Zi32Texture1516LinearDestSubSrcTransparency1516C,
    &Zi32Texture1516LinearAddVarTransparencyGouraudmono1516C,
    &Zi32Texture1516LinearSrcSubDestVarTransparencyGouraudmono1516C,
    &Zi32Texture1516LinearDestSubSrcVarTransparencyGouraudmono1516C,
    &Zi32Texture1516LinearVarTransparencyGouraudmono1516C,
    &Zi32Texture1516LinearVarTransparencyOpacityGouraudmono1516C,
    &Zi32Texture1516FastPerspective1516C,
    &Zi32Texture1516FastPerspectiveOpacity1516C,
    &Zi32Texture1516FastPerspectiveGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveOpacityGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveAddTransparency1516C,
    &Zi32Texture1516FastPerspectiveSrcSubDestTransparency1516C,
    &Zi32Texture1516FastPerspectiveDestSubSrcTransparency1516C,
    &Zi32Texture1516FastPerspectiveAddVarTransparencyGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveSrcSubDestVarTransparencyGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveDestSubSrcVarTransparencyGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveVarTransparencyGouraudmono1516C,
    &Zi32Texture1516FastPerspectiveVarTransparencyOpacityGouraudmono1516C,
    &Texture32Linear32C,
    &Texture32LinearOpacity32C,
    &Texture32LinearGouraudmono32C,
    &Texture32LinearOpacityGouraudmono32C,
    &Texture32FastPerspective32C,
    &Texture32FastPerspectiveOpacity32C,
    &Texture32FastPerspectiveGouraudmono32C,
    &Texture32FastPerspectiveOpacityGouraudmono32C,
    &Zi32Texture32Linear32C,
    &Zi32Texture32LinearOpacity32C,
    &Zi32Texture32LinearGouraudmono32C,
    &Zi32Texture32LinearOpacityGouraudmono32C,
    &Zi32Texture32FastPerspective32C,
    &Zi32Texture32FastPerspectiveOpacity32C,
    &Zi32Texture32FastPerspectiveGouraudmono32C,
    &Zi32Texture32FastPerspectiveOpacityGouraudmono32C,
    &Texture32Linear24C,
    &Texture32LinearOpacity24C,
    &Texture32LinearGouraudmono24C,
    &Texture32LinearOpacityGouraudmono24C,
    &Texture32FastPerspective24C,
    &Texture32FastPerspectiveOpacity24C,
    &Texture32FastPerspectiveGouraudmono24C,
    &Texture32FastPerspectiveOpacityGouraudmono24C,
    &Zi32Texture32Linear24C,
    &Zi32Texture32LinearOpacity24C,
    &Zi32Texture32LinearGouraudmono24C,
    &Zi32Texture32LinearOpacityGouraudmono24C,
    &Zi32Texture32FastPerspective24C,
    &Zi32Texture32FastPerspectiveOpacity24C,
    &Zi32Texture32FastPerspectiveGouraudmono24C,
    &Zi32Texture32FastPerspectiveOpacityGouraudmono24C,
};
