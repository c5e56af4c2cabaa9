// Pictures for showing effects: a copy of a picture with one effect applied, as a picture
// or as an image for the screen, and the other way round.
#pragma once

#include <QImage>

#include "platform/client/OwnedHandle.h"
#include "platform/ui/PictureImages.h"
#include "tav/Types.h"

namespace tavrel {

// A 24-bit copy of the picture; null when it cannot be made.
tav::OwnedGWorld CopyPicture(tav::GWorldPtr inPicture);
using tav::ui::ImageOfPicture;
using tav::ui::PictureOfImage;
// The picture with the effect applied (the picture itself is left as it is); the picture
// unchanged when the effect does not render; null without a picture.
QImage FilteredImage(tav::GWorldPtr inPicture, tav::AtomContainer inEffect);

}  // namespace tavrel
