#include "views/ImageFileDragTask.h"

#include <QDrag>
#include <QWidget>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include "platform/client/FileSpec.h"
#include "views/CImageCache.h"

namespace {

ImageFileDragTask::Runner& InstalledRunner() {
  static ImageFileDragTask::Runner runner;
  return runner;
}

}  // namespace

ImageFileDragTask::ImageFileDragTask(QWidget* inSource, const tav::FSSpec& inFile, const QRect& inGlobalRect,
                                     FlavorType inFlavor)
    : LDragTask(inSource), mSource(inSource), mFile(inFile), mDragRect(inGlobalRect), mFlavor(inFlavor) {
  const auto spec = tav::client::EncodeFileSpec(inFile);
  AddFlavor(inFlavor, spec.data(), spec.size());
  AddFileURL(QString::fromStdString(tav::client::SpecName(inFile.name)));
}

void ImageFileDragTask::SetRunner(Runner inRunner) { InstalledRunner() = std::move(inRunner); }

bool ImageFileDragTask::DoDrag() {
  if (InstalledRunner()) return InstalledRunner()(*this);
  if (mSource == nullptr) return false;
  // QDrag belongs to its source widget, which deletes it.
  auto* drag = new QDrag(mSource);
  drag->setMimeData(MakeMimeData().release());
  const QImage image = DragImage();
  if (!image.isNull()) {
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
  }
  return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction) != Qt::IgnoreAction;
}

ThumbNailDragTask::ThumbNailDragTask(QWidget* inSource, const tav::FSSpec& inFile, const QRect& inGlobalRect,
                                     FlavorType inFlavor, CImageCache* inCache)
    : ImageFileDragTask(inSource, inFile, inGlobalRect, inFlavor), mCache(inCache) {
  tav::client::DragRecord record;
  record.spec = inFile;
  const auto bytes = tav::client::EncodeDragRecord(record);
  AddFlavor(kFileSpecFlavor, bytes.data(), bytes.size());
}

QImage ThumbNailDragTask::DragImage() const {
  if (mCache == nullptr || !mCache->HasThumbnail(GetFile())) return {};
  const QSize side(mCache->GetMaxWidth(), mCache->GetMaxHeight());
  QImage image(side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setOpacity(0.7);
  mCache->DrawThumbnail(nullptr, GetFile(), painter, QRect(QPoint(0, 0), side), 1.0);
  return image;
}
