#include "ui/ZorSpr.h"

#include "app/Format.h"
#include "app/StandIn.h"

namespace {
SprBankHandle g_pleinEcran;
}

SprBankHandle ZorSpr_OpenBank(const std::string& path) {
  StandIn_Record("sprites", "ZorSpr_OpenBank(" + path + ")");
  return {};
}

void ZorSpr_CloseBank(const SprBankHandle& handle) {
  StandIn_Record("sprites", "ZorSpr_CloseBank(" + handle + ")");
}

void ZorSpr_InitSpfVue(int vue, int n) {
  StandIn_Record("sprites", FormatText("ZorSpr_InitSpfVue(%d, %d)", vue, n));
}

SprBankHandle& ZorSpr_PleinEcran() { return g_pleinEcran; }
