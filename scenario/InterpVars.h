// The scenario's state: 300 named variables and 2048 numbered flags, the look-up of a variable by
// name, and the condition language of "/con", "/tim", "/ani" and "/puz" lines.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kInterpVarCount = 300;
inline constexpr int kInterpFlagCount = 2048;

extern int32_t Interp_Vars[kInterpVarCount];
extern int32_t Interp_Flags[kInterpFlagCount];

// Slot of a variable in Interp_Vars: its position in the name table's variables section (its
// leading identifier characters count). A missing name is fatal.
int Interp_GetIdVariable(std::string_view name);

// Evaluates the condition that starts at `text` (everything before the first "(" is skipped),
// reading no further than `end`. The position of the CR or LF that ends the line when it holds,
// null when it does not.
const char* Interp_TestCondition(const char* text, const char* end);
// The right-hand value of one comparison with variable `slot`, read from `value` (up to `end`);
// it may refresh the compared variable first. `group` is the text after the group's "(", from
// which a comparison of FLAG takes its flag number.
int32_t Interp_EvalValue(const char* value, const char* end, int slot, const char* group = nullptr);

// The variables the system itself reads or writes. Their slots are looked up by name (and kept
// until the name table changes); a name missing from the table is fatal when it is used.
enum class InterpVar : int {
  kChapter, kVue, kLastVue, kArriveeVue, kDepartVue, kAbortDepart, kClicZone, kClicPerso,
  kClicObjet, kSujet, kObjetEnMain, kSacados, kFlag, kNextVue, kNextWarpInvalide, kPsychoMove,
  kAngleWarpX, kAngleWarpY, kLimiteAngleWarpX, kLimiteAngleWarpXMin, kLimiteAngleWarpXMax,
  kLimiteAngleWarpY, kTestTime1, kTestTime2, kTime1, kTime2, kRnd, kRandom, kGameOver, kExit,
  kCredits, kTestSpecialEvent, kSpecialEventDone, kPlayerName, kLoading, kMonde, kTangageWarp,
  kSprPleinEcran, kNumFrameVideo, kTestTimerVideo, kFlagRecalage, kNumFrameObjet, kNumFramePerso,
  kDeposeObj, kVueAngles, kCinema, kChangeWam,
  kCount
};
// Names of the variables above, in that order.
extern const char* const kInterpSystemVariables[static_cast<int>(InterpVar::kCount)];
// The mini-games' result variables.
extern const char* const kInterpPuzzleVariables[29];

int Interp_Slot(InterpVar var);
int32_t Interp_GetVar(InterpVar var);
void Interp_SetVar(InterpVar var, int32_t value);

// Names compare without regard to ASCII case.
bool EqualNames(std::string_view a, std::string_view b);
// Reads a decimal integer at `p` (not past `end`): spaces and tabs skipped, an optional sign when
// `signAllowed`, digits up to the first other character; saturates at the 32-bit range; 0 when
// there is no digit. `next` (optional) receives the position after what was read.
int32_t Interp_ReadInt(const char* p, const char* end, bool signAllowed, const char** next = nullptr);
