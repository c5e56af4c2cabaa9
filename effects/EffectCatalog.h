// The installed effects as the program sees them: the effect lists by source count, the
// source count of an effect description, its display name, and the cleaning of a
// description after its parameters were edited.
//
// Ownership: the lists are built on first use and kept for the run; callers never dispose
// of them. DisposeEffectLists gives them back at take-down, before the media library goes.
#pragma once

#include <cstdint>
#include <string>

#include "tav/Types.h"

namespace tavrel {

// Keys of GetEffectList: any value other than 0, 1 and 2 means every effect.
inline constexpr std::int32_t kAllEffects = -1;

// The kept list of the effects with inSources sources (0, 1 or 2), or of all effects with
// 0 to 2 sources; nil when the media library cannot give the lists.
tav::AtomContainer GetEffectList(std::int32_t inSources);
void DisposeEffectLists();

// 0, 1 or 2: the first of the 0-, 1- and 2-source lists that lists the description's
// 'what' type; 0 when none does or there is no 'what'.
std::int32_t GetEffectSourceCount(tav::AtomContainer inDescription);

// The effect type of a description's first top-level 'what' atom; 0 when absent.
tav::OSType GetEffectType(tav::AtomContainer inDescription);

// The name a filter shows: the description's 'Edsc' text when present and non-empty, else
// the name the list of all effects gives its type. False when neither is there.
bool GetFilterName(tav::AtomContainer inDescription, std::string& outName);

// Removes every top-level atom other than 'what', 'src ', 'trak', 'Edsc' and 'Etim' that
// the effect's parameter description does not declare. An effect that is not installed,
// or a damaged description, is left unchanged.
void CleanEffectDescription(tav::AtomContainer ioDescription);

}  // namespace tavrel
