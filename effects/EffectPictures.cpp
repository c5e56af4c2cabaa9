#include "effects/EffectPictures.h"

#include <cstring>

#include "effects/FrameProcessing.h"
#include "platform/client/Platform.h"
#include "tav/Errors.h"

namespace tavrel {

tav::OwnedGWorld CopyPicture(tav::GWorldPtr inPicture) {
  if (!inPicture) return {};
  tav::Rect bounds{};
  tav::GetPortBounds(inPicture, &bounds);
  tav::OwnedGWorld copy;
  if (tav::NewGWorld(copy.out(), 24, &bounds, 0) != tav::err::kNoErr || !copy) return {};
  tav::CopyBits(inPicture, copy.get(), &bounds, &bounds, tav::kDitherCopy, nullptr);
  return copy;
}

tav::OwnedGWorld PictureOfImage(const QImage& inImage) {
  if (inImage.isNull() || inImage.width() > 0x7FFF || inImage.height() > 0x7FFF) return {};
  const QImage image = inImage.convertToFormat(QImage::Format_RGB888);
  const tav::Rect bounds{0, 0, std::int16_t(image.height()), std::int16_t(image.width())};
  tav::OwnedGWorld world;
  if (tav::NewGWorld(world.out(), 24, &bounds, 0) != tav::err::kNoErr || !world) return {};
  tav::LockPixels(world.get());
  auto* rows = reinterpret_cast<unsigned char*>(tav::GetPixBaseAddr(world.get()));
  const std::int32_t rowBytes = tav::GetPixRowBytes(world.get());
  if (rows == nullptr || rowBytes < image.width() * 3) return {};
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(rows + std::ptrdiff_t(y) * rowBytes, image.constScanLine(y), std::size_t(image.width()) * 3);
  tav::UnlockPixels(world.get());
  return world;
}

QImage ImageOfPicture(tav::GWorldPtr inPicture) {
  if (!inPicture) return {};
  tav::Rect bounds{};
  tav::GetPortBounds(inPicture, &bounds);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return {};
  tav::LockPixels(inPicture);
  const auto* rows = reinterpret_cast<const uchar*>(tav::GetPixBaseAddr(inPicture));
  QImage image;
  if (rows) image = QImage(rows, width, height, tav::GetPixRowBytes(inPicture), QImage::Format_RGB888).copy();
  tav::UnlockPixels(inPicture);
  return image;
}

QImage FilteredImage(tav::GWorldPtr inPicture, tav::AtomContainer inEffect) {
  tav::OwnedGWorld copy = CopyPicture(inPicture);
  if (!copy) return {};
  if (inEffect) ApplyFilter(copy.get(), inEffect);
  return ImageOfPicture(copy.get());
}

}  // namespace tavrel
