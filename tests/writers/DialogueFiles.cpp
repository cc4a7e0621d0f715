/*
 * Builds the dialogue data of the sample game and writes it under a program folder. Three
 * formatters turn spec lists into text, the sample functions supply the lists, and
 * WriteDialogueSample joins the two and adds voices, clips and background pictures. Dialogue and
 * reply numbers tie the data together: the same pair keys a subtitle, a clip choice and a voice
 * file name, so a renumbered reply has to be changed in each list that uses it.
 */
#include "tests/writers/DialogueFiles.h"

#include <cstdio>
#include <filesystem>

#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/JpegWriter.h"
#include "tests/writers/SoundFile.h"

namespace fixtures {

// The clip writer picks its encoder by extension: the clip is written as ".mkv", then renamed.
bool WriteDialClip(const std::string& stem, const ClipOptions& options) {
  const std::string made = stem + ".mkv";
  // One error code serves both calls: rename overwrites whatever create_directories left in it, so
  // the final result tells of the rename alone.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(made).parent_path(), ec);
  if (!WriteClip(made, options)) return false;
  std::filesystem::rename(made, stem + ".bik", ec);
  return !ec;
}

std::string DialInfoText(const std::vector<DialPersoSpec>& persos, const std::string& eol) {
  std::string text = "// personnages des dialogues" + eol;
  for (const DialPersoSpec& p : persos) {
    text += "[Perso] " + p.name + eol;
    for (const std::string& n : p.noms) text += "[Nom] " + n + eol;
    for (const std::string& f : p.fonds) text += "[Fond] " + f + eol;
    for (const std::string& id : p.idTexts) text += "[IdText] " + id + eol;
    // An empty list writes no "[Neutre]" line at all. The villager's {1} gives "[Neutre] 1", and
    // {1, 2} would give "[Neutre] 1 2" on one line.
    if (!p.neutres.empty()) {
      text += "[Neutre]";
      for (int32_t n : p.neutres) text += " " + std::to_string(n);
      text += eol;
    }
    if (p.spw) text += "[Spw]" + eol;
    if (p.closed) text += "[FinPerso]" + eol;
  }
  return text;
}

std::string DialTextsText(const std::vector<DialLineSpec>& lines, const std::string& eol) {
  std::string text = "// textes des dialogues" + eol;
  // Single spaces part the fields and the text runs to the end of the line, as in "12 1 Villageois
  // Hello, traveller."; a line break inside the text would split the reply in two.
  for (const DialLineSpec& l : lines)
    text += std::to_string(l.dialogue) + " " + std::to_string(l.reply) + " " + l.speaker + " " + l.text + eol;
  return text;
}

std::string DialChoixText(const std::vector<ComLineSpec>& lines, const std::string& eol) {
  std::string text = "// choix des clips" + eol;
  // The sample's entry {12, 3, {2}} becomes "12 3 2"; with no clips the line holds just the two
  // numbers.
  for (const ComLineSpec& l : lines) {
    text += std::to_string(l.dialogue) + " " + std::to_string(l.reply);
    for (int32_t c : l.clips) text += " " + std::to_string(c);
    text += eol;
  }
  return text;
}

std::vector<DialPersoSpec> SampleDialPersos() {
  DialPersoSpec hero;
  hero.name = "Dravel";
  hero.noms = {"dravel"};
  DialPersoSpec villager;
  villager.name = "Villageois";
  villager.noms = {"vil"};
  villager.neutres = {1};
  std::vector<DialPersoSpec> persos = {hero, villager};
  // The map screen's characters speak in voice-over only.
  for (const char* name : {"Cosmo", "Enna", "Kama", "Sama", "Zanat"}) {
    DialPersoSpec p;
    p.name = name;
    persos.push_back(p);
  }
  return persos;
}

std::vector<DialLineSpec> SampleDialLines() {
  return {{12, 1, "Villageois", "Hello, traveller."},
          {12, 2, "HERO", "Where are you going?"},
          {12, 3, "Villageois", "To the well, as every morning."},
          {15, 1, "Villageois", "The door creaks at night."},
          // The map screen's five characters, one reply each.
          {119, 1, "Zanat", "Zanat here. The tower is quiet."},
          {120, 1, "Enna", "Enna speaking: the river is rising."},
          {121, 1, "Cosmo", "Cosmo on the line, all is well."},
          {122, 1, "Kama", "Kama: meet me at the well."},
          {123, 1, "Sama", "Sama: the gate opens at dusk."}};
}

// Keep dialogue, reply and speaker in step with SampleDialLines: the voices of both languages are
// named from that list, so a reply added here alone would get no voice.
std::vector<DialLineSpec> SampleDialLinesFrench() {
  return {{12, 1, "Villageois", "Bonjour, voyageur."},
          {12, 2, "HERO", "Ou allez-vous ?"},
          {12, 3, "Villageois", "Au puits, comme chaque matin."},
          {15, 1, "Villageois", "La porte grince la nuit."},
          {119, 1, "Zanat", "Ici Zanat. La tour est calme."},
          {120, 1, "Enna", "Enna a l'appareil : la riviere monte."},
          {121, 1, "Cosmo", "Cosmo en ligne, tout va bien."},
          {122, 1, "Kama", "Kama : rejoins-moi au puits."},
          {123, 1, "Sama", "Sama : la porte s'ouvre au crepuscule."}};
}

std::string SampleVoiceName(int dialogue, int reply) {
  char name[32];
  // The widths are minimums padded with zeros: dialogue 12, reply 3 gives "ZV001203.ogg". Two
  // integers of 11 characters still fit, needing 29 bytes with the terminator.
  std::snprintf(name, sizeof name, "ZV%04d%02d.ogg", dialogue, reply);
  return name;
}

std::vector<ComLineSpec> SampleComLines() { return {{12, 3, {2}}}; }

bool WriteDialogueSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  const std::string info = DialInfoText(SampleDialPersos());
  const std::string dial = DialTextsText(SampleDialLines());
  const std::string com = DialChoixText(SampleComLines());
  bool ok = true;
  for (const char* folder : {"cd0/Datas/scenar/", "Datas/scenar/"}) {
    // The write stands to the left of && so that it runs even after an earlier failure, while ok
    // stays false from then on.
    ok = WriteTextFile(root + folder + "info.txt", info) && ok;
    ok = WriteTextFile(root + folder + "com.txt", com) && ok;
  }
  ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/dial.txt", dial) && ok;
  // The texts of the other text language the menus offer.
  ok = WriteTextFile(root + "cd0/Datas/loc/text/fra/dial.txt", DialTextsText(SampleDialLinesFrench())) && ok;
  // A voice for every reply of dialogues 12 and 15, a second and a half each, in both voice
  // languages: a reply without its voice waits for a click.
  for (const DialLineSpec& line : SampleDialLines()) {
    if (line.dialogue != 12 && line.dialogue != 15) continue;
    // 44100 * 3 / 2 is 66150 samples. Both numbers enter the tone, so the four replies differ:
    // 232, 452 and 672 for dialogue 12, 235 for dialogue 15.
    const PcmData pcm = TonePcm(44100 * 3 / 2, 220.0 * line.reply + line.dialogue, 6000);
    for (const char* language : {"gbr", "fra"})
      ok = WriteOgg(root + "cd0/Datas/loc/voix/" + language + "/" + SampleVoiceName(line.dialogue, line.reply), pcm) && ok;
  }
  // The villager's clips 1 and 2 (named as a reply asks for them; the video layer reads them by
  // content) and the background of view "vil2" for variants 1 and 2.
  ClipOptions clip;
  clip.width = 320;
  clip.height = 400;
  clip.frames = 12;
  clip.fps = 12;
  clip.alpha = true;
  const std::vector<uint8_t> picture = JpegFile(800, 600, JpegTestPicture(800, 600), 85);
  for (int disc = 1; disc <= 3; ++disc) {
    const std::string folder = root + "cd" + std::to_string(disc) + "/Datas/binkdial/";
    for (const char* name : {"vil0001", "vil0002", "dravel0000"}) ok = WriteDialClip(folder + name, clip) && ok;
    for (const char* name : {"vil01", "vil02", "dravel00"}) ok = WriteFile(folder + name + ".jpg", picture) && ok;
  }
  return ok;
}

}  // namespace fixtures
