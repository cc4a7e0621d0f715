/*
 * Sends error codes through the Direct Draw and Direct Input throwers and compares the caught text
 * and code with literal expectations. MessageOf is the shared path: it calls a thrower, catches by
 * the common DirectX base and returns a copy of the text. The name tables are also walked row by
 * row for repeats, and the Direct Draw rows go back through their thrower.
 */
#include "app/CException.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Codes with the top bit set exceed the int32_t range, so the cast keeps their 32 bits and yields
// a negative number: 0x80070057 becomes -2147024809.
constexpr int32_t Code(uint32_t v) { return static_cast<int32_t>(v); }

template <typename Thrower>
std::string MessageOf(Thrower thrower, const char* context, int32_t code) {
  try {
    thrower(context, code);
  } catch (const Taldrin::CDirectXException& e) {
    EXPECT_EQ(e.GetCode(), code);
    return e.what();
  }
  // Reached only when the thrower returns normally. Without this failure the empty string below
  // would pass for the rows that expect an empty text.
  ADD_FAILURE() << "nothing thrown";
  return {};
}

}  // namespace

TEST(CException, DirectDrawErrorIsCaughtByEveryBase) {
  const int32_t lost = Code(0x887601C2u);
  try {
    ThrowDirectDrawError("CDirectDrawWindow::Flip", lost);
  } catch (const Taldrin::CDirectDrawException& e) {
    EXPECT_STREQ(e.what(), "Direct Draw (DDERR_SURFACELOST) : CDirectDrawWindow::Flip\n");
    EXPECT_EQ(e.GetCode(), lost);
    const Taldrin::CDirectDrawException copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_EQ(copy.GetCode(), lost);
  }
  EXPECT_THROW(ThrowDirectDrawError("Blit", lost), Taldrin::CDirectXException);
  EXPECT_THROW(ThrowDirectDrawError("Blit", lost), Taldrin::CException);
  EXPECT_THROW(ThrowDirectDrawError("Blit", lost), std::runtime_error);
  EXPECT_THROW(ThrowDirectDrawError("Blit", lost), std::exception);
  EXPECT_THROW(ThrowDirectInputError("DXDispatch, mouse handling", 0), Taldrin::CDirectInputException);
  EXPECT_THROW(ThrowDirectInputError("DXDispatch, mouse handling", 0), std::exception);
  EXPECT_THROW(throw Taldrin::CException("Win32 clock initialization failed."), std::runtime_error);
  EXPECT_STREQ(Taldrin::CException("CMSWindowBase::Open, cannot create window").what(),
               "CMSWindowBase::Open, cannot create window");
}

TEST(CException, MessageTexts) {
  struct Case {
    bool input;
    const char* context;
    uint32_t code;
    // A table row with an empty name still gives the full frame, as in "Direct Input () : c",
    // whereas a code found in no row gives a wholly empty text.
    const char* text;
  } cases[] = {
      {false, "Clear", 0x8876021Cu, "Direct Draw (DDERR_WASSTILLDRAWING) : Clear\n"},
      {false, "CDirectDraw::Driver", 0x8876024Bu, "Direct Draw (DDERR_WRONGMODE) : CDirectDraw::Driver\n"},
      {false, "CDirect3D::Initialize", 0x887602BCu, "Direct Draw (D3DERR_BADMAJORVERSION) : CDirect3D::Initialize\n"},
      {false, "x", 0u, "Direct Draw (DD_OK) : x\n"},
      {false, "CDirectDrawSurface::Lock", 0x80070057u, "Direct Draw (DDERR_INVALIDPARAMS) : CDirectDrawSurface::Lock\n"},
      {true, "CDirectInput::DriverBegin", 0x80070005u, "Direct Input (DIERR_HANDLEEXISTS) : CDirectInput::DriverBegin\n"},
      {true, "c", 0x80070002u, "Direct Input (DIERR_OBJECTNOTFOUND) : c\n"},
      {true, "c", 0x8007001Eu, "Direct Input (DIERR_INPUTLOST) : c\n"},
      {true, "c", 0x80040205u, "Direct Input () : c\n"},
      // Codes in no table: empty text.
      {false, "Blit", 0x12345678u, ""},
      {true, "c", 0x887601C2u, ""},
      {false, "c", 0x8007001Eu, ""},
  };
  for (const Case& c : cases) {
    // The thrower decides which table is searched: 0x887601C2 has a name through Direct Draw but
    // an empty text through Direct Input, and 0x8007001E is the reverse.
    const std::string text = c.input ? MessageOf(ThrowDirectInputError, c.context, Code(c.code))
                                     : MessageOf(ThrowDirectDrawError, c.context, Code(c.code));
    EXPECT_EQ(text, c.text) << std::hex << c.code;
  }
}

TEST(CException, LongContextIsKeptWhole) {
  const std::string context(5000, 'k');
  // The frame puts 34 characters before the context and one newline after it, so 5035 are
  // expected; a fixed message buffer of less would cut them.
  const std::string text = MessageOf(ThrowDirectDrawError, context.c_str(), Code(0x887601C2u));
  EXPECT_EQ(text, "Direct Draw (DDERR_SURFACELOST) : " + context + "\n");
}

TEST(CException, DirectDrawTableHasDistinctCodesAndNames) {
  const auto table = DirectDrawErrorNames();
  ASSERT_EQ(table.size(), 190u);
  EXPECT_STREQ(table.front().name, "DD_OK");
  EXPECT_STREQ(table.back().name, "D3DERR_NOTINBEGINSTATEBLOCK");
  std::set<int32_t> codes;
  std::set<std::string> names;
  for (const DirectXErrorName& row : table) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // Every code round-trips to its own name through the thrower.
    EXPECT_EQ(MessageOf(ThrowDirectDrawError, "c", row.code),
              std::string("Direct Draw (") + row.name + ") : c\n");
  }
}

TEST(CException, DirectInputTableRepeatsOnlyTheKnownCodes) {
  const auto table = DirectInputErrorNames();
  ASSERT_EQ(table.size(), 30u);
  std::multiset<int32_t> codes;
  std::set<std::string> names;
  for (const DirectXErrorName& row : table) {
    codes.insert(row.code);
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
  EXPECT_EQ(codes.count(Code(0x80070005u)), 3u);
  EXPECT_EQ(codes.count(Code(0x80070002u)), 2u);
  // Apart from those, every code names one row.
  EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()).size(), 30u - 3u);
}
