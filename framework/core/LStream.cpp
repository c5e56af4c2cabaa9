#include "framework/core/LStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/core/LException.h"
#include "platform/client/Platform.h"

LStream::LStream(tav::Handle ioHandle) : mHandle(ioHandle) {}

std::int32_t LStream::GetLength() const {
  if (mHandle == nullptr) {
    return 0;
  }
  const std::int32_t size = tav::GetHandleSize(mHandle);
  return size < 0 ? 0 : size;
}

void LStream::SetMarker(std::int32_t inMarker) {
  if (inMarker < 0 || inMarker > GetLength()) {
    ThrowOSErr(tav::err::kPositionError);
  }
  mMarker = inMarker;
}

void LStream::Require(std::int64_t inSize) const {
  if (inSize < 0 || inSize > BytesLeft()) {
    ThrowOSErr(tav::err::kEndOfFile);
  }
}

void LStream::Reserve(std::int64_t inSize) {
  if (mHandle == nullptr) {
    ThrowOSErr(tav::err::kNilHandle);
  }
  const std::int64_t needed = std::int64_t(mMarker) + inSize;
  if (inSize < 0 || needed > std::numeric_limits<std::int32_t>::max()) {
    ThrowOSErr(tav::err::kMemoryFull);
  }
  if (needed > GetLength()) {
    ThrowIfOSErr(tav::SetHandleSize(mHandle, static_cast<std::int32_t>(needed)));
  }
}

void LStream::WriteBlock(const void* inData, std::int32_t inSize) {
  if (inSize == 0) {
    return;
  }
  Reserve(inSize);
  std::memcpy(*mHandle + mMarker, inData, static_cast<std::size_t>(inSize));
  mMarker += inSize;
}

void LStream::ReadBlock(void* outData, std::int32_t inSize) {
  Require(inSize);
  if (inSize == 0) {
    return;
  }
  std::memcpy(outData, *mHandle + mMarker, static_cast<std::size_t>(inSize));
  mMarker += inSize;
}

void LStream::WriteUInt8(std::uint8_t inValue) { WriteBlock(&inValue, 1); }

void LStream::WriteUInt16(std::uint16_t inValue) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(inValue >> 8), static_cast<unsigned char>(inValue)};
  WriteBlock(bytes, 2);
}

void LStream::WriteUInt32(std::uint32_t inValue) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(inValue >> 24), static_cast<unsigned char>(inValue >> 16),
                                  static_cast<unsigned char>(inValue >> 8), static_cast<unsigned char>(inValue)};
  WriteBlock(bytes, 4);
}

std::uint8_t LStream::ReadUInt8() {
  std::uint8_t value = 0;
  ReadBlock(&value, 1);
  return value;
}

std::uint16_t LStream::ReadUInt16() {
  unsigned char bytes[2];
  ReadBlock(bytes, 2);
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t LStream::ReadUInt32() {
  unsigned char bytes[4];
  ReadBlock(bytes, 4);
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
         std::uint32_t(bytes[3]);
}

void LStream::WritePString(const unsigned char* inString) {
  const std::uint8_t length = inString[0];
  WriteBlock(inString, 1 + length);
}

void LStream::ReadPString(tav::Str255& outString) {
  const std::int32_t start = mMarker;
  const std::uint8_t length = ReadUInt8();
  if (length > BytesLeft()) {
    mMarker = start;
    ThrowOSErr(tav::err::kEndOfFile);
  }
  outString[0] = length;
  ReadBlock(outString + 1, length);
}

void LStream::WriteHandle(tav::Handle inHandle) {
  if (inHandle == nullptr) {
    WriteInt32(-1);
    return;
  }
  const std::int32_t size = tav::GetHandleSize(inHandle);
  WriteInt32(size);
  // The block is copied straight from its master pointer; growing this stream's own
  // block cannot move it since the two are distinct.
  WriteBlock(*inHandle, size);
}

tav::Handle LStream::ReadHandle() {
  const std::int32_t start = mMarker;
  const std::int32_t length = ReadInt32();
  if (length == -1) {
    return nullptr;
  }
  if (length < 0 || length > BytesLeft()) {
    mMarker = start;
    ThrowOSErr(tav::err::kEndOfFile);
  }
  tav::Handle block = tav::NewHandle(length);
  if (block == nullptr) {
    mMarker = start;
    ThrowOSErr(tav::err::kMemoryFull);
  }
  if (length > 0) {
    std::memcpy(*block, *mHandle + mMarker, static_cast<std::size_t>(length));
  }
  mMarker += length;
  return block;
}

std::int32_t LStream::ReadCount(std::int32_t inMinItemSize) {
  const std::int32_t start = mMarker;
  const std::int32_t count = ReadInt32();
  if (count < 0 || std::int64_t(count) * std::max<std::int32_t>(inMinItemSize, 0) > BytesLeft()) {
    mMarker = start;
    ThrowOSErr(tav::err::kEndOfFile);
  }
  return count;
}
