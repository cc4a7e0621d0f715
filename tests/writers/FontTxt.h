// Writer of "font.txt", the font description of a text language: break-code lines, the partition
// mode and options, and [Font] ... [EndFont] blocks of "key value" lines; CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// One [Font] block; an empty value leaves its key out.
struct FontTxtBlock {
  std::string nameId;
  std::string name;  // font file in the text folder
  std::string height;
  std::string width;
  std::string weight;   // "FW_BOLD"...
  std::string italic;   // "true"...
  std::string charset;  // "DEFAULT_CHARSET"...
  std::string type;     // face name
  bool ended = true;    // false: the block has no [EndFont]
};

struct FontTxtLayout {
  std::vector<std::vector<uint16_t>> codeLines;  // one [PartitionCode] line each
  std::string mode;                              // "" for no [PartitionMode] line
  std::vector<std::string> options;              // one [PartitionOptions] line when not empty
  std::vector<FontTxtBlock> blocks;
  std::string comment;                           // a comment line first when not empty
};

std::string FontTxtText(const FontTxtLayout& layout);

// The five font ids the game draws with, in DejaVu Sans and DejaVu Sans Bold.
FontTxtLayout SampleFontTxt();
inline constexpr const char* kSampleFontRegular = "DejaVuSans.ttf";
inline constexpr const char* kSampleFontBold = "DejaVuSans-Bold.ttf";

}  // namespace fixtures
