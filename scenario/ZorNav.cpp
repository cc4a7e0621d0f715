/*
 * Turns a click on a panorama zone into a move, and remembers that move so that it can be taken up
 * again from a save. A click first runs the scenario's condition blocks, which may refuse it or
 * change the scene; then the zone's kind leads to another view, to a link towards another scene,
 * or to the puzzles. A move begins with a turn, and either autoTurnRunning or moveDone tells the
 * rest of the game how far it has come. The state is one shared object that others read and write
 * through ZorNav_State(). A separate table records which zones the scenario has switched on or
 * off.
 */
#include "scenario/ZorNav.h"

#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/Z3d.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorInterfaceJeu.h"

namespace {

ZorNavState g_state;
// At most one row for each zone, kind and view taken together.
std::vector<ZoneStateRow> g_zoneTable;
bool g_zoneTableFullReported = false;

// The turn towards `start`; no turn needed means the move is done at once.
void TurnTo(float yaw, float pitch) {
  g_state.autoTurnRunning = ZorWarp_InitRecalage(yaw, pitch);
  if (!g_state.autoTurnRunning) g_state.moveDone = true;
}

void ZoomIfAsked() {
  if (g_state.zoom) ZorWarp_SetZoom(200.0f, 45.0f);
}

}  // namespace

ZorNavState& ZorNav_State() { return g_state; }
bool ZorNav_IsAutoTurnRunning() { return g_state.autoTurnRunning; }

void ZorNav_MainInit() {
  g_state = ZorNavState{};
  ZorNav_ClearZoneTable();
}

void ZorNav_MainClose() { ZorNav_ForgetScene(); }

// Drops the pointers into the scene, which must not be followed once it is freed, and both walks,
// which refer to its zones.
void ZorNav_ForgetScene() {
  g_state.currentVue = nullptr;
  g_state.currentLieu = nullptr;
  g_state.zones = nullptr;
  g_state.zoneUnderCentre = nullptr;
  g_state.nextVue = nullptr;
  g_state.walk = ZorNavWalk{};
  g_state.resumeWalk = ZorNavWalk{};
}

void ZorNav_GereClicZone() {
  // The click is only tested here, not used up: it stays pending while a panel is open.
  if (!g_state.clickPending || ZorInterfaceJeu_IsChooseSujetOpen() || ZorInterfaceJeu_IsInventaireOpen()) return;
  WamZclic* zone = g_state.zoneUnderCentre;
  if (!zone) return;
  // With a slot clicked, the zone is only reported to the scenario: no blocks run from here and no
  // move starts.
  if (g_state.clickedSlot != -1) {
    Interp_SetVar(InterpVar::kClicZone, zone->number);
    return;
  }
  // The condition blocks may load a scene or change the view: keep what the move needs.
  const int32_t kind = zone->kind;
  const int32_t number = zone->number;
  float centreYaw, centrePitch;
  z3d_angles_zone(zone, &centreYaw, &centrePitch);
  const WamVue* vueBefore = g_state.currentVue;
  const WamScene* sceneBefore = wam_scene();
  // The blocks see where the player is about to go, and only while they run: the variable is 0
  // again right after.
  if (kind == 1 || kind == 2) Interp_SetVar(InterpVar::kDepartVue, number);
  Interp_RunConBlocks();
  Interp_SetVar(InterpVar::kDepartVue, 0);
  // A block refuses the move by setting kAbortDepart or by clearing the click.
  if (Interp_GetVar(InterpVar::kAbortDepart) != 0 || !g_state.clickPending) return;
  // Past this point `zone` is used again. In another scene or view it may no longer exist, so the
  // click ends here.
  if (wam_scene() != sceneBefore || g_state.currentVue != vueBefore) return;
  // Set after the blocks have run, so they see this number at their next run, not during this one.
  if (kind > 2 && kind < kZoneDisabled) Interp_SetVar(InterpVar::kClicZone, number);
  if (kind == 1)
    ZorNav_GoDestination(zone);
  else if (kind == 2)
    ZorNav_ClicLien(zone);
  else
    ZorPuzzle_CheckZone(number);
}

void ZorNav_GoDestination(WamZclic* zone) {
  if (!zone) return;
  g_state.walk = ZorNavWalk{};
  const int32_t asked = Interp_GetVar(InterpVar::kNextVue);
  // The scenario has chosen the next view itself: nextVue is kept as it stands, and the request is
  // used up so that it serves one move.
  if (asked != 0) {
    Interp_SetVar(InterpVar::kNextVue, 0);
  } else {
    g_state.nextVue = wam_cherche_vue_id(g_state.currentLieu, zone->number);
  }
  float centreYaw, centrePitch;
  z3d_angles_zone(zone, &centreYaw, &centrePitch);
  // No view to go to: the camera only turns to the zone. TurnTo() is not used, as it could mark a
  // move as done.
  if (!g_state.nextVue) {
    g_state.autoTurnRunning = ZorWarp_InitRecalage(centreYaw, centrePitch);
    return;
  }
  g_state.walk = {zone->number, 1, asked};
  // 999 stands for "no destination matched" and is tested after the loop.
  float startYaw = 999.0f, startPitch = 999.0f;
  for (WamDestination* d = g_state.currentVue ? g_state.currentVue->firstDestination : nullptr; d; d = d->next) {
    if (d->targetId != zone->number) continue;
    if (d->absolute) {
      startYaw = d->startYaw;
      startPitch = d->startPitch;
      g_state.arrivalYaw = d->arrivalYaw;
      g_state.arrivalPitch = d->arrivalPitch;
    } else {
      // An angle above kWamNoAngle means none was given. With a centre yaw of 0.5 and neither
      // angle given, the start is 0.5 and the arrival takes 0.5 from it.
      if (d->startYaw > kWamNoAngle) {
        startYaw = centreYaw;
        startPitch = centrePitch;
      } else {
        startYaw = d->startYaw;
        startPitch = d->startPitch;
      }
      if (d->arrivalYaw > kWamNoAngle) {
        g_state.arrivalYaw = startYaw;
        g_state.arrivalPitch = startPitch;
      } else {
        g_state.arrivalYaw = d->arrivalYaw;
        g_state.arrivalPitch = d->arrivalPitch;
      }
      ZoomIfAsked();
    }
    TurnTo(startYaw, startPitch);
  }
  // Without a destination entry, the camera faces the zone's centre and arrives looking the same
  // way.
  if (startYaw == 999.0f) {
    startYaw = centreYaw;
    startPitch = centrePitch;
    ZoomIfAsked();
    TurnTo(startYaw, startPitch);
    g_state.arrivalYaw = startYaw;
    g_state.arrivalPitch = startPitch;
  }
}

void ZorNav_ClicLien(WamZclic* zone) {
  if (!zone || !g_state.currentLieu || !g_state.currentVue) return;
  g_state.walk = ZorNavWalk{};
  for (WamLien* l = g_state.currentLieu->firstLien; l; l = l->next)
    if (l->sourceVue == g_state.currentVue->id && l->targetVue == zone->number) {
      const std::string wam = l->wam;  // the link dies with the scene, and the zone with it
      const int32_t number = zone->number;
      ZorWam_GotoWamVue(wam, l->targetVue);
      // A move only when the scene waits for the turn; otherwise it is entered already.
      if (!g_state.pendingScene.empty()) g_state.walk = {number, 2, Interp_GetVar(InterpVar::kNextVue)};
      // Leaves at once: the loop cannot go on from a link that may have been freed.
      return;
    }
}

// A walk counts only while the turn runs or the move waits to be carried out. The pointer is to
// the live record, which the next click overwrites: copy it to keep it.
const ZorNavWalk* ZorNav_WalkUnderWay() {
  return g_state.walk.kind != 0 && (g_state.autoTurnRunning || g_state.moveDone) ? &g_state.walk : nullptr;
}

void ZorNav_EndWalk() { g_state.walk = ZorNavWalk{}; }

// Only notes the request; ZorNav_ResumeWalk() carries it out when the game is ready.
void ZorNav_ResumeWalkInVue(int32_t vue, const ZorNavWalk& walk) {
  g_state.resumeVue = vue;
  g_state.resumeWalk = walk;
}

void ZorNav_ResumeWalk() {
  if (g_state.resumeWalk.kind == 0) return;
  const int32_t vue = g_state.resumeVue;
  const ZorNavWalk walk = g_state.resumeWalk;
  if (g_state.autoTurnRunning || g_state.moveDone || !g_state.currentVue || g_state.currentVue->id != vue) {
    // The game went on elsewhere first (a block moved or loaded, or the player clicked).
    ZorDebug_Log("Marche de la sauvegarde abandonnee : zone %d de la vue %d", static_cast<int>(walk.zone),
                 static_cast<int>(vue));
    g_state.resumeWalk = ZorNavWalk{};
    return;
  }
  // Not ready yet: the request is kept, and a later call tries again.
  if (Interp_IsWaiting() || ZorMain_GetMode() != 3) return;
  // Cleared before acting, so that the walk is tried once even if its zone is not found.
  g_state.resumeWalk = ZorNavWalk{};
  WamZclic* zone = g_state.currentVue->firstZclic;
  // Blocks that ran at the click may have disabled the zone since: the move goes on all the same.
  while (zone && !(zone->number == walk.zone && (zone->kind == walk.kind || zone->kind == walk.kind + kZoneDisabled)))
    zone = zone->next;
  if (!zone) {
    ZorError_Warning("ZorNav_ResumeWalk() : pas de zone %d de type %d dans la vue %d, marche de la sauvegarde abandonnee",
                     static_cast<int>(walk.zone), static_cast<int>(walk.kind), static_cast<int>(vue));
    return;
  }
  ZorDebug_Log("Reprise de la marche de la sauvegarde : zone %d de la vue %d", static_cast<int>(walk.zone),
               static_cast<int>(vue));
  if (walk.kind == 1) {
    ZorNav_GoDestination(zone);
  } else {
    // The move's start faces the zone clicked, as under the centre at the click.
    g_state.zoneUnderCentre = zone;
    ZorNav_ClicLien(zone);
  }
}

void ZorNav_ClearZoneTable() {
  g_zoneTable.clear();
  g_zoneTableFullReported = false;
}

void ZorNav_SetZoneState(int32_t zone, int32_t kind, int32_t vue, int32_t state) {
  // A known zone is updated even when the table is full; only new rows are refused.
  for (ZoneStateRow& row : g_zoneTable)
    if (row.zone == zone && row.vue == vue && row.kind == kind) {
      row.state = state;
      return;
    }
  if (g_zoneTable.size() >= kZoneTableRows) {
    // Reported once until the table is cleared: a timer block may ask every frame.
    if (!g_zoneTableFullReported)
      ZorError_Warning("ZorNav_SetZoneState() : table des zones pleine (%zu), zone %d vue %d ignoree",
                       kZoneTableRows, static_cast<int>(zone), static_cast<int>(vue));
    g_zoneTableFullReported = true;
    return;
  }
  // The fields follow the order of ZoneStateRow, where the kind comes last, not that of the
  // parameters.
  g_zoneTable.push_back({zone, vue, state, kind});
}

bool ZorNav_TestZoneState(int32_t zone, int32_t kind, int32_t vue) {
  for (const ZoneStateRow& row : g_zoneTable)
    if (row.zone == zone && row.vue == vue && row.kind == kind) return row.state != 0;
  // A zone without a row counts as on, so the table needs rows only for zones the scenario has
  // touched.
  return true;
}

const std::vector<ZoneStateRow>& ZorNav_GetZoneTable() { return g_zoneTable; }
