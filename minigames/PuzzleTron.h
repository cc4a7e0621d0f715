// Stand-in for the light cycles game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzleTron_Init();
void PuzzleTron_Start();
void PuzzleTron_Continue();
void PuzzleTron_Close();
