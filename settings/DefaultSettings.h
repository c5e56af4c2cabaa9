// The saved settings a new settings folder starts with, so that a first run has something
// to drag: each a real settings file the user may change or delete.
#pragma once

#include <filesystem>

namespace tavrel {

// Writes the default settings files into inFolder; false when one could not be written.
bool WriteDefaultSettings(const std::filesystem::path& inFolder);

}  // namespace tavrel
