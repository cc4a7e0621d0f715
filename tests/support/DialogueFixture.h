// In-process tests of the dialogue: the interpreter's fixture (sample name table, the commands'
// modules emptied, scripted random source) with the sound module on the mixer's headless output,
// the display open on the headless backend, and the dialogue tables initialised and empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ZorError.h"
#include "app/ZorTimer.h"
#include "media/ZorSound.h"
#include "platform/FSound.h"
#include "scenario/Dialogue.h"
#include "scenario/ZorDial.h"
#include "tests/support/DisplayReset.h"
#include "tests/support/InterpFixture.h"
#include "tests/writers/DialogueFiles.h"
#include "ui/ZorFont.h"

namespace testsupport {

struct FatalEnd {
  int code;
};
inline void ThrowFatalEnd(int code) { throw FatalEnd{code}; }

class DialogueTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    previousExit_ = CApplication::SetExitFunction(&ThrowFatalEnd);
    CApplication::SetOnTerminate(nullptr);
    ZorError_ClearFatal();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    OpenDefaultDisplay();
    ZorConfig_Get().logFile = true;  // after the defaults the display start-up puts back
    ZorSound_MainInit();
    ZorTimer_ClearSoundTick();
    if (!CDialogue::IsInitialized()) CDialogue::Initialize();
    CDialogue::Terminate();
    ZorDial_ClearVoices();
    ZorDial_ClearSousTitre();
    ZorFont_ApplyDescription(ZorFontDescription{});
    ZorFont_SetPartitionMode(0);
    ZorMain_SetMode(3);
    CapturedLines().clear();
  }
  void TearDown() override {
    if (ZorDial_GetDialogue()) ZorDial_Close();
    CDialogue::Terminate();
    // A subtitle left set would print over a later test's flips.
    ZorDial_ClearVoices();
    ZorDial_ClearSousTitre();
    ZorSound_MainClose();
    ZorSound_SetMusicLevelFade(1.0f, 0);
    ZorTimer_ClearSoundTick();
    ResetDisplay();
    platform::SetAudioOutputKind(platform::AudioOutputKind::Auto);
    ZorError_ClearFatal();
    CApplication::SetExitFunction(previousExit_);
    RegisterApplicationCallbacks();  // the game's shut-down, set aside while a fatal end is caught
    InterpTest::TearDown();
  }

  // The files in the DVD edition's folders, with the subtitle language "gbr".
  void WriteDialFiles(const std::vector<fixtures::DialPersoSpec>& persos,
                      const std::vector<fixtures::DialLineSpec>& lines,
                      const std::vector<fixtures::ComLineSpec>& com = {}) {
    ZorMain_SetSubtitleLanguage("gbr");
    Write("Datas/scenar/info.txt", fixtures::DialInfoText(persos));
    Write("Datas/loc/text/gbr/dial.txt", fixtures::DialTextsText(lines));
    Write("Datas/scenar/com.txt", fixtures::DialChoixText(com));
  }
  // Reads the three files as the start-up does (the tables first emptied).
  static void ReadFiles() {
    CDialogue::Terminate();
    ZorDial_MainInit();
  }
  static const DialPerso& Perso(const char* name) { return CDialogue::GetPersos().at(CString(name)); }
  static const DialReplique& Reply(int dial, int rep) {
    return CDialogue::GetDialogues().at(static_cast<uint32_t>(dial)).at(static_cast<uint32_t>(rep));
  }
  static int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : CapturedLines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  // One tick of sound: the mixer renders 1/15 s, the update runs on a raised tick mark.
  static void SoundTick() {
    std::vector<int16_t> out(static_cast<size_t>(44100 / 15) * 2);
    platform::RenderAudio(out.data(), 44100 / 15);
    ZorTimer_RaiseSoundTick();
    ZorSound_Update();
  }

 private:
  CApplication::ExitFunction previousExit_ = nullptr;
};

}  // namespace testsupport
