/*
 * Shows the video compression dialog for the video settings list. The dialog gets the test picture
 * supplied by the list's provider, or picture 2001 when there is none. A marker container is
 * turned down before any dialog appears.
 */
#include "settings/CVideoCodecList.h"

#include <QImage>
#include <cstring>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/PictureImages.h"
#include "platform/ui/ResourceFile.h"
#include "settings/SettingsFiles.h"
#include "tav/Errors.h"

tav::OwnedGWorld MakeDefaultTestPicture() { return tav::ui::PictureOfImage(tav::ui::GetPicture(kTestPicture)); }

bool RequestVideoSettings(tav::OwnedAtomContainer& ioSettings, tav::GWorldPtr inTestPicture) {
  // Answers false without showing a dialog, so callers write nothing.
  if (ioSettings && tav::client::IsMarkerContainer(ioSettings.get())) return false;
  // Holds the default picture so it stays alive through the dialog call below.
  tav::OwnedGWorld fallback;
  if (inTestPicture == nullptr) {
    fallback = MakeDefaultTestPicture();
    inTestPicture = fallback.get();
  }
  return tav::ui::RequestVideoCompressionSettings(ioSettings, inTestPicture);
}

CVideoCodecList::CVideoCodecList(const LLayoutItem& inItem)
    : CSettingsList(inItem, SSettingsListKind{tavrel::kVideoSettingsFileType, Code("cNEW"), Code("cEDT"), Code("cDEL"),
                                              kVideoSettingsPicture, 10008}) {}

bool CVideoCodecList::RequestSettings(tav::OwnedAtomContainer& ioSettings) {
  return RequestVideoSettings(ioSettings, GetTestPicture());
}
