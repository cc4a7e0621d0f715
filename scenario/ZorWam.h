// The current scene: loads the scene file the game is in, resolves its names against the name
// table, keeps the current view and the scenario's VUE and LASTVUE in step, and enables and
// disables click zones.
#pragma once

#include <memory>
#include <string>

#include "scenario/wam.h"

// A zone's kind is raised by this while the scenario has it disabled.
inline constexpr int32_t kZoneDisabled = 88888;

// Loads a scene file of the scene folder; a file that cannot be loaded is fatal (error 8).
bool ZorWam_Load(const std::string& name);
// The same for the scene of that file already read (a save's check read it): a null one is read.
bool ZorWam_LoadScene(const std::string& name, std::unique_ptr<WamScene> scene);
bool ZorWam_IsLoaded();
// The name last given to ZorWam_Load, "Rien" when none.
std::string ZorWam_GetName();
// The name of the last scene that loaded.
std::string ZorWam_GetLoadedName();
// The sound-position file of a scene: "Coord" + the name less its extension + ".txt".
std::string ZorWam_CoordFileName(const std::string& name);
// View `id` of the current place, or null (with the reader's warning when no scene is loaded).
WamVue* ZorWam_FindVue(int id);
void ZorWam_SetCurrentVue(WamVue* vue);
WamVue* ZorWam_GetCurrentVue();
// The scene's first 3D sound source, or null.
WamSon* ZorWam_GetFirstSon();
void ZorWam_ResolvePersos();
void ZorWam_ResolveZones();

bool ZorWam_IsZoneEnabled(const WamZclic* zone);
bool ZorWam_EnableZoneName(const std::string& name, bool enable);
bool ZorWam_EnableWarp(bool enable);
bool ZorWam_EnableZoneVue(int vue, int zone, bool enable);
bool ZorWam_EnableZoneVueType(int vue, int zone, int kind, bool enable);
// A load's zones, each visited once: every zone of the place enabled, then each set as the table of
// zone states says (enabled when it has no row).
void ZorWam_EnableAllZones();
void ZorWam_ApplyZoneTable();

// Goes to view `number` of scene file `name`, with a move when the current view has a destination
// for it, else at once.
void ZorWam_GotoWamVue(const std::string& name, int number);

// Installs a scene built in memory under `name` (tests), the same as a load without the file.
void ZorWam_InstallScene(const std::string& name, std::unique_ptr<WamScene> scene);
