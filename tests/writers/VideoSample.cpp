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
  clip.container = "matroska";
  // The folder the program reads while no disc is chosen.
  bool ok = WriteFile(root + "Datas/bink/intro.bik", {});
  ok = ok && WriteClip(root + "Datas/bink/intro.bik", clip);
  // Its own music, a little longer than the video: it plays on to its end after the last frame.
  ok = WriteWav(root + "Datas/bink/intro.wav", TonePcm(44100 * 5 / 2, 330.0, 5000, 2)) && ok;
  ok = WriteTextFile(root + "cd0/Datas/loc/text/gbr/intro.txt",
                     CaptionFileText({{5, 40, "Le village, au matin"}}, "titre de la cinematique")) &&
       ok;
  return ok;
}

}  // namespace fixtures
