// Stand-in for save and load until they are built.
#pragma once

void Interp_QuickSave(int n);
void Interp_QuickLoad(int n);
