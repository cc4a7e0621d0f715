/*
 * Plays numbered conversations, where each reply pairs a voice sound with a Bink clip blended over
 * a background picture, or with a character animation in the current view. The dialogue and
 * character tables are shared by the whole class and must be filled between Initialize and Open,
 * characters before the replies they speak. Open starts at reply 1; from then on the caller
 * repeats Perform, which moves to the next reply once the voice has ended and builds the new
 * image, and then Render, which copies that image to the target. NextReplique does the change of
 * reply: it drops the old voice, picks a clip, loads the picture and video, and starts the new
 * voice. The blending routines at the end lay the clip over the background by its alpha.
 */
#include "scenario/Dialogue.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "app/Clock.h"
#include "app/DirectDrawSurface.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorRandom.h"
#include "gfx/Blit.h"
#include "gfx/Draw2D.h"
#include "gfx/JpegFile.h"
#include "gfx/PixelRoutines.h"
#include "media/ZorSound.h"
#include "platform/Platform.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "ui/ZorFont.h"
#include "ui/ZorSpw.h"

namespace {

// The top and bottom bands of a composed picture that keep the background.
constexpr int32_t kBand = 76;

// State shared by all conversations. The background surface is here too, so building a CDialogue
// remakes it at that conversation's size for whoever else uses it.
struct ClassState {
  bool initialised = false;
  std::map<CString, DialPerso> persos;
  std::map<uint32_t, CDialogue::Replies> dialogues;
  const CString emptyText{};
  CMipMapSurface fond;
  CString fondName;
};

ClassState& Class() {
  static ClassState* state = new ClassState;  // outlives every static user
  return *state;
}

// Shared and read-only. Code that must change a reply while playing it, as ChooseClip does, needs
// its own copy.
const DialReplique& DefaultReply() {
  static const DialReplique reply;
  return reply;
}

// The test every public operation starts with: the warning, then the fatal error 9.
bool CheckInit(const char* message) {
  if (Class().initialised) return true;
  ZorError_Warning("%s", message);
  ZorError_FatalBoxNumber(9);
  return false;
}

// A negative number wraps to a large key (-1 becomes 4294967295), so it is merely not found unless
// it was stored that way.
uint32_t Key(int32_t n) { return static_cast<uint32_t>(n); }

// The stored reply a text or a choice list is added to, or a warning naming what is missing.
DialReplique* StoredReply(int32_t noDial, int32_t noRep) {
  // Both look-ups use find, so a wrong number never creates an entry. The pointer given stays
  // valid until the dialogue table is cleared.
  ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial));
  if (d == c.dialogues.end()) {
    ZorError_Warning("CDialogue::AddDialogText() : numero de dialogue incorrect NoDial %d NoRep %d!!", noDial,
                     noRep);
    return nullptr;
  }
  const auto r = d->second.find(Key(noRep));
  if (r == d->second.end()) {
    ZorError_Warning("CDialogue::AddDialogText() : numero de replique incorrect NoDial %d NoRep %d!!", noDial,
                     noRep);
    return nullptr;
  }
  return &r->second;
}

// Reply `noRep` of `replies`: a stored reply, or for a gap in 1 .. count a default one. Replies
// play by number from 1 to their count, so a gap is a default reply and a number above the count
// is never reached.
const DialReplique* FindReply(const CDialogue::Replies& replies, int32_t noRep) {
  // With replies 1, 2 and 4 stored the count is 3: number 3 gives the default reply, while 4 is
  // found here although NextReplique stops after 3.
  const auto it = replies.find(Key(noRep));
  if (it != replies.end()) return &it->second;
  if (noRep >= 1 && static_cast<uint64_t>(noRep) <= replies.size()) return &DefaultReply();
  return nullptr;
}

// The name is derived from the two numbers alone, so a reply's voice can be found, tested or
// removed without storing its name.
CString VoiceFileName(int32_t noDial, int32_t noRep) {
  return CString("ZV") + CString(noDial, 4) + CString(noRep, 2) + "." + ZorSound_GetSfxExtension();
}

// The whole record is reset first, so a timer holds just its latest measurement. Slot 0 times the
// background copy, 1 the clip copy and blend, 2 the copy to the target, and 4 the loading of
// picture and video.
void StartTimer(DialTimer& timer) {
  timer = DialTimer{};
  timer.start = GetClockTime();
}

void StopTimer(DialTimer& timer) { timer.duration = GetClockTime() - timer.start; }

// The view less its last k characters.
CString ViewLess(const CString& view, int k) { return view.Mid(0, static_cast<int>(view.size()) - k); }

// The first of the character's IdTexts whose animation is not hidden and has a shown slot of a
// character in the view: its position, and that slot; -1 when none.
int32_t ShownIdText(const DialPerso& perso, const SpwSlot** shownSlot) {
  // The order of idTexts sets the priority. The hidden test comes before DefName_GetIdName because
  // that look-up is fatal for a missing name; a hidden entry is skipped without being looked up.
  const SpwSlot* slots = ZorSpw_GetSlots();
  const int count = ZorSpw_GetNbSpw();
  for (size_t i = 0; i < perso.idTexts.size(); ++i) {
    const CString& name = perso.idTexts[i];
    if (Interp_is_perso_hidden(name.c_str())) continue;
    const int character = DefName_GetIdName(kDefPersonnages, name.c_str());
    for (int s = 0; s < count; ++s) {
      if (slots[s].ownerType == 1 && slots[s].ownerId == character && slots[s].shown == 1) {
        if (shownSlot) *shownSlot = &slots[s];
        return static_cast<int32_t>(i);
      }
    }
  }
  return -1;
}

// Needs a non-empty list, since n = 0 would divide by zero, and an index of 0 or more to wrap as
// expected: index 4 in a list of 3 gives 1.
int32_t Modulo(int32_t index, size_t n) { return static_cast<int32_t>(static_cast<size_t>(index) % n); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Class-wide tables.

void CDialogue::Initialize() {
  ClassState& c = Class();
  if (c.initialised) {
    ZorError_Warning("CDialogue::Initialize() : le mode dialogue est deja initialise.");
    return;
  }
  c.initialised = true;
}

// Empties the two tables, which also ends the life of references handed out by GetTextFromDial and
// Perso. The background picture and its name stay until the next constructor remakes them.
void CDialogue::Terminate() {
  ClassState& c = Class();
  if (!c.initialised) return;
  c.persos.clear();
  c.dialogues.clear();
}

bool CDialogue::IsInitialized() { return Class().initialised; }

// A second call with the same name replaces all the character's data. It must come before
// AddDialogEntry for that speaker, which refuses names not in the table.
void CDialogue::AddPersoData(const CString& name, const std::vector<CString>& noms,
                             const std::vector<CString>& fonds, const std::vector<CString>& idTexts,
                             const std::vector<int32_t>& neutres, bool spw) {
  if (!CheckInit("CDialogue::AddPersoData() : le mode dialogue n'est pas initialise.")) return;
  DialPerso& p = Class().persos[name];
  p.noms = noms;
  p.fonds = fonds;
  p.idTexts = idTexts;
  p.neutres = neutres;
  p.spw = spw;
}

void CDialogue::AddDialogEntry(int32_t noDial, int32_t noRep, const CString& speaker,
                               const std::vector<int32_t>& choices, bool random) {
  if (!CheckInit("CDialogue::AddDialogEntry() : le mode dialogue n'est pas initialise.")) return;
  ClassState& c = Class();
  // "HERO" is accepted without an entry because it stands for the player, whose real name is
  // resolved only when the reply is used.
  if (c.persos.find(speaker) == c.persos.end() && speaker != "HERO") {
    ZorError_Warning("CDialogue_AddDialogEntry() : le personnage  %s introuvable !!", speaker.c_str());
    return;
  }
  DialReplique reply;
  reply.speaker = speaker;
  // Placeholder shown until AddDialogText gives the reply its text.
  reply.text = "<void>";
  reply.choices = choices;
  reply.noChoice = choices.empty();
  reply.randomChoice = random;
  // Creates the dialogue on its first reply. Storing the same number again replaces the whole
  // reply, its text and its place in the choice list included.
  c.dialogues[Key(noDial)][Key(noRep)] = reply;
}

void CDialogue::AddDialogText(int32_t noDial, int32_t noRep, const CString& text) {
  if (!CheckInit("CDialogue::AddDialogText() : le mode dialogue n'est pas initialise.")) return;
  if (DialReplique* r = StoredReply(noDial, noRep)) r->text = text;
}

// Replaces the list but keeps the random flag and the current choice index. An index beyond a
// shorter new list does no harm, as ChooseClip wraps it before use.
void CDialogue::AddDialogText(int32_t noDial, int32_t noRep, const std::vector<int32_t>& choices) {
  if (!CheckInit("CDialogue::AddDialogText() : le mode dialogue n'est pas initialise.")) return;
  if (DialReplique* r = StoredReply(noDial, noRep)) {
    r->choices = choices;
    r->noChoice = choices.empty();
  }
}

// Gives a reference into the table, valid while that reply is stored; failures give the class's
// own empty text, so there is always something to refer to. Gaps in the numbering count as
// failures here, unlike in FindReply.
const CString& CDialogue::GetTextFromDial(int32_t noDial, int32_t noRep) {
  ClassState& c = Class();
  if (!CheckInit("CDialogue::GetTextFromDial() : le mode dialogue n'est pas initialise.")) return c.emptyText;
  const auto d = c.dialogues.find(Key(noDial));
  if (d == c.dialogues.end()) {
    ZorError_Warning("CDialogue::GetTextFromDial() : numero de dialogue incorrect NoDial %d NoRep %d!!", noDial,
                     noRep);
    return c.emptyText;
  }
  const auto r = d->second.find(Key(noRep));
  if (r == d->second.end()) {
    ZorError_Warning("CDialogue::GetTextFromDial() : numero de replique incorrect NoDial %d NoRep %d!!", noDial,
                     noRep);
    return c.emptyText;
  }
  return r->second.text;
}

// Builds the path only for a stored reply and does not test whether the sound file exists.
CString CDialogue::GetApcNameFromDial(int32_t noDial, int32_t noRep) {
  if (!CheckInit("CDialogue::GetApcNameFromDial() : le mode dialogue n'est pas initialise.")) return CString();
  ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial));
  if (d == c.dialogues.end()) {
    ZorError_Warning("CDialogue::GetApcNameFromDial() : numero de dialogue incorrect NoDial %d NoRep %d!!",
                     noDial, noRep);
    return CString();
  }
  if (d->second.find(Key(noRep)) == d->second.end()) {
    ZorError_Warning("CDialogue::GetApcNameFromDial() : numero de replique incorrect NoDial %d NoRep %d!!",
                     noDial, noRep);
    return CString();
  }
  return ZorFile_GetVoixPath(VoiceFileName(noDial, noRep));
}

// Keeps the picture already held when the name is unchanged. The fall-back is loaded through a
// second call without a fall-back of its own, so the recursion stops after one step.
void CDialogue::LoadFond(const CString& name, const CString& fallback) {
  ClassState& c = Class();
  if (name == c.fondName) return;
  const int fd = ZorFile_OpenDescriptor(name, kJpegMaxFileBytes, "CDialogue::LoadFond()");
  // The fall-back stands in for a picture that is not there (or is no file); one over its cap was
  // told by the open, and the picture held stays, as for a fall-back that is not there either.
  if (fd < 0 && errno != EFBIG && !fallback.empty()) return LoadFond(fallback);
  std::FILE* file = fd >= 0 ? platform::StreamOnDescriptor(fd) : nullptr;
  if (file == nullptr) {
    // Anything else at the name was told by the open.
    if (fd < 0 && ZorFile_IsMissing(errno))
      ZorError_Warning("Impossible de trouver le fichier %s", name.c_str());
    return;
  }
  LoadJpegFileToSurface(file, ZorFile_NativePath(name).c_str(), c.fond);
  std::fclose(file);
  // Set only once a file was opened, and to the file really used. After a fall-back the preferred
  // name is therefore tried again at the next reply, and the fall-back itself is not reloaded.
  c.fondName = name;
}

CString CDialogue::ResolveSpeaker(const CString& speaker) {
  if (speaker == "HERO") return CString(ZorDial_GetPlayerName());
  return speaker;
}

// Creates an empty entry for an unknown name, so there is no failure to handle, but callers must
// test noms, fonds and neutres before indexing them. References stay valid when other characters
// are added, since std::map does not move its elements.
DialPerso& CDialogue::Perso(const CString& name) { return Class().persos[name]; }

const std::map<CString, DialPerso>& CDialogue::GetPersos() { return Class().persos; }
const std::map<uint32_t, CDialogue::Replies>& CDialogue::GetDialogues() { return Class().dialogues; }
CMipMapSurface& CDialogue::GetFond() { return Class().fond; }
const CString& CDialogue::GetFondName() { return Class().fondName; }
// Makes the next LoadFond read its file even if it is the picture already held.
void CDialogue::ClearFondName() { Class().fondName = CString(); }

// ---------------------------------------------------------------------------------------------
// One conversation.

CDialogue::CDialogue(int32_t width, int32_t height, bool voixOff, bool light)
    : width_(width), height_(height), voixOff_(voixOff), light_(light) {
  // Checked first: nothing is made for a conversation that cannot run.
  if (!CheckInit("CDialogue Constr : le mode dialogue n'est pas initialise.")) return;
  // Negative sizes become 0 before the conversion, which would otherwise turn them into huge
  // unsigned sizes.
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
  const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0;
  // Three surfaces serve the composition: the result in the display's format, the clip's frame in
  // 32 bits because its alpha drives the blend, and the decoded background in 24 bits.
  picture_.Create(w, h, ZorDisplay_GetPixelFormat(), 0, 1);
  videoFrame_.Create(w, h, CPixelFormat(PixelFormatId::A8R8G8B8), 0, 1);
  ClearSurface(picture_, 0);
  ClearSurface(videoFrame_, 0);
  ClassState& c = Class();
  c.fond.Create(w, h, CPixelFormat(PixelFormatId::B8G8R8), 0, 1);
  ClearSurface(c.fond, 0);
  // The surface was just cleared, so the name must be forgotten too; otherwise LoadFond would take
  // the black surface for the picture it held before.
  c.fondName = CString();
}

CDialogue::~CDialogue() {
  CloseVideo();
  picture_.Free();
  videoFrame_.Free();
}

// May be called with no video open. Clearing the name matters as much as closing: OpenVideo skips
// a path equal to videoName_.
void CDialogue::CloseVideo() {
  if (video_) BinkClose(video_);
  video_ = nullptr;
  videoName_ = CString();
}

bool CDialogue::Open(int32_t noDial) {
  if (!CheckInit("CDialogue::Open() : le mode dialogue n'est pas initialise.")) return false;
  ClassState& c = Class();
  // An unknown number gets a one-reply dialogue, spoken by the player and reading "Dial 7" for
  // number 7. It stays in the table, so the warning comes once per number while the table is kept.
  if (c.dialogues.find(Key(noDial)) == c.dialogues.end()) {
    const CString warning = CString("CDialogue::Open() : le dialogue ") + CString(noDial) + " n'existe pas.";
    ZorError_Warning("%s", warning.c_str());
    AddDialogEntry(noDial, 1, "HERO", {}, true);
    AddDialogText(noDial, 1, CString("Dial ") + CString(noDial));
  }
  noDial_ = noDial;
  // Reply 0 means "before the first": NextReplique then steps to 1, and Perform prepares an image
  // at once so that Render has one to show.
  noRep_ = 0;
  frameNum_ = 0;
  NextReplique();
  Perform();
  return true;
}

void CDialogue::Close() { CheckInit("CDialogue::Close() : le mode dialogue n'est pas initialise."); }

// Null before the first reply and once the conversation has run past its end; a default reply for
// a gap.
const DialReplique* CDialogue::CurrentReply() const {
  const ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial_));
  if (d == c.dialogues.end()) return nullptr;
  return FindReply(d->second, noRep_);
}

CString CDialogue::GetVoiceName() const {
  if (!CurrentReply()) return ZorFile_GetVoixPath(CString());
  return ZorFile_GetVoixPath(VoiceFileName(noDial_, noRep_));
}

bool CDialogue::NextReplique() {
  if (!CheckInit("CDialogue::NextReplique() : le mode dialogue n'est pas initialise.")) return false;
  ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial_));
  if (d == c.dialogues.end()) {
    const CString warning =
        CString("CDialogue::NextReplique() : le dialogue demande n'existe pas (") + CString(noDial_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return false;
  }
  // The name depends on noRep_, so the finished voice must be named and removed before the number
  // grows.
  const CString ending = GetVoiceName();
  if (ZorSound_IsSfxLoaded(ending)) ZorSound_RemoveSfx(ending);

  // NoRep only grows; past the count it stays one beyond the last reply.
  if (static_cast<uint64_t>(noRep_) + 1 > d->second.size()) {
    // With three replies, the call made at 3 moves to 4 and reports the end, so the last reply is
    // no longer current. The limit keeps repeated calls from overflowing the signed number.
    if (noRep_ < INT32_MAX) ++noRep_;
    return false;
  }
  ++noRep_;
  const auto stored = d->second.find(Key(noRep_));
  // A gap plays a local copy because ChooseClip may write choiceIndex. A stored reply is used by
  // reference, so its place in the choice list lasts from one playing to the next.
  DialReplique defaultReply;
  DialReplique& reply = stored != d->second.end() ? stored->second : defaultReply;
  const CString speaker = ResolveSpeaker(reply.speaker);
  const DialPerso& perso = Perso(speaker);

  // Three cases show something new. With voices on, a character without spw gets a video over a
  // picture, which needs the 800 by 600 stretch surface; one with spw closes that surface and any
  // video and is animated in the view. With voixOff_ on, only an spw character is animated, and
  // not in light mode.
  if (!voixOff_ && !perso.spw) {
    if (!ZorDisplay_GetStretchSurface())
      ZorDisplay_OpenStretchSurface(800, 600, ZorDisplay_GetPixelFormat());
    if (perso.noms.empty() || perso.fonds.empty()) {
      // A speaker the character file does not name has no video or picture to build: the reply
      // shows the colour of a failed video.
      ZorError_Warning("CDialogue::NextReplique() : le personnage %s n'a ni video ni fond.", speaker.c_str());
      CloseVideo();
    } else {
      const int32_t clip = ChooseClip(reply);
      // The background comes in variants 0 to 2 tied to the clip: clip 14 uses variant 2.
      const int32_t variant = clip % 3;
      int32_t index = 0;
      // MakeVideoName also sets index, the position of the character's shown identity. It must run
      // before MakeFondNames so that clip and background are chosen for the same one.
      const CString video = MakeVideoName(reply, clip, index);
      const WamVue* vue = ZorWam_GetCurrentVue();
      // The view's name may fill its array with no NUL at the end, so its length is bounded by the
      // array's size.
      const CString view(vue ? std::string(vue->name, strnlen(vue->name, sizeof vue->name)) : std::string());
      const DialFondNames picture = MakeFondNames(reply, variant, view, index);
      StartTimer(timers_[4]);
      LoadFond(picture.first, picture.fallback);
      OpenVideo(video);
      StopTimer(timers_[4]);
    }
  } else if (!voixOff_) {
    if (ZorDisplay_GetStretchSurface()) ZorDisplay_CloseStretchSurface();
    CloseVideo();
    PlayNeutralAnim();
  } else if (!light_ && perso.spw) {
    PlayNeutralAnim();
  }

  // The name is kept for IsVoicePlaying. If the sound does not load, the reply still stands, and
  // Perform decides what follows from the absence of a voice.
  voice_ = GetVoiceName();
  ZorSound_LoadSfx(voice_, true, 2, false);
  if (ZorSound_IsSfxLoaded(voice_)) ZorSound_PlaySfx(voice_);
  frameNum_ = 0;
  return true;
}

bool CDialogue::IsVoicePlaying() const { return !voice_.IsEmpty() && ZorSound_IsSfxPlaying(voice_); }

// Picks from the reply's own list, at random or in turn, and falls back to the character's neutral
// clips. In turn, the list 5, 8, 9 with choiceIndex at 2 steps to 3, wraps to 0 and gives 5.
int32_t CDialogue::ChooseClip(DialReplique& reply) {
  if (!reply.noChoice && !reply.choices.empty()) {
    const size_t n = reply.choices.size();
    if (reply.randomChoice) return reply.choices[static_cast<size_t>(ZorRandom_Next()) % n];
    reply.choiceIndex = Modulo(reply.choiceIndex + 1, n);
    return reply.choices[static_cast<size_t>(reply.choiceIndex)];
  }
  return ChooseNeutralAnim(reply);
}

int32_t CDialogue::ChooseNeutralAnim(const DialReplique& reply) {
  const DialPerso& perso = Perso(ResolveSpeaker(reply.speaker));
  if (perso.neutres.empty()) return 0;
  return perso.neutres[static_cast<size_t>(ZorRandom_Next()) % perso.neutres.size()];
}

// Draws one neutral clip, then plays it on the first identity that is not hidden and has a slot
// with that animation number. If none has it nothing is played; no second clip is drawn.
void CDialogue::PlayNeutralAnim() {
  const DialReplique* reply = CurrentReply();
  if (!reply) return;
  const int32_t clip = ChooseNeutralAnim(*reply);
  const DialPerso& perso = Perso(ResolveSpeaker(reply->speaker));
  const SpwSlot* slots = ZorSpw_GetSlots();
  const int count = ZorSpw_GetNbSpw();
  for (const CString& name : perso.idTexts) {
    if (Interp_is_perso_hidden(name.c_str())) continue;
    const int character = DefName_GetIdName(kDefPersonnages, name.c_str());
    for (int s = 0; s < count; ++s) {
      if (slots[s].ownerType == 1 && slots[s].ownerId == character && slots[s].animation &&
          slots[s].animation->number == clip) {
        ZorSpw_PlayAnim(character, clip, 1, 1, 0);
        return;
      }
    }
  }
}

CString CDialogue::MakeVideoName(const DialReplique& reply, int32_t clip, int32_t& index) {
  const CString speaker = ResolveSpeaker(reply.speaker);
  const DialPerso& perso = Perso(speaker);
  index = 0;
  // A player character uses the first name. For others, ShownIdText gives -1 when nobody is shown,
  // which is raised to 0 because Modulo needs an index of 0 or more.
  if (!ZorDial_HasPersoJoueur(speaker)) index = std::max(ShownIdText(perso, nullptr), 0);
  if (perso.noms.empty()) return CString();
  const CString& nom = perso.noms[static_cast<size_t>(Modulo(index, perso.noms.size()))];
  return ZorFile_GetBinkDialPath(nom + CString(clip, 4) + ".bik");
}

// Names the picture behind the clip, and a second one to try when it is missing. For a
// 12-character view name, the player or an unseen character keeps the first 8 characters; a shown
// one keeps the first 4 and adds its animation's vue2. Both end with the variant. The fall-back
// puts "0000" where vue2 would be.
DialFondNames CDialogue::MakeFondNames(const DialReplique& reply, int32_t variant, const CString& view,
                                       int32_t index) {
  const CString speaker = ResolveSpeaker(reply.speaker);
  const DialPerso& perso = Perso(speaker);
  if (perso.fonds.empty()) return {};
  const CString& fond = perso.fonds[static_cast<size_t>(Modulo(index, perso.fonds.size()))];
  const SpwSlot* shown = nullptr;
  const bool player = ZorDial_HasPersoJoueur(speaker);
  if (!player) ShownIdText(perso, &shown);
  CString first;
  if (player || !shown)
    first = fond + ViewLess(view, 4) + CString(variant, 2) + ".jpg";
  else
    first = fond + ViewLess(view, 8) + CString(shown->animation ? shown->animation->vue2 : 0, 4) + CString(variant, 2) + ".jpg";
  return {ZorFile_GetBinkDialPath(first),
          ZorFile_GetBinkDialPath(fond + ViewLess(view, 8) + "0000" + CString(variant, 2) + ".jpg")};
}

void CDialogue::OpenVideo(const CString& path) {
  // Consecutive replies using the same clip let it run on without a jump. A failed open leaves
  // videoName_ empty, so the path is tried again next time.
  if (path == videoName_) return;
  CloseVideo();
  // The clip is opened once, and that open is the one played.
  const int fd = path.IsEmpty() ? -1 : ZorFile_OpenDescriptor(path, UINT64_MAX, "CDialogue::OpenVideo()");
  // Saved at once, since the calls that follow may change errno. It is meaningful only when fd is
  // negative.
  const int cause = errno;
  const bool missing = !path.IsEmpty() && fd < 0 && ZorFile_IsMissing(cause);
  const std::string native = ZorFile_NativePath(path);
  HBINK video = fd >= 0 ? BinkOpenDescriptor(fd, native.c_str(), kBinkAlpha) : nullptr;
  if (video && video->Frames == 0) {
    // A clip without frames has no place to jump to: it counts as one that did not open.
    BinkClose(video);
    video = nullptr;
  }
  if (!video) {
    // A file refused at the name was told by the open.
    if (fd < 0 && !path.IsEmpty() && !missing) return;
    // A failed read of the clip is told with the system's cause, in one line.
    if (const int readFailure = fd >= 0 ? BinkGetReadFailure() : 0) {
      ZorError_Warning("Probleme d'ouverture du Bink : %s : %s", path.c_str(), std::strerror(readFailure));
      return;
    }
    ZorError_Warning("Probleme d'ouverture du Bink : %s", path.c_str());
    if (missing)
      ZorError_Warning("%s: %s", native.c_str(), std::strerror(cause));
    else
      ZorError_Warning("%s", path.IsEmpty() ? "" : BinkGetError());
    return;
  }
  video_ = video;
  videoName_ = path;
  // Bink counts frames from 1, hence the added 1: with 100 frames and a draw of 250 the target is
  // 51. The jump then goes to the nearest key frame, which can be decoded without the frames
  // before it.
  const uint32_t target = 1 + static_cast<uint32_t>(ZorRandom_Next()) % video->Frames;
  BinkGoto(video, BinkGetKeyFrame(video, target, kBinkKeyClosest), 1);
}

// One step of the conversation. False means it is over or cannot run; true means it goes on, even
// when no new image was due.
bool CDialogue::Perform() {
  if (!CheckInit("CDialogue::Perform() : le mode dialogue n'est pas initialise.")) return false;
  ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial_));
  if (d == c.dialogues.end()) {
    const CString warning = CString("CDialogue::Perform() : numero de dialogue incorrect (") + CString(noDial_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return false;
  }
  if (!FindReply(d->second, noRep_)) {
    const CString warning = CString("CDialogue::Perform() : numero de replique incorrect (") + CString(noDial_) +
                            "," + CString(noRep_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return false;
  }
  const CString voice = GetVoiceName();
  // NextReplique is called only when the loaded voice has stopped, and its false ends the
  // conversation. Without a loaded voice, light mode ends at once, while the other modes stay on
  // the reply until the caller calls NextReplique.
  if (ZorSound_IsSfxLoaded(voice)) {
    if (!ZorSound_IsSfxPlaying(voice) && !NextReplique()) return false;
  } else if (light_) {
    return false;
  }
  if (light_) return true;
  if (voixOff_) {
    ZorDisplay_LockSurfaceEx(&picture_);
    ZorWarp_RenderVue(picture_);
    ZorDisplay_UnlockSurfaceEx(&picture_);
    return true;
  }
  if (video_) {
    // A non-zero result means the next frame is not due yet, so the image composed last time
    // stays.
    if (BinkWait(video_)) return true;
    BinkDoFrame(video_);
    Compose();
    // Read before BinkNextFrame, which moves the clip on, so that the number is that of the frame
    // just composed.
    frameNum_ = static_cast<int32_t>(video_->FrameNum);
    BinkNextFrame(video_);
    return true;
  }
  // Fetched again because NextReplique may have changed the reply above.
  const DialReplique* reply = CurrentReply();
  const DialPerso& perso = Perso(ResolveSpeaker(reply ? reply->speaker : CString()));
  // An spw character is drawn with the view straight onto the display surface, leaving picture_
  // untouched; Render relies on this. Any other speaker without a video gets a plain colour.
  if (perso.spw) {
    ZorDisplay_LockSurface();
    CDirectDrawSurface* surface = ZorDisplay_GetSurface();
    if (surface) {
      ClearSurface(*surface, 0);
      ZorWarp_RenderVueMarge(*surface, kBand);
    }
    ZorDisplay_UnlockSurface();
  } else {
    ClearSurface(picture_, 0xFF7E7EFFu);
  }
  return true;
}

// The background is copied over the whole picture first, then the clip is blended onto the middle
// rows. At a height of 480 those are rows 76 to 403, 328 in all; at 152 or less nothing is
// blended.
void CDialogue::Compose() {
  ZorDisplay_LockSurfaceEx(&picture_);
  ZorDisplay_LockSurfaceEx(&videoFrame_);
  StartTimer(timers_[0]);
  BlitSurface(picture_, Class().fond);
  StopTimer(timers_[0]);
  StartTimer(timers_[1]);
  // The frame lands centred; a clip larger than the working size starts left of or above it and
  // the copy clips it.
  const int32_t x = (static_cast<int32_t>(videoFrame_.width) - static_cast<int32_t>(video_->Width)) / 2;
  // For a working height of 480, a clip 240 high starts at 120 and one 600 high at -60.
  const int32_t y = (static_cast<int32_t>(videoFrame_.height) - static_cast<int32_t>(video_->Height)) / 2;
  BinkCopyToBuffer(video_, videoFrame_.buffer, static_cast<int32_t>(videoFrame_.RowBytes()), videoFrame_.height,
                   x, y, kBinkSurface32A);
  if (height_ > 2 * kBand) Dialogue_BlendBand(videoFrame_, picture_, kBand, height_ - 2 * kBand);
  StopTimer(timers_[1]);
  ZorDisplay_UnlockSurfaceEx(&videoFrame_);
  ZorDisplay_UnlockSurfaceEx(&picture_);
}

void CDialogue::Render(CSurface& target) {
  if (!CheckInit("CDialogue::Render() : le mode dialogue n'est pas initialise.")) return;
  ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial_));
  if (d == c.dialogues.end()) {
    const CString warning = CString("CDialogue::Display() : numero de dialogue incorrect (") + CString(noDial_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return;
  }
  const DialReplique* reply = FindReply(d->second, noRep_);
  if (!reply) {
    const CString warning = CString("CDialogue::Display() : numero de replique incorrect (") + CString(noDial_) +
                            "," + CString(noRep_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return;
  }
  // Perform has already drawn this image on the display surface, and copying picture_ would cover
  // it with an old one.
  if (!video_ && !voixOff_ && Perso(ResolveSpeaker(reply->speaker)).spw) return;
  StartTimer(timers_[2]);
  ZorDisplay_LockSurfaceEx(&picture_);
  BlitSurface(target, picture_);
  ZorDisplay_UnlockSurfaceEx(&picture_);
  StopTimer(timers_[2]);
}

// The text is printed twice, first in black in a slightly shifted area and then normally on top,
// which gives it a shadow; the order matters. The font's partition mode is global, so the previous
// one is put back.
void CDialogue::DisplayText(CDirectDrawSurface& target) {
  const DialReplique* reply = CurrentReply();
  const CString text = reply ? reply->text : CString();
  const int previous = ZorFont_SetPartitionMode(ZorFont_GetFilePartitionMode());
  ZorFont_SetTextArea(&target, 9, 11, 21, 19, 4, 1);
  ZorFont_PrintColor("ZorFont_Default", text.c_str(), 0, 0, 0);
  ZorFont_SetTextArea(&target, 10, 10, 20, 20, 4, 1);
  ZorFont_Print("ZorFont_Default", text.c_str());
  ZorFont_SetPartitionMode(previous);
}

CString CDialogue::GetSpeakerName() {
  if (!CheckInit("CDialogue::GetSpeakerName() : le mode dialogue n'est pas initialise.")) return CString();
  const ClassState& c = Class();
  const auto d = c.dialogues.find(Key(noDial_));
  if (d == c.dialogues.end()) {
    const CString warning =
        CString("CDialogue::GetSpeakerName() : numero de dialogue incorrect (") + CString(noDial_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return CString();
  }
  const DialReplique* reply = FindReply(d->second, noRep_);
  if (!reply) {
    const CString warning = CString("CDialogue::GetSpeakerName() : numero de replique incorrect (") +
                            CString(noDial_) + "," + CString(noRep_) + ").";
    ZorError_Warning("%s", warning.c_str());
    return CString();
  }
  return ResolveSpeaker(reply->speaker);
}

// False is also the answer when the class is not initialised.
bool CDialogue::IsModeVoixOff() const {
  if (!CheckInit("CDialogue::IsModeVoixOff() : le mode dialogue n'est pas initialise.")) return false;
  return voixOff_;
}

bool CDialogue::IsModeLight() const {
  if (!CheckInit("CDialogue::IsModeLight() : le mode dialogue n'est pas initialise.")) return false;
  return light_;
}

// ---------------------------------------------------------------------------------------------
// Composition.

uint16_t Dialogue_Blend565(uint16_t d, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // Each channel is computed at its place in the 16-bit pixel and masked, which drops the
  // fraction. For red, 31 under a source of 0 at alpha 128 gives 248 * 127 = 31496, whose top five
  // bits are 15. The sum cannot exceed 255 * 255 = 65025, so nothing spills out of the 16 bits.
  const uint32_t a = alpha, na = 255u - alpha;
  const uint32_t r5 = (d >> 11) & 0x1F, g6 = (d >> 5) & 0x3F, b5 = d & 0x1F;
  const uint32_t r = (r5 * 8 * na + red * a) & 0xF800;
  const uint32_t g = (((g6 * na) >> 3) + ((green * a) >> 5)) & 0x07E0;
  const uint32_t b = (((b5 * na) >> 8) + ((blue * a) >> 11)) & 0x001F;
  return static_cast<uint16_t>(r | g | b);
}

namespace {

int MaskShift(uint32_t mask) {
  // An empty mask has no lowest bit, and the loop would not end. For 0x07E0 the shift is 5.
  if (mask == 0) return 0;
  int s = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Counts the lowest unbroken run of ones, 6 for 0x07E0, and gives 0 for an empty mask.
int MaskWidth(uint32_t mask) {
  mask >>= MaskShift(mask);
  int w = 0;
  while (mask & 1u) {
    mask >>= 1;
    ++w;
  }
  return w;
}

// One channel of a packed pixel blended toward an 8-bit source value, in the channel's own width.
uint32_t BlendChannel(uint32_t pixel, uint32_t mask, uint32_t source, uint32_t alpha) {
  const int shift = MaskShift(mask);
  const int width = MaskWidth(mask);
  // A missing channel gives 0, and one wider than 8 bits is kept as it is, because 8 - width would
  // be a negative shift.
  if (width == 0 || width > 8) return pixel & mask;
  const uint32_t value = (pixel & mask) >> shift;
  // The channel is widened to 8 bits, mixed, and narrowed again. With 5 bits, value 16 becomes
  // 128; a source of 255 at alpha 128 mixes to 191, which narrows to 23.
  const uint32_t wide = value << (8 - width);
  const uint32_t mixed = (wide * (255u - alpha) + source * alpha) >> 8;
  return ((mixed >> (8 - width)) << shift) & mask;
}

}  // namespace

void Dialogue_BlendBand(const CSurface& source, CSurface& destination, int32_t first, int32_t rows) {
  if (rows <= 0 || first < 0) return;
  // Summed in 64 bits so that large arguments cannot wrap past the test. A band that does not fit
  // both surfaces is dropped whole, not clipped.
  if (static_cast<uint64_t>(first) + static_cast<uint64_t>(rows) > destination.height ||
      static_cast<uint64_t>(first) + static_cast<uint64_t>(rows) > source.height)
    return;
  const uint32_t width = std::min(source.width, destination.width);
  const CPixelFormat& f = destination.format;
  const uint32_t bytes = destination.BytesPerPixel();
  // AlphaBlend32 is given no step for the source rows, so this path requires them to follow one
  // another without padding.
  if (bytes == 4 && source.pitch == static_cast<int32_t>(source.width)) {
    AlphaBlend32(source.Row(first), destination.Row(first), static_cast<int32_t>(width), rows,
                 destination.pitch);
    return;
  }
  const bool is565 = bytes == 2 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F;
  for (int32_t y = first; y < first + rows; ++y) {
    const uint8_t* s = source.Row(y);
    uint8_t* d = destination.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      // The source must have 4 bytes per pixel, in the order blue, green, red, alpha.
      const uint8_t* sp = s + static_cast<size_t>(x) * 4;
      const uint8_t alpha = sp[3];
      // More than a short cut: the blends divide by 256 while the weights add up to 255, so even
      // alpha 0 would darken a pixel, a 5-bit 31 becoming 30.
      if (alpha == 0) continue;
      uint8_t* dp = d + static_cast<size_t>(x) * bytes;
      uint32_t pixel = 0;
      // Copies just the pixel's own bytes, at most 4, into a zeroed value; this works for any
      // alignment and expects the low byte first.
      std::memcpy(&pixel, dp, bytes);
      if (is565) {
        pixel = Dialogue_Blend565(static_cast<uint16_t>(pixel), sp[2], sp[1], sp[0], alpha);
      } else {
        // The destination's own alpha bits are carried over unchanged, so the blend alters colour
        // only.
        pixel = BlendChannel(pixel, f.redMask, sp[2], alpha) | BlendChannel(pixel, f.greenMask, sp[1], alpha) |
                BlendChannel(pixel, f.blueMask, sp[0], alpha) | (pixel & f.alphaMask);
      }
      std::memcpy(dp, &pixel, bytes);
    }
  }
}
