#include "effects/EffectCatalog.h"

#include <array>
#include <utility>

#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"

namespace tavrel {
namespace {

// Index 0: all effects; 1 to 3: the effects with 0, 1 and 2 sources.
// Plain handles, not owners: a static owner would dispose of them at exit, after the media
// library may be gone; DisposeEffectLists gives them back at take-down instead.
struct EffectLists {
  bool built = false;
  std::array<tav::AtomContainer, 4> lists{};
};

EffectLists& Lists() {
  static EffectLists lists;
  return lists;
}

void BuildLists() {
  EffectLists& kept = Lists();
  if (kept.built) return;
  constexpr std::int32_t kRanges[4][2] = {{0, 2}, {0, 0}, {1, 1}, {2, 2}};
  // Nothing is kept half-built: on a failure what was built goes, and the next use tries again.
  std::array<tav::OwnedAtomContainer, 4> built;
  for (std::size_t i = 0; i < built.size(); ++i) {
    tav::AtomContainer list = nullptr;
    const tav::OSErr error = tav::GetEffectsList(&list, kRanges[i][0], kRanges[i][1]);
    built[i].reset(list);
    if (error != tav::err::kNoErr) return;
  }
  for (std::size_t i = 0; i < built.size(); ++i) kept.lists[i] = built[i].release();
  kept.built = true;
}

// Whether one of the list's 'type' entries holds inType. Entries are stored big-endian.
bool ListHolds(tav::AtomContainer inList, tav::OSType inType) {
  const std::int32_t count = tav::CountChildrenOfType(inList, tav::kContainerRoot, tav::kEffectListTypeAtom);
  for (std::int32_t index = 1; index <= count; ++index) {
    const tav::Atom entry =
        tav::FindChildByIndex(inList, tav::kContainerRoot, tav::kEffectListTypeAtom, std::int16_t(index), nullptr);
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    if (entry && tav::GetAtomDataPtr(inList, entry, &size, &data) == tav::err::kNoErr && size == 4 &&
        tav::bigendian::Read32(reinterpret_cast<const unsigned char*>(data)) == inType)
      return true;
  }
  return false;
}

bool ReadText(tav::AtomContainer inContainer, tav::Atom inAtom, std::string& outText) {
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  if (!inAtom || tav::GetAtomDataPtr(inContainer, inAtom, &size, &data) != tav::err::kNoErr || size < 0) return false;
  outText.assign(data, std::size_t(size));
  return true;
}

}  // namespace

tav::AtomContainer GetEffectList(std::int32_t inSources) {
  BuildLists();
  const std::size_t index = (inSources >= 0 && inSources <= 2) ? std::size_t(inSources) + 1 : 0;
  return Lists().lists[index];
}

void DisposeEffectLists() {
  EffectLists& kept = Lists();
  for (tav::AtomContainer& list : kept.lists) const tav::OwnedAtomContainer taken(std::exchange(list, nullptr));
  kept.built = false;
}

tav::OSType GetEffectType(tav::AtomContainer inDescription) {
  if (!inDescription) return 0;
  const tav::Atom what = tav::FindChildByIndex(inDescription, tav::kContainerRoot, tav::kEffectTypeAtom, 1, nullptr);
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  if (!what || tav::GetAtomDataPtr(inDescription, what, &size, &data) != tav::err::kNoErr || size < 4) return 0;
  return tav::bigendian::Read32(reinterpret_cast<const unsigned char*>(data));
}

std::int32_t GetEffectSourceCount(tav::AtomContainer inDescription) {
  BuildLists();
  const tav::OSType type = GetEffectType(inDescription);
  for (std::int32_t sources = 0; sources <= 2; ++sources) {
    const tav::AtomContainer list = GetEffectList(sources);
    if (list && ListHolds(list, type)) return sources;
  }
  return 0;
}

bool GetFilterName(tav::AtomContainer inDescription, std::string& outName) {
  if (!inDescription) return false;
  std::string text;
  if (ReadText(inDescription,
               tav::FindChildByIndex(inDescription, tav::kContainerRoot, tav::kEffectDescriptionTextAtom, 1, nullptr),
               text) &&
      !text.empty()) {
    outName = text;
    return true;
  }
  const tav::AtomContainer all = GetEffectList(kAllEffects);
  if (!all) return false;
  const tav::OSType type = GetEffectType(inDescription);
  const std::int32_t count = tav::CountChildrenOfType(all, tav::kContainerRoot, tav::kEffectListTypeAtom);
  for (std::int32_t index = 1; index <= count; ++index) {
    tav::AtomID id = 0;
    const tav::Atom entry =
        tav::FindChildByIndex(all, tav::kContainerRoot, tav::kEffectListTypeAtom, std::int16_t(index), &id);
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    if (!entry || tav::GetAtomDataPtr(all, entry, &size, &data) != tav::err::kNoErr || size != 4 ||
        tav::bigendian::Read32(reinterpret_cast<const unsigned char*>(data)) != type)
      continue;
    // The name entry carries the same id as its type entry.
    if (ReadText(all, tav::FindChildByID(all, tav::kContainerRoot, tav::kEffectListNameAtom, id, nullptr), text)) {
      outName = text;
      return true;
    }
  }
  return false;
}

void CleanEffectDescription(tav::AtomContainer ioDescription) {
  if (ioDescription) tav::CleanEffectDescription(ioDescription);
}

}  // namespace tavrel
