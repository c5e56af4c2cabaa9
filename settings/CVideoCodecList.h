// The list of saved video compression settings (class 'Vcod'): 'QTcd' files in the
// settings folder, New/Edit/Delete through the buttons 'cNEW', 'cEDT' and 'cDEL'.
#pragma once

#include <functional>

#include "platform/client/OwnedHandle.h"
#include "settings/CSettingsList.h"

inline constexpr ClassIDT kVideoCodecListClass = Code("Vcod");
inline constexpr std::int16_t kTestPicture = 2001;
inline constexpr std::int16_t kVideoSettingsPicture = 2003;

// Shows the video compression dialog on ioSettings (null: the defaults). Without a test
// picture, picture 2001 is used. A marker container is refused without showing anything.
// OK replaces ioSettings and answers true.
bool RequestVideoSettings(tav::OwnedAtomContainer& ioSettings, tav::GWorldPtr inTestPicture);
// Picture 2001 as a 24-bit offscreen picture; null when it cannot be made.
tav::OwnedGWorld MakeDefaultTestPicture();

class CVideoCodecList : public CSettingsList {
 public:
  explicit CVideoCodecList(const LLayoutItem& inItem);

  // The picture the dialog compresses as its example (the document's current frame);
  // null or none: picture 2001.
  using TestPictureProvider = std::function<tav::GWorldPtr()>;
  void SetTestPictureProvider(TestPictureProvider inProvider) { mTestPicture = std::move(inProvider); }
  tav::GWorldPtr GetTestPicture() const { return mTestPicture ? mTestPicture() : nullptr; }

 protected:
  bool RequestSettings(tav::OwnedAtomContainer& ioSettings) override;

 private:
  TestPictureProvider mTestPicture;
};
