/*
 * Enlarges the sample name table and generates a long chapter script, both with repeatable
 * content. The numbers in the chapter's names wrap at fixed limits, so its length does not add new
 * names without end.
 */
#include "tests/writers/InterpBench.h"

#include <vector>

#include "tests/writers/ChapterFile.h"

namespace fixtures {

DefNamesContent FullDefNames() {
  DefNamesContent c = SampleDefNames();
  auto& vars = c.sections[3];
  for (int i = 0; vars.size() < 299; ++i) vars.push_back("VAR_" + std::to_string(i));
  vars.push_back("VAR_LAST");
  return c;
}

std::string LargeChapterText(int lines) {
  std::vector<std::string> text = {"# grand chapitre", "/INIT", "/set(X=0)", "/FININIT"};
  int label = 1;
  // Three closing lines follow, and blocks are added four lines at a time, so the total can pass
  // the request: 2000 gives 2003.
  while (static_cast<int>(text.size()) < lines - 3) {
    text.push_back("/" + std::to_string(label++));
    text.push_back("/con(CLICZONE=PORTE)&(FLAG" + std::to_string(label % 2048) + "=1)");
    text.push_back("/set(VAR_" + std::to_string(label % 150) + "+=1)");
    text.push_back("/set(FLAG" + std::to_string(label % 2048) + "=0)");
  }
  text.push_back("/" + std::to_string(label));
  text.push_back("/tim1(TIME1>0)");
  text.push_back("/set(X+=1)");
  return ChapterText(text);
}

}  // namespace fixtures
