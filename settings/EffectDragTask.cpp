#include "settings/EffectDragTask.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>

#include "platform/client/FileSpec.h"
#include "platform/ui/ResourceFile.h"

namespace {

EffectDragTask::Runner& InstalledRunner() {
  static EffectDragTask::Runner runner;
  return runner;
}

}  // namespace

EffectDragTask::EffectDragTask(QWidget* inSource, const SMouseDown& inMouse, const tav::FSSpec& inSpec,
                               const QRect& inGlobalCell, FlavorType inFlavor, std::int16_t inPictureID)
    : LDragTask(inSource),
      mSource(inSource),
      mMouse(inMouse),
      mGlobalCell(inGlobalCell),
      mFlavor(inFlavor),
      mPictureID(inPictureID) {
  tav::client::DragRecord record;
  record.spec = inSpec;
  const auto bytes = tav::client::EncodeDragRecord(record);
  AddFlavor(inFlavor, bytes.data(), bytes.size());
  AddFileURL(QString::fromStdString(tav::client::SpecName(inSpec.name)));
}

void EffectDragTask::SetRunner(Runner inRunner) { InstalledRunner() = std::move(inRunner); }

bool EffectDragTask::DoDrag() {
  if (InstalledRunner()) return InstalledRunner()(*this);
  if (mSource == nullptr) return false;
  // QDrag belongs to its source widget, which deletes it.
  auto* drag = new QDrag(mSource);
  drag->setMimeData(MakeMimeData().release());
  const QImage picture = tav::ui::GetPicture(mPictureID);
  if (!picture.isNull()) {
    const QPixmap image = QPixmap::fromImage(
        picture.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
  }
  return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction) != Qt::IgnoreAction;
}
