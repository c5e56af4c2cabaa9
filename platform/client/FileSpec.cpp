#include "platform/client/FileSpec.h"

#include <algorithm>
#include <cstring>

namespace tav::client {
namespace {

constexpr std::size_t kVolumeOffset = 0;
constexpr std::size_t kFolderOffset = 2;
constexpr std::size_t kNameOffset = 6;
constexpr std::size_t kDragSpecOffset = 10;

void PutBigEndian(std::uint8_t* outBytes, std::uint32_t inValue, std::size_t inSize) {
  for (std::size_t i = 0; i < inSize; ++i) outBytes[i] = std::uint8_t(inValue >> (8 * (inSize - 1 - i)));
}

std::uint32_t GetBigEndian(const std::uint8_t* inBytes, std::size_t inSize) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < inSize; ++i) value = (value << 8) | inBytes[i];
  return value;
}

std::string_view NameView(const Str255& inName) {
  return std::string_view(reinterpret_cast<const char*>(inName + 1), inName[0]);
}

bool SameVolumeAndFolder(const FSSpec& inA, const FSSpec& inB) {
  return inA.vRefNum == inB.vRefNum && inA.parID == inB.parID;
}

char LowerAscii(char inChar) { return inChar >= 'A' && inChar <= 'Z' ? char(inChar - 'A' + 'a') : inChar; }

}  // namespace

FileSpecRecord EncodeFileSpec(const FSSpec& inSpec) {
  FileSpecRecord record{};
  PutBigEndian(record.data() + kVolumeOffset, std::uint16_t(inSpec.vRefNum), 2);
  PutBigEndian(record.data() + kFolderOffset, std::uint32_t(inSpec.parID), 4);
  // Only the announced name: stale bytes behind it in the struct are not sent along.
  const std::size_t length = inSpec.name[0];
  record[kNameOffset] = std::uint8_t(length);
  std::memcpy(record.data() + kNameOffset + 1, inSpec.name + 1, length);
  return record;
}

std::optional<FSSpec> DecodeFileSpec(std::span<const std::uint8_t> inBytes) {
  if (inBytes.size() < kNameOffset + 1) return std::nullopt;
  const std::size_t length = inBytes[kNameOffset];
  if (inBytes.size() < kNameOffset + 1 + length) return std::nullopt;
  FSSpec spec;
  spec.vRefNum = std::int16_t(GetBigEndian(inBytes.data() + kVolumeOffset, 2));
  spec.parID = std::int32_t(GetBigEndian(inBytes.data() + kFolderOffset, 4));
  spec.name[0] = std::uint8_t(length);
  std::memcpy(spec.name + 1, inBytes.data() + kNameOffset + 1, length);
  return spec;
}

DragRecordBytes EncodeDragRecord(const DragRecord& inRecord) {
  DragRecordBytes bytes{};
  PutBigEndian(bytes.data(), inRecord.fileType, 4);
  PutBigEndian(bytes.data() + 4, inRecord.creator, 4);
  PutBigEndian(bytes.data() + 8, inRecord.flags, 2);
  const FileSpecRecord spec = EncodeFileSpec(inRecord.spec);
  std::copy(spec.begin(), spec.end(), bytes.begin() + kDragSpecOffset);
  return bytes;
}

std::optional<DragRecord> DecodeDragRecord(std::span<const std::uint8_t> inBytes) {
  if (inBytes.size() < kDragSpecOffset) return std::nullopt;
  std::optional<FSSpec> spec = DecodeFileSpec(inBytes.subspan(kDragSpecOffset));
  if (!spec) return std::nullopt;
  DragRecord record;
  record.fileType = GetBigEndian(inBytes.data(), 4);
  record.creator = GetBigEndian(inBytes.data() + 4, 4);
  record.flags = std::uint16_t(GetBigEndian(inBytes.data() + 8, 2));
  record.spec = *spec;
  return record;
}

bool SetSpecName(std::string_view inName, Str255& outName) {
  std::fill(std::begin(outName), std::end(outName), 0);
  if (inName.size() > kMaxFileNameLength) return false;
  outName[0] = std::uint8_t(inName.size());
  std::memcpy(outName + 1, inName.data(), inName.size());
  return true;
}

std::string SpecName(const Str255& inName) { return std::string(NameView(inName)); }

std::string SpecLeafName(const FSSpec& inSpec) {
  const std::string_view name = NameView(inSpec.name);
  const std::size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool SameFileIgnoringCase(const FSSpec& inA, const FSSpec& inB) {
  const std::string_view a = NameView(inA.name);
  const std::string_view b = NameView(inB.name);
  return SameVolumeAndFolder(inA, inB) &&
         std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char inX, char inY) { return LowerAscii(inX) == LowerAscii(inY); });
}

bool SameListItem(const FSSpec& inA, const FSSpec& inB) {
  return inA.name[0] != 0 && inB.name[0] != 0 && SameFileExactly(inA, inB);
}

bool SameFileExactly(const FSSpec& inA, const FSSpec& inB) {
  return SameVolumeAndFolder(inA, inB) && NameView(inA.name) == NameView(inB.name);
}

std::optional<FSSpec> DroppedFileSpec(std::span<const std::uint8_t> inBytes) {
  if (inBytes.size() >= kDragRecordSize) {
    if (auto record = DecodeDragRecord(inBytes.first(kDragRecordSize))) return record->spec;
  }
  return DecodeFileSpec(inBytes);
}

}  // namespace tav::client
