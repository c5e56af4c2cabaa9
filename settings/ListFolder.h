// Where a list's folder (settings, effects, filters, watermarks) lies: beside the program
// when the program's folder can be written to (a build tree, a portable copy), otherwise
// under the user's data folder, ${XDG_DATA_HOME:-$HOME/.local/share}/Tavrel/<name>.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

using FolderWritable = std::function<bool(const std::filesystem::path&)>;

// The rule itself. inDataHome and inHome are the environment's values (null or empty when
// unset); without either the folder beside the program is the only answer left.
std::filesystem::path ChooseListFolder(const std::string& inName, const std::filesystem::path& inProgramFolder,
                                       const FolderWritable& inWritable, const char* inDataHome, const char* inHome);

// The folder of the running program (of /proc/self/exe), or the one set below.
std::filesystem::path ProgramFolderForLists();
// Makes the lists treat another folder as the program's (start-up with a given program
// path, tests); nothing puts /proc/self/exe back.
void SetProgramFolderForLists(std::optional<std::filesystem::path> inFolder);

// The rule applied to the running program, with access(W_OK) and the real environment.
std::filesystem::path ListFolderPath(const std::string& inName);

}  // namespace tavrel
