#include "ui/ZorSpr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "app/Format.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "gfx/Surface.h"
#include "scenario/InterpFrame.h"
#include "scenario/ZorWam.h"
#include "scenario/wam.h"

namespace {

struct Bank {
  std::unique_ptr<uint8_t[]> buffer;  // null: registered but unusable
  size_t size = 0;
  // The library's set-up the colours were converted for as the file loaded.
  std::optional<SprPixelMode> preparedFor;
  bool refusalTold = false;  // its loader's warning named the file and why it was refused
  int readFailure = 0;       // the cause of the failed read of its file, told
};

// Ordered by bytes, then length: two spellings of one file are two banks.
std::map<CString, Bank>& Banks() {
  static std::map<CString, Bank> banks;
  return banks;
}

SpriteScreen g_screen{};
bool g_libraryReady = false;
SprBankHandle g_pleinEcran;

enum class Lookup { kNoHandle, kNoBuffer, kOk };

Lookup Find(const SprBankHandle& handle, const uint8_t*& buffer) {
  buffer = nullptr;
  if (handle.empty()) return Lookup::kNoHandle;
  auto it = Banks().find(handle);
  if (it == Banks().end()) return Lookup::kNoHandle;
  if (!it->second.buffer) return Lookup::kNoBuffer;
  buffer = it->second.buffer.get();
  return Lookup::kOk;
}

// Reads the bank's file, its colours converted for the library's present set-up. A file the loader
// refuses leaves the bank registered without a buffer, so that no call reads what a half-done load
// left behind.
// False when the file does not open (ZorFile_IsMissing(errno) when it is not there; anything else
// at its name was told). A load that a quit request stopped ends the program there, as that quit.
// A read that fails as the bank's last read failed is not told again.
bool Load(const CString& path, Bank& bank) {
  bank.buffer.reset();
  bank.size = 0;
  bank.preparedFor = Spr_LoadingPixelMode();
  ZorFileHandle file = ZorFile_Open(path);
  if (!file) return false;
  SprBankRead read = Spr_ReadBank(*file, ZorFile_NativePath(path), false, bank.readFailure);
  ZorFile_Close(file);
  if (!read.buffer) ZorMain_QuitIfPending();
  bank.buffer = std::move(read.buffer);
  bank.size = read.fileBytes;
  bank.refusalTold = read.refused;
  bank.readFailure = read.readFailure;
  return true;
}

// The library now packs pixels another way (the colour depth changed): every open bank, whoever
// holds it, is read again, as its colours were converted for the old way.
void ReloadBanksPreparedForAnotherSetUp() {
  const std::optional<SprPixelMode> now = Spr_LoadingPixelMode();
  for (auto& [path, bank] : Banks()) {
    if (bank.preparedFor == now) continue;
    // Load marks the bank as read for this set-up, whether or not its file opened.
    if (!Load(path, bank) && ZorFile_IsMissing(errno))
      ZorError_Warning("ZorSpr_OpenBank() : le fichier %s est introuvable.", path.c_str());
  }
}

bool NumberInRange(const uint8_t* buffer, int n) { return n >= 0 && n < Spr_GetNb(buffer); }

// Coordinates past the int range are held at its edge rather than wrapped, never on the marker.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, int64_t{kSprPlaceMarker} + 1,
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Draws, sizes, counts and hit tests are asked for every frame: a missing or refused bank is
// reported once per bank and operation until the bank answers again.
namespace {
ZorWarningRepeats g_affWarnings, g_affCentreWarnings, g_sizeWarnings, g_countWarnings, g_hitWarnings;
}  // namespace

void ZorSpr_MainInit() {
  ZorDisplay_LockSurface();
  if (CSurface* surface = ZorDisplay_GetSurface()) ZorSpr_SetSurface(*surface);
  ZorDisplay_UnlockSurface();
}

void ZorSpr_MainClose() {
  Banks().clear();
  for (ZorWarningRepeats* repeats :
       {&g_affWarnings, &g_affCentreWarnings, &g_sizeWarnings, &g_countWarnings, &g_hitWarnings})
    ZorError_WarningEnded(*repeats);
  if (g_libraryReady) {
    Spr_FreeDll();
    g_libraryReady = false;
  }
}

void ZorSpr_SetSurface(const CSurface& surface) {
  g_screen = Spr_MakeScreen(surface);
  if (g_libraryReady) return;
  const uint32_t masks[3] = {surface.format.blueMask, surface.format.greenMask,
                             surface.format.redMask};
  if (Spr_InitGDI(kSprVersion, masks, nullptr) == kSprOk) {
    g_libraryReady = true;
    ReloadBanksPreparedForAnotherSetUp();
    return;
  }
  if (Spr_GetLoadFailure().empty())
    ZorError_Warning("ZorSpr_SetSurface() : Spr_InitGDI() failed!");
  else
    ZorError_Warning("ZorSpr_SetSurface() : Spr_InitGDI() failed! Bibliotheque introuvable : %s",
                     Spr_GetLoadFailure().c_str());
  ZorError_FatalBoxNumber(1, Spr_GetLoadFailure());
}

void ZorSpr_ClearLibraryFlag() { g_libraryReady = false; }
bool ZorSpr_IsLibraryInitialised() { return g_libraryReady; }
SpriteScreen& ZorSpr_GetScreen() { return g_screen; }

namespace {

// Opens the bank at `path` unless it is held already; `bank` as the last read of the file left it.
SprBankHandle Open(const CString& path, Bank bank) {
  if (Banks().count(path) != 0) return path;
  if (!Load(path, bank)) {
    if (ZorFile_IsMissing(errno)) ZorError_Warning("ZorSpr_OpenBank() : le fichier %s est introuvable.", path.c_str());
    return CString();
  }
  Banks()[path] = std::move(bank);
  return path;
}

}  // namespace

SprBankHandle ZorSpr_OpenBank(const CString& path) {
  // A bank already held is neither read nor opened again.
  return Open(path, Bank());
}

void ZorSpr_CloseBank(const SprBankHandle& handle) { Banks().erase(handle); }

SprBankHandle ZorSpr_ReplaceBank(const SprBankHandle& held, const CString& path) {
  // A bank its file did not give is read again (a disc's fault may pass); a read that fails as the
  // last one did is not told again.
  Bank again;
  if (!held.IsEmpty() && held == path) {
    const auto found = Banks().find(path);
    if (found != Banks().end() && found->second.buffer) return held;
    if (found != Banks().end()) again.readFailure = found->second.readFailure;
  }
  if (!held.IsEmpty()) ZorSpr_CloseBank(held);
  return Open(path, std::move(again));
}

void ZorSpr_Aff(const SprBankHandle& handle, int n, int x, int y, float opacity) {
  const uint8_t* buffer = nullptr;
  switch (Find(handle, buffer)) {
    case Lookup::kNoHandle: ZorError_WarningPer(g_affWarnings, handle, "ZorSpr_Aff() : handle invalide."); return;
    case Lookup::kNoBuffer: ZorError_WarningPer(g_affWarnings, handle, "ZorSpr_Aff() : bank invalide."); return;
    case Lookup::kOk: ZorError_WarningEnded(g_affWarnings, handle); break;
  }
  if (!(opacity > 0.0f)) return;  // also NaN
  if (!NumberInRange(buffer, n)) {
    ZorError_Warning("ZorSpr_Aff() : no de sprite incorrect. : %d", n);
    return;
  }
  if (opacity < 1.0f) {
    Spr_AffTrs(buffer, &g_screen, x, y, n, static_cast<int32_t>(opacity * 31.0f));
    return;
  }
  if (x == kSprPlaceMarker) y = kSprPlaceMarker;
  Spr_Aff(buffer, &g_screen, x, y, n);
}

bool ZorSpr_AffCentre(const SprBankHandle& handle, int n, int x, int y, float opacity) {
  const uint8_t* buffer = nullptr;
  switch (Find(handle, buffer)) {
    case Lookup::kNoHandle:
      ZorError_WarningPer(g_affCentreWarnings, handle, "ZorSpr_AffCentre() : handle invalide.");
      return false;
    case Lookup::kNoBuffer:
      ZorError_WarningPer(g_affCentreWarnings, handle, "ZorSpr_AffCentre() : bank invalide.");
      return false;
    case Lookup::kOk: ZorError_WarningEnded(g_affCentreWarnings, handle); break;
  }
  if (!(opacity > 0.0f)) return false;
  if (!NumberInRange(buffer, n)) {
    ZorError_Warning("ZorSpr_AffCentre() : no de sprite incorrect.");
    return false;
  }
  SprSize size{0, 0};
  Spr_Gett(buffer, n, &size);
  // The placing marker goes through as it is: the library places the sprite itself.
  const int32_t left = x == kSprPlaceMarker ? x : Clamp32(int64_t{x} - size.width / 2);
  const int32_t top = x == kSprPlaceMarker ? y : Clamp32(int64_t{y} - size.height / 2);
  ZorSpr_Aff(handle, n, left, top, opacity);
  return true;
}

void ZorSpr_GetSize(const SprBankHandle& handle, int n, int& width, int& height) {
  const uint8_t* buffer = nullptr;
  switch (Find(handle, buffer)) {
    case Lookup::kNoHandle: ZorError_WarningPer(g_sizeWarnings, handle, "ZorSpr_GetSize() : handle invalide."); return;
    case Lookup::kNoBuffer: ZorError_WarningPer(g_sizeWarnings, handle, "ZorSpr_GetSize() : bank invalide."); return;
    case Lookup::kOk: ZorError_WarningEnded(g_sizeWarnings, handle); break;
  }
  if (!NumberInRange(buffer, n)) {
    ZorError_Warning("ZorSpr_GetSize() : no de sprite incorrect.");
    return;
  }
  SprSize size{0, 0};
  Spr_Gett(buffer, n, &size);
  width = size.width;
  height = size.height;
}

int ZorSpr_GetNbSpr(const SprBankHandle& handle) {
  const uint8_t* buffer = nullptr;
  switch (Find(handle, buffer)) {
    case Lookup::kNoHandle: ZorError_WarningPer(g_countWarnings, handle, "ZorSpr_GetNbSpr() : handle invalide."); return -1;
    case Lookup::kNoBuffer: ZorError_WarningPer(g_countWarnings, handle, "ZorSpr_GetNbSpr() : bank invalide."); return -1;
    case Lookup::kOk: ZorError_WarningEnded(g_countWarnings, handle); break;
  }
  return Spr_GetNb(buffer);
}

bool ZorSpr_IsValid(const SprBankHandle& handle, int n) {
  const uint8_t* buffer = nullptr;
  return Find(handle, buffer) == Lookup::kOk && NumberInRange(buffer, n);
}

bool ZorSpr_Collision(const SprBankHandle& handle, int n, int x, int y, const int point[2]) {
  const uint8_t* buffer = nullptr;
  switch (Find(handle, buffer)) {
    case Lookup::kNoHandle: ZorError_WarningPer(g_hitWarnings, handle, "ZorSpr_GetSize() : handle invalide."); return false;
    case Lookup::kNoBuffer: ZorError_WarningPer(g_hitWarnings, handle, "ZorSpr_GetSize() : bank invalide."); return false;
    case Lookup::kOk: ZorError_WarningEnded(g_hitWarnings, handle); break;
  }
  if (!NumberInRange(buffer, n)) return false;
  const SprPoint p{point[0], point[1]};
  return Spr_Collision(buffer, &p, x, y, n) == 1;
}

bool ZorSpr_GetExtent(const SprBankHandle& handle, int n, SprZone& zone) {
  const uint8_t* buffer = nullptr;
  if (Find(handle, buffer) != Lookup::kOk || !NumberInRange(buffer, n)) return false;
  // A window far wider than any sprite with its hot spot (both 16-bit) keeps the zone unclipped.
  constexpr int32_t kReach = 1 << 20;
  const SpriteScreen window{nullptr, 0, -kReach, kReach, -kReach, kReach, 4};
  return Spr_Getz(buffer, &window, 0, 0, n, &zone) == 1;
}

std::vector<SprBankHandle> ZorSpr_GetBankPaths() {
  std::vector<SprBankHandle> paths;
  for (const auto& entry : Banks()) paths.push_back(entry.first);
  return paths;
}

int ZorSpr_GetBankCount() { return static_cast<int>(Banks().size()); }

bool ZorSpr_HasBuffer(const SprBankHandle& handle) {
  auto it = Banks().find(handle);
  return it != Banks().end() && it->second.buffer != nullptr;
}

bool ZorSpr_RefusalTold(const SprBankHandle& handle) {
  auto it = Banks().find(handle);
  return it != Banks().end() && !it->second.buffer && it->second.refusalTold;
}

namespace {

// The open numbered sprite sets, in opening order, and whether each has already said that it is
// too short for a frame of the present move.
struct SpfSet {
  SprBankHandle handle;
  bool warned = false;
};
std::vector<SpfSet>& Sets() {
  static std::vector<SpfSet> sets;
  return sets;
}

// The characters a move lists for its travel sprites: the ones seen on the way, a handful in a real
// scene. 64 leaves a wide margin and bounds the walk (each entry is looked up in the hide table and
// the scene's characters) and the sets drawn every frame of the travel video.
constexpr size_t kSpfMostSetsPerMove = 64;

void OpenSets(const WamVue* vue, int destination) {
  if (!Sets().empty()) {
    ZorDebug_Log("ZorSpr_InitSpf() %d spf not cleared", static_cast<int>(Sets().size()));
    ZorSpr_ClearSpf();
  }
  if (!vue) return;
  const WamDestination* found = nullptr;
  for (const WamDestination* d = vue->firstDestination; d; d = d->next)
    if (d->targetId == destination && d->firstIdSpf) {
      found = d;
      break;
    }
  if (!found) return;
  size_t looked = 0;
  for (const WamIdSpf* id = found->firstIdSpf; id; id = id->next) {
    if (looked++ == kSpfMostSetsPerMove) {
      ZorError_Warning("ZorSpr_InitSpf() : scene %s, vue %d vers %d : plus de %zu jeux de sprites, les suivants sont ignores.",
                       ZorWam_GetLoadedName().c_str(), vue->id, destination, kSpfMostSetsPerMove);
      return;
    }
    // Each set is a bank read from disc.
    if (ZorMain_QuitPending()) return;
    const std::string name(id->name, strnlen(id->name, sizeof id->name));
    if (Interp_is_perso_hidden(name.c_str())) continue;
    std::string prefix;
    wam_cherche_prefixe_perso(prefix, name);
    const CString path = ZorFile_GetSpfPath(FormatText("%s%03d%03d.spr", prefix.c_str(), vue->id, destination));
    const SprBankHandle handle = ZorSpr_OpenBank(path);
    if (handle.empty()) {
      ZorDebug_Log("ZorSpr_InitSpf() : pb lors du chargement du spf %s.", path.c_str());
      continue;
    }
    Sets().push_back({handle, false});
  }
}

}  // namespace

void ZorSpr_InitSpf(const WamVue* vue, const WamVue* destination) {
  OpenSets(vue, destination ? destination->id : 0);
}

void ZorSpr_InitSpfVue(const WamVue* vue, int destination) { OpenSets(vue, destination); }

void ZorSpr_Add(const CString& name) {
  const CString path = ZorFile_GetSpfPath(name);
  const SprBankHandle handle = ZorSpr_OpenBank(path);
  if (handle.empty()) {
    ZorDebug_Log("ZorSpr_Add() : pb lors du chargement du spf %s.", name.c_str());
    return;
  }
  Sets().push_back({handle, false});
}

void ZorSpr_AffSpf(int n) {
  // The drawing surface is locked by the caller; without pixels the target stays as it was.
  if (CSurface* surface = ZorDisplay_GetSurface(); surface && surface->buffer) ZorSpr_SetSurface(*surface);
  for (SpfSet& set : Sets()) {
    const uint8_t* buffer = nullptr;
    // A set too short for the video says so once per move, not at every frame.
    if (Find(set.handle, buffer) == Lookup::kOk && !NumberInRange(buffer, n)) {
      if (set.warned) continue;
      set.warned = true;
    }
    ZorSpr_Aff(set.handle, n, kSprPlaceMarker, 0, 1.0f);
  }
}

void ZorSpr_ClearSpf() {
  for (const SpfSet& set : Sets()) ZorSpr_CloseBank(set.handle);
  Sets().clear();
}

int ZorSpr_GetNbSpf() { return static_cast<int>(Sets().size()); }

std::vector<SprBankHandle> ZorSpr_GetSpfList() {
  std::vector<SprBankHandle> list;
  for (const SpfSet& set : Sets()) list.push_back(set.handle);
  return list;
}

void ZorSpr_SpfMainClose() { ZorSpr_ClearSpf(); }

SprBankHandle& ZorSpr_PleinEcran() { return g_pleinEcran; }
