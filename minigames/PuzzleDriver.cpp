/*
 * Drives a car through a grid of streets to a target crossing, playing one video per street or
 * turn while a radar point follows the car. Each level's blocks become a table of streets whose
 * negative entries are deadly, and that table decides both the crashes and the warning signs. Each
 * frame reads clicks, keys and the countdown, moves the radar point with the video, tests for a
 * crash, draws, then advances the video. When a video ends, the crossing logic settles the heading
 * and the next street or turn starts. One state object carries all this between frames, and Init
 * must come first because it builds the tables and opens the sprite banks.
 */
#include "minigames/PuzzleDriver.h"

#include <vector>

#include "app/Clock.h"
#include "app/DirectDrawSurface.h"
#include "app/FloatInt.h"
#include "app/ZorConfig.h"
#include "app/ZorDebug.h"
#include "app/ZorDisplay.h"
#include "app/ZorError.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "media/ZorBink.h"
#include "minigames/PuzzleFrame.h"
#include "platform/Video.h"
#include "scenario/DefName.h"
#include "scenario/ZorWarp.h"
#include "sprlib/SprApi.h"
#include "ui/ZorInterfaceJeu.h"
#include "ui/ZorInventaire.h"
#include "ui/ZorSpr.h"

namespace {

constexpr int kLevelCount = 3;

// One value per block, row by row: n by n crossings enclose (n - 1) by (n - 1) blocks. The value
// names the block's one deadly side: 0 north, 1 south, 2 west, 3 east. Here the first block of the
// second row is 2, so the street on its west side, between crossings 4 and 8, is deadly.
constexpr int kBlocks1[] = {3, 3, 1,  //
                            2, 2, 3,  //
                            2, 3, 0};
constexpr int kBlocks2[] = {3, 0, 3, 3, 1,  //
                            0, 0, 3, 1, 2,  //
                            2, 2, 0, 2, 1,  //
                            1, 3, 3, 3, 3,  //
                            1, 2, 0, 3, 0};
constexpr int kBlocks3[] = {1, 2, 3, 3, 0, 2, 1,  //
                            1, 2, 1, 2, 2, 1, 2,  //
                            2, 3, 3, 0, 3, 3, 1,  //
                            1, 2, 2, 2, 3, 3, 3,  //
                            2, 2, 3, 3, 0, 2, 2,  //
                            3, 0, 3, 3, 3, 0, 2,  //
                            1, 3, 0, 0, 3, 3, 1};
// Headings of the opening drive: 0 north, 1 east, 2 south, 3 west. They are followed without an
// edge test, so a route must stay on the grid. Each next-to-last heading enters a deadly street:
// in the first level 3, 0, 3 lead from crossing 14 to 13, 9 and 8, and the next 0 takes the deadly
// street to 4. A player who never chooses therefore crashes.
constexpr int kRoute1[] = {3, 0, 3, 0, 0};
constexpr int kRoute2[] = {3, 0, 0, 0};
constexpr int kRoute3[] = {3, 0, 1, 1, 1, 0, 3, 0, 0};

// Crossings are numbered row by row from the top left: in the first grid, 4 wide, the start 14 is
// row 3, column 2 and the target 2 is row 0, column 2. The size must agree with the block table,
// which is indexed with size - 1 as its row length.
const DriverLevel kLevels[kLevelCount] = {
    {4, 14, 2, kBlocks1, kRoute1, 302.0f, 408.0f},
    {6, 33, 1, kBlocks2, kRoute2, 270.0f, 378.0f},
    {8, 61, 4, kBlocks3, kRoute3, 246.0f, 356.0f},
};

constexpr int kMode = 13;
constexpr int kPuzzlesEntry = 3;
// The level whose target wins the game.
constexpr int kLastLevel = 2;
constexpr float kStartDelay = 5.0f;
// Fraction of a deadly street driven before the crash: with a video of 100 frames, frame 30.
constexpr float kDeathProgress = 0.3f;
constexpr int kVideoFps = 15;

// The order ties each bank to its file name and its handle, since both arrays are indexed by it.
enum Bank { kVoiture, kRadar, kBout, kBankCount };
constexpr const char* kBankNames[kBankCount] = {"voiture.spr", "radar.spr", "bout.spr"};
std::array<SprBankHandle, kBankCount> g_banks;
// The game draws on its videos' surface, which is open only once its first video starts: the
// cursor goes to that picture's centre then.
bool g_centreCursor = false;

// Variables that report the game's progress: the first is set at each start, the second goes from
// 0 to 1 when the drive begins, the next two mark a win and a crash. The last is also read back
// here, because each crash adds one to it.
const PuzzleVar kDebut("BULLE_DEBUT");
const PuzzleVar kEtoile("BULLE_ETOILE");
const PuzzleVar kGagne("BULLE_GAGNE");
const PuzzleVar kPerdu("BULLE_PERDU");
const PuzzleVar kNbMorts("BULLE_NB_MORTS");

// One street table per level, n^2 x n^2, built once.
std::array<std::vector<int8_t>, kLevelCount> g_links;

// The remainder of a negative number is negative in C++, so 4 is added before the second
// remainder: -1 gives 3, which makes a left turn from north head west.
int Mod4(int v) { return ((v % 4) + 4) % 4; }

// The current level's size; 1 for a level that does not exist.
int Size() { return GetTailleGrilleCarrefour(PuzzleDriver_State().level); }

bool OnGrid(int crossing) {
  const int n = Size();
  return crossing >= 0 && crossing < n * n;
}

// Past the end of the table the answer is -1, which matches no side value. A column that is too
// large would read the next row instead, so callers test the column first.
int BlockOf(const DriverLevel& level, int row, int column) {
  const size_t at = static_cast<size_t>(row * (level.size - 1) + column);
  return at < level.blocks.size() ? level.blocks[at] : -1;
}

// Blocks from the crossing to the grid's edge along the heading.
int BlocksAhead(int crossing, int heading) {
  // The row counts down from the top and the column from the left, so heading north has as many
  // blocks ahead as the row number. Crossing 14 of a 4 by 4 grid, heading west, has 2 ahead.
  const int n = Size();
  const int r = crossing / n, c = crossing % n;
  switch (heading) {
    case 0: return r;
    case 1: return n - 1 - c;
    case 2: return n - 1 - r;
    case 3: return c;
    default: return 0;
  }
}

// Whether the crossing lies on the grid's outer street on the left (or right) of the heading.
bool OnLeftEdge(int crossing, int heading) {
  const int n = Size();
  const int r = crossing / n, c = crossing % n;
  switch (heading) {
    case 0: return c == 0;
    case 1: return r == 0;
    case 2: return c == n - 1;
    case 3: return r == n - 1;
    default: return false;
  }
}
bool OnRightEdge(int crossing, int heading) {
  const int n = Size();
  const int r = crossing / n, c = crossing % n;
  switch (heading) {
    case 0: return c == n - 1;
    case 1: return r == n - 1;
    case 2: return c == 0;
    case 3: return r == 0;
    default: return false;
  }
}

// Which sides of a car driving along `heading` a deadly street's blocks stand on.
struct Sides {
  // Both stay false for an ordinary street, and for a heading that does not run along the street.
  bool left = false;
  bool right = false;
};
Sides DeadlySides(int link, int heading) {
  // North of an east-west street, west of a north-south one: the side on a car's left when it
  // heads east or north.
  bool first = false, second = false;  // first: north (or west) block; second: south (or east)
  bool horizontal = false;
  switch (link) {
    case -1: second = true, horizontal = true; break;
    case -2: first = true, horizontal = true; break;
    case -3: first = second = true, horizontal = true; break;
    case -4: first = true; break;
    case -5: second = true; break;
    case -6: first = second = true; break;
    default: return {};
  }
  // Turning round swaps the sides: a street with its south block deadly has it on the right when
  // heading east, on the left when heading west.
  if (horizontal ? heading == 1 : heading == 0) return {first, second};
  if (horizontal ? heading == 3 : heading == 2) return {second, first};
  return {};
}

bool EndsWith(std::string_view text, size_t count, std::initializer_list<std::string_view> names) {
  // Only the last `count` characters are compared, so a full path works as well as a bare file
  // name. The listed names must have exactly that length and the same letter case.
  const std::string_view tail = text.size() >= count ? text.substr(text.size() - count) : text;
  for (std::string_view name : names)
    if (tail == name) return true;
  return false;
}

}  // namespace

DriverState& PuzzleDriver_State() {
  static DriverState state;
  return state;
}

const DriverLevel* PuzzleDriver_GetLevel(int level) {
  return level >= 1 && level <= kLevelCount ? &kLevels[level - 1] : nullptr;
}

// The fallback of 1 keeps the divisions by the grid size from dividing by zero.
int GetTailleGrilleCarrefour(int level) {
  if (const DriverLevel* l = PuzzleDriver_GetLevel(level)) return l->size;
  ZorDebug_Log("PuzzleDriver//GetTailleGrilleCarrefour() : Level impossible");
  return 1;
}

// Plain arithmetic with no edge test: from crossing 3 of a 4 by 4 grid, east gives 4, the start of
// the next row. PuzzleDriver_Ahead makes the test first.
int GetProchainCarrefour(int crossing, int direction) {
  const int n = Size();
  switch (direction) {
    case 0: return crossing - n;
    case 1: return crossing + 1;
    case 2: return crossing + n;
    case 3: return crossing - 1;
    default:
      ZorDebug_Log("PuzzleDriver//GetProchainCarrefour() : Direction inconnue");
      return crossing;
  }
}

bool PuzzleDriver_LeavesGrid(int crossing, int direction) {
  if (!OnGrid(crossing)) return true;
  const int n = Size();
  const int r = crossing / n, c = crossing % n;
  switch (direction) {
    case 0: return r == 0;
    case 1: return c == n - 1;
    case 2: return r == n - 1;
    case 3: return c == 0;
    default: return false;
  }
}

// The -1 for no crossing can be handed on as it is: PuzzleDriver_GetLink answers 0 for it, which
// is neither a street nor deadly.
int PuzzleDriver_Ahead(int crossing, int direction) {
  if (direction < 0 || direction > 3 || PuzzleDriver_LeavesGrid(crossing, direction)) return -1;
  return GetProchainCarrefour(crossing, direction);
}

// Anything neither straight nor right counts as left, including a half turn, so a caller that must
// tell a half turn apart compares the headings itself.
int PuzzleDriver_TurnKind(int from, int to) {
  if (Mod4(to) == Mod4(from)) return kDriverStraight;
  if (Mod4(to) == Mod4(from + 1)) return kDriverRight;
  return kDriverLeft;
}

// Undoes a turn: heading west (3) after a left turn means the car came north (0), and heading
// north after a right turn means it came west.
int PuzzleDriver_HeadingBeforeTurn(int after, int kind) {
  if (kind == kDriverLeft) return Mod4(after + 1);
  if (kind == kDriverRight) return Mod4(after - 1);
  return Mod4(after);
}

// Tries north, east, south, west in that order, leaving out the way back. A crossing of a grid at
// least 2 wide has two ways out or more, so one remains; the final 0 serves only when no direction
// passes.
int PuzzleDriver_FirstFreeDirection(int crossing, int heading) {
  for (int d = 0; d < 4; ++d)
    if (d != Mod4(heading + 2) && !PuzzleDriver_LeavesGrid(crossing, d)) return d;
  return 0;
}

// Sets the next heading only; the car takes it at the crossing. A kind that is none of the three
// is recorded but leaves the next heading as it was.
void PuzzleDriver_SetTurn(int kind) {
  DriverState& s = PuzzleDriver_State();
  s.lastTurnKind = kind;
  if (kind == kDriverLeft)
    s.nextHeading = Mod4(s.heading - 1);
  else if (kind == kDriverRight)
    s.nextHeading = Mod4(s.heading + 1);
  else if (kind == kDriverStraight)
    s.nextHeading = Mod4(s.heading);
}

// Fills the level's street table: 0 for no street, 1 for an east-west street, 2 for a north-south
// one, and a negative value when a block beside it has its deadly side there. -1 is the south
// block, -2 the north, -3 both; -4 is the west block, -5 the east, -6 both.
void PuzzleDriver_BuildLinks(int level) {
  const DriverLevel* l = PuzzleDriver_GetLevel(level);
  if (!l) return;
  const int n = l->size;
  std::vector<int8_t>& links = g_links[static_cast<size_t>(level - 1)];
  links.assign(static_cast<size_t>(n * n * n * n), 0);
  // A street is the same both ways, so each value is written for both orders of its ends.
  auto set = [&](int i, int j, int value) {
    links[static_cast<size_t>(i * n * n + j)] = static_cast<int8_t>(value);
    links[static_cast<size_t>(j * n * n + i)] = static_cast<int8_t>(value);
  };
  // Each crossing handles only the streets to its east and south, which covers every street once.
  // In the first level crossing 4 finds the value 2 in the block to its right, so the street
  // between 4 and 8 becomes -5.
  for (int i = 0; i < n * n; ++i) {
    const int d = i / n, c = i % n;
    if (c < n - 1) {
      const bool below = d < n - 1 && BlockOf(*l, d, c) == 0;
      const bool above = d > 0 && BlockOf(*l, d - 1, c) == 1;
      set(i, i + 1, below && above ? -3 : above ? -2 : below ? -1 : 1);
    }
    if (d < n - 1) {
      const bool right = c < n - 1 && BlockOf(*l, d, c) == 2;
      const bool left = c > 0 && BlockOf(*l, d, c - 1) == 3;
      set(i, i + n, right && left ? -6 : left ? -4 : right ? -5 : 2);
    }
  }
}

// Answers for the current level only. Before the tables are built, or for a crossing off the grid,
// it gives 0.
int PuzzleDriver_GetLink(int from, int to) {
  const int level = PuzzleDriver_State().level;
  if (!PuzzleDriver_GetLevel(level) || !OnGrid(from) || !OnGrid(to)) return 0;
  const int n = Size();
  const std::vector<int8_t>& links = g_links[static_cast<size_t>(level - 1)];
  const size_t at = static_cast<size_t>(from * n * n + to);
  return at < links.size() ? links[at] : 0;
}

CVector2 PuzzleDriver_RadarPos(int crossing) {
  const DriverLevel* l = PuzzleDriver_GetLevel(PuzzleDriver_State().level);
  if (!l) return {};
  const int r = crossing / l->size, c = crossing % l->size;
  const float fr = static_cast<float>(r), fc = static_cast<float>(c);
  // Blocks are 24 pixels and streets 3, so crossings lie 27 apart and the half centres the point
  // in its street. Crossing 14 of the first level is at 302 + 48 + 7.5 = 357.5 and 408 + 72 + 10.5
  // = 490.5.
  return {l->radarX + 24.0f * fc + 3.0f * (fc + 0.5f), l->radarY + 24.0f * fr + 3.0f * (fr + 0.5f)};
}

// The row follows the blocks left ahead (1, 2, or more), the column the car's place: left edge,
// middle, right edge. From crossing 14 of the first level heading west, 2 blocks remain and the
// car is on the left edge, which gives "LA009005.bik".
const char* PuzzleDriver_GetStreetVideo(int crossing, int heading) {
  if (heading < 0 || heading > 3) return "Rien";
  const int k = BlocksAhead(crossing, heading);
  static constexpr const char* kNames[3][3] = {{"LA005001.bik", "LA006002.bik", "LA008004.bik"},
                                               {"LA009005.bik", "LA010006.bik", "LA012008.bik"},
                                               {"LA013009.bik", "LA014010.bik", "LA016012.bik"}};
  const int row = k == 1 ? 0 : k == 2 ? 1 : 2;
  const int column = OnLeftEdge(crossing, heading) ? 0 : OnRightEdge(crossing, heading) ? 2 : 1;
  return kNames[row][column];
}

// The column counts the blocks ahead on the old heading (none, 1, more). A street just one block
// long after the turn takes the first row, whatever the edge; otherwise the left edge decides. At
// crossing 13 of the first level, from west to north: 1 ahead, 3 after the turn, left edge, so
// "LA005D.bik".
const char* PuzzleDriver_GetRightTurnVideo(int crossing, int before) {
  static constexpr const char* kNames[3][3] = {{"LA003D.bik", "LA007D.bik", "LA011D.bik"},
                                               {"LA001D.bik", "LA005D.bik", "LA009D.bik"},
                                               {"LA001D.bik", "LA006D.bik", "LA010D.bik"}};
  const int s = BlocksAhead(crossing, before);
  const int column = s <= 0 ? 0 : s == 1 ? 1 : 2;
  const int row = BlocksAhead(crossing, Mod4(before + 1)) == 1 ? 0 : OnLeftEdge(crossing, before) ? 1 : 2;
  return kNames[row][column];
}

// Mirrors the right turn, testing the right edge and the street to the left. At crossing 9 of the
// first level, from north to west: 2 ahead and 1 after the turn, so "LA010G.bik".
const char* PuzzleDriver_GetLeftTurnVideo(int crossing, int before) {
  static constexpr const char* kNames[3][3] = {{"LA002G.bik", "LA006G.bik", "LA010G.bik"},
                                               {"LA004G.bik", "LA008G.bik", "LA012G.bik"},
                                               {"LA004G.bik", "LA007G.bik", "LA011G.bik"}};
  const int s = BlocksAhead(crossing, before);
  const int column = s <= 0 ? 0 : s == 1 ? 1 : 2;
  const int row = BlocksAhead(crossing, Mod4(before - 1)) == 1 ? 0 : OnRightEdge(crossing, before) ? 1 : 2;
  return kNames[row][column];
}

// Picks at most five signs: two for the street being driven, two for the one after the next
// crossing, and one for the target. The choices rest on the video's name, so a street video
// renamed in PuzzleDriver_GetStreetVideo must be renamed here too.
DriverSigns PuzzleDriver_StreetSigns(int crossing, int ahead, int heading, std::string_view video) {
  DriverSigns signs;
  const DriverLevel* l = PuzzleDriver_GetLevel(PuzzleDriver_State().level);
  if (!l) return signs;
  const bool near = EndsWith(video, 12, {"LA005001.bik", "LA006002.bik", "LA008004.bik"});
  const Sides driven = DeadlySides(PuzzleDriver_GetLink(crossing, ahead), heading);
  const int beyond = PuzzleDriver_Ahead(ahead, heading);
  const Sides following = near ? Sides{} : DeadlySides(PuzzleDriver_GetLink(ahead, beyond), heading);
  if (driven.right) signs.Add("PND011007.spr");
  if (driven.left) signs.Add("PNG011007.spr");
  if (following.left) signs.Add("PNGL011007.spr");
  if (following.right) signs.Add("PNDL011007.spr");
  // The target at the end of this street comes before one a street further on; only one of the two
  // is ever announced.
  if (ahead >= 0 && ahead == l->target) {
    if (near)
      signs.Add("PS007003.SPR");
    else if (EndsWith(video, 12, {"LA012008.bik", "LA016012.bik"}))
      signs.Add("PS004003.SPR");
    else
      signs.Add("PS002003.SPR");
  } else if (beyond >= 0 && beyond == l->target) {
    if (EndsWith(video, 12, {"LA009005.bik", "LA010006.bik", "LA012008.bik"}))
      signs.Add("PS011007.SPR");
    else if (EndsWith(video, 12, {"LA016012.bik"}))
      signs.Add("PS017004.SPR");
    else
      signs.Add("PS001002.SPR");
  }
  return signs;
}

DriverSigns PuzzleDriver_TurnSigns(int crossing, int before, int after, int kind, std::string_view video) {
  DriverSigns signs;
  const DriverLevel* l = PuzzleDriver_GetLevel(PuzzleDriver_State().level);
  if (!l) return signs;
  const bool right = kind == kDriverRight;
  // These are the turn videos picked when no block lies ahead on the old heading, so there is no
  // street straight on to warn of.
  const bool nothingAhead = EndsWith(video, 10, {"LA001D.bik", "LA003D.bik", "LA002G.bik", "LA004G.bik"});
  const int straight = PuzzleDriver_Ahead(crossing, before);
  const int taken = PuzzleDriver_Ahead(crossing, after);
  // Each street is judged along its own heading: the one straight on by the heading before the
  // turn, the one taken by the heading after it.
  const Sides straightSides =
      nothingAhead ? Sides{} : DeadlySides(PuzzleDriver_GetLink(crossing, straight), before);
  const Sides takenSides = DeadlySides(PuzzleDriver_GetLink(crossing, taken), after);
  if (straightSides.left) signs.Add(right ? "PNG011D.spr" : "PNG011G.spr");
  if (straightSides.right) signs.Add(right ? "PND011D.spr" : "PND011G.spr");
  if (takenSides.left) signs.Add(right ? "PEG011D.spr" : "POG011G.spr");
  if (takenSides.right) signs.Add(right ? "PED011D.spr" : "POD011G.spr");
  if (taken >= 0 && taken == l->target) {
    if (EndsWith(video, 10, {"LA001D.bik"}))
      signs.Add("PS002D.spr");
    else if (EndsWith(video, 10, {"LA004G.bik"}))
      signs.Add("PS004G.spr");
    else
      signs.Add(right ? "PS08_07D.spr" : "PS06_07G.spr");
  } else if (straight >= 0 && straight == l->target) {
    if (EndsWith(video, 10, {"LA005D.bik", "LA006D.bik", "LA007D.bik"}))
      signs.Add("PS007D.spr");
    else if (EndsWith(video, 10, {"LA006G.bik", "LA007G.bik", "LA008G.bik"}))
      signs.Add("PS007G.spr");
    else
      signs.Add(right ? "PS01_02D.spr" : "PS17_04G.spr");
  }
  return signs;
}

// The list is emptied first, otherwise the signs of the previous video would stay on it.
void PuzzleDriver_AddStreetSigns(int crossing, int ahead, int heading, std::string_view video) {
  ZorSpr_ClearSpf();
  const DriverSigns signs = PuzzleDriver_StreetSigns(crossing, ahead, heading, video);
  for (int i = 0; i < signs.count; ++i) ZorSpr_Add(signs.names[static_cast<size_t>(i)]);
}

void PuzzleDriver_AddTurnSigns(int crossing, int before, int after, int kind, std::string_view video) {
  ZorSpr_ClearSpf();
  const DriverSigns signs = PuzzleDriver_TurnSigns(crossing, before, after, kind, video);
  for (int i = 0; i < signs.count; ++i) ZorSpr_Add(signs.names[static_cast<size_t>(i)]);
}

namespace {

DriverState& S() { return PuzzleDriver_State(); }

const DriverLevel& CurrentLevel() {
  DriverState& s = S();
  // The level only ever goes from 1 to the last one; anything else starts the game over.
  if (!PuzzleDriver_GetLevel(s.level)) s.level = 1;
  return *PuzzleDriver_GetLevel(s.level);
}

// The opening route's heading at a position; -1 past either end.
int RouteAt(int position) {
  const std::span<const int> route = CurrentLevel().route;
  return position >= 0 && static_cast<size_t>(position) < route.size() ? route[static_cast<size_t>(position)] : -1;
}

// The radar point of the crossing ahead, or of the crossing itself when the heading leaves the grid.
CVector2 RadarAhead(int crossing, int heading) {
  const int ahead = PuzzleDriver_Ahead(crossing, heading);
  return PuzzleDriver_RadarPos(ahead >= 0 ? ahead : crossing);
}

// A choice (or straight on) that would leave the grid becomes the first way out; the car then
// takes the next heading.
void EdgeTest() {
  // The replacement is the first exit in number order, even if straight on is open: at crossing 1
  // of the first level, heading west and choosing north, the car turns south.
  DriverState& s = S();
  if (PuzzleDriver_LeavesGrid(s.crossing, s.nextHeading)) {
    ZorDebug_Log("GestionCarrefour() : Direction impossible");
    PuzzleDriver_SetTurn(
        PuzzleDriver_TurnKind(s.heading, PuzzleDriver_FirstFreeDirection(s.crossing, s.heading)));
  }
  s.heading = s.nextHeading;
}

// The player drives on from here: what was chosen during the street, else straight on.
void DriveOn() {
  // Ends the opening route for good; only a level start brings it back. The choice is used up
  // here, so it serves for one crossing.
  DriverState& s = S();
  s.routePosition = -1;
  if (s.directionChosen)
    s.directionChosen = false;
  else
    PuzzleDriver_SetTurn(kDriverStraight);
  EdgeTest();
}

void StartVideo(const CString& path) {
  DriverState& s = S();
  // Handles both outcomes of opening a video: a playable one runs by its frames, any other by the
  // clock, and `videoMissing` tells the per-frame step which to follow.
  ZorBink_Options().musicLevel = 0.0f;
  const bool opened = ZorBink_Start(path, "", kVideoFps, 1, 0);
  s.videoMissing = false;
  if (opened && ZorBink_GetNbFrames() > 0) {
    if (g_centreCursor) ZorWarp_CentreCurseur();
    g_centreCursor = false;
    return;
  }
  // The player has warned; the street (or turn) lasts a fixed time over a black screen rather
  // than waiting for a video end that never comes.
  if (opened) {
    ZorError_Warning("PuzzleDriver : video sans image : %s", path.c_str());
    ZorBink_Stop();
  }
  s.videoMissing = true;
  s.missingElapsed = 0.0;
  s.missingClock = GetClockTime();
  ZorDisplay_Clear();
}

void StartStreet() {
  DriverState& s = S();
  // The heading must already be the one of the new street, since it picks both the video and the
  // signs.
  const CString path = ZorFile_GetBinkTrajPath(PuzzleDriver_GetStreetVideo(s.crossing, s.heading));
  PuzzleDriver_AddStreetSigns(s.crossing, PuzzleDriver_Ahead(s.crossing, s.heading), s.heading, path);
  StartVideo(path);
}

void StartTurn(int kind) {
  DriverState& s = S();
  // By now the state holds the heading after the turn, while the turn's video and signs also
  // depend on the one before it, so that is worked back from the kind.
  const int before = PuzzleDriver_HeadingBeforeTurn(s.heading, kind);
  const char* name = kind == kDriverLeft ? PuzzleDriver_GetLeftTurnVideo(s.crossing, before)
                                         : PuzzleDriver_GetRightTurnVideo(s.crossing, before);
  const CString path = ZorFile_GetBinkTrajPath(name);
  PuzzleDriver_AddTurnSigns(s.crossing, before, s.heading, kind, path);
  StartVideo(path);
}

// Button or key: a heading chosen for the next crossing, once the drive has begun. The reverse of
// the heading abandons the route without changing the next heading.
void Choose(int direction) {
  DriverState& s = S();
  if (direction < 0) return;
  // The turn is relative to the current heading. During a turn video that is already the new one,
  // so the choice applies to the crossing after the coming street.
  if (direction != (s.heading + 2) % 4) PuzzleDriver_SetTurn(PuzzleDriver_TurnKind(s.heading, direction));
}

// Reached from the start button or when the countdown runs out; stopping the timer also resumes
// the paused video.
void BeginDrive() {
  S().started = true;
  kEtoile.Set(1);
  PuzzleDriver_TimerStop();
}

void Clicks() {
  DriverState& s = S();
  struct Button {
    int sprite, direction;
  };
  // Each entry pairs a button's unlit sprite with its heading; -1 marks the start button. Arrows
  // act only once the drive has begun, the start button only before.
  static constexpr Button kButtons[] = {{6, 3}, {0, 0}, {2, 1}, {8, 2}, {4, -1}};
  for (const Button& b : kButtons) {
    if (!PuzzleFrame_Hit(g_banks[kBout], b.sprite, kSprPlaceMarker, kSprPlaceMarker)) continue;
    if (b.direction >= 0) {
      if (s.started) {
        s.directionChosen = true;
        s.routePosition = -1;
        Choose(b.direction);
      }
    } else if (!s.started) {
      BeginDrive();
    }
    break;
  }
  // The click is used up even when it hit nothing, so it is not handled again on the next frame.
  PuzzleFrame_ClearClick();
}

int KeyDirection(int key) {
  switch (key) {
    case kPuzzleKeyUp: return 0;
    case kPuzzleKeyLeft: return 3;
    case kPuzzleKeyRight: return 1;
    case kPuzzleKeyDown: return 2;
    default: return -1;
  }
}

void Die() {
  DriverState& s = S();
  ZorBink_Stop();
  s.videoMissing = false;
  // Off the street with a level start pending, the next frame's step puts the car back at the
  // start of the same level.
  s.onStreet = false;
  s.levelStartPending = true;
  kPerdu.Set(1);
  kNbMorts.Set(kNbMorts.Get() + 1);
  ZorDisplay_Clear();
}

// The street or turn video has ended: the crossing is reached, or the street after the turn begins.
void VideoEnded() {
  // A missing video was never left open, so there is only its flag to clear.
  DriverState& s = S();
  if (s.videoMissing)
    s.videoMissing = false;
  else
    ZorBink_Stop();
  if (s.levelStartPending) return;
  if (!s.onStreet) {
    s.onStreet = true;
    StartStreet();
    return;
  }
  // Cleared before the crossing is handled, because reaching a target returns early; the next
  // frame then finds the car off the street and sets up the new level.
  s.onStreet = false;
  const int before = s.heading;
  GestionCarrefour();
  if (s.levelStartPending) return;
  // The turn the crossing made, from the headings themselves (it is the route's or the last
  // choice's, and also right after a click on the reverse arrow left the route's turn in place).
  const int kind = PuzzleDriver_TurnKind(before, s.heading);
  // A half turn counts as left but has no turn video, so it goes directly to its street, as
  // straight on does.
  if (kind == kDriverLeft && s.heading != (before + 2) % 4) {
    StartTurn(kDriverLeft);
  } else if (kind == kDriverRight) {
    StartTurn(kDriverRight);
  } else {
    StartStreet();
    s.onStreet = true;
  }
}

void Draw(bool& drawn) {
  DriverState& s = S();
  ZorDisplay_LockSurface();
  drawn = ZorBink_DrawFrame(kBinkCopyAll);
  if (CDirectDrawSurface* surface = ZorDisplay_GetSurface()) ZorSpr_SetSurface(*surface);
  // On the opening route the lit arrow is the heading being driven; afterwards it is the one set
  // for the next crossing.
  const int lit = s.routePosition >= 0 ? RouteAt(s.routePosition) : s.nextHeading;
  const bool h = s.helmet;
  auto arrow = [&](int normal, bool on) {
    // Each button's lit picture follows its unlit one in the bank; without the helmet the buttons
    // stay unlit.
    ZorSpr_Aff(g_banks[kBout], on && h ? normal + 1 : normal, kSprPlaceMarker, kSprPlaceMarker, 1.0f);
  };
  arrow(0, lit == 0);
  arrow(6, lit == 3);
  arrow(2, lit == 1);
  arrow(8, lit == 2);
  arrow(4, s.started);
  if (h) {
    ZorSpr_Aff(g_banks[kRadar], s.level - 1, 226, 340, 1.0f);
    ZorSpr_Aff(g_banks[kVoiture], 0, SaturatingTruncToInt32(s.car.x), SaturatingTruncToInt32(s.car.y), 1.0f);
    ZorInterfaceJeu_AffCurseur();
  }
  ZorDisplay_UnlockSurface();
}

}  // namespace

void GestionCarrefour() {
  DriverState& s = S();
  const DriverLevel& level = CurrentLevel();
  // The pending mark stays set here: the per-frame step clears it when it starts the first
  // street's video.
  if (s.levelStartPending) {
    s.routePosition = 0;
    s.crossing = level.start;
    s.heading = RouteAt(0);
    s.nextHeading = RouteAt(1);
    s.streetStart = s.car = PuzzleDriver_RadarPos(s.crossing);
    s.streetEnd = RadarAhead(s.crossing, s.heading);
    s.onStreet = true;
    return;
  }
  const int ahead = PuzzleDriver_Ahead(s.crossing, s.heading);
  if (ahead >= 0) s.crossing = ahead;
  if (s.crossing == level.target) {
    // The target of the winning level sets a mark that stays, so each later crossing takes the win
    // branch again. Any earlier target only raises the level and leaves its setup to the next
    // frame.
    if (s.level == kLastLevel) {
      s.won = true;
    } else {
      ++s.level;
      s.levelStartPending = true;
      return;
    }
  }
  if (s.won) {
    kGagne.Set(1);
    ZorDisplay_Clear();
    // The car drives on after the win, turning away from the edge by itself.
    DriveOn();
  } else if (!s.started || (!s.directionChosen && s.routePosition >= 0)) {
    // One route step: in the first level the car starts with heading 3 and next heading 0, so at
    // crossing 13 it takes 0 and the following entry, 3, becomes the next.
    ++s.routePosition;
    s.heading = s.nextHeading;
    s.nextHeading = RouteAt(s.routePosition + 1);
    // A route that ends here is not read past its end: the car goes straight on.
    if (s.nextHeading < 0 || s.heading < 0) {
      if (s.heading < 0) s.heading = PuzzleDriver_FirstFreeDirection(s.crossing, 0);
      DriveOn();
    }
  } else {
    DriveOn();
  }
  // The old end must be copied before the new one is worked out, so the radar point goes on from
  // where it stopped. It rests there during a turn video.
  s.streetStart = s.car = s.streetEnd;
  s.streetEnd = RadarAhead(s.crossing, s.heading);
}

void PuzzleDriver_TimerStart() {
  DriverState& s = S();
  if (s.startDelay <= 0.0f || s.countdownRunning) return;
  s.countdownRunning = true;
  ZorBink_Pause();
  s.countdownStart = GetClockTime();
}

bool PuzzleDriver_TimerExpired() {
  const DriverState& s = S();
  // Means something only while the countdown runs, since the start time is stale otherwise.
  return GetClockTime() - s.countdownStart >= static_cast<double>(s.startDelay);
}

void PuzzleDriver_TimerStop() {
  DriverState& s = S();
  if (!s.countdownRunning) return;
  // What is left of the delay is kept, so a later start resumes it: stopped after 2 of 5 seconds,
  // it has 3 to go.
  const double left = static_cast<double>(s.startDelay) - (GetClockTime() - s.countdownStart);
  s.startDelay = left > 0.0 ? static_cast<float>(left) : 0.0f;
  ZorBink_Resume();
  s.countdownRunning = false;
}

void PuzzleDriver_Init() {
  DriverState& s = S();
  s.loaded = true;
  for (int level = 1; level <= kLevelCount; ++level) PuzzleDriver_BuildLinks(level);
  // A game won before starts over at the first level.
  if (s.won) {
    s.won = false;
    s.level = 1;
    s.levelStartPending = true;
    s.onStreet = false;
    s.directionChosen = false;
  }
  PuzzleFrame_SetCursor();
  g_centreCursor = true;
  s.started = false;
  // Set before Start is called, because the countdown begins there and refuses a delay of zero.
  s.startDelay = kStartDelay;
  // A game closed during its hold left its countdown running: the new hold counts from now.
  s.countdownRunning = false;
  s.helmet = ZorInventaire_HasObjet(DefName_GetIdName(1, "CASQUE_C17"));
  PuzzleFrame_OpenBanks(kBankNames, g_banks);
  PuzzleDriver_Start();
}

// Can run without Init's resets: the countdown then continues with whatever delay is left, or not
// at all if none is.
void PuzzleDriver_Start() {
  DriverState& s = S();
  s.previousMode = ZorMain_SetMode(kMode);
  kDebut.Set(1);
  kEtoile.Set(0);
  PuzzleDriver_TimerStart();
  ZorConfigSettings& config = ZorConfig_Get();
  if (static_cast<size_t>(kPuzzlesEntry) < config.puzzles.size()) config.puzzles[kPuzzlesEntry] = 1;
}

void PuzzleDriver_Continue() {
  DriverState& s = S();
  PuzzleFrame_HandOver();
  if (!s.loaded) return;

  if (PuzzleFrame_Clicked() && s.helmet) Clicks();
  // Tested before the key, so a key held as the countdown ends already steers in this frame.
  if (s.countdownRunning && PuzzleDriver_TimerExpired()) BeginDrive();
  const int key = PuzzleFrame_Key();
  if (key != 0 && s.helmet && s.started) {
    // Any key takes the car over; a held key chooses again every frame.
    s.directionChosen = true;
    s.routePosition = -1;
    Choose(KeyDirection(key));
  }

  if (s.onStreet) {
    if (s.levelStartPending) {
      s.levelStartPending = false;
      StartStreet();
    }
    float p = 0.0f;
    if (s.videoMissing) {
      p = static_cast<float>(s.missingElapsed / kDriverMissingVideoSeconds);
    } else {
      const int frames = ZorBink_GetNbFrames();
      if (frames > 0) p = static_cast<float>(ZorBink_GetCurrentFrame()) / static_cast<float>(frames);
    }
    // Written as a negation so that a value that is not a number also becomes 1.
    if (!(p <= 1.0f)) p = 1.0f;
    s.car = s.streetStart + (s.streetEnd - s.streetStart) * p;
    const int ahead = PuzzleDriver_Ahead(s.crossing, s.heading);
    // A street that leaves the grid has link 0 and never kills. The test comes before drawing, so
    // the fatal frame is not shown.
    if (PuzzleDriver_GetLink(s.crossing, ahead) < 0 && p >= kDeathProgress) {
      Die();
      return;
    }
  } else if (s.levelStartPending) {
    GestionCarrefour();
  }

  if (s.videoMissing) {
    const double now = GetClockTime();
    // The clock is read every frame but added only outside the hold, so the time spent waiting
    // does not shorten the street.
    if (!s.countdownRunning) s.missingElapsed += now - s.missingClock;
    s.missingClock = now;
    if (s.missingElapsed >= kDriverMissingVideoSeconds) VideoEnded();
    return;
  }
  // No video is open, as in the frame that has just put the car back at a level's start; its video
  // starts on the next frame.
  if (ZorBink_GetCurrentFrame() == -1) return;
  bool drawn = false;
  Draw(drawn);
  // Without a newly drawn picture there is no flip and the video does not advance.
  if (!drawn) return;
  ZorDisplay_WindowFlip();
  // The held first street stays on its frame, its clock stopped until the drive begins.
  if (s.countdownRunning) {
    ZorBink_Pause();
    return;
  }
  if (!ZorBink_NextFrame()) VideoEnded();
}

void PuzzleDriver_Close() {
  DriverState& s = S();
  // The travel video too: left open, it would keep its drawing surface from the next game.
  // A game entered again then starts its level over, as after a crash.
  if (ZorBink_GetCurrentFrame() != -1) ZorBink_Stop();
  s.videoMissing = false;
  s.onStreet = false;
  s.levelStartPending = true;
  ZorSpr_ClearSpf();
  for (const SprBankHandle& bank : g_banks) ZorSpr_CloseBank(bank);
  ZorMain_SetMode(3);
  // From here the per-frame step returns early until Init runs again.
  s.loaded = false;
}
