#include "app/CString.h"

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

bool IsCBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }

// Numbers in data files always use '.', whatever the user's locale says.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// On an empty text operator[] hands out this byte; it is cleared before every use so a write
// through it reaches no string.
thread_local char g_scratchNul = '\0';

}  // namespace

CString::CString(int value) : std::string(std::to_string(value)) {}

CString::CString(int value, int width) : std::string(std::to_string(value)) {
  // Blank-padding to the width and then turning the blanks into '0' puts the zeros in front of
  // everything, sign included.
  if (width > 0 && size() < static_cast<std::size_t>(width)) {
    insert(0, static_cast<std::size_t>(width) - size(), '0');
  }
}

std::size_t CString::CopyTo(char* dest, std::size_t capacity) const {
  if (capacity == 0 || dest == nullptr) return 0;
  std::size_t n = std::strlen(c_str());
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dest, data(), n);
  dest[n] = '\0';
  return n + 1;
}

int CString::ToInt() const {
  const char* p = c_str();
  while (IsCBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Accumulate negatively: the negative range is the larger one.
  long long acc = 0;
  for (; IsDigit(*p); ++p) {
    acc = acc * 10 - (*p - '0');
    if (acc < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  if (negative) return static_cast<int>(acc);
  return acc < -INT_MAX ? INT_MAX : static_cast<int>(-acc);
}

double CString::ToFloat() const {
  // Only the plain decimal form is read ([sign] digits [. digits] [e [sign] digits]): hexadecimal
  // numbers and the words inf and nan are not numbers in data files.
  const char* start = c_str();
  while (IsCBlank(*start)) ++start;
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  for (; IsDigit(*p); ++p) digits = true;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) digits = true;
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  const std::string number(start, p);
  return strtod_l(number.c_str(), nullptr, CLocale());
}

char& CString::operator[](std::ptrdiff_t i) {
  if (empty()) {
    g_scratchNul = '\0';
    return g_scratchNul;
  }
  if (i < 0) i = 0;
  if (static_cast<std::size_t>(i) >= size()) i = static_cast<std::ptrdiff_t>(size() - 1);
  return std::string::operator[](static_cast<std::size_t>(i));
}

char CString::operator[](std::ptrdiff_t i) const {
  if (empty()) return '\0';
  if (i < 0) i = 0;
  if (static_cast<std::size_t>(i) >= size()) i = static_cast<std::ptrdiff_t>(size() - 1);
  return std::string::operator[](static_cast<std::size_t>(i));
}

bool CString::CEqual(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

CString CString::Concat(std::string_view tail) const {
  std::string r;
  r.reserve(size() + tail.size());
  r.append(*this).append(tail);
  return CString(std::move(r));
}

CString operator+(const char* text, const CString& s) {
  CString r(text);
  r.append(s);
  return r;
}

CString CString::Mid(int start, int count) const {
  if (start < 0 || count <= 0) return CString();
  if (static_cast<long long>(start) + count > static_cast<long long>(size())) return CString();
  return CString(substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

void CString::SetLength(int n) {
  const std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
  resize(len, '\0');
  if (m_pos > len) m_pos = len;
}

void CString::MakeLower() {
  for (char& c : static_cast<std::string&>(*this)) {
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
}

void CString::MakeUpper() {
  for (char& c : static_cast<std::string&>(*this)) {
    if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
}

CString CString::DropLetters() const {
  std::string r;
  for (char c : static_cast<const std::string&>(*this)) {
    if (!IsLetter(c)) r.push_back(c);
  }
  return CString(std::move(r));
}

CString CString::KeepDigits() const {
  std::string r;
  for (char c : static_cast<const std::string&>(*this)) {
    if (IsDigit(c)) r.push_back(c);
  }
  return CString(std::move(r));
}

CString CString::KeepLetters() const {
  std::string r;
  for (char c : static_cast<const std::string&>(*this)) {
    if (IsLetter(c)) r.push_back(c);
  }
  return CString(std::move(r));
}

bool CString::IsSeparator(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '(': case ')': case ',': case ';':
      return true;
    default:
      return false;
  }
}

void CString::SkipSeparators() {
  while (m_pos < size() && IsSeparator(data()[m_pos])) ++m_pos;
}

std::string CString::GetToken() {
  if (IsEnd()) return std::string();
  SkipSeparators();
  const std::size_t begin = m_pos;
  while (m_pos < size() && !IsSeparator(data()[m_pos])) ++m_pos;
  std::string token(data() + begin, m_pos - begin);
  if (m_pos < size()) ++m_pos;  // the separator that ended the token
  return token;
}

std::string CString::GetToken(char delim) {
  if (IsEnd()) return std::string();
  while (m_pos < size() && data()[m_pos] == delim) ++m_pos;
  const std::size_t begin = m_pos;
  while (m_pos < size() && data()[m_pos] != delim) ++m_pos;
  std::string field(data() + begin, m_pos - begin);
  if (m_pos < size()) ++m_pos;
  return field;
}

CString& CString::operator>>(CString& token) {
  token = CString(GetToken());
  return *this;
}

CString& CString::operator>>(int& value) {
  value = CString(GetToken()).ToInt();
  return *this;
}

CString& CString::operator>>(float& value) {
  const double d = CString(GetToken()).ToFloat();
  // Rounded as the processor stores a double into a float; spelled out because a finite double
  // beyond the float range has no defined conversion in the language.
  constexpr double kFloatMax = 0x1.fffffep127;
  constexpr double kOverflow = 0x1.ffffffp127;  // half an ulp above the largest float: a tie to inf
  if (d >= kOverflow || d <= -kOverflow) {
    value = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  } else if (d > kFloatMax || d < -kFloatMax) {
    value = d > 0 ? static_cast<float>(kFloatMax) : -static_cast<float>(kFloatMax);
  } else {
    value = static_cast<float>(d);
  }
  return *this;
}

void CString::SkipWord() {
  if (IsEnd()) return;
  SkipSeparators();
  while (m_pos < size() && !IsSeparator(data()[m_pos])) ++m_pos;
}

void CString::GetEndOfLine(CString& line) {
  line = CString();
  if (IsEnd()) return;
  SkipSeparators();
  const std::size_t begin = m_pos;
  while (m_pos < size() && data()[m_pos] != '\r' && data()[m_pos] != '\n') ++m_pos;
  line.assign(data() + begin, m_pos - begin);
  if (m_pos < size()) ++m_pos;  // the CR or LF that ended the line
}

CString CString::GetEndOfLine() {
  CString line;
  GetEndOfLine(line);
  return line;
}

void CString::GetLine(CString& line) {
  line = CString();
  if (IsEnd()) return;
  while (m_pos < size() && data()[m_pos] == '\n') ++m_pos;
  const std::size_t len = size();
  while (m_pos < len) {
    // Copy the run of ordinary bytes in one go; only CR and LF need a closer look.
    const std::size_t begin = m_pos;
    while (m_pos < len && data()[m_pos] != '\r' && data()[m_pos] != '\n') ++m_pos;
    line.append(data() + begin, m_pos - begin);
    if (m_pos >= len) break;
    char c = data()[m_pos++];
    if (c == '\r') {
      if (m_pos >= len) {
        // A final CR: the terminating NUL stood in for the byte after it and was consumed too.
        m_pos = len + 1;
        break;
      }
      c = data()[m_pos++];  // the byte after a CR stands in its place, whatever it is
    }
    if (c == '\n') break;
    line.push_back(c);
  }
}
