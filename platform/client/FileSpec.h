// FSSpecs on the program side: their fixed byte records (drag data, stored
// settings), length-prefixed names, and the ways two FSSpecs are compared.
//
// Records are big-endian, as every record the program stores or exchanges:
//   FSSpec (262 bytes): volume int16, folder int32, name: length byte + 255 bytes
//                              (bytes after the name are written as 0 and ignored on read)
//   drag record (272 bytes):   file type uint32, creator uint32, flags uint16, FSSpec
// Parsing takes untrusted bytes: short input, or a name length that runs past the bytes
// given, is refused and nothing is read outside the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tav/Types.h"

namespace tav::client {

inline constexpr std::size_t kFileSpecRecordSize = 262;
inline constexpr std::size_t kDragRecordSize = 272;
inline constexpr std::size_t kMaxFileNameLength = 255;

using FileSpecRecord = std::array<std::uint8_t, kFileSpecRecordSize>;
using DragRecordBytes = std::array<std::uint8_t, kDragRecordSize>;

struct DragRecord {
  OSType fileType = 0;
  OSType creator = 0;
  std::uint16_t flags = 0;
  FSSpec spec;
};

FileSpecRecord EncodeFileSpec(const FSSpec& inSpec);
// nullopt when inBytes is shorter than the record needs for the name it announces.
std::optional<FSSpec> DecodeFileSpec(std::span<const std::uint8_t> inBytes);

DragRecordBytes EncodeDragRecord(const DragRecord& inRecord);
std::optional<DragRecord> DecodeDragRecord(std::span<const std::uint8_t> inBytes);
// The file dropped data names: a drag record's FSSpec, or a bare FSSpec record.
std::optional<FSSpec> DroppedFileSpec(std::span<const std::uint8_t> inBytes);

// A name of at most 255 bytes as a length-prefixed string; false (and an empty name) for a
// longer one: names are never shortened.
bool SetSpecName(std::string_view inName, Str255& outName);
std::string SpecName(const Str255& inName);

// Part after the last '/', as lists and titles show a file.
std::string SpecLeafName(const FSSpec& inSpec);

// The three ways the program compares FSSpecs:
// the same file for a document: volume and folder equal, names equal ignoring ASCII case.
bool SameFileIgnoringCase(const FSSpec& inA, const FSSpec& inB);
// the same item of a settings list: both names non-empty, volume and folder equal, names
// equal byte for byte.
bool SameListItem(const FSSpec& inA, const FSSpec& inB);
// the same image file: volume and folder equal, names equal byte for byte (two empty
// names are equal).
bool SameFileExactly(const FSSpec& inA, const FSSpec& inB);

}  // namespace tav::client
