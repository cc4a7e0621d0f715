// Stand-in for the crossing roads game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzleFrogger_Init();
void PuzzleFrogger_Start();
void PuzzleFrogger_Continue();
void PuzzleFrogger_Close();
