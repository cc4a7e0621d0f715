#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorConfig.h"
#include "app/ZorError.h"
#include "app/ZorMain.h"
#include "tests/support/ShellFixture.h"
#include "tests/writers/ErrorsFile.h"

namespace {

using testsupport::ShellTest;

class ZorErrorTest : public ShellTest {};

TEST(ErrorMessageLookup, FindsNumberedTexts) {
  struct Case {
    std::string text;
    int number;
    const char* expected;
  };
  const Case cases[] = {
      // The blank after the number is not part of the message.
      {"#NEW 8 some text\r\n", 8, "some text"},
      // Only the token's first four characters are checked.
      {"#NEWX 3 abc\r\n", 3, "abc"},
      {"#NEW 1 un\r\n#NEW 2 deux\r\n", 2, "deux"},
      {"#NEW 1 un\r\n", 4, "Unknown Error"},
      {"", 1, "Unknown Error"},
      // Comments and blank lines are skipped; a comment may follow blanks.
      {"// titre\r\n\r\n   // encore\r\n#NEW 5 cinq\n", 5, "cinq"},
      // The message runs to the end of its line, blanks inside it kept.
      {"#NEW 9\tDonnees  incorrectes (voir 9)  \r\n", 9, "Donnees  incorrectes (voir 9)  "},
      // A malformed line after the wanted entry is never reached.
      {"#NEW 7 sept\r\nmauvais\r\n", 7, "sept"},
      // A percent sign is plain text.
      {"#NEW 6 100% %s %n\r\n", 6, "100% %s %n"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(ZorError_FindMessage(c.text, c.number).c_str(), c.expected) << c.text;
}

TEST(ErrorMessageLookup, MalformedLineBeforeTheEntryThrows) {
  try {
    ZorError_FindMessage("#NEW 1 un\r\nNEW 2 deux\r\n#NEW 3 trois\r\n", 3);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GetErrorMessage() : lecture code #NEW non trouve");
  }
  EXPECT_THROW(ZorError_FindMessage("#NE 1 x\r\n", 1), std::runtime_error);
}

TEST_F(ZorErrorTest, GetErrorMessageReadsTheSubtitleLanguageFile) {
  Write("cd0/Datas/loc/text/fra/Errors.txt",
        fixtures::ErrorsFileText({{8, "fichier absent"}, {12, "memoire pleine"}}, "erreurs"));
  ZorMain_SetEdition("FLA");
  ZorMain_SetSubtitleLanguage("fra");
  EXPECT_STREQ(GetErrorMessage(12).c_str(), "memoire pleine");
  EXPECT_STREQ(GetErrorMessage(8).c_str(), "fichier absent");
  // Without the file every number is unknown.
  ZorMain_SetSubtitleLanguage("deu");
  EXPECT_STREQ(GetErrorMessage(8).c_str(), "Unknown Error");
}

// The largest Errors.txt the cap takes is read; one byte more is refused with one warning that
// names the file and the cap, and every number is then unknown.
TEST_F(ZorErrorTest, ErrorTextsAreReadUpToTheirCap) {
  ZorConfig_Get().logFile = true;
  ZorMain_SetEdition("FLA");
  ZorMain_SetSubtitleLanguage("fra");
  std::vector<fixtures::ErrorEntry> entries;
  std::string text;
  for (int number = 1; text.size() < kZorErrorsTextMaxBytes - 300; ++number) {
    entries.push_back({number, std::string(240, 'x')});
    text = fixtures::ErrorsFileText(entries);
  }
  entries.push_back({9999, "la derniere"});
  text = fixtures::ErrorsFileText(entries);
  text.insert(0, "// " + std::string(kZorErrorsTextMaxBytes - text.size() - 5, '-') + "\r\n");
  ASSERT_EQ(text.size(), kZorErrorsTextMaxBytes);
  Write("cd0/Datas/loc/text/fra/Errors.txt", text);
  EXPECT_STREQ(GetErrorMessage(9999).c_str(), "la derniere");
  Write("cd0/Datas/loc/text/fra/Errors.txt", text + "/");
  testsupport::CapturedLines().clear();
  EXPECT_STREQ(GetErrorMessage(9999).c_str(), "Unknown Error");
  ASSERT_EQ(testsupport::CapturedLines().size(), 1u);
  EXPECT_NE(testsupport::CapturedLines()[0].find("Errors.txt refuse : " + std::to_string(kZorErrorsTextMaxBytes + 1) +
                                                 " octets, au plus " + std::to_string(kZorErrorsTextMaxBytes)),
            std::string::npos)
      << testsupport::CapturedLines()[0];
}

TEST_F(ZorErrorTest, WarningLogsOnlyWhenTheLogIsOn) {
  ZorError_Warning("rien %d", 1);
  EXPECT_TRUE(testsupport::CapturedLines().empty());
  ZorConfig_Get().logFile = true;
  ZorError_Warning("ZorTest() : valeur %d %s", 42, "x");
  ASSERT_EQ(testsupport::CapturedLines().size(), 1u);
  EXPECT_EQ(testsupport::CapturedLines()[0], "<<< erreur : ZorTest() : valeur 42 x >>>\n");
  // Long texts are whole.
  const std::string longText(60000, 'a');
  ZorError_Warning("%s", longText.c_str());
  EXPECT_EQ(testsupport::CapturedLines().size(), 2u + 60000 / 1023);
}

TEST_F(ZorErrorTest, FatalErrorsEndTheProgramWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZorConfig_Get().logFile = true;
  SetDebugLineSink(nullptr);
  const std::string stars = "\\*{57}\n";
  EXPECT_EXIT(ZorError_Fatal("PB %d", 3), testing::ExitedWithCode(1),
              "\n" + stars + stars + "<<< ERREUR : PB 3 >>>\n" + stars + stars + "\nERREUR: PB 3\n");
  EXPECT_EXIT(ZorError_FatalBox("boite %s", "x"), testing::ExitedWithCode(1),
              "<<< ERREUR: boite x >>>");
  // A control character from a file is not sent to the terminal.
  EXPECT_EXIT(ZorError_Fatal("nom %s", "a\x1b[2J"), testing::ExitedWithCode(1), "\nERREUR: nom a\\?\\[2J\n");
}

TEST_F(ZorErrorTest, FatalBoxShowsTheTextUntilConfirmed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells what the program had shown when it ended.
  EXPECT_EXIT(
      {
        CApplication::SetExitFunction([](int code) {
          auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
          const auto boxes = backend.MessageBoxes();
          bool ok = code == 1 && boxes.size() == 1 && boxes[0].first == "Zorvania3 - Error" &&
                    boxes[0].second == "texte 5%" && !backend.CursorVisible();
          // While a fatal error is being handled, another one returns at once.
          ZorError_Fatal("second");
          ZorError_FatalBox("second");
          ok = ok && backend.MessageBoxes().size() == 1;
          // The text reached the error stream too, with the run log off.
          ok = ok && testsupport::CapturedLines() == std::vector<std::string>{"ERREUR: texte 5%\n"};
          std::_Exit(ok ? 42 : 43);
        });
        ZorError_FatalBox("texte %d%%", 5);
      },
      testing::ExitedWithCode(42), "");
}

// With a quit request pending, a failure a load reports as fatal (it stopped on the request) ends
// the program as the quit: code 0, no banner, no box.
TEST_F(ZorErrorTest, AFatalReportWithAQuitPendingIsTheQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZorConfig_Get().logFile = true;
  const std::vector<std::function<void()>> reports = {
      [] { ZorError_Fatal("PB %d", 3); },
      [] { ZorError_FatalBox("boite %s", "x"); },
      [] { ZorError_FatalBoxNumber(8, "detail"); },
  };
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EXIT(
        {
          platform::Event quit;
          quit.type = platform::Event::Type::Quit;
          backend_->PushEvent(quit);
          CApplication::SetExitFunction([](int code) {
            auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
            const bool ok = code == 0 && !ZorError_FatalRaised() && backend.MessageBoxes().empty() &&
                            !Logged("ERREUR");
            std::_Exit(ok ? 42 : 43);
          });
          reports[i]();
        },
        testing::ExitedWithCode(42), "")
        << i;
  }
}

// Before Errors.txt or the run log can say anything, the error stream has the number and what
// was refused; the box keeps the player's text.
TEST_F(ZorErrorTest, NumberedFatalBoxGivesTheNumberAndTheDetailOnTheErrorStream) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    bool errorsFile;
    const char* box;
    const char* stream;
  } cases[] = {
      {false, "Unknown Error", "ERREUR 8: Unknown Error - a.cfg : ligne refusee : x\t= ?[2J\n"},
      {true, "fichier incorrect", "ERREUR 8: fichier incorrect - a.cfg : ligne refusee : x\t= ?[2J\n"},
  };
  for (const Case& c : cases) {
    if (c.errorsFile) Write("Datas/loc/text/Errors.txt", "#NEW 8 fichier incorrect\r\n");
    static const Case* current;
    current = &c;
    EXPECT_EXIT(
        {
          CApplication::SetExitFunction([](int code) {
            auto& backend = static_cast<platform::HeadlessBackend&>(platform::Current());
            const auto boxes = backend.MessageBoxes();
            const bool ok = code == 1 && boxes.size() == 1 && boxes[0].second == current->box &&
                            testsupport::CapturedLines() == std::vector<std::string>{current->stream};
            std::_Exit(ok ? 42 : 43);
          });
          // A control character from the file is not sent to the terminal.
          ZorError_FatalBoxNumber(8, "a.cfg : ligne refusee : x\t= \x1b[2J");
        },
        testing::ExitedWithCode(42), "");
  }
}

}  // namespace
