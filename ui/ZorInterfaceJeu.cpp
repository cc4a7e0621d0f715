/*
 * Draws and steers the interface laid over the panorama, and moves the game into and out of the
 * inventory and the topic chooser. ZorInterfaceJeu_Continue picks the frame: the inventory first,
 * otherwise a bar still fading out, followed by the chooser or the followers. The functions share
 * one static state reached through S(), in which the hand's sprite goes together with the scenario
 * variable kObjetEnMain. Opening a mode saves the current game mode in a single field and closing
 * restores it, so one mode must be closed before the other opens. The inventory can be closed in
 * mid-frame, which InventoryFrame checks for before going on.
 */
#include "ui/ZorInterfaceJeu.h"

#include <vector>

#include "app/Clock.h"
#include "app/ZorDisplay.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSuiveur.h"

namespace {

constexpr int kBarSprite = 0;
constexpr int kArrowCursor = 29;
// Seconds between two fade steps; with steps of 0.2 a full fade takes five of them, about a tenth
// of a second.
constexpr double kFadeStep = 1.0 / 50.0;
constexpr float kFadeAmount = 0.2f;
constexpr double kCursorStep = 1.0 / 15.0;
// Actions from this value up draw no centre cursor, though its animation keeps running.
constexpr int kNoAction = 1000;

// The default values here are also what ZorInterfaceJeu_ResetGame copies back, so changing one
// changes how a game starts.
struct InterfaceState {
  SprBankHandle interfaceBank;
  SprBankHandle cursorBank;
  int cursorSprite = -1;
  SprBankHandle handBank;
  int handSprite = -1;
  int closeUpObject = -1;
  SprBankHandle closeUpBank;
  // Shared by the inventory and the chooser: opening one while the other is open would overwrite
  // the mode to return to.
  int previousMode = 0;
  bool inventoryOpen = false;
  bool chooserOpen = false;
  float barOpacity = 0.0f;
  double fadeStart = 0.0;
  // The animated centre cursor: the range of "Interface.spr" it cycles and the frame shown.
  int cursorFirst = 1;
  // The last frame of the cycle, itself shown before the animation goes back to cursorFirst.
  int cursorEnd = 8;
  int cursorFrame = 1;
  double cursorStart = 0.0;
};

InterfaceState& S() {
  static InterfaceState s;
  return s;
}

// Drops both pending clicks, so that the click that closed a mode is not acted on again by what
// runs next.
void ClearClicks() {
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
}

// Object id 0 stands for an empty hand, so the variable alone can empty it even while a sprite is
// still set.
bool HandEmpty() {
  const InterfaceState& s = S();
  return s.handBank.IsEmpty() || s.handSprite == -1 || Interp_GetVar(InterpVar::kObjetEnMain) == 0;
}

// The hand's checks before drawing it: false (and an empty hand) when there is nothing to draw.
bool HandReady() {
  // The scenario may have taken the object out of the inventory while it was held; clearing the
  // hand here brings the sprite and the variable back in step.
  if (HandEmpty() || !ZorInventaire_HasObjet(Interp_GetVar(InterpVar::kObjetEnMain))) {
    ZorInterfaceJeu_ClearObjetEnMain();
    return false;
  }
  return true;
}

// Does nothing without a close-up. The picture belongs to CDialogue and is shared with it, so its
// name is cleared along with its pixels; otherwise the name would stand for a picture that is
// gone.
void RemoveCloseUp() {
  InterfaceState& s = S();
  if (s.closeUpObject < 0) return;
  s.closeUpObject = -1;
  if (!s.closeUpBank.IsEmpty()) ZorSpr_CloseBank(s.closeUpBank);
  s.closeUpBank = SprBankHandle();
  CDialogue::GetFond().Free();
  CDialogue::ClearFondName();
}

// The sprite file comes from parameter 2 of the object's entry. Without one the function returns
// before touching the state, so the inventory stays on the normal view.
void ShowCloseUp(int object) {
  InterfaceState& s = S();
  const char* param = DefName_GetParamFromId(kDefObjets, object, 2);
  const std::string file = DefName_ParamText(param);
  if (file.empty()) {
    char name[kDefNameBufferSize];
    DefName_GetNameFromId(name, kDefObjets, object);
    // Most objects have no close-up: told for the record, not as a fault.
    ZorDebug_Log("ZorInterfaceJeu_Continue() : pas de gros plan pour l'objet %s", name);
    return;
  }
  s.closeUpObject = object;
  s.closeUpBank = ZorSpr_OpenBank(ZorFile_GetSprPath(CString(file)));
  CMipMapSurface& picture = CDialogue::GetFond();
  picture.Create(static_cast<uint32_t>(ZorDisplay_GetWidth()), static_cast<uint32_t>(ZorDisplay_GetHeight()),
                 CPixelFormat(PixelFormatId::B8G8R8), 0, 1);
  // The fresh picture holds nothing: the name of the one loaded before no longer stands for it.
  CDialogue::ClearFondName();
  CDialogue::LoadFond(ZorFile_GetMapPath("inventbig.jpg"));
}

// Combines the object in hand with another; nothing changes when a result names no object.
void Combine(int inHand, int other) {
  // A negative count means the two objects do not combine; 0 is a valid composition that uses up
  // both and gives nothing back.
  const int n = ZorInventaire_GetNbComposition(inHand, other);
  if (n < 0) return;
  // The results are all looked up before the first removal, so an unknown name among them leaves
  // both objects in the inventory.
  std::vector<int> results;
  for (int k = 0; k < n; ++k) {
    const int id = ZorInventaire_GetComposition(inHand, other, k);
    if (id < 0) return;
    results.push_back(id);
  }
  ZorInventaire_RemoveObjet(inHand);
  ZorInventaire_RemoveObjet(other);
  // An id of 0 is passed over as no object; the others are added after the removals, which have
  // made room in the list.
  for (int id : results)
    if (id != 0) ZorInventaire_AddObjet(id, DefName_GetParamIntFromId(kDefObjets, id));
  ZorInterfaceJeu_ClearObjetEnMain();
}

// The bar with its opacity over what the surface (locked, sprite target) holds.
void DrawBar(float opacity) {
  // The icons go first and the bar sprite after them, both at the same opacity, so they fade as
  // one.
  const InterfaceState& s = S();
  ZorInventaire_Aff(opacity);
  ZorSpr_AffCentre(s.interfaceBank, kBarSprite, ZorDisplay_GetWidth() / 2, ZorDisplay_GetHeight() - 45, opacity);
}

// One inventory frame, in a fixed order: draw, read the mouse, flip, run the scenario, then act on
// the clicks. The value in `hit` is an object id, -1 for nothing, or -2 for a right click above
// the bar or a chooser just opened.
void InventoryFrame() {
  InterfaceState& s = S();
  ZorNavState& nav = ZorNav_State();
  // a. The picture.
  ZorDisplay_LockSurface();
  CDirectDrawSurface& surface = *ZorDisplay_GetSurface();
  ZorSpr_SetSurface(surface);
  if (s.closeUpObject < 0) {
    ZorWarp_RenderVue(surface);
    // Set again after the view is rendered, so that the followers and the bar go to this surface
    // whatever target the rendering left.
    ZorSpr_SetSurface(surface);
    ZorSuiveur_Aff();
    DrawBar(s.barOpacity);
  } else {
    BlitSurface(surface, CDialogue::GetFond());
    ZorSpr_AffCentre(s.closeUpBank, 0, ZorDisplay_GetWidth() / 2, ZorDisplay_GetHeight() / 2, 1.0f);
  }
  // b. The cursor or the object in hand.
  const ZorWarpMouse& m = ZorWarp_Mouse();
  // If the held object has left the inventory, AffObjetEnMain clears the hand and draws nothing;
  // the cursor is back on the next frame.
  if (HandEmpty())
    ZorInterfaceJeu_AffCurseur();
  else
    ZorInterfaceJeu_AffObjetEnMain(m.cursorX, m.cursorY);
  // c. The mouse, the frame, the scenario.
  ZorDisplay_UnlockSurface();
  // Handled before the flip because hovering an object prints its name on this same surface. Over
  // a close-up the bar is not tested, so the hit is -1.
  const int hit = s.closeUpObject < 0 ? ZorInventaire_GereSouris() : -1;
  ZorDisplay_WindowFlip();
  Interp_GereFrame();
  // The scenario (GAMEOVER, a cut-scene) or a follower's topics may have closed the inventory.
  if (!s.inventoryOpen) return;
  // d. Right click: outside the bar it closes, on an object it shows its close-up.
  if (nav.rightClickPending) {
    nav.rightClickPending = false;
    if (hit == -2) {
      // Read before closing, since CloseInventaire empties the hand through ClearCurseur; the
      // object is then put back so that it can be used in the panorama.
      const int held = Interp_GetVar(InterpVar::kObjetEnMain);
      ZorInterfaceJeu_CloseInventaire();
      if (held != 0) ZorInterfaceJeu_SetObjetEnMain(held);
      Interp_RunConBlocks();
      return;
    }
    if (hit >= 0) {
      RemoveCloseUp();
      ShowCloseUp(hit);
    }
  }
  // e. Left click: takes, drops or combines.
  if (nav.clickPending) {
    nav.clickPending = false;
    const int inHand = Interp_GetVar(InterpVar::kObjetEnMain);
    if (s.closeUpObject >= 0) {
      // A left click on a close-up just dismisses it and leaves the hand as it is.
      RemoveCloseUp();
    } else if (inHand == 0) {
      if (hit >= 0) ZorInterfaceJeu_SetObjetEnMain(hit);
    } else if (hit == -1) {
      // Dropping empties the hand; the object never left the list, so its icon shows again in its
      // slot.
      ZorInterfaceJeu_ClearObjetEnMain();
    } else if (hit >= 0) {
      Combine(inHand, hit);
    }
  }
  // f. The mini-games' hooks.
  ZorPuzzle_Continue(ZorMain_GetMode());
  // The puzzle hook may have closed the inventory, and the bar must then not be brightened again.
  if (!s.inventoryOpen) return;
  // g. The bar fades in: exactly opaque on the fifth step.
  const double now = GetClockTime();
  // At most one step a frame. The level goes 0.2, 0.4, 0.6, 0.8; the next sum, about 1.0, is not
  // below 0.9 and becomes exactly 1. The half-step margin absorbs float rounding, which could
  // otherwise leave the bar just short of opaque.
  if (now - s.fadeStart > kFadeStep) {
    s.fadeStart = now;
    s.barOpacity = s.barOpacity + kFadeAmount < 1.0f - kFadeAmount / 2.0f ? s.barOpacity + kFadeAmount : 1.0f;
  }
}

// Takes the level down from wherever CloseInventaire left it, so a bar closed half-way through its
// fade-in starts from there. From 0.4 it goes to 0.2, then to exactly 0, which ends the calls from
// ZorInterfaceJeu_Continue.
void FadeOutFrame() {
  InterfaceState& s = S();
  const double now = GetClockTime();
  if (now - s.fadeStart > kFadeStep) {
    s.fadeStart = now;
    // Below one step it is gone: nothing is drawn at a level of 0.
    s.barOpacity = s.barOpacity - kFadeAmount > kFadeAmount / 2.0f ? s.barOpacity - kFadeAmount : 0.0f;
  }
  if (!(s.barOpacity > 0.0f)) return;
  ZorDisplay_LockSurface();
  ZorSpr_SetSurface(*ZorDisplay_GetSurface());
  DrawBar(s.barOpacity);
  ZorDisplay_UnlockSurface();
}

// Draws the view and the topics and flips by itself, then looks for a chosen topic; a negative one
// means that nothing was picked and the chooser stays open.
void ChooserFrame() {
  ZorDisplay_LockSurface();
  CDirectDrawSurface& surface = *ZorDisplay_GetSurface();
  ZorSpr_SetSurface(surface);
  ZorWarp_RenderVue(surface);
  ZorSpr_SetSurface(surface);
  ZorSujet_AffChooser();
  ZorInterfaceJeu_AffCurseur();
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
  const int32_t topic = ZorSujet_GereClic();
  if (topic < 0) return;
  // The topic is set and the chooser closed before the scenario runs, so the scenario starts in
  // the restored mode and may open another. CLICPERSO and the topic are reset afterwards, because
  // the scenario blocks may still test them.
  Interp_SetVar(InterpVar::kSujet, topic);
  ZorInterfaceJeu_CloseChooseSujet();
  ZorSujet_RunScenario();
  Interp_SetVar(InterpVar::kClicPerso, 0);
  Interp_SetVar(InterpVar::kSujet, -2);
  ZorNav_State().clickedSlot = -1;
}

// Adds the followers to the view already drawn and does not flip, unlike the two other frames.
void FollowersFrame() {
  ZorDisplay_LockSurface();
  ZorSpr_SetSurface(*ZorDisplay_GetSurface());
  ZorSuiveur_Aff();
  ZorDisplay_UnlockSurface();
}

}  // namespace

void ZorInterfaceJeu_InitModule() {
  ZorInterfaceJeu_MainInit();
  ZorInterfaceJeu_ResetGame();
}

// Banks, hand and close-up are left as they are, and the game mode is not set: the flags are
// cleared without going through the closing functions.
void ZorInterfaceJeu_ResetGame() {
  InterfaceState& s = S();
  const InterfaceState start;
  s.previousMode = start.previousMode;
  s.inventoryOpen = start.inventoryOpen;
  s.chooserOpen = start.chooserOpen;
  s.barOpacity = start.barOpacity;
  s.fadeStart = start.fadeStart;
  s.cursorFirst = start.cursorFirst;
  s.cursorEnd = start.cursorEnd;
  s.cursorFrame = start.cursorFrame;
  s.cursorStart = GetClockTime();
}

void ZorInterfaceJeu_MainInit() {
  InterfaceState& s = S();
  s.interfaceBank = ZorSpr_ReplaceBank(s.interfaceBank, ZorFile_GetSprPath("Interface.spr"));
  if (s.interfaceBank.IsEmpty())
    ZorError_Warning("ZorInterfaceJeu_MainInit() : pb ouverture spr de l'interface (%s).", s.interfaceBank.c_str());
}

// The close-up goes first, while its bank handle is still held.
void ZorInterfaceJeu_MainClose() {
  InterfaceState& s = S();
  RemoveCloseUp();
  if (!s.interfaceBank.IsEmpty()) ZorSpr_CloseBank(s.interfaceBank);
  s.interfaceBank = SprBankHandle();
  // The cursor's sprites came from the banks just closed: a later start must not draw through
  // a stale handle.
  s.cursorBank = SprBankHandle();
  s.cursorSprite = -1;
}

SprBankHandle ZorInterfaceJeu_GetSprBank() { return S().interfaceBank; }

// A second call is refused, since it would save mode 8 as the mode to return to. The hand is
// emptied, and the bar starts at 0 for InventoryFrame to fade in. The flag is set before the
// scenario blocks run, so they find the inventory open.
void ZorInterfaceJeu_OpenInventaire() {
  InterfaceState& s = S();
  if (s.inventoryOpen) {
    ZorError_Warning("ZorInterfaceJeu_OpenInventaire() : inventaire deja ouvert.");
    return;
  }
  s.previousMode = ZorMain_SetMode(8);
  ZorWarp_CentreCurseur();
  ZorInterfaceJeu_ClearObjetEnMain();
  ZorInterfaceJeu_SetCurseur(s.interfaceBank, kArrowCursor);
  s.inventoryOpen = true;
  s.barOpacity = 0.0f;
  s.fadeStart = GetClockTime();
  Interp_RunConBlocks();
}

// Leaves barOpacity alone: the bar fades out over the following frames. The hand is emptied too,
// through ClearCurseur, so a caller that wants to keep the object must read it first.
void ZorInterfaceJeu_CloseInventaire() {
  InterfaceState& s = S();
  if (!s.inventoryOpen) {
    ZorError_Warning("ZorInterfaceJeu_CloseInventaire() : inventaire deja ferme.");
    return;
  }
  ZorMain_SetMode(s.previousMode);
  RemoveCloseUp();
  ZorWarp_StopInertie();
  ZorInterfaceJeu_ClearCurseur();
  s.inventoryOpen = false;
  ClearClicks();
}

bool ZorInterfaceJeu_IsInventaireOpen() { return S().inventoryOpen; }

// Saves the mode in the same field as the inventory, which therefore has to be closed beforehand,
// as ZorInventaire_GereSouris does.
void ZorInterfaceJeu_OpenChooseSujet() {
  InterfaceState& s = S();
  if (s.chooserOpen) {
    ZorError_Warning("ZorInterfaceJeu_OpenChooseSujet() : la selection du sujet est deja ouvert.");
    return;
  }
  s.previousMode = ZorMain_SetMode(9);
  ZorWarp_CentreCurseur();
  ZorInterfaceJeu_SetCurseur(s.interfaceBank, kArrowCursor);
  s.chooserOpen = true;
}

void ZorInterfaceJeu_CloseChooseSujet() {
  InterfaceState& s = S();
  if (!s.chooserOpen) {
    ZorError_Warning("ZorInterfaceJeu_CloseChooseSujet() : la selection du sujet est deja fermee.");
    return;
  }
  ZorMain_SetMode(s.previousMode);
  ZorWarp_StopInertie();
  ZorInterfaceJeu_ClearCurseur();
  s.chooserOpen = false;
  ClearClicks();
}

bool ZorInterfaceJeu_IsChooseSujetOpen() { return S().chooserOpen; }

// An open inventory takes the whole frame. Otherwise the rest of its fade goes on beside the
// chooser or the followers.
void ZorInterfaceJeu_Continue() {
  InterfaceState& s = S();
  if (s.inventoryOpen) {
    InventoryFrame();
    return;
  }
  if (s.barOpacity > 0.0f) FadeOutFrame();
  if (s.chooserOpen)
    ChooserFrame();
  else
    FollowersFrame();
}

// An invalid sprite leaves the current cursor in place.
void ZorInterfaceJeu_SetCurseur(const SprBankHandle& bank, int sprite) {
  InterfaceState& s = S();
  if (!ZorSpr_IsValid(bank, sprite)) {
    // A bank whose file was refused was told so by its loader, the file named.
    if (!ZorSpr_RefusalTold(bank))
      ZorError_Warning("ZorInterfaceJeu_SetCurseur() : sprite curseur invalide (%s,%d).", bank.c_str(), sprite);
    return;
  }
  s.cursorBank = bank;
  s.cursorSprite = sprite;
}

void ZorInterfaceJeu_ClearCurseur() {
  InterfaceState& s = S();
  s.cursorBank = SprBankHandle();
  s.cursorSprite = -1;
  ZorInterfaceJeu_ClearObjetEnMain();
}

bool ZorInterfaceJeu_AffCurseur() {
  const InterfaceState& s = S();
  if (s.cursorBank.IsEmpty() || s.cursorSprite < 0) return false;
  const ZorWarpMouse& m = ZorWarp_Mouse();
  ZorSpr_Aff(s.cursorBank, s.cursorSprite, m.cursorX, m.cursorY, 1.0f);
  return true;
}

void ZorInterfaceJeu_AffCurseurCentre(int action, int kind) {
  ZorInterfaceJeu_AffCurseurZone(action, kind, ZorDisplay_GetWidth() / 2, ZorDisplay_GetHeight() / 2);
}

// Chooses a frame range from the kind and the action, draws the current frame, then advances it. A
// pair not listed keeps the current range: kind 2 with action 5, for instance, goes on with
// whatever was shown before.
void ZorInterfaceJeu_AffCurseurZone(int action, int kind, int x, int y) {
  InterfaceState& s = S();
  int first = s.cursorFirst, end = s.cursorEnd;
  if (kind == 0) {
    if (action == 1 || action == 2) {
      first = 1;
      end = 8;
    } else if (action >= 3) {
      first = 10;
      end = 21;
    }
  } else if (kind == 1) {
    first = 10;
    end = 21;
  } else if (action == 2) {
    first = 23;
    end = 27;
  } else if (action == 4 || action == 6) {
    first = 10;
    end = 21;
  }
  // The animation restarts when the range changes and not on each call; otherwise it would stay on
  // its first frame.
  if (first != s.cursorFirst || end != s.cursorEnd) {
    s.cursorFirst = first;
    s.cursorEnd = end;
    s.cursorFrame = first;
  }
  if (action < kNoAction) ZorSpr_AffCentre(s.interfaceBank, s.cursorFrame, x, y, 1.0f);
  const double now = GetClockTime();
  // The last frame is included: in the range 1 to 8, frame 8 is followed by 1, a cycle of eight
  // frames in a little over half a second.
  if (now - s.cursorStart >= kCursorStep) {
    s.cursorStart = now;
    s.cursorFrame = s.cursorFrame >= s.cursorEnd ? s.cursorFirst : s.cursorFrame + 1;
  }
}

// The object must be in the inventory and have a valid sprite; a refusal leaves the hand as it
// was. The sprite number stored with the object serves for both banks, the bar's icons and the
// hand's.
void ZorInterfaceJeu_SetObjetEnMain(int id) {
  InterfaceState& s = S();
  if (!ZorInventaire_HasObjet(id)) {
    ZorError_Warning("ZorInterfaceJeu_SetObjetEnMain() : id invalide (%d).", id);
    return;
  }
  const int sprite = ZorInventaire_GetSprObjet(id);
  const SprBankHandle bank = ZorInventaire_GetSprBankEnMain();
  if (!ZorSpr_IsValid(bank, sprite)) {
    ZorError_Warning("ZorInterfaceJeu_SetObjetEnMain() : sprite objet en main invalide (%s,%d).", bank.c_str(),
                     sprite);
    return;
  }
  s.handBank = bank;
  s.handSprite = sprite;
  Interp_SetVar(InterpVar::kObjetEnMain, id);
}

// Sprite and variable are cleared together; the inventory list is not touched.
void ZorInterfaceJeu_ClearObjetEnMain() {
  InterfaceState& s = S();
  s.handBank = SprBankHandle();
  s.handSprite = -1;
  Interp_SetVar(InterpVar::kObjetEnMain, 0);
}

bool ZorInterfaceJeu_AffObjetEnMainCentre() {
  if (!HandReady()) return false;
  const InterfaceState& s = S();
  ZorSpr_AffCentre(s.handBank, s.handSprite, ZorDisplay_GetWidth() / 2, ZorDisplay_GetHeight() / 2, 1.0f);
  return true;
}

bool ZorInterfaceJeu_AffObjetEnMain(int x, int y) {
  if (!HandReady()) return false;
  const InterfaceState& s = S();
  ZorSpr_Aff(s.handBank, s.handSprite, x, y, 1.0f);
  return true;
}

// A copy taken at the time of the call; later changes do not show in it.
ZorInterfaceJeuView ZorInterfaceJeu_GetView() {
  const InterfaceState& s = S();
  ZorInterfaceJeuView v;
  v.cursorBank = s.cursorBank;
  v.cursorSprite = s.cursorSprite;
  v.handBank = s.handBank;
  v.handSprite = s.handSprite;
  v.closeUpObject = s.closeUpObject;
  v.closeUpBank = s.closeUpBank;
  v.previousMode = s.previousMode;
  v.barOpacity = s.barOpacity;
  v.cursorFirst = s.cursorFirst;
  v.cursorEnd = s.cursorEnd;
  v.cursorFrame = s.cursorFrame;
  return v;
}
