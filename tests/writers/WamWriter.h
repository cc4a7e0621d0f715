// Scene files for tests, benchmarks and the sample data: places, views, moves, click zones with
// their points, ambient and 3D sounds, entities with animations, path and unknown chunks, each
// field at its width, in the long or the older short chunk forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

inline constexpr uint32_t kWamTagEnd = 0xDEC0DE01;

struct WamZoneSpec {
  int32_t kind = 1;
  int32_t number = 0;
  std::string name;
  bool shortForm = false;  // the 8-byte form without a name
  std::vector<std::array<float, 3>> points;
};

struct WamDestinationSpec {
  std::string video;
  int32_t target = 0;
  uint32_t kept = 0;
  int32_t absolute = 0;
  float startYaw = 999.0f, startPitch = 0.0f, arrivalYaw = 999.0f, arrivalPitch = 0.0f;
  std::vector<std::string> idSpfs;
};

struct WamBruitageSpec {
  int32_t soundId = 0;
  float volume = 100.0f;
  std::array<uint8_t, 8> kept{};
};

struct WamVueSpec {
  std::string name;
  int32_t id = 0;
  std::array<uint32_t, 3> kept{};
  bool shortForm = false;  // the 28-byte form: kept[1] and kept[2] only
  std::vector<WamDestinationSpec> destinations = {};
  std::vector<WamZoneSpec> zones = {};
  std::vector<WamBruitageSpec> bruitages = {};
};

struct WamLienSpec {
  uint32_t kept = 0;
  int32_t source = 0;
  int32_t target = 0;
  std::string wam;
};

struct WamLieuSpec {
  std::string name;
  int32_t id = 0;
  std::vector<WamVueSpec> vues;
  std::vector<WamLienSpec> liens;
};

struct WamSonSpec {
  int32_t id = 0;
  std::string name;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  uint32_t kept48 = 0, kept52 = 0;
  std::array<int8_t, 4> chances{};
  std::array<std::string, 4> sounds;
  bool shortForm = false;  // the 124-byte form
  uint32_t kept124 = 0, kept128 = 0;
};

struct WamAnimationSpec {
  char state = 'n';
  int32_t number = 1;
  int32_t vue = 0;
  int32_t vue2 = 0;
  uint16_t u16a = 0, u16b = 0;
  uint32_t u20 = 0, u24 = 0;
  uint16_t u28 = 0;
  char nextState = 0;
  std::string nextNumber;  // from byte 31 on; the 32-byte form keeps its first character
  uint32_t size = 48;      // 48, 40 or 32
  std::array<uint32_t, 4> tail{};  // bytes 32-47 where the form has them (under the text's spill)
};

struct WamPersoSpec {
  std::array<uint8_t, 16> kept{};
  std::string prefix;
  int32_t nameIndex = 0;
  std::string name;
  int32_t kind = 1;
  uint32_t size = 60;  // 60, 44, 28 or 24
  std::vector<WamAnimationSpec> animations;
};

struct WamRawChunk {
  uint32_t tag = 0;
  std::vector<uint8_t> payload;
};

struct WamLayout {
  std::string header = "WAM  3.00";  // padded to 32 bytes with NULs
  bool info = true;
  bool infoLong = false;  // 1052 bytes: four 260-byte texts first
  std::array<uint8_t, 6> info1{}, info2{};
  std::vector<WamRawChunk> before;  // path and unknown chunks, after the information
  std::vector<WamSonSpec> sons;
  std::vector<WamLieuSpec> lieux;
  std::vector<WamPersoSpec> persos;
  bool end = true;  // the end chunk
  std::vector<WamRawChunk> after;  // after the end chunk: never read
};

std::vector<uint8_t> WamBytes(const WamLayout& layout);
// One chunk: tag, stated size, payload.
void AppendWamChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload);
// A 260-byte path chunk (tags 0xDEC0DE11 to 0xDEC0DE17).
WamRawChunk WamPathChunk(uint32_t tag, const std::string& path);

// The square zone spanning `half` radians around (yaw, pitch), its points ordered for the
// inside test, as the sample's doorways use.
std::vector<std::array<float, 3>> WamSquareZone(float yaw, float pitch, float half);

// A scene of one place whose views carry the given identifiers, for scripts that only need views.
WamLayout WamViewsScene(const std::vector<int32_t>& ids);

}  // namespace fixtures
