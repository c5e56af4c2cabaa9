// Settings files: one atom container stored as a single block, no header. Reading and
// writing go through the platform's file operations.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

namespace tavrel {

inline constexpr tav::OSType kSettingsCreator = tav::FourCC("Tvr6");
inline constexpr tav::OSType kVideoSettingsFileType = tav::FourCC("QTcd");
inline constexpr tav::OSType kAudioSettingsFileType = tav::FourCC("QTac");

// The FSSpec of a native path; nothing when no FSSpec can hold it (over 255 bytes).
std::optional<tav::FSSpec> SpecOfPath(const std::filesystem::path& inPath);
std::filesystem::path PathOfSpec(const tav::FSSpec& inSpec);

// The whole file as a block; null when it cannot be opened or read.
tav::OwnedAtomContainer ReadSettingsBlock(const tav::FSSpec& inSpec);
// Writes the block from the start and leaves the file exactly its length; false when the
// file cannot be opened for writing (it must exist) or a write fails.
bool WriteSettingsBlock(const tav::FSSpec& inSpec, tav::Handle inBlock);
// Creates the file when missing, then writes the block.
bool CreateSettingsFile(const tav::FSSpec& inSpec, tav::OSType inFileType, tav::Handle inBlock);

// Why a saved setting cannot be used; Usable for one that can.
enum class SettingsFileState { Usable, Unreadable, Damaged, NotInstalled };
// Reads and checks a file of a video ('QTcd') or sound ('QTac') setting: a block that is
// a sound container, a video container of an installed compressor, or a marker.
SettingsFileState CheckSettingsFile(const tav::FSSpec& inSpec, tav::OSType inFileType);

}  // namespace tavrel
