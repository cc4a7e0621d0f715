// The game's side of the sprite library: choosing it by processor class, loading it from the
// program's folder, binding its 32 entry points by name, telling it the display's pixel layout,
// the wrappers every sprite module calls, and unloading it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sprlib/SprApi.h"

class CSurface;

// Results of the sprite calls.
enum SprError : int32_t {
  kSprOk = 0,
  kSprErrLibrary = 1,    // the library file failed to load (or is not loaded)
  kSprErrEntry = 2,      // an entry point is missing
  kSprErrFile = 3,       // a sprite file failed to open or to read
  kSprErrTag = 4,        // a sprite file's tag (or body) is wrong
  kSprErrDraw = 5,       // the library failed to draw
  kSprErrMasks = 6,      // the display's colour masks give no supported mode
  kSprErrMemory = 7,     // out of memory
  kSprErrVersion = 8,    // wrong binding version
  kSprErrNoMmx = 9,      // 24- or 32-bit display on a processor without MMX
  kSprErrScreen = 10,    // a drawing target's bytes per pixel do not fit the display's mode
};

// A short text for each code; "" for other values.
const char* Spr_ErrorText(int32_t code);

inline constexpr int32_t kSprVersion = 12400;
inline constexpr int kSprEntryCount = 32;

// The library files, in the program's folder.
inline constexpr const char* kSprLibraryP5 = "spr_p5.so";
inline constexpr const char* kSprLibraryP6 = "spr_p6.so";

// What processor detection reads. On x86-64 both flags always toggle.
struct SprCpuProbe {
  bool alignmentCheckToggles = true;  // bit 18 of the flags register
  bool cpuidToggles = true;           // bit 21
  uint32_t family = 0;                // CPUID leaf 1, bits 8..11
  bool mmx = false;                   // CPUID leaf 1, EDX bit 23
};
using SprCpuProbeFn = SprCpuProbe (*)();

// The machine's own CPUID data.
SprCpuProbe Spr_ReadCpu();
// Replaces what detection reads (tests); null restores the machine's.
void Spr_SetCpuProbe(SprCpuProbeFn probe);

// Processor class 0..6 from the probe, or -1 for an unknown family; sets the MMX flag.
int32_t Spr_DetectCpu();
// The class kept by the last Spr_Init (-1 stored as 0) and the MMX flag.
int32_t Spr_GetCpuClass();
bool Spr_HasMmx();
// The name handed to the library for a class 0..6 ("" otherwise).
const char* Spr_CpuName(int32_t cpuClass);

// masks: blue, green, red. Derives the mode record and calls Spr_Init.
int32_t Spr_InitGDI(int32_t version, const uint32_t* masks, SprAllocFn alloc);
int32_t Spr_Init(int32_t version, const SprPixelMode* mode, SprAllocFn alloc);
// Loads a library by its file name and binds the 32 entries: 0, 1 or 2. It is looked for only in
// the running executable's folder, the program's own.
int32_t Spr_LoadDll(const std::string& fileName);
void Spr_FreeDll();
bool Spr_IsLoaded();
// The absolute path of the library file last loaded, or last tried ("" before any).
const std::string& Spr_GetLibraryPath();
// Why the last load failed: every path tried with the system's reason; "" after a load that worked.
const std::string& Spr_GetLoadFailure();
// The entry bound under export name i (0..31, table order), or null.
void* Spr_GetEntry(int index);
const char* Spr_GetEntryName(int index);

// The mode record kept by Spr_Init, and whether one is kept.
const SprPixelMode& Spr_GetPixelMode();
bool Spr_HasPixelMode();
// The mode a sprite file loaded now is converted for; none before the library is set up, when a
// load leaves the file's colours as they are.
std::optional<SprPixelMode> Spr_LoadingPixelMode();
// The allocator kept by Spr_Init (null when none).
SprAllocFn Spr_GetAllocator();

// The target record of a surface whose buffer is valid (locked): its buffer, pitch and the whole
// surface as clip window.
SpriteScreen Spr_MakeScreen(const CSurface& surface);

// Wrappers. A draw returns 0, or 5 when the library reports failure; with no library bound they
// return 1 and draw nothing, and on a target whose bytes per pixel do not fit the display's mode
// (0 on a 24- or 32-bit display, where the size cannot be guessed) 10.
int32_t Spr_Aff(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n);
int32_t Spr_AffZoom(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                    int32_t width, int32_t height, int32_t n);
int32_t Spr_AffScale(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y,
                     float factor, int32_t n);
int32_t Spr_AffTrs(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n,
                   int32_t level);
int32_t Spw_Aff(const void* bank, const SpriteScreen* screen, int32_t frame, int32_t face);
int8_t Spr_Collision(const void* bank, const SprPoint* point, int32_t x, int32_t y, int32_t n);
int8_t Spw_Collision(const void* bank, const SprPoint* point, int32_t frame, int32_t face);
void Spr_Gett(const void* bank, int32_t n, SprSize* size);
int32_t Spr_GetNb(const void* bank);
int32_t Spw_Getz(const void* bank, const SpriteScreen* screen, int32_t frame, int32_t face,
                 SprZone* zone);
void Spr_ConvPal32(void* body);
void Spr_ConvPal16(void* at);
void Spr_Conv32_64(void* body);
void Spr_Conv32_16(void* body);

// The entries the game binds without calling them.
// Half sprite, half target; a draw like Spr_Aff.
int32_t Spr_AffTrs50(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n);
// The part of the clip window sprite n covers when drawn at (x, y): the library's 1, or 0 (also
// with no library).
int32_t Spr_Getz(const void* bank, const SpriteScreen* screen, int32_t x, int32_t y, int32_t n,
                 SprZone* zone);
// Keep a copy of a bank's palette, and copy it back: the library's 1, or 0 (also with no library).
int32_t Spr_SavPal(void* bank);
int32_t Spr_RestoPal(void* bank);
// Entries whose work our library does not do: they read no argument and report failure. The
// drawing ones return 5 (1 with no library), the others the library's 0.
int32_t Spr_Alpha();
int32_t Spr_Ecl();
int32_t Spr_Omb();
int32_t Spr_TexturePal32();
int32_t Spr_TexturePal16();
int32_t Spr_Modoff();
int32_t Spr_Getoff();
int32_t Spr_OmbrePal();
int32_t Spr_Repal();
int32_t Spw_Texture();
int32_t Spw_zonetexture();
int32_t Spr_Texture();
int32_t Spr_zonetexture();
