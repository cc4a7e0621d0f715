#include "tests/writers/VideoSample.h"

#include "tests/writers/ByteWriter.h"
#include "tests/writers/ClipWriter.h"
#include "tests/writers/CutSceneText.h"
#include "tests/writers/SoundFile.h"

namespace fixtures {

bool WriteVideoSample(const std::string& programFolder) {
  const std::string root = programFolder + "/";
  ClipOptions clip;
  clip.width = 320;
  clip.height = 240;
  clip.frames = kSampleIntroFrames;
  clip.keyInterval = 25;
  clip.container = "mov";
  // The first disc's folder of the FLA edition, and the data folder the disc editions read first.
  bool ok = true;
  for (const char* folder : {"cd1/Datas/bink/", "Datas/bink/"}) {
    ok = WriteFile(root + folder + "intro.bik", {}) && ok;
    ok = ok && WriteClip(root + folder + "intro.bik", clip);
    // Its own music, a little longer than the video: it plays on to its end after the last frame.
    ok = WriteWav(root + folder + "intro.wav", TonePcm(44100 * 5 / 2, 330.0, 5000, 2)) && ok;
  }
  // Its caption in each text language.
  ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/intro.txt",
                     CaptionFileText({{5, 40, "The village, in the morning"}}, "titre de la cinematique")) &&
       ok;
  ok = WriteTextFile(root + "cd0/Datas/loc/text/fra/intro.txt",
                     CaptionFileText({{5, 40, "Le village, au matin"}}, "titre de la cinematique")) &&
       ok;
  return ok;
}

}  // namespace fixtures
