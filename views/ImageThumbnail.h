// Image files decoded through Qt's image readers, for the thumbnails and the image preview:
// a header check first (a size the media library would refuse, or one the allocation limit
// forbids, fails at once), then decoding straight to the size shown. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

namespace tavrel {

// The largest side the media library's image importer takes; the export draws the
// watermark through it, so a larger image is refused here too.
inline constexpr int kMaxImageSide = 16384;
// What one decode may allocate; a 20000 x 20000 header asks far more and fails unread.
inline constexpr int kImageAllocationLimitMB = 256;

// The fit rule of thumbnails and the image preview: an image larger than the target in
// either dimension is scaled down uniformly (16.16 ratios, the larger decides, the limiting
// side takes the target's size exactly); a smaller one keeps its size. The result is centred
// in the target, half the spare space on each side rounded toward zero.
QRect FitRect(QSize inNatural, const QRect& inTarget);

// The image decoded to at most inMaxSize (fit rule, top-left at 0,0), composed on white;
// a null image when the file is not a readable image of an acceptable size.
QImage ReadImageFitted(const QString& inPath, QSize inMaxSize);

struct SCompressedThumbnail {
  QByteArray data;    // empty: no thumbnail could be made
  QByteArray format;  // "PNG", or "JPG" when memory is short
  QSize size;
};
// A thumbnail of at most inMaxSize, stored compressed.
SCompressedThumbnail MakeCompressedThumbnail(const QString& inPath, QSize inMaxSize, bool inMemoryShort);

// Both diagonals of the rectangle in yellow with a 4-pixel pen, as an image that cannot be
// read is shown.
void DrawPlaceholderCross(class QPainter& ioPainter, const QRect& inRect);

}  // namespace tavrel
