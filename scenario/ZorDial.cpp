/*
 * Fills the shared dialogue tables from three text files, then runs at most one conversation at a
 * time on top of them. ZorDial_Start() creates the conversation, ZorDial_Continue() steps it until
 * it returns false, and ZorDial_Close() must then be called to free it, put back the game mode and
 * the music, and let the scenario go on. Subtitles and voice-over lines live beside the
 * conversation in the same state and are drawn by their own call. The table of player names is
 * independent of both, except that it decides which speakers are logged.
 */
#include "scenario/ZorDial.h"

#include <memory>
#include <vector>

#include "app/Clock.h"
#include "app/TextCase.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/DirectDrawSurface.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorTimer.h"
#include "media/ZorSound.h"
#include "scenario/Dialogue.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorNav.h"
#include "ui/ZorFont.h"

namespace {

// Both the cap when adding a name and the range of indexes ZorDial_GetPersoJoueur() accepts
// without a warning.
constexpr size_t kMaxPlayerNames = 100;
constexpr size_t kPlayerNameLength = 255;

struct DialState {
  // Non-null from ZorDial_Start() to ZorDial_Close(); the other calls test it to know whether a
  // conversation exists.
  std::unique_ptr<CDialogue> dialogue;
  bool running = false;
  bool light = false;
  // The mode ZorMain_SetMode() gave back at the start of a conversation that is not light, set
  // again at its close.
  int32_t previousMode = 0;
  int32_t noDial = 0;
  int32_t noRep = 0;
  CString voiceName;
  // Lets ZorDial_Continue() notice that another character has begun to speak.
  CString lastSpeaker;
  // Time spent in the last step that returned true; a step that ends the conversation leaves it as
  // it was.
  double frameTime = 0.0;
  ZorDialSousTitre subtitle;
  ZorDialVoice voices[kZorDialVoices];
  std::vector<std::string> players;
  // The default hero's name is not in the table of players until it is added there.
  std::string player{"HERO"};
};

DialState& S() {
  static DialState* state = new DialState;  // outlives every static user
  return *state;
}

// The slashes must be the first two characters of the line.
bool IsComment(const CString& line) { return line.size() >= 2 && line[0] == '/' && line[1] == '/'; }

// The integers left on a line, each token read as a number (an empty token reads as 0).
std::vector<int32_t> ReadNumbers(CString& line) {
  // The line is taken by reference and used up, so the caller must read its leading fields first.
  std::vector<int32_t> numbers;
  while (!line.IsEnd()) {
    int value = 0;
    line >> value;
    numbers.push_back(value);
  }
  return numbers;
}

// Only resets the slot to its defaults. A sound still playing has to be stopped before, as its
// name is lost here.
void FreeVoice(ZorDialVoice& voice) { voice = ZorDialVoice{}; }

// The reply subtitle's two prints: a black shadow one pixel to the lower left, then the text.
void PrintShadowed(CDirectDrawSurface& surface, const CString& text, int bottom, int red, int green, int blue) {
  ZorFont_SetTextArea(&surface, 9, 11, 36, bottom - 1, 4, 1);
  ZorFont_PrintColor("ZorFont_Default", text.c_str(), 0, 0, 0);
  ZorFont_SetTextArea(&surface, 10, 10, 35, bottom, 4, 1);
  ZorFont_PrintColor("ZorFont_Default", text.c_str(), red, green, blue);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The dialogue files.

void ZorDial_ReadPersos(CString text, const CString& path) {
  // Lines outside a [Perso] block are passed over. The text is a copy, so using it up leaves the
  // caller's own intact.
  while (!text.IsEnd()) {
    CString line = text.GetEndOfLine();
    if (line.IsEmpty() || IsComment(line)) continue;
    CString key, name;
    line >> key >> name;
    if (key != "[Perso]") continue;
    std::vector<CString> noms, fonds, idTexts;
    std::vector<int32_t> neutres;
    bool spw = false;
    for (;;) {
      // A block without its [FinPerso] is dropped whole, while the characters read before it stay
      // registered.
      if (text.IsEnd()) {
        ZorError_Warning("ZorDial_MainInit() : unexpected end of file. %s", path.c_str());
        ZorError_FatalBoxNumber(8);
        return;
      }
      CString inner = text.GetEndOfLine();
      // Blank lines, comments and unknown tags match no test below and are skipped.
      CString first;
      inner >> first;
      if (first == "[FinPerso]") break;
      if (first == "[Nom]" || first == "[Fond]" || first == "[IdText]") {
        CString value;
        inner >> value;
        // A tag without a value adds nothing, so the defaults after the loop still apply.
        if (value.IsEmpty()) continue;
        (first == "[Nom]" ? noms : first == "[Fond]" ? fonds : idTexts).push_back(value);
      } else if (first == "[Spw]") {
        spw = true;
      } else if (first == "[Neutre]") {
        // Several [Neutre] lines add up into one list.
        for (int32_t n : ReadNumbers(inner)) neutres.push_back(n);
      }
    }
    // The order matters, as the second default uses the first. A block for A with neither tag gets
    // A for both lists; with only [Nom] B, the [Fond] list becomes B.
    if (noms.empty()) noms.push_back(name);
    if (fonds.empty()) fonds.push_back(noms.front());
    CDialogue::AddPersoData(name, noms, fonds, idTexts, neutres, spw);
  }
}

void ZorDial_ReadDialTexts(CString text) {
  while (!text.IsEnd()) {
    CString line = text.GetEndOfLine();
    if (line.IsEmpty() || IsComment(line)) continue;
    int noDial = 0, noRep = 0;
    CString speaker;
    line >> noDial >> noRep >> speaker;
    // Whatever follows the three fields is the subtitle, spaces included, so it needs no quotes.
    const CString subtitle = line.GetEndOfLine();
    CDialogue::AddDialogEntry(noDial, noRep, speaker, {}, true);
    CDialogue::AddDialogText(noDial, noRep, subtitle);
  }
}

void ZorDial_ReadChoix(CString text) {
  while (!text.IsEnd()) {
    CString line = text.GetEndOfLine();
    if (line.IsEmpty() || IsComment(line)) continue;
    int noDial = 0, noRep = 0;
    line >> noDial >> noRep;
    // What is left after the two numbers is the list of choices: "12 3 4 5" gives 4 and 5 to reply
    // 3 of dialogue 12.
    CDialogue::AddDialogText(noDial, noRep, ReadNumbers(line));
  }
}

void ZorDial_LoadDialTexts() {
  CString text;
  // If the file cannot be loaded, the texts already in the tables stay.
  if (ZorFile_LoadTextFile(ZorFile_GetTextPath("dial.txt"), text, kDialTxtMaxBytes)) ZorDial_ReadDialTexts(text);
}

void ZorDial_MainInit() {
  // Comes first because the readers below add to the tables of CDialogue.
  CDialogue::Initialize();
  for (ZorDialVoice& voice : S().voices) FreeVoice(voice);
  const CString info = ZorFile_GetScenarPath("info.txt");
  CString text;
  if (ZorFile_LoadTextFile(info, text, kInfoTxtMaxBytes)) ZorDial_ReadPersos(text, info);
  // Must come before com.txt: reading a reply's text drops the choices it had.
  ZorDial_LoadDialTexts();
  // Emptied so that nothing of info.txt is left in the buffer for the next load.
  text = CString();
  if (ZorFile_LoadTextFile(ZorFile_GetScenarPath("com.txt"), text, kComTxtMaxBytes)) ZorDial_ReadChoix(text);
}

void ZorDial_MainClose() { CDialogue::Terminate(); }

// ---------------------------------------------------------------------------------------------
// Conversations.

void ZorDial_Start(int32_t noDial, bool voixOff, bool light, int32_t attenuation) {
  DialState& s = S();
  // Done before the check below, so even a start that is refused clears the subtitle and stops the
  // voices.
  ZorDial_ClearSousTitre();
  ZorDial_ClearVoices();
  if (s.dialogue) {
    ZorError_Warning("ZorDial_Start(long p_NoDial) : mode dialogue deja initialise.");
    return;
  }
  // A voice-over conversation is sized to the display; the others are laid out in 800 by 600, the
  // size of the stretch surface opened below.
  if (voixOff)
    s.dialogue = std::make_unique<CDialogue>(ZorDisplay_GetWidth(), ZorDisplay_GetHeight(), true, light);
  else
    s.dialogue = std::make_unique<CDialogue>(800, 600, false, light);
  s.dialogue->Open(noDial);
  // The attenuation is a percentage taken off the music: 30 gives a level of 0.7, 0 leaves it
  // full.
  ZorSound_SetMusicLevel(static_cast<float>((100 - static_cast<double>(attenuation)) * 0.01));
  s.running = true;
  // A light conversation changes neither the game mode nor the surfaces, so ZorDial_Close() has
  // nothing of that kind to undo for it.
  if (light) {
    s.light = true;
  } else {
    s.previousMode = ZorMain_SetMode(6);
    if (!voixOff && !ZorDisplay_GetStretchSurface())
      ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
    // Forgets the speaker of the conversation before, so that the first one here counts as a
    // change.
    s.lastSpeaker = CString();
  }
  // Copies taken at the start: they stay while the debug overlay's detail switch is off, which
  // nothing in the game turns on.
  s.noDial = s.dialogue->GetNoDial();
  s.noRep = s.dialogue->GetNoRep();
  s.voiceName = s.dialogue->GetVoiceName();
}

// False means there is nothing more to step: no conversation, or one that has ended. It is not
// freed here; that is left to ZorDial_Close().
bool ZorDial_Continue() {
  DialState& s = S();
  if (!s.dialogue) {
    ZorError_Warning("ZorDial_Continue() : mode dialogue non initialise.");
    return false;
  }
  const double start = GetClockTime();
  ZorTimer_ClearDialTick();
  CDialogue& d = *s.dialogue;
  if (!s.light) {
    ZorNavState& nav = ZorNav_State();
    // A click moves on to the next reply and is used up here, so that one click skips one reply. A
    // light conversation leaves it to the game.
    if (nav.clickPending) {
      nav.clickPending = false;
      if (!d.NextReplique()) return false;
    }
  }
  if (!d.Perform()) return false;
  if (!d.IsModeVoixOff()) {
    const CString speaker = d.GetSpeakerName();
    // When the speaker changes, the conversation is performed a second time and the frame ends
    // without drawing, so the last picture stays on screen. The next call finds the same speaker
    // and draws again.
    if (speaker != s.lastSpeaker) {
      if (!ZorDial_HasPersoJoueur(speaker)) ZorDebug_Log("SpeakerName : %s", speaker.c_str());
      s.lastSpeaker = speaker;
      d.Perform();
      s.frameTime = GetClockTime() - start;
      return true;
    }
    s.lastSpeaker = speaker;
  }
  if (!s.light) {
    ZorDisplay_LockSurface();
    d.Render(*ZorDisplay_GetSurface());
    // The surface has to be unlocked before the flip, as DirectDraw does not flip a locked one.
    ZorDisplay_UnlockSurface();
    ZorDisplay_WindowFlip();
  }
  s.frameTime = GetClockTime() - start;
  return true;
}

void ZorDial_Close() {
  DialState& s = S();
  if (!s.dialogue) {
    ZorError_Warning("ZorDial_Close() : mode dialogue non initialise.");
    return;
  }
  // Only a conversation that is not light saved a mode; for a light one previousMode is stale.
  if (!s.light) ZorMain_SetMode(s.previousMode);
  ZorSound_SetMusicLevel(1.0f);
  // Asks the conversation for its kind, so it must come before the reset below.
  if (!s.light && !s.dialogue->IsModeVoixOff() && ZorDisplay_GetStretchSurface())
    ZorDisplay_CloseStretchSurface();
  s.running = false;
  s.light = false;
  s.dialogue->Close();
  s.dialogue.reset();
  // Last, once the conversation is gone and the flags are cleared: a scenario that starts another
  // one from here is not refused.
  Interp_ResumeScenario(false);
}

bool ZorDial_IsRunning() { return S().running; }
bool ZorDial_IsLight() { return S().light; }
CDialogue* ZorDial_GetDialogue() { return S().dialogue.get(); }

// ---------------------------------------------------------------------------------------------
// Subtitles and voice-over lines.

void ZorDial_DisplayText(CDirectDrawSurface& surface) {
  DialState& s = S();
  if (!s.dialogue) {
    ZorError_Warning("ZorDial_DisplayText() : mode dialogue non initialise.");
    return;
  }
  // A light conversation is only heard: its reply shows while its voice plays, and is not left on
  // the screen by a voice stopped where nothing steps the conversation on (the menus' Escape and
  // a skipped video stop every sound; the menus and the videos do not step it).
  if (s.light && !s.dialogue->IsVoicePlaying()) return;
  s.dialogue->DisplayText(surface);
}

void ZorDial_AffSousTitres(CDirectDrawSurface& surface) {
  DialState& s = S();
  if (!ZorConfig_Get().subTitleOn) return;
  // The text decides whether there is a subtitle. While there is one, it takes the place of the
  // voice lines, which are neither drawn nor released.
  const ZorDialSousTitre& sub = s.subtitle;
  if (!sub.text.IsEmpty()) {
    if (sub.font != 0) {
      ZorFont_SetTextArea(&surface, 10, 10, 35, 25, 2, 1);
      ZorFont_PrintColor("ZorFont_Special", sub.text.c_str(), sub.red, sub.green, sub.blue);
    } else {
      ZorFont_SetTextArea(&surface, 9, 11, 36, 4, 4, 1);
      ZorFont_PrintColor("ZorFont_Default", sub.text.c_str(), 0, 0, 0);
      ZorFont_SetTextArea(&surface, 10, 10, 35, 5, 4, 1);
      ZorFont_PrintColor("ZorFont_Default", sub.text.c_str(), sub.red, sub.green, sub.blue);
    }
    return;
  }
  // One height for each slot, so a line keeps its place when the one in another slot ends.
  static constexpr int kBottom[kZorDialVoices] = {5, 20, 35};
  for (int i = 0; i < kZorDialVoices; ++i) {
    ZorDialVoice& voice = s.voices[i];
    if (!voice.active) continue;
    // The slot of a finished voice is given back here, as part of drawing.
    if (!ZorSound_IsSfxPlaying(voice.sound)) {
      FreeVoice(voice);
      continue;
    }
    // Switched for this text alone and put back at once, so that other users of the font keep
    // their mode.
    const int previous = ZorFont_SetPartitionMode(ZorFont_GetFilePartitionMode());
    PrintShadowed(surface, voice.text, kBottom[i], voice.red, voice.green, voice.blue);
    ZorFont_SetPartitionMode(previous);
  }
}

void ZorDial_SetSousTitre(const CString& text, int red, int green, int blue, int font) {
  S().subtitle = ZorDialSousTitre{text, red, green, blue, font, true};
}

void ZorDial_ClearSousTitre() { S().subtitle = ZorDialSousTitre{}; }

const ZorDialSousTitre& ZorDial_GetSousTitre() { return S().subtitle; }

// Takes the first free slot; when all three are busy the line is not played. With `play` at 0 the
// sound is only named, so the text lasts only if that sound is already playing: otherwise the next
// drawing of the voice lines releases the slot.
void ZorDial_PlayVoice(int32_t noDial, int32_t noRep, int32_t red, int32_t green, int32_t blue, int32_t play) {
  for (ZorDialVoice& voice : S().voices) {
    if (voice.active) continue;
    voice.text = CDialogue::GetTextFromDial(noDial, noRep);
    voice.sound = CDialogue::GetApcNameFromDial(noDial, noRep);
    if (play) {
      ZorSound_LoadSfx(voice.sound, false, 2, false);
      ZorSound_PlaySfx(voice.sound);
    }
    voice.red = red;
    voice.green = green;
    voice.blue = blue;
    voice.active = true;
    return;
  }
}

void ZorDial_ClearVoices() {
  for (ZorDialVoice& voice : S().voices) {
    if (!voice.active) continue;
    // Stopped before the slot is reset, while its sound name is still known.
    if (ZorSound_IsSfxPlaying(voice.sound)) ZorSound_StopSfx(voice.sound);
    FreeVoice(voice);
  }
}

const ZorDialVoice& ZorDial_GetVoice(int slot) {
  // Shared by all slots out of range, such as -1 or 3; it is never active.
  static const ZorDialVoice none;
  return slot >= 0 && slot < kZorDialVoices ? S().voices[slot] : none;
}

// ---------------------------------------------------------------------------------------------
// Player-character names.

bool ZorDial_AddPersoJoueur(const std::string& name) {
  std::vector<std::string>& names = S().players;
  // Compares the full name, before it is cut. False is returned both for a duplicate and for a
  // full table.
  for (const std::string& n : names)
    if (EqualIgnoringCase(n, name)) return false;
  if (names.size() >= kMaxPlayerNames) return false;
  names.push_back(name.substr(0, kPlayerNameLength));
  return true;
}

bool ZorDial_RemovePersoJoueur(const std::string& name) {
  std::vector<std::string>& names = S().players;
  for (auto it = names.begin(); it != names.end(); ++it)
    if (*it == name) {
      // The names after it move down by one: with A, B, C, removing A takes B from index 1 to 0,
      // so an index kept from before may name another character.
      names.erase(it);
      return true;
    }
  return false;
}

bool ZorDial_HasPersoJoueur(const std::string& name) { return ZorDial_GetPersoJoueurIndex(name) >= 0; }

int ZorDial_GetPersoJoueurIndex(const std::string& name) {
  const std::vector<std::string>& names = S().players;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

std::string ZorDial_GetPersoJoueur(int index) {
  // The table holds 100 entries; one past those in use reads as empty.
  if (index < 0 || index >= static_cast<int>(kMaxPlayerNames)) {
    ZorError_Warning("ZorDial_GetPersoJoueur() : index %d hors de la table.", index);
    return std::string();
  }
  const std::vector<std::string>& names = S().players;
  return static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : std::string();
}

const std::vector<std::string>& ZorDial_GetPersoJoueurs() { return S().players; }

void ZorDial_SetPlayerName(const std::string& name) {
  S().player = name;
  // The name need not be in the table; the variable is then -1.
  Interp_SetVar(InterpVar::kPlayerName, ZorDial_GetPersoJoueurIndex(name));
}

const std::string& ZorDial_GetPlayerName() { return S().player; }

void ZorDial_ClearPersoJoueurs() {
  S().players.clear();
  S().player = "HERO";
}

// ---------------------------------------------------------------------------------------------
// Accessors.

int32_t ZorDial_GetNoDial() { return S().running ? S().noDial : -1; }
int32_t ZorDial_GetNoReplique() { return S().running ? S().noRep : -1; }
// Unlike the two numbers above, it still gives the name from the last start after the conversation
// is closed.
const CString& ZorDial_GetVoiceName() { return S().voiceName; }

int32_t ZorDial_DebugGetEtat() { return S().dialogue ? S().dialogue->GetFrameNum() : 0; }

namespace {
// Reads 0 without a conversation, so the debug screen can ask at any time. Indexes start at 0: the
// fifth timer is index 4.
double TimerOf(int i) { return S().dialogue ? S().dialogue->GetTimer(i).duration : 0.0; }
}  // namespace

double ZorDial_DebugGetTimer1() { return TimerOf(0); }
double ZorDial_DebugGetTimer2() { return TimerOf(1); }
double ZorDial_DebugGetTimer3() { return TimerOf(2); }
double ZorDial_DebugGetTimer4() { return 0.0; }
double ZorDial_DebugGetTimer5() { return TimerOf(4); }
double ZorDial_DebugGetFrameTime() { return S().frameTime; }
