#include "views/ImageThumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <cstdint>

namespace tavrel {

QRect FitRect(QSize inNatural, const QRect& inTarget) {
  std::int64_t w = inNatural.width(), h = inNatural.height();
  const std::int64_t tw = inTarget.width(), th = inTarget.height();
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return QRect(inTarget.topLeft(), QSize(0, 0));
  if (w > tw || h > th) {
    const std::int64_t ratioW = (w << 16) / tw;
    const std::int64_t ratioH = (h << 16) / th;
    if (ratioW >= ratioH) {
      h = std::max<std::int64_t>(1, (h << 16) / ratioW);
      w = tw;
    } else {
      w = std::max<std::int64_t>(1, (w << 16) / ratioH);
      h = th;
    }
  }
  return QRect(int(inTarget.left() + (tw - w) / 2), int(inTarget.top() + (th - h) / 2), int(w), int(h));
}

QImage ReadImageFitted(const QString& inPath, QSize inMaxSize) {
  QImageReader reader(inPath);
  reader.setAllocationLimit(kImageAllocationLimitMB);
  reader.setAutoTransform(true);
  const QSize natural = reader.size();
  if (!natural.isValid() || natural.width() > kMaxImageSide || natural.height() > kMaxImageSide) return {};
  const QSize fitted = FitRect(natural, QRect(QPoint(0, 0), inMaxSize)).size();
  if (fitted.isEmpty()) return {};
  if (fitted != natural) reader.setScaledSize(fitted);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  QImage canvas(fitted, QImage::Format_RGB888);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint(0, 0), fitted), image);
  return canvas;
}

SCompressedThumbnail MakeCompressedThumbnail(const QString& inPath, QSize inMaxSize, bool inMemoryShort) {
  SCompressedThumbnail thumbnail;
  const QImage image = ReadImageFitted(inPath, inMaxSize);
  if (image.isNull()) return thumbnail;
  thumbnail.format = inMemoryShort ? QByteArrayLiteral("JPG") : QByteArrayLiteral("PNG");
  QBuffer buffer(&thumbnail.data);
  buffer.open(QIODevice::WriteOnly);
  // Normal quality, as the still compression of the platform would use.
  if (!image.save(&buffer, thumbnail.format.constData(), inMemoryShort ? 50 : -1)) {
    thumbnail.data.clear();
    return thumbnail;
  }
  thumbnail.size = image.size();
  return thumbnail;
}

void DrawPlaceholderCross(QPainter& ioPainter, const QRect& inRect) {
  constexpr int kPen = 4;
  if (inRect.width() < kPen || inRect.height() < kPen) return;
  ioPainter.save();
  ioPainter.setPen(QPen(QColor(255, 255, 0), kPen, Qt::SolidLine, Qt::SquareCap));
  const QRect inner = inRect.adjusted(kPen / 2, kPen / 2, -kPen / 2, -kPen / 2);
  ioPainter.drawLine(inner.topLeft(), inner.bottomRight());
  ioPainter.drawLine(inner.topRight(), inner.bottomLeft());
  ioPainter.restore();
}

}  // namespace tavrel
