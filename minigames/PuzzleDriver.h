// The driving game ("PUZ_BULLE", game mode 13): the player drives a car through a square town of
// crossings, every street and every turn a travel video, and must reach the target crossing
// without driving along a deadly side of a block. Signs laid over the videos warn of deadly
// streets and show the target; a radar shows the town and the car. Steering, the radar and the
// cursor need the helmet CASQUE_C17 in the inventory. Two levels; reaching the second's target
// sets BULLE_GAGNE = 1; each death sets BULLE_PERDU = 1, counts in BULLE_NB_MORTS and restarts the
// level. The game opens no drawing surface of its own: each video opens one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/MathTypes.h"

void PuzzleDriver_Init();
void PuzzleDriver_Start();
void PuzzleDriver_Continue();
void PuzzleDriver_Close();

// Headings: 0 north (row - 1), 1 east (column + 1), 2 south (row + 1), 3 west (column - 1).
// Turn kinds: 0 left, 1 straight, 2 right.
enum DriverTurn { kDriverLeft = 0, kDriverStraight = 1, kDriverRight = 2 };

// One level's town: size x size crossings (index row x size + column, row 0 at the north), the
// (size - 1)^2 blocks row by row from the north-west, each naming its deadly side (0 top,
// 1 bottom, 2 left, 3 right), the start and target crossings, the headings followed until the
// player takes over, and the radar's grid origin in screen pixels.
struct DriverLevel {
  int size = 1;
  int start = 0;
  int target = 0;
  std::span<const int> blocks;
  std::span<const int> route;
  float radarX = 0.0f;
  float radarY = 0.0f;
};
// Levels 1 to 3 (the third is never reached: the game is won at the second's target); null for
// any other.
const DriverLevel* PuzzleDriver_GetLevel(int level);

// The crossings a side for the level; 1 with a log line for a level that does not exist.
int GetTailleGrilleCarrefour(int level);
// The neighbour of a crossing of the current level along a heading; the same crossing, with a log
// line, for an unknown heading. A heading that leaves the grid gives an index off it.
int GetProchainCarrefour(int crossing, int direction);
// Whether the heading leads off the current level's grid (always, for a crossing off it).
bool PuzzleDriver_LeavesGrid(int crossing, int direction);
// The neighbour along the heading, or -1 when the heading leaves the grid.
int PuzzleDriver_Ahead(int crossing, int direction);
// 1 when `to` is `from`, 2 when it is one step clockwise, 0 when one step anticlockwise (and for
// the reverse, which no turn leads to).
int PuzzleDriver_TurnKind(int from, int to);
// The heading before a turn of that kind that ended on `after`.
int PuzzleDriver_HeadingBeforeTurn(int after, int kind);
// The first of north, east, south, west that neither reverses the heading nor leaves the grid;
// 0 when there is none.
int PuzzleDriver_FirstFreeDirection(int crossing, int heading);
// The next heading from the current one for the turn kind; the last turn kind in any case.
void PuzzleDriver_SetTurn(int kind);

// Builds the street table of a level (levels 1 to 3): for two neighbouring crossings 1 (east-west
// street) or 2 (north-south) when safe, negative when a block makes it deadly (-1 the block south
// of it, -2 north, -3 both; -4 the block west of it, -5 east, -6 both); 0 for any other pair.
void PuzzleDriver_BuildLinks(int level);
// The current level's street between two crossings; 0 for any pair off the grid or not built.
int PuzzleDriver_GetLink(int from, int to);

// Where crossing (row, column) lies on the current level's radar.
CVector2 PuzzleDriver_RadarPos(int crossing);

// Video names ("....bik") from the current level's grid: the street from a crossing along a
// heading, and the turns at a crossing reached along `before`.
const char* PuzzleDriver_GetStreetVideo(int crossing, int heading);
const char* PuzzleDriver_GetLeftTurnVideo(int crossing, int before);
const char* PuzzleDriver_GetRightTurnVideo(int crossing, int before);

// The sign sets laid over a video, in the order they are added.
struct DriverSigns {
  std::array<const char*, 6> names{};
  int count = 0;
  void Add(const char* name) {
    if (count < static_cast<int>(names.size())) names[static_cast<size_t>(count++)] = name;
  }
};
// The signs of the street from `crossing` to `ahead` along `heading`, and of a turn at `crossing`
// from heading `before` to `after`; `video` is the video's path (its name ends it).
DriverSigns PuzzleDriver_StreetSigns(int crossing, int ahead, int heading, std::string_view video);
DriverSigns PuzzleDriver_TurnSigns(int crossing, int before, int after, int kind, std::string_view video);
// Replaces the overlay sets by those signs.
void PuzzleDriver_AddStreetSigns(int crossing, int ahead, int heading, std::string_view video);
void PuzzleDriver_AddTurnSigns(int crossing, int before, int after, int kind, std::string_view video);

// Level start (a start pending) or arrival at the crossing ahead (the street video ended).
void GestionCarrefour();

// The countdown that holds the first street of a game: started by Start, stopped by the star
// button or when it runs out; it keeps the time left for a later Start.
void PuzzleDriver_TimerStart();
bool PuzzleDriver_TimerExpired();
void PuzzleDriver_TimerStop();

// The game's state, for tests and the benchmark.
struct DriverState {
  int level = 1;
  bool levelStartPending = true;
  bool loaded = false;
  int previousMode = 0;
  float startDelay = 5.0f;
  bool countdownRunning = false;
  double countdownStart = 0.0;
  bool started = false;
  bool directionChosen = false;
  bool onStreet = false;
  int crossing = 0;
  int heading = 0;
  int nextHeading = 0;
  int routePosition = 0;
  int lastTurnKind = kDriverStraight;
  bool helmet = false;
  bool won = false;
  CVector2 streetStart, streetEnd, car;
  // A video that would not open plays as this long over a cleared frame.
  bool videoMissing = false;
  double missingElapsed = 0.0;
  double missingClock = 0.0;
};
DriverState& PuzzleDriver_State();
// The seconds a video that does not open stands for.
inline constexpr double kDriverMissingVideoSeconds = 2.0;
