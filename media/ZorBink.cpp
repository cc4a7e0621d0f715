#include "media/ZorBink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "app/Application.h"
#include "app/Clock.h"
#include "app/DirectDrawWindow.h"
#include "app/EntryLines.h"
#include "app/FloatInt.h"
#include "app/Format.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorSound.h"
#include "platform/Messages.h"
#include "platform/Video.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"

namespace {

constexpr int kVideoMode = 5;
constexpr uint32_t kNoCopyFormat = 666;
// The transition's widest band round the view, in pixels.
constexpr float kTransitionMargin = 76.0f;
// A caption fades in and out by this much a drawn frame.
constexpr float kCaptionStep = 0.05f;
// FMOD's loop-off and 2D flags for the video's music.
constexpr uint32_t kMusicMode = kFSoundLoopOff | kFSound2D;

// A file held open until it is read or given up: a start's clip and music are each opened once,
// and that open is what plays.
class Opened {
 public:
  Opened() = default;
  explicit Opened(int fd) : fd_(fd) {}
  Opened(Opened&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Opened& operator=(Opened&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() { Reset(); }
  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, now the caller's.
  int Release() { return std::exchange(fd_, -1); }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// What a start plays, opened before the video mode shows it: the clip (and the path it was found
// at) and its own music file when it has one.
struct Prepared {
  CString path;   // the clip's game path, which the messages name
  CString found;  // where it opened: there or on the disc
  Opened clip;
  CString musicPath;
  Opened music;
};

std::vector<ZorSubtitle> NewChain() {
  ZorSubtitle head;
  head.text = std::make_shared<const CString>("DUMMY");
  return {head};
}

struct State {
  HBINK video = nullptr;
  int previousMode = 0;
  bool travel = false;
  bool started = false;
  bool skipped = false;
  int pause = 0;
  uint32_t copyFormat = kNoCopyFormat;
  FSoundStream music = 0;
  CString musicPath;  // the file the music plays
  int channel = 0;
  bool musicPlaying = false;
  bool waitMusic = false;  // the video's clock starts once its music can start
  bool pending = false;
  Prepared pendingStart;  // what the start after the opening transition plays
  int pendingFps = 25;
  float level = 0.0f;
  bool fadingOut = false;
  std::vector<ZorSubtitle> subtitles = NewChain();  // "DUMMY" head first
  ZorCaption caption;
  double (*clock)() = &GetClockTime;
};

State g;
ZorBinkOptions g_options;

void ClearClicks() {
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.quickClick = false;
}

bool Clicked() {
  const ZorNavState& nav = ZorNav_State();
  return nav.clickPending || nav.quickClick;
}

// A start that cannot go on leaves the video mode it entered. The driving game calls the player
// from its own mode, which stays.
void RestoreMode() {
  if (ZorMain_GetMode() == kVideoMode) ZorMain_SetMode(g.previousMode);
}

void CloseMusic() {
  if (!g.music) return;
  // A failed read ended the music as it played.
  ZorSound_TellUnreadable("ZorBink_PlayMusic()", g.musicPath, FSOUND_Stream_GetReadFailure(g.music));
  FSOUND_Stream_Stop(g.music);
  FSOUND_Stream_Close(g.music);
  g.music = 0;
  g.channel = 0;
  g.musicPlaying = false;
}

// The name without its last three characters plus `extension`.
CString WithExtension(const CString& path, const char* extension) {
  const std::string& text = path;
  return CString(text.substr(0, text.size() >= 3 ? text.size() - 3 : 0) + extension);
}

// The music file open as `fd`, which it takes; `path` names it in the log.
void PlayMusic(const CString& path, int fd) {
  g.music = FSOUND_Stream_OpenDescriptor(fd, kMusicMode);
  if (!g.music) {
    if (FSOUND_GetError() == kFSoundErrFileRead)
      ZorSound_TellUnreadable("ZorBink_PlayMusic()", path, FSOUND_GetReadFailure());
    else
      ZorDebug_Log("ZorBink_PlayMusic(%s) : Stream_Open() Not OK (%d)", path.c_str(), FSOUND_GetError());
    return;
  }
  g.musicPath = path;
  g.channel = FSOUND_Stream_Play(kFSoundFree, g.music);
  if (g.channel == -1) {
    ZorDebug_Log("ZorBink_PlayMusic(%s) : Stream_Play() Not OK (%d)", path.c_str(), FSOUND_GetError());
    // A stream that cannot play is not kept open for the rest of the video.
    FSOUND_Stream_Close(g.music);
    g.music = 0;
    g.channel = 0;
    return;
  }
  // 80 % of the output's range, without the music level the video lowers.
  const float volume = ZorSound_GetMasterVolume() * 0.01f * ZorSound_GetMusicVolume() * 0.01f * 204.0f;
  FSOUND_SetVolume(g.channel, SaturatingTruncToInt32(volume));
  FSOUND_Stream_SetEndCallback(g.music, &ZorBink_MusicEndCallback, g.channel);
  g.musicPlaying = true;
}

// The panorama view with a band that grows or shrinks with the level; gives the seconds the
// drawing took.
double DrawTransition() {
  ZorDisplay_LockSurface();
  ZorDisplay_Clear();
  const double start = g.clock();
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface())
    ZorWarp_RenderVueMarge(*surface, SaturatingTruncToInt32(g.level * kTransitionMargin));
  ZorDisplay_UnlockSurface();
  ZorDisplay_WindowFlip();
  return g.clock() - start;
}

void ShowCaption(bool full) {
  const ZorCaption& c = g.caption;
  if (full) {
    ZorDial_SetSousTitre(c.text, 255, 230, 200, 1);
    return;
  }
  ZorDial_SetSousTitre(c.text, SaturatingTruncToInt32(255.0f * c.alpha), SaturatingTruncToInt32(230.0f * c.alpha),
                       SaturatingTruncToInt32(200.0f * c.alpha), 1);
}

void SetFrameReached() { Interp_SetVar(InterpVar::kNumFrameVideo, ZorBink_GetCurrentFrame()); }

}  // namespace

ZorBinkOptions& ZorBink_Options() { return g_options; }

void ZorBink_MainInit() {
  // The cut-scene options the scenario sets start from their defaults, whatever a run before this
  // one in the process left.
  g_options = ZorBinkOptions{};
  BinkSetSoundSystem(BinkOpenDirectSound, FSOUND_GetOutputHandle());
  // A clip cut short by a failed read of its file is a fault of the disc, warned of.
  BinkSetLogSink([](const char* line, bool readFailure) {
    if (readFailure)
      ZorError_Warning("%s", line);
    else
      ZorDebug_Log("%s", line);
  });
  ZorSound_SetCutSceneMusicStep(&ZorBink_UpdateMusic);
}

void ZorBink_MainClose() {
  if (g.video) BinkClose(g.video);
  g.video = nullptr;
  g.pendingStart = Prepared{};
  CloseMusic();
  ZorSound_SetCutSceneMusicStep(nullptr);
  BinkSetLogSink(nullptr);
}

namespace {

// Reads the subtitles and the caption of a start and opens its music and its clip (`clip` when
// the caller opened it already), each once. False, with the video mode left, when the clip is
// not there.
bool Prepare(const std::string& video, const std::string& subtitles, int travel, int localized, Opened clip,
             Prepared& out) {
  const bool hasSubtitles = ZorBink_LoadUnderTitleFile(subtitles.empty() ? CString() : ZorFile_GetBinkPath(subtitles));
  if (hasSubtitles || localized)
    out.path = ZorFile_GetBinkLocPath(video);
  else if (travel)
    out.path = CString(video);
  else
    out.path = ZorFile_GetBinkPath(video);
  // The clip's own music, WAV or else Ogg: the first that opens is the one played.
  for (const char* extension : {"wav", "ogg"}) {
    out.musicPath = WithExtension(out.path, extension);
    out.music = Opened(ZorFile_OpenDescriptor(out.musicPath, std::numeric_limits<uint64_t>::max(), "ZorBink_start()"));
    if (out.music.IsOpen()) break;
  }
  // A travel video has no caption: not even the one the cut-scene before it left.
  ZorBink_LoadTexteFile(travel || subtitles.empty() ? CString() : ZorFile_GetTextPath(subtitles));
  if (clip.IsOpen()) {
    out.found = out.path;
    out.clip = std::move(clip);
  } else {
    out.clip = Opened(
        ZorFile_OpenHereOrOnDisc(out.path, std::numeric_limits<uint64_t>::max(), "ZorBink_start()", out.found));
  }
  if (!out.clip.IsOpen()) {
    // Anything else at the name was told by the open.
    if (ZorFile_IsMissing(errno))
      ZorError_Warning("ZorBink_start(%s): cinematique introuvable", out.path.c_str());
    RestoreMode();
    return false;
  }
  return true;
}

// Opens the prepared clip and starts it with its music.
bool Begin(Prepared& start, int fps, int travel) {
  const CString& path = start.path;
  if (fps != 15 && fps != 25) {
    ZorError_Warning("ZorBink_start(%s): frame rate incorrect (p_Fps=%d).", path.c_str(), fps);
    RestoreMode();
    return false;
  }
  BinkSetFrameRate(static_cast<uint32_t>(fps), 1);
  g.started = false;
  g.travel = travel != 0;
  if (g.video) BinkClose(g.video);  // a start over a video still open replaces it
  g.video = BinkOpenDescriptor(start.clip.Release(), ZorFile_NativePath(start.found).c_str(), 0);
  if (!g.video) {
    // An open that a quit request ended ends as the quit.
    ZorMain_QuitIfPending();
    // A read of the file that failed is the cause the warning names; any other is logged after it.
    const int readFailure = BinkGetReadFailure();
    const std::string cause = readFailure != 0 ? std::string(" : ") + std::strerror(readFailure) : std::string();
    if (travel)
      ZorError_Warning("ZorBink_start - Trajectoire non ouverte : %s%s", path.c_str(), cause.c_str());
    else
      ZorError_Warning("ZorBink_start - Cinematique non ouverte : %s%s", path.c_str(), cause.c_str());
    if (readFailure == 0) ZorDebug_Log("ZorBink_start : %s", BinkGetError());
    RestoreMode();
    return false;
  }
  // What of the clip does not play (its sound at a rate past the resampler's) is said once.
  if (*BinkGetError()) ZorError_Warning("ZorBink_start(%s): %s", path.c_str(), BinkGetError());
  g.pause = 0;
  g.skipped = false;
  const int32_t width = static_cast<int32_t>(g.video->Width);
  ZorDisplay_OpenStretchSurface(width, SaturatingTruncToInt32(static_cast<float>(width) * 0.75f), ZorDisplay_GetPixelFormat());
  ZorDisplay_ClearSurface();
  if (g_options.musicLevel > 0.0f)
    ZorSound_SetMusicLevelFade((100.0f - g_options.musicLevel) * 0.01f, 1000);
  ZorSpw_StopSons();
  g.started = true;
  CloseMusic();
  if (!start.music.IsOpen()) {
    BinkSetSoundOnOff(g.video, 1);
  } else {
    BinkSetSoundOnOff(g.video, 0);
    // A music that does not play is logged; the video goes on without it.
    PlayMusic(start.musicPath, start.music.Release());
  }
  // The first frame and the music's first sound go out together: until the music is buffered the
  // video holds its first frame back.
  g.waitMusic = g.music != 0;
  g.copyFormat = ZorBink_GetCopyFormat();
  Interp_SetVar(InterpVar::kNumFrameVideo, 0);
  ZorDial_ClearSousTitre();
  ClearClicks();
  return true;
}

// ZorBink_start, with the clip already open when `clip` holds it.
bool Enter(const std::string& video, const std::string& subtitles, int fps, int travel, int localized, Opened clip) {
  Menu_SetVideoSkip(false);
  ClearClicks();
  if (ZorMain_GetMode() == kVideoMode) {
    ZorError_Warning("ZorBink_start(%s): deja en ZorMain_loop_BINK!!", video.c_str());
    return false;
  }
  if (ZorInterfaceJeu_IsInventaireOpen()) ZorInterfaceJeu_CloseInventaire();
  if (ZorInterfaceJeu_IsChooseSujetOpen()) ZorInterfaceJeu_CloseChooseSujet();
  g.previousMode = ZorMain_SetMode(kVideoMode);
  if (g_options.fadeIn && !travel) {
    // What the start after the transition plays is opened now, and kept open until then.
    Prepared start;
    if (!Prepare(video, subtitles, 0, 0, std::move(clip), start)) {
      g_options.fadeIn = false;
      return false;
    }
    g.pendingStart = std::move(start);
    g.pending = true;
    g.pendingFps = fps;
    g.level = 0.0f;
    return true;
  }
  g.musicPlaying = false;
  Prepared start;
  return Prepare(video, subtitles, travel, localized, std::move(clip), start) && Begin(start, fps, travel);
}

}  // namespace

bool ZorBink_start(const std::string& video, const std::string& subtitles, int fps, int travel, int localized) {
  return Enter(video, subtitles, fps, travel, localized, Opened());
}

bool ZorBink_StartTravel(const CString& path) {
  // A travel without its clip file is no fault, and leaves the view as it is.
  Opened clip(ZorFile_OpenDescriptor(path, std::numeric_limits<uint64_t>::max(), "ZorBink_StartTravel()"));
  if (!clip.IsOpen()) return false;
  return Enter(path, "", 15, 1, 0, std::move(clip));
}

bool ZorBink_Start(const std::string& video, const std::string& subtitles, int fps, int travel, int localized) {
  g.musicPlaying = false;
  Prepared start;
  return Prepare(video, subtitles, travel, localized, Opened(), start) && Begin(start, fps, travel);
}

bool ZorBink_Continue() {
  if (g.pending) {
    if (g.level == 1.0f) {
      g.pending = false;
      g.musicPlaying = false;
      Prepared start = std::move(g.pendingStart);
      return Begin(start, g.pendingFps, 0);
    }
    g.level = std::min(1.0f, g.level + 2.0f * static_cast<float>(DrawTransition()));
    return true;
  }
  if (g.fadingOut) {
    if (g.level == 0.0f) {
      g_options.fadeIn = false;
      g_options.fadeOut = false;
      return false;
    }
    g.level = std::max(0.0f, g.level - 2.0f * static_cast<float>(DrawTransition()));
    return true;
  }
  if (Interp_GetVar(InterpVar::kTestTimerVideo) == 1) Interp_RunTimers();
  ZorDisplay_LockSurface();
  const uint32_t extra = g.travel && ZorSpr_GetNbSpf() > 0 ? kBinkCopyAll : 0;
  const bool drawn = ZorBink_DrawFrame(extra);
  ZorDisplay_UnlockSurface();
  if (drawn) ZorDisplay_WindowFlip();

  if (Clicked()) {
    SetFrameReached();
    ClearClicks();
    g.skipped = true;
    return false;
  }
  if (g.previousMode == 1 && ZorBink_PumpMessages()) {
    ClearClicks();
    g.skipped = true;
    return false;
  }
  if (Menu_GetVideoSkip()) {
    SetFrameReached();
    Menu_SetVideoSkip(false);
    ClearClicks();
    g.skipped = true;
    return false;
  }
  if (!drawn) return true;
  return ZorBink_NextFrame();
}

void ZorBink_Close() {
  // A pending start that failed has no video to close with a transition: the player only stops,
  // which resumes the script that waited for it.
  if (g_options.fadeOut && !g.travel && g.video) {
    g.fadingOut = true;
    g.level = 1.0f;
    ZorDisplay_CloseStretchSurface();
    return;
  }
  ZorMain_SetMode(g.previousMode);
  ZorBink_Stop();
}

void ZorBink_Stop() {
  if (g.video) BinkClose(g.video);
  g.video = nullptr;
  g.waitMusic = false;
  g.pending = false;
  g.pendingStart = Prepared{};
  if (g.fadingOut)
    g.fadingOut = false;
  else
    ZorDisplay_CloseStretchSurface();
  // A video that ran to its end leaves its music to finish; the sound update closes it then.
  if (g.music && (!g.musicPlaying || g.skipped)) CloseMusic();
  ZorDial_ClearSousTitre();
  g.subtitles = NewChain();
  g.started = false;
  if (g_options.musicLevel > 0.0f) ZorSound_SetMusicLevelFade(1.0f, 2000);
  Interp_ResumeScenario(true);
}

void ZorBink_SetReturnMode(int mode) { g.previousMode = mode; }

void ZorBink_Pause() {
  if (!g.video) return;
  g.pause = BinkPause(g.video, 1);
  if (g.music) FSOUND_Stream_Stop(g.music);
}

void ZorBink_Resume() {
  if (!g.video) return;
  g.pause = BinkPause(g.video, 0);
  // A music that has ended stays ended rather than starting over.
  if (g.music && g.musicPlaying) {
    const int channel = FSOUND_Stream_Play(g.channel, g.music);
    if (channel != -1) {
      g.channel = channel;  // the handle of the music now playing
      FSOUND_Stream_SetEndCallback(g.music, &ZorBink_MusicEndCallback, channel);
    }
  }
}

int ZorBink_GetCurrentFrame() { return g.video ? static_cast<int>(g.video->FrameNum) : -1; }
int ZorBink_GetNbFrames() { return g.video ? static_cast<int>(g.video->Frames) : -1; }
float ZorBink_GetFrameTime() { return 0.0f; }

bool ZorBink_DrawFrame(uint32_t extraFlags) {
  if (!g.video) return false;
  if (g.waitMusic) {
    if (g.music && FSOUND_Stream_GetOpenState(g.music) == -2) return false;
    g.waitMusic = false;
    BinkGoto(g.video, 1, 0);  // frame 1 is due now
  }
  if (!BinkWait(g.video)) {
    BinkDoFrame(g.video);
  } else if (g.pause == 0) {
    return false;
  }
  CDirectDrawSurface* surface = ZorDisplay_GetSurface();
  if (surface && surface->buffer) {
    const int32_t height = static_cast<int32_t>(surface->height);
    const int32_t y = (height - static_cast<int32_t>(g.video->Height)) / 2;
    BinkCopyToBuffer(g.video, surface->buffer, static_cast<int32_t>(surface->RowBytes()), surface->height, 0, y,
                     g.copyFormat | extraFlags);
  }
  ZorBink_AffSousTitre();
  if (g.travel) ZorSpr_AffSpf(ZorBink_GetCurrentFrame() - 1);
  return true;
}

bool ZorBink_NextFrame() {
  if (!g.video) return false;
  if (g.video->FrameNum >= g.video->Frames) {
    SetFrameReached();
    g.skipped = false;
    return false;
  }
  BinkNextFrame(g.video);
  return true;
}

void ZorBink_AffSousTitre() {
  if (!g.started || !g.video) return;
  const int f = ZorBink_GetCurrentFrame();
  ZorCaption& c = g.caption;
  if (c.present) {
    if (f > c.last && c.alpha > 0.0f) {
      c.alpha -= kCaptionStep;
      if (c.alpha <= 0.0f) {
        c.alpha = 0.0f;
        ZorDial_ClearSousTitre();
      } else {
        ShowCaption(false);
      }
    } else if (f > c.first && c.alpha < 1.0f) {
      c.alpha += kCaptionStep;
      if (c.alpha >= 1.0f) {
        c.alpha = 1.0f;
        ShowCaption(true);
      } else {
        ShowCaption(false);
      }
    }
  }
  // Of the subtitles that start or end at this frame the last in the file decides what shows: it
  // is handed over once, however many came before it.
  const ZorSubtitle* set = nullptr;
  bool cleared = false;
  for (size_t i = 1; i < g.subtitles.size(); ++i) {
    ZorSubtitle& s = g.subtitles[i];
    if (s.done) continue;
    if (s.shown) {
      if (s.end <= f) {
        s.done = true;
        set = nullptr;
        cleared = true;
      }
    } else if (s.start <= f) {
      s.shown = true;
      set = &s;
    }
  }
  if (set)
    ZorDial_SetSousTitre(*set->text, set->red, set->green, set->blue, 0);
  else if (cleared)
    ZorDial_ClearSousTitre();
}

bool ZorBink_PumpMessages() {
  platform::Message message;
  if (!platform::PeekMessage(message)) return false;
  bool skip = false;
  if (message.message == platform::WM_KEYDOWN &&
      (message.wParam == platform::VK_SPACE || message.wParam == platform::VK_ESCAPE)) {
    ZorSound_StopAllSfx();
    if (message.wParam == platform::VK_ESCAPE) Menu_AddEscapeCount();
    skip = true;
  }
  // A quit asked for while the logos play is not lost.
  if (message.message == platform::WM_QUIT) CApplication::Exit(0);
  CDirectDrawWindow* window = CDirectDrawWindow::Current();
  WindowProcedure(window ? window->handle : 0, message);
  return skip;
}

uint32_t ZorBink_GetCopyFormat() {
  const CPixelFormat format = ZorDisplay_GetPixelFormat();
  if (format.bitsPerPixel == 32) return kBinkSurface32;
  // 24-bit screens have a surface type of their own in our video layer.
  if (format.bitsPerPixel == 24) return kBinkSurface24;
  if (format.bitsPerPixel == 16) {
    const uint32_t r = CountMaskBits(format.redMask), gr = CountMaskBits(format.greenMask),
                   b = CountMaskBits(format.blueMask);
    if (r == 5 && gr == 5 && b == 5) return kBinkSurface555;
    if (r == 5 && gr == 6 && b == 5) return kBinkSurface565;
    if (r == 6 && gr == 5 && b == 5) return kBinkSurface655;
    if (r == 6 && gr == 6 && b == 4) return kBinkSurface664;
  }
  return kNoCopyFormat;
}

bool ZorBink_ParseUnderTitles(CString text, std::vector<ZorSubtitle>& nodes, size_t* refusedLine) {
  // Each reply's text is taken once, whatever the number of lines that show it.
  std::unordered_map<uint64_t, std::shared_ptr<const CString>> texts;
  const size_t refused = ForEachNewEntry(text, OtherLine::kEndsTheWalk, [&](CString& line) {
    int dialogue = 0, reply = 0;
    ZorSubtitle node;
    line >> dialogue >> reply >> node.start >> node.end >> node.red >> node.green >> node.blue;
    const uint64_t key = uint64_t{static_cast<uint32_t>(dialogue)} << 32 | static_cast<uint32_t>(reply);
    std::shared_ptr<const CString>& shared = texts[key];
    if (!shared) shared = std::make_shared<const CString>(CDialogue::GetTextFromDial(dialogue, reply));
    node.text = shared;
    nodes.push_back(std::move(node));
    return true;
  });
  if (refusedLine) *refusedLine = refused;
  return refused == 0;
}

bool ZorBink_LoadUnderTitleFile(const CString& path) {
  g.subtitles = NewChain();
  if (path.IsEmpty()) return false;
  // Most videos have no subtitle file (a cut-scene's caption is another file, in the text folder):
  // its absence is no fault and goes unlogged; what is not a file at its name is refused with a
  // warning, and taken as absent. A file over its cap, or that cannot be read, is refused with its
  // warning: the localized cut-scene plays without subtitles.
  std::string bytes;
  if (!ZorFile_ReadFile(path, bytes, kZorSubtitleFileMaxBytes, "ZorBink_LoadUnderTitleFile()"))
    return errno == EFBIG || errno == EIO;
  const CString text(bytes.c_str());
  size_t refused = 0;
  if (!ZorBink_ParseUnderTitles(text, g.subtitles, &refused)) {
    ZorError_FatalBoxNumber(8, FormatText("ZorBink_LoadUnderTitleFile() : %s : ligne %zu : lecture code #NEW non trouve",
                                          path.c_str(), refused));
    return false;
  }
  return true;
}

size_t ZorBink_ParseTexte(CString text, ZorCaption& caption) {
  return ForEachNewEntry(text, OtherLine::kIsSkipped, [&](CString& line) {
    line >> caption.first >> caption.last;
    caption.text = line.GetEndOfLine();
    ZorDebug_Log("Texte:%s", caption.text.c_str());
    caption.present = true;
    return true;
  });
}

void ZorBink_LoadTexteFile(const CString& path) {
  g.caption = ZorCaption{};
  if (path.IsEmpty()) return;
  // Most cut-scenes have no caption: its absence goes unlogged.
  CString text;
  if (!ZorFile_LoadOptionalTextFile(path, text, kZorCaptionFileMaxBytes)) return;
  // A line that is no caption is skipped, and told once: the cut-scene plays on with what the
  // file's captions give, if any.
  if (const size_t refused = ZorBink_ParseTexte(text, g.caption))
    ZorError_Warning("ZorBink_LoadTexteFile() : %s : ligne %zu : lecture code #NEW non trouve", path.c_str(), refused);
}

int ZorBink_MusicEndCallback(FSoundStream stream, const char* name, int32_t, intptr_t) {
  // Only the end of the music now open counts: a callback still queued for an earlier one does not.
  if (!name && stream == g.music) g.musicPlaying = false;
  return 1;
}

void ZorBink_UpdateMusic() {
  if (g.music && !g.musicPlaying && ZorMain_GetMode() != kVideoMode) CloseMusic();
}

ZorBinkView ZorBink_GetView() {
  ZorBinkView v;
  v.open = g.video != nullptr;
  v.pending = g.pending;
  v.fadingOut = g.fadingOut;
  v.level = g.level;
  v.travel = g.travel;
  v.started = g.started;
  v.skipped = g.skipped;
  v.pause = g.pause;
  v.copyFormat = g.copyFormat;
  v.previousMode = g.previousMode;
  v.music = g.music;
  v.channel = g.channel;
  v.musicPlaying = g.musicPlaying;
  return v;
}

const std::vector<ZorSubtitle>& ZorBink_GetSubtitles() { return g.subtitles; }
const ZorCaption& ZorBink_GetCaption() { return g.caption; }
void ZorBink_SetTransitionClock(double (*clock)()) { g.clock = clock ? clock : &GetClockTime; }
