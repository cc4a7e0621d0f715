/*
 * Puts a scene in place and keeps navigation, scenario variables and click zones in agreement with
 * it. After a load the navigation points at the scene's first place and names are turned into
 * table numbers, before sounds and the puzzle interface follow. Zone changes pass through one rule
 * that alters the zone's kind and records the state in the navigation's table together. A trip to
 * another view either happens at once or is only prepared here, to be finished by ZorWarp_continue
 * once the camera's turn is done.
 */
#include "scenario/ZorWam.h"

#include "app/CString.h"
#include "app/Format.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "media/ZorBruitages.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "scenario/InterpVars.h"
#include "scenario/Z3d.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorSpr.h"

namespace {

// Set before the load is tried, so after a failure it names the scene asked for, while
// g_loadedName still names the one that was entered.
std::string g_currentName;
std::string g_loadedName;

// After a scene change: the place, and no view, zones or pending move into the old scene.
void EnterScene(const std::string& name) {
  g_loadedName = name;
  // The navigation lets go of the old scene's pointers before it is given the new place.
  ZorNav_ForgetScene();
  WamScene* scene = wam_scene();
  ZorNav_State().currentLieu = scene ? scene->firstLieu : nullptr;
  ZorWam_ResolvePersos();
  ZorWam_ResolveZones();
  ZorNav_ClearZoneTable();
}

// The enable or disable rule for one zone of view `vue`.
void SetZone(WamZclic* z, int32_t vue, bool enable) {
  // A disabled zone carries its kind plus 88888: kind 2 becomes 88890 and comes back as 2. The
  // tests on the present kind make a repeated call harmless, since the amount is not added or
  // taken twice. The table must be given the plain kind, hence the subtraction before its call and
  // the addition after it.
  if (enable) {
    if (z->kind >= kZoneDisabled) {
      z->kind -= kZoneDisabled;
      ZorNav_SetZoneState(z->number, z->kind, vue, 1);
    }
  } else if (z->kind < kZoneDisabled) {
    ZorNav_SetZoneState(z->number, z->kind, vue, 0);
    z->kind += kZoneDisabled;
  }
}

WamLieu* FirstLieu() {
  WamScene* scene = wam_scene();
  return scene ? scene->firstLieu : nullptr;
}

// Sets the zones numbered `zone` in view `vue`, or just those of `*kind` when `kind` is not null.
// Several zones may share the number and all of them in the view are set. False when nothing
// matched.
bool EnableInVue(int vue, int zone, const int* kind, bool enable) {
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next) {
    if (v->id != vue) continue;
    bool matched = false;
    for (WamZclic* z = v->firstZclic; z; z = z->next) {
      if (z->number != zone) continue;
      // Compares the kind without the disabled mark, so that a disabled zone can be found and
      // enabled again.
      if (kind && (z->kind >= kZoneDisabled ? z->kind - kZoneDisabled : z->kind) != *kind) continue;
      SetZone(z, v->id, enable);
      matched = true;
    }
    if (matched) return true;
  }
  return false;
}

}  // namespace

std::string ZorWam_CoordFileName(const std::string& name) {
  // Names shorter than an extension keep all their characters.
  const std::string base = name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
  // "Plage.wam" gives "CoordPlage.txt"; a name of exactly four characters leaves "Coord.txt".
  return "Coord" + base + ".txt";
}

bool ZorWam_Load(const std::string& name) { return ZorWam_LoadScene(name, nullptr); }

// The old scene's sounds are closed before the scene is replaced, and the new ones are opened
// after EnterScene has set the place and the names. On a refused file the error box is raised and
// false returned, without entering anything.
bool ZorWam_LoadScene(const std::string& name, std::unique_ptr<WamScene> scene) {
  ZorBruitages_CloseWarp();
  g_currentName = name;
  if (scene) {
    wam_install(std::move(scene));
  } else {
    const CString path = ZorFile_GetWamPath(CString(name));
    std::string refusal;
    if (!wam_load_game(path, &refusal)) {
      ZorError_FatalBoxNumber(8, FormatText("ZorWam_Load(): Can't load WAM : %s : %s", path.c_str(), refusal.c_str()));
      return false;
    }
  }
  EnterScene(name);
  ZorBruitages_InitWam(CString(ZorWam_CoordFileName(name)));
  SprBankHandle& bank = ZorSpr_PleinEcran();
  if (!bank.empty()) {
    // A full-screen sprite left by the old scene must not cover the new one; its variable goes
    // back to 0 with it.
    Interp_SetVar(InterpVar::kSprPleinEcran, 0);
    ZorSpr_CloseBank(bank);
    bank.clear();
  }
  ZorBruitages_LoadWamS3d();
  ZorPuzzle_ReloadInterface();
  return true;
}

// Unlike ZorWam_LoadScene this leaves sounds, the full-screen sprite and the puzzle interface
// alone. Without a scene the navigation is emptied and no loaded name remains.
void ZorWam_InstallScene(const std::string& name, std::unique_ptr<WamScene> scene) {
  g_currentName = name;
  wam_install(std::move(scene));
  if (wam_scene()) {
    EnterScene(name);
  } else {
    ZorNav_ForgetScene();
    g_loadedName.clear();
  }
}

bool ZorWam_IsLoaded() { return wam_scene() != nullptr; }

std::string ZorWam_GetName() { return g_currentName.empty() ? std::string("Rien") : g_currentName; }

std::string ZorWam_GetLoadedName() { return g_loadedName; }

WamVue* ZorWam_FindVue(int id) { return wam_cherche_vue_id(ZorNav_State().currentLieu, id); }

void ZorWam_SetCurrentVue(WamVue* vue) {
  if (!vue) {
    ZorError_Warning("ZorWam_SetCurrentVue(NULL)");
    ZorError_FatalBoxNumber(9);
    return;
  }
  ZorNavState& nav = ZorNav_State();
  // LASTVUE must be taken before the current view is replaced; it is 0 when there was none.
  Interp_SetVar(InterpVar::kLastVue, nav.currentVue ? nav.currentVue->id : 0);
  nav.currentVue = vue;
  Interp_SetVar(InterpVar::kVue, vue->id);
}

WamVue* ZorWam_GetCurrentVue() { return ZorNav_State().currentVue; }

WamSon* ZorWam_GetFirstSon() {
  WamScene* scene = wam_scene();
  return scene ? scene->firstSon : nullptr;
}

// The kind chooses the name table: 1 characters, 2 objects, 3 click zones. Other kinds keep the
// index they have.
void ZorWam_ResolvePersos() {
  WamScene* scene = wam_scene();
  if (!scene) return;
  for (WamPerso* p = scene->firstPerso; p; p = p->next) {
    switch (p->kind) {
      case 1:
        p->nameIndex = DefName_GetIdName(kDefPersonnages, p->name);
        break;
      case 2:
        p->nameIndex = DefName_GetIdName(kDefObjets, p->name);
        break;
      case 3:
        p->nameIndex = DefName_GetIdName(kDefZonesClic, p->name);
        break;
      default:
        break;
    }
  }
}

void ZorWam_ResolveZones() {
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next)
    for (WamZclic* z = v->firstZclic; z; z = z->next)
      if (z->kind == 3) z->number = DefName_GetIdName(kDefZonesClic, z->name);
}

bool ZorWam_IsZoneEnabled(const WamZclic* zone) { return zone && zone->kind < kZoneDisabled; }

bool ZorWam_EnableZoneName(const std::string& name, bool enable) {
  bool found = false;
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next)
    for (WamZclic* z = v->firstZclic; z; z = z->next)
      if (name == z->name) {
        SetZone(z, v->id, enable);
        found = true;
      }
  return found;
}

// Sets all zones of the current view, found again in the place by its id. False without a current
// view, when the place does not hold it, or when it has no zones.
bool ZorWam_EnableWarp(bool enable) {
  WamVue* current = ZorNav_State().currentVue;
  if (!current) return false;
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next) {
    if (v->id != current->id) continue;
    if (!v->firstZclic) return false;
    for (WamZclic* z = v->firstZclic; z; z = z->next) SetZone(z, v->id, enable);
    return true;
  }
  return false;
}

bool ZorWam_EnableZoneVue(int vue, int zone, bool enable) { return EnableInVue(vue, zone, nullptr, enable); }

bool ZorWam_EnableZoneVueType(int vue, int zone, int kind, bool enable) {
  return EnableInVue(vue, zone, &kind, enable);
}

void ZorWam_EnableAllZones() {
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next)
    for (WamZclic* z = v->firstZclic; z; z = z->next) SetZone(z, v->id, true);
}

void ZorWam_ApplyZoneTable() {
  WamLieu* lieu = FirstLieu();
  for (WamVue* v = lieu ? lieu->firstVue : nullptr; v; v = v->next)
    for (WamZclic* z = v->firstZclic; z; z = z->next) {
      // The table is asked with the plain kind because SetZone records states under it.
      const int32_t kind = z->kind >= kZoneDisabled ? z->kind - kZoneDisabled : z->kind;
      SetZone(z, v->id, ZorNav_TestZoneState(z->number, kind, v->id));
    }
}

// The current view's destinations are searched by view number alone. Without a match the scene is
// loaded and the view entered now. With one, scene and number are left in pendingScene and
// pendingVue, and the load waits until moveDone is set, here or at the end of the turn.
void ZorWam_GotoWamVue(const std::string& name, int number) {
  ZorNavState& nav = ZorNav_State();
  nav.departVue = 0;
  WamDestination* found = nullptr;
  if (nav.currentVue)
    for (WamDestination* d = nav.currentVue->firstDestination; d && !found; d = d->next)
      if (d->targetId == number) found = d;
  if (!found) {
    if (!ZorWam_Load(name)) return;
    WamVue* vue = wam_cherche_vue_id(nav.currentLieu, number);
    if (!vue) {
      // The change would leave no view current.
      ZorError_Warning("ZorWarp_continue(): load wam %s : vue %d introuvable!", name.c_str(), number);
      ZorError_FatalBoxNumber(8);
      return;
    }
    ZorWam_SetCurrentVue(vue);
    ZorWarp_LoadVue(vue, true);
    ZorWarp_CentreCurseurOS();
    return;
  }
  nav.departVue = nav.currentVue->id;
  if (const WamVue* destination = wam_cherche_vue_id(nav.currentLieu, found->targetId))
    ZorSpr_InitSpf(nav.currentVue, destination);
  nav.pendingScene = name;
  nav.pendingVue = number;
  // Stands for "no angle": if nothing below replaces it, the last test decides on it whether there
  // is a turn at all.
  float startYaw = 999.0f, startPitch = 999.0f;
  if (found->absolute) {
    startYaw = found->startYaw;
    startPitch = found->startPitch;
    nav.arrivalYaw = found->arrivalYaw;
    nav.arrivalPitch = found->arrivalPitch;
    nav.autoTurnRunning = ZorWarp_InitRecalage(startYaw, startPitch);
    if (!nav.autoTurnRunning) nav.moveDone = true;
    return;
  }
  // A start yaw above the mark means the destination gives none: the camera then turns to the zone
  // under the centre, if there is one.
  if (found->startYaw > kWamNoAngle) {
    if (nav.zoneUnderCentre) z3d_angles_zone(nav.zoneUnderCentre, &startYaw, &startPitch);
  } else {
    startYaw = found->startYaw;
    startPitch = found->startPitch;
  }
  // Without an arrival angle of its own, the next view is entered facing the way the camera left.
  if (found->arrivalYaw > kWamNoAngle) {
    nav.arrivalYaw = startYaw;
    nav.arrivalPitch = startPitch;
  } else {
    nav.arrivalYaw = found->arrivalYaw;
    nav.arrivalPitch = found->arrivalPitch;
  }
  if (startYaw < kWamNoAngle) {
    nav.autoTurnRunning = ZorWarp_InitRecalage(startYaw, startPitch);
    // False means there is nothing to turn, so no later step would report the move as done.
    if (!nav.autoTurnRunning) nav.moveDone = true;
  } else {
    nav.autoTurnRunning = false;
    nav.moveDone = true;
  }
}
