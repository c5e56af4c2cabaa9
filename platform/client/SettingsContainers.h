// Compression settings as the program keeps them in atom containers, read and made in one
// place: a video setting is "vide" with "sptl", "tprl" and "drat"; a sound setting is "soun"
// with "ssct", "ssrt", "sscc" and "ssss", and may carry its compressor's own settings as the
// top-level "CSTa" (id 1). A container marked "NONE" or "DELT" at the top is not a setting.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/client/OwnedHandle.h"
#include "tav/CompressionSettings.h"

namespace tav::client {

inline constexpr AtomType kNoCompressionMarker = FourCC("NONE");
inline constexpr AtomType kDeleteMarker = FourCC("DELT");
inline constexpr AtomType kSoundCompressorSettingsAtom = FourCC("CSTa");

struct VideoSettingsRecord {
  SpatialSettings spatial;
  TemporalSettings temporal;
  DataRateSettings dataRate;
  // Equal when they would be stored alike.
  friend bool operator==(const VideoSettingsRecord& inA, const VideoSettingsRecord& inB) {
    return inA.spatial.Encode() == inB.spatial.Encode() && inA.temporal.Encode() == inB.temporal.Encode() &&
           inA.dataRate.Encode() == inB.dataRate.Encode();
  }
};

struct SoundSettingsRecord {
  SoundSettings sound;
  friend bool operator==(const SoundSettingsRecord& inA, const SoundSettingsRecord& inB) {
    return inA.sound.compressionType == inB.sound.compressionType && inA.sound.sampleRate == inB.sound.sampleRate &&
           inA.sound.channelCount == inB.sound.channelCount && inA.sound.sampleSize == inB.sound.sampleSize;
  }
};

// True for a container with a top-level "NONE" or "DELT" atom.
bool IsMarkerContainer(AtomContainer inContainer);

// The video setting a container holds; nothing without a readable "vide"/"sptl". A missing
// or short "tprl" or "drat" reads as its defaults.
std::optional<VideoSettingsRecord> ReadVideoSettings(AtomContainer inContainer);
// Nothing without a readable "soun"/"ssct"; the other sound atoms default when missing.
std::optional<SoundSettingsRecord> ReadSoundSettings(AtomContainer inContainer);
// The "CSTa" bytes (id 1); empty when there are none.
std::vector<std::uint8_t> ReadSoundCompressorSettings(AtomContainer inContainer);

// New containers holding exactly these atoms; null when memory is short.
OwnedAtomContainer MakeVideoSettingsContainer(const VideoSettingsRecord& inSettings);
// inCompressorSettings, when not empty, becomes "CSTa" id 1.
OwnedAtomContainer MakeSoundSettingsContainer(const SoundSettingsRecord& inSettings,
                                              const std::vector<std::uint8_t>& inCompressorSettings = {});

}  // namespace tav::client
