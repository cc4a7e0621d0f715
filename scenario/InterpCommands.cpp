/*
 * Carries out one parenthesised group of the scenario script, such as (X+=3) or (VUE=12).
 * SetVariables splits the group into name, operator and value, handles flags first, then the
 * arithmetic operators, and hands any other operator to a scan of the keyword table, where a match
 * runs a game action and no match stores a number. The return value steers the interpreter: the
 * tail of the line to go on with, a place in a new chapter, empty text to stop, or null when the
 * line has no group. Commands that take time pass that tail to Interp_Suspend. The stored angles
 * and wait records outlive the call and are reached through small accessors.
 */
#include "scenario/InterpCommands.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/CString.h"
#include "app/Clock.h"
#include "app/DebugStream.h"
#include "app/MathTypes.h"
#include "app/ZorCD.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "app/ZorRandom.h"
#include "media/ZorBink.h"
#include "media/ZorSound.h"
#include "minigames/ZorPuzzle.h"
#include "scenario/DefName.h"
#include "scenario/InterpFrame.h"
#include "scenario/InterpScript.h"
#include "scenario/InterpVars.h"
#include "scenario/ZorDial.h"
#include "scenario/ZorNav.h"
#include "scenario/ZorSave.h"
#include "scenario/ZorSujet.h"
#include "scenario/ZorWam.h"
#include "scenario/ZorWarp.h"
#include "ui/Menu.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"
#include "ui/ZorSpw.h"
#include "ui/ZorSuiveur.h"

// The position of a word here is its Keyword value, because SetVariables casts the index straight
// to the enum. A new keyword has to go in at the same place in both lists.
const char* const kInterpKeywords[kInterpKeywordCount] = {
    "CINEMA",
    "INITPUZZLE",
    "STARTPUZZLE",
    "FINPUZZLE",
    "TRANSITIONVUE",
    "CHANGETYPEOBJET",
    "CHANGETYPEPERSO",
    "ANGLEWARPX",
    "ANGLEWARPY",
    "AngleWarpXNow",
    "AngleWarpYNow",
    "LIMITEANGLEWARPX",
    "LIMITEANGLEWARPXMIN",
    "LIMITEANGLEWARPXMAX",
    "LIMITEANGLEWARPY",
    "SACADOS",
    "PERSOJOUEUR",
    "PLAYERNAME",
    "CHAPTER",
    "VUE",
    "VUEANGLES",
    "NEXTVUE",
    "DISABLE",
    "ENABLESUJ",
    "CREATESUJ",
    "DISABLESUJ",
    "KILLSUJ",
    "CLEARSUJ",
    "ADDSUIVEUR",
    "KILLSUIVEUR",
    "ENABLESUIVEUR",
    "DISABLESUIVEUR",
    "CLEARSUIVEURS",
    "DIAL",
    "SUJET",
    "PLAYSOUND",
    "STOPSOUND",
    "PLAYVOICE",
    "LOADMUSIK",
    "DELMUSIK",
    "STARTMUSIK",
    "STOPMUSIK",
    "FADEMUSIK",
    "INITRECALAGE",
    "DISPLAY",
    "WAITFORRECALAGE",
    "DEPOSEOBJ",
    "HIDEPERSO",
    "SHOWPERSO",
    "HIDEOBJET",
    "SHOWOBJET",
    "DISABLEWARP",
    "ENABLEZONE",
    "DISABLEZONE",
    "LOADANIM",
    "PLAYANIMP",
    "PLAYCUTANIMP",
    "PLAYCUTANIMPEX",
    "PLAYANIMO",
    "PLAYCUTANIMO",
    "PLAYCUTANIMOEX",
    "CONTINUEANIM",
    "STOPANIM",
    "GOTOFRAMEPERSO",
    "UNANIMATE",
    "ANIMATE",
    "WAITFORFLAG",
    "WAITFORFINANIMP",
    "WAITFORFINANIMO",
    "GOTOFRAMEOBJET",
    "ANIM_THE_FRAME",
    "ADDFRAMEPERSO",
    "ADDFRAMEOBJET",
    "SUPFRAMEPERSO",
    "SUPFRAMEOBJET",
    "TANGAGEWARP",
    "EXIT",
    "CREDITS",
    "SPRPLEINECRAN",
    "OBJETENMAIN",
    "SAVE",
    "LOAD",
    "CHANGECD",
    "SHAKE",
};

namespace {

// Same order as kInterpKeywords, entry for entry.
enum Keyword {
  kCinema, kInitPuzzle, kStartPuzzle, kFinPuzzle, kTransitionVue, kChangeTypeObjet,
  kChangeTypePerso, kAngleWarpX, kAngleWarpY, kAngleWarpXNow, kAngleWarpYNow, kLimiteX,
  kLimiteXMin, kLimiteXMax, kLimiteY, kSacados, kPersoJoueur, kPlayerName, kChapter, kVue,
  kVueAngles, kNextVue, kDisable, kEnableSuj, kCreateSuj, kDisableSuj, kKillSuj, kClearSuj,
  kAddSuiveur, kKillSuiveur, kEnableSuiveur, kDisableSuiveur, kClearSuiveurs, kDial, kSujet,
  kPlaySound, kStopSound, kPlayVoice, kLoadMusik, kDelMusik, kStartMusik, kStopMusik, kFadeMusik,
  kInitRecalage, kDisplay, kWaitForRecalage, kDeposeObj, kHidePerso, kShowPerso, kHideObjet,
  kShowObjet, kDisableWarp, kEnableZone, kDisableZone, kLoadAnim, kPlayAnimP, kPlayCutAnimP,
  kPlayCutAnimPEx, kPlayAnimO, kPlayCutAnimO, kPlayCutAnimOEx, kContinueAnim, kStopAnim,
  kGotoFramePerso, kUnanimate, kAnimate, kWaitForFlag, kWaitForFinAnimP, kWaitForFinAnimO,
  kGotoFrameObjet, kAnimTheFrame, kAddFramePerso, kAddFrameObjet, kSupFramePerso, kSupFrameObjet,
  kTangageWarp, kExit, kCredits, kSprPleinEcran, kObjetEnMain, kSave, kLoad, kChangeCd, kShake,
};
// Catches a keyword added to one list only. Two entries swapped in one of the lists would still
// compile and run the wrong command.
static_assert(kShake == kInterpKeywordCount - 1);

constexpr float kPi = 3.14159265358979f;

// Variable slot of each keyword, -1 when the name table lacks it. Valid only for the table
// generation noted in g_keywordGeneration.
std::array<int, kInterpKeywordCount> g_keywordSlots{};
unsigned g_keywordGeneration = 0;

// Both angles are in radians. They are kept between commands so that a script can give yaw and
// pitch in two separate groups and use them in a later one.
float g_storedYaw = 0.0f;
float g_storedPitch = 0.0f;
bool g_waitingForRecalage = false;
// In the three wait records, -1 means that nothing is waited for.
int g_waitFlag = -1;
int g_waitAnimId = -1;
int g_waitAnimNumber = -1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The opening parenthesis and the space are not in this set, so they stay part of a name that is
// being scanned.
bool IsNameEnd(char c) {
  return c == '!' || c == '#' || c == '+' || c == ',' || c == '-' || c == '<' || c == '=' || c == '>';
}

// The slot of keyword k, or -1 when the table lacks it.
int KeywordSlot(int k) {
  const unsigned generation = DefName_GetGeneration();
  // Looking up every keyword by name for each group would be slow, so the slots are found once and
  // found again only when the name table reports a new generation.
  if (g_keywordGeneration != generation) {
    for (int i = 0; i < kInterpKeywordCount; ++i) {
      int slot = -1;
      g_keywordSlots[static_cast<size_t>(i)] = DefName_Find(kDefVariables, kInterpKeywords[i], &slot) ? slot : -1;
    }
    g_keywordGeneration = generation;
  }
  return g_keywordSlots[static_cast<size_t>(k)];
}

// The value text: from v to the end of its line.
std::string_view LineRest(const char* v, const char* end) {
  const char* q = v;
  while (q < end && !IsLineEnd(*q)) ++q;
  // A start at or past the end gives an empty view with a null data pointer, so callers test the
  // size before they read a character.
  return v < q ? std::string_view(v, static_cast<size_t>(q - v)) : std::string_view();
}

// The value text cut at its first ")".
std::string UpToParen(const char* v, const char* end) {
  const std::string_view rest = LineRest(v, end);
  // Without a closing parenthesis find gives npos, and the whole rest of the line is taken.
  return std::string(rest.substr(0, rest.find(')')));
}

// Strips spaces and tabs only, at both ends. Text made of nothing else comes back empty.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Compares ASCII letters without regard to case; accented letters have to match byte for byte.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

// Position after the which-th comma of the value's line, or npos.
size_t CommaPos(std::string_view rest, int which) {
  // The scan restarts one past each comma found. In "12,3,45" the second comma is at 4, so the
  // result for which = 2 is 5. A comma that ends the text gives a position equal to the size,
  // which is still a valid start for an empty read.
  size_t pos = 0;
  for (int i = 0; i < which; ++i) {
    pos = rest.find(',', pos);
    if (pos == std::string_view::npos) return pos;
    ++pos;
  }
  return pos;
}

// The integer after the which-th comma of the value's line (0 when none).
int32_t AfterComma(const char* v, const char* end, int which = 1) {
  const std::string_view rest = LineRest(v, end);
  const size_t pos = CommaPos(rest, which);
  if (pos == std::string_view::npos) return 0;
  // The read is bounded by the line's end, so a missing number cannot pick up digits from the next
  // line.
  return Interp_ReadInt(rest.data() + pos, rest.data() + rest.size(), true);
}

bool HasComma(const char* v, const char* end, int which = 1) {
  return CommaPos(LineRest(v, end), which) != std::string_view::npos;
}

// Successive runs of digits in the value (signs are not read).
std::vector<int32_t> DigitRuns(const char* v, const char* end) {
  std::vector<int32_t> runs;
  const std::string_view rest = LineRest(v, end);
  const char* p = rest.data();
  const char* e = rest.data() + rest.size();
  // The closing parenthesis ends the scan, so digits of a later group on the same line are left
  // out. "-5,12 7)" gives 5, 12 and 7: the minus is passed over like any other separator.
  while (p < e && *p != ')') {
    if (IsDigit(*p)) {
      const char* next = p;
      // Interp_ReadInt moves next past the digits it has used; the loop goes on from there,
      // otherwise the same digits would be read again.
      runs.push_back(Interp_ReadInt(p, e, false, &next));
      p = next;
    } else {
      ++p;
    }
  }
  return runs;
}

// Goes through unsigned arithmetic because negating INT32_MIN as a signed number is undefined in
// C++. Here it wraps and gives INT32_MIN back.
int32_t Negate(int32_t n) { return static_cast<int32_t>(0u - static_cast<uint32_t>(n)); }
// Script counters wrap on overflow for the same reason: INT32_MAX plus 1 becomes INT32_MIN instead
// of undefined behaviour.
int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A name looked up among the objects, then the characters; false when it is in neither.
bool ObjectOrCharacter(std::string_view name, int* id, bool* character) {
  *character = false;
  // A name that is in both tables counts as an object. The flag is already true when the second
  // search fails, so it means something only if the function returns true.
  if (DefName_Find(kDefObjets, name, id)) return true;
  *character = true;
  return DefName_Find(kDefPersonnages, name, id);
}

// Characters and objects are numbered apart, so a slot is found by its owner's kind as well
// (1 or 3 a character, 2 or 4 an object).
bool IsKind(const SpwSlot& slot, bool character) {
  return character ? (slot.ownerType == 1 || slot.ownerType == 3) : (slot.ownerType == 2 || slot.ownerType == 4);
}

// Returns the first match in slot order, as a pointer into the shared slot array, or null. With
// activeOnly, slots that are not shown are passed over; without it a hidden animation can be found
// and changed too.
SpwSlot* FirstSlot(int id, bool character, bool activeOnly) {
  SpwSlot* slots = ZorSpw_GetSlots();
  for (int i = 0; i < ZorSpw_GetNbSpw(); ++i)
    if (slots[i].ownerId == id && IsKind(slots[i], character) && (!activeOnly || slots[i].shown))
      return &slots[i];
  return nullptr;
}

int MusicLayer(std::string_view token) {
  const std::string t = Trim(token);
  // Skips the six letters of the word, so "couche2" and a bare "2" both give layer 2.
  if (StartsWithNoCase(t, "couche")) return Interp_ReadInt(t.data() + 6, t.data() + t.size(), false);
  return Interp_ReadInt(t.data(), t.data() + t.size(), true);
}

// EnterView ends with this, so that a click made before the change of view is not still pending in
// the new one.
void ClearClicks() {
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
}

// Splits on runs of spaces and tabs, so no token is ever empty. Cinema and Dial rely on that when
// they look at the first character of a token.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    const size_t stop = text.find_first_of(" \t", start);
    tokens.push_back(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
    pos = stop == std::string::npos ? text.size() : stop;
  }
  return tokens;
}

// The first token names the cinematic and the others are options in any order, as in "NAME fps15
// traj2 %50". Options are compared in lower case, while the name keeps its case for the lookup.
void Cinema(const char* v, const char* end, const char* tail) {
  const std::string text = UpToParen(v, end);
  std::vector<std::string> tokens = Tokens(text);
  // Guarantees that tokens[0] exists for the lookup below when the value is empty.
  if (tokens.empty()) tokens.emplace_back();
  int fps = 25;
  int traj = -1;
  bool noCineIn = false, noCineOut = false, cineOut = false;
  int music = 100;
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::string t = tokens[i];
    for (char& c : t) c = Lower(c);
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // That is also why "nocineout" is not taken for "cineout" further down.
    if (t.rfind("fps", 0) == 0) {
      fps = Interp_ReadInt(b + 3, e, true);
    } else if (t.rfind("traj", 0) == 0) {
      traj = Interp_ReadInt(b + 4, e, true);
    } else if (t.rfind("nocinein", 0) == 0) {
      noCineIn = true;
    } else if (t.rfind("nocineout", 0) == 0) {
      noCineOut = true;
    } else if (t.rfind("cineout", 0) == 0) {
      cineOut = true;
    } else if (t[0] == '%') {
      const int32_t level = Interp_ReadInt(b + 1, e, true);
      // Clamped to 0 to 100: %150 gives 100. Without such an option the level stays at 100.
      music = level < 0 ? 0 : level > 100 ? 100 : level;
    }
  }
  // No frame rate, or one of 0 or less, plays at the default rate.
  if (fps <= 0) fps = 25;
  ZorBinkOptions& options = ZorBink_Options();
  options.cinematique = text;
  const int id = DefName_GetIdName(kDefCinematiques, tokens[0]);
  // Parameter 1 of the cinematic's entry in the name table is its video file.
  const std::string file = DefName_ParamText(DefName_GetParamFromId(kDefCinematiques, id, 1));
  std::string video = file;
  // With a trajectory number, 0 included, the video path is derived from that of the plain file
  // and the current view's sprites are prepared for the same trajectory. The default of -1 means
  // no trajectory.
  if (traj >= 0) {
    video = ZorFile_GetBinkTrajPath(CString(file)).c_str();
    ZorSpr_InitSpfVue(ZorNav_State().currentVue, traj);
  }
  options.fadeIn = !noCineIn;
  // The two fades have opposite defaults: the fade-in happens unless "nocinein" is given, the
  // fade-out only with "cineout", and "nocineout" wins when both are present.
  options.fadeOut = cineOut && !noCineOut;
  options.musicLevel = static_cast<float>(music);
  std::string subtitles = file;
  // The subtitle name comes from the table's file name, not from the trajectory path, by putting
  // "txt" in place of its last three characters: "intro.bik" gives "intro.txt". A name shorter
  // than three characters is left alone, as the subtraction would wrap.
  if (subtitles.size() >= 3) subtitles.replace(subtitles.size() - 3, 3, "txt");
  const bool started = ZorBink_start(video, subtitles, fps, traj >= 0 ? 1 : 0, 0);
  ZorNavState& nav = ZorNav_State();
  nav.clickPending = false;
  nav.rightClickPending = false;
  nav.quickClick = false;
  // The script waits only for a video that did start. If it did not, the caller goes straight on
  // with the same tail, so a missing video does not leave the script waiting.
  if (started) Interp_Suspend(tail);
}

// The value mixes dialogue numbers, an optional % attenuation and option words. One of the numbers
// is drawn at random.
void Dial(const char* v, const char* end, const char* tail) {
  const std::string text = UpToParen(v, end);
  std::vector<int> dialogues;
  int attenuation = 25;
  bool voiceOver = false, light = false;
  for (std::string token : Tokens(text)) {
    if (token[0] == '%') {
      const int32_t a = Interp_ReadInt(token.data() + 1, token.data() + token.size(), true);
      attenuation = a > 100 ? 100 : a;
      continue;
    }
    // The digits are gathered from the whole token, so a number with a stray comma or letter
    // around it still counts: "12," gives 12. A result of 0 means that the token holds no dialogue
    // number.
    std::string digits;
    for (char c : token)
      if (IsDigit(c)) digits.push_back(c);
    const int32_t number = Interp_ReadInt(digits.data(), digits.data() + digits.size(), false);
    if (number != 0) {
      dialogues.push_back(number);
      continue;
    }
    for (char& c : token) c = Lower(c);
    if (token.find_first_of("of") != std::string::npos) {
      voiceOver = true;
    } else if (token.find_first_of("light") != std::string::npos) {
      light = true;
      voiceOver = true;
    }
  }
  if (dialogues.empty()) {
    // Nothing to choose from: no dialogue starts and nothing waits.
    ZorError_Warning("SetVariables(): DIAL sans numero de dialogue : %s", text.c_str());
    return;
  }
  // Shuffles from the end, swapping each place with one at or before it. Together with the pick
  // below, a list of k numbers uses k random draws, so a change here would also shift the random
  // sequence that later code sees.
  for (size_t i = dialogues.size(); i > 1; --i) {
    // The cast to an unsigned type before the modulo keeps the index from 0 to i - 1 even if the
    // random value were negative.
    const size_t j = static_cast<size_t>(ZorRandom_Next()) % i;
    std::swap(dialogues[i - 1], dialogues[j]);
  }
  // A number written twice in the script is twice as likely to come out.
  const int chosen = dialogues[static_cast<size_t>(ZorRandom_Next()) % dialogues.size()];
  // The wait comes first, so that a dialogue that ends at once resumes the script.
  Interp_Suspend(tail);
  ZorDial_Start(chosen, voiceOver, light, attenuation);
}

// Shared by VUE and VUEANGLES, which differ only in the two switches. An unknown view gives a
// warning, and the steps then go on with a null view.
void EnterView(int32_t n, bool crossFade, bool turnCamera) {
  // These three variables describe what was clicked or invalidated in the view being left, so they
  // are reset before the arrival step runs.
  Interp_SetVar(InterpVar::kNextWarpInvalide, 0);
  Interp_SetVar(InterpVar::kClicPerso, 0);
  Interp_SetVar(InterpVar::kClicZone, 0);
  WamVue* vue = ZorWam_FindVue(n);
  if (!vue) ZorError_Warning("SetVariables(): vue %d introuvable", n);
  ZorWam_SetCurrentVue(vue);
  if (vue) {
    Interp_SetVar(InterpVar::kArriveeVue, vue->id);
    Interp_SetVar(InterpVar::kVue, vue->id);
  }
  // A cross-fade needs both the caller's leave and the setting made by TRANSITIONVUE. It is
  // started before ZorWarp_LoadVue brings in the new view.
  if (crossFade && ZorNav_State().crossFade) ZorWarp_StartCrossFade();
  ZorWarp_LoadVue(vue, turnCamera);
  Interp_ArriveeVue();
  // Written again after the arrival step, so the variable ends up with the requested number even
  // if no such view was found or that step changed it.
  Interp_SetVar(InterpVar::kVue, n);
  ClearClicks();
}

// The position just before the new chapter's first label, or the empty text when it has none.
const char* BeforeFirstLabel() {
  const char* begin = Interp_GetChapterText();
  const char* end = Interp_GetChapterEnd();
  // A label is a slash followed by a digit at the start of a line. The result points at the line
  // break before it, so that the reader comes upon the label as a new line. A label on the very
  // first character has nothing before it and gives the empty text.
  for (const char* p = begin; p < end; ++p)
    if (*p == '/' && p + 1 < end && IsDigit(p[1]) && (p == begin || p[-1] == '\r' || p[-1] == '\n'))
      return p > begin ? p - 1 : kInterpEmptyText;
  return kInterpEmptyText;
}

// Returns the place where the script goes on, which replaces the tail of the line that asked for
// the change: the rest of the old chapter is not run.
const char* Chapter(int32_t n) {
  Interp_SetChapterChanged(true);
  Interp_SetCurrentChapter(n);
  // What an earlier command left to be resumed belongs to the old chapter, so it is dropped before
  // the new text is loaded.
  Interp_DropRest();
  Interp_SetVar(InterpVar::kChapter, n);
  if (!LoadCurrentChap(n)) {
    char name[32];
    // Pads the number to three digits: chapter 7 is looked for as chapi007.con.
    std::snprintf(name, sizeof name, "chapi%03d.con", static_cast<int>(n));
    ZorError_Fatal("SetVariables(): chapitre introuvable %s", ZorFile_GetScenarPath(CString(name)).c_str());
    return kInterpEmptyText;
  }
  // The guard has to be cleared before the INIT block is asked for, as it is what marks that block
  // as already run. A failure there is only a warning, and the chapter still starts.
  Interp_ClearInitGuard();
  if (!Interp_RunInitBlock()) ZorError_Warning("SetVariables(): PB avec la zone INIT du Fichier scenar");
  return BeforeFirstLabel();
}

}  // namespace

float Interp_GetStoredYaw() { return g_storedYaw; }
float Interp_GetStoredPitch() { return g_storedPitch; }
// Only stores the pair, in radians; the panorama is not told.
void Interp_SetStoredAngles(float yaw, float pitch) {
  g_storedYaw = yaw;
  g_storedPitch = pitch;
}
bool Interp_IsWaitingForRecalage() { return g_waitingForRecalage; }
void Interp_SetWaitingForRecalage(bool waiting) { g_waitingForRecalage = waiting; }
int Interp_GetWaitFlag() { return g_waitFlag; }
int Interp_GetWaitAnimId() { return g_waitAnimId; }
int Interp_GetWaitAnimNumber() { return g_waitAnimNumber; }
// Leaves the realignment wait alone, since that has its own flag and setter.
void Interp_ClearWaitRecords() {
  g_waitFlag = -1;
  g_waitAnimId = -1;
  g_waitAnimNumber = -1;
}
void Interp_ResetCommands() {
  g_storedYaw = 0.0f;
  g_storedPitch = 0.0f;
  g_waitingForRecalage = false;
  Interp_ClearWaitRecords();
}

// Returns null if there is no group to run. An unknown name, a bad flag number or a name that is
// too long costs only this group, and the tail of the line is still handed back.
const char* SetVariables(const char* p, const char* end) {
  if (!p || p >= end) return nullptr;
  {
    // The length is cut for the log line only; the group itself is read in full.
    const std::string_view line = LineRest(p, end).substr(0, 253);
    ZorDebug_Log("interp: SET%.*s", static_cast<int>(line.size()), line.data());
  }
  // The group: everything before the first "(" of the line is skipped.
  const char* open = p;
  while (open < end && !IsLineEnd(*open) && *open != '(') ++open;
  // The search stops at the end of the line, so a parenthesis on a later line is not taken for
  // this one.
  if (open >= end || *open != '(') return nullptr;
  // Worked out before anything runs, because it is both the usual return value and the place where
  // a suspended script resumes.
  const char* tail = Interp_LineTail(open, end);
  const char* name = open + 1;
  // The name runs to the first operator character, into the next line if need be; past 63
  // characters it is too long whatever follows, so the scan stops there.
  const char* nameEnd = name;
  while (nameEnd < end && nameEnd - name < 64 && *nameEnd != '\0' && !IsNameEnd(*nameEnd)) ++nameEnd;
  const size_t length = static_cast<size_t>(nameEnd - name);
  // The longest name accepted has 63 characters.
  if (length >= 64) {
    ZorError_Warning("SetVariables(): nom trop long : %.*s", 63, name);
    return tail;
  }
  const std::string_view nameText(name, length);
  // Both operator characters read as '\0' at the end of the text, so the comparisons below need no
  // bounds tests of their own.
  const char op = nameEnd < end ? *nameEnd : '\0';
  const char op2 = nameEnd + 1 < end ? nameEnd[1] : '\0';

  // Flags: FLAG<n> and an operation.
  if (StartsWithNoCase(nameText, "FLAG") && length > 4 && IsDigit(name[4])) {
    const int32_t n = Interp_ReadInt(name + 4, end, false);
    const char* o = nameEnd;
    while (o < end && *o != '+' && *o != '=' && *o != '-' && !IsLineEnd(*o)) ++o;
    if (o >= end || IsLineEnd(*o)) return tail;
    const bool valid = n >= 0 && n < kInterpFlagCount;
    int32_t ignored = 0;
    // An out-of-range number works on a local dummy, so the operator code below is the same for
    // both cases and nothing outside the flag array is written. The warning comes afterwards.
    int32_t& flag = valid ? Interp_Flags[n] : ignored;
    const char next = o + 1 < end ? o[1] : '\0';
    if (*o == '=') {
      if (IsDigit(next)) {
        flag = Interp_ReadInt(o + 1, end, false);
      } else {
        // A name only has to be a variable; the flag keeps its value.
        Interp_GetIdVariable(LineRest(o + 1, end));
        return tail;
      }
    } else if (*o == '+' && next == '+') {
      flag = Add(flag, 1);
    } else if (*o == '+' && next == '=') {
      flag = Add(flag, Interp_ReadInt(o + 2, end, true));
    } else if (*o == '-' && next == '-') {
      flag = Add(flag, -1);
    } else if (*o == '-' && next == '=') {
      flag = Add(flag, Negate(Interp_ReadInt(o + 2, end, true)));
    }
    if (!valid) ZorError_Warning("SetVariables(): FLAG%d hors limites", n);
    return tail;
  }

  const int slot = Interp_GetIdVariable(nameText);
  // An unknown name changes nothing, and the range test guards the array access on the next line.
  if (slot < 0 || slot >= kInterpVarCount) return tail;
  int32_t& var = Interp_Vars[slot];
  const char* v = nameEnd < end ? nameEnd + 1 : end;

  // Tested before the operators because its value is a file name rather than a number.
  if (slot == Interp_Slot(InterpVar::kChangeWam)) {
    ZorWam_Load(Trim(UpToParen(v, end)));
    return tail;
  }

  if (op == '+' && op2 == '+') {
    var = Add(var, 1);
    return tail;
  }
  if (op == '-' && op2 == '-') {
    var = Add(var, -1);
    return tail;
  }
  // The right-hand side can be a signed number, NUMFRAMEPERSO with a comma and a character, or the
  // name of another variable. With X at 4 and Y at 3, (X+=Y) leaves 7. The -= form takes a number
  // only.
  if (op == '+' && op2 == '=') {
    const char* w = nameEnd + 2;
    while (w < end && (*w == ' ' || *w == '\t')) ++w;
    const std::string_view rest = LineRest(w, end);
    if (!rest.empty() && (IsDigit(rest[0]) || rest[0] == '-' || rest[0] == '+')) {
      var = Add(var, Interp_ReadInt(w, end, true));
    } else if (StartsWithNoCase(rest, "NUMFRAMEPERSO") && rest.find(',') != std::string_view::npos) {
      const int id = DefName_GetIdName(kDefPersonnages, Trim(rest.substr(rest.find(',') + 1)));
      // Only a character that is shown has a frame to add; otherwise the variable stays as it was.
      const SpwSlot* s = FirstSlot(id, true, true);
      var = Add(var, s ? s->currentFrame : 0);
    } else {
      // The name is cut at the first parenthesis or comma, so that the end of the group is not
      // looked up as part of it.
      const int other = Interp_GetIdVariable(rest.substr(0, rest.find_first_of(")(,")));
      if (other >= 0 && other < kInterpVarCount) var = Add(var, Interp_Vars[other]);
    }
    return tail;
  }
  if (op == '-' && op2 == '=') {
    var = Add(var, Negate(Interp_ReadInt(nameEnd + 2, end, true)));
    return tail;
  }
  // Any other operator assigns: (X<5) sets X to 5.
  const int32_t n = Interp_ReadInt(v, end, true);

  // Stays true for a plain variable. A matching keyword clears it, so its own variable is not
  // written unless its case sets this back or stores the value itself.
  bool assign = true;
  for (int k = 0; k < kInterpKeywordCount; ++k) {
    int kslot = KeywordSlot(k);
    // A keyword missing from the table ends the program when its turn comes.
    if (kslot < 0) kslot = Interp_GetIdVariable(kInterpKeywords[k]);
    if (kslot != slot) continue;
    assign = false;
    switch (static_cast<Keyword>(k)) {
      case kCinema: {
        const char* w = v;
        while (w < end && (*w == ' ' || *w == '\t')) ++w;
        // CINEMA=? plays nothing and is handled as a plain assignment.
        if (w < end && *w == '?') {
          assign = true;
          break;
        }
        Cinema(v, end, tail);
        break;
      }
      case kInitPuzzle:
      case kStartPuzzle:
      case kFinPuzzle: {
        const std::string puzzle = Trim(UpToParen(v, end));
        // The id is not used, since the puzzle functions take the name; the lookup is made for its
        // own sake.
        DefName_GetIdName(kDefPuzzles, puzzle);
        if (k == kInitPuzzle) ZorPuzzle_Init(puzzle);
        if (k == kFinPuzzle) ZorPuzzle_Close(puzzle);
        // The script waits only if the puzzle reports that it has started.
        if (k == kStartPuzzle && ZorPuzzle_Start(puzzle)) Interp_Suspend(tail);
        break;
      }
      case kTransitionVue:
        // The value is two bits: 1 for zoom, 2 for cross-fade, so 3 turns on both and 0 neither.
        // Any other value leaves both settings as they are.
        if (n >= 0 && n <= 3) {
          ZorNav_State().zoom = (n & 1) ? 1 : 0;
          ZorNav_State().crossFade = (n & 2) ? 1 : 0;
        }
        break;
      case kChangeTypeObjet:
        // The fourth-level choice of table goes with the kind passed on: 2 for an object, 1 for a
        // character. The new type is the number after the comma.
        ZorSpw_ChangeType(DefName_GetIdName(kDefObjets, LineRest(v, end)), 2, AfterComma(v, end));
        break;
      case kChangeTypePerso:
        ZorSpw_ChangeType(DefName_GetIdName(kDefPersonnages, LineRest(v, end)), 1, AfterComma(v, end));
        break;
      case kAngleWarpX:
        // Degrees in the script, radians in the engine: 90 becomes about 1.571. The pitch stored
        // so far is sent along, so the two keywords can come in either order.
        g_storedYaw = static_cast<float>(n) * kPi / 180.0f;
        ZorWarp_SetArrivalAngles(g_storedYaw, g_storedPitch);
        break;
      case kAngleWarpY: {
        // 500 and above stand for negative pitches: 530 is -30 degrees.
        const int64_t degrees = n >= 500 ? 500 - static_cast<int64_t>(n) : n;
        g_storedPitch = static_cast<float>(degrees) * kPi / 180.0f;
        ZorWarp_SetArrivalAngles(g_storedYaw, g_storedPitch);
        break;
      }
      case kAngleWarpXNow:
        // Applied to the panorama at once as well as stored. The Now forms take the number as it
        // is: the rule about 500 and above belongs to ANGLEWARPY alone.
        g_storedYaw = static_cast<float>(n) * kPi / 180.0f;
        ZorWarp_SetYaw(g_storedYaw);
        break;
      case kAngleWarpYNow:
        g_storedPitch = static_cast<float>(n) * kPi / 180.0f;
        ZorWarp_SetPitch(g_storedPitch);
        break;
      case kLimiteX:
      case kLimiteXMin:
      case kLimiteXMax:
      case kLimiteY: {
        // 999 is stored as -1. A limit of 40 through LIMITEANGLEWARPX sets the general value to
        // 40, the minimum to -40 and the maximum to 40, while the MIN and MAX keywords write the
        // general value and their own side only.
        const int32_t limit = n == 999 ? -1 : n;
        if (k == kLimiteY) {
          Interp_SetVar(InterpVar::kLimiteAngleWarpY, limit);
          break;
        }
        Interp_SetVar(InterpVar::kLimiteAngleWarpX, limit);
        if (k == kLimiteX) {
          Interp_SetVar(InterpVar::kLimiteAngleWarpXMin, Negate(limit));
          Interp_SetVar(InterpVar::kLimiteAngleWarpXMax, limit);
        }
        if (k == kLimiteXMin) Interp_SetVar(InterpVar::kLimiteAngleWarpXMin, limit);
        if (k == kLimiteXMax) Interp_SetVar(InterpVar::kLimiteAngleWarpXMax, limit);
        break;
      }
      case kSacados: {
        const std::string_view value = LineRest(v, end);
        // The prefix turns the command round: with NOT_ the object leaves the inventory, and the
        // lookup starts after those four characters.
        if (StartsWithNoCase(value, "NOT_")) {
          ZorInventaire_RemoveObjet(DefName_GetIdName(kDefObjets, value.substr(4)));
        } else {
          const int id = DefName_GetIdName(kDefObjets, value);
          ZorInventaire_AddObjet(id, DefName_GetParamIntFromId(kDefObjets, id));
        }
        break;
      }
      case kPersoJoueur: {
        const std::string value = Trim(UpToParen(v, end));
        if (StartsWithNoCase(value, "NOT_"))
          ZorDial_RemovePersoJoueur(value.substr(4));
        else
          ZorDial_AddPersoJoueur(value);
        break;
      }
      case kPlayerName: {
        const std::string value = Trim(UpToParen(v, end));
        // A name has to have been added through PERSOJOUEUR before it can become the player. The
        // variable then holds its place in that list; with an unknown name both the player and the
        // variable stay unchanged.
        if (ZorDial_HasPersoJoueur(value)) {
          ZorDial_SetPlayerName(value);
          Interp_SetVar(InterpVar::kPlayerName, ZorDial_GetPersoJoueurIndex(value));
        } else {
          ZorError_Warning("Le Perso %s n'existe pas pour les dialogues", value.c_str());
        }
        break;
      }
      case kChapter:
        return Chapter(n);
      case kVue:
        EnterView(n, true, true);
        break;
      case kVueAngles:
        // Unlike VUE, this changes the view without a cross-fade and without turning the camera.
        EnterView(n, false, false);
        Interp_SetVar(InterpVar::kVueAngles, n);
        break;
      case kNextVue:
        ZorNav_State().nextVue = ZorWam_FindVue(n);
        Interp_SetVar(InterpVar::kNextVue, n);
        break;
      case kDisable:
      case kSujet:
      case kLoadMusik:
      case kDelMusik:
      case kLoadAnim:
        // These words are recognised but start nothing. Matching them here still matters, as it
        // keeps the number from being stored in their variable.
        break;
      case kEnableSuj:
        // UpToParen takes the parenthesis off and it is put back here, so the callee gets exactly
        // one at the end even if the script line lacks it.
        ZorSujet_Enable(UpToParen(v, end).append(")").c_str());
        break;
      case kCreateSuj:
        ZorSujet_Create(UpToParen(v, end).append(")").c_str());
        break;
      case kDisableSuj:
        ZorSujet_Disable(UpToParen(v, end).append(")").c_str());
        break;
      case kKillSuj:
        ZorSujet_Kill(UpToParen(v, end).append(")").c_str());
        break;
      case kClearSuj: {
        const std::string_view value = LineRest(v, end);
        const int id = DefName_GetIdName(kDefPersonnages, value);
        if (id == 0)
          ZorError_Warning("SetVariables(): Probleme avec un 'clearsuj'%s :", std::string(value).c_str());
        // Emptying a character's list only resets its count. The range test keeps a failed or too
        // large id from indexing outside the table.
        if (id >= 0 && id < kSujetCharacters) ZorSujet_GetTable()[id].count = 0;
        break;
      }
      case kAddSuiveur:
        ZorSuiveur_Add(UpToParen(v, end));
        break;
      case kKillSuiveur:
        ZorSuiveur_Kill(UpToParen(v, end));
        break;
      case kEnableSuiveur:
        ZorSuiveur_Enable(UpToParen(v, end));
        break;
      case kDisableSuiveur:
        ZorSuiveur_Disable(UpToParen(v, end));
        break;
      case kClearSuiveurs:
        if (n != 0) ZorSuiveur_Clear();
        break;
      case kDial:
        Dial(v, end, tail);
        break;
      case kPlaySound:
      case kStopSound: {
        const int id = DefName_GetIdName(kDefSons, Trim(UpToParen(v, end)));
        const CString path =
            ZorFile_GetSfxPath(CString(DefName_ParamText(DefName_GetParamFromId(kDefSons, id, 1))));
        if (k == kPlaySound) {
          // The sound is loaded under its path and then played by that same path, which is also
          // the key that STOPSOUND uses to remove it.
          ZorSound_LoadSfx(path, false, 0, false);
          ZorSound_PlaySfx(path);
        } else {
          ZorSound_RemoveSfx(path);
        }
        break;
      }
      case kPlayVoice: {
        std::vector<int32_t> values = DigitRuns(v, end);
        // Missing numbers become 0 and any after the fifth are dropped, so the five reads below
        // are in range.
        values.resize(5, 0);
        ZorDial_PlayVoice(values[0], values[1], values[2], values[3], values[4], 1);
        break;
      }
      case kStartMusik:
      case kStopMusik:
      case kFadeMusik: {
        const std::string value = UpToParen(v, end);
        const size_t comma = value.find(',');
        // Without a comma the cut takes the whole value, so a layer can stand alone.
        const int layer = MusicLayer(std::string_view(value).substr(0, comma));
        if (k == kStopMusik) {
          Interp_StopMusik(layer, 1);
          break;
        }
        // The click that brought this command stays pending through the music call.
        const bool click = ZorNav_State().clickPending;
        if (k == kStartMusik) {
          const std::string playlist = comma == std::string::npos ? std::string() : Trim(value.substr(comma + 1));
          Interp_StartMusik(playlist.c_str(), layer);
        } else {
          Interp_FadeMusik(layer, AfterComma(v, end, 1), AfterComma(v, end, 2));
        }
        ZorNav_State().clickPending = click;
        break;
      }
      case kInitRecalage:
        // The target is the pair of stored angles, not this command's own value, so the angle
        // commands have to come before it in the script. The result tells whether a turn is under
        // way.
        ZorNav_State().autoTurnRunning = ZorWarp_InitRecalage(g_storedYaw, g_storedPitch);
        break;
      case kDisplay: {
        // Nothing to show before the display opens.
        CDirectDrawSurface* surface = ZorDisplay_GetSurface();
        if (surface && surface->Interface()) {
          // The lock is released before the flip, since DirectDraw refuses to flip a surface that
          // is still locked.
          ZorDisplay_LockSurface();
          ZorWarp_RenderVue(*surface);
          ZorWarp_AffCurseur();
          ZorDisplay_UnlockSurface();
          ZorDisplay_WindowFlip();
        }
        break;
      }
      case kWaitForRecalage:
        g_waitingForRecalage = true;
        Interp_Suspend(tail);
        break;
      case kDeposeObj:
        ZorError_Warning("SetVariables() : DEPOSEOBJ a faire");
        assign = true;
        continue;
      case kHidePerso:
      case kHideObjet: {
        const std::string_view value = LineRest(v, end);
        const int id = DefName_GetIdName(k == kHidePerso ? kDefPersonnages : kDefObjets, value);
        size_t after = DefName_IdentLength(value);
        while (after < value.size() && (value[after] == ' ' || value[after] == '\t')) ++after;
        // A comma after the name is enough to ask for keep; nothing has to follow it. "NAME ,"
        // gives 1 and "NAME)" gives 0.
        const int keep = after < value.size() && value[after] == ',' ? 1 : 0;
        ZorSpw_HideAnim(id, k == kHidePerso ? 1 : 2, keep);
        break;
      }
      case kShowPerso:
        ZorSpw_ShowAnim(DefName_GetIdName(kDefPersonnages, LineRest(v, end)), 1,
                        HasComma(v, end) ? AfterComma(v, end) : 0, 0);
        break;
      case kShowObjet:
        ZorSpw_ShowAnim(DefName_GetIdName(kDefObjets, LineRest(v, end)), 2, 0, 0);
        break;
      case kDisableWarp:
        // The sense is reversed: DISABLEWARP=1 turns the warp off and DISABLEWARP=0 turns it back
        // on.
        ZorWam_EnableWarp(n == 0);
        break;
      case kEnableZone:
      case kDisableZone:
        ZorWam_EnableZoneName(Trim(UpToParen(v, end)), k == kEnableZone);
        break;
      case kPlayAnimP:
      case kPlayCutAnimP:
      case kPlayCutAnimPEx:
      case kPlayAnimO:
      case kPlayCutAnimO:
      case kPlayCutAnimOEx: {
        // Six keywords come down to two choices: character or object, and the way of playing. The
        // plain form passes 2, the CUT form 1, and the EX form hides what is shown, with keep set,
        // before it shows the new animation.
        const bool perso = k == kPlayAnimP || k == kPlayCutAnimP || k == kPlayCutAnimPEx;
        const int type = perso ? 1 : 2;
        const int id = DefName_GetIdName(perso ? kDefPersonnages : kDefObjets, LineRest(v, end));
        const int anim = AfterComma(v, end, 1);
        const int extra = AfterComma(v, end, 2);
        if (k == kPlayAnimP || k == kPlayAnimO) {
          ZorSpw_PlayAnim(id, anim, type, 2, extra);
        } else if (k == kPlayCutAnimP || k == kPlayCutAnimO) {
          ZorSpw_PlayAnim(id, anim, type, 1, extra);
        } else {
          ZorSpw_HideAnim(id, type, 1);
          ZorSpw_ShowAnimEx(id, type, anim, extra);
        }
        break;
      }
      case kContinueAnim:
      case kAnimTheFrame: {
        // Found as an object or a character, the first of each included.
        int id = 0;
        bool character = false;
        if (!ObjectOrCharacter(LineRest(v, end), &id, &character)) {
          ZorError_Fatal(k == kContinueAnim ? "SetVariables(): CONTINUEANIM : ni obj ni perso"
                                            : "SetVariables(): ANIM_THE_FRAME : ni obj ni perso");
          return tail;
        }
        if (k == kContinueAnim) {
          // Gives the animation back the full length of its file, which matters when its frame
          // count had been set lower. Only a slot that is shown is considered.
          if (SpwSlot* s = FirstSlot(id, character, true)) s->frameCount = s->fileFrameCount;
          break;
        }
        const int32_t value = AfterComma(v, end);
        if (value != 0 && value != 1) {
          ZorError_Fatal("SetVariables(): ANIM_THE_FRAME != 0 ou 1");
          return tail;
        }
        // Hidden slots are included here, so the setting can be made before the animation is
        // shown.
        if (SpwSlot* s = FirstSlot(id, character, false)) s->framesAdvance = static_cast<uint8_t>(value);
        break;
      }
      case kStopAnim: {
        const int id = DefName_GetIdName(kDefPersonnages, LineRest(v, end));
        const int anim = AfterComma(v, end);
        SpwSlot* slots = ZorSpw_GetSlots();
        // Goes through all the slots rather than stopping at the first, so each copy of this
        // animation is hidden and put back to its first frame. The null test has to come before
        // the number is read.
        for (int i = 0; i < ZorSpw_GetNbSpw(); ++i)
          if (slots[i].ownerId == id && IsKind(slots[i], true) && slots[i].animation &&
              slots[i].animation->number == anim) {
            slots[i].shown = 0;
            slots[i].currentFrame = 0;
          }
        break;
      }
      case kGotoFramePerso: {
        const std::string_view rest = LineRest(v, end);
        const int id = DefName_GetIdName(kDefPersonnages, rest);
        const size_t comma = rest.find(',');
        int32_t frame = 0;
        if (comma != std::string_view::npos) {
          std::string value = Trim(rest.substr(comma + 1));
          value = value.substr(0, value.find(')'));
          frame = Interp_ReadInt(value.data(), value.data() + value.size(), true);
          // A frame written as a variable's name takes that variable's value.
          if (frame == 0 && !value.empty() && value[0] != '0') {
            const int other = Interp_GetIdVariable(value);
            if (other >= 0 && other < kInterpVarCount) frame = Interp_Vars[other];
          }
        }
        if (SpwSlot* s = FirstSlot(id, true, false)) {
          s->currentFrame = frame;
          // A slot without a usable rate takes the default one, which also keeps the division
          // below from dividing by zero.
          const int fps = s->fps > 0 ? s->fps : kSpwDefaultFps;
          s->offset = (GetClockTime() - s->start) - static_cast<double>(frame / fps);
        }
        break;
      }
      case kUnanimate:
      case kAnimate: {
        // The number is a position in the slot array, not a character or an animation number, so
        // it has to be checked against the current slot count.
        if (n < 0 || n >= ZorSpw_GetNbSpw()) {
          ZorError_Warning("SetVariables(): %s : pas d'animation %d", kInterpKeywords[k], n);
          break;
        }
        SpwSlot& s = ZorSpw_GetSlots()[n];
        if (k == kUnanimate) {
          s.animated = 0;
          break;
        }
        // Starts again from the first frame. The clock is restarted along with it, otherwise the
        // time already elapsed would count towards the new run.
        s.currentFrame = 0;
        s.animated = 1;
        s.clickAction = 0;
        ZorSpw_RestartClock(s);
        break;
      }
      case kWaitForFlag:
        // The flag number is recorded before the suspension, for the code that decides when to
        // resume and reads it through Interp_GetWaitFlag.
        g_waitFlag = n;
        Interp_Suspend(tail);
        break;
      case kWaitForFinAnimP:
      case kWaitForFinAnimO:
        g_waitAnimId = DefName_GetIdName(k == kWaitForFinAnimP ? kDefPersonnages : kDefObjets, LineRest(v, end));
        g_waitAnimNumber = AfterComma(v, end);
        Interp_Suspend(tail);
        break;
      case kGotoFrameObjet: {
        const int id = DefName_GetIdName(kDefObjets, LineRest(v, end));
        int32_t frame = AfterComma(v, end);
        SpwSlot* s = FirstSlot(id, false, false);
        if (!s) {
          ZorError_Warning("SetVariables(): GOTOFRAMEOBJET : pas d'animation pour %d", id);
          break;
        }
        // For a file of 20 frames, 19 is the last valid number, 20 is brought back to 19 with a
        // warning, and 21 is a fatal error that leaves the slot as it was.
        if (frame > s->fileFrameCount) {
          ZorError_Fatal("SetVariables(): GOTOFRAMEOBJET! %d>%d", frame, s->fileFrameCount);
          return tail;
        }
        if (frame == s->fileFrameCount) {
          // One past the last frame: the last one.
          ZorError_Warning("SetVariables(): GOTOFRAMEOBJET %d=%d : derniere image", frame, s->fileFrameCount);
          frame = s->fileFrameCount > 0 ? s->fileFrameCount - 1 : 0;
        }
        s->currentFrame = frame;
        GetDebugStream() << "GOTOFRAMEOBJET id=" << id << " val= " << frame << '\n' << std::flush;
        break;
      }
      case kAddFramePerso:
      case kAddFrameObjet:
      case kSupFramePerso:
      case kSupFrameObjet: {
        const bool perso = k == kAddFramePerso || k == kSupFramePerso;
        const int id = DefName_GetIdName(perso ? kDefPersonnages : kDefObjets, LineRest(v, end));
        const int frame = AfterComma(v, end);
        if (k == kAddFramePerso || k == kAddFrameObjet)
          AddSpwToFrameTab(id, frame);
        else
          SubSpwToFrameTab(id, frame);
        break;
      }
      case kTangageWarp: {
        // The values in order are an on switch, the three parts of the axis, then three settings
        // handed on as they are. Missing ones count as 0, and an empty value or a first number of
        // 0 stops the movement.
        const std::vector<int32_t> runs = DigitRuns(v, end);
        if (runs.empty() || runs[0] == 0) {
          ZorWarp_StopTangage();
          break;
        }
        const float x = runs.size() > 1 ? static_cast<float>(runs[1]) : 0.0f;
        const float y = runs.size() > 2 ? static_cast<float>(runs[2]) : 0.0f;
        const float z = runs.size() > 3 ? static_cast<float>(runs[3]) : 0.0f;
        const float norm = std::sqrt(x * x + y * y + z * z);
        // Written as a negated comparison so that a NaN is refused too. A zero axis would
        // otherwise divide by zero in the next step.
        if (!(norm > 0.0f) || !std::isfinite(norm)) {
          ZorError_Warning("SetVariables(): TANGAGEWARP sans axe");
          break;
        }
        // The axis is passed with length 1: parts 0, 3 and 4 have a norm of 5 and give 0, 0.6 and
        // 0.8.
        ZorWarp_StartTangage(CVector3(x / norm, y / norm, z / norm),
                             runs.size() > 4 ? static_cast<float>(runs[4]) : 0.0f,
                             runs.size() > 5 ? static_cast<float>(runs[5]) : 0.0f,
                             runs.size() > 6 ? runs[6] : 0);
        break;
      }
      case kExit:
        // The value is stored here because a matched keyword skips the assignment at the end. The
        // empty text returned below ends the script, whereas CREDITS opens the same screen and
        // suspends, so its script can go on afterwards.
        var = n;
        ZorDebug_Log("SetVariables: EXIT : ZorMain_FlagQuit=true");
        ZorMain_SetMode(7);
        Menu_InitCredits();
        return kInterpEmptyText;
      case kCredits:
        var = n;
        ZorMain_SetMode(7);
        Menu_InitCredits();
        Interp_Suspend(tail);
        break;
      case kSprPleinEcran: {
        std::string value(LineRest(v, end));
        // Takes off the last character of the line, which is the closing parenthesis when the
        // group ends the line.
        if (!value.empty()) value.pop_back();
        SprBankHandle& bank = ZorSpr_PleinEcran();
        // The bank on display is closed and its handle cleared before another is opened, so two
        // are never held at once. A value that begins with 0 only closes.
        if (!bank.empty()) ZorSpr_CloseBank(bank);
        bank.clear();
        if (value.empty() || value[0] != '0')
          bank = ZorSpr_OpenBank(ZorFile_GetSprPath(CString(value)).c_str());
        break;
      }
      case kObjetEnMain: {
        std::string value(LineRest(v, end));
        if (!value.empty()) value.pop_back();
        // A value that begins with 0 empties the hand; any other is looked up as an object name.
        if (!value.empty() && value[0] == '0')
          ZorInterfaceJeu_ClearObjetEnMain();
        else
          ZorInterfaceJeu_SetObjetEnMain(DefName_GetIdName(kDefObjets, value));
        break;
      }
      case kSave:
        Interp_QuickSave(n);
        break;
      case kLoad:
        Interp_QuickLoad(n);
        // The rest of this script belongs to the state from before the load, so it is not
        // continued.
        return kInterpEmptyText;
      case kChangeCd:
        Menu_TestChangeCD(n);
        Interp_LoadMondeBanks(n);
        break;
      case kShake:
        ZorWarp_Shake(n);
        break;
    }
    // The first keyword whose slot matches ends the scan.
    break;
  }
  // Reached with assign still true for ordinary variables, which is how (X=5) stores its number.
  if (assign) var = n;
  return tail;
}
