// Writes the sample data set into the program's folder (the first argument). The settings file
// and the configuration are the player's once they exist: they are written only where absent.
#include <cstdio>
#include <string>

#include "tests/writers/ArcadeSample.h"
#include "tests/writers/DefenderSample.h"
#include "tests/writers/DriverSample.h"
#include "tests/writers/DialogueFiles.h"
#include "tests/writers/MenuSample.h"
#include "tests/writers/InterfaceSample.h"
#include "tests/writers/PuzzleSample.h"
#include "tests/writers/ShellSample.h"
#include "tests/writers/SoundSample.h"
#include "tests/writers/VideoSample.h"

// Runs the writers in a fixed order and stops at the first one that reports failure, so a failed
// run leaves whatever the earlier writers had already put in the folder. The exit code tells a
// caller which kind of failure it was: 2 when no folder was given, 1 when a writer failed, 0 when
// they all succeeded. Messages go to stderr and name the failing part.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mksample <program folder>\n");
    return 2;
  }
  // Arguments after the first are ignored.
  const std::string dir = argv[1];
  // This call alone passes a rule for the player's files; the writers after it get just the
  // folder.
  if (!fixtures::WriteShellSample(dir, {}, fixtures::PlayerFiles::KeepExisting)) {
    std::fprintf(stderr, "mksample: cannot write the shell's sample data into %s\n", dir.c_str());
    return 1;
  }
  // Each writer from here on has its own message, so the text on stderr identifies the step that
  // stopped the run.
  if (!fixtures::WriteSoundSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the sound sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteVideoSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the video sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteDialogueSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the dialogue sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteInterfaceSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the interface sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteDefenderSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the shooter's sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteDriverSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the driving game's sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteMenuSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the menus' sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WritePuzzleSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the mini-games' sample data into %s\n", dir.c_str());
    return 1;
  }
  if (!fixtures::WriteArcadeSample(dir)) {
    std::fprintf(stderr, "mksample: cannot write the arcade games' sample data into %s\n", dir.c_str());
    return 1;
  }
  // Last: the disc editions' copies of everything written above.
  if (!fixtures::WriteDiscEditionFiles(dir)) {
    // A failure here still returns 1, although all the sample data before it has been written by
    // then.
    std::fprintf(stderr, "mksample: cannot write the disc editions' files into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
