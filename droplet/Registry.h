// The registry stand-in: ${XDG_CONFIG_HOME:-$HOME/.config}/Brevani/registry.ini, one section
// per key path ("SOFTWARE\Brevani\Tavrel\Win32"), one line per value name.
#pragma once

#include <optional>
#include <string>

namespace tavlet {

inline constexpr char kTavrelRegistryKey[] = "SOFTWARE\\Brevani\\Tavrel\\Win32";
inline constexpr char kProgramFolderValue[] = "Path";

std::string RegistryFilePath();
// None when the file, the key or the value is missing.
std::optional<std::string> ReadRegistryString(const std::string& inKey, const std::string& inValue);
// Creates the file and its folder when needed; false when it cannot be written.
bool WriteRegistryString(const std::string& inKey, const std::string& inValue, const std::string& inData);

}  // namespace tavlet
