#include "tests/writers/SoundSample.h"

#include "tests/writers/ByteWriter.h"
#include "tests/writers/Playlist.h"
#include "tests/writers/SoundFile.h"

namespace fixtures {

namespace {

// Notes one after another, each fading out, on both channels.
PcmData Melody(const std::vector<double>& notes, uint32_t noteFrames, int16_t amplitude) {
  PcmData out;
  out.channels = 2;
  for (double hz : notes) {
    const PcmData tone = TonePcm(noteFrames, hz, amplitude, 2);
    for (uint32_t i = 0; i < noteFrames; ++i) {
      const double fade = 1.0 - static_cast<double>(i) / noteFrames;
      out.samples.push_back(static_cast<int16_t>(tone.samples[i * 2] * fade));
      out.samples.push_back(static_cast<int16_t>(tone.samples[i * 2 + 1] * fade));
    }
  }
  return out;
}

}  // namespace

bool WriteSoundSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  bool ok = true;
  // Three knocks on a door.
  const PcmData knock = Melody({180.0, 0.0, 180.0, 0.0, 180.0}, 3000, 12000);
  ok = WriteWav(root + "cd0/Datas/sfx/porte.wav", knock) && ok;
  ok = WriteOgg(root + "cd0/Datas/sfx/vent.ogg", TonePcm(44100, 90.0, 4000)) && ok;
  ok = WriteWav(root + "cd0/Datas/sfx/rien.wav", ConstantPcm(4410, 0)) && ok;
  // The village music: a slow tune played twice, then the bells, then the tune again.
  const PcmData tune = Melody({262, 330, 392, 523, 392, 330, 294, 247}, 11025, 6000);
  PlaylistLine village;
  village.file = "village.ogg";
  village.repeats = 2;
  village.mi = {1};
  village.vol = 70;
  village.tpsfi = 3000;
  village.tpsfo = 2000;
  PlaylistLine bells;
  bells.file = "cloches.ogg";
  bells.vol = 40;
  // The edition's disc folder and the folder the program reads while no disc is chosen.
  for (const char* folder : {"cd1/Datas/music/", "Datas/music/"}) {
    const std::string music = root + folder;
    ok = WriteOgg(music + "village.ogg", tune) && ok;
    ok = WriteFile(music + "village.mrk", MarkerBytes({{1, 0}, {2, 44100}})) && ok;
    ok = WriteOgg(music + "cloches.ogg", Melody({784, 659}, 22050, 3000)) && ok;
    ok = WriteTextFile(music + "village.mls", PlaylistText({village, bells}, false, true)) && ok;
  }
  return ok;
}

}  // namespace fixtures
