/*
 * Checks the key tables in both directions, between key index and code and between index and name,
 * under the two selectable layouts. The chosen layout is shared state, so each test of codes
 * selects one first. Where several indices share a code, the inverse lookup gives a single one of
 * them, and these tests fix which.
 */
#include <gtest/gtest.h>

#include "app/KeyTables.h"

namespace {

class KeyTables : public ::testing::Test {
 protected:
  // Puts layout 1 back, since a selection would otherwise carry over into later tests.
  void TearDown() override { SelectKeyLayout(1); }
};

TEST_F(KeyTables, DirectInputLayoutBothWays) {
  SelectKeyLayout(1);
  struct Case {
    // Codes 84 and 255 have no key in this layout and give index 0.
    int32_t code, index;
  } cases[] = {{28, 28},   {29, 121},  {56, 122}, {42, 123}, {157, 103}, {84, 0},   {1, 1},
               {78, 78},   {79, 79},   {87, 84},  {183, 106}, {221, 120}, {200, 109}, {255, 0}};
  for (const Case& c : cases) EXPECT_EQ(KeyIndexFromCode(c.code), c.index) << c.code;
  EXPECT_EQ(KeyCodeFromIndex(121), 29);  // control is the left control key
  EXPECT_EQ(KeyCodeFromIndex(29), 29);
  EXPECT_EQ(KeyCodeFromIndex(120), 221);
  EXPECT_EQ(KeyCodeFromIndex(0), 0);
  // Every index but the three that share a code comes back through the inverse table.
  for (int32_t i = 1; i <= kKeyIndexCount; ++i) {
    // Index 29 gives code 29, which comes back as 121.
    const int32_t back = KeyIndexFromCode(KeyCodeFromIndex(i));
    EXPECT_TRUE(back == i || (i == 29 && back == 121) || (i == 56 && back == 122) ||
                (i == 42 && back == 123))
        << i;
  }
}

TEST_F(KeyTables, VirtualKeyLayoutAndItsSharedCodes) {
  SelectKeyLayout(0);
  EXPECT_EQ(SelectedKeyLayout().number, 0);
  EXPECT_EQ(KeyCodeFromIndex(1), 27);
  EXPECT_EQ(KeyCodeFromIndex(16), 'Q');
  EXPECT_EQ(KeyCodeFromIndex(102), 108);
  // Index 12 has no code of its own here and gets 255, which it shares with others.
  EXPECT_EQ(KeyCodeFromIndex(12), 255);
  EXPECT_EQ(KeyIndexFromCode(255), 106);  // sysrq is the last key without a virtual-key code
  EXPECT_EQ(KeyIndexFromCode(110), 104);
  EXPECT_EQ(KeyIndexFromCode(16), 123);
  SelectKeyLayout(2);
  // Asking for layout 2 leaves layout 0 selected.
  EXPECT_EQ(SelectedKeyLayout().number, 0);
}

TEST_F(KeyTables, NamesBothWays) {
  EXPECT_EQ(KeyName(1), "escape");
  EXPECT_EQ(KeyName(83), "numapdDecimal");
  EXPECT_EQ(KeyName(123), "shift");
  // An index without a name gives an empty string, and an unknown name gives index 0.
  EXPECT_EQ(KeyName(124), "");
  EXPECT_EQ(KeyIndexFromName("rightControl"), 103);
  EXPECT_EQ(KeyIndexFromName("numpadDecimal"), 0);
}

}  // namespace
