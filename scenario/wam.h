// Scene files: a chunked file of places, views, moves, click zones, sounds and animated entities,
// read into one scene object of singly linked records in file order. Only one scene is loaded at a
// time; pointers into it die at the next load or at wam_free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WamSon;

struct WamPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // a direction from the viewpoint
  WamPoint* next = nullptr;
};

struct WamZclic {
  int32_t kind = 0;    // 1 move, 2 link, 3-999 scenario, 1000+ never found; +88888 disabled
  int32_t number = 0;  // target view, or the name-table index of a scenario zone
  char name[33] = {};
  WamPoint* firstPoint = nullptr;
  WamPoint* lastPoint = nullptr;  // the end of the list, which z3d_add_point appends to
  WamZclic* next = nullptr;
};

struct WamIdSpf {
  char name[33] = {};  // character whose travel sprites the move needs
  WamIdSpf* next = nullptr;
};

// Angles above this mean "not given".
inline constexpr float kWamNoAngle = 998.0f;

struct WamDestination {
  char video[17] = {};  // travel video, empty for none
  int32_t targetId = 0;
  uint32_t kept = 0;
  int32_t absolute = 0;
  float startYaw = 0.0f, startPitch = 0.0f, arrivalYaw = 0.0f, arrivalPitch = 0.0f;
  WamIdSpf* firstIdSpf = nullptr;
  WamDestination* next = nullptr;
};

// A sound source heard by a view.
struct WamBruitage {
  int32_t soundId = 0;    // the identifier of a WamSon
  float volume = 100.0f;  // percent
  uint8_t kept[8] = {};
  WamSon* son = nullptr;  // linked by the ambient module when the view is entered
  WamBruitage* next = nullptr;
};

struct WamVue {
  char name[17] = {};  // base name of the view's faces
  int32_t id = 0;
  uint32_t kept[3] = {};
  WamDestination* firstDestination = nullptr;
  WamZclic* firstZclic = nullptr;
  WamBruitage* firstBruitage = nullptr;
  WamVue* next = nullptr;
};

struct WamLien {
  uint32_t kept = 0;
  int32_t sourceVue = 0;
  int32_t targetVue = 0;
  char wam[17] = {};  // the other scene's file name
  WamLien* next = nullptr;
};

struct WamLieu {
  char name[17] = {};
  int32_t id = 0;
  WamVue* firstVue = nullptr;
  WamLien* firstLien = nullptr;
  WamLieu* next = nullptr;
};

// A 3D sound source of the scene.
struct WamSon {
  int32_t id = 0;
  char name[16] = {};
  float x = 0.0f, y = 0.0f, z = 0.0f;  // world position
  uint8_t kept[16] = {};
  uint32_t kept48 = 0, kept52 = 0;
  int8_t chances[4] = {};   // percent
  char sounds[4][16] = {};  // file names; an empty one ends the list
  uint32_t kept124 = 0, kept128 = 0;
  WamSon* next = nullptr;
};

struct WamAnimation {
  uint32_t state = 0;  // first byte: the state letter
  int32_t number = 0;
  int32_t vueId = 0;
  int32_t vue2 = 0;
  uint16_t u16a = 0, u16b = 0;
  uint32_t u20 = 0, u24 = 0;
  uint16_t u28 = 0;
  char nextState = 0;
  char nextNumber[18] = {};  // from byte 31 to a NUL, inside the record
  uint32_t tail[4] = {};     // bytes 32-47 of the longer forms
  WamAnimation* next = nullptr;
  char StateLetter() const { return static_cast<char>(state & 0xFF); }
};

struct WamPerso {
  uint8_t kept[16] = {};
  char prefix[5] = {};  // two letters starting its animation file names
  int32_t nameIndex = 0;
  char name[33] = {};
  int32_t kind = 0;  // 1 character, 2 object, 3 click zone
  WamAnimation* firstAnimation = nullptr;
  WamPerso* next = nullptr;
};

struct WamScene {
  char header[33] = {};
  uint8_t info1[6] = {}, info2[6] = {};
  WamLieu* firstLieu = nullptr;
  WamPerso* firstPerso = nullptr;
  WamSon* firstSon = nullptr;
  int32_t version = 0;
  size_t recordCount = 0;  // records the file holds

  // Storage, reserved once from the counting walk so that the records never move.
  std::vector<WamLieu> lieux;
  std::vector<WamVue> vues;
  std::vector<WamDestination> destinations;
  std::vector<WamZclic> zclics;
  std::vector<WamBruitage> bruitages;
  std::vector<WamLien> liens;
  std::vector<WamSon> sons;
  std::vector<WamPoint> points;
  std::vector<WamPerso> persos;
  std::vector<WamAnimation> animations;
  std::vector<WamIdSpf> idSpfs;
};

inline constexpr int32_t kWamVersion = 300;
// The largest scene file read: far above what any scene's records take.
inline constexpr uint64_t kWamMaxFileBytes = uint64_t{16} << 20;

// Reads a scene from bytes, warning as a load does (`path` names it in the messages); null when the
// file holds no record, or more records of one kind than a scene may hold (wam_record_cap; one
// warning naming the file, the kind and its cap). With `refusal`, why the file is refused goes
// there instead of a warning, for the caller to report.
std::unique_ptr<WamScene> wam_read_scene(const uint8_t* data, size_t size, const std::string& path,
                                         std::string* refusal = nullptr);
// Most records of the kind of chunk tag `tag` a scene may hold; 0 for a tag the reader skips.
size_t wam_record_cap(uint32_t tag);
// The header's version: major from byte 5, minor after the first '.', saturating.
int32_t wam_header_version(const char* header, size_t size);

// Loads the scene file at `path` and makes it the loaded scene: 1, or 0 leaving the previous one
// (with `refusal`, why: the file missing, unreadable or no scene, as wam_read_scene gives it).
int wam_load_game(const std::string& path, std::string* refusal = nullptr);
void wam_free();
// Makes a scene read elsewhere the loaded one (replacing the previous).
void wam_install(std::unique_ptr<WamScene> scene);
// The loaded scene, or null.
WamScene* wam_scene();

WamVue* wam_cherche_vue_id(WamLieu* lieu, int id);
WamDestination* wam_cherche_destination(int from, int to);
// The animation file name; empty when entity or animation is null.
void wam_build_spw_name(std::string& out, const WamPerso* perso, const WamAnimation* anim);
WamAnimation* wam_cherche_animation(const WamPerso* perso, const WamAnimation* anim, int vue);
void wam_cherche_prefixe_perso(std::string& out, const std::string& name);
