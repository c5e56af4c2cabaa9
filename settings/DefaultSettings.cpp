#include "settings/DefaultSettings.h"

#include <string>
#include <vector>

#include "platform/client/SettingsContainers.h"
#include "settings/SettingsFiles.h"

namespace tavrel {
namespace {

using tav::client::SoundSettingsRecord;
using tav::client::VideoSettingsRecord;

VideoSettingsRecord Video(tav::OSType inCodec, std::int32_t inQuality, std::int32_t inKeyFrameRate,
                          std::int32_t inBytesPerSecond) {
  VideoSettingsRecord record;
  record.spatial.codecType = inCodec;
  record.spatial.depth = 24;
  record.spatial.spatialQuality = inQuality;
  record.temporal.temporalQuality = inQuality;
  record.temporal.frameRate = 0;  // as the source
  record.temporal.keyFrameRate = inKeyFrameRate;
  record.dataRate.dataRate = inBytesPerSecond;
  return record;
}

SoundSettingsRecord Sound(tav::OSType inType) {
  SoundSettingsRecord record;
  record.sound.compressionType = inType;
  record.sound.sampleRate = 48000u << 16;
  record.sound.channelCount = 2;
  record.sound.sampleSize = 16;
  return record;
}

struct DefaultSetting {
  const char* fileName;
  tav::OSType fileType;
  tav::OwnedAtomContainer container;
};

std::vector<DefaultSetting> MakeDefaults() {
  using tav::FourCC;
  std::vector<DefaultSetting> defaults;
  // 5000 kbit/s, kept as bytes per second.
  defaults.push_back(
      {"H.264 for the web.QTcd", kVideoSettingsFileType,
       tav::client::MakeVideoSettingsContainer(Video(FourCC("avc1"), tav::kQualityHigh, 50, 5000 * 1000 / 8))});
  defaults.push_back({"ProRes 422 for editing.QTcd", kVideoSettingsFileType,
                      tav::client::MakeVideoSettingsContainer(Video(FourCC("apcn"), tav::kQualityHigh, 0, 0))});
  defaults.push_back({"Photo JPEG.QTcd", kVideoSettingsFileType,
                      tav::client::MakeVideoSettingsContainer(Video(FourCC("jpeg"), tav::kQualityHigh, 0, 0))});
  defaults.push_back({"AAC 48 kHz stereo.QTac", kAudioSettingsFileType,
                      tav::client::MakeSoundSettingsContainer(Sound(FourCC("mp4a")))});
  defaults.push_back({"16-bit PCM 48 kHz.QTac", kAudioSettingsFileType,
                      tav::client::MakeSoundSettingsContainer(Sound(FourCC("twos")))});
  return defaults;
}

}  // namespace

bool WriteDefaultSettings(const std::filesystem::path& inFolder) {
  bool allWritten = true;
  for (const DefaultSetting& setting : MakeDefaults()) {
    const auto spec = SpecOfPath(inFolder / setting.fileName);
    allWritten =
        spec && setting.container && CreateSettingsFile(*spec, setting.fileType, setting.container.get()) && allWritten;
  }
  return allWritten;
}

}  // namespace tavrel
