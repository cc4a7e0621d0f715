/*
 * Fills buffers with interleaved 16-bit sound (one constant value, a sine, or a ramp that counts
 * frames) and stores them as WAV or Ogg Vorbis. The generators return a PcmData, which both file
 * writers take. WAV bytes are put together here, WavHeader first and the samples after it, while
 * WriteOgg leaves the encoding to libsndfile.
 */
#include "tests/writers/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tests/writers/ByteWriter.h"

namespace fixtures {

PcmData ConstantPcm(uint32_t frames, int16_t value, int channels, int rate) {
  PcmData pcm;
  pcm.channels = channels;
  pcm.rate = rate;
  pcm.samples.assign(static_cast<size_t>(frames) * static_cast<size_t>(channels), value);
  return pcm;
}

PcmData TonePcm(uint32_t frames, double hz, int16_t amplitude, int channels, int rate) {
  PcmData pcm;
  pcm.channels = channels;
  pcm.rate = rate;
  // Phase advance per frame in radians: 441 Hz at a rate of 44100 repeats every 100 frames. With
  // hz 0 the sine stays at zero, which gives silence.
  const double step = 2.0 * 3.14159265358979323846 * hz / rate;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(step * i)));
    for (int c = 0; c < channels; ++c) pcm.samples.push_back(v);
  }
  return pcm;
}

PcmData RampPcm(uint32_t frames, int rate) {
  PcmData pcm;
  pcm.channels = 2;
  pcm.rate = rate;
  for (uint32_t i = 0; i < frames; ++i) {
    pcm.samples.push_back(static_cast<int16_t>(i & 0x7FFF));
    // Frame 40000 gives left 7232 and right 1, since 32768 + 7232 = 40000. Bit 15 stays clear in
    // both, so neither value is negative.
    pcm.samples.push_back(static_cast<int16_t>((i >> 15) & 0x7FFF));
  }
  return pcm;
}

std::vector<uint8_t> WavHeader(uint16_t format, int channels, int rate, int bits, uint32_t dataBytes) {
  const uint32_t frameBytes = static_cast<uint32_t>(channels * bits / 8);
  ByteWriter w;
  w.Text("RIFF");
  // The RIFF size leaves out its own 8-byte prefix: the header is 44 bytes long, so 36 of them
  // count besides the sound.
  w.U32(36 + dataBytes);
  w.Text("WAVE");
  w.Text("fmt ");
  w.U32(16);
  w.U16(format);
  w.U16(static_cast<uint16_t>(channels));
  w.U32(static_cast<uint32_t>(rate));
  w.U32(static_cast<uint32_t>(rate) * frameBytes);
  w.U16(static_cast<uint16_t>(frameBytes));
  w.U16(static_cast<uint16_t>(bits));
  w.Text("data");
  w.U32(dataBytes);
  return w.Take();
}

std::vector<uint8_t> WavBytes(const PcmData& pcm) {
  std::vector<uint8_t> bytes =
      WavHeader(1, pcm.channels, pcm.rate, 16, static_cast<uint32_t>(pcm.samples.size() * 2));
  ByteWriter w;
  for (int16_t s : pcm.samples) w.U16(static_cast<uint16_t>(s));
  const std::vector<uint8_t> body = w.Take();
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

bool WriteWav(const std::string& path, const PcmData& pcm) { return WriteFile(path, WavBytes(pcm)); }

bool WriteOgg(const std::string& path, const PcmData& pcm) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  // sf_open does not create folders. An error here is not reported by itself; it shows when the
  // open fails.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  SF_INFO info{};
  info.samplerate = pcm.rate;
  info.channels = pcm.channels;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  // A block at a time: the encoder fails on minutes of sound given in one write.
  const sf_count_t frames = pcm.Frames();
  constexpr sf_count_t kBlock = 4096;
  bool ok = true;
  for (sf_count_t at = 0; at < frames && ok; at += kBlock) {
    const sf_count_t n = std::min(kBlock, frames - at);
    // Counts are in frames but the buffer holds single values, hence the factor of channels in the
    // offset.
    ok = sf_writef_short(file, pcm.samples.data() + at * pcm.channels, n) == n;
  }
  // Closing comes first in the expression so that the file is closed even after a failed write.
  return sf_close(file) == 0 && ok;
}

}  // namespace fixtures
