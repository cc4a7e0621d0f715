// Printing and measuring any bytes: the first bytes pick the partition mode, its options, one break
// code, the font's character set and size and the drawing flags; the rest is the text. The text
// device draws into a memory surface inside guard bytes, which must stay untouched.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/DebugStream.h"
#include "platform/Gdi.h"
#include "tests/fuzz/FuzzMain.h"
#include "ui/ZorFont.h"

namespace gdi = platform::gdi;

namespace {

// Aborts instead of using assert, so that a broken rule stops the fuzzer in every build.
void Check(bool ok) {
  if (!ok) std::abort();
}

void Quiet(const char*) {}

// Indexed by the fifth input byte modulo the 19 entries: 4 gives 128 (Shift-JIS), 12 gives 177
// (Hebrew) and 13 gives 178 (Arabic), the sets that the seeds' texts are written in.
constexpr uint8_t kCharsets[] = {0, 1, 2, 77, 128, 129, 130, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238, 255};
constexpr int kWidth = 96, kHeight = 48, kGuard = 256;

// The head must hold exactly the seven option bytes, since the target reads the text from byte 7
// on.
std::vector<uint8_t> Seed(std::vector<uint8_t> head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Seed({1, 0, 0x20, 0, 1, 12, 0x10}, "Un texte assez long pour etre coupe en plusieurs lignes"),
      Seed({2, 7, 0x81, 0x42, 4, 16, 0x12}, "\x82\xa0\x81\x42\x82\xa2\x81\x42\x82\xa4"),
      Seed({0, 0, 0, 0, 12, 14, 0x31}, "\xf9\xec\xe5\xed abc"),
      Seed({1, 3, 0x2c, 0, 13, 10, 0x10}, "\xd3\xe1\xc7\xe3, \xd3\xe1\xc7\xe3"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SetDebugLineSink(&Quiet);
    gdi::SetDefaultFontFile(ZOR_DEJAVU_SANS);
    return true;
  }();
  (void)ready;
  // Seven bytes alone are enough: the text is then empty and still goes through every call.
  if (size < 7) return 0;
  ZorFontDescription d;
  d.displayUsedCodes = data[1] & 1;
  d.displayUnusedCodes = data[1] & 2;
  d.breakBeforeCodes = data[1] & 4;
  // One code of two bytes and its first byte alone: the second seed gives 0x8142, which occurs in
  // its text, and 0x81.
  d.codes = {static_cast<uint16_t>((data[2] << 8) | data[3]), static_cast<uint16_t>(data[2])};
  ZorFont_ApplyDescription(d);
  ZorFont_SetPartitionMode(data[0] % 3);
  // A text area of the surface's size, without a surface.
  ZorFont_SetTextArea(nullptr, 0, -kWidth - 1, 0, -kHeight - 1, 0, 0);

  // Fonts live for the whole process, so that each input does not make a new one. The key is the
  // two raw bytes, which bounds the map at 65536 entries; a handle of 0 is tried again next time.
  static std::map<int, gdi::HFONT> fonts;
  const int key = data[4] * 256 + data[5];
  gdi::HFONT& font = fonts[key];
  if (!font) {
    gdi::LOGFONTA log;
    log.lfCharSet = kCharsets[data[4] % sizeof kCharsets];
    // Read as signed: 16 asks for a cell of 16 pixels, while 0xF0 becomes -16, an em height.
    log.lfHeight = static_cast<int8_t>(data[5]);
    log.lfWeight = (data[4] & 0x80) ? 700 : 400;
    log.lfItalic = (data[4] & 0x40) ? 1 : 0;
    font = gdi::CreateFontIndirectA(log);
  }
  const uint32_t flagBits[] = {gdi::DT_CENTER, gdi::DT_RIGHT, gdi::DT_VCENTER, gdi::DT_BOTTOM, gdi::DT_WORDBREAK,
                               gdi::DT_SINGLELINE, gdi::DT_NOCLIP, gdi::DT_NOPREFIX};
  uint32_t format = (data[6] & 0x80) ? gdi::DT_RTLREADING : 0;
  // The low seven bits pick one flag each: 0x31 gives DT_CENTER, DT_WORDBREAK and DT_SINGLELINE.
  for (int i = 0; i < 7; ++i)
    if (data[6] & (1 << i)) format |= flagBits[i];

  // The surface takes 96 * 48 * 4 = 18432 bytes, with 256 guard bytes on either side. Only the
  // middle is cleared, so the guards keep 0xA5.
  std::vector<uint8_t> memory(kGuard * 2 + kWidth * kHeight * 4, 0xA5);
  std::memset(memory.data() + kGuard, 0, kWidth * kHeight * 4);
  platform::dd::TextDevice dc;
  dc.pixels = memory.data() + kGuard;
  dc.pitch = kWidth * 4;
  dc.width = kWidth;
  dc.height = kHeight;
  dc.format.bitCount = 32;
  dc.format.rMask = 0xFF0000;
  dc.format.gMask = 0xFF00;
  dc.format.bMask = 0xFF;
  gdi::SelectObject(&dc, font);
  gdi::SetBkMode(&dc, (data[1] & 8) ? gdi::OPAQUE : gdi::TRANSPARENT);

  std::string text(reinterpret_cast<const char*>(data) + 7, size - 7);
  ZorFont_Partition(&dc, text);
  gdi::SIZE extent;
  Check(gdi::GetTextExtentPoint32A(&dc, text.data(), static_cast<int>(text.size()), &extent));
  Check(extent.cx >= 0);
  // The rectangle reaches past the surface on all four sides, so clipping to the rectangle alone
  // would not keep the drawing inside the memory.
  gdi::RECT area{-8, -4, kWidth + 8, kHeight + 4};
  // DT_CALCRECT writes its result into the rectangle it is given; the copy keeps the original for
  // the comparison and for the real drawing.
  gdi::RECT measured = area;
  gdi::DrawTextA(&dc, text.c_str(), static_cast<int>(text.size()), &measured, format | gdi::DT_CALCRECT);
  Check(measured.left == area.left && measured.top == area.top && measured.right >= area.left);
  gdi::DrawTextA(&dc, text.c_str(), static_cast<int>(text.size()), &area, format);
  // Each turn checks one byte from either end of the block, so 256 turns cover both guards.
  for (int i = 0; i < kGuard; ++i) Check(memory[i] == 0xA5 && memory[memory.size() - 1 - i] == 0xA5);
  return 0;
}
