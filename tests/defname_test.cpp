/*
 * Checks the scenario's name table: a text of marked sections whose entries get an index by their
 * order and may carry comma-separated parameters. Most tests build a text with the fixture
 * writers, index it through Init and query it by section and name or index; the loading tests
 * write the file into the test folder and go through LoadDefNames instead. Both ways fill one
 * table shared by the whole program, so a lookup answers from the last text loaded and
 * DefName_Reset must follow each test. Fatal outcomes run in a child process, where the exit code
 * and the logged message are matched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ZorConfig.h"
#include "app/ZorMemory.h"
#include "scenario/DefName.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/DefNamesFile.h"
#include "tests/writers/ErrorsFile.h"

namespace {

using testsupport::ShellTest;

class DefNameTest : public ShellTest {
 protected:
  void TearDown() override {
    // The table is global, so it is dropped here while text_ still exists; otherwise the next test
    // would start with an index built over a destroyed string.
    DefName_Reset();
    ShellTest::TearDown();
  }
  // Indexes `text` held by the test (kept alive with its terminating NUL).
  bool Init(const std::string& text) {
    text_ = text;
    // size() leaves out the terminating NUL, but data() guarantees one right after the last
    // character.
    return DefName_Init(text_.data(), text_.size());
  }
  std::string text_;
};

std::string Table(const fixtures::DefNamesContent& c) { return fixtures::DefNamesText(c); }

TEST_F(DefNameTest, IndicesFollowFileOrderAndNamesMatchInAnyCase) {
  fixtures::DefNamesContent c;
  // Four entries come out of six lines: GUIDE 0, GARDE 1, DOOR 2 and DOOR_2 3. Leading spaces and
  // tabs are not part of a name.
  c.sections[kDefPersonnages] = {"  Guide", "", "// commentaire", "\tgarde", "DOOR", "DOOR_2"};
  c.sections[kDefVariables] = {"CLICPERSO", "FLAG"};
  c.sections[kDefObjets] = {"RIEN", "KEY, 12, 7", "LAMPE"};
  ASSERT_TRUE(Init(Table(c)));
  EXPECT_EQ(DefName_GetIdName(kDefPersonnages, "guide"), 0);
  EXPECT_EQ(DefName_GetIdName(kDefPersonnages, "GARDE"), 1);
  // Only the leading identifier characters count; DOOR does not match DOOR_2.
  EXPECT_EQ(DefName_GetIdName(kDefPersonnages, "DOOR_2)"), 3);
  EXPECT_EQ(DefName_GetIdName(kDefPersonnages, "door"), 2);
  EXPECT_EQ(DefName_GetIdName(kDefVariables, "clicperso"), 0);
  int count = 0;
  // Null is passed for the two results not wanted here; only the count is filled in.
  DefName_GetSection(kDefPersonnages, nullptr, nullptr, &count);
  EXPECT_EQ(count, 4);  // the blank and the comment line are no entries
  char name[kDefNameBufferSize];
  EXPECT_STREQ(DefName_GetNameFromId(name, kDefPersonnages, 1), "GARDE");
  // The walk hands out the upper-cased names in order, then the empty name.
  DefName_FindFirst(kDefPersonnages, name);
  std::string walked = name;
  // The separator is put before each later name, so the first one is taken outside the loop; the
  // empty name ends the walk.
  for (DefName_FindNext(name); name[0]; DefName_FindNext(name)) walked += std::string(",") + name;
  EXPECT_EQ(walked, "GUIDE,GARDE,DOOR,DOOR_2");
}

TEST_F(DefNameTest, ParametersAndTheirCopies) {
  fixtures::DefNamesContent c;
  // LONG's parameter has 40 characters (26 letters, 10 digits, 4 letters), chosen to overflow the
  // 32-byte buffer below and fit the 64-byte one.
  c.sections[kDefObjets] = {"RIEN", "KEY, 12, 7", "LONG,abcdefghijklmnopqrstuvwxyz0123456789ABCD"};
  c.sections[kDefSons] = {"SON, porte.wav  // commentaire"};
  ASSERT_TRUE(Init(Table(c)));
  // Parameters are numbered from 1, the name itself not counting. The result points at the
  // parameter's text, which DefName_ParamText cuts out: "12" without the comma or the 7 behind it.
  const char* p1 = DefName_GetParam(kDefObjets, "KEY", 1);
  const char* p2 = DefName_GetParam(kDefObjets, "key", 2);
  EXPECT_EQ(DefName_ParamText(p1), "12");
  EXPECT_EQ(DefName_ParamText(p2), "7");
  EXPECT_EQ(DefName_GetParam(kDefObjets, "KEY", 3), nullptr);
  EXPECT_EQ(DefName_GetParamInt(kDefObjets, "KEY"), 12);
  // An entry without parameters reads as 0, so the integer form cannot tell it from a parameter
  // that is really 0.
  EXPECT_EQ(DefName_GetParamInt(kDefObjets, "RIEN"), 0);
  EXPECT_EQ(DefName_GetParamIntFromId(kDefObjets, 1), 12);
  EXPECT_EQ(DefName_ParamText(DefName_GetParamFromId(kDefSons, 0, 1)), "porte.wav");

  ZorConfig_Get().logFile = true;
  char small[32];
  // Of the 40 characters 31 are kept and the 32nd byte takes the NUL; the cut is logged and the
  // program goes on.
  DefName_CopyParam(small, DefName_GetParam(kDefObjets, "LONG", 1), sizeof small);
  EXPECT_EQ(std::string(small), std::string("abcdefghijklmnopqrstuvwxyz0123456789ABCD").substr(0, 31));
  EXPECT_TRUE(Logged("<<< erreur : DefName_CopyParam() : dest_lenght overflow >>>"));
  char unlimited[64];
  // A destination size of 0 means no limit, so the caller must supply the room: here 40 characters
  // and the NUL in 64 bytes.
  DefName_CopyParam(unlimited, DefName_GetParam(kDefObjets, "LONG", 1), 0);
  EXPECT_EQ(std::string(unlimited), "abcdefghijklmnopqrstuvwxyz0123456789ABCD");
  DefName_CopyParam(unlimited, nullptr, 0);
  EXPECT_TRUE(Logged("<<< erreur : DefName_CopyParam(NULL) >>>"));
}

TEST_F(DefNameTest, CoolLookupGivesZeroForAMissingName) {
  fixtures::DefNamesContent c;
  c.sections[kDefObjets] = {"PREMIER", "SECOND"};
  ASSERT_TRUE(Init(Table(c)));
  EXPECT_EQ(DefName_GetIdNameCool(kDefObjets, "PREMIER"), 0);
  // The same 0 as for PREMIER above: a missing name and the first entry look alike here.
  // DefName_Find below is the call that separates them.
  EXPECT_EQ(DefName_GetIdNameCool(kDefObjets, "ABSENT"), 0);
  EXPECT_EQ(DefName_GetIdNameCool(kDefObjets, "second"), 1);
  // Starts at a value no entry has, so the 0 checked at the end must have been written by
  // DefName_Find.
  int index = -1;
  EXPECT_FALSE(DefName_Find(kDefObjets, "ABSENT", &index));
  EXPECT_TRUE(DefName_Find(kDefObjets, "PREMIER", &index));
  EXPECT_EQ(index, 0);
}

TEST_F(DefNameTest, CompareNameWantsTheWholeIdentifier) {
  EXPECT_TRUE(DefName_CompareName("door_2)", "DOOR_2", 6));
  // The first four characters agree, but the identifier goes on with "_2", so equal text over the
  // given length is not enough.
  EXPECT_FALSE(DefName_CompareName("DOOR", "DOOR_2", 4));
  EXPECT_FALSE(DefName_CompareName("DOO", "DOOR", 4));
}

TEST_F(DefNameTest, TableLayouts) {
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"marker in lower case is no header: nothing is in a section",
       "#personnages#\r\nA\r\n#END_OF_FILE#\r\n", true},
      {"file ending right after the end marker", "#OBJETS#\r\nA\r\n#END_OF_FILE#", true},
      {"nothing after the end marker's line", "#OBJETS#\r\nA\r\n#END_OF_FILE#\r\n", true},
      {"LF line ends and blank LF lines", "#OBJETS#\n\nA\n\n#END_OF_FILE#\n", true},
      {"text before the first header", "bonjour\r\n#OBJETS#\r\nA\r\n#END_OF_FILE#\r\n", true},
      {"no end marker", "#OBJETS#\r\nA\r\n", false},
      {"NUL before the end marker", std::string("#OBJETS#\r\nA\0\r\n#END_OF_FILE#\r\n", 26), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Init(c.text), c.loads) << c.what;
    // Done after refused texts as well, so each case starts without a table.
    DefName_Reset();
  }
  ASSERT_TRUE(Init("#personnages#\r\nA\r\n#END_OF_FILE#\r\n"));
  // Preset to -1 so that a count of 0 proves the call wrote it.
  int lowerCount = -1;
  DefName_GetSection(kDefPersonnages, nullptr, nullptr, &lowerCount);
  EXPECT_EQ(lowerCount, 0);
  // A blank line ended by LF alone is no entry, so indices do not drift.
  ASSERT_TRUE(Init("#OBJETS#\n\nA\n\nB\n#END_OF_FILE#\n"));
  int count = 0;
  DefName_GetSection(kDefObjets, nullptr, nullptr, &count);
  EXPECT_EQ(count, 2);
  // Were the blank lines counted, A would be 1 and B 3.
  EXPECT_EQ(DefName_GetIdName(kDefObjets, "B"), 1);
}

TEST_F(DefNameTest, NamesOfThirtyOneCharactersAreAccepted) {
  const std::string name31(31, 'N');
  fixtures::DefNamesContent c;
  c.sections[kDefZonesClic] = {name31};
  ASSERT_TRUE(Init(Table(c)));
  EXPECT_EQ(DefName_GetIdName(kDefZonesClic, name31), 0);
}

TEST_F(DefNameTest, LoadReadsTheScenarioFolderAndCountsVariables) {
  ZorMain_SetEdition("DVD");
  Write("Datas/scenar/defnames.con", Table(fixtures::SampleDefNames()));
  // Taken before loading, so the test measures only the difference: LoadDefNames keeps one block
  // alive for the table and DefName_Reset gives it back.
  const auto before = ZorMemory_GetCounts();
  LoadDefNames();
  EXPECT_EQ(ZorMemory_GetCounts().liveBlocks, before.liveBlocks + 1);
  int count = 0;
  DefName_GetSection(kDefVariables, nullptr, nullptr, &count);
  EXPECT_EQ(count, static_cast<int>(fixtures::SampleDefNames().sections[kDefVariables].size()));
  EXPECT_EQ(DefName_GetIdName(kDefPuzzles, "PUZ_TRON"), 3);
  DefName_Reset();
  EXPECT_EQ(ZorMemory_GetCounts().liveBlocks, before.liveBlocks);
}

// Fatal cases: each ends the program (code 1) after logging its detail.
class DefNameDeathTest : public DefNameTest {
 protected:
  void SetUp() override {
    DefNameTest::SetUp();
    // In this style the child starts the test program afresh and runs the test again up to the
    // statement under test, so the tables and files prepared before it exist there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZorConfig_Get().logFile = true;
    SetDebugLineSink(nullptr);
    ZorMain_SetEdition("DVD");
    Write("Datas/loc/text/Errors.txt", fixtures::ErrorsFileText(fixtures::SampleErrorEntries("fra")));
  }
};

TEST_F(DefNameDeathTest, LookupFailures) {
  fixtures::DefNamesContent c;
  // The "#" line is neither a known header nor a name; it stands in the middle to show what
  // becomes of the entry behind it.
  c.sections[kDefPersonnages] = {"GUIDE", "#pas un marqueur", "APRES"};
  // "=?" starts with a character no name can have. The search for ABSENT passes CLE, then stops
  // fatally on it.
  c.sections[kDefObjets] = {"CLE", "=?"};
  ASSERT_TRUE(Init(Table(c)));
  const std::string name32(32, 'N');
  struct Case {
    // A plain function pointer, so the lambdas cannot capture; the overlong name is handed in as
    // the argument instead.
    void (*run)(const std::string&);
    std::string expected;
  };
  const Case cases[] = {
      {[](const std::string&) { DefName_GetIdName(kDefPersonnages, "INCONNU"); },
       "DefName_GetIdName: Nom de #PERSONNAGES# inconnu:INCONNU"},
      // The names after a "#" line cannot be found, though the loader counted them.
      {[](const std::string&) { DefName_GetIdName(kDefPersonnages, "APRES"); },
       "DefName_GetIdName: Nom de #PERSONNAGES# inconnu:APRES"},
      {[](const std::string&) { DefName_GetIdName(kDefPersonnages, "-1)"); },
       "DefName_GetIdName: nom #PERSONNAGES# name_rech_size=0 : -1\\)"},
      {[](const std::string& n) { DefName_GetIdName(kDefPersonnages, n); },
       "DefName_GetIdName: nom #PERSONNAGES# trop long : N{32}"},
      {[](const std::string& n) { DefName_GetIdNameCool(kDefPersonnages, n); },
       "DefName_GetIdNameCool: nom #PERSONNAGES# trop long"},
      {[](const std::string&) { DefName_GetParam(kDefPersonnages, "ABSENT", 1); },
       "DefName_GetParam: Nom de #PERSONNAGES# inconnu:ABSENT"},
      {[](const std::string&) { DefName_GetParam(kDefPersonnages, "", 1); },
       "DefName_GetParam: nom #PERSONNAGES# name_rech_size=0"},
      // An empty section: every look-up, the forgiving one too.
      {[](const std::string&) { DefName_GetIdNameCool(kDefSujets, "X"); }, "DefName_FindFirst : p=NULL"},
      {[](const std::string&) { DefName_GetIdName(kDefObjets, "ABSENT"); },
       "DefName_FindNext\\(\\) : caractere non reconnu : ="},
      {[](const std::string&) {
         // Index 5 lies past the section's three lines, so the call ends the process before the
         // buffer is read.
         char name[kDefNameBufferSize];
         DefName_GetNameFromId(name, kDefPersonnages, 5);
       },
       "DefName_GetNameFromId : Depassement #PERSONNAGES#"},
  };
  for (const Case& k : cases)
    EXPECT_EXIT(k.run(name32), testing::ExitedWithCode(1), k.expected) << k.expected;
}

TEST_F(DefNameDeathTest, LoadFailures) {
  // Must come first, while no table has been written to the folder yet.
  EXPECT_EXIT(LoadDefNames(), testing::ExitedWithCode(1),
              "<<< ERREUR : LoadDefNames\\(\\): fichier DEFNAMES introuvable: Datas\\\\scenar\\\\defnames.con >>>");
  Write("Datas/scenar/defnames.con", "#OBJETS#\r\nA\r\n");
  EXPECT_EXIT(LoadDefNames(), testing::ExitedWithCode(1),
              "<<< ERREUR : LoadDefNames\\(\\): ERREUR dans <Datas\\\\scenar\\\\defnames.con> : pas de ligne "
              "#END_OF_FILE# avant la fin du fichier >>>");
  fixtures::DefNamesContent c;
  // V0 to V300 make 301 variables, one over the limit; the resize below leaves V0 to V299, which
  // load.
  for (int i = 0; i < 301; ++i) c.sections[kDefVariables].push_back("V" + std::to_string(i));
  Write("Datas/scenar/defnames.con", Table(c));
  EXPECT_EXIT(LoadDefNames(), testing::ExitedWithCode(1),
              "<<< ERREUR : LoadDefNames\\(\\): Trop de Variables dans <Datas\\\\scenar\\\\defnames.con> : 301, au "
              "plus 300 >>>");
  c.sections[kDefVariables].resize(300);
  Write("Datas/scenar/defnames.con", Table(c));
  // A successful load returns, so the child has to exit by itself; code 0 tells this from the
  // fatal code 1.
  EXPECT_EXIT({ LoadDefNames(); std::exit(0); }, testing::ExitedWithCode(0), "");
  Write("Datas/scenar/defnames.con", "#OBJETS#\r\n" + std::string(32, 'L') + "\r\n#END_OF_FILE#\r\n");
  EXPECT_EXIT(LoadDefNames(), testing::ExitedWithCode(1),
              "DefName_Init: nom #OBJETS# trop long : L{32}");
}

// The table's cap: a table of exactly the cap loads; one byte more, or a file padded with a sparse
// tail to 2 GiB or past it, is refused before its body is read, in one message naming the file,
// its whole size and the cap.
TEST_F(DefNameDeathTest, TableCap) {
  fixtures::DefNamesContent c;
  c.sections[kDefObjets] = {"RIEN", "CLE"};
  std::string text = Table(c);
  // The 5 taken off are "// " and the line end, so the inserted line is exactly as long as the
  // room left under the cap.
  const std::string comment = "// " + std::string(kDefNamesMaxBytes - text.size() - 5, 'x') + "\r\n";
  // Put ahead of CLE, so finding CLE shows that the text was read beyond the padding; as a comment
  // it leaves CLE at index 1.
  text.insert(text.find("CLE"), comment);
  ASSERT_EQ(text.size(), kDefNamesMaxBytes);
  Write("Datas/scenar/defnames.con", text);
  // Three outcomes stay distinct: 0 when CLE has index 1, 2 when the table loads but gives another
  // index, 1 when the load is refused.
  EXPECT_EXIT(
      {
        LoadDefNames();
        std::exit(DefName_GetIdName(kDefObjets, "CLE") == 1 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  const std::string path = folder_.Path() + "/Datas/scenar/defnames.con";
  const std::string refused = "<<< ERREUR : LoadDefNames\\(\\): fichier Datas\\\\scenar\\\\defnames.con refuse : ";
  // The last size, 3221225472, does not fit a signed 32-bit integer, so the message proves the
  // size is carried in a wider type.
  for (const uint64_t size : {uint64_t{kDefNamesMaxBytes} + 1, uint64_t{2147483647}, uint64_t{3} << 30}) {
    SCOPED_TRACE(size);
    // Growing the file this way fills it with zeros and writes no body, which keeps gigabyte sizes
    // cheap where the file system supports sparse files.
    std::filesystem::resize_file(path, size);
    EXPECT_EXIT(LoadDefNames(), testing::ExitedWithCode(1),
                refused + std::to_string(size) + " octets, au plus " + std::to_string(kDefNamesMaxBytes) + "\\.");
  }
}

}  // namespace
