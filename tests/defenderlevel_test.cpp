// The shooter's level file: sections and their blocks, defaults, the god's interval in
// milliseconds, comments, line ends, unfinished blocks and numbers that are not finite.
#include <gtest/gtest.h>

#include <string>

#include "app/ZorConfig.h"
#include "minigames/PuzzleDefender.h"
#include "minigames/PuzzleDefenderLevel.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/DefenderLevelFile.h"

namespace {

using fixtures::DefenderBlock;

// The parser works on a local CString copy and on a level fresh from its constructor, so a value
// that the text leaves out shows the default and nothing carries over between two calls.
DefenderLevel Parse(const std::string& text) {
  DefenderLevel level;
  CString s(text);
  PuzzleDefender_ParseLevel(s, level, "test.ini");
  return level;
}

// For the tests that count logged lines or load the level from disk. The tests that only turn a
// text into a level call Parse and need no folder.
class DefenderLevelTest : public testsupport::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ZorConfig_Get().logFile = true;
  }
  // This is the path that PuzzleDefender_LoadLevel opens, below the test's own folder, so a test
  // must write here before it calls the loader.
  void WriteLevel(const std::string& text) { Write("Datas/puzzles/level_01.ini", text); }
};

// The same blocks are written in four forms, CRLF or LF, with and without comments, and must give
// equal levels. Exact comparison of floats holds because values such as 2.5 and 1.5 have an exact
// binary form.
TEST(DefenderLevelParse, SampleReadsTheSameWithEveryLineEndAndComments) {
  for (bool crlf : {true, false}) {
    for (bool comments : {true, false}) {
      SCOPED_TRACE(testing::Message() << "crlf " << crlf << " comments " << comments);
      const DefenderLevel level =
          Parse(fixtures::DefenderLevelText(fixtures::SampleDefenderLevel(), {crlf, comments}));
      // The sizes are asserted, not just expected: the checks below index into these lists and
      // would read past their end if an entry were lost.
      ASSERT_EQ(level.deviants.size(), 5u);
      ASSERT_EQ(level.energies.size(), 2u);
      ASSERT_EQ(level.powerUps.size(), 3u);
      EXPECT_EQ(level.deviants[0].x, 900.0f);
      EXPECT_EQ(level.deviants[0].y, 470.0f);
      EXPECT_EQ(level.deviants[0].vitesseAnim, 10.0f);
      EXPECT_EQ(level.deviants[0].intervalleTir, 2.5f);
      EXPECT_EQ(level.deviants[0].probabilite, 50);
      EXPECT_EQ(level.deviants[4].x, 4600.0f);
      EXPECT_EQ(level.energies[1].x, 4200.0f);
      EXPECT_EQ(level.powerUps[0].type, kDefenderLife);
      EXPECT_EQ(level.powerUps[1].type, kDefenderBombe);
      EXPECT_EQ(level.powerUps[2].type, kDefenderMegaBombe);
      EXPECT_EQ(level.dieux[kDefenderKama].x, 3220.0f);
      EXPECT_EQ(level.dieux[kDefenderKama].intervalleTir, 1.5f);
      EXPECT_EQ(level.dieux[kDefenderZanat].intervalleTir, 1.0f);
      EXPECT_EQ(level.dieux[kDefenderEnna].probabilite, 60);
    }
  }
}

// The first block moves fields off their defaults and the second is empty, so a value leaking from
// one block into the next would show in the second. "[Tresor]" is no known section, and its Pos
// must not reach an item.
TEST(DefenderLevelParse, EachBlockStartsFromTheDefaultsAndTheLastValueWins) {
  const DefenderLevel level = Parse(fixtures::DefenderLevelText({
      {"[Deviant]", {"Pos 1 2", "Frames 4", "VitesseAnim 3", "IntervalleTir 9", "TempsDernierTir 1",
                     "Probabilite 7", "Frame 2", "Pos 5 6"}},
      {"[Deviant]", {}},
      {"[PowerUp]", {"Pos 8 9", "Type MegaBombe", "Type Bouclier"}},
      {"[PowerUp]", {"Type Life", "Type Bombe"}},
      {"[PowerUp]", {}},
      {"[Energie]", {"IntervalleTir 5", "Type Life", "Probabilite 1", "Frames 3"}},
      {"[Tresor]", {"Pos 1 1"}},
  }));
  ASSERT_EQ(level.deviants.size(), 2u);
  const DefenderDeviant& a = level.deviants[0];
  // "Pos 1 2" is read first, then "Pos 5 6" in the same block replaces both numbers.
  EXPECT_EQ(a.x, 5.0f);
  EXPECT_EQ(a.y, 6.0f);
  // "Frame" is the beginning of "Frames", yet the two are separate keys: "Frames 4" goes to frames
  // and "Frame 2" to frame, and neither may overwrite the other.
  EXPECT_EQ(a.frame, 2.0f);
  EXPECT_EQ(a.frames, 4);
  EXPECT_EQ(a.vitesseAnim, 3.0f);
  EXPECT_EQ(a.intervalleTir, 9.0f);
  EXPECT_EQ(a.tempsDernierTir, 1.0f);
  EXPECT_EQ(a.probabilite, 7);
  EXPECT_EQ(a.state, 0);
  const DefenderDeviant& b = level.deviants[1];
  EXPECT_EQ(b.x, 0.0f);
  EXPECT_EQ(b.frames, 1);
  EXPECT_EQ(b.vitesseAnim, 15.0f);
  EXPECT_EQ(b.intervalleTir, 2.0f);
  EXPECT_EQ(b.probabilite, 100);
  ASSERT_EQ(level.powerUps.size(), 3u);
  EXPECT_EQ(level.powerUps[0].type, kDefenderMegaBombe);  // an unknown word leaves the kind
  EXPECT_EQ(level.powerUps[1].type, kDefenderBombe);
  EXPECT_EQ(level.powerUps[2].type, kDefenderBombe);  // no Type line
  // A power-up starts with 0 frames where a deviant starts with 1, so the defaults belong to the
  // kind of item.
  EXPECT_EQ(level.powerUps[2].frames, 0);
  ASSERT_EQ(level.energies.size(), 1u);
  EXPECT_EQ(level.energies[0].frames, 3);  // the keys of other sections were ignored
}

// A key without its number is not the same as a missing key: "Frames" alone turns the default 1
// into 0, "VitesseAnim" alone turns 15 into 0, and a god's bare "IntervalleTir" turns 2 into 0.
TEST(DefenderLevelParse, MissingValuesReadAsZero) {
  const DefenderLevel level = Parse(fixtures::DefenderLevelText({
      {"[Deviant]", {"Pos 12", "Frames", "VitesseAnim", "Probabilite"}},
      {"[Dieu] KAMA", {"Pos", "IntervalleTir"}},
  }));
  ASSERT_EQ(level.deviants.size(), 1u);
  EXPECT_EQ(level.deviants[0].x, 12.0f);
  EXPECT_EQ(level.deviants[0].y, 0.0f);
  EXPECT_EQ(level.deviants[0].frames, 0);
  EXPECT_EQ(level.deviants[0].vitesseAnim, 0.0f);
  EXPECT_EQ(level.deviants[0].probabilite, 0);
  EXPECT_EQ(level.dieux[kDefenderKama].intervalleTir, 0.0f);
}

// Only the god's interval is divided by 1000: 1500 becomes 1.5 there and stays 1500 for a deviant,
// while the god's "TempsDernierTir 0.5" is kept as written. KAMA has no block here and keeps the
// default of 2.
TEST(DefenderLevelParse, GodIntervalIsInMilliseconds) {
  const DefenderLevel level = Parse(fixtures::DefenderLevelText({
      {"[Dieu] ENNA", {"IntervalleTir 1500", "Pos 10 20", "TempsDernierTir 0.5", "Probabilite 30", "Frames 9"}},
      {"[Deviant]", {"IntervalleTir 1500"}},
  }));
  const DefenderDieu& enna = level.dieux[kDefenderEnna];
  EXPECT_EQ(enna.intervalleTir, 1.5f);
  EXPECT_EQ(enna.x, 10.0f);
  EXPECT_EQ(enna.y, 20.0f);
  EXPECT_EQ(enna.tempsDernierTir, 0.5f);
  EXPECT_EQ(enna.probabilite, 30);
  EXPECT_EQ(level.deviants.at(0).intervalleTir, 1500.0f);
  EXPECT_EQ(level.dieux[kDefenderKama].intervalleTir, 2.0f);
}

TEST(DefenderLevelParse, UnknownGodReadsNoBlock) {
  // Its lines, its "[End]" included, are taken one by one and ignored; a section named inside it
  // still starts its own block.
  const DefenderLevel level = Parse(
      "[Dieu] THOR\r\nPos 5 5\r\nIntervalleTir 100\r\n[End]\r\n[Dieu]\r\nPos 7 7\r\n[End]\r\n"
      "[Energie]\r\nPos 3 4\r\n[End]\r\n");
  // If a block had gone to some god by mistake, its x would be 5 or 7, or its interval 0.1 from
  // the 100 in the text.
  for (const DefenderDieu& god : level.dieux) {
    EXPECT_EQ(god.x, 0.0f);
    EXPECT_EQ(god.intervalleTir, 2.0f);
  }
  ASSERT_EQ(level.energies.size(), 1u);
  EXPECT_EQ(level.energies[0].x, 3.0f);
}

TEST(DefenderLevelParse, CommentsBlankLinesAndTheExactEndLine) {
  // A commented Pos changes nothing; "[End]" with trailing blanks is no end, one with leading
  // blanks is.
  const DefenderLevel level = Parse(
      "' header\n\n[Deviant]\n'Pos 9 9\n\n   \nFrames 2\n[End]  \nPos 4 4\n  [End]\n"
      "[Deviant] trailing words\nPos 1 1\n[End]\n");
  // Two deviants show that the indented "[End]" closed the first block, and that words after a
  // section's name do not stop it from opening a block.
  ASSERT_EQ(level.deviants.size(), 2u);
  EXPECT_EQ(level.deviants[0].x, 4.0f);
  EXPECT_EQ(level.deviants[0].frames, 2);
  EXPECT_EQ(level.deviants[1].x, 1.0f);
}

TEST(DefenderLevelParse, BlockWithoutEndStopsAtTheEndOfTheTextAndIsKept) {
  std::vector<DefenderBlock> blocks = {fixtures::DeviantBlock(10, 20), fixtures::PowerUpBlock(30, 40, "Life")};
  // The open block has to be the last one: without its "[End]" it runs on to the end of the text
  // and would take in the lines of a block after it.
  blocks.back().end = false;
  for (bool crlf : {true, false}) {
    const DefenderLevel level = Parse(fixtures::DefenderLevelText(blocks, {crlf, true}));
    ASSERT_EQ(level.deviants.size(), 1u);
    ASSERT_EQ(level.powerUps.size(), 1u);
    EXPECT_EQ(level.powerUps[0].x, 30.0f);
    EXPECT_EQ(level.powerUps[0].type, kDefenderLife);
  }
  // The last line without its line end.
  const DefenderLevel bare = Parse("[Energie]\r\nPos 6 7");
  ASSERT_EQ(bare.energies.size(), 1u);
  EXPECT_EQ(bare.energies[0].y, 7.0f);
  EXPECT_TRUE(Parse("").deviants.empty());
}

// 1e999 is too large even for a double, while -1e50 and 1e40 fit a double but not a float, whose
// limit is about 3.4e38. Each number is judged alone: x keeps its default and y still reads 5.
TEST_F(DefenderLevelTest, NumbersThatAreNotFiniteKeepTheDefaultWithOneWarning) {
  DefenderLevel level;
  CString text(std::string("[Deviant]\r\nPos 1e999 5\r\nVitesseAnim -1e50\r\n[End]\r\n[Dieu] ZANAT\r\n"
                           "IntervalleTir 1e40\r\n[End]\r\n"));
  PuzzleDefender_ParseLevel(text, level, "level_01.ini");
  ASSERT_EQ(level.deviants.size(), 1u);
  EXPECT_EQ(level.deviants[0].x, 0.0f);
  EXPECT_EQ(level.deviants[0].y, 5.0f);
  EXPECT_EQ(level.deviants[0].vitesseAnim, 15.0f);
  // 1e40 divided by 1000 is 1e37, which a float can hold, so the default stays only because the
  // number is refused before it is turned into seconds.
  EXPECT_EQ(level.dieux[kDefenderZanat].intervalleTir, 2.0f);
  int warnings = 0;
  for (const std::string& line : testsupport::CapturedLines())
    if (line.find("valeur non finie") != std::string::npos) ++warnings;
  // One warning for each refused number: the Pos, the VitesseAnim and the god's interval.
  EXPECT_EQ(warnings, 3);
}

TEST_F(DefenderLevelTest, LoadingEmptiesTheLevelResetsTheGodsAndReadsTheFileAgain) {
  WriteLevel(fixtures::DefenderLevelText(fixtures::SampleDefenderLevel()));
  // A reference to the shared level that the loader fills, so the changes made below are what the
  // next loading finds.
  DefenderLevel& level = PuzzleDefender_Level();
  PuzzleDefender_LoadLevel();
  ASSERT_EQ(level.deviants.size(), 5u);
  // Play changes everything; a second loading gives the same level again.
  level.deviants[0].state = 2;
  level.deviants.pop_back();
  level.powerUps.clear();
  PuzzleDefender_State().scrollSpeed = 0.0f;
  PuzzleDefender_State().terrainScreens = 2;
  for (DefenderDieu& god : level.dieux) {
    god.life = 0.0f;
    god.fight = true;
    god.attractor = {3.0f, 4.0f, 5.0f};
  }
  PuzzleDefender_LoadLevel();
  // Four deviants were left after the pop_back; a loader that added to the list without emptying
  // it would give nine.
  EXPECT_EQ(level.deviants.size(), 5u);
  EXPECT_EQ(level.deviants[0].state, 0);
  EXPECT_EQ(level.powerUps.size(), 3u);
  EXPECT_EQ(PuzzleDefender_State().scrollSpeed, 40.0f);
  EXPECT_EQ(PuzzleDefender_State().terrainScreens, 8);
  for (const DefenderDieu& god : level.dieux) {
    EXPECT_EQ(god.life, 100.0f);
    EXPECT_FALSE(god.fight);
    EXPECT_EQ(god.attractor[0], 0.01f);
    EXPECT_EQ(god.attractor[1], 0.0f);
  }
  // Without the file the lists stay empty and the gods keep their settings.
  std::filesystem::remove(folder_.Path() + "/Datas/puzzles/level_01.ini");
  PuzzleDefender_LoadLevel();
  EXPECT_TRUE(level.deviants.empty());
  EXPECT_TRUE(level.energies.empty());
  // The position and the 1.5 come from the earlier loading, not from the defaults, where the
  // interval is 2: without a file the lists are emptied but these settings are not.
  EXPECT_EQ(level.dieux[kDefenderKama].x, 3220.0f);
  EXPECT_EQ(level.dieux[kDefenderKama].intervalleTir, 1.5f);
}

}  // namespace

namespace {

using testsupport::CountLogged;

}  // namespace

// Each kind of item keeps at most 32,768 entries (every frame walks them all), the rest left out
// with one warning; the file is read when it is at most 12 MB. The largest kept beside the
// smallest refused, for both.
TEST_F(DefenderLevelTest, ItemsAndBytesAreCapped) {
  // Builds a text with the given number of blocks of each kind, all deviants before all energies.
  const auto level = [](size_t deviants, size_t energies) {
    std::vector<DefenderBlock> blocks;
    for (size_t i = 0; i < deviants; ++i) blocks.push_back(fixtures::DeviantBlock(static_cast<float>(i), 1.0f));
    for (size_t i = 0; i < energies; ++i) blocks.push_back(fixtures::EnergieBlock(static_cast<float>(i), 2.0f));
    return fixtures::DefenderLevelText(blocks);
  };
  struct Count {
    const char* name;
    // kept is the number for each kind, leftOut the sum over both: 32,769 of each leaves out one
    // deviant and one energy, so 2.
    size_t deviants, energies, kept, leftOut;
  } counts[] = {
      {"at the cap", 32768, 32768, 32768, 0},
      {"one past it of each kind", 32769, 32769, 32768, 2},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.name);
    // The captured lines pile up from one case to the next, so they are cleared to let each count
    // stand for its own case.
    testsupport::CapturedLines().clear();
    DefenderLevel parsed;
    CString text(level(c.deviants, c.energies));
    PuzzleDefender_ParseLevel(text, parsed, "level_01.ini");
    EXPECT_EQ(parsed.deviants.size(), c.kept);
    EXPECT_EQ(parsed.energies.size(), c.kept);
    // Both kinds went past the cap, yet a single line tells of it and gives the total.
    EXPECT_EQ(CountLogged("objets ignores"), c.leftOut == 0 ? 0u : 1u);
    if (c.leftOut != 0) {
      EXPECT_EQ(CountLogged(std::to_string(c.leftOut) + " objets ignores, au plus 32768"), 1u);
    }
  }
  // A comment pads the sample's level to the byte cap, then one byte past it.
  const std::string sample = fixtures::DefenderLevelText(fixtures::SampleDefenderLevel());
  const size_t cap = size_t{12} << 20;
  for (const size_t size : {cap, cap + 1}) {
    SCOPED_TRACE(size);
    testsupport::CapturedLines().clear();
    // The 3 taken off are the quote that opens the comment and the two characters of the line end,
    // so the file has exactly the wanted size: 12,582,912 bytes, then 12,582,913.
    WriteLevel(sample + "'" + std::string(size - sample.size() - 3, 'x') + "\r\n");
    PuzzleDefender_LoadLevel();
    // The order of the sizes matters: the first loading leaves 5 deviants, so 0 after the second
    // shows that a refused file also empties the list.
    EXPECT_EQ(PuzzleDefender_Level().deviants.size(), size == cap ? 5u : 0u);
    EXPECT_EQ(CountLogged("au plus " + std::to_string(cap)), size == cap ? 0u : 1u);
  }
}
