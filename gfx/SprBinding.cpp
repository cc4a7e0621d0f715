/*
 * Loads a sprite library from the executable's folder, binds its exports by name into one shared
 * Binding, and wraps them as plain functions. Spr_InitGDI turns colour masks into a pixel mode and
 * calls Spr_Init, which classes the processor, picks one of two library files, loads it through
 * Spr_LoadDll and runs its init entry. The wrappers then fetch their entry from the shared state
 * and do without the call when it is null. Spr_FreeDll undoes the load but keeps the mode.
 */
#include "gfx/SprBinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "app/FloatInt.h"
#include "gfx/Surface.h"
#include "platform/Platform.h"

namespace {

// Export names in binding order.
constexpr const char* kEntryNames[kSprEntryCount] = {
    "SprDll_Init",      "SprDll_Free",      "AFF_SPR",        "AFF_SPRZOOM",   "AFF_SPW",
    "AFF_SPRTRS50",     "AFF_SPRTRS",       "AFF_SPRALPHA",   "AFF_SPRECL",    "AFF_SPROMB",
    "SPR_CONVPAL32",    "SPR_CONVPAL16",    "SPR_TEXTUREPAL32", "SPR_TEXTUREPAL16", "GET_SPRZ",
    "GET_SPWZ",         "GET_SPRT",         "MOD_SPROFF",     "GET_SPROFF",    "GET_NBSPR",
    "CONV_SPR32_64",    "SPR_RESTOPAL",     "SPR_SAVPAL",     "SPR_OMBREPAL",  "SPR_REPAL",
    "SPR_COLLISION",    "SPW_COLLISION",    "SPW_TEXTURE",    "GET_SPWTZ",     "SPR_TEXTURE",
    "GET_SPRTZ",        "CONV_SPR32_16",
};

// Indexes into Binding::entries, which Spr_LoadDll fills in the order of kEntryNames: kGetSprt is
// 16, and so is the place of GET_SPRT. A change to one list must be made in the other, or a
// wrapper calls the wrong export through the wrong signature.
enum Entry {
  kSprDllInit = 0,
  kSprDllFree = 1,
  kAffSpr = 2,
  kAffSprZoom = 3,
  kAffSpw = 4,
  kAffSprTrs50 = 5,
  kAffSprTrs = 6,
  kAffSprAlpha = 7,
  kAffSprEcl = 8,
  kAffSprOmb = 9,
  kConvPal32 = 10,
  kConvPal16 = 11,
  kTexturePal32 = 12,
  kTexturePal16 = 13,
  kGetSprz = 14,
  kGetSpwz = 15,
  kGetSprt = 16,
  kModSprOff = 17,
  kGetSprOff = 18,
  kGetNbSpr = 19,
  kConv32To64 = 20,
  kRestoPal = 21,
  kSavPal = 22,
  kOmbrePal = 23,
  kRepal = 24,
  kSprCollision = 25,
  kSpwCollision = 26,
  kSpwTexture = 27,
  kGetSpwtz = 28,
  kSprTexture = 29,
  kGetSprtz = 30,
  kConv32To16 = 31,
};

// Processor names in fixed slots of 20 characters, as the library receives them.
constexpr char kCpuNames[7][20] = {"i386",      "i486",       "Pentium", "PentiumMMX",
                                   "PentiumPro", "PentiumII", "Pentium4"};

// The mode, allocator, processor class and probe survive Spr_FreeDll, unlike `handle` and
// `entries`. `hasMode` tells a stored mode from the zeroed default.
struct Binding {
  void* handle = nullptr;
  void* entries[kSprEntryCount] = {};
  std::string libraryPath;
  std::string loadFailure;
  int32_t cpuClass = 0;
  bool mmx = false;
  SprPixelMode mode{};
  bool hasMode = false;
  SprAllocFn alloc = nullptr;
  SprCpuProbeFn probe = nullptr;
};

// Built on first use and kept until the program exits, so the address of the mode given to the
// library stays valid. No lock guards it.
Binding& State() {
  static Binding binding;
  return binding;
}

// The cast is unchecked: `Fn` must match the export's real signature. Gives null when no library
// is bound.
template <class Fn>
Fn EntryAs(int index) {
  return reinterpret_cast<Fn>(State().entries[index]);
}

void ClearEntries() {
  for (void*& e : State().entries) e = nullptr;
}

// Whether a drawing target's pixel size fits the display's mode. 0 stands for the one size of a
// 16-bit display, but a 24- or 32-bit display has two, and drawing 4-byte pixels into 3-byte rows
// would run past each row: the target must say which.
bool ScreenFitsMode(const SpriteScreen* screen) {
  const Binding& b = State();
  if (screen == nullptr || !b.hasMode) return true;  // the library refuses what it cannot use
  const int32_t bpp = screen->bytesPerPixel;
  return b.mode.mode == 2 ? bpp == 3 || bpp == 4 : bpp == 0 || bpp == 2;
}

// A drawing entry's result as a wrapper returns it.
int32_t DrawResult(int32_t drawn) { return drawn == 0 ? kSprErrDraw : kSprOk; }

// The entries our library offers without arguments it reads: their result (0 with no library),
// or as a draw.
int32_t CallFailEntry(int index) {
  auto fn = EntryAs<SprFailFn>(index);
  return fn == nullptr ? 0 : fn();
}
int32_t DrawFailEntry(int index) {
  auto fn = EntryAs<SprFailFn>(index);
  return fn == nullptr ? kSprErrLibrary : DrawResult(fn());
}

// Shift and loss of one colour mask: the lowest set bit, and 8 less the run of ones there.
void MaskShiftLoss(uint32_t mask, uint8_t& shift, uint8_t& loss) {
  // 0xF800 gives shift 11 and a run of 5, so loss 3; 0x07E0 gives shift 5, a run of 6 and loss 2.
  // The mask must not be 0, since a shift by 32 is undefined; Spr_InitGDI rules that out before
  // calling.
  const int s = std::countr_zero(mask);
  const int run = std::countr_one(mask >> s);
  shift = static_cast<uint8_t>(s);
  loss = static_cast<uint8_t>(run >= 8 ? 0 : 8 - run);
}

}  // namespace

const char* Spr_ErrorText(int32_t code) {
  switch (code) {
    case kSprOk: return "success";
    case kSprErrLibrary: return "the sprite library failed to load";
    case kSprErrEntry: return "an entry point of the sprite library is missing";
    case kSprErrFile: return "a sprite file failed to open or to read";
    case kSprErrTag: return "a sprite file is not a sprite bank";
    case kSprErrDraw: return "the sprite library failed to draw";
    case kSprErrMasks: return "the display's colour masks give no supported mode";
    case kSprErrMemory: return "out of memory";
    case kSprErrVersion: return "wrong sprite library version";
    case kSprErrNoMmx: return "a 24- or 32-bit display needs a processor with MMX";
    case kSprErrScreen: return "a drawing target's bytes per pixel do not fit the display";
    default: return "";
  }
}

SprCpuProbe Spr_ReadCpu() {
  SprCpuProbe probe;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    // Only the four base family bits are read, without the extended family, so the result lies
    // between 0 and 15. Bit 23 of edx is the MMX flag.
    probe.family = (eax >> 8) & 0xF;
    probe.mmx = (edx & (1u << 23)) != 0;
  }
#endif
  return probe;
}

void Spr_SetCpuProbe(SprCpuProbeFn probe) { State().probe = probe; }

// Returns an index into kCpuNames, or -1 for a family it does not know, and records MMX on the
// way. The tests run from the oldest processor up: without a toggling alignment-check flag it is
// class 0, without a toggling CPUID flag class 1, and both leave MMX false. Family 6 gives 5 with
// MMX and 4 without.
int32_t Spr_DetectCpu() {
  Binding& b = State();
  const SprCpuProbe p = b.probe != nullptr ? b.probe() : Spr_ReadCpu();
  b.mmx = false;
  if (!p.alignmentCheckToggles) return 0;
  if (!p.cpuidToggles) return 1;
  if (p.family == 4) return 1;
  b.mmx = p.mmx;
  switch (p.family) {
    case 5: return p.mmx ? 3 : 2;
    case 6: return p.mmx ? 5 : 4;
    case 15: return p.mmx ? 6 : 5;
    default: return -1;
  }
}

int32_t Spr_GetCpuClass() { return State().cpuClass; }
bool Spr_HasMmx() { return State().mmx; }

const char* Spr_CpuName(int32_t cpuClass) {
  return cpuClass >= 0 && cpuClass < 7 ? kCpuNames[cpuClass] : "";
}

int32_t Spr_InitGDI(int32_t version, const uint32_t* masks, SprAllocFn alloc) {
  if (masks == nullptr) return kSprErrMasks;
  const uint32_t blue = masks[0], green = masks[1], red = masks[2];
  const uint32_t all = blue | green | red;
  if (all == 0) return kSprErrMasks;
  SprPixelMode mode{};
  // Masks 0x001F, 0x07E0 and 0xF800 join to 0xFFFF, 16 bits, so mode 0; a 5-5-5 layout has 15 bits
  // and gives mode 1.
  switch (std::popcount(all)) {
    case 16: mode.mode = 0; break;
    case 15: mode.mode = 1; break;
    case 24:
    case 32: mode.mode = 2; break;
    default: return kSprErrMasks;
  }
  // A channel without bits is no display we can draw on.
  if (red == 0 || green == 0 || blue == 0) return kSprErrMasks;
  MaskShiftLoss(red, mode.redShift, mode.redLoss);
  MaskShiftLoss(green, mode.greenShift, mode.greenLoss);
  MaskShiftLoss(blue, mode.blueShift, mode.blueLoss);
  return Spr_Init(version, &mode, alloc);
}

int32_t Spr_Init(int32_t version, const SprPixelMode* mode, SprAllocFn alloc) {
  // Tested first, so a wrong version leaves a library that is already loaded in place.
  if (version != kSprVersion) return kSprErrVersion;
  Binding& b = State();
  int32_t cpuClass = Spr_DetectCpu();
  // An unknown processor, -1, falls below 4 and gets the P5 library. It then becomes 0, because -1
  // cannot index kCpuNames.
  const int32_t loaded = Spr_LoadDll(cpuClass >= 4 ? kSprLibraryP6 : kSprLibraryP5);
  if (cpuClass == -1) cpuClass = 0;
  b.cpuClass = cpuClass;
  if (loaded != kSprOk) return loaded;
  if (mode == nullptr) return kSprErrMasks;
  b.alloc = alloc;
  b.mode = *mode;
  b.hasMode = true;
  // By now the library is bound and the mode stored, and both stay so when this check refuses;
  // only the library's init entry has not run.
  if (mode->mode == 2 && !b.mmx) return kSprErrNoMmx;
  return EntryAs<SprDllInitFn>(kSprDllInit)(kCpuNames[cpuClass], &b.mode, alloc);
}

int32_t Spr_LoadDll(const std::string& fileName) {
  // The old library goes first, so a failed load leaves none bound.
  Spr_FreeDll();
  Binding& b = State();
  b.libraryPath.clear();
  b.loadFailure.clear();
  // Only a plain file name, in the running executable's folder: never a search path, and never the
  // current folder, which is wherever the program was started from.
  if (fileName.empty() || fileName.find('/') != std::string::npos) {
    b.loadFailure = fileName + " : pas un nom de fichier simple";
    return kSprErrLibrary;
  }
  const std::string program = platform::ExecutablePath();
  if (program.empty()) {
    b.loadFailure = fileName + " : dossier du programme introuvable";
    return kSprErrLibrary;
  }
  // For a program at /opt/game/bin/app, the name spr.so gives /opt/game/bin/spr.so. The path is
  // kept even if opening fails, for Spr_GetLibraryPath.
  b.libraryPath = (std::filesystem::path(program).parent_path() / fileName).string();
  // Checked on the descriptor it is loaded through: nothing put at the name after the check is
  // loaded in its place.
  std::string refusal;
  const int fd = platform::OpenRegularFile(b.libraryPath, UINT64_MAX, refusal);
  if (fd < 0) {
    b.loadFailure = b.libraryPath + " (absent)";
    return kSprErrLibrary;
  }
  // The /proc path leads to the file behind the descriptor, which can be closed once dlopen
  // returns because the mapping does not depend on it. RTLD_NOW makes an unresolved function fail
  // here and not at a later call; RTLD_LOCAL keeps the exports out of the symbol lookup of
  // libraries loaded later.
  b.handle = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (b.handle == nullptr) {
    const char* reason = dlerror();
    b.loadFailure = b.libraryPath + " (" + (reason ? reason : "?") + ")";
    return kSprErrLibrary;
  }
  b.loadFailure.clear();
  for (int i = 0; i < kSprEntryCount; ++i) {
    b.entries[i] = dlsym(b.handle, kEntryNames[i]);
    // One missing export rejects the whole library. SprDll_Free is not called, as SprDll_Init has
    // not run yet.
    if (b.entries[i] == nullptr) {
      // Nothing half bound stays behind.
      dlclose(b.handle);
      b.handle = nullptr;
      ClearEntries();
      b.loadFailure = b.libraryPath + " : point d'entree absent : " + kEntryNames[i];
      return kSprErrEntry;
    }
  }
  return kSprOk;
}

// The free entry must run before dlclose, which may unmap its code. Clearing the table afterwards
// makes the wrappers fall back instead of calling into it. A second call finds no handle and
// changes nothing.
void Spr_FreeDll() {
  Binding& b = State();
  if (b.handle != nullptr) {
    if (auto freeFn = EntryAs<SprDllFreeFn>(kSprDllFree)) freeFn();
    dlclose(b.handle);
    b.handle = nullptr;
  }
  ClearEntries();
}

bool Spr_IsLoaded() { return State().handle != nullptr; }
const std::string& Spr_GetLibraryPath() { return State().libraryPath; }
const std::string& Spr_GetLoadFailure() { return State().loadFailure; }

// The pointer is good only until the next Spr_FreeDll or Spr_LoadDll.
void* Spr_GetEntry(int index) {
  return index >= 0 && index < kSprEntryCount ? State().entries[index] : nullptr;
}

const char* Spr_GetEntryName(int index) {
  return index >= 0 && index < kSprEntryCount ? kEntryNames[index] : "";
}

const SprPixelMode& Spr_GetPixelMode() { return State().mode; }
bool Spr_HasPixelMode() { return State().hasMode; }

// Gives a copy, or nothing before Spr_Init has stored a mode, where Spr_GetPixelMode gives a
// reference to a zeroed one.
std::optional<SprPixelMode> Spr_LoadingPixelMode() {
  if (!State().hasMode) return std::nullopt;
  return State().mode;
}
SprAllocFn Spr_GetAllocator() { return State().alloc; }

SpriteScreen Spr_MakeScreen(const CSurface& surface) {
  SpriteScreen s{};
  s.buffer = surface.buffer;
  s.pitch = surface.pitch;
  s.top = 0;
  // Bottom and right are one past the last row and column, unlike the inclusive CRectangle: a 640
  // x 480 surface gives right 640 and bottom 480.
  s.bottom = static_cast<int32_t>(surface.height);
  s.left = 0;
  s.right = static_cast<int32_t>(surface.width);
  s.bytesPerPixel = static_cast<int32_t>(surface.format.bitsPerPixel / 8);
  return s;
}

// The drawing wrappers that take a screen share this order: a missing entry gives kSprErrLibrary,
// a misfit target kSprErrScreen, and only then is the export called, its 0 turned into
// kSprErrDraw.
int32_t Spr_Aff(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n) {
  auto fn = EntryAs<AffSprFn>(kAffSpr);
  if (fn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  return DrawResult(fn(bank, screen, x, y, n));
}

int32_t Spr_AffZoom(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                    int32_t width, int32_t height, int32_t n) {
  auto fn = EntryAs<AffSprZoomFn>(kAffSprZoom);
  if (fn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  return DrawResult(fn(bank, screen, x, y, width, height, n));
}

int32_t Spr_AffScale(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                     float factor, int32_t n) {
  if (factor == 0.0f) return kSprErrLibrary;
  auto sizeFn = EntryAs<GetSprtFn>(kGetSprt);
  auto zoomFn = EntryAs<AffSprZoomFn>(kAffSprZoom);
  if (sizeFn == nullptr || zoomFn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  // Zeroed first, so the zoom gets 0 x 0 if the size entry writes nothing. A 40 x 30 sprite with
  // factor 1.5 is drawn as 60 x 45.
  SprSize size{0, 0};
  sizeFn(bank, n, &size);
  const float w = static_cast<float>(size.width) * factor;
  const float h = static_cast<float>(size.height) * factor;
  return DrawResult(
      zoomFn(bank, screen, x, y, SaturatingTruncToInt32(w), SaturatingTruncToInt32(h), n));
}

int32_t Spr_AffTrs(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n,
                   int32_t level) {
  auto fn = EntryAs<AffSprTrsFn>(kAffSprTrs);
  if (fn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  // Only the low five bits count: 32 becomes 0 and -1 becomes 31.
  return DrawResult(fn(bank, screen, x, y, n, level & 31));
}

int32_t Spw_Aff(const void* bank, const SpriteScreen* screen, int32_t frame, int32_t face) {
  auto fn = EntryAs<AffSpwFn>(kAffSpw);
  if (fn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  return DrawResult(fn(bank, screen, frame, face));
}

// Returns 0 with no library, so 0 alone does not show that the library was asked.
int8_t Spr_Collision(const void* bank, const SprPoint* point, int32_t x, int32_t y, int32_t n) {
  auto fn = EntryAs<SprCollisionFn>(kSprCollision);
  return fn == nullptr ? 0 : fn(bank, point, x, y, n);
}

int8_t Spw_Collision(const void* bank, const SprPoint* point, int32_t frame, int32_t face) {
  auto fn = EntryAs<SpwCollisionFn>(kSpwCollision);
  return fn == nullptr ? 0 : fn(bank, point, frame, face);
}

// Leaves `size` untouched with no library, so the caller should set it beforehand.
void Spr_Gett(const void* bank, int32_t n, SprSize* size) {
  if (auto fn = EntryAs<GetSprtFn>(kGetSprt)) fn(bank, n, size);
}

int32_t Spr_GetNb(const void* bank) {
  auto fn = EntryAs<GetNbSprFn>(kGetNbSpr);
  return fn == nullptr ? 0 : fn(bank);
}

int32_t Spw_Getz(const void* bank, const SpriteScreen* screen, int32_t frame, int32_t face,
                 SprZone* zone) {
  auto fn = EntryAs<GetSpwzFn>(kGetSpwz);
  return fn == nullptr ? 0 : fn(bank, screen, frame, face, zone);
}

// With no library the data stays unconverted and nothing reports it; Spr_IsLoaded tells
// beforehand. The other three conversions behave alike.
void Spr_ConvPal32(void* body) {
  if (auto fn = EntryAs<SprConvFn>(kConvPal32)) fn(body);
}

void Spr_ConvPal16(void* at) {
  if (auto fn = EntryAs<SprConvFn>(kConvPal16)) fn(at);
}

void Spr_Conv32_64(void* body) {
  if (auto fn = EntryAs<SprConvFn>(kConv32To64)) fn(body);
}

void Spr_Conv32_16(void* body) {
  if (auto fn = EntryAs<SprConvFn>(kConv32To16)) fn(body);
}

int32_t Spr_AffTrs50(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n) {
  auto fn = EntryAs<AffSprFn>(kAffSprTrs50);
  if (fn == nullptr) return kSprErrLibrary;
  if (!ScreenFitsMode(screen)) return kSprErrScreen;
  return DrawResult(fn(bank, screen, x, y, n));
}

int32_t Spr_Getz(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n,
                 SprZone* zone) {
  auto fn = EntryAs<GetSprzFn>(kGetSprz);
  return fn == nullptr ? 0 : fn(bank, screen, x, y, n, zone);
}

int32_t Spr_SavPal(void* bank) {
  auto fn = EntryAs<SprPalFn>(kSavPal);
  return fn == nullptr ? 0 : fn(bank);
}

int32_t Spr_RestoPal(void* bank) {
  auto fn = EntryAs<SprPalFn>(kRestoPal);
  return fn == nullptr ? 0 : fn(bank);
}

// These three give error codes: kSprErrLibrary without a library, kSprErrDraw when the entry
// returns 0.
int32_t Spr_Alpha() { return DrawFailEntry(kAffSprAlpha); }
int32_t Spr_Ecl() { return DrawFailEntry(kAffSprEcl); }
int32_t Spr_Omb() { return DrawFailEntry(kAffSprOmb); }
// From here down the entry's own result is returned unchanged, and 0 also stands for no library.
int32_t Spr_TexturePal32() { return CallFailEntry(kTexturePal32); }
int32_t Spr_TexturePal16() { return CallFailEntry(kTexturePal16); }
int32_t Spr_Modoff() { return CallFailEntry(kModSprOff); }
int32_t Spr_Getoff() { return CallFailEntry(kGetSprOff); }
int32_t Spr_OmbrePal() { return CallFailEntry(kOmbrePal); }
int32_t Spr_Repal() { return CallFailEntry(kRepal); }
int32_t Spw_Texture() { return CallFailEntry(kSpwTexture); }
int32_t Spw_zonetexture() { return CallFailEntry(kGetSpwtz); }
int32_t Spr_Texture() { return CallFailEntry(kSprTexture); }
int32_t Spr_zonetexture() { return CallFailEntry(kGetSprtz); }
