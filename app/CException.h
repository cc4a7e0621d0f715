// Exceptions thrown by the engine's platform layers. The DirectX ones carry the result code and
// a text naming it, as "Direct Draw (DDERR_SURFACELOST) : CDirectDrawWindow::Flip\n".
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace Taldrin {

class CException : public std::runtime_error {
 public:
  explicit CException(const std::string& message) : std::runtime_error(message) {}
  explicit CException(const char* message) : std::runtime_error(message ? message : "") {}
};

class CDirectXException : public CException {
 public:
  CDirectXException(const std::string& message, int32_t code) : CException(message), m_code(code) {}
  // The DirectX result code that caused the failure.
  int32_t GetCode() const { return m_code; }

 private:
  int32_t m_code;
};

class CDirectInputException : public CDirectXException {
 public:
  using CDirectXException::CDirectXException;
};

class CDirectDrawException : public CDirectXException {
 public:
  using CDirectXException::CDirectXException;
};

}  // namespace Taldrin

// A row of an error-name table. Codes are the 32-bit result values as the interfaces return them.
struct DirectXErrorName {
  int32_t code;
  const char* name;
};

// The tables in their fixed order. A code may stand in several DirectInput rows; the last wins.
std::span<const DirectXErrorName> DirectInputErrorNames();
std::span<const DirectXErrorName> DirectDrawErrorNames();

// Throw a CDirectInputException / CDirectDrawException whose text names the code and the failing
// operation `context`; a code missing from the table gives the empty text.
[[noreturn]] void ThrowDirectInputError(const char* context, int32_t code);
[[noreturn]] void ThrowDirectDrawError(const char* context, int32_t code);
