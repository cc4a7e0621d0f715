// Drives the token and line readers of CString over arbitrary text in an order chosen by the
// input, checking that every read moves forward, never returns a separator in a token and
// never reads past the text.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/CString.h"
#include "tests/fuzz/FuzzMain.h"

namespace {

std::vector<uint8_t> Seed(std::initializer_list<uint8_t> ops, std::string_view text) {
  fixtures::ByteWriter w;
  w.U8(static_cast<uint8_t>(ops.size()));
  for (uint8_t op : ops) w.U8(op);
  w.Text(text);
  return w.Take();
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

ZOR_FUZZ_SEEDS {
  return {
      Seed({0}, "  abc(12, 3);x"),
      Seed({1, 0, 0}, "||ab|cd"),
      Seed({3, 3}, "\r\n  hello world\r\nnext"),
      Seed({4, 4, 4}, "\n\n  x y\r\nz\r"),
      Seed({0, 5, 6, 2}, "// comment\r\nLogFile = true\r\nTime 1 2 3 4 5\r\nVolume=1.5e3\n"),
      Seed({4, 0}, "#NEW\r\n12\r\nUnknown Error\r\n#NEW\r\n13\r\ntexte accentu\xE9\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t opCount = std::min<size_t>(data[0] % 16, size - 1);
  const uint8_t* ops = data + 1;
  CString text(std::string(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount));
  const size_t length = text.size();

  // Numbers of the whole text must not depend on where reading stands.
  const int asInt = text.ToInt();
  const double asFloat = text.ToFloat();

  size_t step = 0;
  while (!text.IsEnd()) {
    const size_t before = text.Position();
    const uint8_t op = opCount ? ops[step % opCount] : 0;
    switch (op % 8) {
      case 0: {
        const std::string token = text.GetToken();
        for (char c : token) Check(!CString::IsSeparator(c));
        break;
      }
      case 1: {
        const char delim = static_cast<char>(op >> 3);
        const std::string field = text.GetToken(delim);
        Check(field.find(delim) == std::string::npos);
        break;
      }
      case 2:
        text.SkipWord();
        break;
      case 3: {
        const CString line = text.GetEndOfLine();
        Check(line.find_first_of("\r\n") == std::string::npos);
        break;
      }
      case 4: {
        CString line;
        text.GetLine(line);
        Check(line.find('\n') == std::string::npos);
        Check(line.Position() == 0);
        break;
      }
      case 5: {
        int v = 0;
        text >> v;
        break;
      }
      case 6: {
        float f = 0;
        text >> f;
        break;
      }
      default: {
        CString copy(text);
        Check(copy.Position() == text.Position());
        Check(copy.GetToken() == text.GetToken());
        break;
      }
    }
    // Every read that starts before the end moves forward, so reading always finishes.
    Check(text.Position() > before);
    Check(text.Position() <= length + 1);
    ++step;
  }
  Check(text.ToInt() == asInt);
  const double again = text.ToFloat();
  Check(std::memcmp(&again, &asFloat, sizeof again) == 0);
  return 0;
}
