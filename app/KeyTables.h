// The engine's key numbering: key indices 1 to 123, each with a name, and two layouts that turn
// them into key codes and back (layout 1: DirectInput key codes, as the input dispatch reports
// them; layout 0: Windows virtual-key codes).
#pragma once

#include <cstdint>
#include <string_view>

constexpr int kKeyIndexCount = 123;

// The selected layout's tables: key index (0 to 123) to key code, and key code (0 to 255) to key
// index (0 for a code of no key).
struct CKeyLayout {
  int number = 0;
  const int32_t* forward = nullptr;  // 124 entries
  const int32_t* inverse = nullptr;  // 256 entries
};
const CKeyLayout& SelectedKeyLayout();

// 0 and 1 select that layout; any other number changes nothing.
void SelectKeyLayout(int layout);

// Key index of a code, or key code of an index, in the selected layout (0 outside the tables).
int32_t KeyIndexFromCode(int32_t code);
int32_t KeyCodeFromIndex(int32_t index);

// Names of the key indices ("escape", ..., "shift"); empty for an index outside 1 to 123, and
// 0 for a name that is none of them.
std::string_view KeyName(int32_t index);
int32_t KeyIndexFromName(std::string_view name);
