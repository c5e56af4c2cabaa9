// The framework exception: a failure inside construction or a command, carrying a 32-bit
// code (a platform error number, 1 for a refused source, or a four-character code such as
// 'nilP'). The code that opens a document or runs a command catches it and shows the alert.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "tav/Types.h"

class LException : public std::exception {
 public:
  explicit LException(std::int32_t inCode);

  std::int32_t GetErrorCode() const { return mCode; }
  const char* what() const noexcept override { return mText.c_str(); }

 private:
  std::int32_t mCode;
  std::string mText;
};

// Codes thrown by the program itself.
inline constexpr std::int32_t kRefusedSourceError = 1;
inline constexpr std::int32_t kNilPointerError = static_cast<std::int32_t>(tav::FourCC("nilP"));

[[noreturn]] void ThrowOSErr(std::int32_t inCode);
void ThrowIfOSErr(std::int32_t inCode);
void ThrowIfNil(const void* inPointer);
