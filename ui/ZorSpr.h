// Stand-in for the sprite banks until they are built: no bank opens (the handle is empty).
#pragma once

#include <string>

using SprBankHandle = std::string;

SprBankHandle ZorSpr_OpenBank(const std::string& path);
void ZorSpr_CloseBank(const SprBankHandle& handle);
void ZorSpr_InitSpfVue(int vue, int n);
// The full-screen picture bank drawn over the view (empty when none).
SprBankHandle& ZorSpr_PleinEcran();
