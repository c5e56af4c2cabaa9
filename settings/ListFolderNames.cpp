#include "settings/ListFolderNames.h"

#include <array>

#include "platform/ui/ResourceFile.h"

namespace tavrel {
namespace {

constexpr std::array<short, 4> kItems = {1, 3, 2, 2};

std::array<std::optional<std::string>, 4>& Names() {
  static std::array<std::optional<std::string>, 4> names;
  return names;
}

}  // namespace

void CreateListFolderNames() {
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    if (!Names()[i]) Names()[i] = tav::ui::GetIndString(kFolderNamesList, kItems[i]);
  }
}

void FreeListFolderNames() {
  for (auto& name : Names()) name.reset();
}

std::optional<std::string> ListFolderName(ListFolder inFolder) { return Names()[std::size_t(inFolder)]; }

void SetListFolderName(ListFolder inFolder, const std::string& inName) { Names()[std::size_t(inFolder)] = inName; }

}  // namespace tavrel
