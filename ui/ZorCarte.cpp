/*
 * Runs the map screen over the live game view. ZorCarte_Start saves the current mode and creates
 * the surfaces, ZorCarte_Continue then draws and reads the clicks once per frame until it returns
 * false, and ZorCarte_Close frees the surfaces and restores the mode. They share one CarteState,
 * reached through S(). A click passes from the navigation state through the buttons' hit test to
 * ZorCarte_PlayClip, and the clip it opens is decoded and blended into the view from the next
 * frame on.
 */
#include "ui/ZorCarte.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "gfx/PixelRoutines.h"
#include "gfx/Surface.h"
#include "media/ZorSound.h"
#include "platform/Video.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpScript.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorInterfaceJeu.h"

namespace {

struct Clip {
  const char* file;
  int32_t dialogue;
};
// Clips 1 to 5.
constexpr Clip kClips[5] = {
    {"clipcosmo.bik", 121}, {"clipenna.bik", 120}, {"clipkama.bik", 122}, {"clipsama.bik", 123}, {"clipzanat.bik", 119},
};
// Buttons by their normal sprite, in drawing order; the pointed form is the next sprite.
constexpr int kDrawOrder[6] = {1, 5, 9, 11, 3, 7};
// In click order, with the clip each plays (0: the close button).
constexpr int kClickOrder[6] = {1, 3, 5, 9, 11, 7};
// Read in step with kClickOrder: a hit on sprite 9 is index 3, so it plays clip 4, which is
// kClips[3], clipsama.bik with dialogue 123.
constexpr int kClickClip[6] = {1, 2, 3, 4, 5, 0};
constexpr int32_t kMapWidth = 800;
constexpr int32_t kMapHeight = 600;
constexpr int32_t kMusicAttenuation = 40;

struct CarteState {
  bool open = false;
  // The mode ZorCarte_Start replaced, handed back by ZorCarte_Close.
  int32_t previousMode = 0;
  SprBankHandle bank;
  CMipMapSurface view;
  // Keeps the last decoded frame, so it can be blended again on screen frames where no clip frame
  // is due.
  CMipMapSurface clipPicture;
  HBINK clip = nullptr;
  int clipNumber = 0;
  bool finished = false;
  bool decoded = false;  // the clip picture holds a frame of this clip
};

CarteState& S() {
  static CarteState s;
  return s;
}

// Callers pass the normal sprite even while the pointed form is shown, so the area that reacts
// does not change with the drawing.
bool Hit(int sprite) {
  const ZorWarpMouse& m = ZorWarp_Mouse();
  const int point[2] = {m.cursorX, m.cursorY};
  return ZorSpr_Collision(S().bank, sprite, kSprPlaceMarker, 0, point);
}

// With no clip open this only resets the fields, so callers need no test of their own. Clearing
// decoded keeps the old clip's picture from showing before the new clip's first frame.
void CloseClip() {
  CarteState& s = S();
  if (s.clip) BinkClose(s.clip);
  s.clip = nullptr;
  s.clipNumber = 0;
  s.finished = false;
  s.decoded = false;
}

// The clip's next frame when one is due, then the view with the clip's picture blended in.
void ComposeClip(CSurface& drawing) {
  // Needs an open clip and a view that the caller has already locked and redrawn.
  CarteState& s = S();
  HBINK clip = s.clip;
  CSurface& picture = s.clipPicture;
  picture.Lock(0);
  const int32_t w = static_cast<int32_t>(picture.width), h = static_cast<int32_t>(picture.height);
  // Centres the clip: 320 by 240 in an 800 by 600 picture lands at 240, 180. A larger clip gives
  // negative offsets, which ZorCarte_BlendRect clips.
  const int32_t x = (w - static_cast<int32_t>(clip->Width)) / 2, y = (h - static_cast<int32_t>(clip->Height)) / 2;
  if (!s.finished && !BinkWait(clip)) {
    BinkDoFrame(clip);
    BinkCopyToBuffer(clip, picture.buffer, static_cast<int32_t>(picture.RowBytes()), picture.height, x, y,
                     kBinkSurface32A);
    s.decoded = true;
    // Held a few frames before the end; a clip of five frames or fewer stops on its first.
    const uint32_t last = clip->Frames > 6 ? clip->Frames - 5 : 1;  // max(1, Frames - 5)
    // With 100 frames, last is 95: that frame is decoded, finished is set and BinkNextFrame is not
    // called, so its picture is blended from then on.
    if (clip->FrameNum >= last)
      s.finished = true;
    else
      BinkNextFrame(clip);
  }
  if (s.decoded)
    ZorCarte_BlendRect(picture, s.view, x, y, static_cast<int32_t>(clip->Width), static_cast<int32_t>(clip->Height));
  // The blend is done in the view, and only the finished result is copied to the display's
  // surface.
  BlitSurface(drawing, s.view);
  picture.Unlock();
}

}  // namespace

void ZorCarte_BlendRect(const CSurface& clip, CSurface& destination, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
  // The edges are worked out in 64 bits so that x + width cannot overflow. With x = -10 and width
  // = 100, columns 0 to 89 remain.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>({int64_t{x} + width, clip.width, destination.width});
  const int64_t y1 = std::min<int64_t>({int64_t{y} + height, clip.height, destination.height});
  if (x0 >= x1 || y0 >= y1 || clip.BytesPerPixel() != 4) return;
  const int32_t count = static_cast<int32_t>(x1 - x0);
  const CPixelFormat& f = destination.format;
  const uint32_t bytes = destination.BytesPerPixel();
  // Among 16-bit layouts only this one is blended; a destination in another layout is left as it
  // was.
  const bool is565 = bytes == 2 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F;
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* s = clip.Row(static_cast<int32_t>(row)) + x0 * 4;
    uint8_t* d = destination.Row(static_cast<int32_t>(row)) + x0 * bytes;
    if (bytes == 4) {
      // One row per call, because the two surfaces may have different strides.
      AlphaBlend32(s, d, count, 1, destination.pitch);
      continue;
    }
    if (!is565) continue;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* sp = s + static_cast<size_t>(i) * 4;
      if (sp[3] == 0) continue;
      uint16_t pixel;
      std::memcpy(&pixel, d + static_cast<size_t>(i) * 2, 2);
      pixel = Dialogue_Blend565(pixel, sp[2], sp[1], sp[0], sp[3]);
      std::memcpy(d + static_cast<size_t>(i) * 2, &pixel, 2);
    }
  }
}

void ZorCarte_Start() {
  CarteState& s = S();
  if (ZorMain_GetMode() == 10) {
    ZorError_Warning("ZorCarte_Start(): deja en ZorMain_loop_CARTE!!");
    return;
  }
  if (s.open) {
    ZorError_Warning("ZorCarte_Open() : carte deja ouverte.");
    return;
  }
  ZorDisplay_OpenStretchSurface(kMapWidth, kMapHeight, ZorDisplay_GetPixelFormat());
  // SetMode returns the mode it replaces, so this runs only after both checks above; a second
  // start would otherwise save mode 10 as the mode to return to.
  s.previousMode = ZorMain_SetMode(10);
  ZorCarte_ReloadSprBank();
  ZorWarp_CentreCurseur();
  ZorInterfaceJeu_SetCurseur(ZorInterfaceJeu_GetSprBank(), 29);
  s.open = true;
  // Read after the stretch surface is opened, so both surfaces take the size the display reports
  // for this screen.
  const uint32_t w = static_cast<uint32_t>(ZorDisplay_GetWidth()), h = static_cast<uint32_t>(ZorDisplay_GetHeight());
  s.view.Create(w, h, ZorDisplay_GetPixelFormat(), 0, 1);
  s.clipPicture.Create(w, h, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
  // What no view or clip covers stays black.
  ClearSurface(s.view, 0);
  ClearSurface(s.clipPicture, 0);
}

void ZorCarte_ReloadSprBank() {
  CarteState& s = S();
  // The old bank is closed first, so a reload while the map is open does not keep two. If the open
  // fails, the bank stays empty and the screen carries on after the warning.
  if (!s.bank.IsEmpty()) ZorSpr_CloseBank(s.bank);
  s.bank = ZorSpr_OpenBank(ZorFile_GetSprPath("gameboy.spr"));
  if (s.bank.IsEmpty())
    ZorError_Warning("ZorCarte_ReloadSprBank() : pb ouverture spr de la carte (%s).", s.bank.c_str());
}

bool ZorCarte_Continue() {
  CarteState& s = S();
  if (!s.open) return false;
  // Only a light dialogue is stepped here; it is closed as soon as ZorDial_Continue reports its
  // end.
  if (ZorDial_IsRunning() && ZorDial_IsLight() && !ZorDial_Continue()) ZorDial_Close();
  ZorDisplay_LockSurface();
  CDirectDrawSurface& drawing = *ZorDisplay_GetSurface();
  ZorSpr_SetSurface(drawing);
  // The view, the clip over it, then the map and its buttons on top.
  if (s.clip) {
    // With a clip the view is rendered off screen, since the clip has to be blended over it before
    // it is copied.
    s.view.Lock(0);
    ZorWarp_RenderVue(s.view);
    ComposeClip(drawing);
    s.view.Unlock();
  } else {
    ZorWarp_RenderVue(drawing);
  }
  // Selected again so that the map's sprites go to the display's surface, whatever the view's
  // render selected.
  ZorSpr_SetSurface(drawing);
  ZorSpr_Aff(s.bank, 0, kSprPlaceMarker, 0, 1.0f);
  ZorCarte_Aff();
  ZorInterfaceJeu_AffCurseur();
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();

  ZorNavState& nav = ZorNav_State();
  if (nav.clickPending) {
    bool keep = true;
    // The first button hit in click order wins. A click beside the buttons changes nothing and
    // keeps the screen open.
    for (int i = 0; i < 6; ++i) {
      if (!Hit(kClickOrder[i])) continue;
      if (kClickClip[i] == 0)
        keep = false;
      else
        ZorCarte_PlayClip(kClickClip[i]);
      break;
    }
    // A left click also uses up a right click pending in the same frame, so that one cannot close
    // the map on the next.
    nav.clickPending = false;
    nav.rightClickPending = false;
    return keep;
  }
  if (nav.rightClickPending) {
    nav.rightClickPending = false;
    return false;
  }
  return true;
}

void ZorCarte_Aff() {
  const SprBankHandle& bank = S().bank;
  for (int sprite : kDrawOrder) ZorSpr_Aff(bank, Hit(sprite) ? sprite + 1 : sprite, kSprPlaceMarker, 0, 1.0f);
}

void ZorCarte_PlayClip(int n) {
  CarteState& s = S();
  // The playing clip stops whatever n is; a number outside 1 to 5 then gets only the warning at
  // the end.
  CloseClip();
  bool told = false;  // the clip's failure was told already
  if (n >= 1 && n <= 5) {
    const Clip& c = kClips[n - 1];
    // The clip is opened once, and that open is the one played.
    const CString path = ZorFile_GetBinkPath(c.file);
    const int fd = ZorFile_OpenDescriptor(path, UINT64_MAX, "ZorCarte_PlayClip()");
    // errno is read straight after the failed open, before another call can change it. A missing
    // file is left to the last warning.
    told = fd < 0 && !ZorFile_IsMissing(errno);
    s.clip = fd >= 0 ? BinkOpenDescriptor(fd, ZorFile_NativePath(path).c_str(), kBinkAlpha) : nullptr;
    if (fd >= 0 && !s.clip) {
      ZorError_Warning("Gameboy : Bik %d illisible : %s", n, BinkGetError());
      told = true;
    }
    if (s.clip) s.clipNumber = n;
    if (ZorDial_IsRunning()) ZorDial_Close();
    // Started even when the clip could not be opened, so the voice is still heard without the
    // picture.
    ZorDial_Start(c.dialogue, true, true, kMusicAttenuation);
  }
  if (!s.clip && !told) ZorError_Warning("Gameboy : Bik introuvable : %d", n);
}

void ZorCarte_Close() {
  CarteState& s = S();
  if (!s.open) {
    ZorError_Warning("ZorCarte_Close() : Carte deja fermee.");
    return;
  }
  if (!s.bank.IsEmpty()) ZorSpr_CloseBank(s.bank);
  s.bank = SprBankHandle();
  ZorDisplay_CloseStretchSurface();
  if (ZorDial_IsRunning()) {
    // The voice's name comes from the dialogue's current numbers, so it is looked up before
    // ZorDial_Close.
    const CString voice = CDialogue::GetApcNameFromDial(ZorDial_GetNoDial(), ZorDial_GetNoReplique());
    if (ZorSound_IsSfxLoaded(voice)) ZorSound_RemoveSfx(voice);
    ZorDial_Close();
  }
  ZorMain_SetMode(s.previousMode);
  ZorWarp_StopInertie();
  // The mode and this flag are both set back before the script blocks run, so those blocks find
  // the map closed.
  s.open = false;
  ZorNav_State().clickPending = false;
  ZorNav_State().rightClickPending = false;
  Interp_RunConBlocks();
  s.view.Free();
  s.clipPicture.Free();
  CloseClip();
}

bool ZorCarte_IsOpen() { return S().open; }
SprBankHandle ZorCarte_GetSprBank() { return S().bank; }

ZorCarteClip ZorCarte_GetClip() {
  const CarteState& s = S();
  ZorCarteClip c;
  c.number = s.clipNumber;
  // With no clip open, the frame and the frame count keep their zero defaults.
  if (s.clip) {
    c.frame = s.clip->FrameNum;
    c.frames = s.clip->Frames;
  }
  c.finished = s.finished;
  return c;
}
