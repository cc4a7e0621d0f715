// Stand-in for the side-scrolling shooter game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzleDefender_Init();
void PuzzleDefender_Start();
void PuzzleDefender_Continue();
void PuzzleDefender_Close();
