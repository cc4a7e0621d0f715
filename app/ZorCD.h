// Disc drives and disc switching: the game's editions keep their data on discs (three CDs, or one
// DVD with two faces) or in folders of the installation (FLA). Each disc carries a marker file;
// Menu_TestChangeCD points the disc root at the place where the needed disc lies, and when no drive
// holds it shows the disc-change page and waits in ChangeCDLoop until the player inserts it.
//
// Drives are folders: the "Disc=" lines of the settings file, in order, else the mount points of
// the iso9660 and udf file systems, in mount order; at most ten.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/CString.h"

inline constexpr int kZorCDMaxDrives = 10;

// Takes the "Disc=" lines of the settings file's text, which start-up reads once.
void ZorCD_SetSettings(const std::string& settings);
// Fills the drive table (each root ends with '/'): the settings' drives, else the mounted discs.
void ZorCD_ListDrives();
const std::vector<CString>& ZorCD_GetDrives();
// The root of the first drive on which root + name opens; empty when none.
CString ZorCD_FindFile(const CString& name);

// Makes the discs of `mask` current: bits 0-2 CDs 1-3 in the CD edition, the folder "cd<mask>\"
// in the FLA edition; the DVD edition wants the face of the configured face size.
void Menu_TestChangeCD(int mask);
// The modal wait for the needed disc: Escape or closing the window quits, any other key or a left
// press looks again.
void ChangeCDLoop();

// The discs last asked for (the last non-zero mask given to Menu_TestChangeCD).
int ZorCD_GetRequestedDiscs();
// 1 to 3 for a CD, 4 for the DVD; 0 before any was asked for.
int ZorCD_GetNeededDisc();
const CString& ZorCD_GetMarkerName();

// Tests: the list of mounted file systems (default "/proc/self/mounts"), a call at every pass of
// the wait loop, and the module back to its start.
void ZorCD_SetMountsFile(const std::string& path);
void ZorCD_SetLoopHook(std::function<void()> hook);
void ZorCD_Reset();
