// The list of saved sound compression settings (class 'Acod'): 'QTac' files in the
// settings folder, New/Edit/Delete through the buttons 'aNEW', 'aEDT' and 'aDEL'.
#pragma once

#include "platform/client/OwnedHandle.h"
#include "settings/CSettingsList.h"

inline constexpr ClassIDT kAudioCodecListClass = Code("Acod");
inline constexpr std::int16_t kAudioSettingsPicture = 2200;

// Shows the sound dialog on ioSettings (null: the defaults), with the compressor's own
// settings ('CSTa' id 1) handed to it; on OK the new container carries the compressor's
// settings as 'CSTa' id 1 when it has any. A marker container is refused.
bool RequestAudioSettings(tav::OwnedAtomContainer& ioSettings);

class CAudioCodecList : public CSettingsList {
 public:
  explicit CAudioCodecList(const LLayoutItem& inItem);

 protected:
  bool RequestSettings(tav::OwnedAtomContainer& ioSettings) override { return RequestAudioSettings(ioSettings); }
};
