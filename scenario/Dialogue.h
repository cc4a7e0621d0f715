// The dialogue engine: the class-wide tables of characters and replies that the dialogue files
// fill at start-up, and one instance per running conversation that plays its replies one by one
// (voice, subtitle, and either a video of the speaker over a background picture or the panorama).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/CString.h"
#include "gfx/Surface.h"
#include "platform/Video.h"

// One character of the character file.
struct DialPerso {
  std::vector<CString> noms;     // video prefixes
  std::vector<CString> fonds;    // background-picture prefixes, matched to noms by position
  std::vector<CString> idTexts;  // names of the panorama animations standing for the character
  bool spw = false;              // shown in the panorama rather than in a video
  std::vector<int32_t> neutres;  // neutral clip (or animation) numbers
};

// One reply. A default reply (a gap in the numbering) speaks "<void>".
struct DialReplique {
  CString speaker{"<void>"};
  CString text{"<void>"};
  bool noChoice = true;
  std::vector<int32_t> choices;
  bool randomChoice = false;
  int32_t choiceIndex = -1;  // the last in-order pick; the first pick is choices[0]
};

// One profiling timer: the start, the duration of the last run, and a third value nothing sets.
struct DialTimer {
  double start = 0.0;
  double duration = 0.0;
  double unused = 0.0;
};

class CDirectDrawSurface;

// The two pictures a reply's background may come from: the one for the view and the character
// shown, and the character's picture for the view in general, which stands in when the first is
// not there.
struct DialFondNames {
  CString first;
  CString fallback;
};

class CDialogue {
 public:
  using Replies = std::map<uint32_t, DialReplique>;

  // Class-wide operations.
  static void Initialize();
  static void Terminate();
  static bool IsInitialized();
  static void AddPersoData(const CString& name, const std::vector<CString>& noms,
                           const std::vector<CString>& fonds, const std::vector<CString>& idTexts,
                           const std::vector<int32_t>& neutres, bool spw);
  static void AddDialogEntry(int32_t noDial, int32_t noRep, const CString& speaker,
                             const std::vector<int32_t>& choices, bool random);
  static void AddDialogText(int32_t noDial, int32_t noRep, const CString& text);
  static void AddDialogText(int32_t noDial, int32_t noRep, const std::vector<int32_t>& choices);
  static const CString& GetTextFromDial(int32_t noDial, int32_t noRep);
  static CString GetApcNameFromDial(int32_t noDial, int32_t noRep);
  // Loads a JPEG picture into the background picture unless it holds that name already; with a
  // `fallback`, that one when nothing (or no file) is at `name`. Each is opened once.
  static void LoadFond(const CString& name, const CString& fallback = CString());
  // "HERO" stands for the current player-character name.
  static CString ResolveSpeaker(const CString& speaker);
  // The character of a name, created empty when absent (the tables' insert-or-find access).
  static DialPerso& Perso(const CString& name);

  // Read-only views for the debug screen, the readers' tests and the inventory screen.
  static const std::map<CString, DialPerso>& GetPersos();
  static const std::map<uint32_t, Replies>& GetDialogues();
  static CMipMapSurface& GetFond();
  static const CString& GetFondName();
  static void ClearFondName();

  CDialogue(int32_t width, int32_t height, bool voixOff, bool light);
  ~CDialogue();
  CDialogue(const CDialogue&) = delete;
  CDialogue& operator=(const CDialogue&) = delete;

  bool Open(int32_t noDial);
  void Close();
  bool NextReplique();
  bool Perform();
  void Render(CSurface& target);
  void DisplayText(CDirectDrawSurface& target);
  CString GetSpeakerName();
  CString GetVoiceName() const;
  // Whether the voice the current reply started still plays.
  bool IsVoicePlaying() const;
  bool IsModeVoixOff() const;
  bool IsModeLight() const;

  // The steps of a new reply.
  int32_t ChooseClip(DialReplique& reply);
  int32_t ChooseNeutralAnim(const DialReplique& reply);
  void PlayNeutralAnim();
  // The video's path; `index` receives the position of the character's prefix used.
  CString MakeVideoName(const DialReplique& reply, int32_t clip, int32_t& index);
  DialFondNames MakeFondNames(const DialReplique& reply, int32_t variant, const CString& view, int32_t index);
  void OpenVideo(const CString& path);

  int32_t GetNoDial() const { return noDial_; }
  int32_t GetNoRep() const { return noRep_; }
  int32_t GetFrameNum() const { return frameNum_; }
  const CString& GetVideoName() const { return videoName_; }
  HBINK GetVideo() const { return video_; }
  CMipMapSurface& GetPicture() { return picture_; }
  CMipMapSurface& GetVideoFrame() { return videoFrame_; }
  // Timers 0 to 4: background blit, composition, render blit, unused, loading.
  const DialTimer& GetTimer(int i) const { return timers_[i]; }

 private:
  // The reply NoRep of the dialogue being played, or null (messages are the caller's).
  const DialReplique* CurrentReply() const;
  void CloseVideo();
  void Compose();

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t noDial_ = 0;
  int32_t noRep_ = 0;
  int32_t frameNum_ = 0;
  bool voixOff_ = false;
  bool light_ = false;
  CString voice_;  // the voice the current reply started
  CString videoName_;
  HBINK video_ = nullptr;
  CMipMapSurface picture_;
  CMipMapSurface videoFrame_;
  DialTimer timers_[5];
};

// Blends the band of 32-bit pixels with alpha (bytes blue, green, red, alpha) over `destination`:
// 32-bit pictures through AlphaBlend32, 5-6-5 by the game's own formula bit for bit, any other
// format channel by channel in its own layout. Both surfaces locked, same width; rows `first` to
// `first + rows - 1`.
void Dialogue_BlendBand(const CSurface& source, CSurface& destination, int32_t first, int32_t rows);
// The 5-6-5 blend of one pixel.
uint16_t Dialogue_Blend565(uint16_t destination, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
