// The three dialogue files: character blocks with their defaults, neutral lists and the fatal end
// inside a block; reply lines, speakers and subtitles; clip choices and their loss when the texts
// are read again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/ZorDial.h"
#include "tests/support/DialogueFixture.h"

namespace {

using testsupport::DialogueTest;
using testsupport::FatalEnd;

std::vector<std::string> Texts(const std::vector<CString>& list) { return {list.begin(), list.end()}; }

TEST_F(DialogueTest, CharacterBlocksAndTheirDefaults) {
  const std::string info =
      "// personnages\r\n"
      "ligne hors bloc\r\n"
      "[Perso] kama\r\n"
      "[FinPerso]\r\n"
      "\r\n"
      "[Perso] duo\r\n"
      "[Nom] a1\r\n"
      "// une remarque dans le bloc\r\n"
      "[Nom] a2\r\n"
      "[Fond] f1\r\n"
      "[IdText] GUIDE\r\n"
      "[Inconnu] x\r\n"
      "[Neutre] 3, 7 ;12\r\n"
      "[Neutre] 5 ,\r\n"
      "[Spw] tout le reste\r\n"
      "[FinPerso]\r\n"
      "[Perso] seul\n"
      "[Fond] fs\n"
      "[Nom]\n"
      "[FinPerso]\n";
  ZorDial_ReadPersos(info, "info.txt");
  const DialPerso& kama = Perso("kama");
  EXPECT_EQ(Texts(kama.noms), std::vector<std::string>{"kama"});
  EXPECT_EQ(Texts(kama.fonds), std::vector<std::string>{"kama"});
  EXPECT_FALSE(kama.spw);
  const DialPerso& duo = Perso("duo");
  EXPECT_EQ(Texts(duo.noms), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Texts(duo.fonds), std::vector<std::string>{"f1"});
  EXPECT_EQ(Texts(duo.idTexts), std::vector<std::string>{"GUIDE"});
  // "12" then, on the second line, a separator left after the last number reads as one more 0.
  EXPECT_EQ(duo.neutres, (std::vector<int32_t>{3, 7, 12, 5, 0}));
  EXPECT_TRUE(duo.spw);
  // An empty "[Nom]" value is not taken: the name stands in, the picture prefix stays its own.
  const DialPerso& seul = Perso("seul");
  EXPECT_EQ(Texts(seul.noms), std::vector<std::string>{"seul"});
  EXPECT_EQ(Texts(seul.fonds), std::vector<std::string>{"fs"});
  EXPECT_EQ(CDialogue::GetPersos().size(), 3u);

  // A second block of the same name replaces the first's lists and flag.
  ZorDial_ReadPersos("[Perso] duo\r\n[Nom] b\r\n[FinPerso]\r\n", "info.txt");
  EXPECT_EQ(Texts(Perso("duo").noms), std::vector<std::string>{"b"});
  EXPECT_FALSE(Perso("duo").spw);
  EXPECT_TRUE(Perso("duo").neutres.empty());
}

TEST_F(DialogueTest, ABlockWithoutItsEndSwallowsTheNextAndAtTheFileEndIsFatal) {
  ZorDial_ReadPersos("[Perso] un\r\n[Nom] n1\r\n[Perso] deux\r\n[Nom] n2\r\n[FinPerso]\r\n", "info.txt");
  EXPECT_EQ(Texts(Perso("un").noms), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(CDialogue::GetPersos().count(CString("deux")), 0u);

  // Trailing blank lines do not save it.
  try {
    ZorDial_ReadPersos("[Perso] trois\r\n[Nom] n3\r\n\r\n\r\n", "Datas\\scenar\\info.txt");
    FAIL() << "the end of the file inside a block must end the program";
  } catch (const FatalEnd& end) {
    EXPECT_EQ(end.code, 1);
  }
  EXPECT_TRUE(Logged("ZorDial_MainInit() : unexpected end of file. Datas\\scenar\\info.txt"));
  EXPECT_EQ(CDialogue::GetPersos().count(CString("trois")), 0u);
}

TEST_F(DialogueTest, ReplyLinesGiveSpeakerAndSubtitle) {
  ZorDial_ReadPersos("[Perso] Guide\r\n[FinPerso]\r\n", "info.txt");
  ZorDial_ReadDialTexts(
      "// dialogue 12\r\n"
      "12 3 HERO Where are you going?\r\n"
      "12 1 Guide (, Hello; there)\r\n"
      "12 2 Guide first\r\n"
      "12 2 HERO second, and the later line wins\r\n"
      "13 1 Inconnu Who?\r\n");
  EXPECT_EQ(Reply(12, 3).speaker, "HERO");
  EXPECT_EQ(Reply(12, 3).text, "Where are you going?");
  EXPECT_TRUE(Reply(12, 3).noChoice);
  EXPECT_TRUE(Reply(12, 3).randomChoice);
  // Leading separators of the subtitle go, the rest of the line stays.
  EXPECT_EQ(Reply(12, 1).text, "Hello; there)");
  EXPECT_EQ(Reply(12, 2).speaker, "HERO");
  EXPECT_EQ(Reply(12, 2).text, "second, and the later line wins");
  // A speaker that is no character: nothing is stored, and the text has no reply to go to.
  EXPECT_TRUE(Logged("CDialogue_AddDialogEntry() : le personnage  Inconnu introuvable !!"));
  EXPECT_TRUE(Logged("CDialogue::AddDialogText() : numero de dialogue incorrect NoDial 13 NoRep 1!!"));
  EXPECT_EQ(CDialogue::GetDialogues().count(13u), 0u);
}

TEST_F(DialogueTest, ChoicesSetAReplysClipsAndAreLostWhenTheTextsAreReadAgain) {
  WriteDialFiles({{"Guide", {}, {}, {}, {}, false, true}},
                 {{12, 1, "Guide", "Un"}, {12, 2, "Guide", "Deux"}},
                 {{12, 1, {4, 5, 6}}, {12, 2, {}}, {12, 9, {1}}});
  ReadFiles();
  EXPECT_EQ(Reply(12, 1).choices, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_FALSE(Reply(12, 1).noChoice);
  EXPECT_TRUE(Reply(12, 2).choices.empty());
  EXPECT_TRUE(Reply(12, 2).noChoice);
  EXPECT_TRUE(Logged("CDialogue::AddDialogText() : numero de replique incorrect NoDial 12 NoRep 9!!"));

  // Separators of any kind between clip numbers.
  ZorDial_ReadChoix("12 2 (7; 8,9)\r\n");
  EXPECT_EQ(Reply(12, 2).choices, (std::vector<int32_t>{7, 8, 9}));

  Write("Datas/loc/text/gbr/dial.txt", fixtures::DialTextsText({{12, 1, "Guide", "Nouveau"}}));
  ZorDial_LoadDialTexts();
  EXPECT_EQ(Reply(12, 1).text, "Nouveau");
  EXPECT_TRUE(Reply(12, 1).choices.empty());
  EXPECT_TRUE(Reply(12, 1).noChoice);
  EXPECT_EQ(Reply(12, 2).choices, (std::vector<int32_t>{7, 8, 9}));
}

TEST_F(DialogueTest, MissingAndEmptyFilesLoadNothing) {
  ZorMain_SetSubtitleLanguage("gbr");
  Write("Datas/scenar/info.txt", "");
  ReadFiles();
  EXPECT_TRUE(CDialogue::GetPersos().empty());
  EXPECT_TRUE(CDialogue::GetDialogues().empty());
  EXPECT_TRUE(Logged("dial.txt"));
}

// Each file of exactly its cap is read; one byte more is refused before it is read, with one
// warning naming it and its cap, and nothing of it is kept.
TEST_F(DialogueTest, EachFileHasItsCap) {
  ZorMain_SetSubtitleLanguage("gbr");
  struct File {
    const char* path;
    const char* logged;  // as the warning names it
    uint64_t cap;
    std::string text;
    bool (*kept)();  // whether what the file gives was read
  };
  File files[] = {
      {"Datas/scenar/info.txt", "Datas\\scenar\\info.txt", kInfoTxtMaxBytes, fixtures::DialInfoText({{"Guide", {}, {}, {}, {}, false, true}}),
       [] { return !CDialogue::GetPersos().empty(); }},
      {"Datas/loc/text/gbr/dial.txt", "Datas\\loc\\text\\gbr\\dial.txt", kDialTxtMaxBytes,
       fixtures::DialTextsText({{12, 1, "Guide", "Un"}}), [] { return CDialogue::GetDialogues().count(12u) == 1; }},
      {"Datas/scenar/com.txt", "Datas\\scenar\\com.txt", kComTxtMaxBytes, fixtures::DialChoixText({{12, 1, {4, 5}}}),
       [] { return CDialogue::GetDialogues().count(12u) == 1 && !Reply(12, 1).choices.empty(); }},
  };
  // Each padded with a comment line to its cap.
  for (File& f : files) {
    f.text += "//" + std::string(f.cap - f.text.size() - 4, 'x') + "\r\n";
    ASSERT_EQ(f.text.size(), f.cap);
    Write(f.path, f.text);
  }
  ReadFiles();
  EXPECT_EQ(Reply(12, 1).text, "Un");
  EXPECT_EQ(Reply(12, 1).choices, (std::vector<int32_t>{4, 5}));
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    Write(f.path, f.text + "x");
    testsupport::CapturedLines().clear();
    ReadFiles();
    EXPECT_EQ(Count("refuse"), 1);
    EXPECT_TRUE(Logged(std::string("fichier ") + f.logged + " refuse : " + std::to_string(f.cap + 1) +
                       " octets, au plus " + std::to_string(f.cap) + "."));
    EXPECT_FALSE(f.kept());
    Write(f.path, f.text);
  }
}

TEST_F(DialogueTest, VoiceNamesAndTextLookups) {
  ZorDial_ReadPersos("[Perso] Guide\r\n[FinPerso]\r\n", "info.txt");
  ZorDial_ReadDialTexts("12 3 Guide Texte\r\n10000 100 Guide Long\r\n");
  const CString voice = CDialogue::GetApcNameFromDial(12, 3);
  EXPECT_EQ(voice, ZorFile_GetVoixPath("ZV001203.ogg"));
  EXPECT_EQ(CDialogue::GetApcNameFromDial(10000, 100), ZorFile_GetVoixPath("ZV10000100.ogg"));
  EXPECT_EQ(CDialogue::GetTextFromDial(12, 3), "Texte");

  EXPECT_TRUE(CDialogue::GetApcNameFromDial(12, 4).IsEmpty());
  EXPECT_TRUE(Logged("CDialogue::GetApcNameFromDial() : numero de replique incorrect NoDial 12 NoRep 4!!"));
  EXPECT_TRUE(CDialogue::GetTextFromDial(99, 2).IsEmpty());
  EXPECT_TRUE(Logged("CDialogue::GetTextFromDial() : numero de dialogue incorrect NoDial 99 NoRep 2!!"));
}

}  // namespace
