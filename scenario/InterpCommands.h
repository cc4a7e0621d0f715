// The scenario's commands: one parenthesised group of a set line, a command sent by another module
// or a deferred command. The name is a variable; the command keywords are variable names too, and
// a keyword is recognised by its slot, tested in a fixed order. Any other name is a plain
// assignment.
#pragma once

inline constexpr int kInterpKeywordCount = 84;
// The keywords in their test order.
extern const char* const kInterpKeywords[kInterpKeywordCount];

// Executes the group at `p` (everything before the first "(" on the line is skipped), reading no
// further than `end`. Gives the position after the CR that ends the line, the empty text when
// nothing more is to run (EXIT, LOAD), the position just before the new chapter's first label
// (CHAPTER), or null when the line has no group.
const char* SetVariables(const char* p, const char* end);

// The yaw and pitch (radians) kept for the arrival angles and the auto-turn.
float Interp_GetStoredYaw();
float Interp_GetStoredPitch();
void Interp_SetStoredAngles(float yaw, float pitch);
// The waiting-for-the-auto-turn flag, and the flag and animation that WAITFORFLAG and
// WAITFORFINANIMP/O recorded (-1 when none).
bool Interp_IsWaitingForRecalage();
void Interp_SetWaitingForRecalage(bool waiting);
int Interp_GetWaitFlag();
int Interp_GetWaitAnimId();
int Interp_GetWaitAnimNumber();
void Interp_ClearWaitRecords();
// Forgets what the commands kept from a game: the stored angles, the wait for the auto-turn and the
// wait records (a new game starts from none).
void Interp_ResetCommands();
