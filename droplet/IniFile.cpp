/*
 * Keeps an INI file as a list of sections, each holding its raw lines, so Load followed by
 * SetValue or ReplaceSection and then Save rewrites only the touched entries and keeps every other
 * line as read. Entries are parsed from the lines on each lookup by SplitEntry, while section
 * headers are recognised only by Load. The first section is a nameless holder for lines before any
 * header, and Text writes a header line for every other section.
 */
#include "droplet/IniFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tavlet {
namespace {

// Comment lines (';'), header-like lines and lines without '=' are not entries. The key is
// everything before the first '=', so "a=b=c" gives key "a" and value "b=c"; nothing is trimmed,
// so "k = v" has key "k " and value " v".
std::optional<std::pair<std::string, std::string>> SplitEntry(const std::string& inLine) {
  const std::size_t equals = inLine.find('=');
  if (equals == std::string::npos || inLine.empty() || inLine[0] == ';' || inLine[0] == '[') return std::nullopt;
  return std::make_pair(inLine.substr(0, equals), inLine.substr(equals + 1));
}

// A line is a header only when it both starts with '[' and ends with ']'; "[]" gives a section
// with an empty name.
std::optional<std::string> SectionHeader(const std::string& inLine) {
  if (inLine.size() < 2 || inLine.front() != '[' || inLine.back() != ']') return std::nullopt;
  return inLine.substr(1, inLine.size() - 2);
}

}  // namespace

bool IniFile::Load(const std::string& inPath) {
  // Starts over with only the nameless leading section, so a missing file leaves an empty but
  // usable object.
  mSections.clear();
  mSections.push_back({});
  std::error_code error;
  // A missing file is not an error, but a failed existence check is.
  if (!std::filesystem::exists(inPath, error)) return !error;
  std::ifstream in(inPath, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // CR LF line ends lose the CR, so such a file is saved back with plain LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto header = SectionHeader(line)) {
      mSections.push_back({*header, {}});
    } else {
      mSections.back().lines.push_back(line);
    }
  }
  return !in.bad();
}

std::string IniFile::Text() const {
  std::string text;
  for (const Section& section : mSections) {
    if (section.name.empty() && section.lines.empty()) continue;
    // The nameless first section gets no header, but a later section with an empty name (read from
    // "[]") is written back as "[]".
    if (!section.name.empty() || &section != &mSections.front()) text += "[" + section.name + "]\n";
    for (const std::string& line : section.lines) text += line + "\n";
  }
  return text;
}

bool IniFile::Save(const std::string& inPath) const {
  const std::filesystem::path target(inPath);
  // For "/cfg/registry.ini" this gives "/cfg/.registry.ini.XXXXXX", whose Xs mkstemp replaces with
  // a unique suffix while creating the file.
  const std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) return false;
  const std::string text = Text();
  bool written = true;
  // write may take fewer bytes than asked, so the loop continues from where it stopped and gives
  // up on an error or a zero count.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
    if (count <= 0) {
      written = false;
      break;
    }
    done += std::size_t(count);
  }
  // Flush and close run even after a failed write. The rename happens only when all three steps
  // succeeded; otherwise the temporary file is removed and the target stays as it was.
  written = fsync(descriptor) == 0 && written;
  written = close(descriptor) == 0 && written;
  if (!written || std::rename(name.data(), inPath.c_str()) != 0) {
    std::remove(name.data());
    return false;
  }
  return true;
}

const IniFile::Section* IniFile::FindSection(const std::string& inName) const {
  for (const Section& section : mSections)
    if (section.name == inName && !inName.empty()) return &section;
  return nullptr;
}

IniFile::Section& IniFile::SectionNamed(const std::string& inName) {
  if (mSections.empty()) mSections.push_back({});
  // Unlike FindSection, an empty name returns the leading section here. An unknown name is
  // appended as a new section at the end.
  for (Section& section : mSections)
    if (section.name == inName) return section;
  mSections.push_back({inName, {}});
  return mSections.back();
}

std::optional<std::string> IniFile::Value(const std::string& inSection, const std::string& inKey) const {
  const Section* section = FindSection(inSection);
  if (!section) return std::nullopt;
  for (const std::string& line : section->lines) {
    const auto entry = SplitEntry(line);
    if (entry && entry->first == inKey) return entry->second;
  }
  return std::nullopt;
}

void IniFile::SetValue(const std::string& inSection, const std::string& inKey, const std::string& inValue) {
  Section& section = SectionNamed(inSection);
  // Only the first line with this key is rewritten, and later duplicates stay; with no match the
  // entry goes at the end of the section.
  for (std::string& line : section.lines) {
    const auto entry = SplitEntry(line);
    if (entry && entry->first == inKey) {
      line = inKey + "=" + inValue;
      return;
    }
  }
  section.lines.push_back(inKey + "=" + inValue);
}

void IniFile::ReplaceSection(const std::string& inSection, const Entries& inEntries) {
  Section& section = SectionNamed(inSection);
  section.lines.clear();
  for (const auto& [key, value] : inEntries) section.lines.push_back(key + "=" + value);
}

}  // namespace tavlet
