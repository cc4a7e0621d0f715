// Stand-in for the followers until they are built: each command is recorded.
#pragma once

#include <string>

void ZorSuiveur_Add(const std::string& text);
void ZorSuiveur_Kill(const std::string& text);
void ZorSuiveur_Enable(const std::string& text);
void ZorSuiveur_Disable(const std::string& text);
void ZorSuiveur_Clear();
void ZorSuiveur_SetSprBank(const std::string& path);
