// Image descriptions, compression sequences and time bases: the types the image
// compression operations (tav/ops/Compression.def) take.
//
// An image description lives in a handle, big-endian, in the platform's published layout
// (the same bytes a movie's video sample description carries):
//   0 size (32, the record plus its extensions) | 4 compressor type | 8 reserved (32)
//   12 reserved (16) | 14 data reference index (16) | 16 version (16) | 18 revision (16)
//   20 vendor | 24 temporal quality (32) | 28 spatial quality (32) | 32 width (16)
//   34 height (16) | 36 horizontal resolution (16.16) | 40 vertical resolution (16.16)
//   44 data size (32) | 48 frame count (16) | 50 name (counted string, 32 bytes)
//   82 depth (16) | 84 colour table id (16, -1 = none)
// Extensions follow the 86 bytes as atoms: size (32, header included) | type | data. The
// encoder's configuration travels there ('avcC', 'esds', ...) so that a movie writer can
// mux the samples and a decoder can decode them.
//
// Ownership: the library makes description handles (CompressImage resizes the caller's
// handle, MakeImageDescriptionForPixMap makes a new one); whoever holds one disposes of it
// with DisposeHandle. Decoding never trusts the block: sizes that point past its end or an
// extension that overruns the record are refused.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tav/MovieTypes.h"
#include "tav/Types.h"

namespace tav {

using ImageDescriptionHandle = Handle;
using CodecType = OSType;
using CodecQ = std::int32_t;            // quality 0 .. 0x400 (tav/CompressionSettings.h)
using CodecComponent = std::uint32_t;   // a particular compressor; kAnyCodec lets the library choose
using CodecFlags = std::int32_t;

// Sequences and data sources are numbers, never pointers: a stale or made-up number gives
// kParamError instead of touching freed memory. 0 is never a valid one.
using ImageSequence = std::int32_t;
using ImageSequenceDataSource = std::int32_t;

struct TimeBaseRecord;
using TimeBase = TimeBaseRecord*;

inline constexpr CodecComponent kAnyCodec = 0;
inline constexpr CodecComponent kBestSpeedCodec = 0xFFFFFFFF;
inline constexpr CodecComponent kBestFidelityCodec = 0xFFFFFFFE;
inline constexpr CodecComponent kBestCompressionCodec = 0xFFFFFFFD;

// Compression and decompression flags (the platform's published bits; the rest are ignored).
inline constexpr CodecFlags kCodecFlagUpdatePrevious = 1 << 2;
inline constexpr CodecFlags kCodecFlagWasCompressed = 1 << 4;
inline constexpr CodecFlags kCodecFlagForceKeyFrame = 1 << 7;
// Out flag of the decompression calls: the frame was drawn.
inline constexpr CodecFlags kCodecFlagUsedImageBuffer = 1 << 15;

inline constexpr std::int32_t kImageDescriptionSize = 86;

// The fixed record, decoded. Name is the text of the counted string (at most 31 bytes).
struct ImageDescription {
  std::int32_t idSize = kImageDescriptionSize;
  CodecType cType = 0;
  std::int16_t dataRefIndex = 0;
  std::int16_t version = 0;
  std::int16_t revisionLevel = 0;
  OSType vendor = 0;
  CodecQ temporalQuality = 0;
  CodecQ spatialQuality = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  Fixed hRes = 72 << 16;
  Fixed vRes = 72 << 16;
  std::int32_t dataSize = 0;
  std::int16_t frameCount = 1;
  std::string name;
  std::int16_t depth = 24;
  std::int16_t clutID = -1;

  // The record's 86 bytes; idSize is written as given (the caller adds its extensions).
  std::array<unsigned char, kImageDescriptionSize> Encode() const {
    std::array<unsigned char, kImageDescriptionSize> b{};
    auto put32 = [&](std::size_t inAt, std::uint32_t inValue) {
      b[inAt] = std::uint8_t(inValue >> 24);
      b[inAt + 1] = std::uint8_t(inValue >> 16);
      b[inAt + 2] = std::uint8_t(inValue >> 8);
      b[inAt + 3] = std::uint8_t(inValue);
    };
    auto put16 = [&](std::size_t inAt, std::uint16_t inValue) {
      b[inAt] = std::uint8_t(inValue >> 8);
      b[inAt + 1] = std::uint8_t(inValue);
    };
    put32(0, std::uint32_t(idSize));
    put32(4, cType);
    put16(14, std::uint16_t(dataRefIndex));
    put16(16, std::uint16_t(version));
    put16(18, std::uint16_t(revisionLevel));
    put32(20, vendor);
    put32(24, std::uint32_t(temporalQuality));
    put32(28, std::uint32_t(spatialQuality));
    put16(32, std::uint16_t(width));
    put16(34, std::uint16_t(height));
    put32(36, std::uint32_t(hRes));
    put32(40, std::uint32_t(vRes));
    put32(44, std::uint32_t(dataSize));
    put16(48, std::uint16_t(frameCount));
    const std::size_t length = std::min<std::size_t>(name.size(), 31);
    b[50] = std::uint8_t(length);
    std::memcpy(&b[51], name.data(), length);
    put16(82, std::uint16_t(depth));
    put16(84, std::uint16_t(clutID));
    return b;
  }

  // nullopt when the block is shorter than the record or its size field is absurd.
  static std::optional<ImageDescription> Decode(const void* inData, std::size_t inSize) {
    if (!inData || inSize < std::size_t(kImageDescriptionSize)) return std::nullopt;
    const auto* b = static_cast<const unsigned char*>(inData);
    auto get32 = [&](std::size_t inAt) {
      return (std::uint32_t(b[inAt]) << 24) | (std::uint32_t(b[inAt + 1]) << 16) | (std::uint32_t(b[inAt + 2]) << 8) |
             std::uint32_t(b[inAt + 3]);
    };
    auto get16 = [&](std::size_t inAt) { return std::uint16_t((b[inAt] << 8) | b[inAt + 1]); };
    ImageDescription d;
    d.idSize = std::int32_t(get32(0));
    if (d.idSize < kImageDescriptionSize || std::size_t(d.idSize) > inSize) return std::nullopt;
    d.cType = get32(4);
    d.dataRefIndex = std::int16_t(get16(14));
    d.version = std::int16_t(get16(16));
    d.revisionLevel = std::int16_t(get16(18));
    d.vendor = get32(20);
    d.temporalQuality = CodecQ(get32(24));
    d.spatialQuality = CodecQ(get32(28));
    d.width = std::int16_t(get16(32));
    d.height = std::int16_t(get16(34));
    d.hRes = Fixed(get32(36));
    d.vRes = Fixed(get32(40));
    d.dataSize = std::int32_t(get32(44));
    d.frameCount = std::int16_t(get16(48));
    d.name.assign(reinterpret_cast<const char*>(&b[51]), std::min<std::size_t>(b[50], 31));
    d.depth = std::int16_t(get16(82));
    d.clutID = std::int16_t(get16(84));
    return d;
  }
};

// The inIndex-th (1-based) extension of type inType inside a description block of
// inSize bytes; empty when absent or when the extensions are damaged.
inline std::optional<std::string_view> FindImageDescriptionExtension(const void* inData, std::size_t inSize,
                                                                     OSType inType, int inIndex = 1) {
  const auto record = ImageDescription::Decode(inData, inSize);
  if (!record) return std::nullopt;
  const auto* b = static_cast<const unsigned char*>(inData);
  const std::size_t end = std::size_t(record->idSize);
  std::size_t at = kImageDescriptionSize;
  int seen = 0;
  while (at + 8 <= end) {
    const std::uint32_t size = (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
                               (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
    const std::uint32_t type = (std::uint32_t(b[at + 4]) << 24) | (std::uint32_t(b[at + 5]) << 16) |
                               (std::uint32_t(b[at + 6]) << 8) | std::uint32_t(b[at + 7]);
    if (size < 8 || size > end - at) return std::nullopt;
    if (type == inType && ++seen == inIndex) {
      return std::string_view(reinterpret_cast<const char*>(b + at + 8), size - 8);
    }
    at += size;
  }
  return std::nullopt;
}

// One installed compressor, as GetCodecNameList lists it. typeName is a counted string;
// name is a handle holding the compressor's name as a counted string (first byte the length).
struct CodecNameSpec {
  CodecComponent codec = 0;
  CodecType cType = 0;
  unsigned char typeName[32] = {};
  Handle name = nullptr;
};

// Made by GetCodecNameList and disposed of with DisposeCodecNameList (with its names).
struct CodecNameSpecList {
  std::int16_t count = 0;
  CodecNameSpec* list = nullptr;
};
using CodecNameSpecListPtr = CodecNameSpecList*;

// What a compressor can do (GetCodecInfo).
struct CodecInfo {
  unsigned char typeName[32] = {};  // counted string
  std::uint32_t depths = 0;         // bit n - 1 set: depth n (1 .. 32) accepted
  bool grey = false;                // depth 40 (8-bit grey) accepted
  std::int16_t preferredDepth = 24;
  bool lossless = false;            // comes back exact at every quality
  bool losslessAtMaxQuality = false;  // exact at quality 0x400
  bool temporal = false;            // sequences use difference frames
  bool dataRate = false;            // honours a data rate
  CodecQ minQuality = 0;            // the spatial qualities the compressor offers;
  CodecQ maxQuality = 0x400;        // equal when it has one (lossless, fixed rate)
};
inline constexpr std::uint32_t CodecDepthBit(int inDepth) { return 1u << (inDepth - 1); }

// Data rate limits of a compression sequence (SetCSequenceDataRateParams).
struct DataRateParams {
  std::int32_t dataRate = 0;         // bytes per second; 0 = no limit
  std::int32_t dataOverrun = 0;
  std::int32_t frameDuration = 0;    // milliseconds
  std::int32_t keyFrameRate = 0;
  CodecQ minSpatialQuality = 0;
  CodecQ minTemporalQuality = 0;
};

// When a frame of a decompression sequence is shown (DecompressSequenceFrameWhen).
struct ICMFrameTimeRecord {
  std::int64_t value = 0;
  TimeScale scale = 0;
  TimeBase base = nullptr;
  std::int32_t duration = 0;
  Fixed rate = 0;
  std::int32_t recordSize = sizeof(ICMFrameTimeRecord);
  std::int32_t frameNumber = 0;
  std::int32_t flags = 0;
  std::int64_t virtualStartTime = 0;
  std::int32_t virtualDuration = 0;
};

// A frame of a queued compression sequence (CompressSequenceFrameQueued) as it is handed
// back, in the order the pictures were given. Everything it points to is valid only during
// the call of the EncodedFrameProc.
struct EncodedFrame {
  const void* data = nullptr;
  std::int32_t dataSize = 0;
  std::uint8_t similarity = 0;      // 0: a key frame; as CompressSequenceFrame gives it
  bool keyFrame = false;
  ImageDescriptionHandle description = nullptr;  // the sequence's, filled in for this frame
  std::int64_t frameNumber = 0;     // counting from 0 over the sequence's queued frames
};
// Called on the thread that queued or completes the frames. Any answer other than 0 stops
// the delivery; the call that was delivering answers it and the frames after it wait.
using EncodedFrameProc = OSErr (*)(const EncodedFrame* inFrame, void* inRefCon);

}  // namespace tav

namespace tav::err {

constexpr OSErr kNoCodec = -8961;                  // no compressor or decompressor for the type
constexpr OSErr kCodecBadData = -8969;             // compressed data the decoder refuses
constexpr OSErr kCodecExtensionNotFound = -8971;   // no such image description extension

}  // namespace tav::err
