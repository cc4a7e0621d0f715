/*
 * Exercises a string class that extends the standard string with a read position, which token,
 * field and line reads move forward. The helpers drain a copy of a text until IsEnd and collect
 * the pieces, so the tables can state whole results. Later tests cover what carries or resets the
 * position, number parsing, comparison and the editing calls. Many texts hold NUL or bytes above
 * 127, because results must follow the stored length and treat bytes alike whatever the sign of
 * char.
 */
#include "app/CString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The parameter is a copy, so draining it leaves the caller's position alone. The loop ends only
// because a read before the end moves the position, even when it returns an empty token.
std::vector<std::string> AllTokens(CString s) {
  std::vector<std::string> out;
  while (!s.IsEnd()) out.push_back(s.GetToken());
  return out;
}

std::vector<std::string> AllFields(CString s, char delim) {
  std::vector<std::string> out;
  while (!s.IsEnd()) out.push_back(s.GetToken(delim));
  return out;
}

std::vector<std::string> AllEndOfLines(CString s) {
  std::vector<std::string> out;
  while (!s.IsEnd()) out.push_back(s.GetEndOfLine());
  return out;
}

std::vector<std::string> AllLines(CString s) {
  std::vector<std::string> out;
  // One target serves all the lines, so GetLine has to replace its old contents; appending would
  // turn "a", "b" into "a", "ab".
  CString line;
  while (!s.IsEnd()) {
    s.GetLine(line);
    out.push_back(line);
  }
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(CString, Tokens) {
  struct Case {
    // A read skips leading separators, takes the token and consumes one separator after it. For
    // "tail  " the first read stops at position 5 of 6, so a second read skips the last space and
    // returns an empty token.
    std::string text;
    V tokens;
  } cases[] = {
      // A trailing separator run leaves one empty token before the end.
      {"  abc(12, 3);x", {"abc", "12", "3", "x"}},
      {"a=b", {"a=b"}},
      {"key = value", {"key", "=", "value"}},
      {"\"quoted text\"", {"\"quoted", "text\""}},
      {"a\tb\r\nc;;d,e", {"a", "b", "c", "d", "e"}},
      {"tail  ", {"tail", ""}},
      {"", {}},
      {"   ", {""}},
      {"x\0y z"s, {"x\0y"s, "z"}},
      {"\xE9t\xE9 ok", {"\xE9t\xE9", "ok"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllTokens(c.text), c.tokens) << c.text;
    for (const std::string& t : c.tokens) {
      for (char ch : t) EXPECT_FALSE(CString::IsSeparator(ch)) << c.text;
    }
  }
}

TEST(CString, TokenConsumesExactlyOneSeparator) {
  CString s("ab;(cd");
  EXPECT_EQ(s.GetToken(), "ab");
  // The token ends at index 2 and its ';' is consumed, giving 3. The next read skips '(' itself
  // and ends at 6, the length of the text.
  EXPECT_EQ(s.Position(), 3u);  // ';' consumed, '(' left
  EXPECT_EQ(s.GetToken(), "cd");
  EXPECT_TRUE(s.IsEnd());
  EXPECT_EQ(s.GetToken(), "");  // at the end: empty, no move
  EXPECT_EQ(s.Position(), 6u);
}

TEST(CString, SeparatorSetIsExactlyEightBytes) {
  std::string seps;
  for (int b = 0; b < 256; ++b) {
    if (CString::IsSeparator(static_cast<char>(b))) seps.push_back(static_cast<char>(b));
  }
  // The bytes are tried in ascending order, so the expected string lists them by value, from tab
  // (9) to ';' (59). NUL, '=' and quotes do not separate.
  EXPECT_EQ(seps, "\t\n\r (),;");
  EXPECT_TRUE(CString::IsNewLine('\n'));
  EXPECT_FALSE(CString::IsNewLine('\r'));
}

TEST(CString, DelimitedFields) {
  struct Case {
    std::string text;
    // With an explicit delimiter the usual separators become plain text, so spaces and line breaks
    // stay inside a field. Leading delimiters are still skipped, so empty fields between them do
    // not appear.
    char delim;
    V fields;
  } cases[] = {
      {"||ab|cd", '|', {"ab", "cd"}},
      {"a b|c", '|', {"a b", "c"}},
      {"x\r\ny|z", '|', {"x\r\ny", "z"}},
      {"ab||", '|', {"ab", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllFields(c.text, c.delim), c.fields) << c.text;
}

TEST(CString, SkipWordLeavesTheSeparator) {
  CString s("  one two");
  s.SkipWord();
  // Two spaces and three letters make 5, which is the index of the space after "one". GetToken
  // would have consumed that space and stopped at 6.
  EXPECT_EQ(s.Position(), 5u);
  EXPECT_EQ(s.GetToken(), "two");
}

TEST(CString, EndOfLine) {
  struct Case {
    std::string text;
    // Leading separators of every kind are skipped here, which is why "(c) d" loses its bracket,
    // while blanks before the line end are kept. A lone CR ends the line, unlike in GetLine.
    V lines;
  } cases[] = {
      {"\r\n  hello world\r\nnext", {"hello world", "next"}},
      {"a b\n\n\n(c) d\n", {"a b", "c) d"}},
      {"x  \n  ", {"x  ", ""}},
      {"one\rtwo", {"one", "two"}},
      {"// comment line\r\nvalue", {"// comment line", "value"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllEndOfLines(c.text), c.lines) << c.text;

  // The filling form empties its target first.
  CString s("x"), target("stale");
  s.GetEndOfLine(target);
  EXPECT_EQ(static_cast<std::string>(target), "x");
  EXPECT_EQ(target.Position(), 0u);
}

TEST(CString, Lines) {
  struct Case {
    std::string text;
    // Blanks and brackets at the start of a line survive, but leading line feeds are skipped, so
    // empty lines give no entry.
    V lines;
  } cases[] = {
      {"\n\n  x y\r\nz", {"  x y", "z"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"ab", "c"}},       // a lone CR is dropped, the line goes on
      {"a\r\r\nb", {"a\r", "b"}},     // the byte after a CR is taken as it is
      {"last\r", {"last"}},
      {"\t tab; (kept)\n", {"\t tab; (kept)"}},
      {"// note\nKEY=1", {"// note", "KEY=1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllLines(c.text), c.lines) << c.text;
}

TEST(CString, FinalCrLeavesPositionOnePastTheEnd) {
  CString s("ab\r"), line;
  s.GetLine(line);
  EXPECT_EQ(static_cast<std::string>(line), "ab");
  // The text has 3 bytes, yet the step over the CR also counts a byte after it, giving 4. IsEnd
  // and the later reads must therefore accept a position beyond the length.
  EXPECT_EQ(s.Position(), 4u);
  EXPECT_TRUE(s.IsEnd());
  s.GetLine(line);
  // A read at the end still empties its target, which held "ab" until now.
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_EQ(s.GetToken(), "");
  EXPECT_EQ(s.GetEndOfLine(), "");
}

TEST(CString, ReadPositionOfCopiesAndAssignments) {
  CString s("alpha beta gamma");
  s.GetToken();
  CString copy(s);
  EXPECT_EQ(copy.GetToken(), "beta");
  CString assigned;
  assigned = s;
  EXPECT_EQ(assigned.Position(), s.Position());
  const CString& same = assigned;
  assigned = same;  // self-assignment changes nothing
  EXPECT_EQ(assigned.GetToken(), "beta");

  // Going through a plain string or a character pointer loses the position, so the new object
  // starts at 0.
  EXPECT_EQ(CString(std::string(s)).Position(), 0u);
  EXPECT_EQ(CString(s.c_str()).Position(), 0u);

  // The standard string's own operations leave the position alone.
  s += " delta";
  // Only the text is replaced. Position 6, left by reading "alpha ", now points at the 't' of
  // "text".
  s = "12345 text";
  EXPECT_EQ(s.Position(), 6u);
  EXPECT_EQ(s.GetToken(), "text");
}

TEST(CString, ExtractionOperators) {
  CString s("name 12 -3.5 x 99999999999 7 0.1");
  CString name;
  int a = 0, bad = -1, big = 0, last = 0;
  float f = 0, tenth = 0;
  // Each operator takes one token whether or not it converts, so the "x" read into bad gives 0 and
  // the values after it still line up. The number too big for int is held at its maximum.
  s >> name >> a >> f >> bad >> big >> last >> tenth;
  EXPECT_EQ(static_cast<std::string>(name), "name");
  EXPECT_EQ(name.Position(), 0u);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(f, -3.5f);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(big, 2147483647);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(tenth, 0.1f);  // rounded once from the double, as a float store does
}

TEST(CString, Numbers) {
  // Parsing skips blanks, accepts one sign directly before the digits and stops at the first other
  // character. Results beyond the int range stick at the nearest limit. The minimum is written as
  // a subtraction because 2147483648 does not fit int.
  struct IntCase {
    const char* text;
    int value;
  } ints[] = {
      {"42", 42}, {"  \t-17xyz", -17}, {"+8", 8}, {"abc", 0}, {"", 0}, {"- 5", 0},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483647 - 1},
  };
  for (const IntCase& c : ints) EXPECT_EQ(CString(c.text).ToInt(), c.value) << c.text;

  // An exponent without digits is ignored, so "1e" is 1. Hexadecimal and the words inf and nan are
  // not numbers here: "0x10" stops after its 0.
  struct FloatCase {
    const char* text;
    double value;
  } floats[] = {
      {"1.5", 1.5}, {" -0.25e2x", -25.0}, {".5", 0.5}, {"3.", 3.0}, {"1e", 1.0}, {"2e+", 2.0},
      {"abc", 0.0}, {".", 0.0}, {"0x10", 0.0}, {"inf", 0.0}, {"nan", 0.0}, {"1,5", 1.0},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(CString(c.text).ToFloat(), c.value) << c.text;

  // The read position plays no part.
  CString s("12 34");
  s.GetToken();
  EXPECT_EQ(s.ToInt(), 12);
}

TEST(CString, NumbersIgnoreTheUserLocale) {
  // A locale whose decimal point is a comma must not change how data files read.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null and changes nothing when a locale is not installed, so the skip has
  // nothing to restore. The saved name is a string copy, since a later call may overwrite the
  // returned buffer.
  if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  EXPECT_EQ(CString("2.75").ToFloat(), 2.75);
  float f = 0;
  CString("0.5") >> f;
  EXPECT_EQ(f, 0.5f);
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CString, FloatExtractionSaturatesLikeAFloatStore) {
  float f = 0;
  CString("1e39") >> f;
  EXPECT_TRUE(std::isinf(f) && f > 0);
  CString("-1e300") >> f;
  EXPECT_TRUE(std::isinf(f) && f < 0);
  CString("3.4028235e38") >> f;  // just above the largest float, below the rounding tie
  EXPECT_EQ(f, std::numeric_limits<float>::max());
}

TEST(CString, IntegerConstructors) {
  struct Case {
    int value;
    // Width is a minimum: 123 at width 2 stays whole. Zeros go in front of the finished text with
    // its sign counted, so -5 at width 3 becomes "0-5".
    int width;  // 0: the plain decimal constructor
    const char* text;
  } cases[] = {
      {0, 0, "0"}, {-45, 0, "-45"}, {-2147483647 - 1, 0, "-2147483648"},
      {7, 2, "07"}, {12, 3, "012"}, {5, 2, "05"}, {123, 2, "123"}, {-5, 3, "0-5"}, {42, 4, "0042"},
      {3, 1, "3"}, {9, 9, "000000009"},
  };
  for (const Case& c : cases) {
    const CString s = c.width ? CString(c.value, c.width) : CString(c.value);
    EXPECT_EQ(static_cast<std::string>(s), c.text) << c.value << " width " << c.width;
  }
}

// The two operators are not opposites. == stops at the first NUL, while != looks at the full
// length and the bytes behind a NUL, so both can hold for one pair.
TEST(CString, Comparisons) {
  const CString abc("abc");
  CString padded("abc");
  padded.SetLength(5);
  EXPECT_EQ(padded.size(), 5u);
  EXPECT_TRUE(padded == abc);  // equal as NUL-terminated texts
  EXPECT_TRUE(padded != abc);  // different lengths
  EXPECT_TRUE(CString("ab\0x"s) == CString("ab\0y"s));
  EXPECT_TRUE(CString("ab\0x"s) != CString("ab\0y"s));
  EXPECT_FALSE(abc != CString("abc"));
  EXPECT_FALSE(abc == CString("abd"));

  // Mixed operands follow the same rules whichever side the CString is on.
  EXPECT_TRUE(padded == "abc");
  EXPECT_TRUE("abc" == padded);
  EXPECT_TRUE(padded == std::string("abc"));
  EXPECT_TRUE(std::string("abc") == padded);
  EXPECT_TRUE(padded != "abc");
  EXPECT_TRUE("abc" != padded);
  EXPECT_FALSE(abc != "abc");
  EXPECT_TRUE(std::string("abc") != padded);

  // "\xE9" comes last because bytes compare as unsigned; as signed values it would sort before the
  // letters.
  const char* ordered[] = {"", "ab", "abc", "abd", "b", "z", "\xE9"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(CString(ordered[i]) < CString(ordered[i + 1])) << i;
    EXPECT_FALSE(CString(ordered[i + 1]) < CString(ordered[i])) << i;
    EXPECT_TRUE(ordered[i] < CString(ordered[i + 1])) << i;
    EXPECT_TRUE(CString(ordered[i]) < ordered[i + 1]) << i;
  }
  // A map needs a strict order, in which no key is less than itself.
  EXPECT_FALSE(abc < abc);

  // Maps keyed by CString order by operator<.
  std::map<CString, int> banks{{CString("zeta"), 1}, {CString("alpha"), 2}};
  EXPECT_EQ(banks.begin()->second, 2);
  EXPECT_EQ(banks.count(CString("zeta")), 1u);
}

TEST(CString, Concatenation) {
  CString a("ab");
  a.GetToken();
  const CString sum = a + CString("cd");
  EXPECT_EQ(static_cast<std::string>(sum), "abcd");
  EXPECT_EQ(sum.Position(), 0u);
  EXPECT_EQ(static_cast<std::string>(a + 'x'), "abx");
  EXPECT_EQ(static_cast<std::string>("pre" + a), "preab");
  EXPECT_EQ(("pre" + a).Position(), 0u);
  EXPECT_EQ(static_cast<std::string>(a + std::string("\0z", 2)), std::string("ab\0z", 4));
  const std::string tail = "yz";
  const CString mixed = a + tail + "!" + CString("?") + std::string("+");
  EXPECT_EQ(static_cast<std::string>(mixed), "abyz!?+");
}

TEST(CString, Mid) {
  struct Case {
    // A range that does not fit is refused, not shortened: start 4 with count 3 needs 7 of 6
    // characters and gives an empty string. In the last row start plus count exceeds int, so the
    // bounds check must not rely on that sum.
    int start, count;
    const char* result;
  } cases[] = {
      {2, 3, "cde"}, {4, 3, ""}, {-1, 2, ""}, {0, 0, ""}, {0, 6, "abcdef"}, {5, 1, "f"},
      {6, 1, ""}, {2, -1, ""}, {2147483647, 2147483647, ""},
  };
  const CString s("abcdef");
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::string>(s.Mid(c.start, c.count)), c.result) << c.start << "," << c.count;
  }
}

TEST(CString, SetLength) {
  CString cut("abcdef");
  cut.GetToken('e');  // position 5
  EXPECT_EQ(cut.Position(), 5u);
  // The position may not stay behind the new end, so 5 is pulled back to 3. Growing leaves it
  // alone and fills with NULs, and a negative length counts as 0.
  cut.SetLength(3);
  EXPECT_EQ(static_cast<std::string>(cut), "abc");
  EXPECT_EQ(cut.Position(), 3u);

  CString grown("ab");
  grown.SetLength(5);
  EXPECT_EQ(static_cast<std::string>(grown), std::string("ab\0\0\0", 5));
  EXPECT_EQ(grown.Position(), 0u);

  CString neg("xyz");
  neg.SetLength(-4);
  EXPECT_TRUE(neg.IsEmpty());
}

TEST(CString, ClampedIndex) {
  CString s("xyz");
  EXPECT_EQ(s[-3], 'x');
  EXPECT_EQ(s[7], 'z');
  EXPECT_EQ(s[1], 'y');
  // Writes are clamped as well, so index 9 replaces the last character.
  s[9] = 'Q';
  EXPECT_EQ(static_cast<std::string>(s), "xyQ");

  CString empty, other;
  EXPECT_EQ(empty[0], '\0');
  empty[5] = 'k';  // lands on a scratch byte
  EXPECT_TRUE(empty.IsEmpty());
  // The 'k' written through one empty string must not show up when another one is read.
  EXPECT_EQ(other[0], '\0');
  const CString constEmpty;
  EXPECT_EQ(constEmpty[3], '\0');
}

TEST(CString, CaseAndFilters) {
  CString mixed("Ab\xC9z\0Q"s);
  mixed.GetToken();
  const size_t pos = mixed.Position();
  mixed.MakeLower();
  // Only the letters A to Z change. The byte 0xC9 stays as it is, and the Q behind the NUL is
  // still reached.
  EXPECT_EQ(static_cast<std::string>(mixed), "ab\xC9z\0q"s);
  mixed.MakeUpper();
  EXPECT_EQ(static_cast<std::string>(mixed), "AB\xC9Z\0Q"s);
  EXPECT_EQ(mixed.Position(), pos);

  struct Case {
    std::string text, keepDigits, dropLetters, keepLetters;
  } cases[] = {
      {"FLAG12", "12", "12", "FLAG"},
      {"a1-b2 \xE9z", "12", "1-2 \xE9", "abz"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const CString s(c.text);
    EXPECT_EQ(static_cast<std::string>(s.KeepDigits()), c.keepDigits);
    EXPECT_EQ(static_cast<std::string>(s.DropLetters()), c.dropLetters);
    EXPECT_EQ(static_cast<std::string>(s.KeepLetters()), c.keepLetters);
  }
}

TEST(CString, CopyToStopsAtNulAndFitsTheBuffer) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // The result counts the terminating NUL: two characters plus one. With room for 4, three
  // characters and the NUL are written.
  EXPECT_EQ(CString("ab\0cd"s).CopyTo(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(CString("0123456789").CopyTo(buf, 4), 4u);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(CString("abc").CopyTo(buf, 0), 0u);
  EXPECT_STREQ(CString().c_str(), "");
}
