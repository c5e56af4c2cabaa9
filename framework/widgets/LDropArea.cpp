#include "framework/widgets/LDropArea.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include "framework/core/UFileTypeTranslator.h"
#include "platform/client/FileSpec.h"

namespace {

constexpr tav::OSType kUnknownFileType = tav::FourCC("????");

// A file URL as a drag record; nothing when the path does not fit an FSSpec.
QByteArray FileDragRecord(const QString& inPath) {
  tav::client::DragRecord record;
  const QByteArray path = inPath.toUtf8();
  if (!tav::client::SetSpecName(std::string_view(path.constData(), static_cast<std::size_t>(path.size())),
                                record.spec.name)) {
    return {};
  }
  record.fileType = UFileTypeTranslator::FindFileType(path.toStdString()).value_or(kUnknownFileType);
  const tav::client::DragRecordBytes bytes = tav::client::EncodeDragRecord(record);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString FirstLocalFile(const QMimeData* inData) {
  if (!inData->hasUrls()) return {};
  for (const QUrl& url : inData->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  }
  return {};
}

// A frame over the host, shown while a drag may drop there. Mouse events go through it.
class HiliteFrame : public QWidget {
 public:
  explicit HiliteFrame(QWidget* inHost) : QWidget(inHost) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

}  // namespace

bool LDragReference::HasFlavor(FlavorType inFlavor) const {
  if (!mData) return false;
  if (mData->hasFormat(FlavorMimeType(inFlavor))) return true;
  return inFlavor == kFileSpecFlavor && !FirstLocalFile(mData).isEmpty();
}

QByteArray LDragReference::FlavorData(FlavorType inFlavor) const {
  if (!mData) return {};
  const QString type = FlavorMimeType(inFlavor);
  if (mData->hasFormat(type)) return mData->data(type);
  if (inFlavor == kFileSpecFlavor) {
    const QString path = FirstLocalFile(mData);
    if (!path.isEmpty()) return FileDragRecord(path);
  }
  return {};
}

class LDropArea::EventFilter : public QObject {
 public:
  explicit EventFilter(LDropArea& inArea) : mArea(inArea) {}
  bool eventFilter(QObject* inWatched, QEvent* inEvent) override { return mArea.HandleDragEvent(inWatched, inEvent); }

 private:
  LDropArea& mArea;
};

LDropArea::LDropArea(QWidget* inHost) : mHost(inHost), mFilter(std::make_unique<EventFilter>(*this)) {
  if (!mHost) return;
  mHost->setAcceptDrops(true);
  mHost->installEventFilter(mFilter.get());
}

LDropArea::~LDropArea() {
  if (mHost) mHost->removeEventFilter(mFilter.get());
  delete mHiliteFrame;
}

bool LDropArea::PointInDropArea(const QPoint& inLocal) const { return mHost && mHost->rect().contains(inLocal); }

void LDropArea::HiliteDropArea(const LDragReference&) { ShowHiliteFrame(true); }

void LDropArea::UnhiliteDropArea(const LDragReference&) { ShowHiliteFrame(false); }

void LDropArea::LeaveDropArea(const LDragReference& inDrag) { UnhiliteDropArea(inDrag); }

void LDropArea::ShowHiliteFrame(bool inShow) {
  mHilited = inShow;
  if (!mHost) return;
  if (inShow) {
    if (!mHiliteFrame) mHiliteFrame = new HiliteFrame(mHost);
    mHiliteFrame->setGeometry(mHost->rect());
    mHiliteFrame->raise();
    mHiliteFrame->show();
  } else if (mHiliteFrame) {
    mHiliteFrame->hide();
  }
}

bool LDropArea::HandleDragEvent(QObject* inWatched, QEvent* inEvent) {
  if (inWatched != mHost) return false;
  switch (inEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* event = static_cast<QDragMoveEvent*>(inEvent);
      const LDragReference drag(event->mimeData());
      mMouseLocal = event->position().toPoint();
      if (!ItemIsAcceptable(drag) || !PointInDropArea(mMouseLocal)) {
        if (mInside) {
          mInside = false;
          LeaveDropArea(drag);
        }
        event->ignore();
        return true;
      }
      event->setDropAction(Qt::CopyAction);
      event->accept();
      if (!mInside) {
        mInside = true;
        FocusDropArea();
        HiliteDropArea(drag);
      }
      FocusDropArea();
      InsideDropArea(drag);
      return true;
    }
    case QEvent::DragLeave: {
      if (mInside) {
        mInside = false;
        LeaveDropArea(LDragReference(nullptr));
      }
      return true;
    }
    case QEvent::Drop: {
      auto* event = static_cast<QDropEvent*>(inEvent);
      const LDragReference drag(event->mimeData());
      mMouseLocal = event->position().toPoint();
      const bool wasInside = mInside;
      mInside = false;
      if (wasInside) UnhiliteDropArea(drag);
      if (!ItemIsAcceptable(drag) || !PointInDropArea(mMouseLocal)) {
        event->ignore();
        return true;
      }
      event->setDropAction(Qt::CopyAction);
      event->accept();
      ReceiveDragItem(drag);
      return true;
    }
    default: break;
  }
  return false;
}
