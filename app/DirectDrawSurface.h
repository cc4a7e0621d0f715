// Display surfaces usable wherever the engine takes a CSurface: software drawing locks them and
// gets a buffer, a pitch in pixels and a CPixelFormat; whole-surface fills and copies go to the
// display layer when nobody holds the surface locked. A palette is a CSurface of its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/PixelFormat.h"
#include "gfx/Surface.h"
#include "platform/DirectDraw.h"

// The entries of a palette as a surface of count x 1 in the x8b8g8r8 format (red in the low byte,
// as the display layer keeps them). Lock does nothing; Unlock sends every entry to the display.
class CDirectDrawPalette : public CSurface {
 public:
  CDirectDrawPalette() = default;
  ~CDirectDrawPalette() override;

  // 0 entries makes no palette; 2, 4, 16 or 256 make one; any other count throws
  // Taldrin::CDirectDrawException ("CDirectDrawPalette::Initialize", the count as the code).
  void Initialize(uint32_t count);
  void Release();
  bool Lock(uint32_t) override { return true; }
  void Unlock() override;

  const std::shared_ptr<platform::dd::Palette>& Interface() const { return palette_; }

 private:
  std::shared_ptr<platform::dd::Palette> palette_;
  std::vector<uint32_t> entries_;
};

class CDirectDrawSurface : public CSurface {
 public:
  // Creation flags (their low 28 bits are kept in the surface flags).
  static constexpr uint32_t kSystemMemory = 0x2;
  static constexpr uint32_t kVideoMemory = 0x4;
  // Surface flag: the surface owns its display objects.
  static constexpr uint32_t kOwnsObjects = 0x40000000;

  CDirectDrawSurface() = default;
  CDirectDrawSurface(uint32_t width, uint32_t height, const CPixelFormat& format, uint32_t flags);
  ~CDirectDrawSurface() override;

  // Creates the display surface (video memory with kVideoMemory, else system memory). Returns 0;
  // does nothing while no display driver is selected. Throws Taldrin::CDirectDrawException
  // ("CDirectDrawSurface::Initialize").
  int Initialize(uint32_t width, uint32_t height, const CPixelFormat& format, uint32_t flags);
  // Takes a surface made elsewhere (the screen's back buffer) without owning it.
  void Wrap(std::shared_ptr<platform::dd::Surface> surface);
  // Unlocks a locked surface, lets go of the display objects and clears the CSurface (no buffer,
  // size or format).
  void Release();

  // Locks the whole surface for reading and writing. Throws ("CDirectDrawSurface::Lock").
  bool Lock(uint32_t level) override;
  // Throws ("CDirectDrawSurface::Unlock").
  void Unlock() override;

  // The surface's text device; throws ("CDirectDrawSurface::GetDC", "...::ReleaseDC").
  platform::dd::TextDevice* GetDC();
  void ReleaseDC(platform::dd::TextDevice* device);

  platform::dd::Surface* Interface() const { return surface_.get(); }
  bool IsLockedNow() const { return lockedSurface_ != nullptr; }
  CDirectDrawPalette& Palette() { return palette_; }

 private:
  std::shared_ptr<platform::dd::Surface> surface_;
  platform::dd::Surface* lockedSurface_ = nullptr;
  uint32_t savedWidth_ = 0;
  uint32_t savedHeight_ = 0;
  uint32_t lockedLevel_ = 0;
  CDirectDrawPalette palette_;
};

// Fills the whole surface with a colour (0xAARRGGBB): in software when the surface is locked,
// else by the display layer. Throws ("Clear").
void Clear(CDirectDrawSurface& surface, uint32_t colour);
// Copies the whole source onto the whole destination: in software with format conversion (the
// common area) when either is locked, else by the display layer, which scales. Throws ("Blit").
void Blit(CDirectDrawSurface& destination, CDirectDrawSurface& source, uint32_t flags);

platform::dd::PixelFormat PixelFormatToDD(const CPixelFormat& format);
CPixelFormat PixelFormatFromDD(const platform::dd::PixelFormat& format);
