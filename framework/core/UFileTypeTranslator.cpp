#include "framework/core/UFileTypeTranslator.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Entries = std::vector<UFileTypeTranslator::FileMatchInfo>;

std::unique_ptr<Entries>& Table() {
  static std::unique_ptr<Entries> table;
  return table;
}

char LowerAscii(char inChar) { return inChar >= 'A' && inChar <= 'Z' ? static_cast<char>(inChar - 'A' + 'a') : inChar; }
char UpperAscii(char inChar) { return inChar >= 'a' && inChar <= 'z' ? static_cast<char>(inChar - 'a' + 'A') : inChar; }

std::string Lowered(std::string_view inText) {
  std::string lowered(inText);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
  return lowered;
}

bool IsUsableExtension(std::string_view inExtension) {
  if (inExtension.empty()) return false;
  return std::none_of(inExtension.begin(), inExtension.end(), [](char c) {
    return c == '.' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// The text after the last dot of the name's last component; empty when there is none.
std::string_view ExtensionOf(std::string_view inFileName) {
  const std::size_t slash = inFileName.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? inFileName : inFileName.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

UFileTypeTranslator::FileMatchInfo* EntryFor(tav::OSType inType) {
  if (!Table()) return nullptr;
  for (auto& entry : *Table()) {
    if (entry.fileType == inType) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string UFileTypeTranslator::FileMatchInfo::DescriptionText() const {
  return std::string(reinterpret_cast<const char*>(description + 1), description[0]);
}

std::vector<std::string> UFileTypeTranslator::FileMatchInfo::AllExtensions() const {
  std::vector<std::string> all{extension};
  all.insert(all.end(), otherExtensions.begin(), otherExtensions.end());
  return all;
}

bool UFileTypeTranslator::RegisterFileType(tav::OSType inType, std::string_view inExtension,
                                           std::string_view inDescription) {
  if (!IsUsableExtension(inExtension)) return false;
  FileMatchInfo info;
  info.fileType = inType;
  info.extension = Lowered(inExtension);
  const std::size_t length = std::min<std::size_t>(inDescription.size(), 255);
  info.description[0] = static_cast<unsigned char>(length);
  std::memcpy(info.description + 1, inDescription.data(), length);

  auto& table = Table();
  if (!table) table = std::make_unique<Entries>();
  const auto known = std::find_if(table->begin(), table->end(),
                                  [inType](const FileMatchInfo& entry) { return entry.fileType == inType; });
  if (known != table->end()) {
    *known = std::move(info);
  } else {
    table->push_back(std::move(info));
  }
  return true;
}

bool UFileTypeTranslator::RegisterFileType(tav::OSType inType, std::string_view inExtension,
                                           const unsigned char* inDescription) {
  const std::string_view description =
      inDescription != nullptr ? std::string_view(reinterpret_cast<const char*>(inDescription + 1), inDescription[0])
                               : std::string_view();
  return RegisterFileType(inType, inExtension, description);
}

bool UFileTypeTranslator::AddExtension(tav::OSType inType, std::string_view inExtension) {
  FileMatchInfo* entry = EntryFor(inType);
  if (!entry || !IsUsableExtension(inExtension)) return false;
  const std::vector<std::string> known = entry->AllExtensions();
  std::string lowered = Lowered(inExtension);
  if (std::find(known.begin(), known.end(), lowered) == known.end()) entry->otherExtensions.push_back(std::move(lowered));
  return true;
}

std::optional<tav::OSType> UFileTypeTranslator::FindFileType(std::string_view inFileName) {
  const std::string_view extension = ExtensionOf(inFileName);
  if (extension.empty() || !Table()) return std::nullopt;
  const std::string lowered = Lowered(extension);
  // Saving extensions first, so that the first registered type wins for its own extension.
  for (const auto& entry : *Table()) {
    if (entry.extension == lowered) return entry.fileType;
  }
  for (const auto& entry : *Table()) {
    const auto& others = entry.otherExtensions;
    if (std::find(others.begin(), others.end(), lowered) != others.end()) return entry.fileType;
  }
  return std::nullopt;
}

std::optional<std::string> UFileTypeTranslator::FindExtension(tav::OSType inType) {
  if (const FileMatchInfo* entry = EntryFor(inType)) return entry->extension;
  return std::nullopt;
}

std::optional<UFileTypeTranslator::FileMatchInfo> UFileTypeTranslator::FindEntry(tav::OSType inType) {
  if (const FileMatchInfo* entry = EntryFor(inType)) return *entry;
  return std::nullopt;
}

std::vector<UFileTypeTranslator::FileMatchInfo> UFileTypeTranslator::GetEntries() {
  return Table() ? *Table() : Entries();
}

std::string UFileTypeTranslator::DialogFilter(const FileMatchInfo& inEntry) {
  std::string patterns;
  for (const std::string& extension : inEntry.AllExtensions()) {
    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    if (!patterns.empty()) patterns += ' ';
    patterns += "*." + extension;
    if (upper != extension) patterns += " *." + upper;
  }
  return inEntry.DescriptionText() + " (" + patterns + ")";
}
