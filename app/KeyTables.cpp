/*
 * Translates between key indices, key codes and key names through fixed arrays. The index-to-code
 * tables are written out by hand, and their inverses are computed from them at compile time, so
 * only the forward side needs editing. One shared layout record points at the pair in use;
 * selecting a layout rewrites it, and later code lookups follow the new pair. Names do not depend
 * on the layout.
 */
#include "app/KeyTables.h"

#include <array>

namespace {

// The position in this array is the key index: entry 29 is "leftControl", and both forward tables
// hold that key's code at 29 too. Inserting or removing a name shifts those after it, so the
// tables must change together.
constexpr std::array<std::string_view, kKeyIndexCount + 1> kNames = {
    "", "escape", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero",
    "minus", "equals", "backspace", "tab", "q", "w", "e", "r", "t", "y", "u", "i", "o", "p",
    "leftBracket", "rightBracket", "enter", "leftControl", "a", "s", "d", "f", "g", "h", "j", "k",
    "l", "semicolon", "apostrophe", "grave", "leftShift", "backslash", "z", "x", "c", "v", "b",
    "n", "m", "comma", "period", "slash", "rightShift", "numpadMultiply", "leftAlt", "space",
    "capital", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "numLock",
    "scrollLock", "numpadSeven", "numpadEight", "numpadNine", "numpadSubtract", "numpadFour",
    "numpadFive", "numpadSix", "numpadAdd", "numpadOne", "numpadTwo", "numpadThree",
    "numpadZero", "numapdDecimal", "f11", "f12", "f13", "f14", "f15", "kana", "convert",
    "noConvert", "yen", "numpadEquals", "circumflex", "at", "colon", "underline", "kanji", "stop",
    "ax", "unlabeled", "numpadEnter", "rightControl", "numpadComma", "numpadDivide", "sysrq",
    "rightAlt", "home", "up", "pageUp", "left", "right", "end", "down", "pageDown", "insert",
    "erase", "leftWindows", "rightWindows", "appMenu", "control", "alt", "shift"};

using Forward = std::array<int32_t, kKeyIndexCount + 1>;
using Inverse = std::array<int32_t, 256>;

// Indices 1 to 78 equal their codes. The 42 values of `rest` fill indices 79 to 120, so index 84
// ("f11") gets code 87, and the three side-neutral keys close the table.
constexpr Forward DirectInputCodes() {
  Forward f{};
  for (int i = 1; i <= 78; ++i) f[static_cast<size_t>(i)] = i;
  constexpr int32_t rest[] = {79,  80,  81,  82,  83,  87,  88,  100, 101, 102, 112, 121, 123, 125,
                              141, 144, 145, 146, 147, 148, 149, 150, 151, 156, 157, 179, 181, 183,
                              184, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211, 219, 220, 221};
  for (size_t i = 0; i < std::size(rest); ++i) f[79 + i] = rest[i];
  // These repeat codes already held by indices 29, 56 and 42, so two indices share each code.
  f[121] = 29;  // control: the left control key
  f[122] = 56;  // alt
  f[123] = 42;  // shift
  return f;
}

// 255 marks a key without a virtual-key code.
constexpr Forward VirtualKeyCodes() {
  return {0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 255, 255, 8,   9,   'Q',
          'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 255, 255, 13,  162, 'A', 'S', 'D', 'F',
          'G', 'H', 'J', 'K', 'L', 255, 255, 255, 160, 255, 'Z', 'X', 'C', 'V', 'B', 'N', 'M',
          255, 255, 255, 161, 106, 164, 32,  20,  112, 113, 114, 115, 116, 117, 118, 119, 120,
          121, 144, 145, 103, 104, 105, 109, 100, 101, 102, 107, 97,  98,  99,  96,  110, 122,
          123, 124, 125, 126, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
          108, 163, 110, 111, 255, 165, 36,  38,  33,  37,  39,  35,  40,  34,  45,  46,  91,
          92,  93,  17,  18,  16};
}

// A later index overwrites an earlier one with the same code.
constexpr Inverse Invert(const Forward& f) {
  // Starting from zeros makes a code that no index uses map to 0. In layout 1, code 29 is first
  // given index 29 and then 121, so index 29 turned into a code and back comes out as 121,
  // "control".
  Inverse inv{};
  for (int i = 0; i <= kKeyIndexCount; ++i) {
    const int32_t code = f[static_cast<size_t>(i)];
    if (code >= 0 && code < 256) inv[static_cast<size_t>(code)] = i;
  }
  return inv;
}

// These arrays have static storage, so the pointers kept in the layout record stay valid for the
// whole run.
constexpr Forward kForward0 = VirtualKeyCodes();
constexpr Forward kForward1 = DirectInputCodes();
constexpr Inverse kInverse0 = Invert(kForward0);
constexpr Inverse kInverse1 = Invert(kForward1);

// Layout 0 until the keyboard device is created.
CKeyLayout& Selected() {
  static CKeyLayout layout{0, kForward0.data(), kInverse0.data()};
  return layout;
}

}  // namespace

const CKeyLayout& SelectedKeyLayout() { return Selected(); }

// The record is overwritten in place, so a reference obtained earlier from SelectedKeyLayout shows
// the new layout as well.
void SelectKeyLayout(int layout) {
  if (layout == 0) Selected() = {0, kForward0.data(), kInverse0.data()};
  if (layout == 1) Selected() = {1, kForward1.data(), kInverse1.data()};
}

int32_t KeyIndexFromCode(int32_t code) {
  // The range test comes before the read because the table is a bare pointer with no bounds of its
  // own.
  return code >= 0 && code < 256 ? Selected().inverse[code] : 0;
}

int32_t KeyCodeFromIndex(int32_t index) {
  return index >= 0 && index <= kKeyIndexCount ? Selected().forward[index] : 0;
}

std::string_view KeyName(int32_t index) {
  return index >= 1 && index <= kKeyIndexCount ? kNames[static_cast<size_t>(index)] : "";
}

int32_t KeyIndexFromName(std::string_view name) {
  // The search begins at 1 because 0 is the answer for no match; names must match exactly,
  // including case.
  for (int i = 1; i <= kKeyIndexCount; ++i)
    if (kNames[static_cast<size_t>(i)] == name) return i;
  return 0;
}
