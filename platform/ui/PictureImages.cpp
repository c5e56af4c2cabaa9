#include "platform/ui/PictureImages.h"

#include <cstring>

#include "platform/client/Platform.h"
#include "tav/Errors.h"

namespace tav::ui {

OwnedGWorld PictureOfImage(const QImage& inImage) {
  if (inImage.isNull() || inImage.width() > 0x7FFF || inImage.height() > 0x7FFF) return {};
  const QImage image = inImage.convertToFormat(QImage::Format_RGB888);
  const Rect bounds{0, 0, std::int16_t(image.height()), std::int16_t(image.width())};
  OwnedGWorld world;
  if (NewGWorld(world.out(), 24, &bounds, 0) != err::kNoErr || !world) return {};
  LockPixels(world.get());
  auto* rows = reinterpret_cast<unsigned char*>(GetPixBaseAddr(world.get()));
  const std::int32_t rowBytes = GetPixRowBytes(world.get());
  if (rows == nullptr || rowBytes < image.width() * 3) return {};
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(rows + std::ptrdiff_t(y) * rowBytes, image.constScanLine(y), std::size_t(image.width()) * 3);
  UnlockPixels(world.get());
  return world;
}

QImage ImageOfPicture(GWorldPtr inPicture) {
  if (!inPicture) return {};
  Rect bounds{};
  GetPortBounds(inPicture, &bounds);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return {};
  LockPixels(inPicture);
  const auto* rows = reinterpret_cast<const uchar*>(GetPixBaseAddr(inPicture));
  QImage image;
  if (rows) image = QImage(rows, width, height, GetPixRowBytes(inPicture), QImage::Format_RGB888).copy();
  UnlockPixels(inPicture);
  return image;
}

}  // namespace tav::ui
