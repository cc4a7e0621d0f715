// Stand-in for the pong game until it is built: Init and Start enter its mode, and its first
// frame releases a waiting script and goes back to the panorama, as a game that ends at once.
#pragma once

void PuzzlePong_Init();
void PuzzlePong_Start();
void PuzzlePong_Continue();
void PuzzlePong_Close();
