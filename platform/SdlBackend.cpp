#include "platform/SdlBackend.h"

#include "platform/PointerMotion.h"
#include "platform/XConnection.h"
#include "platform/XMessageBox.h"

#include <SDL.h>
#include <SDL_syswm.h>
// After SDL: Xlib's macros (None, Status...) would clash with names declared above.
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// True for a renderer that draws through OpenGL on a software rasterizer (a virtual display's
// llvmpipe, softpipe or swrast): each present then scales the frame on the processor at several
// times the cost of a copy, which the software renderer's straight copy to the window avoids.
bool OnSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString != nullptr ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (name == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(text, software) != nullptr) return true;
  return false;
}

}  // namespace

int DikFromSdlScancode(int sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F1: return 0x3B;
    case SDL_SCANCODE_F2: return 0x3C;
    case SDL_SCANCODE_F3: return 0x3D;
    case SDL_SCANCODE_F4: return 0x3E;
    case SDL_SCANCODE_F5: return 0x3F;
    case SDL_SCANCODE_F6: return 0x40;
    case SDL_SCANCODE_F7: return 0x41;
    case SDL_SCANCODE_F8: return 0x42;
    case SDL_SCANCODE_F9: return 0x43;
    case SDL_SCANCODE_F10: return 0x44;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_F13: return 0x64;
    case SDL_SCANCODE_F14: return 0x65;
    case SDL_SCANCODE_F15: return 0x66;
    case SDL_SCANCODE_INTERNATIONAL2: return 0x70;  // kana
    case SDL_SCANCODE_INTERNATIONAL4: return 0x79;  // convert
    case SDL_SCANCODE_INTERNATIONAL5: return 0x7B;  // no convert
    case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;  // yen
    case SDL_SCANCODE_KP_EQUALS: return 0x8D;
    case SDL_SCANCODE_STOP: return 0x95;
    case SDL_SCANCODE_KP_COMMA: return 0xB3;
    case SDL_SCANCODE_SYSREQ: return 0xB7;
    case SDL_SCANCODE_KP_ENTER: return 0x9C;
    case SDL_SCANCODE_RCTRL: return 0x9D;
    case SDL_SCANCODE_KP_DIVIDE: return 0xB5;
    case SDL_SCANCODE_PRINTSCREEN: return 0xB7;
    case SDL_SCANCODE_RALT: return 0xB8;
    case SDL_SCANCODE_PAUSE: return 0xC5;
    case SDL_SCANCODE_HOME: return 0xC7;
    case SDL_SCANCODE_UP: return 0xC8;
    case SDL_SCANCODE_PAGEUP: return 0xC9;
    case SDL_SCANCODE_LEFT: return 0xCB;
    case SDL_SCANCODE_RIGHT: return 0xCD;
    case SDL_SCANCODE_END: return 0xCF;
    case SDL_SCANCODE_DOWN: return 0xD0;
    case SDL_SCANCODE_PAGEDOWN: return 0xD1;
    case SDL_SCANCODE_INSERT: return 0xD2;
    case SDL_SCANCODE_DELETE: return 0xD3;
    case SDL_SCANCODE_LGUI: return 0xDB;
    case SDL_SCANCODE_RGUI: return 0xDC;
    case SDL_SCANCODE_APPLICATION: return 0xDD;
    default: return 0;
  }
}

struct SdlBackend::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint32 textureFormat = 0;
  int textureW = 0, textureH = 0;
  // The size of the frame shown (the window's until one is presented), letterboxed into the
  // window by FitFrame: the picture is drawn and the pointer is read through that one mapping.
  int frameW = 0, frameH = 0;
  bool videoUp = false;
  double frameInterval = Backend::kDefaultFrameInterval;
  // SDL's connection to the X server (once a window exists), and whether its loss was handed on
  // as a quit.
  ::Display* display = nullptr;
  bool lossTold = false;

  // The captured mouse on X11: SDL's relative motion and the pointer's places, told apart by
  // the device that moved it (see PointerMotion).
  bool captured = false;
  bool captureWanted = false;
  ::Display* xDisplay = nullptr;
  ::Window xWindow = 0;
  int xInputOpcode = -1;
  PointerMotion pointer;
  // Whether each input device reports positions: 0 not asked yet, 1 no, 2 yes.
  std::array<uint8_t, 256> reportsPositions{};
  // Motion found while SDL gathers events, in the order of the window-system events that carry
  // it through SDL's queue (a fixed ring: no allocation while playing).
  static constexpr size_t kMotions = 64;
  std::array<PointerMotion::Step, kMotions> motions{};
  size_t motionsFirst = 0, motionsCount = 0;
  // What scaling left of SDL's motion, in frame pixels, kept for the next motion. Forgotten when
  // the mapping or the pointer's place changes by other means than a move.
  float motionRestX = 0.0f, motionRestY = 0.0f;

  Letterbox Box() const;
  void ForgetMotionRest() { motionRestX = motionRestY = 0.0f; }
  bool ReportsPositions(int device);
  bool QueueMotion(const PointerMotion::Step& step);
  int Filter(SDL_Event& event);
  void StartCapture();
  void StopCapture();
  void CoverDisplay();
  void OutliveLoss();
  bool ServerAnswers();
  bool TellLoss(Event& out);
};

namespace {

int SDLCALL FilterEvent(void* impl, SDL_Event* event) {
  return static_cast<SdlBackend::Impl*>(impl)->Filter(*event);
}

}  // namespace

Letterbox SdlBackend::Impl::Box() const {
  int w = 0, h = 0;
  if (window) SDL_GetWindowSize(window, &w, &h);
  return FitFrame(w, h, frameW, frameH);
}

bool SdlBackend::Impl::ReportsPositions(int device) {
  if (device < 0 || static_cast<size_t>(device) >= reportsPositions.size() || !xDisplay) return false;
  uint8_t& known = reportsPositions[static_cast<size_t>(device)];
  if (known == 0) {
    known = 1;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(xDisplay, device, &count);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < info[i].num_classes; ++c) {
        const XIAnyClassInfo* any = info[i].classes[c];
        if (any->type != XIValuatorClass) continue;
        const auto* axis = reinterpret_cast<const XIValuatorClassInfo*>(any);
        if ((axis->number == 0 || axis->number == 1) && axis->mode == XIModeAbsolute) known = 2;
      }
    if (info) XIFreeDeviceInfo(info);
  }
  return known == 2;
}

bool SdlBackend::Impl::QueueMotion(const PointerMotion::Step& step) {
  if (motionsCount == kMotions) {
    // Full: the newest entry takes the motion, and no event is added for it.
    PointerMotion::Step& last = motions[(motionsFirst + motionsCount - 1) % kMotions];
    last.dx += step.dx;
    last.dy += step.dy;
    if (step.placed) {
      last.placed = true;
      last.x = step.x;
      last.y = step.y;
    }
    return false;
  }
  motions[(motionsFirst + motionsCount) % kMotions] = step;
  ++motionsCount;
  return true;
}

// Runs as SDL gathers each event, before it is queued: 1 queues it, 0 drops it.
int SdlBackend::Impl::Filter(SDL_Event& event) {
  if (!captured) return event.type == SDL_SYSWMEVENT ? 0 : 1;
  if (event.type == SDL_MOUSEMOTION) {
    // SDL's relative reading: held until the pointer's place shows which device it came from.
    pointer.Relative(event.motion.xrel, event.motion.yrel);
    return 0;
  }
  if (event.type != SDL_SYSWMEVENT) return 1;
  if (!event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
  XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type == ConfigureNotify && x.xconfigure.window == xWindow) {
    // A window resized or moved keeps the pointer inside it by moving it: that move, reported
    // next as the pointer's place, is none of the player's. Where the pointer is now is the place
    // to measure the next move from.
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(xDisplay, xWindow, &root, &child, &rootX, &rootY, &wx, &wy, &mask)) pointer.Rebase(wx, wy);
    return 0;
  }
  if (x.type != GenericEvent || x.xcookie.extension != xInputOpcode || !x.xcookie.data) return 0;
  if (x.xcookie.evtype == XI_HierarchyChanged || x.xcookie.evtype == XI_DeviceChanged) {
    reportsPositions.fill(0);
    return 0;
  }
  if (x.xcookie.evtype != XI_Motion) return 0;
  const auto* motion = static_cast<const XIDeviceEvent*>(x.xcookie.data);
  if (motion->event != xWindow) return 0;
  const Letterbox box = Box();
  const float scale = static_cast<float>(box.scale);
  PointerMotion::Step step;
  if (!pointer.Placed(motion->event_x, motion->event_y, motion->root_x, motion->root_y,
                      ReportsPositions(motion->sourceid), scale, scale, step))
    return 0;
  if (step.placed) {
    // The frame pixel under the pointer, through the letterbox.
    int frameX = 0, frameY = 0;
    box.ToFrame(step.x, step.y, frameX, frameY);
    step.x = frameX;
    step.y = frameY;
  }
  return QueueMotion(step) ? 1 : 0;
}

// A full-screen window on X11 is made so by the window manager; with none running, the window
// would keep its own size while SDL draws for the whole screen, showing only the frame's top-left
// part. The window is then put over the whole display by hand.
void SdlBackend::Impl::CoverDisplay() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  const ::Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool managed = XGetWindowProperty(display, root, check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                            &after, &data) == Success &&
                         count == 1;
    if (data) XFree(data);
    if (managed) return;
  }
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) != 0 || bounds.w <= 0 ||
      bounds.h <= 0)
    return;
  XMoveResizeWindow(display, info.info.x11.window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                    static_cast<unsigned>(bounds.h));
  XRaiseWindow(display, info.info.x11.window);
  XSync(display, False);
}

// The program outlives a loss of SDL's connection to the X server (see XConnection).
void SdlBackend::Impl::OutliveLoss() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display = info.info.x11.display;
  OutliveXConnectionLoss(display);
}

// A round trip to the server before SDL's calls that cannot outlive a loss: one already there is
// met here, where the program outlives it, rather than in them.
bool SdlBackend::Impl::ServerAnswers() {
  if (display && !XConnectionLost()) XSync(display, False);
  return !XConnectionLost();
}

// The display gone: the run ends as at the window's closing, told once.
bool SdlBackend::Impl::TellLoss(Event& out) {
  if (lossTold) return false;
  lossTold = true;
  out = Event{};
  out.type = Event::Type::Quit;
  return true;
}

void SdlBackend::Impl::StartCapture() {
  // On X11 the pointer's places come as XInput 2 motion, which SDL hands on as window-system
  // events; elsewhere SDL's relative motion stays as it is.
  StopCapture();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  int event = 0, error = 0;
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !XQueryExtension(info.info.x11.display, "XInputExtension", &xInputOpcode, &event, &error))
    return;
  xDisplay = info.info.x11.display;
  xWindow = info.info.x11.window;
  reportsPositions.fill(0);
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(xDisplay, xWindow, &root, &child, &rootX, &rootY, &x, &y, &mask);
  pointer.Start(x, y);
  captured = true;
  SDL_SetEventFilter(&FilterEvent, this);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void SdlBackend::Impl::StopCapture() {
  if (!captured) return;
  captured = false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  SDL_SetEventFilter(nullptr, nullptr);
  motionsFirst = motionsCount = 0;
}

SdlBackend::SdlBackend() : impl_(new Impl) {
  // The quit signals are the program's own (one flag for every backend, set on any thread), in
  // place from before any box can show; SDL is told to leave them alone.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  PostQuitOnSignals();
  HandleXConnectionLoss();
}

SdlBackend::~SdlBackend() {
  CloseWindow();
  // The video subsystem stays up until the process ends: quitting it unloads the X libraries
  // SDL opened, and a later backend in the same process would load them again for nothing.
  delete impl_;
}

bool SdlBackend::OpenWindow(const WindowDesc& desc) {
  // After the display's loss the window layer is left alone: the quit the loss made ends the run.
  if (XConnectionLost()) return true;
  const XLossEndsProcess setUp;
  if (!impl_->videoUp) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      return false;
    }
    impl_->videoUp = true;
  }
  CloseWindow();
  // Hidden until the renderer exists: a renderer that needs another kind of window makes SDL
  // destroy this one and create a new one, and a window shown meanwhile would flash on the
  // screen and mislead other clients looking for it.
  const Uint32 flags = SDL_WINDOW_HIDDEN | (desc.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  impl_->window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
  if (!impl_->window) return false;
  impl_->OutliveLoss();
  impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (impl_->renderer && OnSoftwareGl(impl_->renderer)) {
    SDL_DestroyRenderer(impl_->renderer);
    impl_->renderer = nullptr;
    // The window's own pixels, not a texture of the same software GL behind them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (!impl_->renderer)
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl_->renderer) {
    CloseWindow();
    return false;
  }
  // The game's picture is scaled to the window with its aspect kept (letterboxed, see Present).
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  impl_->frameW = desc.width;
  impl_->frameH = desc.height;
  // With vertical sync the loop keeps to the display's refresh; without it, to 60 a second.
  SDL_RendererInfo info{};
  SDL_DisplayMode mode{};
  impl_->frameInterval = kDefaultFrameInterval;
  if (SDL_GetRendererInfo(impl_->renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
      SDL_GetWindowDisplayMode(impl_->window, &mode) == 0 && mode.refresh_rate > 0)
    impl_->frameInterval = 1.0 / mode.refresh_rate;
  SDL_ShowWindow(impl_->window);
  if (desc.fullscreen) impl_->CoverDisplay();
  // A window made again keeps the mouse captured (SDL's relative mode outlives the old one).
  if (impl_->captureWanted && SDL_GetRelativeMouseMode()) impl_->StartCapture();
  return true;
}

double SdlBackend::FrameInterval() const { return impl_->frameInterval; }

bool SdlBackend::ConfigureWindow(const WindowDesc& desc) {
  if (XConnectionLost()) return true;
  if (!impl_->window) return OpenWindow(desc);
  SDL_SetWindowTitle(impl_->window, desc.title.c_str());
  if (SDL_SetWindowFullscreen(impl_->window, desc.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    return false;
  if (!desc.fullscreen) {
    SDL_SetWindowSize(impl_->window, desc.width, desc.height);
    SDL_SetWindowPosition(impl_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  } else {
    impl_->CoverDisplay();
  }
  impl_->frameW = desc.width;
  impl_->frameH = desc.height;
  impl_->ForgetMotionRest();
  return true;
}

ClientArea SdlBackend::GetClientArea() const {
  ClientArea area;
  if (!impl_->window) return area;
  SDL_GetWindowPosition(impl_->window, &area.x, &area.y);
  SDL_GetWindowSize(impl_->window, &area.width, &area.height);
  return area;
}

void SdlBackend::SetMouseCaptured(bool captured) {
  Impl& d = *impl_;
  d.captureWanted = captured;
  d.ForgetMotionRest();
  if (!d.window || XConnectionLost()) return;
  SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
  if (captured)
    d.StartCapture();
  else
    d.StopCapture();
}

void SdlBackend::WarpPointer(int x, int y) {
  if (!impl_->window || XConnectionLost() || SDL_GetRelativeMouseMode()) return;
  SDL_WarpMouseInWindow(impl_->window, x, y);
  impl_->ForgetMotionRest();
}

void SdlBackend::CloseWindow() {
  impl_->StopCapture();
  // The display gone, the window went with it; SDL's own teardown (run at the process's exit
  // too) would wait on the dead connection for ever. What SDL holds stays until the process ends.
  if (impl_->window && impl_->ServerAnswers()) {
    const XLossEndsProcess tearDown;
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    SDL_DestroyWindow(impl_->window);
  }
  impl_->texture = nullptr;
  impl_->renderer = nullptr;
  impl_->window = nullptr;
  impl_->ForgetMotionRest();
}

bool SdlBackend::IsWindowOpen() const { return impl_->window != nullptr; }

bool SdlBackend::Present(const FrameView& frame) {
  if (XConnectionLost()) return true;  // shown nowhere, and nothing to try again
  if (!impl_->renderer || !frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
  Uint32 format = SDL_MasksToPixelFormatEnum(frame.layout.bitsPerPixel, frame.layout.redMask,
                                             frame.layout.greenMask, frame.layout.blueMask, 0);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return false;
  // Rows shorter than the pitch says would be read past the caller's buffer.
  const int64_t row = int64_t{SDL_BYTESPERPIXEL(format)} * frame.width;
  const int64_t pitch = frame.pitchBytes;
  if ((pitch < 0 ? -pitch : pitch) < row) return false;
  if (!impl_->texture || format != impl_->textureFormat || frame.width != impl_->textureW ||
      frame.height != impl_->textureH) {
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    impl_->texture = SDL_CreateTexture(impl_->renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                       frame.width, frame.height);
    if (!impl_->texture) return false;
    impl_->textureFormat = format;
    impl_->textureW = frame.width;
    impl_->textureH = frame.height;
  }
  if (frame.width != impl_->frameW || frame.height != impl_->frameH) impl_->ForgetMotionRest();
  impl_->frameW = frame.width;
  impl_->frameH = frame.height;
  if (frame.pitchBytes < 0) {
    // Bottom-up rows: SDL wants top-down, so hand it the last row with a positive pitch after
    // flipping through a lock.
    void* dst = nullptr;
    int dstPitch = 0;
    if (SDL_LockTexture(impl_->texture, nullptr, &dst, &dstPitch) != 0) return false;
    for (int y = 0; y < frame.height; ++y)
      SDL_memcpy(static_cast<Uint8*>(dst) + static_cast<ptrdiff_t>(dstPitch) * y,
                 frame.pixels + static_cast<ptrdiff_t>(frame.pitchBytes) * y,
                 static_cast<size_t>(row));
    SDL_UnlockTexture(impl_->texture);
  } else if (SDL_UpdateTexture(impl_->texture, nullptr, frame.pixels, frame.pitchBytes) != 0) {
    return false;
  }
  SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl_->renderer);
  const Letterbox box = impl_->Box();
  const SDL_FRect place{static_cast<float>(box.left), static_cast<float>(box.top),
                        static_cast<float>(frame.width * box.scale), static_cast<float>(frame.height * box.scale)};
  SDL_RenderCopyF(impl_->renderer, impl_->texture, nullptr, &place);
  SDL_RenderPresent(impl_->renderer);
  return true;
}

void SdlBackend::SetCursorVisible(bool visible) {
  if (!XConnectionLost()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool SdlBackend::PollEvent(Event& out) {
  Impl& d = *impl_;
  if (TakeQuitSignal()) {
    out = Event{};
    out.type = Event::Type::Quit;
    return true;
  }
  if (XConnectionLost()) return d.TellLoss(out);
  if (!d.videoUp) return false;
  SDL_Event e;
  while (!XConnectionLost() && SDL_PollEvent(&e)) {
    out = Event{};
    switch (e.type) {
      case SDL_SYSWMEVENT: {
        // The motion the filter found for this event.
        if (d.motionsCount == 0) continue;
        const PointerMotion::Step step = d.motions[d.motionsFirst];
        d.motionsFirst = (d.motionsFirst + 1) % Impl::kMotions;
        --d.motionsCount;
        out.type = Event::Type::MouseMotion;
        out.dx = step.dx;
        out.dy = step.dy;
        if (step.placed) {
          out.placed = true;
          out.x = static_cast<int>(std::floor(std::clamp(step.x, -1.0e6, 1.0e6)));
          out.y = static_cast<int>(std::floor(std::clamp(step.y, -1.0e6, 1.0e6)));
        }
        return true;
      }
      case SDL_QUIT:
        out.type = Event::Type::Quit;
        return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.key.repeat) continue;
        out.type = e.type == SDL_KEYDOWN ? Event::Type::KeyDown : Event::Type::KeyUp;
        out.key = DikFromSdlScancode(e.key.keysym.scancode);
        if (out.key == 0) continue;
        return true;
      case SDL_MOUSEMOTION: {
        // Not held by the window: SDL gives the pointer's place in the window.
        const Letterbox box = d.Box();
        out.type = Event::Type::MouseMotion;
        out.placed = !SDL_GetRelativeMouseMode();
        box.ToFrame(e.motion.x, e.motion.y, out.x, out.y);
        // The motion in frame pixels, with what the last ones left over: slow moves add up.
        out.dx = ScaleCarried(e.motion.xrel, static_cast<float>(box.scale), d.motionRestX);
        out.dy = ScaleCarried(e.motion.yrel, static_cast<float>(box.scale), d.motionRestY);
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? Event::Type::MouseButtonDown
                                                 : Event::Type::MouseButtonUp;
        static const int kButton[] = {-1, 0, 2, 1, 3, -1};
        if (e.button.button >= 6 || kButton[e.button.button] < 0) continue;
        out.button = kButton[e.button.button];
        d.Box().ToFrame(e.button.x, e.button.y, out.x, out.y);
        return true;
      }
      case SDL_MOUSEWHEEL:
        out.type = Event::Type::MouseWheel;
        out.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = Event::Type::Activate;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = Event::Type::Deactivate;
            return true;
          case SDL_WINDOWEVENT_MINIMIZED:
            out.type = Event::Type::Minimized;
            return true;
          case SDL_WINDOWEVENT_RESTORED:
            out.type = Event::Type::Restored;
            return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            d.ForgetMotionRest();
            out.type = Event::Type::Resized;
            out.width = e.window.data1;
            out.height = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_MOVED:
            out.type = Event::Type::Moved;
            out.x = e.window.data1;
            out.y = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_EXPOSED:
            out.type = Event::Type::Exposed;
            return true;
          case SDL_WINDOWEVENT_CLOSE:
            out.type = Event::Type::Quit;
            return true;
          default:
            continue;
        }
      default:
        continue;
    }
  }
  if (XConnectionLost()) return d.TellLoss(out);
  // Relative motion that no place followed: the pointer stopped at the window's edge.
  PointerMotion::Step step;
  if (d.captured && d.pointer.Flush(step)) {
    out = Event{};
    out.type = Event::Type::MouseMotion;
    out.dx = step.dx;
    out.dy = step.dy;
    return true;
  }
  return false;
}

double SdlBackend::ClockSeconds() { return MonotonicSeconds(); }

// A quit signal, the window closed (SDL's quit event), or the display gone.
bool SdlBackend::QuitPending() {
  if (XConnectionLost()) return QuitSignalled() || !impl_->lossTold;
  return QuitSignalled() || (SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_QuitRequested());
}

void SdlBackend::MessageBox(const std::string& title, const std::string& text) {
  // A quit request ends a box as a quit, so one already waiting shows none: the text goes to the
  // error stream and the caller goes on to end the program. So too with the display gone.
  if (QuitPending() || XConnectionLost()) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return;
  }
  // The pointer is the user's again, to confirm the box.
  if (impl_->window) SDL_SetRelativeMouseMode(SDL_FALSE);
  impl_->StopCapture();
  // The X server's own box first: it needs only the server's built-in font, so it is the same box
  // on every X host, where SDL's needs fonts the host may lack (or a helper program, zenity, on
  // some desktops). SDL's serves where there is no X server.
  uint64_t owner = 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (impl_->window && SDL_GetWindowWMInfo(impl_->window, &info) && info.subsystem == SDL_SYSWM_X11)
    owner = static_cast<uint64_t>(info.info.x11.window);
  if (ShowXMessageBox(title, text, owner, [this] { return QuitPending(); })) return;
  // SDL's own box (no X server) cannot be ended from here: it waits for the user alone.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), impl_->window) == 0) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

bool SdlBackend::ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!impl_->renderer) return false;
  if (SDL_GetRendererOutputSize(impl_->renderer, &width, &height) != 0) return false;
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // The whole output, letterbox bars included.
  return SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                              width * 4) == 0;
}

void SdlBackend::InjectKey(int sdlScancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  e.key.windowID = impl_->window ? SDL_GetWindowID(impl_->window) : 0;
  SDL_PushEvent(&e);
}

void SdlBackend::InjectMotion(int x, int y, int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = impl_->window ? SDL_GetWindowID(impl_->window) : 0;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  // Added to the queue as it is: SDL_PushEvent would hand it to the capture's filter first.
  SDL_PeepEvents(&e, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

std::unique_ptr<Backend> CreateSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace platform
