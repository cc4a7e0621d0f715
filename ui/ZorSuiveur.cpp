#include "ui/ZorSuiveur.h"

#include "app/StandIn.h"

namespace {
constexpr const char* kModule = "suiveurs";
}

void ZorSuiveur_Add(const std::string& text) { StandIn_Record(kModule, "ZorSuiveur_Add(" + text + ")"); }
void ZorSuiveur_Kill(const std::string& text) { StandIn_Record(kModule, "ZorSuiveur_Kill(" + text + ")"); }
void ZorSuiveur_Enable(const std::string& text) {
  StandIn_Record(kModule, "ZorSuiveur_Enable(" + text + ")");
}
void ZorSuiveur_Disable(const std::string& text) {
  StandIn_Record(kModule, "ZorSuiveur_Disable(" + text + ")");
}
void ZorSuiveur_Clear() { StandIn_Record(kModule, "ZorSuiveur_Clear()"); }
void ZorSuiveur_SetSprBank(const std::string& path) {
  StandIn_Record(kModule, "ZorSuiveur_SetSprBank(" + path + ")");
}
