// The class-wide folder names of the settings lists, made from list 1002 at start-up and
// freed at take-down. A list reads its class's name as its folder's name; the effects lists
// share one name, which a two-source effects list changes when it is built.
#pragma once

#include <optional>
#include <string>

namespace tavrel {

enum class ListFolder {
  EffectsList,     // CEffectsListView and CDoubleEffectsList, shared
  SingleEffects,   // CSingleEffectsList
  VideoSettings,   // CVideoCodecList
  AudioSettings,   // CAudioCodecList
};

constexpr short kFolderNamesList = 1002;

// Loads each name that is not yet present from the current resource file
// (items 1, 3, 2 and 2 of list 1002).
void CreateListFolderNames();
void FreeListFolderNames();

// Nothing before creation or after freeing.
std::optional<std::string> ListFolderName(ListFolder inFolder);
void SetListFolderName(ListFolder inFolder, const std::string& inName);

}  // namespace tavrel
