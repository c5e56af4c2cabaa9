#include "settings/SettingsNames.h"

#include <algorithm>

#include "platform/client/Platform.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolderNames.h"
#include "tav/CompressionSettings.h"
#include "tav/ImageDescription.h"
#include "tav/MovieWriterTypes.h"

namespace tavrel {
namespace {

// A leaf's bytes; false when the atom is missing or not a readable leaf.
bool AtomBytes(tav::AtomContainer inContainer, tav::Atom inAtom, const unsigned char*& outData, std::int32_t& outSize) {
  tav::Ptr data = nullptr;
  outSize = 0;
  if (!inAtom || tav::GetAtomDataPtr(inContainer, inAtom, &outSize, &data) != tav::err::kNoErr || !data) return false;
  outData = reinterpret_cast<const unsigned char*>(data);
  return true;
}

// The first child of inType under the first top-level atom of inParentType.
tav::Atom FindNested(tav::AtomContainer inContainer, tav::AtomType inParentType, tav::AtomType inType) {
  const tav::Atom parent = tav::FindChildByIndex(inContainer, tav::kContainerRoot, inParentType, 1, nullptr);
  return parent ? tav::FindChildByIndex(inContainer, parent, inType, 1, nullptr) : 0;
}

std::string CountedText(const unsigned char* inText, std::size_t inCapacity) {
  const std::size_t length = std::min<std::size_t>(inText[0], inCapacity - 1);
  return std::string(reinterpret_cast<const char*>(inText + 1), length);
}

// The installed compressors, fetched once and kept for the run.
tav::CodecNameSpecListPtr InstalledCompressors() {
  static tav::CodecNameSpecListPtr list = [] {
    tav::CodecNameSpecListPtr fetched = nullptr;
    if (tav::GetCodecNameList(&fetched, 1) != tav::err::kNoErr) return static_cast<tav::CodecNameSpecListPtr>(nullptr);
    return fetched;
  }();
  return list;
}

}  // namespace

bool GetSettingsName(tav::AtomContainer inSettings, std::string& outName) {
  if (!inSettings) return false;
  const unsigned char* data = nullptr;
  std::int32_t size = 0;
  if (AtomBytes(inSettings, tav::FindChildByIndex(inSettings, tav::kContainerRoot, tav::FourCC("Edsc"), 1, nullptr),
                data, size) &&
      size > 0) {
    outName.assign(reinterpret_cast<const char*>(data), std::size_t(size));
    return true;
  }
  if (tav::FindChildByIndex(inSettings, tav::kContainerRoot, tav::kSoundSettingsAtom, 1, nullptr))
    return GetSoundSettingsName(inSettings, outName);

  if (!AtomBytes(inSettings, FindNested(inSettings, tav::kVideoSettingsAtom, tav::kSpatialSettingsAtom), data, size) ||
      size < 4)
    return false;
  const tav::CodecType type = tav::bigendian::Read32(data);
  const tav::CodecNameSpecListPtr compressors = InstalledCompressors();
  if (!compressors || !compressors->list) return false;
  for (std::int16_t i = 0; i < compressors->count; ++i) {
    const tav::CodecNameSpec& entry = compressors->list[i];
    if (entry.cType != type) continue;
    if (entry.name && *entry.name) {
      const std::int32_t length = tav::GetHandleSize(entry.name);
      // A short block holds a counted string; a longer one is the text itself, unless its
      // first byte plainly counts the rest.
      const auto first = std::int32_t(static_cast<unsigned char>((*entry.name)[0]));
      if (length > 0 && (length < 32 || first == length - 1))
        outName = CountedText(reinterpret_cast<const unsigned char*>(*entry.name), std::size_t(length));
      else
        outName.assign(*entry.name, std::size_t(std::max<std::int32_t>(length, 0)));
    } else {
      outName = CountedText(entry.typeName, sizeof entry.typeName);
    }
    return true;
  }
  return false;
}

bool GetSoundSettingsName(tav::AtomContainer inSettings, std::string& outName) {
  outName = tav::ui::GetIndString(kFolderNamesList, kNotInstalledItem);
  tav::OSType type = tav::FourCC("NONE");
  const unsigned char* data = nullptr;
  std::int32_t size = 0;
  if (inSettings &&
      AtomBytes(inSettings, FindNested(inSettings, tav::kSoundSettingsAtom, tav::kSoundCompressionTypeAtom), data,
                size) &&
      size >= 4)
    type = tav::bigendian::Read32(data);
  tav::SoundCompressorInfo info;
  if (tav::FindSoundCompressor(type, &info) != tav::err::kNoErr) return false;
  outName = CountedText(info.name, sizeof info.name);
  return true;
}

std::uint32_t GetSettingsSampleRate(tav::AtomContainer inSettings) {
  const unsigned char* data = nullptr;
  std::int32_t size = 0;
  if (!inSettings ||
      !AtomBytes(inSettings, FindNested(inSettings, tav::kSoundSettingsAtom, tav::kSoundSampleRateAtom), data, size) ||
      size < 4)
    return 0;
  return tav::bigendian::Read32(data);
}

}  // namespace tavrel
