// Our display layer in the shape of DirectDraw: the calls the engine's window and surface classes
// make, with DirectDraw's flags and result codes, over surfaces in memory. The primary surface is
// shown through the current platform::Backend (full screen: the display mode's picture scaled to
// the desktop; windowed: a window of the game's size). The simulated display hardware is described
// by a Machine record that tests change to reach every fall-back and failure.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform::dd {

using HRESULT = int32_t;

constexpr HRESULT Code(uint32_t value) { return static_cast<HRESULT>(value); }
constexpr HRESULT MakeDdResult(uint32_t code) { return Code(0x88760000u | code); }

// Result codes, as DirectDraw numbers them.
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = Code(0x80004005u);
constexpr HRESULT DDERR_UNSUPPORTED = Code(0x80004001u);
constexpr HRESULT DDERR_INVALIDPARAMS = Code(0x80070057u);
constexpr HRESULT DDERR_OUTOFMEMORY = Code(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDCAPS = MakeDdResult(100);
constexpr HRESULT DDERR_INVALIDMODE = MakeDdResult(120);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdResult(130);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdResult(145);
constexpr HRESULT DDERR_INVALIDRECT = MakeDdResult(150);
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDdResult(212);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDdResult(225);
constexpr HRESULT DDERR_NOFLIPHW = MakeDdResult(230);
constexpr HRESULT DDERR_NOTFOUND = MakeDdResult(255);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDdResult(380);
constexpr HRESULT DDERR_SURFACEBUSY = MakeDdResult(430);
constexpr HRESULT DDERR_SURFACELOST = MakeDdResult(450);
constexpr HRESULT DDERR_SURFACENOTATTACHED = MakeDdResult(460);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDdResult(540);
constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID = MakeDdResult(561);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDdResult(564);
constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeDdResult(568);
constexpr HRESULT DDERR_NOHWND = MakeDdResult(569);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDdResult(581);
constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDdResult(582);
constexpr HRESULT DDERR_NOTLOCKED = MakeDdResult(584);
constexpr HRESULT DDERR_CANTCREATEDC = MakeDdResult(585);
constexpr HRESULT DDERR_NODC = MakeDdResult(586);
constexpr HRESULT DDERR_WRONGMODE = MakeDdResult(587);
constexpr HRESULT DDERR_NOTPALETTIZED = MakeDdResult(589);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = MakeDdResult(590);
constexpr HRESULT DDERR_DCALREADYCREATED = MakeDdResult(620);

constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Cooperative levels.
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_ALLOWREBOOT = 0x2;
constexpr uint32_t DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

// Surface capabilities.
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x20;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x20000;
constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;

// Surface description fields.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_LPSURFACE = 0x800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_REFRESHRATE = 0x40000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;

// Pixel format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED4 = 0x8;
constexpr uint32_t DDPF_PALETTEINDEXEDTO8 = 0x10;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_ZBUFFER = 0x400;
constexpr uint32_t DDPF_PALETTEINDEXED1 = 0x800;
constexpr uint32_t DDPF_PALETTEINDEXED2 = 0x1000;
constexpr uint32_t DDPF_ZPIXELS = 0x2000;
constexpr uint32_t DDPF_STENCILBUFFER = 0x4000;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPLUMINANCE = 0x40000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t kPaletteIndexedFlags = DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 |
                                          DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXEDTO8 |
                                          DDPF_PALETTEINDEXED8;

// Blit, flip and lock flags.
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLT_WAIT = 0x01000000;
constexpr uint32_t DDBLT_DONOTWAIT = 0x08000000;
constexpr uint32_t DDFLIP_WAIT = 0x1;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDLOCK_READONLY = 0x10;
constexpr uint32_t DDLOCK_WRITEONLY = 0x20;

// Palette capabilities.
constexpr uint32_t DDPCAPS_4BIT = 0x1;
constexpr uint32_t DDPCAPS_8BIT = 0x4;
constexpr uint32_t DDPCAPS_ALLOW256 = 0x40;
constexpr uint32_t DDPCAPS_1BIT = 0x100;
constexpr uint32_t DDPCAPS_2BIT = 0x200;

// Driver capabilities and enumeration flags.
constexpr uint32_t DDCAPS2_CANRENDERWINDOWED = 0x00080000;
constexpr uint32_t DDEDM_REFRESHRATES = 0x1;
constexpr uint32_t DDEDM_STANDARDVGAMODES = 0x2;
constexpr uint32_t DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;
constexpr uint32_t DDENUM_DETACHEDSECONDARYDEVICES = 0x2;
constexpr uint32_t DDENUM_NONDISPLAYDEVICES = 0x4;

using Guid = std::array<uint8_t, 16>;


// DDPIXELFORMAT. The five value fields are unions in DirectDraw; the other names of each are in
// the comments.
struct PixelFormat {
  uint32_t size = 32;
  uint32_t flags = 0;
  uint32_t fourCC = 0;
  uint32_t bitCount = 0;  // z-buffer bit depth, luminance bit count
  uint32_t rMask = 0;     // stencil bit depth, luminance mask, bump du mask
  uint32_t gMask = 0;     // z mask, bump dv mask
  uint32_t bMask = 0;     // stencil mask, bump luminance mask
  uint32_t aMask = 0;     // RGB alpha mask, RGBZ mask
  bool operator==(const PixelFormat&) const = default;
};

// DDSURFACEDESC2, the fields the engine uses.
struct SurfaceDesc {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pitch = 0;        // bytes per row (DDSD_PITCH)
  uint32_t linearSize = 0;  // bytes of the whole surface (DDSD_LINEARSIZE)
  uint32_t backBufferCount = 0;
  uint32_t refreshRate = 0;
  uint32_t caps = 0;
  PixelFormat pixelFormat;
  uint8_t* surface = nullptr;  // the locked memory (DDSD_LPSURFACE)
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive, as in Win32
  bool operator==(const Rect&) const = default;
};

// DDCAPS: the record size and the two capability words the engine reads.
struct Caps {
  uint32_t size = 380;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
};

struct BltFx {
  uint32_t fillColor = 0;  // a pixel value of the destination's format
};

// Palette entry as DirectDraw stores it: red in the low byte.
struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

class Surface;
class DirectDraw;
struct PixelConversion;

class Palette {
 public:
  HRESULT SetEntries(uint32_t flags, uint32_t start, uint32_t count, const PaletteEntry* entries);
  HRESULT GetEntries(uint32_t flags, uint32_t start, uint32_t count, PaletteEntry* entries) const;
  uint32_t Caps() const { return caps_; }

 private:
  friend class DirectDraw;
  uint32_t caps_ = 0;
  std::vector<PaletteEntry> entries_;
};

class Clipper {
 public:
  HRESULT SetHWnd(uint32_t flags, WindowHandle window);
  WindowHandle HWnd() const { return window_; }

 private:
  WindowHandle window_ = 0;
};

// The device context of a surface: while it is out the surface is locked and text may be drawn
// into these pixels. The text drawing itself belongs to the font layer.
struct TextDevice {
  Surface* surface = nullptr;
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  uint32_t width = 0, height = 0;
  PixelFormat format;
  // The text state GDI keeps per device context: a new context starts with no font, black text
  // and an opaque white background.
  uint32_t font = 0;
  uint32_t textColor = 0x000000;
  uint32_t bkColor = 0xFFFFFF;
  int bkMode = 2;
};

class Surface {
 public:
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HRESULT Lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags);
  HRESULT Unlock(const Rect* rect);
  // Copies (and scales, nearest pixel) `source` onto this surface, or fills with fx->fillColor
  // under DDBLT_COLORFILL. Null rectangles mean whole surfaces. A clipper attached to this surface
  // limits the destination to its window's client area. Both surfaces must share one format.
  HRESULT Blt(const Rect* destRect, Surface* source, const Rect* sourceRect, uint32_t flags,
              const BltFx* fx);
  // Rotates the flip chain's memory and shows the new front buffer.
  HRESULT Flip(Surface* target, uint32_t flags);
  HRESULT GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>* out);
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) const;
  HRESULT SetClipper(std::shared_ptr<Clipper> clipper);
  HRESULT SetPalette(std::shared_ptr<Palette> palette);
  std::shared_ptr<Palette> GetPalette() const { return palette_; }
  HRESULT IsLost() const;
  HRESULT Restore();
  HRESULT GetDC(TextDevice** device);
  HRESULT ReleaseDC(TextDevice* device);

  bool IsLocked() const { return locked_; }
  uint32_t Caps() const { return caps_; }

 private:
  friend class DirectDraw;
  friend void NotifyActivation(bool active);
  friend void LoseAllSurfaces();
  Surface() = default;
  bool IsPrimary() const { return (caps_ & DDSCAPS_PRIMARYSURFACE) != 0; }
  void Present();
  HRESULT CheckUsable() const;
  // Brings `area` of `source` up to date in conversion_ (in this surface's format); returns its
  // converted pixels, rows of source->width_ pixels.
  const uint8_t* ConvertFrom(const Surface& source, const Rect& area);

  DirectDraw* owner_ = nullptr;  // cleared when the DirectDraw object goes
  uint32_t caps_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int32_t pitch_ = 0;
  PixelFormat format_;
  std::vector<uint8_t> memory_;
  // A window's picture in another format than the desktop's, converted for the desktop (kept
  // from frame to frame).
  std::unique_ptr<PixelConversion> conversion_;
  bool locked_ = false;
  bool lost_ = false;
  bool videoMemory_ = false;
  std::unique_ptr<TextDevice> dc_;
  bool dcOut_ = false;  // a context is out (GetDC without ReleaseDC yet)
  std::shared_ptr<Clipper> clipper_;
  std::shared_ptr<Palette> palette_;
  // The flip chain, front buffer first; held by the front buffer only.
  std::vector<std::shared_ptr<Surface>> chain_;
  std::weak_ptr<Surface> front_;  // back buffers: the chain's front buffer
};

class Direct3D;

// IDirectDraw4: one object per selected driver.
class DirectDraw {
 public:
  ~DirectDraw();
  DirectDraw(const DirectDraw&) = delete;
  DirectDraw& operator=(const DirectDraw&) = delete;

  HRESULT GetCaps(Caps* hardware, Caps* emulation) const;
  HRESULT SetCooperativeLevel(WindowHandle window, uint32_t flags);
  // `exact`, when given, picks among the modes of that size and depth the one of that format
  // (15- and 16-bit modes share 16 bits per pixel); otherwise the first mode of that depth.
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                         uint32_t refreshRate, uint32_t flags,
                         const PixelFormat* exact = nullptr);
  HRESULT RestoreDisplayMode();
  // Calls `mode` for each mode (stops when it returns false).
  HRESULT EnumDisplayModes(uint32_t flags, const std::function<bool(const SurfaceDesc&)>& mode) const;
  HRESULT CreateSurface(const SurfaceDesc& desc, std::shared_ptr<Surface>* out);
  HRESULT CreatePalette(uint32_t caps, const PaletteEntry* entries, std::shared_ptr<Palette>* out);
  HRESULT CreateClipper(uint32_t flags, std::shared_ptr<Clipper>* out);
  HRESULT TestCooperativeLevel();
  HRESULT RestoreAllSurfaces();
  // The Direct3D interface of this driver (fails when the driver has none).
  HRESULT QueryDirect3D(std::shared_ptr<Direct3D>* out);

  // The current display mode (full screen) or the desktop's (windowed).
  const SurfaceDesc& DisplayMode() const { return mode_; }
  uint32_t CooperativeLevel() const { return cooperativeFlags_; }

 private:
  friend HRESULT DirectDrawCreate(const Guid* guid, std::shared_ptr<DirectDraw>* out);
  friend class Surface;
  friend void NotifyActivation(bool active);
  friend void LoseAllSurfaces();
  DirectDraw() = default;
  bool Exclusive() const { return (cooperativeFlags_ & DDSCL_EXCLUSIVE) != 0; }
  bool ExclusiveHeld() const;
  HRESULT MakeSurface(uint32_t caps, uint32_t width, uint32_t height, const PixelFormat& format,
                      std::shared_ptr<Surface>* out);
  void Forget(Surface* surface);

  size_t driverIndex_ = 0;
  uint32_t cooperativeFlags_ = 0;
  WindowHandle window_ = 0;
  SurfaceDesc mode_;
  bool modeSet_ = false;
  std::vector<std::weak_ptr<Surface>> surfaces_;
  Surface* primary_ = nullptr;
};

// One Direct3D device as enumerated: GUID, texts and the two 252-byte descriptions.
struct DeviceDesc3D {
  std::array<uint8_t, 252> bytes{};
};
struct Device3D {
  bool hasGuid = true;
  Guid guid{};
  std::string description, name;
  bool hasHardwareDesc = true, hasSoftwareDesc = true;
  DeviceDesc3D hardware, software;
};

class Direct3D {
 public:
  // Calls `device` for each device until it returns false.
  HRESULT EnumDevices(const std::function<bool(const Guid* guid, const std::string& description,
                                               const std::string& name, const DeviceDesc3D* hw,
                                               const DeviceDesc3D* sw)>& device) const;

 private:
  friend class DirectDraw;
  std::vector<Device3D> devices_;
};

// The GUID of Direct3D's null device, which ends an enumeration.
constexpr Guid kNullDeviceGuid = {0x22, 0xDF, 0x67, 0x87, 0xCC, 0xBA, 0xD1, 0x11,
                                  0x89, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8};

// Enumerates the display drivers: `driver` gets the GUID (null for the primary display), the
// description and the name, and returns false to stop.
HRESULT DirectDrawEnumerate(
    const std::function<bool(const Guid* guid, const std::string& description,
                             const std::string& name)>& driver,
    uint32_t flags);
HRESULT DirectDrawCreate(const Guid* guid, std::shared_ptr<DirectDraw>* out);
// The DirectX version this layer stands for (0x700) and the platform (2).
void InstalledVersion(uint32_t* version, uint32_t* platformId);

// The application gained or lost the focus: full-screen exclusive mode is lost with it, and the
// surfaces of the exclusive object with it.
void NotifyActivation(bool active);

// The simulated display hardware. Tests change it (Reset restores the defaults); the program
// uses the defaults.
struct ModeProfile {
  uint32_t width = 0, height = 0;
  PixelFormat format;
};
struct DriverProfile {
  bool hasGuid = false;
  Guid guid{};
  std::string description = "Primary Display Driver";
  std::string name = "display";
  bool creatable = true;
  bool canRenderWindowed = true;
  uint32_t maxBackBuffers = 2;  // flip chains with more back buffers are refused
  std::vector<ModeProfile> modes;
  uint32_t refreshRates = 1;    // each mode is listed once per refresh rate
  bool hasDirect3D = true;
  std::vector<Device3D> devices3D;
};
struct Machine {
  std::vector<DriverProfile> drivers;
  PixelFormat desktopFormat;      // the windowed primary's format
  uint32_t pitchAlignment = 4;    // rows are padded to a multiple of this many bytes
  uint64_t videoMemoryBytes = UINT64_MAX;  // video-memory surfaces beyond this fail
  uint32_t directXVersion = 0x700;
  // Answers to TestCooperativeLevel that tests script: the next N calls of an exclusive object
  // answer DDERR_NOEXCLUSIVEMODE; of a normal one the given code.
  uint32_t exclusiveRefusals = 0;
  uint32_t normalRefusals = 0;
  HRESULT normalRefusalCode = DDERR_EXCLUSIVEMODEALREADYSET;
  // Answers of the next blits, first first: DDERR_WASSTILLDRAWING is waited out by a blit with
  // DDBLT_WAIT and answered to one without; any other failure is answered; DD_OK blits.
  std::deque<HRESULT> blitResults;
  uint32_t restoreRefusals = 0;   // the next N restores answer DDERR_WRONGMODE
  // Told each run of rows of a source rectangle that a blit converts to another format (rows
  // unchanged since they were last converted are not converted again); tests put it in.
  std::function<void(const Rect& source)> converting;
};
Machine& CurrentMachine();
void ResetMachine();
// The standard modes: 640x480, 800x600, 1024x768 in 15, 16, 24 and 32 bits.
std::vector<ModeProfile> StandardModes();
PixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b);

// Marks every surface of every DirectDraw object lost (as a mode change does).
void LoseAllSurfaces();

}  // namespace platform::dd
