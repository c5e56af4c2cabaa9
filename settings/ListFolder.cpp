#include "settings/ListFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tavrel {
namespace {

std::optional<std::filesystem::path>& ProgramFolderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

bool IsSet(const char* inValue) { return inValue != nullptr && inValue[0] != '\0'; }

}  // namespace

std::filesystem::path ChooseListFolder(const std::string& inName, const std::filesystem::path& inProgramFolder,
                                       const FolderWritable& inWritable, const char* inDataHome, const char* inHome) {
  if (!inProgramFolder.empty() && inWritable(inProgramFolder)) return inProgramFolder / inName;
  // The environment's data folder counts only when absolute, as the XDG rules ask.
  if (IsSet(inDataHome) && std::filesystem::path(inDataHome).is_absolute())
    return std::filesystem::path(inDataHome) / "Tavrel" / inName;
  if (IsSet(inHome)) return std::filesystem::path(inHome) / ".local" / "share" / "Tavrel" / inName;
  return inProgramFolder.empty() ? std::filesystem::path() : inProgramFolder / inName;
}

std::filesystem::path ProgramFolderForLists() {
  if (ProgramFolderOverride()) return *ProgramFolderOverride();
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

void SetProgramFolderForLists(std::optional<std::filesystem::path> inFolder) {
  ProgramFolderOverride() = std::move(inFolder);
}

std::filesystem::path ListFolderPath(const std::string& inName) {
  const auto writable = [](const std::filesystem::path& inFolder) { return ::access(inFolder.c_str(), W_OK) == 0; };
  return ChooseListFolder(inName, ProgramFolderForLists(), writable, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace tavrel
