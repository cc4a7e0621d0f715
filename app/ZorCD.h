// Stand-in for the disc drives until they are built: no disc is asked for.
#pragma once

void Menu_TestChangeCD(int disc);
