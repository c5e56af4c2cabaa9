/*
 * Maps registry reads and writes onto one INI file under the user's config folder, with one
 * section per key and one line per value name. Each call reloads the file, so nothing is kept
 * between calls.
 */
#include "droplet/Registry.h"

#include <cstdlib>
#include <filesystem>

#include "droplet/IniFile.h"

namespace tavlet {

std::string RegistryFilePath() {
  std::filesystem::path config;
  // A non-empty XDG_CONFIG_HOME wins, else $HOME/.config. With neither set, the path is empty and
  // both calls fail.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return (config / "Brevani" / "registry.ini").string();
}

std::optional<std::string> ReadRegistryString(const std::string& inKey, const std::string& inValue) {
  const std::string path = RegistryFilePath();
  IniFile file;
  if (path.empty() || !file.Load(path)) return std::nullopt;
  return file.Value(inKey, inValue);
}

bool WriteRegistryString(const std::string& inKey, const std::string& inValue, const std::string& inData) {
  const std::string path = RegistryFilePath();
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  IniFile file;
  if (!file.Load(path)) return false;
  // An unchanged value skips the save, so the file is not rewritten.
  if (file.Value(inKey, inValue) == inData) return true;
  file.SetValue(inKey, inValue, inData);
  return file.Save(path);
}

}  // namespace tavlet
