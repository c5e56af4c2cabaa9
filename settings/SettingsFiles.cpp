#include "settings/SettingsFiles.h"

#include <string>

#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "settings/SettingsNames.h"
#include "tav/Errors.h"

namespace tavrel {
namespace {

constexpr std::int8_t kReadPermission = 1;
constexpr std::int8_t kReadWritePermission = 3;

// Closes an open data fork when it goes.
class StOpenFile {
 public:
  StOpenFile(const tav::FSSpec& inSpec, std::int8_t inPermission) {
    if (tav::FSpOpenDF(&inSpec, inPermission, &mRefNum) != tav::err::kNoErr) mRefNum = 0;
  }
  ~StOpenFile() {
    if (mRefNum != 0) tav::FSClose(mRefNum);
  }
  StOpenFile(const StOpenFile&) = delete;
  StOpenFile& operator=(const StOpenFile&) = delete;
  bool IsOpen() const { return mRefNum != 0; }
  std::int16_t RefNum() const { return mRefNum; }

 private:
  std::int16_t mRefNum = 0;
};

}  // namespace

std::optional<tav::FSSpec> SpecOfPath(const std::filesystem::path& inPath) {
  tav::FSSpec spec;
  if (!tav::client::SetSpecName(inPath.string(), spec.name)) return std::nullopt;
  return spec;
}

std::filesystem::path PathOfSpec(const tav::FSSpec& inSpec) { return tav::client::SpecName(inSpec.name); }

tav::OwnedAtomContainer ReadSettingsBlock(const tav::FSSpec& inSpec) {
  StOpenFile file(inSpec, kReadPermission);
  if (!file.IsOpen()) return {};
  std::int32_t length = 0;
  if (tav::GetEOF(file.RefNum(), &length) != tav::err::kNoErr || length < 0) return {};
  tav::OwnedAtomContainer block(tav::NewHandle(length));
  if (!block) return {};
  std::int32_t count = length;
  if (length > 0 && (tav::FSRead(file.RefNum(), &count, *block) != tav::err::kNoErr || count != length)) return {};
  return block;
}

bool WriteSettingsBlock(const tav::FSSpec& inSpec, tav::Handle inBlock) {
  if (!inBlock) return false;
  StOpenFile file(inSpec, kReadWritePermission);
  if (!file.IsOpen()) return false;
  const std::int32_t length = tav::GetHandleSize(inBlock);
  std::int32_t count = length;
  if (tav::SetFPos(file.RefNum(), 1, 0) != tav::err::kNoErr) return false;
  if (length > 0 && (tav::FSWrite(file.RefNum(), &count, *inBlock) != tav::err::kNoErr || count != length))
    return false;
  return tav::SetEOF(file.RefNum(), length) == tav::err::kNoErr;
}

bool CreateSettingsFile(const tav::FSSpec& inSpec, tav::OSType inFileType, tav::Handle inBlock) {
  const tav::OSErr created = tav::FSpCreate(&inSpec, kSettingsCreator, inFileType, -1);
  if (created != tav::err::kNoErr && created != tav::err::kDuplicateFile) return false;
  return WriteSettingsBlock(inSpec, inBlock);
}

SettingsFileState CheckSettingsFile(const tav::FSSpec& inSpec, tav::OSType inFileType) {
  const tav::OwnedAtomContainer block = ReadSettingsBlock(inSpec);
  if (!block) return SettingsFileState::Unreadable;
  if (tav::GetHandleSize(block.get()) == 0 || tav::ValidateAtomContainer(block.get()) != tav::err::kNoErr)
    return SettingsFileState::Damaged;
  if (tav::client::IsMarkerContainer(block.get())) return SettingsFileState::Usable;
  std::string name;
  if (inFileType == kAudioSettingsFileType) {
    if (!tav::client::ReadSoundSettings(block.get())) return SettingsFileState::Damaged;
    return GetSoundSettingsName(block.get(), name) ? SettingsFileState::Usable : SettingsFileState::NotInstalled;
  }
  if (!tav::client::ReadVideoSettings(block.get())) return SettingsFileState::Damaged;
  // The 'Edsc' text would name a setting whatever its compressor: look the compressor up.
  tav::OwnedAtomContainer plain = tav::client::MakeVideoSettingsContainer(*tav::client::ReadVideoSettings(block.get()));
  if (!plain) return SettingsFileState::Usable;
  return GetSettingsName(plain.get(), name) ? SettingsFileState::Usable : SettingsFileState::NotInstalled;
}

}  // namespace tavrel
