// What Qt delivers to a drop host for one drag that ends in a drop: enter, move, drop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace tav::test {

// True when the host took the drop.
inline bool DragAndDrop(QWidget& ioHost, const QMimeData& inData, QPointF inAt) {
  QDragEnterEvent enter(inAt.toPoint(), Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(inAt.toPoint(), Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &move);
  QDropEvent drop(inAt, Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  return drop.isAccepted();
}

}  // namespace tav::test
