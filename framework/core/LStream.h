// A big-endian stream over a relocatable block. Writing grows the block; reading past its
// end throws LException(kEndOfFile) and leaves the marker where it was. The stream never
// owns the block it works on.
//
// Everything read may come from a file the user did not write: lengths and counts are
// checked against the bytes left before anything is allocated or looped over.
#pragma once

#include <cstdint>

#include "tav/Types.h"

class LStream {
 public:
  // Works on ioHandle from its start; a nil handle gives an empty stream that cannot grow.
  explicit LStream(tav::Handle ioHandle);

  tav::Handle GetHandle() const { return mHandle; }
  std::int32_t GetMarker() const { return mMarker; }
  void SetMarker(std::int32_t inMarker);
  std::int32_t GetLength() const;
  std::int32_t BytesLeft() const { return GetLength() - mMarker; }

  void WriteBlock(const void* inData, std::int32_t inSize);
  void ReadBlock(void* outData, std::int32_t inSize);

  void WriteInt8(std::int8_t inValue) { WriteUInt8(static_cast<std::uint8_t>(inValue)); }
  void WriteUInt8(std::uint8_t inValue);
  void WriteInt16(std::int16_t inValue) { WriteUInt16(static_cast<std::uint16_t>(inValue)); }
  void WriteUInt16(std::uint16_t inValue);
  void WriteInt32(std::int32_t inValue) { WriteUInt32(static_cast<std::uint32_t>(inValue)); }
  void WriteUInt32(std::uint32_t inValue);
  void WriteBool(bool inValue) { WriteUInt8(inValue ? 1 : 0); }

  std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadUInt8()); }
  std::uint8_t ReadUInt8();
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
  std::uint16_t ReadUInt16();
  std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
  std::uint32_t ReadUInt32();
  // Any non-zero byte is true.
  bool ReadBool() { return ReadUInt8() != 0; }

  // Length byte, then that many bytes.
  void WritePString(const unsigned char* inString);
  void ReadPString(tav::Str255& outString);

  // 32-bit length, then the bytes; nil is written as length -1 with nothing after it.
  void WriteHandle(tav::Handle inHandle);
  // A new block the caller owns, or nil for length -1. Any other negative length, or one
  // longer than the bytes left, throws kEndOfFile before anything is allocated.
  tav::Handle ReadHandle();

  // A 32-bit count of items that each take at least inMinItemSize bytes: a negative count,
  // or one that cannot fit in the bytes left, throws kEndOfFile.
  std::int32_t ReadCount(std::int32_t inMinItemSize);

 private:
  void Require(std::int64_t inSize) const;
  void Reserve(std::int64_t inSize);

  tav::Handle mHandle;
  std::int32_t mMarker = 0;
};
