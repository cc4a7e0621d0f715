/*
 * Keeps one shared display state and routes drawing through it. Start-up copies the configuration
 * into that state, looks for a mode the driver offers and opens the window; drawing code then
 * takes the current surface, locks it, draws, unlocks it and flips. With a stretch surface open,
 * the flip scales it onto the back buffer before text is drawn on top; without one, drawing goes
 * straight to the back buffer. Flips and surface changes are refused while the module's lock is
 * held. A save picture takes two calls in order: the screen copy, then the small sprite encoded
 * from it.
 */
#include "app/ZorDisplay.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/CException.h"
#include "app/Clock.h"
#include "app/DebugStream.h"
#include "app/DirectDraw.h"
#include "app/DirectDrawWindow.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "gfx/Blit.h"
#include "gfx/SprBinding.h"
#include "gfx/SprFile.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorInventaire.h"

namespace dd = platform::dd;

namespace {

// width, height and format hold the mode asked for, and both the fall-backs and a change of screen
// size overwrite them. What the window really obtained is read from its Screen().
struct DisplayState {
  int32_t width = 1024, height = 768;
  CPixelFormat format{PixelFormatId::R5G6B5};
  bool fullScreen = true;
  CPixelFormat current;
  // Null means that drawing goes to the back buffer; ZorDisplay_GetSurface() tests this pointer,
  // not stretchMode.
  std::unique_ptr<CDirectDrawSurface> stretch;
  // Can stay true while stretch is null, when the working size equals the screen's, so that a
  // later change of screen size knows it must build the surface again.
  bool stretchMode = false;
  // Raised only by ZorDisplay_LockSurface(); a surface locked directly through
  // ZorDisplay_LockSurfaceEx() does not count here.
  bool locked = false;
  bool smooth = true;
  float flipTime = 0.0f;
  CDirectDrawSurface savedScreen;
  CPixelFormat savedFormat;
  std::unique_ptr<CDirectDrawSurface> thumbnails[3];
  std::unique_ptr<uint8_t[]> thumbnailBuffer;
  int32_t thumbnailBytes = 0;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

// Each retry sleeps at least 1 ms first, so a blit that stays busy gets a second or more before
// the fatal error.
constexpr int kStretchRetries = 1000;
const CPixelFormat kDepthFormat{PixelFormatId::D16};

bool SameFormat(const CPixelFormat& a, const CPixelFormat& b) { return a == b; }

void InstallActivationListener() {
  const CWindowFunction listener(&ZorDisplay_OnActivation);
  ZorDisplay_GetWindow().SetActivationListener(&listener);
}

// Reads the size and format from the state, so callers must settle them there first.
void OpenGameWindow() {
  DisplayState& s = State();
  ZorDisplay_GetWindow().Open(s.width, s.height, s.format,
                              s.fullScreen ? CMSWindowBase::kFullScreen : 0, kDepthFormat,
                              ZorMain_GetWindowTitle().c_str());
}

// A stretch surface in display memory first, then in system memory.
std::unique_ptr<CDirectDrawSurface> MakeStretchSurface(int32_t width, int32_t height,
                                                       const CPixelFormat& format, const char* who) {
  auto surface = std::make_unique<CDirectDrawSurface>();
  try {
    surface->Initialize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format,
                        CDirectDrawSurface::kVideoMemory);
  } catch (const Taldrin::CException& e) {
    ZorError_Warning("%s : %s", who, e.what());
    // This second attempt is not caught: if system memory fails too, the exception goes up to the
    // caller.
    surface->Initialize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format,
                        CDirectDrawSurface::kSystemMemory);
  }
  // A new surface's contents are undefined, and a flip could scale them to the screen before
  // anything is drawn.
  Clear(*surface, 0);
  return surface;
}

}  // namespace

CDirectDrawWindow& ZorDisplay_GetWindow() {
  // The display registry is built first so that it outlives the window, whose destruction
  // releases the display through it.
  (void)CDirectDraw::Object();
  static CDirectDrawWindow window;
  return window;
}

// The configuration is copied first because opening the window reads it from the state; the
// thumbnail surfaces are made last, once the display is open.
void ZorDisplay_MainInit() {
  DisplayState& s = State();
  const ZorConfigSettings& config = ZorConfig_Get();
  s.width = config.width;
  s.height = config.height;
  s.format = config.pixelFormat;
  s.fullScreen = config.fullScreen;
  ZorDisplay_OpenWindow();
  ZorDisplay_Clear();
  ZorDisplay_SetSmooth(config.smooth);
  const CPixelFormat x8r8g8b8(PixelFormatId::X8R8G8B8);
  // Each row gives width, height and the surface's creation flags. The first must stay 85 x 65,
  // the size ZorDisplay_MakeSaveThumbnail() copies and encodes.
  const uint32_t sizes[3][3] = {{85, 65, 0}, {65, 50, 2}, {52, 40, 2}};
  for (int i = 0; i < 3; ++i)
    s.thumbnails[i] = std::make_unique<CDirectDrawSurface>(sizes[i][0], sizes[i][1], x8r8g8b8, sizes[i][2]);
}

// Releases the surfaces while the window still exists. After a start through ZorDisplay_MainInit()
// the state is built before the window, so at exit it is destroyed after it, and surfaces left in
// the state would outlive the window.
void ZorDisplay_MainClose() {
  DisplayState& s = State();
  s.stretch.reset();
  s.stretchMode = false;
  s.locked = false;
  ZorDisplay_GetWindow().Screen().Release();
  for (auto& thumbnail : s.thumbnails) thumbnail.reset();
  s.savedScreen.Release();
}

// The size and format tested are the state's, which is how the fall-back loop tries one size after
// another. Besides answering, the call selects the driver it finds, even when the mode then turns
// out to be absent.
bool ZorDisplay_IsModeAvailable(const char* driverName) {
  DisplayState& s = State();
  const uint32_t version = DirectXVersion();
  // std::hex stays in force on a stream, so std::dec puts decimal back for later numbers.
  GetDebugStream() << "DirectX Version " << std::hex << version << std::dec << '\n';
  if (version < 0x600) {
    ZorError_Warning("Requires Direct X 6.0...");
    ZorError_FatalBoxNumber(5);
  }
  const CDirectDrawDriver* found = nullptr;
  for (auto it = CDirectDraw::DriverBegin(); it != CDirectDraw::DriverEnd(); ++it)
    if (it->name == driverName) {
      found = &*it;
      break;
    }
  if (!found) return false;
  GetDebugStream() << "Driver Direct Draw : " << found->description << " - " << found->name << '\n';
  CDirectDraw::Driver(*found);
  for (const CDisplayMode& mode : CDirectDraw::Modes())
    if (mode.width == s.width && mode.height == s.height && SameFormat(mode.format, s.format)) return true;
  return false;
}

// Tries the configured size, then the fall-backs in their fixed order, always in the configured
// pixel format. If 1280 x 960 is configured and neither it nor 1024 x 768 is offered, the state
// becomes 800 x 600 and, if that is offered, the window opens at that size.
void ZorDisplay_OpenWindow() {
  DisplayState& s = State();
  bool available = ZorDisplay_IsModeAvailable("display");
  const int32_t fallbacks[][2] = {{1024, 768}, {800, 600}, {640, 480}};
  for (const auto& size : fallbacks) {
    // Tested before each new try, so the answer for the last size, 640 x 480, is judged after the
    // loop.
    if (available) break;
    s.width = size[0];
    s.height = size[1];
    available = ZorDisplay_IsModeAvailable("display");
  }
  if (!available) {
    ZorDebug_Log("Resolution not found");
    platform::Current().MessageBox("Error", "Resolution not found. Update video driver ");
    CApplication::Exit(0);
  }
  OpenGameWindow();
  InstallActivationListener();
  // A window that comes up in another format is only warned about: drawing goes on in the format
  // obtained, which ZorDisplay_GetPixelFormat() reports.
  const CPixelFormat& obtained = ZorDisplay_GetWindow().Screen().format;
  if (obtained == s.format) {
    // The digits are the channel widths: 5-6-5 without alpha is logged as rgba=5650.
    ZorDebug_Log("ZorDisplay_OpenWindow() : PixelFormat() rgba=%u%u%u%u", CountMaskBits(obtained.redMask),
                 CountMaskBits(obtained.greenMask), CountMaskBits(obtained.blueMask),
                 CountMaskBits(obtained.alphaMask));
  } else {
    ZorError_Warning("ZorDisplay_OpenWindow() : le pixel format obtenu n'est pas celui demande.");
    ZorError_Warning("ZorDisplay_OpenWindow() : PixelFormat demande = r%ug%ub%ua%u - %u bits",
                     CountMaskBits(s.format.redMask), CountMaskBits(s.format.greenMask),
                     CountMaskBits(s.format.blueMask), CountMaskBits(s.format.alphaMask),
                     s.format.bitsPerPixel);
    ZorError_Warning("ZorDisplay_OpenWindow() : PixelFormat obtenu  = r%ug%ub%ua%u - %u bits",
                     CountMaskBits(obtained.redMask), CountMaskBits(obtained.greenMask),
                     CountMaskBits(obtained.blueMask), CountMaskBits(obtained.alphaMask),
                     obtained.bitsPerPixel);
  }
  s.current = obtained;
}

// Re-opens the window in the new mode and carries the working size over. Unlike
// ZorDisplay_OpenWindow(), it neither looks the mode up nor falls back, so the caller chooses one
// that the driver offers.
void ZorDisplay_SetNewScreenSize(int32_t width, int32_t height, CPixelFormat format) {
  DisplayState& s = State();
  if (s.locked) {
    ZorError_Warning("ZorDisplay_SetNewScreenSize(long p_Width, long p_Height): surface lockee.");
    return;
  }
  s.width = width;
  s.height = height;
  s.format = format;
  // The working size is noted before the window closes. With a 640 x 480 stretch surface, a change
  // to a 640 x 480 screen needs no surface and leaves stretch null with stretchMode on; a later
  // change to 1024 x 768 then takes 640 x 480 from the old screen and builds the surface again.
  int32_t keptWidth = 0, keptHeight = 0;
  if (s.stretch) {
    keptWidth = static_cast<int32_t>(s.stretch->width);
    keptHeight = static_cast<int32_t>(s.stretch->height);
    s.stretch.reset();
  } else if (s.stretchMode) {
    keptWidth = ZorDisplay_GetScreenWidth();
    keptHeight = ZorDisplay_GetScreenHeight();
  }
  CDirectDrawWindow& window = ZorDisplay_GetWindow();
  window.Close();
  OpenGameWindow();
  InstallActivationListener();
  const CDirectDrawSurface& screen = window.Screen();
  // The stretch surface holds the working size of the mode that opened it: it is needed again
  // whenever that size is not the new screen's, and it takes the screen's format, which is the
  // one everything is drawn in and the one the scaling flip copies without converting.
  if (s.stretchMode && keptWidth > 0 &&
      (keptWidth != static_cast<int32_t>(screen.width) || keptHeight != static_cast<int32_t>(screen.height)))
    s.stretch = MakeStretchSurface(keptWidth, keptHeight, screen.format, "ZorDisplay_SetNewScreenSize()");
  s.current = screen.format;
  ZorWarp_SetViewport(width, height);
  ZorInventaire_SetScreenLayout();
}

int32_t ZorDisplay_GetScreenWidth() { return static_cast<int32_t>(ZorDisplay_GetWindow().Screen().width); }
int32_t ZorDisplay_GetScreenHeight() { return static_cast<int32_t>(ZorDisplay_GetWindow().Screen().height); }

CDirectDrawSurface* ZorDisplay_GetScreenSurface() { return &ZorDisplay_GetWindow().Screen(); }

// Ask again after opening or closing the stretch surface or changing the screen size: a pointer
// kept from before may be to a destroyed surface.
CDirectDrawSurface* ZorDisplay_GetSurface() {
  DisplayState& s = State();
  return s.stretch ? s.stretch.get() : ZorDisplay_GetScreenSurface();
}

CDirectDrawSurface* ZorDisplay_GetStretchSurface() { return State().stretch.get(); }

int32_t ZorDisplay_GetWidth() { return static_cast<int32_t>(ZorDisplay_GetSurface()->width); }
int32_t ZorDisplay_GetHeight() { return static_cast<int32_t>(ZorDisplay_GetSurface()->height); }

// The pitch is read under a lock. When the module already holds one, it is read directly, since an
// extra Unlock() here would end the caller's lock.
int32_t ZorDisplay_GetPitch() {
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (State().locked) return surface->pitch;
  surface->Lock(0);
  const int32_t pitch = surface->pitch;
  surface->Unlock();
  return pitch;
}

// Alpha bits count in the 16-bit sum, so 5-6-5 and 1-5-5-5 both give 16, and only a format without
// the alpha bit gives 15.
int32_t ZorDisplay_GetBitsPerPixel() {
  const CPixelFormat& f = ZorDisplay_GetWindow().Screen().format;
  if (f.bitsPerPixel == 16)
    return static_cast<int32_t>(CountMaskBits(f.redMask) + CountMaskBits(f.greenMask) +
                                CountMaskBits(f.blueMask) + CountMaskBits(f.alphaMask));
  return static_cast<int32_t>(f.bitsPerPixel);
}

CPixelFormat ZorDisplay_GetPixelFormat() { return ZorDisplay_GetWindow().Screen().format; }
void ZorDisplay_SetSmooth(bool smooth) { State().smooth = smooth; }
bool ZorDisplay_GetSmooth() { return State().smooth; }
float ZorDisplay_GetFlipTime() { return State().flipTime; }
platform::WindowHandle ZorDisplay_GetHwnd() { return ZorDisplay_GetWindow().handle; }
bool ZorDisplay_IsActive() { return ZorDisplay_GetWindow().IsActive(); }

// Works on any surface, ignores null and leaves the module's locked flag alone, so a flip is not
// refused on its account.
void ZorDisplay_LockSurfaceEx(CSurface* surface) {
  if (!surface) return;
  surface->flags |= CSurface::kLockedRead | CSurface::kLockedWrite;
  surface->Lock(0);
}

void ZorDisplay_UnlockSurfaceEx(CSurface* surface) {
  if (!surface) return;
  surface->flags &= ~CSurface::kLockBits;
  surface->Unlock();
}

// Locks do not nest: a second call only warns, and a single unlock ends the lock.
void ZorDisplay_LockSurface() {
  DisplayState& s = State();
  if (s.locked) {
    ZorError_Warning("ZorDisplay_LockSurface(): surface deja lockee.");
    return;
  }
  ZorDisplay_LockSurfaceEx(ZorDisplay_GetSurface());
  s.locked = true;
}

// Looks the surface up again instead of remembering it. That finds the one that was locked because
// the stretch surface cannot be opened or closed, nor the screen size changed, while locked is
// true.
void ZorDisplay_UnlockSurface() {
  DisplayState& s = State();
  if (!s.locked) {
    ZorError_Warning("ZorDisplay_UnlockSurface(): surface deja unlockee.");
    return;
  }
  ZorDisplay_UnlockSurfaceEx(ZorDisplay_GetSurface());
  s.locked = false;
}

void ZorDisplay_Clear() { ZorDisplay_GetWindow().Clear(0, false); }
void ZorDisplay_ClearSurface() { Clear(*ZorDisplay_GetSurface(), 0); }

// An open stretch surface is never replaced: the call warns and keeps it, so close it first to
// change its size.
void ZorDisplay_OpenStretchSurface(int32_t width, int32_t height, CPixelFormat format) {
  DisplayState& s = State();
  if (s.locked) {
    ZorError_Warning(
        "ZorDisplay_OpenStretchSurface(long p_Width,long p_Height,CPixelFormat p_Format): surface lockee.");
    return;
  }
  if (s.stretch) {
    ZorError_Warning(
        "ZorDisplay_OpenStretchSurface(long p_Width,long p_Height,CPixelFormat p_Format): une surface est "
        "deja allouee.");
    return;
  }
  s.stretchMode = true;
  s.stretch = MakeStretchSurface(width, height, format, "ZorDisplay_OpenStretchSurface()");
}

// A null stretch with stretchMode on is a normal state after a change of screen size, hence no
// warning. Clearing the mode matters even then, or the next change would build a stretch surface
// again.
void ZorDisplay_CloseStretchSurface() {
  DisplayState& s = State();
  if (s.locked) {
    ZorError_Warning("ZorDisplay_CloseStretchSurface(): surface lockee.");
    return;
  }
  if (!s.stretch) {
    if (!s.stretchMode) ZorError_Warning("ZorDisplay_CloseStretchSurface(): pas de stretch surface.");
    s.stretchMode = false;
    return;
  }
  s.stretchMode = false;
  s.stretch.reset();
}

namespace {

void StretchFail(const char* what, dd::HRESULT e, const void* src, const void* dst) {
  ZorError_Warning("ZorDisplay_StretchSurface() : Pb lors du blit direct draw. %serreur No %d", what, e);
  ZorError_Warning("src %" PRIxPTR " dst %" PRIxPTR, reinterpret_cast<uintptr_t>(src),
                   reinterpret_cast<uintptr_t>(dst));
}

// Scales the whole stretch surface onto the whole back buffer.
void StretchToScreen(CDirectDrawSurface& stretch, CDirectDrawSurface& screen) {
  dd::Surface* src = stretch.Interface();
  dd::Surface* dst = screen.Interface();
  if (!src || !dst) return;
  // Null rectangles mean the whole of both surfaces, so the blit scales. DDBLT_DONOTWAIT makes it
  // return at once with DDERR_WASSTILLDRAWING when the hardware is busy, and the loop below does
  // the waiting.
  dd::HRESULT e = dst->Blt(nullptr, src, nullptr, dd::DDBLT_DONOTWAIT, nullptr);
  if (e == dd::DD_OK) return;
  StretchFail("", e, src, dst);
  if (e == dd::DDERR_WASSTILLDRAWING) {
    for (int retry = 0; retry < kStretchRetries; ++retry) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      e = dst->Blt(nullptr, src, nullptr, dd::DDBLT_DONOTWAIT, nullptr);
      if (e == dd::DD_OK) return;
      StretchFail("BUSY ", e, src, dst);
      // Only a busy answer is worth another try; a different error goes straight to the fatal box.
      if (e != dd::DDERR_WASSTILLDRAWING) break;
    }
  }
  StretchFail("apres un Busy ", e, src, dst);
  ZorError_FatalBoxNumber(10);
}

}  // namespace

// Presents one frame. A refused call shows nothing and leaves flipTime at the previous frame's
// value.
void ZorDisplay_WindowFlip() {
  DisplayState& s = State();
  const double t0 = GetClockTime();
  if (s.locked) {
    ZorError_Warning("ZorDisplay_WindowFlip(): surface lockee.");
    return;
  }
  CDirectDrawWindow& window = ZorDisplay_GetWindow();
  // Scaling comes first because it covers the whole back buffer: text drawn before it would be
  // lost, and text drawn after it is at the screen's own resolution.
  if (s.stretch) StretchToScreen(*s.stretch, window.Screen());
  ZorDebug_DrawOverlay(window.Screen());
  if (ZorConfig_Get().subTitleOn && ZorDial_IsRunning()) ZorDial_DisplayText(window.Screen());
  ZorDial_AffSousTitres(window.Screen());
  window.Flip();
  // Covers the scaling and the text as well as the window's flip.
  s.flipTime = static_cast<float>(GetClockTime() - t0);
}

// Must run before ZorDisplay_MakeSaveThumbnail(), which reads both the copy and savedFormat. The
// picture comes from the back buffer but is kept at the drawing surface's size, so with a stretch
// surface open it is scaled back to the working size.
void ZorDisplay_SaveScreen() {
  DisplayState& s = State();
  CDirectDrawSurface& screen = ZorDisplay_GetWindow().Screen();
  s.savedFormat = screen.format;
  s.savedScreen.Initialize(static_cast<uint32_t>(ZorDisplay_GetWidth()),
                           static_cast<uint32_t>(ZorDisplay_GetHeight()), s.savedFormat, 0);
  Blit(s.savedScreen, screen, dd::DDBLT_WAIT);
}

void ZorDisplay_LiftBlackPixels(CSurface& thumbnail) {
  const CPixelFormat x8r8g8b8(PixelFormatId::X8R8G8B8);
  const uint32_t floor = PackColor(x8r8g8b8, 0xFF080808u);
  for (uint32_t y = 0; y < thumbnail.height; ++y) {
    uint8_t* row = thumbnail.Row(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < thumbnail.width; ++x) {
      uint8_t* p = row + x * 4;
      // All three colour bytes must be below 8: (7, 7, 7) is raised to (8, 8, 8), while (0, 0, 9)
      // is left as it is.
      if (p[0] < 8 && p[1] < 8 && p[2] < 8) {
        // Written lowest byte first, the order of a little-endian 32-bit pixel; the fourth, unused
        // byte is overwritten too.
        p[0] = static_cast<uint8_t>(floor);
        p[1] = static_cast<uint8_t>(floor >> 8);
        p[2] = static_cast<uint8_t>(floor >> 16);
        p[3] = static_cast<uint8_t>(floor >> 24);
      }
    }
  }
}

// Shrinks the saved screen, converts it to x8r8g8b8, lifts its blacks and encodes it. If either
// lock fails or the encoder reports kSprErrMemory, the size stays 0, though the buffer exists.
void ZorDisplay_MakeSaveThumbnail() {
  DisplayState& s = State();
  CDirectDrawSurface* thumbnail = s.thumbnails[0].get();
  if (!thumbnail) return;  // the module was never initialised
  constexpr uint32_t kWidth = 85, kHeight = 65;
  // Shrunk in the saved format first, so that the later Blit to the thumbnail only converts, at
  // equal size.
  CDirectDrawSurface scaled(kWidth, kHeight, s.savedFormat, 0);
  Blit(scaled, s.savedScreen, dd::DDBLT_WAIT);
  constexpr uint32_t kHeld = CSurface::kHeldLocked | CSurface::kLockedRead | CSurface::kLockedWrite;
  scaled.flags |= kHeld;
  const bool scaledLocked = scaled.Lock(0);
  thumbnail->flags |= kHeld;
  const bool thumbnailLocked = thumbnail->Lock(0);
  // Allocated once and reused by later thumbnails until ZorDisplay_FreeThumbnail().
  if (!s.thumbnailBuffer) s.thumbnailBuffer = std::make_unique<uint8_t[]>(kZorThumbnailBufferBytes);
  // Reset before the work, so a failure cannot leave the previous picture's size behind.
  s.thumbnailBytes = 0;
  if (scaledLocked && thumbnailLocked) {
    Blit(*thumbnail, scaled, dd::DDBLT_WAIT);
    ZorDisplay_LiftBlackPixels(*thumbnail);
    // The encoder reads whole 32-bit pixels: it gets the rows as such.
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    // Copied row by row because a surface's rows may be padded: each gives 85 x 4 = 340 bytes,
    // packed without gaps in the vector.
    for (uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[size_t{y} * kWidth], thumbnail->Row(static_cast<int32_t>(y)), kWidth * 4);
    const size_t bytes = Spr_MakeFromImage(pixels.data(), s.thumbnailBuffer.get(),
                                           kZorThumbnailBufferBytes, kWidth, kHeight, kWidth);
    if (bytes == kSprErrMemory)
      ZorError_Warning("ZorDisplay_MakeSaveThumbnail() : Spr_MakeFromImage erreur %d", kSprErrMemory);
    else
      s.thumbnailBytes = static_cast<int32_t>(bytes);
  }
  // The flags were set whether or not the locks succeeded, so they are always cleared, while
  // Unlock() is called only for a lock that was obtained.
  thumbnail->flags &= ~kHeld;
  if (thumbnailLocked) thumbnail->Unlock();
  scaled.flags &= ~kHeld;
  if (scaledLocked) scaled.Unlock();
}

// Before initialisation and after closing there is no thumbnail, so an empty surface stands in to
// keep the reference valid.
CDirectDrawSurface& ZorDisplay_GetThumbnailSurface() {
  static CDirectDrawSurface empty;
  return State().thumbnails[0] ? *State().thumbnails[0] : empty;
}

const uint8_t* ZorDisplay_GetThumbnail() { return State().thumbnailBuffer.get(); }
int32_t ZorDisplay_GetThumbnailSize() { return State().thumbnailBytes; }
// Ends the life of the pointer ZorDisplay_GetThumbnail() gave; the next thumbnail allocates a new
// buffer.
void ZorDisplay_FreeThumbnail() {
  State().thumbnailBuffer.reset();
  State().thumbnailBytes = 0;
}

// The state is asked of the window, as the event itself does not say whether the game was
// activated or left. Outside mode 5 the event is only logged.
void ZorDisplay_OnActivation(CMSWindowBase&) {
  const bool active = ZorDisplay_IsActive();
  ZorDebug_Log("Activation event : %d", active ? 1 : 0);
  if (ZorMain_GetMode() != 5) return;
  // The video waits, with its music, while the game is in the background.
  if (active) {
    // Blanks the drawing surface before the video starts to draw on it again.
    ZorDisplay_ClearSurface();
    ZorBink_Resume();
  } else {
    ZorBink_Pause();
  }
}
