/*
 * Joins the engine's surfaces to the display layer: it translates pixel formats both ways,
 * creates, locks and releases surfaces and palettes, and routes whole-surface fills and copies.
 * Initialize or Wrap gives a surface its display object and records the format and pitch the
 * display layer reports. Lock lends the address of the pixels together with the locked size and
 * pitch, and Unlock puts the former size back. Clear and Blit read the lock bits in the surface
 * flags to choose between software drawing and the display's blitter. A failed display call is
 * thrown with the name of the operation.
 */
#include "app/DirectDrawSurface.h"

#include "app/CException.h"
#include "app/DirectDraw.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"

namespace dd = platform::dd;
using HRESULT = dd::HRESULT;

// ---- pixel formats ----

dd::PixelFormat PixelFormatToDD(const CPixelFormat& f) {
  // Each flag is translated by itself, so a format with colour and alpha gets both DDPF_RGB and
  // DDPF_ALPHAPIXELS. Depth and stencil reuse the bit count and colour mask fields, so they
  // overwrite what an earlier group put there.
  dd::PixelFormat out;
  // The size in bytes of DirectDraw's pixel format structure, which is eight 32-bit fields.
  out.size = 32;
  if (f.flags & CPixelFormat::kFourCC) {
    out.flags |= dd::DDPF_FOURCC;
    out.fourCC = f.fourCC;
  }
  if (f.flags & CPixelFormat::kRgb) {
    out.flags |= dd::DDPF_RGB;
    out.bitCount = f.bitsPerPixel;
    out.rMask = f.redMask;
    out.gMask = f.greenMask;
    out.bMask = f.blueMask;
  }
  if (f.flags & CPixelFormat::kLuminance) {
    out.flags |= dd::DDPF_LUMINANCE;
    out.bitCount = f.bitsPerPixel;
    out.rMask = f.blueMask;  // the luminance mask shares the red mask's place
  }
  if (f.flags & CPixelFormat::kAlpha) {
    out.flags |= dd::DDPF_ALPHAPIXELS;
    out.aMask = f.alphaMask;
  }
  if (f.flags & CPixelFormat::kDepth) {
    out.flags |= dd::DDPF_ZBUFFER;
    // A depth mask of 0xFFFF, for example, gives a depth of 16 bits.
    out.bitCount = CountMaskBits(f.alphaMask);  // z-buffer bit depth
    out.gMask = f.alphaMask;                     // z mask
  }
  if (f.flags & CPixelFormat::kStencil) {
    out.flags |= dd::DDPF_STENCILBUFFER;
    out.rMask = CountMaskBits(f.redMask);  // stencil bit depth
    out.bMask = f.redMask;                 // stencil mask
  }
  if (f.flags & CPixelFormat::kPalette) {
    // An indexed format is marked as RGB as well as by its index depth; a depth other than 1, 2, 4
    // or 8 gets the RGB mark alone.
    out.flags |= dd::DDPF_RGB;
    out.bitCount = f.bitsPerPixel;
    switch (f.bitsPerPixel) {
      case 1: out.flags |= dd::DDPF_PALETTEINDEXED1; break;
      case 2: out.flags |= dd::DDPF_PALETTEINDEXED2; break;
      case 4: out.flags |= dd::DDPF_PALETTEINDEXED4; break;
      case 8: out.flags |= dd::DDPF_PALETTEINDEXED8; break;
      default: break;
    }
  }
  return out;
}

CPixelFormat PixelFormatFromDD(const dd::PixelFormat& f) {
  CPixelFormat out;
  out.bitsPerPixel = f.bitCount;
  if (f.flags & dd::DDPF_FOURCC) {
    out.flags |= CPixelFormat::kFourCC;
    out.fourCC = f.fourCC;
  }
  // Tested before RGB, because indexed formats carry DDPF_RGB too and would otherwise be taken for
  // direct colour. The early return leaves the masks at their defaults.
  if (f.flags & dd::kPaletteIndexedFlags) {
    out.flags |= CPixelFormat::kPalette;
    return out;
  }
  if (f.flags & dd::DDPF_RGB) {
    out.flags |= CPixelFormat::kRgb;
    out.redMask = f.rMask;
    out.greenMask = f.gMask;
    out.blueMask = f.bMask;
  }
  if (f.flags & dd::DDPF_LUMINANCE) {
    out.flags |= CPixelFormat::kLuminance;
    out.blueMask = f.rMask;
  }
  if (f.flags & dd::DDPF_BUMPDUDV) out.flags |= CPixelFormat::kBumpDuDv;
  if (f.flags & dd::DDPF_BUMPLUMINANCE) out.flags |= 0x500;
  if (f.flags & (dd::DDPF_ALPHAPIXELS | dd::DDPF_ALPHA)) {
    out.flags |= CPixelFormat::kAlpha;
    out.alphaMask = f.aMask;
  }
  // Mirrors PixelFormatToDD: the stencil mask lies in the blue field and the z mask in the green
  // one, and they move to redMask and alphaMask.
  if (f.flags & dd::DDPF_STENCILBUFFER) {
    out.flags |= CPixelFormat::kStencil;
    out.redMask = f.bMask;
  }
  if (f.flags & dd::DDPF_ZBUFFER) {
    out.flags |= CPixelFormat::kDepth;
    out.alphaMask = f.gMask;
  }
  if (f.flags & dd::DDPF_ZPIXELS) {
    out.flags |= CPixelFormat::kDepth;
    // No mask is read here, so one is made from the bit count: 16 gives 0xFFFF. The 64-bit shift
    // lets a count of 32 give 0xFFFFFFFF, where a 32-bit shift would be undefined.
    out.alphaMask = static_cast<uint32_t>((uint64_t{1} << (f.bitCount & 63)) - 1);
  }
  return out;
}

// ---- palette ----

CDirectDrawPalette::~CDirectDrawPalette() { Release(); }

// The entries are cleared here, so an address taken from buffer earlier must not be used after
// this.
void CDirectDrawPalette::Release() {
  entries_.clear();
  palette_.reset();
  Reset();
}

void CDirectDrawPalette::Initialize(uint32_t count) {
  Release();
  // Describes a surface one row high, one pixel per entry. With a count of 0 this is all that
  // happens, and Unlock later finds no palette to update.
  Set(count, 1, CPixelFormat(PixelFormatId::X8B8G8R8), 0, 0, 1);
  uint32_t caps = 0;
  switch (count) {
    case 0: return;
    // The count decides the index depth: 16 entries are what a 4-bit index can reach.
    case 2: caps = dd::DDPCAPS_1BIT; break;
    case 4: caps = dd::DDPCAPS_2BIT; break;
    case 16: caps = dd::DDPCAPS_4BIT; break;
    case 256: caps = dd::DDPCAPS_8BIT | dd::DDPCAPS_ALLOW256; break;
    default: ThrowDirectDrawError("CDirectDrawPalette::Initialize", static_cast<int32_t>(count));
  }
  entries_.assign(count, 0);
  // Software writes straight into entries_. The vector must not be resized while buffer points
  // into it; Release is where it is emptied.
  buffer = reinterpret_cast<uint8_t*>(entries_.data());
  dd::DirectDraw* object = CDirectDraw::Object();
  if (!object) ThrowDirectDrawError("CDirectDrawPalette::Initialize", dd::DDERR_INVALIDOBJECT);
  // No initial colours are passed, so the display palette gets the contents of entries_ at the
  // first Unlock.
  const HRESULT hr = object->CreatePalette(caps, nullptr, &palette_);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawPalette::Initialize", hr);
}

void CDirectDrawPalette::Unlock() {
  if (!palette_ || entries_.empty()) return;
  std::vector<dd::PaletteEntry> entries(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint32_t e = entries_[i];
    // An entry of 0x00332211 is split from the low byte up into 0x11, 0x22, 0x33 and 0x00.
    entries[i] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                  static_cast<uint8_t>(e >> 24)};
  }
  palette_->SetEntries(0, 0, static_cast<uint32_t>(entries.size()), entries.data());
}

// ---- surface ----

CDirectDrawSurface::CDirectDrawSurface(uint32_t width, uint32_t height, const CPixelFormat& format,
                                       uint32_t flags) {
  Initialize(width, height, format, flags);
}

CDirectDrawSurface::~CDirectDrawSurface() { Release(); }

namespace {

// Pitch in pixels from a description: the byte pitch over the bytes per pixel, or the linear size
// when the driver gives that instead.
int32_t PixelPitch(const dd::SurfaceDesc& desc, const CPixelFormat& format) {
  if (!(desc.flags & dd::DDSD_PITCH) && (desc.flags & dd::DDSD_LINEARSIZE))
    return static_cast<int32_t>(desc.linearSize);
  const int32_t bytes = static_cast<int32_t>(format.bitsPerPixel / 8);
  // A byte pitch of 1280 at 16 bits per pixel gives 640 pixels. Formats below 8 bits have no whole
  // byte per pixel, so the byte pitch is returned and a division by zero avoided.
  return bytes > 0 ? desc.pitch / bytes : desc.pitch;
}

}  // namespace

int CDirectDrawSurface::Initialize(uint32_t width, uint32_t height, const CPixelFormat& format,
                                   uint32_t flags) {
  dd::DirectDraw* object = CDirectDraw::Object();
  // Returns ahead of the release, so a surface that already exists is kept when no driver is
  // selected.
  if (!object) return 0;
  Release();
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
  desc.width = width;
  desc.height = height;
  desc.pixelFormat = PixelFormatToDD(format);
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN;
  if (format.flags & CPixelFormat::kDepth) desc.caps |= dd::DDSCAPS_ZBUFFER;
  desc.caps |= (flags & kVideoMemory) ? dd::DDSCAPS_VIDEOMEMORY | dd::DDSCAPS_LOCALVIDMEM
                                      : dd::DDSCAPS_SYSTEMMEMORY;
  HRESULT hr = object->CreateSurface(desc, &surface_);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Initialize", hr);
  // The driver's own description is read back, since the format and pitch used for drawing must be
  // those it really gave.
  dd::SurfaceDesc got;
  hr = surface_->GetSurfaceDesc(&got);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Initialize", hr);
  const CPixelFormat obtained = PixelFormatFromDD(got.pixelFormat);
  // The size is the one asked for, the format and pitch those obtained. The mask drops the top
  // four bits of the caller's flags before ownership is added: kVideoMemory becomes 0x40000004.
  Set(width, height, obtained, PixelPitch(got, obtained), (flags & 0x0FFFFFFF) | kOwnsObjects, 1);
  if (obtained.flags & CPixelFormat::kPalette) {
    // Index depths of 1, 2, 4 and 8 bits give 2, 4, 16 and 256 entries, the counts the palette
    // accepts. The mask keeps the shift within 32 bits.
    palette_.Initialize(1u << (obtained.bitsPerPixel & 31));
    hr = surface_->SetPalette(palette_.Interface());
    if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Initialize", hr);
  }
  return 0;
}

void CDirectDrawSurface::Wrap(std::shared_ptr<dd::Surface> surface) {
  // Done before the null test, so wrapping null simply empties this surface.
  Release();
  if (!surface) return;
  dd::SurfaceDesc got;
  const HRESULT hr = surface->GetSurfaceDesc(&got);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Initialize", hr);
  surface_ = std::move(surface);
  const CPixelFormat format = PixelFormatFromDD(got.pixelFormat);
  // Flags of 0 leave out kOwnsObjects, so Release does not touch the palette. The shared pointer
  // still keeps the display surface alive while it is wrapped.
  Set(got.width, got.height, format, PixelPitch(got, format), 0, 1);
}

// Unlocking comes before the reset because lockedSurface_ is a plain pointer to the object that
// surface_ holds.
void CDirectDrawSurface::Release() {
  if (surface_) {
    // Only a surface that is really locked is unlocked: flags set by a holder without a lock
    // would make the unlock fail.
    if ((flags & kLockBits) && lockedSurface_) Unlock();
    if (flags & kOwnsObjects) palette_.Release();
  }
  surface_.reset();
  lockedSurface_ = nullptr;
  // Without its display objects the surface shows nothing: it keeps no size or format, so that a
  // closed screen reads as none (the configuration then writes its own settings).
  Set(0, 0, CPixelFormat(), 0, 0, 0);
}

bool CDirectDrawSurface::Lock(uint32_t level) {
  if (!surface_) return false;
  dd::SurfaceDesc desc;
  // The null rectangle locks the whole surface, and DDLOCK_WAIT waits out a blit in progress
  // instead of failing.
  const HRESULT hr = surface_->Lock(nullptr, &desc, dd::DDLOCK_WAIT);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Lock", hr);
  // Kept for Unlock, as width and height describe the locked area from here on.
  savedWidth_ = width;
  savedHeight_ = height;
  width = desc.width;
  height = desc.height;
  // With a linear size in place of a pitch, the description's width and height are not used and
  // the former ones are put back.
  if (!(desc.flags & dd::DDSD_PITCH) && (desc.flags & dd::DDSD_LINEARSIZE)) {
    pitch = static_cast<int32_t>(desc.linearSize);
    width = savedWidth_;
    height = savedHeight_;
  } else {
    pitch = PixelPitch(desc, format);
  }
  buffer = desc.surface;
  lockedLevel_ = level;
  lockedSurface_ = surface_.get();
  return true;
}

// Does nothing without a lock. A failed unlock throws before lockedSurface_ is cleared, so the
// surface still counts as locked. The size is put back but buffer is not cleared; its address
// belongs to the ended lock and must not be used.
void CDirectDrawSurface::Unlock() {
  if (!lockedSurface_) return;
  const HRESULT hr = lockedSurface_->Unlock(nullptr);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::Unlock", hr);
  width = savedWidth_;
  height = savedHeight_;
  lockedSurface_ = nullptr;
}

// Pair each successful call with ReleaseDC, because DirectDraw keeps the surface locked while its
// device context is out.
dd::TextDevice* CDirectDrawSurface::GetDC() {
  if (!surface_) ThrowDirectDrawError("CDirectDrawSurface::GetDC", dd::DDERR_INVALIDOBJECT);
  dd::TextDevice* device = nullptr;
  const HRESULT hr = surface_->GetDC(&device);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::GetDC", hr);
  return device;
}

void CDirectDrawSurface::ReleaseDC(dd::TextDevice* device) {
  if (!surface_) ThrowDirectDrawError("CDirectDrawSurface::ReleaseDC", dd::DDERR_INVALIDOBJECT);
  const HRESULT hr = surface_->ReleaseDC(device);
  if (dd::Failed(hr)) ThrowDirectDrawError("CDirectDrawSurface::ReleaseDC", hr);
}

void Clear(CDirectDrawSurface& surface, uint32_t colour) {
  // The display's blitter cannot work on a locked surface, so a holder's lock bits send the fill
  // to software.
  if (surface.flags & CSurface::kLockBits) {
    ClearSurface(surface, colour);
    return;
  }
  dd::Surface* target = surface.Interface();
  if (!target) return;
  dd::BltFx fx;
  // A colour fill takes a raw pixel value, so the colour is first packed into the surface's own
  // format.
  fx.fillColor = PackColor(surface.format, colour);
  const HRESULT hr =
      target->Blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL | dd::DDBLT_WAIT, &fx);
  if (dd::Failed(hr)) ThrowDirectDrawError("Clear", hr);
}

void Blit(CDirectDrawSurface& destination, CDirectDrawSurface& source, uint32_t flags) {
  // One locked side is enough to choose the software copy, which does not use the flags argument;
  // the flags reach the display's blitter alone.
  if ((destination.flags & CSurface::kLockBits) || (source.flags & CSurface::kLockBits)) {
    BlitSurface(destination, source);
    return;
  }
  dd::Surface* target = destination.Interface();
  if (!target || !source.Interface()) return;
  const HRESULT hr = target->Blt(nullptr, source.Interface(), nullptr, flags, nullptr);
  if (dd::Failed(hr)) ThrowDirectDrawError("Blit", hr);
}
