// The menus' part of the sample data set: the nine page descriptions and the disc-change page,
// their sprites for each screen width (640, 800, 1024; buttons labelled by the text device, placed
// by their sprites' origins so that one description serves the three widths), the page texts in
// two text languages ("gbr" and "fra", with the second one's voice folder), logos.txt naming one
// clip, and the chapters the other profiles start (996 to 999).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/writers/PageFile.h"
#include "tests/writers/SprWriter.h"

namespace fixtures {

// A picture of `w` x `h` filled with `fill`, a one-pixel `border`, and `label` centred in `ink`,
// drawn by the text device in DejaVu Sans `fontHeight` pixels high (four levels of ink, so that
// indexed banks hold it).
SprPicture LabelledPicture(uint32_t w, uint32_t h, uint32_t fill, uint32_t border, uint32_t ink,
                           const std::string& label, int fontHeight);

// The sample pages by description name ("i_debut", ..., "i_langue_full", "i_cdchange"), with
// their texts in `language` ("gbr" or "fra").
PageLayout SampleMenuPage(const std::string& desc, const std::string& language = "gbr");
// Description names of the pages the sample writes.
const std::vector<std::string>& SampleMenuPageNames();
// The sprites of one page's elements for a screen width, by sprite name (without ".spr").
struct NamedSprites {
  std::string name;
  std::vector<SprPicture> sprites;
  bool origins = true;
};
std::vector<NamedSprites> SampleMenuSprites(const std::string& desc, int width);
// The options a sample menu bank is written with.
SprBankOptions SampleMenuBankOptions(bool origins);

inline constexpr int kSampleCreditPages = 5;
inline constexpr const char* kSampleLogo = "logo.bik";
inline constexpr int kSampleLogoFrames = 25;

bool WriteMenuSample(const std::string& programFolder);

}  // namespace fixtures
