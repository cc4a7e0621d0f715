// Stand-in for the towers of Hanoi game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzleHanoi_Init();
void PuzzleHanoi_Start();
void PuzzleHanoi_Continue();
void PuzzleHanoi_Close();
