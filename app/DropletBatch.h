// The droplet batch's files: the batch request on the command line, the settings block at
// the end of a droplet file, the file list of the droplet's INI file, and where each
// converted movie goes ("<droplet name> Output" beside its source).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrel {

inline constexpr char kBatchKeyword[] = "BATCH";
inline constexpr char kBatchFileSection[] = "FileSection";
inline constexpr char kBatchFileKey[] = "Filename";

struct BatchRequest {
  std::string dropletPath;
  std::string iniPath;
};

// Nothing when the first word (the text before the first blank) is not exactly "BATCH".
// Otherwise the droplet path is the text between the first two double quotes, and the INI
// path starts two characters after the second one (the blank and the opening quote) and
// runs to the next double quote or the end. Missing pieces give empty paths.
std::optional<BatchRequest> ParseBatchRequest(const std::string& inCommandLine);

// The settings block: the N bytes before the last four of the file, which hold N
// (unsigned, little-endian). Nothing when the file cannot be read or N does not fit in it.
std::optional<std::vector<std::uint8_t>> ReadDropletSettingsBlock(const std::string& inDropletPath);

// The droplet file's name without its extension, at most 255 bytes.
std::string DropletNameFromPath(const std::string& inDropletPath);

// The values of "Filename0", "Filename1", ... of section "FileSection", in key order, up to
// the first key that is missing or whose value is shorter than two characters. Section and
// key names match without regard to case, values lose surrounding blanks and one pair of
// surrounding quotes, as Windows' profile reader does. Empty when the file cannot be read.
std::vector<std::string> ReadBatchFileList(const std::string& inIniPath);

// "<name> Output"; a name longer than 64 characters is cut to its first 56.
std::string OutputFolderName(const std::string& inDropletName);

// The file of the same name as the source in the output folder beside the source (inside
// it when the source is itself a folder); the folder is created when missing, and a
// failure to create it is left to the conversion to report.
std::filesystem::path OutputFileFor(const std::string& inSourcePath, const std::string& inDropletName);

// Claims the first name of "clip.mov", "clip 2.mov", "clip 3.mov", ... that no file has, by
// creating it empty and exclusively, so that no existing file is replaced and two batches
// running at once never pick the same name. Nothing when no name could be claimed;
// outError then says why.
std::optional<std::filesystem::path> ClaimUnusedOutput(const std::filesystem::path& inWanted,
                                                       std::error_code& outError);

}  // namespace tavrel
