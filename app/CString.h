// The game's string: a byte string with a read position from which text files are consumed,
// token by token or line by line. A character is one byte; no encoding is assumed.
#pragma once

#include <cstddef>
#include <string>

class CString : public std::string {
 public:
  CString() = default;
  // A copy keeps the read position, so parsing can go on from a copy.
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(const std::string& text) : std::string(text) {}
  CString(std::string&& text) noexcept : std::string(std::move(text)) {}
  // A null pointer gives the empty text.
  CString(const char* text) : std::string(text ? text : "") {}
  // The value in decimal.
  explicit CString(int value);
  // The value right-aligned in `width` characters with leading zeros placed before any sign:
  // (7, 2) gives "07", (-5, 3) gives "0-5"; a wider value is written whole.
  CString(int value, int width);

  // Copies text and read position.
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  // Assigning a plain text is the standard string's assignment: the read position stays.
  using std::string::operator=;

  // The text up to its first NUL, and that NUL, into `dest` holding `capacity` bytes; a longer
  // text is cut to fit. Returns the bytes written, NUL included (0 when capacity is 0).
  std::size_t CopyTo(char* dest, std::size_t capacity) const;

  // Decimal integer of the whole text from its start, ignoring the read position: leading
  // blanks, an optional sign, digits; 0 when there are none; saturates on overflow.
  int ToInt() const;
  // Decimal number of the whole text from its start, ignoring the read position, always with
  // the "C" locale's decimal point; 0 when there is none.
  double ToFloat() const;

  bool IsEmpty() const { return empty(); }
  bool IsEnd() const { return m_pos >= size(); }
  // Index of the next byte a reader looks at.
  std::size_t Position() const { return m_pos; }

  // Clamped: a negative index gives the first byte, one too large the last; on an empty text a
  // scratch NUL that belongs to no string.
  char& operator[](std::ptrdiff_t i);
  char operator[](std::ptrdiff_t i) const;

  // == compares as NUL-terminated texts; != compares lengths and every byte; < is lexicographic
  // on unsigned bytes, shorter first. So == and != are not each other's negation.
  friend bool operator==(const CString& a, const CString& b) { return CEqual(a.c_str(), b.c_str()); }
  friend bool operator==(const CString& a, const char* b) { return CEqual(a.c_str(), b); }
  friend bool operator==(const char* a, const CString& b) { return CEqual(a, b.c_str()); }
  friend bool operator==(const CString& a, const std::string& b) { return CEqual(a.c_str(), b.c_str()); }
  friend bool operator==(const std::string& a, const CString& b) { return CEqual(a.c_str(), b.c_str()); }
  friend bool operator!=(const CString& a, const CString& b) { return Differ(a, b); }
  friend bool operator!=(const CString& a, const char* b) { return Differ(a, View(b)); }
  friend bool operator!=(const char* a, const CString& b) { return Differ(View(a), b); }
  friend bool operator!=(const CString& a, const std::string& b) { return Differ(a, b); }
  friend bool operator!=(const std::string& a, const CString& b) { return Differ(a, b); }
  friend bool operator<(const CString& a, const CString& b) { return Less(a, b); }
  friend bool operator<(const CString& a, const char* b) { return Less(a, View(b)); }
  friend bool operator<(const char* a, const CString& b) { return Less(View(a), b); }
  friend bool operator<(const CString& a, const std::string& b) { return Less(a, b); }
  friend bool operator<(const std::string& a, const CString& b) { return Less(a, b); }

  // Concatenations give a CString read from the start. The plain-text overloads keep a sum with
  // a CString on the left a CString instead of the standard string's sum.
  CString operator+(const CString& other) const { return Concat(other); }
  CString operator+(const std::string& other) const { return Concat(other); }
  CString operator+(std::string&& other) const { return Concat(other); }
  CString operator+(const char* other) const { return Concat(View(other)); }
  CString operator+(char c) const { return Concat(std::string_view(&c, 1)); }
  friend CString operator+(const char* text, const CString& s);

  // `count` bytes from `start`; the empty text unless the whole range lies inside.
  CString Mid(int start, int count) const;
  // Cuts or pads with NULs to n bytes (n < 0 counts as 0); the read position follows a cut.
  void SetLength(int n);
  // ASCII case mapping in place; bytes 128-255 are left alone.
  void MakeLower();
  void MakeUpper();
  CString DropLetters() const;
  CString KeepDigits() const;
  CString KeepLetters() const;

  // Readers: each starts at the read position and advances it. At the end they return an empty
  // result and do not move.
  //
  // Skips separators, then gathers bytes up to the next separator, which is consumed.
  std::string GetToken();
  // Skips `delim` bytes, then gathers bytes up to the next `delim`, which is consumed.
  std::string GetToken(char delim);
  CString& operator>>(CString& token);
  CString& operator>>(int& value);
  CString& operator>>(float& value);
  // Skips separators and one word, leaving the separator after it unread.
  void SkipWord();
  // Skips separators (blank lines included), then takes bytes up to a CR or LF, which is consumed.
  void GetEndOfLine(CString& line);
  CString GetEndOfLine();
  // Skips LF bytes, then takes the line up to LF or CR LF; leading blanks stay; a CR followed by
  // anything else is dropped.
  void GetLine(CString& line);

  // TAB, LF, CR, space, '(', ')', ',' and ';'.
  static bool IsSeparator(char c);
  static bool IsNewLine(char c) { return c == '\n'; }

 private:
  static std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }
  static bool CEqual(const char* a, const char* b);
  static bool Differ(std::string_view a, std::string_view b) { return a != b; }
  static bool Less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }
  CString Concat(std::string_view tail) const;
  void SkipSeparators();

  std::size_t m_pos = 0;
};
