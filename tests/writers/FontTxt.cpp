/*
 * Turns a font description held as plain data into the lines of "font.txt", and builds a sample
 * description to feed it. FontTxtText writes the parts in a fixed order: comment, partition lines,
 * then font blocks. Values are copied as they are, so a test can put malformed ones in the file.
 */
#include "tests/writers/FontTxt.h"

#include <cstdio>

namespace fixtures {

std::string FontTxtText(const FontTxtLayout& layout) {
  std::string text;
  const auto line = [&text](const std::string& l) { text += l + "\r\n"; };
  if (!layout.comment.empty()) line("' " + layout.comment);
  for (const auto& codes : layout.codeLines) {
    // An empty code list still writes its line, with the key alone.
    std::string l = "[PartitionCode]";
    for (uint16_t code : codes) {
      // A 16-bit code needs at most four hex digits and the terminator, so 8 bytes are enough.
      // There is no zero padding: 0x20 becomes "20".
      char hex[8];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(code));
      l += " ";
      l += hex;
    }
    line(l);
  }
  if (!layout.mode.empty()) line("[PartitionMode] " + layout.mode);
  if (!layout.options.empty()) {
    std::string l = "[PartitionOptions]";
    for (const std::string& o : layout.options) l += " " + o;
    line(l);
  }
  for (const FontTxtBlock& b : layout.blocks) {
    line("");
    line("[Font]");
    const auto key = [&line](const char* k, const std::string& v) {
      if (!v.empty()) line(std::string("\t") + k + "\t" + v);
    };
    key("NameID", b.nameId);
    key("Name", b.name);
    key("Height", b.height);
    key("Width", b.width);
    key("Weight", b.weight);
    key("Italic", b.italic);
    key("Charset", b.charset);
    key("Type", b.type);
    if (b.ended) line("[EndFont]");
  }
  return text;
}

FontTxtLayout SampleFontTxt() {
  FontTxtLayout layout;
  layout.comment = "Polices du jeu";
  layout.mode = "SYSTEM";
  // Width and italic stay empty here, so the sample's blocks have no such lines.
  const auto block = [](const char* id, const char* file, const char* height, const char* weight) {
    FontTxtBlock b;
    b.nameId = id;
    b.name = file;
    b.height = height;
    b.weight = weight;
    b.charset = "ANSI_CHARSET";
    // A face name is one token, so "DejaVu Sans" cannot be written: the block's own file draws.
    b.type = "DejaVuSans";
    return b;
  };
  layout.blocks = {block("ZorFont_Default", kSampleFontRegular, "18", "FW_NORMAL"),
                 block("ZorFont_Special", kSampleFontBold, "18", "FW_BOLD"),
                 block("ZorFont_Bulle", kSampleFontRegular, "16", "FW_NORMAL"),
                 block("ZorFont_Titre", kSampleFontBold, "28", "FW_BOLD"),
                 block("ZorFont_Credit", kSampleFontRegular, "20", "FW_NORMAL")};
  return layout;
}

}  // namespace fixtures
