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

QImage FilteredImage(tav::GWorldPtr inPicture, tav::AtomContainer inEffect) {
  tav::OwnedGWorld copy = CopyPicture(inPicture);
  if (!copy) return {};
  if (inEffect) ApplyFilter(copy.get(), inEffect);
  return ImageOfPicture(copy.get());
}

}  // namespace tavrel
