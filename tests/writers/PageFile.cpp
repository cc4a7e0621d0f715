/*
 * Turns one page layout into two texts, the description and the texts file, which name the same
 * elements by `nomref`. Strings are joined as given, without escaping or checks.
 */
#include "tests/writers/PageFile.h"

namespace fixtures {

std::string PageDescText(const PageLayout& page) {
  const std::string& n = page.eol;
  std::string out;
  if (!page.soundOpened.empty()) out += "#SOUND_WHEN_OPENED " + page.soundOpened + n;
  if (!page.soundClosed.empty()) out += "#SOUND_WHEN_CLOSED " + page.soundClosed + n;
  for (const PageElement& e : page.elements) {
    out += "#ELEMENT" + n + "{" + n;
    if (!e.nomref.empty()) out += "\tnomref " + e.nomref + n;
    if (!e.type.empty()) out += "\ttype " + e.type + n;
    if (!e.nomspr.empty()) out += "\tnomspr " + e.nomspr + n;
    for (const std::string& line : e.lines) out += "\t" + line + n;
    // A block that is set but empty still writes "text on" and its braces; an unset one writes
    // nothing.
    if (e.textBlock) {
      out += "\ttext on" + n + "\t{" + n;
      for (const std::string& line : *e.textBlock) out += "\t\t" + line + n;
      out += "\t}" + n;
    }
    out += "}" + n;
  }
  return out;
}

std::string PageTextsText(const PageLayout& page) {
  const std::string& n = page.eol;
  std::string out;
  for (const PageElement& e : page.elements) {
    if (!e.bulle && !e.texte) continue;
    // Here the name stands on the "#ELEMENT" line itself, where the description puts it inside the
    // braces.
    out += "#ELEMENT " + e.nomref + n + "{" + n;
    if (e.bulle) out += "bulle " + *e.bulle + n;
    if (e.texte) {
      out += "texte" + n + "{" + n;
      for (const std::string& line : *e.texte) out += line + n;
      out += "}" + n;
    }
    out += "}" + n;
  }
  return out;
}

}  // namespace fixtures
