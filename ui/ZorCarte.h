// Stand-in for the map screen until it is built: it closes at once.
#pragma once

bool ZorCarte_Continue();
void ZorCarte_Close();
