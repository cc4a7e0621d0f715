// Stand-in for the menus until they are built. The start-up logos end at once and start a new game
// as the start page does for the first profile (chapter 0, the panorama mode, the scenario's
// start); the menus close at once into the panorama and resume the script.
#pragma once

#include <string>
#include <vector>

#include "app/CString.h"

bool Menu_Logos();
void Menu_EndLogos();
bool Menu_Continue();
void Menu_EndMenus();
void Menu_Escape();
void Menu_InitCredits();
// The video-skip request (set by the key listener when Escape or Space goes down in the video
// mode, consumed by the video player) and the count of Escapes the video player already used,
// which the key listener passes over. Kept as the module keeps them.
void Menu_SetVideoSkip(bool request);
bool Menu_GetVideoSkip();
void Menu_AddEscapeCount();
int Menu_GetEscapeCount();
void Menu_ResetEscapeCount();
// The start page's test mode (never set until the menus are built).
bool Menu_IsTestMode();
// The videos logos.txt names, in order: the first token of each line that is not empty and does
// not begin with "//".
std::vector<std::string> Menu_ReadLogos(const CString& text);

// The disc-change page (stand-in): the states the disc logic gives its elements (IMG_CDNEEDED,
// IMG_DVDNEEDED, CD_FOND, DVD512_FOND, DVD1024_FOND, DVDRETURN_FOND) are kept for tests, and the
// page is drawn as a plain screen naming the disc to insert.
void Menu_CdChangeShow(const char* element, bool shown);
bool Menu_CdChangeIsShown(const char* element);
void Menu_CdChangeSetFrame(int frame);  // IMG_CDNEEDED's frame: the CD to insert, from 0
int Menu_CdChangeGetFrame();
void Menu_CdChangeSetTooltips(bool on);
bool Menu_CdChangeGetTooltips();
// Draws the page onto the display's drawing surface (with the pointed element's tooltip or
// without) and flips; `marker` is the marker file of the wanted disc.
void Menu_CdChangeDraw(const char* marker, bool tooltip);
int Menu_CdChangeDrawCount();
void Menu_CdChangeReset();
