// Stand-in for the driving through crossroads game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzleDriver_Init();
void PuzzleDriver_Start();
void PuzzleDriver_Continue();
void PuzzleDriver_Close();
