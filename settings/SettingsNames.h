// The names and rates read back from a settings container: the display name of a video or
// sound setting and a sound setting's sample rate.
#pragma once

#include <cstdint>
#include <string>

#include "tav/Types.h"

namespace tavrel {

// The item of list 1002 that names a sound compressor that is not installed.
constexpr short kNotInstalledItem = 19;

// The setting's 'Edsc' text when non-empty; else the sound compressor's name for a setting
// with 'soun'; else the installed video compressor's name of 'vide'/'sptl'. False, with
// outName unchanged, when a needed atom is missing or the compressor is not installed.
bool GetSettingsName(tav::AtomContainer inSettings, std::string& outName);

// The name of the sound compressor of 'soun'/'ssct' ('NONE' when absent). When it is not
// installed: false, and the name is item 19 of list 1002.
bool GetSoundSettingsName(tav::AtomContainer inSettings, std::string& outName);

// 'soun'/'ssrt' as stored: unsigned 16.16 (44100 Hz is 44100 x 65536, which a signed
// value could not hold); 0 when missing or unreadable.
std::uint32_t GetSettingsSampleRate(tav::AtomContainer inSettings);

}  // namespace tavrel
