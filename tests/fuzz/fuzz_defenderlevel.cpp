// The shooter's level reader over arbitrary text: every number it keeps is finite, every
// power-up kind is one of the three, and no more records come out than the text has lines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/DebugStream.h"
#include "minigames/PuzzleDefenderLevel.h"
#include "tests/fuzz/FuzzMain.h"
#include "tests/writers/DefenderLevelFile.h"

namespace {

void Quiet(const char*) {}
void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// The second seed leaves its last block without an end, and the third writes numbers that cannot
// be kept as they stand: 1e999 overflows a double and -1e50 is beyond a float. Both push the
// reader towards the infinities that the finite checks below look for.
ZOR_FUZZ_SEEDS {
  std::vector<fixtures::DefenderBlock> open = fixtures::SampleDefenderLevel(false);
  open.back().end = false;
  return {
      Bytes(fixtures::DefenderLevelText(fixtures::SampleDefenderLevel())),
      Bytes(fixtures::DefenderLevelText(open, {false, true})),
      Bytes("[Dieu] THOR\nPos 1e999 -1e50\n[End]  \n[PowerUp]\nType Life\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDebugLineSink(&Quiet);
  const std::string raw(reinterpret_cast<const char*>(data), size);
  CString text(raw);
  DefenderLevel level;
  PuzzleDefender_ParseLevel(text, level, "fuzz.ini");
  // Both '\n' and '\r' count as line ends, so a CRLF file is counted twice over and the limit
  // stays generous: "a\r\nb" gives 1 + 1 + 1 = 3 for two lines. The final 1 covers text with no
  // line end at all.
  const size_t lines = static_cast<size_t>(std::count(raw.begin(), raw.end(), '\n') +
                                           std::count(raw.begin(), raw.end(), '\r')) + 1;
  // The three record lists share one limit; the dieux stay out of the sum and are only tested for
  // finite values.
  Check(level.deviants.size() + level.energies.size() + level.powerUps.size() <= lines);
  for (const DefenderDeviant& d : level.deviants)
    Check(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.frame) && std::isfinite(d.vitesseAnim) &&
          std::isfinite(d.intervalleTir) && std::isfinite(d.tempsDernierTir));
  for (const DefenderEnergie& e : level.energies)
    Check(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.frame) && std::isfinite(e.vitesseAnim));
  for (const DefenderPowerUp& p : level.powerUps) {
    Check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.frame) && std::isfinite(p.vitesseAnim));
    // The range test relies on the kinds being numbered without gaps between these two constants.
    Check(p.type >= kDefenderLife && p.type <= kDefenderMegaBombe);
  }
  for (const DefenderDieu& g : level.dieux)
    Check(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.intervalleTir) &&
          std::isfinite(g.tempsDernierTir));
  return 0;
}
