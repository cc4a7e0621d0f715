/*
 * Builds the text of an object names file in memory, and supplies the sample's twelve objects to
 * fill it.
 */
#include "tests/writers/ObjectsFile.h"

namespace fixtures {

std::string ObjectsTxtText(const std::vector<ObjectName>& names, const std::string& eol,
                           const std::string& comment) {
  std::string text;
  // An empty comment drops the whole line, so the text then starts with the first object.
  if (!comment.empty()) text += "// " + comment + eol;
  // Tabs separate the fields: CLE gives "#NEW", "CLE" and "a rusty key".
  for (const ObjectName& n : names) text += "#NEW\t" + n.code + "\t" + n.text + eol;
  return text;
}

std::vector<ObjectName> SampleObjectNames(const std::string& language) {
  // Any language but "fra" gets the English names; the codes are the same in both.
  const bool french = language == "fra";
  return {
      {"CLE", french ? "une clef rouillee" : "a rusty key"},
      {"LAMPE", french ? "une lampe" : "a lamp"},
      {"CORDE", french ? "une corde" : "a rope"},
      {"GAMEBOY", french ? "la console de poche" : "the handheld"},
      {"PAIN", french ? "du pain" : "some bread"},
      {"PIERRE", french ? "une pierre" : "a stone"},
      {"PLUME", french ? "une plume" : "a feather"},
      {"CARTE", french ? "une carte" : "a map"},
      {"PIECE", french ? "une piece" : "a coin"},
      {"FIOLE", french ? "une fiole" : "a phial"},
      {"BATON", french ? "un baton" : "a stick"},
      {"ANNEAU", french ? "un anneau" : "a ring"},
  };
}

}  // namespace fixtures
