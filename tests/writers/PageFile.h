// Writer of interface pages: the page description (".zor": "#ELEMENT" blocks of keyword lines,
// with "text on" blocks) and the page texts file (tooltips and texts by element), from one
// description of the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fixtures {

struct PageElement {
  std::string nomref;
  std::string type;
  std::string nomspr;   // "" leaves the keyword out
  // Further keyword lines as written, such as "link B", "pos 10 20 0 0", "bulle on".
  std::vector<std::string> lines;
  // Lines of a "text on" block ("align left top", "color 255 0 0", ...); none: no text block.
  std::optional<std::vector<std::string>> textBlock;
  // The texts file: a "bulle" line, and a "texte" block of whole lines.
  std::optional<std::string> bulle;
  std::optional<std::vector<std::string>> texte;
};

struct PageLayout {
  std::string soundOpened;  // "" leaves the header out
  std::string soundClosed;
  std::vector<PageElement> elements;
  std::string eol = "\r\n";
};

std::string PageDescText(const PageLayout& page);
// Only the elements with a tooltip or a text get a block.
std::string PageTextsText(const PageLayout& page);

}  // namespace fixtures
