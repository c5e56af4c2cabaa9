// Compression settings as the program stores them in atom containers: a video setting
// is a "vide" atom with "sptl", "tprl" and "drat" children, a sound setting a "soun" atom
// with "ssct", "ssrt", "sscc" and "ssss" children. Every record is big-endian; the program
// writes the depth at byte 8 and the quality at byte 10 of "sptl" in place.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "tav/Types.h"

namespace tav {

inline constexpr AtomType kVideoSettingsAtom = FourCC("vide");
inline constexpr AtomType kSpatialSettingsAtom = FourCC("sptl");
inline constexpr AtomType kTemporalSettingsAtom = FourCC("tprl");
inline constexpr AtomType kDataRateSettingsAtom = FourCC("drat");
inline constexpr AtomType kSoundSettingsAtom = FourCC("soun");
inline constexpr AtomType kSoundCompressionTypeAtom = FourCC("ssct");
inline constexpr AtomType kSoundSampleRateAtom = FourCC("ssrt");
inline constexpr AtomType kSoundChannelCountAtom = FourCC("sscc");
inline constexpr AtomType kSoundSampleSizeAtom = FourCC("ssss");

// Quality scale of compressors.
inline constexpr std::int32_t kQualityMin = 0;
inline constexpr std::int32_t kQualityLow = 0x100;
inline constexpr std::int32_t kQualityNormal = 0x200;
inline constexpr std::int32_t kQualityHigh = 0x300;
inline constexpr std::int32_t kQualityMax = 0x3FF;
inline constexpr std::int32_t kQualityLossless = 0x400;

namespace bigendian {
inline std::uint32_t Read32(const unsigned char* inBytes) {
  return (std::uint32_t(inBytes[0]) << 24) | (std::uint32_t(inBytes[1]) << 16) | (std::uint32_t(inBytes[2]) << 8) |
         std::uint32_t(inBytes[3]);
}
inline std::uint16_t Read16(const unsigned char* inBytes) {
  return std::uint16_t((inBytes[0] << 8) | inBytes[1]);
}
inline void Write32(unsigned char* outBytes, std::uint32_t inValue) {
  outBytes[0] = std::uint8_t(inValue >> 24);
  outBytes[1] = std::uint8_t(inValue >> 16);
  outBytes[2] = std::uint8_t(inValue >> 8);
  outBytes[3] = std::uint8_t(inValue);
}
inline void Write16(unsigned char* outBytes, std::uint16_t inValue) {
  outBytes[0] = std::uint8_t(inValue >> 8);
  outBytes[1] = std::uint8_t(inValue);
}
}  // namespace bigendian

// "sptl": compressor type, compressor (0 = any), depth, spatial quality. 14 bytes.
struct SpatialSettings {
  OSType codecType = 0;
  std::uint32_t codec = 0;
  std::int16_t depth = 24;
  std::int32_t spatialQuality = kQualityNormal;

  static constexpr std::size_t kSize = 14;
  std::array<unsigned char, kSize> Encode() const {
    std::array<unsigned char, kSize> bytes{};
    bigendian::Write32(&bytes[0], codecType);
    bigendian::Write32(&bytes[4], codec);
    bigendian::Write16(&bytes[8], std::uint16_t(depth));
    bigendian::Write32(&bytes[10], std::uint32_t(spatialQuality));
    return bytes;
  }
  static std::optional<SpatialSettings> Decode(const void* inData, std::size_t inSize) {
    if (!inData || inSize < kSize) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(inData);
    return SpatialSettings{bigendian::Read32(bytes), bigendian::Read32(bytes + 4),
                           std::int16_t(bigendian::Read16(bytes + 8)), std::int32_t(bigendian::Read32(bytes + 10))};
  }
};

// "tprl": temporal quality, frame rate (16.16; 0 = the source's own), key-frame rate. 12 bytes.
struct TemporalSettings {
  std::int32_t temporalQuality = kQualityNormal;
  Fixed frameRate = 0;
  std::int32_t keyFrameRate = 0;

  static constexpr std::size_t kSize = 12;
  std::array<unsigned char, kSize> Encode() const {
    std::array<unsigned char, kSize> bytes{};
    bigendian::Write32(&bytes[0], std::uint32_t(temporalQuality));
    bigendian::Write32(&bytes[4], std::uint32_t(frameRate));
    bigendian::Write32(&bytes[8], std::uint32_t(keyFrameRate));
    return bytes;
  }
  static std::optional<TemporalSettings> Decode(const void* inData, std::size_t inSize) {
    if (!inData || inSize < kSize) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(inData);
    return TemporalSettings{std::int32_t(bigendian::Read32(bytes)), Fixed(bigendian::Read32(bytes + 4)),
                            std::int32_t(bigendian::Read32(bytes + 8))};
  }
};

// "drat": data rate (bytes per second; 0 = unlimited), frame duration, minimum qualities. 16 bytes.
struct DataRateSettings {
  std::int32_t dataRate = 0;
  std::int32_t frameDuration = 0;
  std::int32_t minSpatialQuality = 0;
  std::int32_t minTemporalQuality = 0;

  static constexpr std::size_t kSize = 16;
  std::array<unsigned char, kSize> Encode() const {
    std::array<unsigned char, kSize> bytes{};
    bigendian::Write32(&bytes[0], std::uint32_t(dataRate));
    bigendian::Write32(&bytes[4], std::uint32_t(frameDuration));
    bigendian::Write32(&bytes[8], std::uint32_t(minSpatialQuality));
    bigendian::Write32(&bytes[12], std::uint32_t(minTemporalQuality));
    return bytes;
  }
  static std::optional<DataRateSettings> Decode(const void* inData, std::size_t inSize) {
    if (!inData || inSize < kSize) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(inData);
    return DataRateSettings{std::int32_t(bigendian::Read32(bytes)), std::int32_t(bigendian::Read32(bytes + 4)),
                            std::int32_t(bigendian::Read32(bytes + 8)), std::int32_t(bigendian::Read32(bytes + 12))};
  }
};

// Sound: "ssct" the compression type (4 bytes), "ssrt" the sample rate (unsigned 16.16),
// "sscc" the channel count (16-bit), "ssss" the sample size in bits (16-bit).
struct SoundSettings {
  OSType compressionType = FourCC("twos");
  std::uint32_t sampleRate = 44100u << 16;
  std::int16_t channelCount = 2;
  std::int16_t sampleSize = 16;
};

}  // namespace tav
