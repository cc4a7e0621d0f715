// Writers of the three dialogue files: the character file info.txt (one "[Perso]" block per
// character), the dialogue texts dial.txt (one reply a line: dialogue, reply, speaker, subtitle)
// and the choices com.txt (dialogue, reply, clip numbers). Lines end with CR LF unless told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct DialPersoSpec {
  std::string name;
  std::vector<std::string> noms;
  std::vector<std::string> fonds;
  std::vector<std::string> idTexts;
  std::vector<int32_t> neutres;  // one "[Neutre]" line
  bool spw = false;
  bool closed = true;  // false leaves out "[FinPerso]"
};

struct DialLineSpec {
  int32_t dialogue = 0;
  int32_t reply = 0;
  std::string speaker;
  std::string text;
};

struct ComLineSpec {
  int32_t dialogue = 0;
  int32_t reply = 0;
  std::vector<int32_t> clips;
};

std::string DialInfoText(const std::vector<DialPersoSpec>& persos, const std::string& eol = "\r\n");
std::string DialTextsText(const std::vector<DialLineSpec>& lines, const std::string& eol = "\r\n");
std::string DialChoixText(const std::vector<ComLineSpec>& lines, const std::string& eol = "\r\n");

struct ClipOptions;
// A dialogue clip at `stem` + ".bik" (the clip writer's own format, which the video layer reads by
// content); its folder is made.
bool WriteDialClip(const std::string& stem, const ClipOptions& options);

// The sample game's conversations: the characters, replies and choices of dialogues 12 and 15, and
// the one-reply dialogues 119 to 123 of the map screen.
std::vector<DialPersoSpec> SampleDialPersos();
std::vector<DialLineSpec> SampleDialLines();
// The same replies in French, the sample's other text language.
std::vector<DialLineSpec> SampleDialLinesFrench();
std::vector<ComLineSpec> SampleComLines();
// The file name of a reply's voice ("ZV" dialogue in four digits, reply in two, ".ogg").
std::string SampleVoiceName(int dialogue, int reply);

// The sample's dialogue data in `programFolder`: the three files, a voice for each reply of
// dialogue 12, an alpha clip for the villager and a background picture for view "vil2" (both
// editions' layouts). False when a file cannot be written.
bool WriteDialogueSample(const std::string& programFolder);

}  // namespace fixtures
