// Stand-in for the scene files and the current scene until they are built. A load only keeps the
// scene's name (so the scenario sees a scene loaded), and any view of a loaded scene is found as a
// bare record with its identifier. The records the ambient sound reads (a view's ambient sounds,
// the scene's 3D sound sources) carry the fields it uses; tests fill them.
#pragma once

#include <cstdint>
#include <string>

struct WamSon;

// A sound source heard by a view.
struct WamBruitage {
  int32_t soundId = 0;       // the identifier of a WamSon
  float volume = 100.0f;     // percent
  WamSon* son = nullptr;     // linked by the ambient module when the view is entered
  WamBruitage* next = nullptr;
};

// A 3D sound source of the scene.
struct WamSon {
  int32_t id = 0;
  char name[16] = {};
  float x = 0.0f, y = 0.0f, z = 0.0f;
  int8_t chances[4] = {};    // percent
  char sounds[4][16] = {};   // file names; an empty one ends the list
  WamSon* next = nullptr;
};

struct WamVue {
  int32_t id = 0;
  WamBruitage* firstBruitage = nullptr;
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
// The scene's first 3D sound source, or null.
WamSon* ZorWam_GetFirstSon();
// Test control: a loaded scene of file name `name` (empty: none) with these sources, no view current.
void ZorWam_SetStandInScene(const std::string& name, WamSon* firstSon);
