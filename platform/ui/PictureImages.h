// Pictures and Qt images, one into the other: 24-bit pictures hold RGB888 rows.
#pragma once

#include <QImage>

#include "platform/client/OwnedHandle.h"

namespace tav::ui {

// A 24-bit picture holding the image; null for a null image or one too large for a picture.
OwnedGWorld PictureOfImage(const QImage& inImage);
// The picture's pixels as an RGB888 image; null when it has none.
QImage ImageOfPicture(GWorldPtr inPicture);

}  // namespace tav::ui
