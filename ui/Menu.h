// Stand-in for the menus until they are built. The start-up logos end at once and start a new game
// as the start page does for the first profile (chapter 0, the panorama mode, the scenario's
// start); the menus close at once into the panorama and resume the script.
#pragma once

bool Menu_Logos();
void Menu_EndLogos();
bool Menu_Continue();
void Menu_EndMenus();
void Menu_Escape();
void Menu_InitCredits();
