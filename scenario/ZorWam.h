// Stand-in for the scene files and the current scene until they are built. A load only keeps the
// scene's name (so the scenario sees a scene loaded), and any view of a loaded scene is found as a
// bare record with its identifier.
#pragma once

#include <cstdint>
#include <string>

struct WamVue {
  int32_t id = 0;
};

// Loads a scene file; the stand-in keeps its name and gives true.
bool ZorWam_Load(const std::string& name);
bool ZorWam_IsLoaded();
// The scene's name, "Rien" when none is loaded.
std::string ZorWam_GetName();
// View `id` of the current place, or null.
WamVue* wam_cherche_vue_id(int id);
void ZorWam_SetCurrentVue(WamVue* vue);
WamVue* ZorWam_GetCurrentVue();
void ZorWam_EnableWarp(bool enable);
void ZorWam_EnableZoneName(const std::string& name, bool enable);
// Forgets the scene (shut-down, tests).
void wam_free();
