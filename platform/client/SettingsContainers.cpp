#include "platform/client/SettingsContainers.h"

namespace tav::client {
namespace {

// A leaf's bytes under the first inParent at the top; nothing when either is missing.
std::optional<std::vector<std::uint8_t>> NestedBytes(AtomContainer inContainer, AtomType inParent, AtomType inChild) {
  if (!inContainer) return std::nullopt;
  const Atom parent = FindChildByIndex(inContainer, kContainerRoot, inParent, 1, nullptr);
  if (parent <= 0) return std::nullopt;
  const Atom child = FindChildByIndex(inContainer, parent, inChild, 1, nullptr);
  if (child <= 0) return std::nullopt;
  std::int32_t size = 0;
  Ptr data = nullptr;
  if (GetAtomDataPtr(inContainer, child, &size, &data) != err::kNoErr || size < 0 || (size > 0 && !data))
    return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

bool Insert(AtomContainer ioContainer, Atom inParent, AtomType inType, const void* inData, std::size_t inSize) {
  return InsertChild(ioContainer, inParent, inType, 1, 0, std::int32_t(inSize), inData, nullptr) == err::kNoErr;
}

OwnedAtomContainer NewContainer() {
  AtomContainer container = nullptr;
  if (NewAtomContainer(&container) != err::kNoErr) return nullptr;
  return OwnedAtomContainer(container);
}

}  // namespace

bool IsMarkerContainer(AtomContainer inContainer) {
  return inContainer && (FindChildByIndex(inContainer, kContainerRoot, kNoCompressionMarker, 1, nullptr) > 0 ||
                         FindChildByIndex(inContainer, kContainerRoot, kDeleteMarker, 1, nullptr) > 0);
}

std::optional<VideoSettingsRecord> ReadVideoSettings(AtomContainer inContainer) {
  const auto spatialBytes = NestedBytes(inContainer, kVideoSettingsAtom, kSpatialSettingsAtom);
  if (!spatialBytes) return std::nullopt;
  const auto spatial = SpatialSettings::Decode(spatialBytes->data(), spatialBytes->size());
  if (!spatial) return std::nullopt;
  VideoSettingsRecord record;
  record.spatial = *spatial;
  if (const auto bytes = NestedBytes(inContainer, kVideoSettingsAtom, kTemporalSettingsAtom))
    record.temporal = TemporalSettings::Decode(bytes->data(), bytes->size()).value_or(TemporalSettings{});
  if (const auto bytes = NestedBytes(inContainer, kVideoSettingsAtom, kDataRateSettingsAtom))
    record.dataRate = DataRateSettings::Decode(bytes->data(), bytes->size()).value_or(DataRateSettings{});
  return record;
}

std::optional<SoundSettingsRecord> ReadSoundSettings(AtomContainer inContainer) {
  const auto type = NestedBytes(inContainer, kSoundSettingsAtom, kSoundCompressionTypeAtom);
  if (!type || type->size() < 4) return std::nullopt;
  SoundSettingsRecord record;
  record.sound.compressionType = bigendian::Read32(type->data());
  if (const auto rate = NestedBytes(inContainer, kSoundSettingsAtom, kSoundSampleRateAtom); rate && rate->size() >= 4)
    record.sound.sampleRate = bigendian::Read32(rate->data());
  if (const auto channels = NestedBytes(inContainer, kSoundSettingsAtom, kSoundChannelCountAtom);
      channels && channels->size() >= 2)
    record.sound.channelCount = std::int16_t(bigendian::Read16(channels->data()));
  if (const auto size = NestedBytes(inContainer, kSoundSettingsAtom, kSoundSampleSizeAtom); size && size->size() >= 2)
    record.sound.sampleSize = std::int16_t(bigendian::Read16(size->data()));
  return record;
}

std::vector<std::uint8_t> ReadSoundCompressorSettings(AtomContainer inContainer) {
  if (!inContainer) return {};
  const Atom atom = FindChildByID(inContainer, kContainerRoot, kSoundCompressorSettingsAtom, 1, nullptr);
  if (atom <= 0) return {};
  std::int32_t size = 0;
  Ptr data = nullptr;
  if (GetAtomDataPtr(inContainer, atom, &size, &data) != err::kNoErr || size <= 0 || !data) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

OwnedAtomContainer MakeVideoSettingsContainer(const VideoSettingsRecord& inSettings) {
  OwnedAtomContainer container = NewContainer();
  if (!container) return nullptr;
  Atom video = 0;
  if (InsertChild(container.get(), kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video) != err::kNoErr)
    return nullptr;
  const auto spatial = inSettings.spatial.Encode();
  const auto temporal = inSettings.temporal.Encode();
  const auto dataRate = inSettings.dataRate.Encode();
  if (!Insert(container.get(), video, kSpatialSettingsAtom, spatial.data(), spatial.size()) ||
      !Insert(container.get(), video, kTemporalSettingsAtom, temporal.data(), temporal.size()) ||
      !Insert(container.get(), video, kDataRateSettingsAtom, dataRate.data(), dataRate.size()))
    return nullptr;
  return container;
}

OwnedAtomContainer MakeSoundSettingsContainer(const SoundSettingsRecord& inSettings,
                                              const std::vector<std::uint8_t>& inCompressorSettings) {
  OwnedAtomContainer container = NewContainer();
  if (!container) return nullptr;
  Atom sound = 0;
  if (InsertChild(container.get(), kContainerRoot, kSoundSettingsAtom, 1, 0, 0, nullptr, &sound) != err::kNoErr)
    return nullptr;
  unsigned char type[4], rate[4], channels[2], size[2];
  bigendian::Write32(type, inSettings.sound.compressionType);
  bigendian::Write32(rate, inSettings.sound.sampleRate);
  bigendian::Write16(channels, std::uint16_t(inSettings.sound.channelCount));
  bigendian::Write16(size, std::uint16_t(inSettings.sound.sampleSize));
  if (!Insert(container.get(), sound, kSoundCompressionTypeAtom, type, sizeof type) ||
      !Insert(container.get(), sound, kSoundSampleRateAtom, rate, sizeof rate) ||
      !Insert(container.get(), sound, kSoundChannelCountAtom, channels, sizeof channels) ||
      !Insert(container.get(), sound, kSoundSampleSizeAtom, size, sizeof size))
    return nullptr;
  if (!inCompressorSettings.empty() &&
      !Insert(container.get(), kContainerRoot, kSoundCompressorSettingsAtom, inCompressorSettings.data(),
              inCompressorSettings.size()))
    return nullptr;
  return container;
}

}  // namespace tav::client
