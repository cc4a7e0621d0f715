/*
 * Runs the panorama: a camera inside six cube faces, the animated slots drawn on them, and the
 * turns, zooms, shakes and pitching that move the view. ZorWarp_continue is the frame's path: the
 * camera moves, the view is drawn, clicks reach slots, zones and scenario, and a finished move
 * changes the view. State is shared through one Driver, while the camera and the pitching frame
 * live apart from the renderer and survive its rebuilding. A renderer must exist before a view's
 * faces can be loaded or drawn.
 */
#include "scenario/ZorWarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>

#include "app/Application.h"
#include "app/Clock.h"
#include "app/DirectInput.h"
#include "app/KeyTables.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "gfx/PixelRoutines.h"
#include "gfx/SpanList.h"
#include "gfx/Surface.h"
#include "media/ZorBink.h"
#include "media/ZorBruitages.h"
#include "scenario/ZorDial.h"
#include "minigames/ZorPuzzle.h"
#include "panorama/Camera.h"
#include "panorama/CubeMesh.h"
#include "panorama/CubeSpanLists.h"
#include "panorama/RenderContext.h"
#include "panorama/WarpBands.h"
#include "panorama/ZorCube.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpCommands.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/Z3d.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWam.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
constexpr float kDefaultFov = 76.0f;
const CVector3 kAxisX(1.0f, 0.0f, 0.0f);
const CVector3 kAxisY(0.0f, 1.0f, 0.0f);
const CVector3 kAxisZ(0.0f, 0.0f, 1.0f);

// The camera values and the smoothing a cube picture was drawn with.
struct WarpedFrom {
  CQuaternion orientation;
  float focalX = 0.0f, focalY = 0.0f, centerX = 0.0f, centerY = 0.0f;
  bool smooth = false;
  bool operator==(const WarpedFrom& o) const {
    return std::memcmp(&orientation, &o.orientation, sizeof orientation) == 0 && SameBits(focalX, o.focalX) &&
           SameBits(focalY, o.focalY) && SameBits(centerX, o.centerX) && SameBits(centerY, o.centerY) &&
           smooth == o.smooth;
  }
  // Compares bits: a NaN equals itself and 0 differs from -0. A needless difference costs one more
  // warp, nothing else.
  static bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

// The renderer: rebuilt for each screen.
struct Renderer {
  explicit Renderer(int32_t resolution)
      : faceCamera(resolution), spans(static_cast<uint32_t>(resolution)) {}
  CCubeFaceCamera faceCamera;
  CCubeSpanLists spans;
  CRenderContext context;
  CCubeMesh mesh;
  // The frame's rows are drawn on several cores.
  CWarpBands bands{CWarpBands::DefaultBands()};
  std::array<CMipMapSurface, 6> faces;
  // These point into `faces` of the same object, so a Renderer must stay where it was built; the
  // Driver holds it through a unique_ptr.
  std::array<CMipMapSurface*, 6> facePointers{};
  std::array<CSurface*, 6> faceSurfaces{};
  // The part of each face the main camera sees, worked out by SaveUnder at the start of a frame.
  // Saving and restoring both take their rows from here and so cover the same pixels.
  std::array<COverlapRect, 6> faceRects{};
  // Pixels of the faces under the slots, packed one span after another, while a frame is drawn.
  CMipMapSurface saveUnder;
  // Kept from frame to frame while the target's size and format stay.
  CMipMapSurface work;
  // What the cube picture in `work` was drawn from, when nothing else was drawn on it: a frame
  // with the same camera and smoothing over the same faces is not warped again.
  std::optional<WarpedFrom> warpedFrom;
  // The picture the faces hold as read, while nothing else drew on them: entering a view of that
  // picture again (the initial block's view, then the saved one, in one load) does not read it again.
  CString facesFrom;
  int32_t resolution = 0;
};

// `alpha` falls from 255 to 0 by the milliseconds each drawing takes, so a fade lasts about 255 ms
// of drawing time. The two images are dropped when it ends.
struct CrossFade {
  bool running = false;
  float alpha = 255.0f;
  std::unique_ptr<CMipMapSurface> oldImage;
  std::unique_ptr<CMipMapSurface> newImage;
};

// An automatic turn, measured in radians along the straight line from the present (yaw, pitch) to
// the target. `brake` and `end` are places on that line: where slowing down starts, and where the
// rest is skipped.
struct Recalage {
  float dYaw = 0.0f, dPitch = 0.0f;
  float distance = 0.0f, travelled = 0.0f, speed = 0.0f, acceleration = 0.0f;
  float brake = 0.0f, end = 0.0f;
};
// Two degrees a camera step, or 50 degrees a second at 25 steps a second.
constexpr float kRecalageTopSpeed = kPi / 90.0f;

// Degrees of field of view; a zoom is under way while `current` differs from `target`.
struct Zoom {
  float current = kDefaultFov, target = kDefaultFov, step = 1.0f;
};

// `state` is 0 at rest and runs from 1 to 5 within a cycle; `cycles` counts those left, the
// present one included.
struct Shake {
  int32_t state = 0;
  int32_t cycles = 0;
  float fov = kDefaultFov;
};

// A rocking of the view about `axis`. `theta` and `amplitude` are in radians, `speed` in degrees;
// `count` is the number of swing ends left before it dies out, 0 for no end. The previous values
// hold one motion set aside by a newer one, and a previousAmplitude of 0 means there is none.
struct Tangage {
  bool active = false;
  CVector3 axis{0.0f, 0.0f, 1.0f};
  float speed = 15.0f;
  float amplitude = 0.0f;
  float theta = 0.0f;
  bool rising = true;
  int32_t count = 0;
  CVector3 previousAxis{0.0f, 0.0f, 1.0f};
  float previousSpeed = 15.0f;
  float previousAmplitude = 0.0f;
};

struct Driver {
  std::unique_ptr<Renderer> renderer;
  CrossFade crossFade;
  bool renderNext = true;
  std::string vueName;
  int32_t vueNumber = 0;
  CQuaternion savedQuat;
  // A direction the next view entered faces (ZorWarp_FaceOnArrival).
  bool arrivalQuatSet = false;
  int32_t arrivalQuatVue = 0;
  CQuaternion arrivalQuat;
  bool debugZones = false;
  // The field of view last asked for through ZorWarp_SetFov, used again when the viewport changes
  // size. Shakes and zooms do not write it.
  float fovSetting = kDefaultFov;
  Recalage recalage;
  Zoom zoom;
  Shake shake;
  Tangage tangage;
  ZorWarpMouse mouse;
};

Driver& D() {
  static Driver driver;
  return driver;
}

// Lives outside the Renderer, so that a rebuilt renderer finds the view direction unchanged.
CCamera& MainCamera() {
  static CCamera camera;
  return camera;
}

CFrame& PitchFrame() {
  static CFrame frame;
  return frame;
}

// The frame the yaw turns about: the pitching frame while a pitching motion runs.
CFrame& YawReference() { return D().tangage.active ? PitchFrame() : *CFrame::Root; }

// Repeated small rotations let rounding errors pull the quaternion away from length 1; this brings
// it back. A frame without a parent is left alone.
void NormaliseOrientation(CFrame& frame) {
  CFrame* parent = frame.Parent();
  if (!parent) return;
  frame.SetOrientation(*parent, frame.GetOrientation(*parent).Normalized());
}

// The camera's field of view in degrees at its present size.
void SetCameraFov(float degrees) {
  CCamera& camera = MainCamera();
  camera.SetFieldOfView(degrees * kDegree, camera.width, camera.height, camera.width, camera.height);
}

// The corners are inclusive: 640 by 480 gives 0, 0, 639, 479.
CRectangle ScreenRect(int32_t width, int32_t height) { return CRectangle(0, 0, width - 1, height - 1); }

// Face surfaces in face order for the cube loader.
ZorCubeFaces Faces(Renderer& r) { return ZorCubeFaces(r.facePointers); }

// Takes away the present yaw and pitch so that the camera measures (0, 0), and stops the inertia.
void ClearAngles() {
  float yaw = 0.0f, pitch = 0.0f;
  ZorWarp_GetAngles(&yaw, &pitch);
  CFrame& frame = MainCamera().frame;
  // A positive rotation lowers the measured angle, so adding the measured yaw and pitch brings
  // both to 0. Yaw turns about the root's axis and pitch about the camera's own.
  frame.AddRotation(*CFrame::Root, CQuaternion(kAxisY, yaw));
  frame.AddRotation(frame, CQuaternion(kAxisX, pitch));
  ZorWarp_StopInertie();
}

void LoadAnimations(const WamVue* vue) {
  // The slots of the view before are freed first; then the scene's animations that belong to this
  // view are loaded.
  ZorSpw_FreeAll();
  WamScene* scene = wam_scene();
  for (const WamPerso* p = scene ? scene->firstPerso : nullptr; p; p = p->next)
    for (WamAnimation* a = p->firstAnimation; a; a = a->next) {
      if (a->vueId != vue->id) continue;
      std::string name;
      wam_build_spw_name(name, p, a);
      ZorSpw_load(ZorFile_GetSpwPath(CString(name)), p, a);
    }
}

void StartAnimations() { ZorSpw_StartPass(); }

// The camera clock starts afresh with each view.
void RestartCameraClock() {
  ZorWarpMouse& m = D().mouse;
  // Without a fresh start, the time spent loading would be played as camera steps in the first
  // frame.
  m.cameraClockStart = GetClockTime();
  m.lastCameraTime = 0.0;
  m.stepRemainder = 0.0f;
}

// The save-under surface, grown by 1024 rows at a time until `rows` fit.
void CreateSaveUnder(Renderer& r, uint32_t rows) {
  r.saveUnder.Create(static_cast<uint32_t>(r.resolution), rows, ZorCube_FacePixelFormat(), 0, 1);
}

// Copies the pixels under the spans of every seen face; false when the save-under surface is too
// small for them.
ZorSpwFaces SpwFaces(Renderer& r) {
  // Gathers the six faces with their visible rectangles. SaveUnder must have filled faceRects for
  // this frame, and the result points into the renderer.
  ZorSpwFaces faces;
  for (size_t i = 0; i < 6; ++i) {
    faces.surfaces[i] = &r.faces[i];
    faces.visible[i] = r.faceRects[i];
  }
  return faces;
}

// One running offset goes through all seen faces, so their pixels lie one after another in the
// save-under surface. RestoreUnder must walk the faces in the same order with the same rows. False
// as soon as a face's spans do not fit.
bool SaveFaces(Renderer& r) {
  int32_t offset = 0;
  for (int f = 0; f < 6; ++f) {
    const COverlapRect& rect = r.faceRects[static_cast<size_t>(f)];
    if (!rect.valid) continue;
    offset = SaveSpans(r.faces[static_cast<size_t>(f)], r.spans.Face(f), r.saveUnder, offset,
                       {rect.rect.top, rect.rect.bottom});
    if (offset < 0) return false;
  }
  return true;
}

// True when shown slots are drawn on the faces this frame.
bool SaveUnder(Renderer& r, int n) {
  // Finds the seen part of each face, collects the spans of the shown slots, then copies what lies
  // under them. It has to run before UpdateSpw draws the slots, or their own pixels would be saved
  // as background.
  for (int f = 0; f < 6; ++f) {
    CCamera& face = r.faceCamera.SelectFace(f);
    r.faceRects[static_cast<size_t>(f)] = CCamera::GetOverlapRect(face, MainCamera());
  }
  const SpwSlot* slots = ZorSpw_GetSlots();
  bool any = false;
  for (int i = 0; i < n; ++i)
    if (slots[i].shown) {
      ZorSpw_AddSpans(i, r.spans, SpwFaces(r));
      any = true;
    }
  if (!any) return false;
  // Nothing has been drawn on the faces yet, so after the surface has grown the copy can start
  // again from the first face. With faces of 768 it begins at 1536 rows and goes to 2560, then
  // 3584.
  for (;;) {
    r.saveUnder.Lock(0);
    for (CMipMapSurface& face : r.faces) face.Lock(0);
    const bool saved = SaveFaces(r);
    for (CMipMapSurface& face : r.faces) face.Unlock();
    r.saveUnder.Unlock();
    if (saved) return true;
    // The spans need more room: the surface grows (and never shrinks) until they fit.
    const uint32_t rows = r.saveUnder.height + 1024;
    CreateSaveUnder(r, rows);
    ZorError_Warning("REALLOC %d %d", r.resolution, static_cast<int>(rows));
  }
}

// Puts the faces back as they were before the slots were drawn, which must wait until the cube has
// been warped from them. The offset advances just as in SaveFaces. The spans are cleared as well,
// so that the next frame collects its own.
void RestoreUnder(Renderer& r) {
  r.saveUnder.Lock(0);
  int32_t offset = 0;
  for (int f = 0; f < 6; ++f) {
    const COverlapRect& rect = r.faceRects[static_cast<size_t>(f)];
    if (!rect.valid) continue;
    CMipMapSurface& face = r.faces[static_cast<size_t>(f)];
    face.Lock(0);
    const SpanRowRange rows{rect.rect.top, rect.rect.bottom};
    const int32_t next = RestoreSpans(face, r.spans.Face(f), r.saveUnder, offset, rows);
    if (next >= 0) offset = next;
    r.spans.ClearRows(f, rows);
    face.Unlock();
  }
  r.saveUnder.Unlock();
}

// Draws the shown slots on the faces and notes which one lies under the screen's centre, and with
// what mark. Both are forgotten first, so a slot that has moved away or is hidden cannot stay
// selected.
void UpdateSpw(Renderer& r, int n) {
  ZorWarpMouse& m = D().mouse;
  m.slotUnderCentre = -1;
  m.spriteMark = 0;
  ZorSpw_ResetCentreHit();
  const SpwSlot* slots = ZorSpw_GetSlots();
  CCamera& camera = MainCamera();
  for (int i = 0; i < n; ++i) {
    if (!slots[i].shown) continue;
    for (CMipMapSurface& face : r.faces) face.Lock(0);
    ZorSpw_AffSlot(i, SpwFaces(r), camera, r.faceCamera, camera.centerX, camera.centerY);
    for (CMipMapSurface& face : r.faces) face.Unlock();
  }
  m.slotUnderCentre = ZorSpw_GetCentreHitSlot();
  m.spriteMark = ZorSpw_GetCentreHitKind();
  ZorNavState& nav = ZorNav_State();
  // A click is tied to the slot drawn in this very frame; ZorWarp_ClicSpw and ZorWarp_ClicPerso
  // use it later in ZorWarp_continue.
  if (nav.clickPending) nav.clickedSlot = m.slotUnderCentre;
}

// While it lives, the main camera, which is set for the screen, frames a target of another size
// as it frames the screen: the same picture, scaled. The modes that draw on a surface of their
// own size and stretch it to the screen (the map screen, a dialogue, a video's way in) then show
// the view where it lies on the screen.
class CameraFit {
 public:
  CameraFit(CCamera& camera, const CSurface& target) : camera_(camera) {
    const int32_t w = static_cast<int32_t>(target.width), h = static_cast<int32_t>(target.height);
    // With nothing to scale, `saved_` stays empty and the destructor leaves the camera alone.
    if (camera.width <= 0 || camera.height <= 0 || w <= 0 || h <= 0 || (w == camera.width && h == camera.height))
      return;
    saved_ = Saved{camera.width, camera.height, camera.viewport, camera.focalX, camera.focalY, camera.centerX,
                   camera.centerY};
    const float sx = static_cast<float>(w) / static_cast<float>(camera.width);
    const float sy = static_cast<float>(h) / static_cast<float>(camera.height);
    camera.width = w;
    camera.height = h;
    camera.viewport = ScreenRect(w, h);
    // Focal lengths and centre scale with the size: a 512 by 384 target for a 1024 by 768 screen
    // halves them all, and a direction keeps its relative place in the picture.
    camera.focalX *= sx;
    camera.focalY *= sy;
    camera.centerX *= sx;
    camera.centerY *= sy;
    camera.UpdateFrustum();
  }
  ~CameraFit() {
    if (!saved_) return;
    const Saved& s = *saved_;
    camera_.width = s.width;
    camera_.height = s.height;
    camera_.viewport = s.viewport;
    camera_.focalX = s.focalX;
    camera_.focalY = s.focalY;
    camera_.centerX = s.centerX;
    camera_.centerY = s.centerY;
    camera_.UpdateFrustum();
  }
  CameraFit(const CameraFit&) = delete;
  CameraFit& operator=(const CameraFit&) = delete;

 private:
  struct Saved {
    int32_t width, height;
    CRectangle viewport;
    float focalX, focalY, centerX, centerY;
  };
  CCamera& camera_;
  std::optional<Saved> saved_;
};

// The mesh draws through the context it was bound to in CreateRenderer, so target and viewport are
// set there first.
void DrawCube(Renderer& r, CSurface& target, const CRectangle& viewport) {
  r.context.SetTarget(&target);
  r.context.SetViewport(viewport);
  r.context.SetZBuffer(nullptr);
  r.context.Begin();
  r.mesh.Draw(MainCamera(), r.faceSurfaces);
  r.context.End();
}

// The channel masks count as well as the depth, since two 16-bit formats can place their colours
// differently.
bool SameShape(const CSurface& a, const CSurface& b) {
  return a.width == b.width && a.height == b.height && a.format.bitsPerPixel == b.format.bitsPerPixel &&
         a.format.redMask == b.format.redMask && a.format.greenMask == b.format.greenMask &&
         a.format.blueMask == b.format.blueMask && a.format.alphaMask == b.format.alphaMask;
}

// The cross-fade of the display's depth; 24-bit displays have none.
void MixImages(CMipMapSurface& oldImage, CMipMapSurface& newImage, int32_t alpha) {
  // The mixture ends up in `newImage`, which RenderCrossFade then shows. One pitch serves for both
  // because ZorWarp_StartCrossFade makes the two images alike.
  const int32_t w = static_cast<int32_t>(newImage.width), h = static_cast<int32_t>(newImage.height);
  switch (ZorDisplay_GetBitsPerPixel()) {
    case 15: CrossFade555(oldImage.buffer, newImage.buffer, alpha, w, h, newImage.pitch); break;
    case 16: CrossFade565(oldImage.buffer, newImage.buffer, alpha, w, h, newImage.pitch); break;
    case 32: CrossFade32(oldImage.buffer, newImage.buffer, alpha, w, h, newImage.pitch); break;
    default: break;
  }
}

// Renders the new view, mixes the old image over it and shows the result. With a drawing time of
// 20 ms the first frame goes from 255 to 235. Missing images end the fade at once.
void RenderCrossFade(CSurface& surface) {
  CrossFade& cf = D().crossFade;
  if (!cf.oldImage || !cf.newImage) {
    cf.running = false;
    return;
  }
  cf.newImage->Lock(0);
  const double noted = GetClockTime();
  ZorWarp_RenderVue(*cf.newImage);
  cf.oldImage->Lock(0);
  // The fade follows the time the drawing took, but always moves on: a frame drawn within one
  // clock tick would otherwise hold it (and the camera and clicks with it) for ever.
  const float spent = static_cast<float>((GetClockTime() - noted) * 1000.0);
  // A difference that is not finite counts as 1, and at least 1 is taken each frame, so the fade
  // is over after at most 256 frames.
  cf.alpha -= std::max(1.0f, std::isfinite(spent) ? spent : 1.0f);
  bool ended = false;
  if (cf.alpha < 0.0f) {
    cf.alpha = 0.0f;
    ended = true;
  }
  MixImages(*cf.oldImage, *cf.newImage, static_cast<int32_t>(cf.alpha));
  cf.oldImage->Unlock();
  BlitSurface(surface, *cf.newImage);
  cf.newImage->Unlock();
  if (ended) {
    cf.running = false;
    cf.oldImage.reset();
    cf.newImage.reset();
  }
}

// The pending change of view, once the move's turn is done.
void ChangeVue() {
  ZorNavState& nav = ZorNav_State();
  if (!nav.pendingScene.empty()) {
    const std::string name = nav.pendingScene;  // the load forgets the navigation's scene pointers
    const int32_t number = nav.pendingVue;
    if (!ZorWam_Load(name)) return;
    nav.nextVue = wam_cherche_vue_id(nav.currentLieu, number);
    if (!nav.nextVue) {
      ZorError_Warning("ZorWarp_continue(): load wam %s : vue %d introuvable!", name.c_str(), number);
      ZorError_FatalBoxNumber(8);
      return;
    }
    // Emptied so that the next move does not load this scene again. The variable goes to 0 because
    // ZorWarp_LoadVue would refuse the view at 1.
    nav.pendingScene.clear();
    Interp_SetVar(InterpVar::kNextWarpInvalide, 0);
  }
  if (nav.nextVue) {
    WamVue* previous = nav.currentVue;
    // A scene load leaves no current view; departVue, noted when the move began, then tells where
    // it came from.
    const int32_t depart = previous ? previous->id : nav.departVue;
    WamVue* next = nav.nextVue;
    ZorWam_SetCurrentVue(next);
    Interp_SetVar(InterpVar::kArriveeVue, next->id);
    // The fade copies the picture still on the drawing surface, so it has to start before the new
    // view is loaded and drawn.
    if (nav.crossFade) ZorWarp_StartCrossFade();
    ZorWarp_LoadVue(next, true);
    if (previous) ZorSpr_InitSpf(previous, next);
    const WamDestination* destination = wam_cherche_destination(depart, next->id);
    // The travel film is left out after a quick second click.
    if (!nav.quickClick && destination && destination->video[0] != '\0') {
      const CString path = ZorFile_GetBinkTrajPath(CString(destination->video));
      ZorBink_StartTravel(path);
    }
    nav.nextVue = nullptr;
  } else {
    Interp_RunConBlocks();
  }
  nav.moveDone = false;
  ZorNav_EndWalk();
  ZorWarp_CentreCurseurOS();
}

int32_t DrawingWidth() { return MainCamera().width; }
int32_t DrawingHeight() { return MainCamera().height; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Renderer

namespace {

// A renderer with faces of `resolution` pixels; `placeCamera` puts the main camera back to the
// screen's centre and the default field of view.
void CreateRenderer(int32_t resolution, bool placeCamera) {
  Driver& d = D();
  d.renderer = std::make_unique<Renderer>(resolution);
  Renderer& r = *d.renderer;
  r.resolution = resolution;
  const int32_t width = ZorDisplay_GetWidth();
  const int32_t height = ZorDisplay_GetHeight();
  // LoadFaces asks for no placing when only the face size changes, so the camera keeps its
  // direction and field of view.
  if (placeCamera) {
    CCamera& camera = MainCamera();
    camera.SetCenter(static_cast<float>(width / 2), static_cast<float>(height / 2));
    camera.SetViewport(ScreenRect(width, height));
    camera.SetFieldOfView(CCamera::kDefaultFieldOfView, width, height, width, height);
    camera.SetNear(1.5f);
    camera.SetFar(100000.0f);
  }
  r.mesh.Bind(&r.context);
  r.mesh.SetBands(&r.bands);
  r.context.SetViewport(ScreenRect(width, height));
  const CPixelFormat format = ZorCube_FacePixelFormat();
  for (size_t i = 0; i < r.faces.size(); ++i) {
    r.faces[i].Create(static_cast<uint32_t>(resolution), static_cast<uint32_t>(resolution), format, 0, 1);
    r.facePointers[i] = &r.faces[i];
    r.faceSurfaces[i] = &r.faces[i];
  }
  // A starting height only: SaveUnder makes the surface taller when a frame's spans need it.
  CreateSaveUnder(r, static_cast<uint32_t>(2 * resolution));
}

// Loads a view's faces. Faces of another size than the renderer's (data made for the other
// texture size) get a renderer of their own size rather than a black panorama.
void LoadFaces(const CString& path, bool again) {
  Driver& d = D();
  if (!d.renderer) return;
  // Entering a view whose picture the faces still hold costs no reading; `again` forces one.
  if (!again && !path.IsEmpty() && d.renderer->facesFrom == path) return;
  // Forgotten before the attempt, so that a failed read does not pass for the picture held before.
  d.renderer->facesFrom = CString();
  // The picture is opened once: its faces' side, then its faces.
  const ZorCubePictureHolder picture = ZorCube_OpenPicture(path);
  const uint32_t side = ZorCube_SideOfPicture(*picture);
  if (side != 0 && static_cast<int32_t>(side) != d.renderer->resolution) {
    ZorDebug_Log("ZorWarp : faces de %ux%u, le rendu passe de %d a %u", side, side, d.renderer->resolution, side);
    // This replaces d.renderer, so a reference to the old one must not be kept across the call;
    // the lines below go through `d` again.
    CreateRenderer(static_cast<int32_t>(side), false);
  }
  ZorCube_LoadPicture(Faces(*d.renderer), *picture);
  // New faces: the kept picture no longer shows them.
  d.renderer->warpedFrom.reset();
  // A picture that did not open, or not as faces, is tried again at the next entry.
  if (side != 0) d.renderer->facesFrom = path;
}

}  // namespace

void ZorWarp_CreateRenderer() {
  // A configured resolution of 0 or less gives faces of 768.
  CreateRenderer(ZorConfig_Get().warpRes > 0 ? ZorConfig_Get().warpRes : 768, true);
}

void ZorWarp_DestroyRenderer() {
  Driver& d = D();
  d.renderer.reset();
  // The fade goes too: its next frames would have to be drawn by the renderer that is gone.
  d.crossFade = CrossFade{};
}

bool ZorWarp_HasRenderer() { return D().renderer != nullptr; }

void ZorWarp_SetViewport(int32_t width, int32_t height) {
  CCamera& camera = MainCamera();
  camera.SetCenter(static_cast<float>(width / 2), static_cast<float>(height / 2));
  camera.SetViewport(ScreenRect(width, height));
  // Uses the field of view last set, so a new size changes the framing but not the angle.
  camera.SetFieldOfView(D().fovSetting * kDegree, width, height, width, height);
}

// ---------------------------------------------------------------------------------------------
// Views

void ZorWarp_LoadVue(WamVue* vue, bool resetCamera) {
  Driver& d = D();
  if (Menu_IsTestMode()) {
    const int32_t code = KeyCodeFromIndex(1);
    if (code > 0 && code < 256 && KeyState[code]) Menu_Escape();
  }
  if (!vue) return;
  ZorDebug_Log("%s", "");
  ZorDebug_Log("------- Warp %s ------- chapter %d --", vue->name, Interp_GetCurrentChapter());
  d.vueName = vue->name;
  // A direction set by ZorWarp_FaceOnArrival serves for one entry. It is dropped at the next view
  // whether that is the view it was meant for or not.
  const bool faceSaved = d.arrivalQuatSet && d.arrivalQuatVue == vue->id && resetCamera;
  d.arrivalQuatSet = false;
  // At 1 this view is not entered: the variable becomes 2, which also keeps ZorWarp_continue from
  // drawing, and faces, zones and animations stay as they are.
  if (Interp_GetVar(InterpVar::kNextWarpInvalide) == 1) {
    Interp_SetVar(InterpVar::kNextWarpInvalide, 2);
    return;
  }
  LoadFaces(ZorFile_GetWarpPath(CString(d.vueName)), false);
  ZorNavState& nav = ZorNav_State();
  nav.zones = vue->firstZclic;
  // The zone noted before belongs to the view being left.
  nav.zoneUnderCentre = nullptr;
  CFrame& camera = MainCamera().frame;
  if (!d.tangage.active) {
    camera.SetParent(CFrame::Root, true);
    PitchFrame().SetParent(CFrame::Root, false);
    NormaliseOrientation(camera);
    if (faceSaved) {
      ClearAngles();
      ZorWarp_SetCameraQuat(d.arrivalQuat);
    } else if (resetCamera) {
      // The angles are set to 0 first and then turned by the negated arrival angles: an arrivalYaw
      // of 0.5 is a rotation of -0.5, which ZorWarp_GetAngles reads as 0.5.
      ClearAngles();
      camera.AddRotation(*CFrame::Root, CQuaternion(kAxisY, -nav.arrivalYaw));
      camera.AddRotation(camera, CQuaternion(kAxisX, -nav.arrivalPitch));
    }
  }
  LoadAnimations(vue);
  ZorSpw_LinkAnims();
  StartAnimations();
  d.vueNumber = vue->id;
  ZorBruitages_InitWarp();
  // A turn or walk still under way was aimed from the old view and must not go on in this one.
  nav.autoTurnRunning = false;
  ZorNav_EndWalk();
  ZorPuzzle_CheckLieu();
  RestartCameraClock();
  // While a pitching motion runs, the camera hangs below the pitching frame. The frame takes the
  // camera's present orientation, the camera is attached to it, and the frame is then tilted by
  // the current theta, so that the rocking goes on at its present angle in the new view.
  if (!d.tangage.active) return;
  CFrame& pitching = PitchFrame();
  if (resetCamera) ClearAngles();
  camera.SetParent(CFrame::Root, true);
  pitching.SetOrientation(*CFrame::Root, camera.GetOrientation(*CFrame::Root));
  NormaliseOrientation(pitching);
  camera.SetParent(&pitching, true);
  NormaliseOrientation(camera);
  const Tangage& t = d.tangage;
  pitching.UpdateWorld();
  // The motion's axis is given in root space and has to be expressed in the pitching frame's own
  // space before the frame turns about it.
  const CVector3 axis = pitching.worldOrientation.RotateInverse(t.axis);
  pitching.AddRotation(pitching, CQuaternion(axis, t.theta));
  NormaliseOrientation(pitching);
  pitching.SetParent(CFrame::Root, true);
  if (resetCamera) {
    camera.AddRotation(pitching, CQuaternion(kAxisY, -nav.arrivalYaw));
    camera.AddRotation(camera, CQuaternion(kAxisX, -nav.arrivalPitch));
  }
}

void ZorWarp_ReloadVue(float yaw, float pitch) {
  Driver& d = D();
  // Read again even if the faces already hold this picture.
  LoadFaces(ZorFile_GetWarpPath(CString(d.vueName)), true);
  ZorNavState& nav = ZorNav_State();
  nav.arrivalYaw = yaw;
  nav.arrivalPitch = pitch;
  // The view is looked up by number; when the place has no such view the animations loaded before
  // stay.
  if (WamVue* vue = ZorWam_FindVue(d.vueNumber)) LoadAnimations(vue);
  ZorPuzzle_CheckLieu();
  if (!d.tangage.active) {
    MainCamera().frame.SetParent(CFrame::Root, true);
    PitchFrame().SetParent(CFrame::Root, false);
  }
}

const std::string& ZorWarp_GetVueName() { return D().vueName; }
int32_t ZorWarp_GetVueNumber() { return D().vueNumber; }

// ---------------------------------------------------------------------------------------------
// Drawing

void ZorWarp_RenderVue(CSurface& target) {
  Driver& d = D();
  if (!d.renderer) return;
  Renderer& r = *d.renderer;
  const int n = ZorSpw_GetNbSpw();
  if (!SameShape(r.work, target) || !r.work.AlignedStart()) {
    // A new work surface holds no picture yet, so the kept camera values must not match.
    r.work.Create(target.width, target.height, target.format, 0, 1);
    r.warpedFrom.reset();
  }
  r.work.Lock(0);
  // Stays in force until the function returns: the overlap tests, the slot drawing, the kept
  // camera values and the warp all have to see the same fitted camera.
  const CameraFit fit(MainCamera(), target);
  const bool slotsOnFaces = SaveUnder(r, n);
  ZorSpr_SetSurface(target);
  UpdateSpw(r, n);
  const int32_t w = static_cast<int32_t>(target.width), h = static_cast<int32_t>(target.height);
  const SprBankHandle& plein = ZorSpr_PleinEcran();
  CCamera& camera = MainCamera();
  const WarpedFrom from{camera.frame.GetOrientation(*CFrame::Root), camera.focalX, camera.focalY, camera.centerX,
                        camera.centerY, ZorDisplay_GetSmooth()};
  // Idle in a view the picture would come out the same: the one in `work` is shown again.
  if (slotsOnFaces || !plein.IsEmpty() || r.warpedFrom != from) {
    DrawCube(r, r.work, ScreenRect(w, h));
    // Slots drawn on the faces, or the full-screen sprite drawn below, make it another picture.
    if (slotsOnFaces || !plein.IsEmpty()) {
      r.warpedFrom.reset();
    } else {
      r.warpedFrom = from;
    }
  }
  // The cube has been drawn, or its kept picture is used, so the slots can be taken off the faces
  // now.
  RestoreUnder(r);
  if (!plein.IsEmpty()) {
    // Drawn on the picture being made, which is what the target receives.
    ZorSpr_SetSurface(r.work);
    ZorSpr_Aff(plein, 0, kSprPlaceMarker, kSprPlaceMarker, 1.0f);
  }
  ZorSpr_SetSurface(target);
  BlitSurface(target, r.work);
  r.work.Unlock();
  // Animations move on after the drawing, so that the spans saved, drawn and restored in one frame
  // belong to the same images.
  ZorSpw_Animate();
}

// Draws straight on the target and leaves `margin` rows free at the top and bottom. The kept work
// picture is neither used nor changed, and the full-screen sprite is not drawn.
void ZorWarp_RenderVueMarge(CSurface& target, int32_t margin) {
  Driver& d = D();
  if (!d.renderer) return;
  Renderer& r = *d.renderer;
  const int n = ZorSpw_GetNbSpw();
  const CameraFit fit(MainCamera(), target);
  SaveUnder(r, n);
  ZorSpr_SetSurface(target);
  UpdateSpw(r, n);
  const int32_t w = static_cast<int32_t>(target.width), h = static_cast<int32_t>(target.height);
  DrawCube(r, target, CRectangle(0, margin, w - 1, h - 1 - margin));
  RestoreUnder(r);
  ZorSpw_Animate();
}

void ZorWarp_Render() {
  ZorDisplay_LockSurface();
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (!D().crossFade.running) {
    ZorWarp_RenderVue(*surface);
    ZorWarp_AffCurseur();
    if (D().debugZones) z3d_aff_zones(ZorNav_State().zones, *surface, 18, nullptr);
  } else {
    // During a fade the centre cursor and the zone outlines are left out.
    RenderCrossFade(*surface);
  }
  ZorDisplay_UnlockSurface();
}

void ZorWarp_AffCurseur() {
  if (Menu_IsTestMode()) return;
  const ZorNavState& nav = ZorNav_State();
  const ZorWarpMouse& m = D().mouse;
  const WamZclic* zone = nav.zoneUnderCentre;
  uint32_t colour = 0xFFFFFFFF;
  if (zone) {
    if (zone->kind == 1)
      colour = 0xFF0000FF;
    else if (zone->kind == 2)
      colour = 0xFFFF0000;
    else if (zone->kind >= 3 && zone->kind <= 999)
      colour = 0xFFFF00FF;
  }
  // A slot under the centre comes before a zone, here and in the cursor image below.
  if (m.slotUnderCentre != -1) colour = 0xFF00FF00;
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (ZorConfig_Get().cursor && surface->buffer) {
    const int32_t w = static_cast<int32_t>(surface->width) / 2, h = static_cast<int32_t>(surface->height) / 2;
    DrawLine(*surface, {w, h - 2}, {w, h + 2}, colour);
    DrawLine(*surface, {w + 2, h}, {w - 2, h}, colour);
  }
  if (!ZorInterfaceJeu_IsChooseSujetOpen()) ZorInterfaceJeu_AffObjetEnMainCentre();
  // A dialogue that is not light covers the view; a light one leaves the centre cursor.
  if (ZorInterfaceJeu_IsInventaireOpen() || ZorInterfaceJeu_IsChooseSujetOpen()) return;
  if (ZorDial_IsRunning() && !ZorDial_IsLight()) return;
  if (m.slotUnderCentre != -1) {
    ZorInterfaceJeu_AffCurseurCentre(ZorSpw_GetSlots()[m.slotUnderCentre].clickAction, m.spriteMark);
  } else if (zone) {
    ZorInterfaceJeu_AffCurseurCentre(zone->kind, 0);
  }
}

void ZorWarp_continue() {
  Driver& d = D();
  ZorNavState& nav = ZorNav_State();
  // The camera stands still during a fade.
  if (!d.crossFade.running) ZorWarp_UpdateCamera();
  bool drawn = false;
  bool show = true;
  if (Interp_GetVar(InterpVar::kNextWarpInvalide) != 2 && d.renderNext && !ZorMain_FlagQuit) {
    ZorWarp_Render();
    ZorInterfaceJeu_Continue();
    Menu_AffNotice();
    drawn = true;
  }
  // A skipped drawing holds for one frame.
  d.renderNext = true;
  if (!d.crossFade.running) {
    // The scenario stopped to wait for a turn that is now over: the picture is shown, the rest of
    // the script runs, and this frame does nothing more.
    if (Interp_IsWaitingForRecalage() && !nav.autoTurnRunning) {
      Interp_SetWaitingForRecalage(false);
      if (drawn) ZorDisplay_WindowFlip();
      ZorDebug_Log("Waiting For Recalage termine - Interpretation du reste du scenario");
      Interp_ResumeScenario(true);
      return;
    }
    // Clicks and the scenario's frame work wait until an automatic turn has ended. Slots come
    // before zones, and ZorWarp_ClicScenario after both, because it ends by clearing the click
    // variables the earlier steps set.
    if (!nav.autoTurnRunning) {
      ZorWarp_ClicSpw();
      ZorWarp_ClicPerso();
      ZorNav_GereClicZone();
      Interp_GereFrame();
      ZorPuzzle_Continue(ZorMain_GetMode());
      ZorWarp_ClicScenario();
      const int32_t mode = ZorMain_GetMode();
      // When the scenario has moved the game to mode 5 or 6 within this frame, the view drawn
      // above is not put on the screen.
      if (mode == 5 || mode == 6) show = false;
      ZorBruitages_Continue();
      // A loaded game's walk goes on once its first frame has played.
      ZorNav_ResumeWalk();
    }
  }
  if (drawn && show) ZorDisplay_WindowFlip();
  nav.clickPending = false;
  nav.rightClickPending = false;
  // A clicked slot acts on the frame of its click only: kept, it would open the topic chooser
  // again and set CLICPERSO on every later frame.
  nav.clickedSlot = -1;
  if (d.crossFade.running) return;
  // The change comes after the old view's last frame has been shown, and not while a fade runs.
  if (nav.moveDone && !ZorMain_FlagQuit) ChangeVue();
  Interp_SetVar(InterpVar::kClicZone, 0);
  if (ZorMain_FlagQuit) {
    ZorDebug_Log("ZorWarp_continue(): ZorMain_FlagQuit==true : Quit");
    CApplication::Exit(0);
    return;
  }
  ZorWarp_UpdateTangage();
  ZorWarp_ShakeStep();
}

// Acts on the clicked slot by its action. 1 takes an object: its animation is hidden, it goes into
// the inventory and into the hand. 3 and 5 report an object, 4 and 6 a character, for the scenario
// to test. Action 2 is left to ZorWarp_ClicPerso and ZorWarp_ClicScenario.
void ZorWarp_ClicSpw() {
  ZorNavState& nav = ZorNav_State();
  const int32_t slotIndex = nav.clickedSlot;
  if (slotIndex < 0 || slotIndex >= ZorSpw_GetNbSpw()) return;
  const SpwSlot& slot = ZorSpw_GetSlots()[slotIndex];
  switch (slot.clickAction) {
    case 1: {
      // An object is taken with an empty hand only.
      if (Interp_GetVar(InterpVar::kObjetEnMain) != 0) break;
      Interp_SetVar(InterpVar::kClicObjet, slot.ownerId);
      ZorSpw_HideAnim(slot.ownerId, 2, 0);
      char name[32] = {};
      DefName_GetNameFromId(name, kDefObjets, slot.ownerId);
      ZorDebug_Log("Objet pris en spw : %s", name);
      ZorInventaire_AddObjet(slot.ownerId, slot.inventorySprite);
      ZorInterfaceJeu_SetObjetEnMain(slot.ownerId);
      break;
    }
    case 3:
    case 5:
      Interp_SetVar(InterpVar::kClicObjet, slot.ownerId);
      break;
    case 4:
    case 6:
      Interp_SetVar(InterpVar::kClicPerso, slot.ownerId);
      break;
    default:
      break;
  }
}

// Opens the topic chooser for a character slot, if the hand is empty and the character has at
// least one topic. ZorWarp_ClicScenario reports the other clicks on such a slot.
void ZorWarp_ClicPerso() {
  ZorNavState& nav = ZorNav_State();
  const int32_t slotIndex = nav.clickedSlot;
  if (slotIndex < 0 || slotIndex >= ZorSpw_GetNbSpw()) return;
  const SpwSlot& slot = ZorSpw_GetSlots()[slotIndex];
  if (slot.clickAction != 2 || Interp_GetVar(InterpVar::kObjetEnMain) != 0) return;
  // The owner's number indexes the topic table directly below, and that table does no checking of
  // its own.
  if (slot.ownerId < 0 || slot.ownerId >= kSujetCharacters) return;
  if (ZorSujet_GetTable()[slot.ownerId].count < 1) return;
  Interp_SetVar(InterpVar::kClicPerso, slot.ownerId);
  ZorInterfaceJeu_OpenChooseSujet();
}

void ZorWarp_ClicScenario() {
  ZorNavState& nav = ZorNav_State();
  // If the click has just opened the chooser, CLICPERSO must keep its value: the chooser draws and
  // tests the topics of that character.
  if (!nav.clickPending || ZorInterfaceJeu_IsChooseSujetOpen() || ZorInterfaceJeu_IsInventaireOpen()) return;
  const int32_t slotIndex = nav.clickedSlot;
  if (slotIndex >= 0 && slotIndex < ZorSpw_GetNbSpw() && ZorSpw_GetSlots()[slotIndex].clickAction == 2)
    Interp_SetVar(InterpVar::kClicPerso, ZorSpw_GetSlots()[slotIndex].ownerId);
  Interp_RunConBlocks();
  Interp_RunTimers();
  // The blocks have seen the click by now; left set, these would make the same conditions true in
  // later frames. -2 is the value ZorSujet_GereClic uses for no topic.
  Interp_SetVar(InterpVar::kClicPerso, 0);
  Interp_SetVar(InterpVar::kClicObjet, 0);
  Interp_SetVar(InterpVar::kSujet, -2);
  nav.clickPending = false;
  nav.rightClickPending = false;
}

void ZorWarp_SkipNextRender() { D().renderNext = false; }
bool ZorWarp_WillRenderNext() { return D().renderNext; }

void ZorWarp_StartCrossFade() {
  CrossFade& cf = D().crossFade;
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  // Without a surface to copy no fade starts, and the change of view is immediate.
  if (!surface || surface->width == 0 || surface->height == 0) return;
  cf.oldImage = std::make_unique<CMipMapSurface>(surface->width, surface->height, surface->format, 0, 1);
  cf.newImage = std::make_unique<CMipMapSurface>(surface->width, surface->height, surface->format, 0, 1);
  BlitSurface(*cf.oldImage, *surface);
  cf.alpha = 255.0f;
  cf.running = true;
}

bool ZorWarp_IsCrossFading() { return D().crossFade.running; }
float ZorWarp_GetCrossFadeAlpha() { return D().crossFade.alpha; }

void ZorWarp_SetDebugZones(bool on) { D().debugZones = on; }
bool ZorWarp_GetDebugZones() { return D().debugZones; }

std::span<CMipMapSurface* const, 6> ZorWarp_GetFaces() {
  // Six null pointers for a caller that asks while there is no renderer, so the span has its fixed
  // size either way.
  static const std::array<CMipMapSurface*, 6> none{};
  Driver& d = D();
  // The caller may draw on them: the next frame is warped again, and the next entry reads them.
  if (d.renderer) {
    d.renderer->warpedFrom.reset();
    d.renderer->facesFrom = CString();
  }
  return d.renderer ? std::span<CMipMapSurface* const, 6>(d.renderer->facePointers)
                    : std::span<CMipMapSurface* const, 6>(none);
}

CCamera& ZorWarp_GetCamera() { return MainCamera(); }

CFrame& ZorWarp_GetPitchingFrame() { return PitchFrame(); }

uint32_t ZorWarp_GetSaveUnderRows() {
  Driver& d = D();
  return d.renderer ? d.renderer->saveUnder.height : 0;
}

void ZorWarp_SaveCameraQuat() { D().savedQuat = MainCamera().frame.GetOrientation(*CFrame::Root); }

void ZorWarp_SetCameraQuat(const CQuaternion& q) {
  MainCamera().frame.SetOrientation(*CFrame::Root, q);
  D().savedQuat = q;
}

CQuaternion ZorWarp_GetSavedQuat() { return D().savedQuat; }

// Kept until the next view is entered. It takes effect when that view has this number, its entry
// resets the camera and no pitching motion runs.
void ZorWarp_FaceOnArrival(int32_t vue, const CQuaternion& q) {
  Driver& d = D();
  d.arrivalQuatSet = true;
  d.arrivalQuatVue = vue;
  d.arrivalQuat = q;
}

void ZorWarp_DropFaceOnArrival() { D().arrivalQuatSet = false; }

// ---------------------------------------------------------------------------------------------
// Panorama mouse

ZorWarpMouse& ZorWarp_Mouse() { return D().mouse; }

void ZorWarp_ResetMouse() {
  D().mouse = ZorWarpMouse{};
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
  nav.quickClick = false;
}

void ZorWarp_DropEarlierPresses() {
  DropPressesOfTheScreenBefore();
  D().mouse.leftHeld = false;
}

void ZorWarp_OnMouseMove(CMouseEvent*) {
  ZorWarpMouse& m = D().mouse;
  const float dx = static_cast<float>(MouseDX), dy = static_cast<float>(MouseDY);
  m.lastDx = dx;
  m.lastDy = dy;
  const bool panorama = ZorMain_GetMode() == 3;
  const bool turning = ZorNav_State().autoTurnRunning;
  const bool test = Menu_IsTestMode();
  // The cursor stays put while the panorama turns by itself, and in test mode.
  if (!(panorama && turning) && !test) {
    const int32_t w = ZorDisplay_GetWidth(), h = ZorDisplay_GetHeight();
    if (!(MousePlaced && ZorWarp_CursorToPointer())) {
      // The sum is made in 64 bits, so that a large movement cannot overflow before it is clamped
      // to the surface.
      const int64_t x = int64_t{m.cursorX} + MouseDX, y = int64_t{m.cursorY} + MouseDY;
      m.cursorX = static_cast<int32_t>(std::clamp<int64_t>(x, 0, std::max(0, w - 1)));
      m.cursorY = static_cast<int32_t>(std::clamp<int64_t>(y, 0, std::max(0, h - 1)));
    }
  }
  if (panorama && !turning && !test) {
    // Movement adds to a speed in radians a step, which ZorWarp_UpdateCamera cuts to 0.8 before
    // each use. A push of 20 counts adds 0.01 and turns the view by 0.01 * (0.8 + 0.64 + ...) =
    // 0.04 in all, a little over 2 degrees.
    m.yawSpeed += dx / 2000.0f;
    if (ZorConfig_Get().invertMouseY)
      m.pitchSpeed += dy / 2000.0f;
    else
      m.pitchSpeed -= dy / 2000.0f;
  }
  // The pointer goes back to the middle after each move, so it does not run into the edge of the
  // window.
  ZorWarp_CentreCurseurOS();
  if (panorama) {
    ZorNavState& nav = ZorNav_State();
    nav.zoneUnderCentre = z3d_cherche_zone(nav.zones, static_cast<float>(ZorDisplay_GetWidth() / 2),
                                           static_cast<float>(ZorDisplay_GetHeight() / 2));
  }
}

void ZorWarp_OnMouseDown(CMouseEvent*) {
  ZorWarpMouse& m = D().mouse;
  ZorNavState& nav = ZorNav_State();
  if (MouseButton == 1) {
    ZorBruitages_LogSources();
    nav.clickPending = true;
    m.leftHeld = true;
    const double now = GetClockTime();
    // Two presses closer than kDoubleClickSeconds make a quick click, for which ChangeVue plays no
    // travel film.
    nav.quickClick = now - m.clickClockStart < kDoubleClickSeconds;
    m.clickClockStart = now;
  } else if (MouseButton == 2) {
    nav.rightClickPending = true;
    const int32_t mode = ZorMain_GetMode();
    if (mode == 3 && !ZorInterfaceJeu_IsInventaireOpen()) {
      ZorInterfaceJeu_OpenInventaire();
      nav.rightClickPending = false;
    } else if (mode == 9) {
      ZorInterfaceJeu_CloseChooseSujet();
      Interp_SetVar(InterpVar::kClicPerso, 0);
      Interp_SetVar(InterpVar::kSujet, -2);
      // The press has been used here, so later readers in the frame must not see it.
      nav.rightClickPending = false;
    }
  }
}

void ZorWarp_OnMouseUp(CMouseEvent*) {
  if (MouseButton != 1) return;
  D().mouse.leftHeld = false;
  // The scenario's credits take no click before their first page has turned.
  const bool firstCredits = Interp_GetVar(InterpVar::kCredits) == 1 && Menu_GetCreditPagesShown() == 0;
  // In mode 7 a click also counts when the button is let go.
  if (ZorMain_GetMode() == 7 && !firstCredits) ZorNav_State().clickPending = true;
}

void ZorWarp_SetSpwUnderCentre(int32_t slot, int32_t mark) {
  ZorWarpMouse& m = D().mouse;
  m.slotUnderCentre = slot;
  m.spriteMark = mark;
}

// Moves the camera in fixed steps of 1/25 second, whatever the frame rate, and carries the unused
// part over: 0.1 s is 2.5 steps, so two run and 0.5 stays in stepRemainder. An automatic turn
// takes the steps in place of the mouse's inertia. At the end the zone under the centre is looked
// up for the new direction.
void ZorWarp_UpdateCamera() {
  ZorWarpMouse& m = D().mouse;
  ZorNavState& nav = ZorNav_State();
  const double now = GetClockTime() - m.cameraClockStart;
  double dt = now - m.lastCameraTime;
  m.lastCameraTime = now;
  // After a long pause at most half a second is made up, about 12 steps, so the view does not
  // jump.
  if (dt > 0.5) dt = 0.5;
  // Written this way round so that a NaN becomes 0 as well as a negative time.
  if (!(dt >= 0.0)) dt = 0.0;
  float steps = m.stepRemainder + static_cast<float>(dt * 25.0);
  while (steps >= 1.0f) {
    steps -= 1.0f;
    if (nav.autoTurnRunning) {
      nav.autoTurnRunning = ZorWarp_StepRecalage();
      if (!nav.autoTurnRunning) {
        // Lets ZorWarp_continue change the view in this frame. The steps left over are kept for
        // later.
        nav.moveDone = true;
        m.stepRemainder = steps;
        return;
      }
      continue;
    }
    m.yawSpeed *= 0.8f;
    m.pitchSpeed *= 0.8f;
    ZorWarp_AddYaw(m.yawSpeed);
    ZorWarp_AddPitch(m.pitchSpeed);
    float yaw = 0.0f, pitch = 0.0f;
    ZorWarp_GetAngles(&yaw, &pitch);
    const int32_t limitY = Interp_GetVar(InterpVar::kLimiteAngleWarpY);
    if (limitY != -1) {
      const float limit = static_cast<float>(limitY) * kDegree;
      if (pitch > limit) {
        // Adding a positive rotation lowers the measured pitch: with a limit of 30 degrees and a
        // pitch of 35, adding 5 brings it back to 30. The speed is cleared so that the view does
        // not push on against the limit.
        ZorWarp_AddPitch(pitch - limit);
        m.pitchSpeed = 0.0f;
      } else if (pitch < -limit) {
        ZorWarp_AddPitch(pitch + limit);
        m.pitchSpeed = 0.0f;
      }
    }
    // -1 switches the yaw limits off; otherwise both bounds are read, in degrees.
    if (Interp_GetVar(InterpVar::kLimiteAngleWarpX) != -1) {
      const float minYaw = static_cast<float>(Interp_GetVar(InterpVar::kLimiteAngleWarpXMin)) * kDegree;
      const float maxYaw = static_cast<float>(Interp_GetVar(InterpVar::kLimiteAngleWarpXMax)) * kDegree;
      if (yaw > maxYaw) {
        ZorWarp_AddYaw(yaw - maxYaw);
        m.yawSpeed = 0.0f;
      } else if (yaw < minYaw) {
        ZorWarp_AddYaw(yaw - minYaw);
        m.yawSpeed = 0.0f;
      }
    }
    // Undoes a field of view left by a shake or a zoom; mode 6 keeps its own.
    if (ZorMain_GetMode() != 6) ZorWarp_SetFov(kDefaultFov);
  }
  m.stepRemainder = steps;
  nav.zoneUnderCentre = z3d_cherche_zone(nav.zones, static_cast<float>(DrawingWidth() / 2),
                                         static_cast<float>(DrawingHeight() / 2));
}

void ZorWarp_StopInertie() {
  ZorWarpMouse& m = D().mouse;
  m.yawSpeed = 0.0f;
  m.pitchSpeed = 0.0f;
}

bool ZorWarp_CursorToPointer() {
  if (!MousePlaceKnown) return false;
  // Where the pointer is, on the drawing surface (a stretch surface covers the whole screen).
  ZorWarpMouse& m = D().mouse;
  const int32_t w = ZorDisplay_GetWidth(), h = ZorDisplay_GetHeight();
  const int32_t sw = std::max(1, ZorDisplay_GetScreenWidth()), sh = std::max(1, ZorDisplay_GetScreenHeight());
  // Scales screen places to the drawing surface: x = 960 on a screen 1920 wide becomes 400 on a
  // surface 800 wide.
  m.cursorX = static_cast<int32_t>(std::clamp<int64_t>(int64_t{MousePlaceX} * w / sw, 0, std::max(0, w - 1)));
  m.cursorY = static_cast<int32_t>(std::clamp<int64_t>(int64_t{MousePlaceY} * h / sh, 0, std::max(0, h - 1)));
  return true;
}

void ZorWarp_CentreCurseur() {
  // A pointer the player sees stays where it is, and the cursor with it: a cursor put elsewhere
  // would take the next click away from the place the player clicks.
  if (ZorWarp_CursorToPointer()) return;
  ZorWarpMouse& m = D().mouse;
  m.cursorX = ZorDisplay_GetWidth() / 2;
  m.cursorY = ZorDisplay_GetHeight() / 2;
}

void ZorWarp_CentreCurseurOS() {
  platform::Backend& backend = platform::Current();
  const platform::ClientArea area = backend.GetClientArea();
  backend.WarpPointer(area.width / 2, area.height / 2);
}

void ZorWarp_HideOSCursor() { platform::Current().SetCursorVisible(false); }

// ---------------------------------------------------------------------------------------------
// Angles and primitive rotations

void ZorWarp_GetAngles(float* yaw, float* pitch) {
  // Only the direction through the picture's centre is measured, turned into root space, so a roll
  // of the camera does not show in either angle.
  CCamera& camera = MainCamera();
  const CVector3 view = camera.Unproject(CVector3(camera.centerX, camera.centerY, 0.0001f));
  const CVector3 world = CMatrix3(camera.frame.GetOrientation(*CFrame::Root)) * view;
  float y = 0.0f, p = 0.0f;
  z3d_angles(world, &y, &p);
  if (yaw) *yaw = y;
  if (pitch) *pitch = p;
}

// A positive `a` lowers the yaw that ZorWarp_GetAngles reports. During a pitching motion the turn
// is about the rocking frame's axis, so the horizon leans with it.
void ZorWarp_AddYaw(float a) { MainCamera().frame.AddRotation(YawReference(), CQuaternion(kAxisY, a)); }

void ZorWarp_AddPitch(float a) {
  CFrame& frame = MainCamera().frame;
  frame.AddRotation(frame, CQuaternion(kAxisX, a));
}

void ZorWarp_SetYaw(float a) { MainCamera().frame.SetOrientation(YawReference(), CQuaternion(kAxisY, a)); }

void ZorWarp_SetPitch(float a) {
  CFrame& frame = MainCamera().frame;
  frame.SetOrientation(frame, CQuaternion(kAxisX, a));
}

void ZorWarp_SetArrivalAngles(float yaw, float pitch) {
  ZorNavState& nav = ZorNav_State();
  nav.arrivalYaw = yaw;
  nav.arrivalPitch = pitch;
}

// ---------------------------------------------------------------------------------------------
// Field of view

void ZorWarp_SetFov(float degrees) {
  D().fovSetting = degrees;
  CCamera& camera = MainCamera();
  camera.SetFieldOfView(degrees * kDegree, -1, camera.height, camera.aspectX, camera.aspectY);
}

float ZorWarp_GetFov() { return D().fovSetting; }

// ---------------------------------------------------------------------------------------------
// Auto-turn and zoom

bool ZorWarp_InitRecalage(float yaw, float pitch) {
  Driver& d = D();
  Recalage& r = d.recalage;
  // A target that is no angle gives no turn rather than a camera turned by NaN.
  if (!std::isfinite(yaw) || !std::isfinite(pitch)) return false;
  float nowYaw = 0.0f, nowPitch = 0.0f;
  ZorWarp_GetAngles(&nowYaw, &nowPitch);
  r.dPitch = pitch - nowPitch;
  r.dYaw = yaw - nowYaw;
  // Takes the shorter way round: from 170 to -170 degrees the difference is -340, which becomes
  // 20.
  if (r.dYaw < -kPi) r.dYaw += 2.0f * kPi;
  if (r.dYaw > kPi) r.dYaw -= 2.0f * kPi;
  r.speed = 0.0f;
  r.travelled = 0.0f;
  r.distance = std::sqrt(r.dYaw * r.dYaw + r.dPitch * r.dPitch);
  // A tenth of a degree before the target the turn jumps to its end; slowing down alone would take
  // ever smaller steps.
  r.end = r.distance - kPi / 1800.0f;
  // Braking takes the last 15 degrees.
  r.brake = r.distance - kPi / 12.0f;
  // Speed squared over twice the distance: the top speed of 2 degrees is reached over 10 degrees,
  // with 4 / 20 = 0.2 degrees more each step.
  r.acceleration = kRecalageTopSpeed * kRecalageTopSpeed / (2.0f * kPi / 18.0f);
  // Less than one full step away and no zoom set: the caller must treat the move as done itself.
  if (r.distance < kRecalageTopSpeed && d.zoom.current == d.zoom.target) return false;
  // Under 25 degrees there is no room for both phases, so braking starts at 15/25 of the way: at 6
  // degrees in a turn of 10.
  if (r.distance < kPi / 18.0f + kPi / 12.0f) r.brake = r.distance * (kPi / 12.0f) / (kPi / 18.0f + kPi / 12.0f);
  return true;
}

// Advances the turn and the zoom by one camera step; false when both are at their end.
// ZorWarp_InitRecalage must have set the turn up.
bool ZorWarp_StepRecalage() {
  Driver& d = D();
  Recalage& r = d.recalage;
  const float before = r.travelled;
  if (r.travelled >= r.brake) {
    const float left = r.distance - r.travelled;
    if (left > 0.0f) {
      // The slowing that would bring the speed to 0 over the distance left: at 2 degrees a step
      // with 15 left, 4 / 30 = 0.13 degrees less.
      r.speed -= r.speed * r.speed / (2.0f * left);
      // Chosen so that adding the negative speed below lands on the full distance.
      if (r.speed < 0.0f) r.travelled = r.distance - r.speed;
    } else {
      // Nothing left to brake over: the turn is over.
      r.speed = 0.0f;
      r.travelled = r.distance;
    }
  } else if (r.speed < kRecalageTopSpeed) {
    r.speed += r.acceleration;
  }
  r.travelled += r.speed;
  // Set to exactly `distance`, which the equality tests below rely on.
  if (r.travelled < 0.0f || r.travelled > r.end) r.travelled = r.distance;
  // The share of the whole way made in this step. Yaw and pitch both take it, so they arrive
  // together; a distance of 0 leaves a zoom alone to run.
  const float f = r.distance > 0.0f ? (r.travelled - before) / r.distance : 0.0f;
  CFrame& frame = MainCamera().frame;
  frame.AddRotation(*CFrame::Root, CQuaternion(kAxisY, -f * r.dYaw));
  frame.AddRotation(frame, CQuaternion(kAxisX, -f * r.dPitch));
  Zoom& z = d.zoom;
  if (z.current > z.target) {
    const float next = z.current - z.step;
    if (next > z.target) {
      z.current = next;
    } else if (r.travelled == r.distance) {
      // The turn is over and the zoom is about to reach its target: the field of view goes back to
      // the default, and the next drawing is skipped so that the wide picture does not flash up
      // before the view changes.
      ZorWarp_ResetZoom();
      ZorWarp_SkipNextRender();
    }
    SetCameraFov(z.current);
  }
  return !(r.travelled == r.distance && z.current == z.target);
}

void ZorWarp_SetZoom(float speed, float degrees) {
  Zoom& z = D().zoom;
  // `speed` is in hundredths of a degree a step, so 50 narrows by 0.5. A zoom already under way
  // takes the new step but keeps its target.
  z.step = speed * 0.01f;
  if (z.current == z.target) {
    z.current = kDefaultFov;
    z.target = degrees;
  }
}

void ZorWarp_ResetZoom() {
  Zoom& z = D().zoom;
  z.current = kDefaultFov;
  z.target = kDefaultFov;
}

float ZorWarp_GetZoom() { return D().zoom.current; }

// ---------------------------------------------------------------------------------------------
// Shake

void ZorWarp_Shake(int cycles) {
  Shake& s = D().shake;
  // A shake under way is not restarted or lengthened.
  if (s.state != 0) return;
  s.state = 1;
  s.cycles = cycles == 0 ? 1 : cycles;
  s.fov = kDefaultFov;
}

void ZorWarp_ShakeStep() {
  // Rolls for states 1 to 4: their sum is 0, so the camera stands upright again after a whole
  // cycle. Entry 0 is for the call that ends the last cycle.
  static constexpr float kRoll[5] = {0.0f, 10.0f, -10.0f, -10.0f, 10.0f};
  Shake& s = D().shake;
  if (s.state == 0) {
    // After a shake the field of view comes back by 4 degrees a call: 90, 86, 82, 78, 76.
    if (s.fov > kDefaultFov) {
      s.fov = std::max(kDefaultFov, s.fov - 4.0f);
      SetCameraFov(s.fov);
    }
    return;
  }
  if (s.state >= 5) {
    // Any count of 1 or less (a script's may be as low as INT32_MIN) ends after this cycle.
    s.cycles = s.cycles > 1 ? s.cycles - 1 : 0;
    s.state = s.cycles > 0 ? 1 : 0;
  }
  CFrame& frame = MainCamera().frame;
  frame.AddRotation(frame, CQuaternion(kAxisZ, kRoll[s.state] * kDegree));
  SetCameraFov(s.fov);
  // It widens by 8 a call up to 90: 76, 84, 90.
  s.fov = std::min(90.0f, s.fov + 8.0f);
  if (s.state != 0) s.state += 1;
}

int32_t ZorWarp_GetShakeState() { return D().shake.state; }

// ---------------------------------------------------------------------------------------------
// Pitching motion

void ZorWarp_StartTangage(const CVector3& axis, float amplitudeDegrees, float speed, int count) {
  // Starts a motion from the middle position. One already running is set aside and comes back when
  // the new one dies out. An endless motion (count 0) does not replace a running one, since the
  // older would not get its turn again.
  Tangage& t = D().tangage;
  if (t.active) {
    if (count == 0) return;
    t.previousAxis = t.axis;
    t.previousSpeed = t.speed;
    t.previousAmplitude = t.amplitude;
  } else {
    t.previousAmplitude = 0.0f;
  }
  t.axis = axis;
  t.speed = speed;
  t.amplitude = amplitudeDegrees * kDegree;
  t.count = count;
  t.theta = 0.0f;
  t.rising = true;
  t.active = true;
}

// The frames are not moved here; the next ZorWarp_LoadVue puts the camera back under the root.
void ZorWarp_StopTangage() {
  Tangage& t = D().tangage;
  t.active = false;
  t.theta = 0.0f;
}

void ZorWarp_UpdateTangage() {
  Tangage& t = D().tangage;
  if (!t.active) return;
  // Holds still but stays active, so the camera remains attached to the pitching frame.
  if (t.amplitude == 0.0f && t.speed == 0.0f) return;
  CFrame& pitching = PitchFrame();
  // The axis in the pitching frame (world to the frame's own space).
  CFrame& root = *CFrame::Root;
  root.UpdateWorld();
  pitching.UpdateWorld();
  const CVector3 world = root.worldOrientation.Rotate(t.axis * root.worldScale) + root.worldPosition;
  const CVector3 axis = pitching.worldOrientation.RotateInverse(world - pitching.worldPosition) / pitching.worldScale;
  // Rules out a division by an amplitude of 0 below, and a rotation about an axis without length
  // or with values that are not finite.
  const bool usable = t.amplitude != 0.0f && std::isfinite(t.amplitude) && axis.SquaredLength() > 0.0f &&
                      std::isfinite(axis.SquaredLength());
  bool diedOut = !usable;
  if (usable) {
    // The cosine makes the swing fastest in the middle and slow at its ends: the factor is 1.1 at
    // theta 0 and 0.1 at full amplitude. It stays above 0, so the end is reached.
    const float step = ZorMain_GetFrameTime() * t.speed * (0.5f * std::cos(kPi / t.amplitude * t.theta) + 0.6f) * kDegree;
    // The old tilt is taken off here and the new one put on below, instead of adding the
    // difference.
    pitching.AddRotation(pitching, CQuaternion(axis, -t.theta));
    bool atEnd = false;
    if (t.rising) {
      t.theta += step;
      if (t.theta >= t.amplitude) {
        t.theta = t.amplitude;
        t.rising = false;
        atEnd = true;
      }
    } else {
      t.theta -= step;
      if (t.theta <= -t.amplitude) {
        t.theta = -t.amplitude;
        t.rising = true;
        atEnd = true;
      }
    }
    if (atEnd && t.count != 0) {
      const int32_t before = t.count;
      t.count -= 1;
      // Takes equal parts off at each end of the swing: an amplitude of 6 with a count of 3 goes
      // to 4, then 2, then 0.
      t.amplitude -= t.amplitude / static_cast<float>(before);
      if (before == 1) t.amplitude = 0.0f;
    }
    if (t.amplitude != 0.0f) {
      pitching.AddRotation(pitching, CQuaternion(axis, t.theta));
      NormaliseOrientation(pitching);
      return;
    }
    diedOut = true;
  }
  if (!diedOut) return;
  // An amplitude of 0 or an axis of no length moves nothing: the motion ends as a died-out one.
  if (t.previousAmplitude == 0.0f) {
    ZorWarp_StopTangage();
    return;
  }
  if (usable) {
    pitching.AddRotation(pitching, CQuaternion(axis, -t.theta));
    NormaliseOrientation(pitching);
  }
  CFrame& camera = MainCamera().frame;
  camera.SetParent(&pitching, false);
  NormaliseOrientation(camera);
  // The motion set aside starts again from the middle. Its stored amplitude is then cleared, so
  // that it is brought back once.
  t.axis = t.previousAxis;
  t.speed = t.previousSpeed;
  t.amplitude = t.previousAmplitude;
  t.previousAmplitude = 0.0f;
  t.theta = 0.0f;
  t.rising = true;
}

bool ZorWarp_IsTangageActive() { return D().tangage.active; }
float ZorWarp_GetTangageAngle() { return D().tangage.theta; }
float ZorWarp_GetTangageAmplitude() { return D().tangage.amplitude; }

void ZorWarp_ResetMotions() {
  Driver& d = D();
  d.recalage = Recalage{};
  d.zoom = Zoom{};
  d.shake = Shake{};
  d.tangage = Tangage{};
  d.fovSetting = kDefaultFov;
  d.savedQuat = CQuaternion();
  d.arrivalQuatSet = false;
  d.renderNext = true;
  d.crossFade = CrossFade{};
  CFrame& camera = MainCamera().frame;
  // Both frames go back under the root without any rotation, since a stopped motion may have left
  // the camera attached to the pitching frame.
  camera.SetParent(CFrame::Root, false);
  camera.SetOrientation(*CFrame::Root, CQuaternion());
  PitchFrame().SetParent(CFrame::Root, false);
  PitchFrame().SetOrientation(*CFrame::Root, CQuaternion());
}

void ZorWarp_ResetGame() {
  ZorWarp_ResetMotions();
  Driver& d = D();
  // The pointer stays where it is: only what the last game's turns and clicks left.
  ZorWarpMouse& m = d.mouse;
  const int32_t x = m.cursorX, y = m.cursorY;
  m = ZorWarpMouse{};
  m.cursorX = x;
  m.cursorY = y;
  // With no name and number 0, nothing of the last game's view is left for ZorWarp_ReloadVue to
  // look up.
  d.vueName.clear();
  d.vueNumber = 0;
}
