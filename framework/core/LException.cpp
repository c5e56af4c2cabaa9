#include "framework/core/LException.h"

namespace {

// "'nilP'" for a code made of four printable characters, else the decimal number.
std::string DescribeCode(std::int32_t inCode) {
  const auto bits = static_cast<std::uint32_t>(inCode);
  std::string chars;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(inCode);
    chars.push_back(static_cast<char>(c));
  }
  return "'" + chars + "'";
}

}  // namespace

LException::LException(std::int32_t inCode)
    : mCode(inCode), mText("Error Code: " + DescribeCode(inCode)) {}

void ThrowOSErr(std::int32_t inCode) { throw LException(inCode); }

void ThrowIfOSErr(std::int32_t inCode) {
  if (inCode != 0) throw LException(inCode);
}

void ThrowIfNil(const void* inPointer) {
  if (inPointer == nullptr) throw LException(kNilPointerError);
}
