#include "app/DropletBatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDropletName = 255;
constexpr std::size_t kLongDropletName = 64;
constexpr std::size_t kCutDropletName = 56;
constexpr int kMaxOutputNumber = 9999;

std::string Lower(std::string inText) {
  std::transform(inText.begin(), inText.end(), inText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return inText;
}

std::string Trimmed(const std::string& inText) {
  const auto first = inText.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = inText.find_last_not_of(" \t\r");
  return inText.substr(first, last - first + 1);
}

// Byte length of the first inCount UTF-8 characters, so that a cut never splits one.
std::size_t Utf8Prefix(const std::string& inText, std::size_t inCount) {
  std::size_t bytes = 0;
  for (std::size_t chars = 0; bytes < inText.size() && chars < inCount; ++chars) {
    ++bytes;
    while (bytes < inText.size() && (static_cast<unsigned char>(inText[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return bytes;
}

std::size_t Utf8Length(const std::string& inText) {
  return static_cast<std::size_t>(std::count_if(inText.begin(), inText.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The keys of one section of an INI file, lower-cased; the first of duplicates counts.
std::map<std::string, std::string> ReadIniSection(const std::string& inPath, const std::string& inSection) {
  std::map<std::string, std::string> keys;
  std::ifstream file(inPath, std::ios::binary);
  if (!file) return keys;
  const std::string wanted = Lower(inSection);
  bool inWanted = false;
  std::string line;
  bool first = true;
  while (std::getline(file, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      inWanted = close != std::string::npos && Lower(Trimmed(line.substr(1, close - 1))) == wanted;
      continue;
    }
    if (!inWanted) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = Trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    keys.emplace(Lower(Trimmed(line.substr(0, equals))), value);
  }
  return keys;
}

}  // namespace

std::optional<BatchRequest> ParseBatchRequest(const std::string& inCommandLine) {
  const auto blank = inCommandLine.find(' ');
  if (blank == std::string::npos || inCommandLine.compare(0, blank, kBatchKeyword) != 0) return std::nullopt;
  BatchRequest request;
  const auto open = inCommandLine.find('"');
  if (open == std::string::npos) return request;
  const auto close = inCommandLine.find('"', open + 1);
  if (close == std::string::npos) return request;
  request.dropletPath = inCommandLine.substr(open + 1, close - open - 1);
  const std::size_t iniStart = close + 3;
  if (iniStart > inCommandLine.size()) return request;
  const auto iniEnd = inCommandLine.find('"', iniStart);
  request.iniPath = inCommandLine.substr(iniStart, iniEnd == std::string::npos ? std::string::npos : iniEnd - iniStart);
  return request;
}

std::optional<std::vector<std::uint8_t>> ReadDropletSettingsBlock(const std::string& inDropletPath) {
  if (inDropletPath.empty()) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(inDropletPath, error)) return std::nullopt;
  std::ifstream file(inDropletPath, std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 4) return std::nullopt;
  unsigned char lengthBytes[4];
  file.seekg(size - 4);
  if (!file.read(reinterpret_cast<char*>(lengthBytes), 4)) return std::nullopt;
  const std::uint32_t length = std::uint32_t(lengthBytes[0]) | std::uint32_t(lengthBytes[1]) << 8 |
                               std::uint32_t(lengthBytes[2]) << 16 | std::uint32_t(lengthBytes[3]) << 24;
  // A length that reaches before the file's start would read outside it.
  if (static_cast<std::streamoff>(length) > size - 4) return std::nullopt;
  std::vector<std::uint8_t> block(length);
  file.seekg(size - 4 - static_cast<std::streamoff>(length));
  if (length > 0 && !file.read(reinterpret_cast<char*>(block.data()), length)) return std::nullopt;
  return block;
}

std::string DropletNameFromPath(const std::string& inDropletPath) {
  // The dot is looked for in the file's own name only: a dot in a folder's name is not
  // the droplet's extension.
  std::string name = inDropletPath.substr(inDropletPath.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.size() > kMaxDropletName) {
    // At most 255 bytes, cut before a character rather than inside one.
    std::size_t cut = kMaxDropletName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut);
  }
  return name;
}

std::vector<std::string> ReadBatchFileList(const std::string& inIniPath) {
  std::vector<std::string> files;
  const auto keys = ReadIniSection(inIniPath, kBatchFileSection);
  for (std::size_t n = 0;; ++n) {
    const auto found = keys.find(Lower(kBatchFileKey) + std::to_string(n));
    if (found == keys.end() || found->second.size() < 2) break;
    files.push_back(found->second);
  }
  return files;
}

std::string OutputFolderName(const std::string& inDropletName) {
  std::string name = inDropletName;
  if (Utf8Length(name) > kLongDropletName) name.erase(Utf8Prefix(name, kCutDropletName));
  return name + " Output";
}

fs::path OutputFileFor(const std::string& inSourcePath, const std::string& inDropletName) {
  const fs::path source(inSourcePath);
  std::error_code error;
  const fs::file_status status = fs::status(source, error);
  // A path whose kind cannot be read counts as a folder.
  const bool isFolder = error || status.type() == fs::file_type::directory;
  const fs::path base = isFolder ? source : source.parent_path();
  const fs::path folder = base / OutputFolderName(inDropletName);
  if (!fs::exists(folder, error)) fs::create_directory(folder, error);
  return folder / source.filename();
}

std::optional<fs::path> ClaimUnusedOutput(const fs::path& inWanted, std::error_code& outError) {
  const std::string stem = inWanted.stem().string();
  const std::string extension = inWanted.extension().string();
  for (int number = 1; number <= kMaxOutputNumber; ++number) {
    const fs::path candidate =
        number == 1 ? inWanted : inWanted.parent_path() / (stem + " " + std::to_string(number) + extension);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      outError.clear();
      return candidate;
    }
    if (errno != EEXIST) {
      outError = std::error_code(errno, std::generic_category());
      return std::nullopt;
    }
  }
  outError = std::make_error_code(std::errc::file_exists);
  return std::nullopt;
}

}  // namespace tavrel
