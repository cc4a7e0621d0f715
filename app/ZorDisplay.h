// The display module: opens the game window at the configured resolution (with fall-backs), says
// which surface to draw on (the screen's back buffer, or a smaller stretch surface scaled up at
// each flip), guards locking of it, presents each frame, follows the window's activation,
// re-opens the window when the display options change, and makes the save thumbnail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/DirectDrawSurface.h"
#include "gfx/PixelFormat.h"
#include "platform/Platform.h"

class CDirectDrawWindow;
class CMSWindowBase;

void ZorDisplay_MainInit();
void ZorDisplay_MainClose();
void ZorDisplay_OpenWindow();
// True when the display driver of that name offers the requested size and pixel format.
bool ZorDisplay_IsModeAvailable(const char* driverName);
void ZorDisplay_SetNewScreenSize(int32_t width, int32_t height, CPixelFormat format);

int32_t ZorDisplay_GetScreenWidth();
int32_t ZorDisplay_GetScreenHeight();
int32_t ZorDisplay_GetWidth();   // of the drawing surface
int32_t ZorDisplay_GetHeight();
int32_t ZorDisplay_GetPitch();   // of the drawing surface, in pixels
// The screen's bits per pixel, or for 16 bits the sum of the channel widths (15 for 5-5-5).
int32_t ZorDisplay_GetBitsPerPixel();
CPixelFormat ZorDisplay_GetPixelFormat();
void ZorDisplay_SetSmooth(bool smooth);
bool ZorDisplay_GetSmooth();
float ZorDisplay_GetFlipTime();
platform::WindowHandle ZorDisplay_GetHwnd();
CDirectDrawSurface* ZorDisplay_GetScreenSurface();
CDirectDrawSurface* ZorDisplay_GetSurface();
// The stretch surface, null when none is open.
CDirectDrawSurface* ZorDisplay_GetStretchSurface();
bool ZorDisplay_IsActive();

void ZorDisplay_LockSurface();
void ZorDisplay_UnlockSurface();
void ZorDisplay_LockSurfaceEx(CSurface* surface);
void ZorDisplay_UnlockSurfaceEx(CSurface* surface);
void ZorDisplay_Clear();
void ZorDisplay_ClearSurface();
void ZorDisplay_OpenStretchSurface(int32_t width, int32_t height, CPixelFormat format);
void ZorDisplay_CloseStretchSurface();
void ZorDisplay_WindowFlip();
void ZorDisplay_SaveScreen();
// Encodes the saved screen as an 85 x 65 sprite into the thumbnail buffer.
void ZorDisplay_MakeSaveThumbnail();
// The thumbnail buffer (null before the first thumbnail) and the size of the last encoding.
const uint8_t* ZorDisplay_GetThumbnail();
int32_t ZorDisplay_GetThumbnailSize();
void ZorDisplay_FreeThumbnail();
// The 85 x 65 x8r8g8b8 surface the last thumbnail was made in.
CDirectDrawSurface& ZorDisplay_GetThumbnailSurface();
inline constexpr size_t kZorThumbnailBufferBytes = 32536;
// Raises every pixel darker than (8, 8, 8) in each channel to that colour (x8r8g8b8 surface,
// locked).
void ZorDisplay_LiftBlackPixels(CSurface& thumbnail);

// The window's activation listener.
void ZorDisplay_OnActivation(CMSWindowBase& window);
// The game window.
CDirectDrawWindow& ZorDisplay_GetWindow();
