// The cut-scene player: plays a video full screen in the video mode (5) through our video layer,
// with timed subtitles and one fading caption, the video's own music file (or else the clip's
// sound), the game music lowered while it runs, skipping by click or key, the frame reached for
// the scenario, and optional opening and closing transitions over the panorama view. Travel
// videos and the driving game's videos go through the same player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CString.h"
#include "platform/FSound.h"

// Options the scenario's CINEMA command sets before a start.
struct ZorBinkOptions {
  std::string cinematique;  // the current cut-scene text
  bool fadeIn = false;      // open with the transition
  bool fadeOut = false;     // close with the transition
  float musicLevel = 100.0f;  // how far the game music is lowered, percent (0 leaves it alone)
};
ZorBinkOptions& ZorBink_Options();

// One line of a subtitle file, in file order after the list's "DUMMY" head. Lines that name the
// same reply share its text.
struct ZorSubtitle {
  std::shared_ptr<const CString> text;
  int red = 255, green = 255, blue = 255;
  int start = 0;  // frames
  int end = 0;
  bool done = false;
  bool shown = false;
};

// The one caption of a video.
struct ZorCaption {
  CString text;
  int first = 0;
  int last = 0;
  float alpha = 0.0f;
  bool present = false;
};

// Once at start-up, after the sound module: the clip sound goes to the mixer's output, and the
// sound update closes the video's music once it has ended outside the video mode.
void ZorBink_MainInit();
// At shut-down, before the sound module: closes an open video and its music.
void ZorBink_MainClose();

// Enters the video mode and starts the video at once, or after the opening transition.
bool ZorBink_start(const std::string& video, const std::string& subtitles, int fps, int travel, int localized);
// The travel video at `path` (a game path), as ZorBink_start plays it; a clip that is not there
// starts nothing and is not worth a word.
bool ZorBink_StartTravel(const CString& path);
// Opens and starts the video now.
bool ZorBink_Start(const std::string& video, const std::string& subtitles, int fps, int travel, int localized);
// The video mode's step; false when the video is over.
bool ZorBink_Continue();
// Ends the video (with the closing transition first when the scenario asked for one).
void ZorBink_Close();
// Releases everything and resumes the scenario.
void ZorBink_Stop();
void ZorBink_Pause();
void ZorBink_Resume();
// The game mode the video mode gives back when the video ends, for a video started while the mode
// it replaced was being left (a saved game loaded from the menus).
void ZorBink_SetReturnMode(int mode);
// The open video's frame number (from 1) and frame count; -1 without a video.
int ZorBink_GetCurrentFrame();
int ZorBink_GetNbFrames();
float ZorBink_GetFrameTime();

// Draws the frame when it is due (or while paused) into the locked drawing surface; false when
// nothing was drawn.
bool ZorBink_DrawFrame(uint32_t extraFlags);
// False at the last frame (the frame reached goes to the scenario), else moves on.
bool ZorBink_NextFrame();
void ZorBink_AffSousTitre();
// One message of the window's queue during the start-up logos; true for Escape or Space.
bool ZorBink_PumpMessages();
// The video layer's surface type for the screen's pixel format; 666 when it has none.
uint32_t ZorBink_GetCopyFormat();
bool ZorBink_LoadUnderTitleFile(const CString& path);
void ZorBink_LoadTexteFile(const CString& path);
int ZorBink_MusicEndCallback(FSoundStream stream, const char* name, int32_t length, intptr_t channel);
// The sound update's step: the music of a video that ran to its end is closed once it has ended
// and the video mode is left.
void ZorBink_UpdateMusic();

// The largest subtitle file read: a subtitle a second for two hours of clip is about 430 KB.
inline constexpr uint64_t kZorSubtitleFileMaxBytes = uint64_t{2} << 20;
// The largest caption file read: one caption, which a screen of the smallest text holds in 25 KB.
inline constexpr uint64_t kZorCaptionFileMaxBytes = uint64_t{64} << 10;

// The readers of the two text files. The subtitle reader gives false at a line without "#NEW"
// (the nodes read before it are kept; `refusedLine` gets that line's number, from 1). The caption
// reader skips such lines and gives the number of the first one, or 0.
bool ZorBink_ParseUnderTitles(CString text, std::vector<ZorSubtitle>& nodes, size_t* refusedLine = nullptr);
size_t ZorBink_ParseTexte(CString text, ZorCaption& caption);

// Read-only views for tests and the debug overlay.
struct ZorBinkView {
  bool open = false;        // a video is open
  bool pending = false;     // the opening transition runs
  bool fadingOut = false;   // the closing transition runs
  float level = 0.0f;       // transition level
  bool travel = false;
  bool started = false;
  bool skipped = false;
  int pause = 0;
  uint32_t copyFormat = 0;
  int previousMode = 0;
  FSoundStream music = 0;
  int channel = 0;
  bool musicPlaying = false;
};
ZorBinkView ZorBink_GetView();
const std::vector<ZorSubtitle>& ZorBink_GetSubtitles();  // the "DUMMY" head first
const ZorCaption& ZorBink_GetCaption();
// The clock the transitions are measured on (the engine clock unless a test gives another).
void ZorBink_SetTransitionClock(double (*clock)());
