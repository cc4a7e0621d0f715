// The video layer on arbitrary bytes: the open (whatever libavformat recognises), the index, frame
// decoding, the clip's sound through the mixer and the copies. libav itself is not instrumented;
// our side of every call is.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/FSound.h"
#include "platform/Platform.h"
#include "platform/Video.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/ClipWriter.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

std::string TempPath(const char* ext) {
  return "/tmp/zor_fuzz_video_" + std::to_string(getpid()) + ext;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  FuzzSeeds seeds;
  for (const char* ext : {".mkv", ".mov", ".avi"}) {
    fixtures::ClipOptions o;
    o.width = 16;
    o.height = 16;
    o.frames = 4;
    o.keyInterval = 2;
    o.toneHz = ext[1] == 'm' && ext[2] == 'k' ? 440 : 0;
    const std::string path = TempPath(ext);
    if (fixtures::WriteClip(path, o)) seeds.push_back(ReadAll(path));
    std::remove(path.c_str());
  }
  // Sound at a rate far from the mixer's, stereo, in QuickTime's sound description for such rates.
  fixtures::ClipOptions o;
  o.width = 16;
  o.height = 16;
  o.frames = 2;
  o.toneHz = 440;
  o.soundRate = 96'000;
  o.soundChannels = 2;
  const std::string path = TempPath(".mov");
  if (fixtures::WriteClip(path, o)) seeds.push_back(ReadAll(path));
  std::remove(path.c_str());
  return seeds;
}

namespace {

// The mixer, headless, takes the clips' sound.
bool SoundReady() {
  static const bool ready = [] {
    platform::SetAudioOutputKind(platform::AudioOutputKind::Headless);
    return FSOUND_Init(44100, 16, 0) && BinkSetSoundSystem(BinkOpenDirectSound, FSOUND_GetOutputHandle());
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TempPath(".bin");
  if (!fixtures::WriteFile(path, std::vector<uint8_t>(data, data + size))) return 0;
  SoundReady();
  if (HBINK v = BinkOpen(path.c_str(), size > 0 && (data[0] & 1) ? kBinkAlpha : 0)) {
    BinkSetSoundOnOff(v, 1);
    if (uint64_t{v->Width} * v->Height <= (1u << 20)) {
      std::vector<uint8_t> buffer(size_t{v->Width} * v->Height * 4 + 64);
      for (uint32_t i = 0; i < 4 && i < v->Frames; ++i) {
        BinkDoFrame(v);
        BinkCopyToBuffer(v, buffer.data(), int32_t(v->Width * 4), v->Height, -3, 5, kBinkSurface32);
        BinkCopyToBuffer(v, buffer.data(), int32_t(v->Width * 2), v->Height, 2, -1, kBinkSurface565);
        BinkNextFrame(v);
      }
      BinkGoto(v, v->Frames, 0);
      BinkDoFrame(v);
      std::vector<int16_t> mixed(2 * 2048);
      platform::RenderAudio(mixed.data(), 2048);
    }
    BinkClose(v);
  }
  std::remove(path.c_str());
  return 0;
}
