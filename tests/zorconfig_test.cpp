/*
 * Tests how the settings in Datas/Zorvania4.cfg are reset to defaults, parsed, written and read
 * back. The settings live in one program-wide object that ZorConfig_Get returns, while the
 * languages and the edition are held behind the ZorMain calls, so a test often has to set or check
 * both. Reading a file puts the defaults back first and then applies its lines; writing leaves out
 * most settings that still have their default value. The writer also folds in play time from the
 * backend clock and takes size, format and smoothing from an open display. Later tests cover
 * failed writes, links and folder case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorConfig.h"
#include "app/ZorDisplay.h"
#include "app/ZorFile.h"
#include "app/ZorMain.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/OutsideLink.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/ConfigFile.h"

namespace {

using fixtures::ConfigFileText;
using testsupport::ShellTest;

class ZorConfigTest : public ShellTest {
 protected:
  // A read-only view of the same live object that ZorConfig_Get returns, so it shows each change
  // at once and is no snapshot.
  const ZorConfigSettings& S() const { return ZorConfig_Get(); }
  // The text the writer produces with everything at its default.
  static std::string DefaultText() {
    // The 768 holds for an empty edition; with "DVD" the default would be 1024.
    return "WarpRes\t\t= 768\r\nTime\t\t0 0 0 0 0\r\nPuzzles\t\t0 0 0 0 0 0 0 0\r\n";
  }
};

TEST_F(ZorConfigTest, MissingOrEmptyFileKeepsTheDefaults) {
  // Values unlike the defaults are planted first, so that the checks below can tell a real reset
  // from settings nobody touched.
  ZorConfig_Get().sfxVolume = 3;
  ZorMain_SetVoiceLanguage("fra");
  ZorMain_SetSubtitleLanguage("deu");
  ZorMain_SetEdition("DVD");
  ZorConfig_MainRead();
  EXPECT_EQ(S().sfxVolume, 99);
  // Both languages are settings too: empty, with no folder.
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "");
  EXPECT_STREQ(ZorMain_GetVoiceLanguageFolder().c_str(), "");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguage().c_str(), "");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguageFolder().c_str(), "");
  // The edition is not: the face size still follows it.
  EXPECT_STREQ(ZorMain_GetEdition().c_str(), "DVD");
  // 1024 and not 768, because the edition "DVD" set above outlives the reset and picks the
  // default.
  EXPECT_EQ(S().warpRes, 1024);
  // The edition has to be cleared before the next read, or warpRes would come out as 1024 again
  // below.
  ZorMain_SetEdition("");
  Write("Datas/Zorvania4.cfg", "");
  ZorConfig_MainRead();
  EXPECT_EQ(S().width, 1024);
  EXPECT_EQ(S().height, 768);
  EXPECT_EQ(S().pixelFormat, CPixelFormat(PixelFormatId::R5G6B5));
  EXPECT_TRUE(S().fullScreen);
  EXPECT_STREQ(S().install.c_str(), "NORM");
  EXPECT_EQ(S().warpRes, 768);
  EXPECT_TRUE(S().smooth && S().cursor && S().subTitleOn);
  EXPECT_FALSE(S().invertMouseY || S().logFile || S().humeur || S().superCine);
  EXPECT_EQ(S().globalVolume, 99.0f);
  EXPECT_EQ(S().musicVolume1, 99.0f);
  EXPECT_EQ(S().voicesVolume, 99);
}

TEST_F(ZorConfigTest, DefaultWarpResFollowsTheEdition) {
  const std::pair<const char*, int> cases[] = {{"", 768}, {"FLA", 768}, {"CD", 768}, {"DVD", 1024}};
  for (const auto& [edition, res] : cases) {
    // The edition must be set before the defaults are, since warpRes is chosen at the moment of
    // ZorConfig_SetDefaults.
    ZorMain_SetEdition(edition);
    ZorConfig_SetDefaults();
    EXPECT_EQ(S().warpRes, res) << edition;
  }
}

TEST_F(ZorConfigTest, ReadsValues) {
  struct Case {
    std::string text;
    bool (*check)(const ZorConfigSettings&);
  };
  // Volumes out of range are clamped to 0..99 and still count as accepted: 150 gives 99, -5 gives
  // 0. With "Time = 10 20 30 40 50" the equals sign takes the first slot as 0, the other numbers
  // move one place along and the 50 no longer fits.
  const Case cases[] = {
      {"Time 10 20 30 40 50\n",
       [](const ZorConfigSettings& s) { return s.time == std::array<int32_t, 5>{10, 20, 30, 40, 50}; }},
      // An equals sign on the Time line reads as the first number.
      {"Time = 10 20 30 40 50\n",
       [](const ZorConfigSettings& s) { return s.time == std::array<int32_t, 5>{0, 10, 20, 30, 40}; }},
      {"Puzzles 1 0 1 0 1 0 1 1\n",
       [](const ZorConfigSettings& s) { return s.puzzles == std::array<int32_t, 8>{1, 0, 1, 0, 1, 0, 1, 1}; }},
      {"GlobalVolume = 150\n", [](const ZorConfigSettings& s) { return s.globalVolume == 99.0f; }},
      {"GlobalVolume = 42.5\n", [](const ZorConfigSettings& s) { return s.globalVolume == 42.5f; }},
      {"SFXVolume = -5\n", [](const ZorConfigSettings& s) { return s.sfxVolume == 0; }},
      {"VoicesVolume = 50\n", [](const ZorConfigSettings& s) { return s.voicesVolume == 50; }},
      {"MusicVolume1 = -1.5\n", [](const ZorConfigSettings& s) { return s.musicVolume1 == 0.0f; }},
      {"Resolution = 800 600\n", [](const ZorConfigSettings& s) { return s.width == 800 && s.height == 600; }},
      {"Resolution\t= 640 480\r\n", [](const ZorConfigSettings& s) { return s.width == 640; }},
      {"PixelFormat = r8g8b8\n",
       [](const ZorConfigSettings& s) { return s.pixelFormat == CPixelFormat(PixelFormatId::R8G8B8); }},
      {"PixelFormat = 32bits\n",
       [](const ZorConfigSettings& s) { return s.pixelFormat == CPixelFormat(PixelFormatId::X8R8G8B8); }},
      {"PixelFormat = r5g5b5\n",
       [](const ZorConfigSettings& s) { return s.pixelFormat == CPixelFormat(PixelFormatId::R5G5B5); }},
      {"FullScreen = false\nInvertMouseY = true\n",
       [](const ZorConfigSettings& s) { return !s.fullScreen && s.invertMouseY; }},
      {"WarpRes = 512\n", [](const ZorConfigSettings& s) { return s.warpRes == 512; }},
      {"Install = DEMO\n", [](const ZorConfigSettings& s) { return s.install == "DEMO"; }},
      {"LogFile = true\nHumeur = true\nSuperCine = true\n",
       [](const ZorConfigSettings& s) { return s.logFile && s.humeur && s.superCine; }},
      // Comments, unknown keys and keys in another case are ignored.
      {"// Resolution = 800 601\nlogfile = true\nOther = 1\n  \r\n",
       [](const ZorConfigSettings& s) { return !s.logFile && s.width == 1024; }},
  };
  for (const Case& c : cases) {
    // The settings object outlives each case, so without this reset a value from one text could
    // satisfy or spoil the check of the next.
    ZorConfig_SetDefaults();
    EXPECT_TRUE(ZorConfig_ReadText(c.text)) << c.text;
    EXPECT_TRUE(c.check(S())) << c.text;
  }
}

TEST_F(ZorConfigTest, ValuesOutsideTheirSetAreRefused) {
  // Unlike volumes, these values are not clamped: a size, format or WarpRes must be one of the
  // known choices, booleans must be lower-case true or false, and both a lone width and an empty
  // value are refused.
  const char* cases[] = {
      "Resolution = 800 601\n", "Resolution = 1024\n",  "FullScreen = TRUE\n",
      "Smooth = 1\n",           "PixelFormat = a8r8g8b8\n", "WarpRes = 256\n",
      "SubTitleOn =\n",
  };
  for (const char* text : cases) {
    ZorConfig_SetDefaults();
    EXPECT_FALSE(ZorConfig_ReadText(text)) << text;
  }
}

// A file the program refuses (a value outside its set, a NUL byte, more than its cap) is a fatal error that names the file and the reason on the error stream.
TEST_F(ZorConfigTest, ARefusedFileIsFatalAndSaysWhy) {
  // In this style the child process runs the test again from its start up to the death test, so
  // the folder, the files and the expected text are all built anew in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Supplies the text of error 8, which the message box and the error line are both expected to
  // carry.
  Write("Datas/loc/text/Errors.txt", "#NEW 8 fichier incorrect\r\n");
  // The error line is compared whole, so the path must be in its resolved form, without links in
  // the temporary folder's name.
  const std::string path = std::filesystem::canonical(folder_.Path()).string() + "/Datas/Zorvania4.cfg";
  struct Case {
    const char* what;
    std::string text;
    uint64_t size;  // 0: the text's own
    std::string reason;
  };
  // Its length doubles as the expected offset of the NUL byte: offsets count from 0, so the byte
  // appended right after this text sits at good.size().
  const std::string good = ConfigFileText({{"Smooth", "true"}, {"LogFile", "true"}});
  const Case cases[] = {
      {"refused value", ConfigFileText({{"Smooth", "true"}, {"FullScreen", "TRUE"}}), 0,
       "ligne refusee : FullScreen\t= TRUE"},
      {"NUL byte", good + std::string(1, '\0') + "Resolution = 800 600\r\n", 0,
       "octet nul a l'octet " + std::to_string(good.size())},
      {"larger than its cap", good, kZorConfigMaxBytes + 1,
       "fichier trop grand (" + std::to_string(kZorConfigMaxBytes + 1) + " octets, au plus " +
           std::to_string(kZorConfigMaxBytes) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("Datas/Zorvania4.cfg", c.text);
    // Growing the file pads it with zero bytes, yet the expected reason is the size and not a NUL
    // byte, so the size has to be checked before the content.
    if (c.size != 0) std::filesystem::resize_file(path, c.size);
    // Static, so that the exit function below can use it without a capture.
    static std::string expected;
    expected = "ERREUR 8: fichier incorrect - " + path + " : " + c.reason + "\n";
    // The exit code tells which box was shown before the program ended.
    EXPECT_EXIT(
        {
          CApplication::SetExitFunction([](int code) {
            auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
            const bool ok = code == 1 && backend.MessageBoxes().size() == 1 &&
                            backend.MessageBoxes()[0].second == "fichier incorrect" &&
                            testsupport::CapturedLines() == std::vector<std::string>{expected};
            // Ends the child at once, without destructors or exit handlers. 42 means that the exit
            // code, the single box and the single error line all matched; 43 means that one of
            // them did not. If the read returned instead, the death test would fail as well.
            std::_Exit(ok ? 42 : 43);
          });
          ZorConfig_MainRead();
        },
        testing::ExitedWithCode(42), "");
  }
}

// The largest file the cap takes: the settings, then comment lines up to the cap.
TEST_F(ZorConfigTest, AFileAtTheCapIsRead) {
  std::string text = ConfigFileText({{"SFXVolume", "40"}});
  // One line is 3 + 61 + 2 = 66 bytes, so the loop stops with at most 65 bytes left to fill.
  const std::string comment = "// " + std::string(61, '-') + "\r\n";
  while (text.size() + comment.size() <= kZorConfigMaxBytes) text += comment;
  // Fills the exact remainder with slashes; the last line therefore has no line end.
  text += std::string(kZorConfigMaxBytes - text.size(), '/');
  ASSERT_EQ(text.size(), kZorConfigMaxBytes);
  Write("Datas/Zorvania4.cfg", text);
  ZorConfig_MainRead();
  EXPECT_EQ(S().sfxVolume, 40);
}

TEST_F(ZorConfigTest, LanguagesAndEditionGoToTheStartUpValues) {
  ZorConfig_Get().logFile = true;
  ASSERT_TRUE(ZorConfig_ReadText("Langue = fra\nSousTitre = deu\nVersion = CD\n"));
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "fra");
  EXPECT_STREQ(ZorMain_GetVoiceLanguageFolder().c_str(), "fra\\");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguageFolder().c_str(), "deu\\");
  EXPECT_STREQ(ZorMain_GetEdition().c_str(), "CD");
  // A language that is not a plain name never becomes a folder.
  ASSERT_TRUE(ZorConfig_ReadText("Langue = ..\\..\\x\nSousTitre = a/b\n"));
  // The refused name is still kept as the language; just the folder derived from it stays empty.
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "..\\..\\x");
  EXPECT_STREQ(ZorMain_GetVoiceLanguageFolder().c_str(), "");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguageFolder().c_str(), "");
  EXPECT_TRUE(Logged("langue refusee : ..\\..\\x"));
}

TEST_F(ZorConfigTest, DefaultsAreWrittenAsTheThreeAlwaysLines) {
  // Writing any file here creates the Datas folder, which ZorConfig_MainWrite needs and does not
  // create itself.
  Write("Datas/x", "");
  ZorConfig_MainWrite();
  EXPECT_EQ(Read("Datas/Zorvania4.cfg"), DefaultText());
}

TEST_F(ZorConfigTest, EverySettingIsWrittenAndReadBack) {
  Write("Datas/x", "");
  // A reference to the live settings, so the read further down changes what s shows.
  ZorConfigSettings& s = ZorConfig_Get();
  s.width = 800;
  s.height = 600;
  s.pixelFormat = CPixelFormat(PixelFormatId::X8R8G8B8);
  s.fullScreen = false;
  // The languages are not fields of the settings object and have to be set through ZorMain.
  ZorMain_SetVoiceLanguage("fra");
  ZorMain_SetSubtitleLanguage("ita");
  s.subTitleOn = false;
  s.warpRes = 1024;
  s.smooth = false;
  s.cursor = false;
  s.invertMouseY = true;
  // The fraction is cut off, not rounded: 12.9 is written as 12, and so comes back as 12.0.
  s.globalVolume = 12.9f;
  s.sfxVolume = 0;
  s.voicesVolume = 55;
  s.musicVolume1 = 7.0f;
  s.humeur = true;
  s.superCine = true;
  s.logFile = true;
  s.time = {1, 2, 3, 4, -5};
  s.puzzles = {1, 0, 0, 1, 0, 0, 0, 1};
  ZorConfig_MainWrite();
  const std::string written = Read("Datas/Zorvania4.cfg");
  EXPECT_EQ(written,
            "Resolution\t\t= 800 600\r\n"
            "PixelFormat\t\t= 32bits\r\n"
            "FullScreen\t= false\r\n"
            "Langue\t\t= fra\r\n"
            "SousTitre\t\t= ita\r\n"
            "SubTitleOn\t\t= false\r\n"
            "WarpRes\t\t= 1024\r\n"
            "Smooth\t\t= false\r\n"
            "Cursor\t\t= false\r\n"
            "InvertMouseY\t= true\r\n"
            "GlobalVolume\t= 12\r\n"
            "SFXVolume\t\t= 0\r\n"
            "VoicesVolume\t= 55\r\n"
            "MusicVolume1\t\t= 7\r\n"
            "Humeur\t = true\r\n"
            "SuperCine\t = true\r\n"
            "LogFile\t\t= true\r\n"
            "Time\t\t1 2 3 4 -5\r\n"
            "Puzzles\t\t1 0 0 1 0 0 0 1\r\n");

  // A copy, not a reference: the read below overwrites s. Each value compared differs from its
  // default, so a line that was not read back would show up as the default.
  const ZorConfigSettings before = s;
  // The copy does not cover the languages, so they are emptied to prove that "fra" and "ita" come
  // from the file.
  ZorMain_SetVoiceLanguage("");
  ZorMain_SetSubtitleLanguage("");
  ZorConfig_MainRead();
  EXPECT_EQ(s.width, before.width);
  EXPECT_EQ(s.height, before.height);
  EXPECT_EQ(s.pixelFormat, before.pixelFormat);
  EXPECT_EQ(s.fullScreen, before.fullScreen);
  EXPECT_EQ(s.subTitleOn, before.subTitleOn);
  EXPECT_EQ(s.warpRes, before.warpRes);
  EXPECT_EQ(s.smooth, before.smooth);
  EXPECT_EQ(s.cursor, before.cursor);
  EXPECT_EQ(s.invertMouseY, before.invertMouseY);
  EXPECT_EQ(s.globalVolume, 12.0f);
  EXPECT_EQ(s.sfxVolume, before.sfxVolume);
  EXPECT_EQ(s.voicesVolume, before.voicesVolume);
  EXPECT_EQ(s.musicVolume1, before.musicVolume1);
  EXPECT_EQ(s.humeur, before.humeur);
  EXPECT_EQ(s.superCine, before.superCine);
  EXPECT_EQ(s.logFile, before.logFile);
  EXPECT_EQ(s.time, before.time);
  EXPECT_EQ(s.puzzles, before.puzzles);
  EXPECT_STREQ(ZorMain_GetVoiceLanguage().c_str(), "fra");
  EXPECT_STREQ(ZorMain_GetSubtitleLanguage().c_str(), "ita");
}

TEST_F(ZorConfigTest, EveryPixelFormatSurvivesARoundTrip) {
  Write("Datas/x", "");
  // R5G6B5 is the default and gets no line in the file; it survives because the read restores the
  // defaults. The other three depend on their written names.
  for (PixelFormatId id : {PixelFormatId::R5G6B5, PixelFormatId::R5G5B5, PixelFormatId::R8G8B8,
                           PixelFormatId::X8R8G8B8}) {
    ZorConfig_SetDefaults();
    ZorConfig_Get().pixelFormat = CPixelFormat(id);
    ZorConfig_MainWrite();
    ZorConfig_MainRead();
    EXPECT_EQ(ZorConfig_Get().pixelFormat, CPixelFormat(id)) << static_cast<int>(id);
  }
}

TEST_F(ZorConfigTest, WriterTakesTheDisplaysSizeFormatAndSmoothing) {
  struct Case {
    int32_t width, height;
    PixelFormatId format;
    bool smooth;
    const char* lines;  // written before the WarpRes line, and the Smooth line
  };
  // The last case equals the defaults, so none of the three lines is written.
  const Case cases[] = {
      {800, 600, PixelFormatId::R5G5B5, false,
       "Resolution\t\t= 800 600\r\nPixelFormat\t\t= r5g5b5\r\nSmooth\t\t= false\r\n"},
      {640, 480, PixelFormatId::X8R8G8B8, true, "Resolution\t\t= 640 480\r\nPixelFormat\t\t= 32bits\r\n"},
      {1024, 768, PixelFormatId::R5G6B5, true, ""},
  };
  Write("Datas/x", "");
  testsupport::ResetDisplay();
  testsupport::OpenDefaultDisplay();
  for (const Case& c : cases) {
    // The settings read at start-up stay at their defaults; the display changed since.
    ZorConfig_SetDefaults();
    ZorDisplay_SetNewScreenSize(c.width, c.height, CPixelFormat(c.format));
    ZorDisplay_SetSmooth(c.smooth);
    ZorConfig_MainWrite();
    std::string written = Read("Datas/Zorvania4.cfg");
    const size_t warpRes = written.find("WarpRes");
    ASSERT_NE(warpRes, std::string::npos);
    // Cuts from the Time line to the end, which drops Puzzles too. WarpRes stands earlier, so its
    // position found above stays valid.
    written.erase(written.find("Time"));
    // The +2 takes in the line end and the subtraction turns an end position into a length: for
    // "WarpRes\t\t= 768\r\n" that is 14 + 2 = 16 characters.
    written.erase(warpRes, written.find("\r\n", warpRes) + 2 - warpRes);
    EXPECT_EQ(written, c.lines) << c.width;
  }
  testsupport::ResetDisplay();
  // The defaults switch the display's smoothing on at once.
  ZorDisplay_SetSmooth(false);
  ZorConfig_SetDefaults();
  EXPECT_TRUE(ZorDisplay_GetSmooth());
  // A closed display keeps nothing of its screen: the settings are written again.
  EXPECT_EQ(ZorDisplay_GetScreenWidth(), 0);
  ZorConfig_Get().width = 800;
  ZorConfig_Get().height = 600;
  // The display's smoothing was just seen to be on, so the false expected in the file can come
  // from the settings alone.
  ZorConfig_Get().smooth = false;
  ZorConfig_MainWrite();
  EXPECT_EQ(Read("Datas/Zorvania4.cfg"), "Resolution\t\t= 800 600\r\nWarpRes\t\t= 768\r\nSmooth\t\t= false\r\n"
                                          "Time\t\t0 0 0 0 0\r\nPuzzles\t\t0 0 0 0 0 0 0 0\r\n");
}

TEST_F(ZorConfigTest, WriteAddsThePlayTimeOfTheRunningProfile) {
  Write("Datas/x", "");
  ZorConfigSettings& s = ZorConfig_Get();
  backend_->SetClock(100.0);
  s.runningProfile = 2;
  s.stopwatchStart = 100.0;
  s.secondsAdded = 0;
  s.time = {0, 0, 50, 0, 0};
  backend_->SetClock(130.7);
  ZorConfig_MainWrite();
  // The clock moved 30.7 seconds, of which 30 whole ones are added to profile 2: 50 + 30 = 80.
  EXPECT_EQ(s.time[2], 80);
  EXPECT_EQ(s.stopwatchStart, 130.7);
  EXPECT_EQ(s.secondsAdded, 0);
  backend_->SetClock(131.2);
  ZorConfig_MainWrite();
  // Just 0.5 seconds passed since the stopwatch restarted at 130.7, so nothing is added. The 0.7
  // cut off before is not carried over; with it the total would have reached 81.
  EXPECT_EQ(s.time[2], 80);
  EXPECT_NE(Read("Datas/Zorvania4.cfg").find("Time\t\t0 0 80 0 0\r\n"), std::string::npos);
  // No running profile: nothing is added, the stopwatch restarts all the same.
  s.runningProfile = -1;
  backend_->SetClock(500.0);
  ZorConfig_MainWrite();
  EXPECT_EQ(s.time[2], 80);
  EXPECT_EQ(s.stopwatchStart, 500.0);
}

TEST_F(ZorConfigTest, PlayTimeStopsAtItsLargestValueAndNeverGoesBack) {
  ZorConfigSettings& s = ZorConfig_Get();
  s.runningProfile = 0;
  s.secondsAdded = 0;
  // Ten seconds pass with room for five, so the sum must stop at INT32_MAX instead of overflowing.
  s.time = {INT32_MAX - 5, 0, 0, 0, 0};
  backend_->SetClock(10.0);
  s.stopwatchStart = 0.0;
  ZorConfig_UpdatePlayTime();
  EXPECT_EQ(s.time[0], INT32_MAX);
  // A clock behind the stopwatch adds nothing.
  s.time[0] = 7;
  s.stopwatchStart = 50.0;
  ZorConfig_UpdatePlayTime();
  EXPECT_EQ(s.time[0], 7);
  // The stopwatch still moves, here back from 50 to the clock's 10, so that later play time counts
  // from the present clock.
  EXPECT_EQ(s.stopwatchStart, 10.0);
}

// The configuration is replaced whole, as saves are: a write cut short (a kill, a full disk)
// leaves the old file as it was, and no temporary file.
TEST_F(ZorConfigTest, AWriteCutShortKeepsTheOldFile) {
  ZorConfig_Get().logFile = true;
  Write("Datas/Zorvania4.cfg", "WarpRes\t\t= 512\r\n");
  ZorFile_SetReplaceFault(10);
  ZorConfig_MainWrite();
  // Switches the fault off again, or the second write below would fail too.
  ZorFile_SetReplaceFault(-1);
  EXPECT_EQ(Read("Datas/Zorvania4.cfg"), "WarpRes\t\t= 512\r\n");
  EXPECT_TRUE(Logged("<<< erreur : ZorConfig_MainWrite : Impossible d'ecrire dans le fichier .cfg >>>"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "/Datas"))
    EXPECT_EQ(entry.path().filename().string(), "Zorvania4.cfg");
  ZorConfig_MainWrite();
  // A search limited to position 0 tests how the file starts. The value is 768 and not the old
  // file's 512 because this test never reads that file; a LogFile line follows, so the whole text
  // is not compared.
  EXPECT_EQ(Read("Datas/Zorvania4.cfg").rfind("WarpRes\t\t= 768\r\n", 0), 0u);
}

// The settings are written at the path they were read from: with a "datas" folder beside "Datas"
// (a file system that tells case) they still come back.
TEST_F(ZorConfigTest, SettingsAreWrittenWhereTheyAreRead) {
  Write("Datas/Zorvania4.cfg", ConfigFileText({{"SFXVolume", "40"}}));
  std::filesystem::create_directory(folder_.Path() + "/datas");
  ZorConfig_MainRead();
  // Changes a second setting, so the last read must find both the value from the original file and
  // the new one in the same place.
  ZorConfig_Get().voicesVolume = 12;
  ZorConfig_MainWrite();
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path() + "/datas"));
  ZorConfig_MainRead();
  EXPECT_EQ(S().sfxVolume, 40);
  EXPECT_EQ(S().voicesVolume, 12);
}

// A link at the file's path is read through (a player may keep the settings elsewhere) but never
// written through: the program's file takes its place.
TEST_F(ZorConfigTest, AWriteReplacesALinkAtThePath) {
  testsupport::OutsideLink link(folder_.Path() + "/Datas/Zorvania4.cfg");
  ZorConfig_MainRead();
  ZorConfig_Get().sfxVolume = 40;
  ZorConfig_MainWrite();
  EXPECT_TRUE(link.TargetUnchanged());
  // Written text is looked up at the link's old path, while the check above proves that the file
  // it pointed to kept its content.
  EXPECT_NE(link.Written().find("SFXVolume\t\t= 40\r\n"), std::string::npos);
}

TEST_F(ZorConfigTest, WriteThatCannotOpenOnlyWarns) {
  ZorConfig_Get().logFile = true;
  ZorConfig_MainWrite();  // no Datas folder here
  EXPECT_TRUE(Logged("<<< erreur : ZorConfig_MainWrite : Impossible d'ecrire dans le fichier .cfg >>>"));
  // A failed write leaves the settings as they were and the program running, whereas a refused
  // file on reading ends it.
  EXPECT_TRUE(ZorConfig_Get().logFile);
}

}  // namespace
