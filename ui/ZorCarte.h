// Stand-in for the map screen until it is built: it closes at once.
#pragma once

// Opens the map screen (the stand-in only records it).
void ZorCarte_Start();
bool ZorCarte_Continue();
void ZorCarte_Close();
