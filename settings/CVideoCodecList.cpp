#include "settings/CVideoCodecList.h"

#include <QImage>
#include <cstring>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/ResourceFile.h"
#include "settings/SettingsFiles.h"
#include "tav/Errors.h"

tav::OwnedGWorld MakeDefaultTestPicture() {
  const QImage image = tav::ui::GetPicture(kTestPicture).convertToFormat(QImage::Format_RGB888);
  if (image.isNull() || image.width() > 0x7FFF || image.height() > 0x7FFF) return {};
  const tav::Rect bounds{0, 0, std::int16_t(image.height()), std::int16_t(image.width())};
  tav::OwnedGWorld world;
  if (tav::NewGWorld(world.out(), 24, &bounds, 0) != tav::err::kNoErr || !world) return {};
  tav::LockPixels(world.get());
  auto* rows = reinterpret_cast<unsigned char*>(tav::GetPixBaseAddr(world.get()));
  const std::int32_t rowBytes = tav::GetPixRowBytes(world.get());
  if (rows == nullptr || rowBytes < image.width() * 3) return {};
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(rows + std::ptrdiff_t(y) * rowBytes, image.constScanLine(y), std::size_t(image.width()) * 3);
  return world;
}

bool RequestVideoSettings(tav::OwnedAtomContainer& ioSettings, tav::GWorldPtr inTestPicture) {
  if (ioSettings && tav::client::IsMarkerContainer(ioSettings.get())) return false;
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
