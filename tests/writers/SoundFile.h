// Sound files of exact content for the mixer and the sound module: 16-bit PCM WAV written field by
// field, and Ogg Vorbis encoded through libsndfile. The ramp encodes each frame's index in its two
// channels (left the low 15 bits, right the next 15), so a rendered value names the frame it came
// from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Interleaved 16-bit frames.
struct PcmData {
  std::vector<int16_t> samples;
  int channels = 1;
  int rate = 44100;
  uint32_t Frames() const { return channels > 0 ? static_cast<uint32_t>(samples.size() / channels) : 0; }
};

PcmData ConstantPcm(uint32_t frames, int16_t value, int channels = 1, int rate = 44100);
// A sine of `hz` at `amplitude`.
PcmData TonePcm(uint32_t frames, double hz, int16_t amplitude, int channels = 1, int rate = 44100);
// Stereo: left = index & 0x7FFF, right = (index >> 15) & 0x7FFF.
PcmData RampPcm(uint32_t frames, int rate = 44100);
// The frame index a ramp's left and right values encode.
inline uint32_t RampIndex(int16_t left, int16_t right) {
  return static_cast<uint32_t>(left & 0x7FFF) | static_cast<uint32_t>(right & 0x7FFF) << 15;
}

std::vector<uint8_t> WavBytes(const PcmData& pcm);
// A WAV file's header alone, declaring `dataBytes` of sound in `format` (1 PCM, 7 mu-law) of
// `bits` a value: the sound itself is left to the caller (a sparse file's zeros).
std::vector<uint8_t> WavHeader(uint16_t format, int channels, int rate, int bits, uint32_t dataBytes);
bool WriteWav(const std::string& path, const PcmData& pcm);
// Ogg Vorbis (lossy) through libsndfile.
bool WriteOgg(const std::string& path, const PcmData& pcm);

}  // namespace fixtures
