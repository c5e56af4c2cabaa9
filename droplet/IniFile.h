// The INI text format the droplets and the registry stand-in share: "[section]" lines,
// "key=value" lines, nothing quoted or escaped, so a path is stored exactly as it is.
// Lines the reader does not understand are kept as they stand when the file is saved.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlet {

class IniFile {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // A missing file reads as empty; false only when an existing file cannot be read.
  bool Load(const std::string& inPath);
  // Writes a temporary file beside inPath and renames it over, so a reader never sees half a file.
  bool Save(const std::string& inPath) const;

  std::optional<std::string> Value(const std::string& inSection, const std::string& inKey) const;
  void SetValue(const std::string& inSection, const std::string& inKey, const std::string& inValue);
  // Replaces the whole section: no entry of the old one survives.
  void ReplaceSection(const std::string& inSection, const Entries& inEntries);

  std::string Text() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;  // as read, without the line break
  };
  Section& SectionNamed(const std::string& inName);
  const Section* FindSection(const std::string& inName) const;

  std::vector<Section> mSections;  // the first has an empty name: lines before any header
};

}  // namespace tavlet
