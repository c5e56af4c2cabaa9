// Drop targets over Qt drag and drop. A drop area watches one host widget: Qt's drag
// events on it become the area's operations (acceptable item, highlight, mouse inside,
// leave, receive). Dropped items are always taken as copies, so a drag from a file manager
// never moves the user's file away.
#pragma once

#include <memory>

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "framework/widgets/LDragTask.h"

class QMimeData;
class QObject;

// The item of a drag in progress, as its flavours. Valid only while the drag event that
// made it is being handled.
class LDragReference {
 public:
  explicit LDragReference(const QMimeData* inData) : mData(inData) {}

  bool HasFlavor(FlavorType inFlavor) const;
  // The flavour's bytes; empty when the item has none. "hfs " also comes from the first
  // local file URL of a desktop drag, as a 272-byte drag record (file type from its
  // extension, else '????'; no creator; no flags); a path longer than a file
  // FSSpec holds gives nothing.
  QByteArray FlavorData(FlavorType inFlavor) const;

 private:
  const QMimeData* mData;
};

class LDropArea {
 public:
  explicit LDropArea(QWidget* inHost);
  virtual ~LDropArea();
  LDropArea(const LDropArea&) = delete;
  LDropArea& operator=(const LDropArea&) = delete;

  QWidget* GetDropHost() const { return mHost; }
  // The mouse in the host's coordinates at the drag event being handled.
  QPoint GetDragMouseLocal() const { return mMouseLocal; }
  bool IsHilited() const { return mHilited; }

 protected:
  // Point in the host's coordinates.
  virtual bool PointInDropArea(const QPoint& inLocal) const;
  virtual void FocusDropArea() {}
  virtual void HiliteDropArea(const LDragReference& inDrag);
  virtual void UnhiliteDropArea(const LDragReference& inDrag);
  virtual bool ItemIsAcceptable(const LDragReference& inDrag) = 0;
  virtual void LeaveDropArea(const LDragReference& inDrag);
  virtual void InsideDropArea(const LDragReference&) {}
  virtual void ReceiveDragItem(const LDragReference& inDrag) = 0;

  // The frame drawn around the host while hilited; owned by the area.
  void ShowHiliteFrame(bool inShow);

 private:
  class EventFilter;
  friend class EventFilter;
  bool HandleDragEvent(QObject* inWatched, class QEvent* inEvent);

  // Either may go before the area does.
  QPointer<QWidget> mHost;
  std::unique_ptr<EventFilter> mFilter;
  QPointer<QWidget> mHiliteFrame;
  QPoint mMouseLocal;
  bool mHilited = false;
  bool mInside = false;
};
