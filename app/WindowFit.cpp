#include "app/WindowFit.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "framework/widgets/LPane.h"

namespace {

QMargins FrameMargins(const QWidget& inWindow) {
  const QRect frame = inWindow.frameGeometry();
  const QRect client = inWindow.geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                  frame.bottom() - client.bottom());
}

bool IsFramed(const QWidget& inWindow) { return !FrameMargins(inWindow).isNull(); }

// Fits the window again the first time it is seen with a frame, after the event that
// showed the frame has been handled.
class FramedRefitter : public QObject {
 public:
  explicit FramedRefitter(LPane& ioWindow) : QObject(&ioWindow) { ioWindow.installEventFilter(this); }

  bool eventFilter(QObject* inWatched, QEvent* inEvent) override {
    const QEvent::Type type = inEvent->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Paint) return false;
    auto* window = static_cast<LPane*>(inWatched);
    if (!IsFramed(*window)) return false;
    window->removeEventFilter(this);
    QPointer<LPane> guarded(window);
    QTimer::singleShot(0, window, [guarded] {
      if (guarded) FitWindowOnScreen(*guarded);
    });
    deleteLater();
    return false;
  }
};

}  // namespace

SWindowFit FitWindowInRoom(QSize inWanted, QSize inMinimum, QMargins inFrame, QRect inRoom) {
  const int roomWidth = inRoom.width() - inFrame.left() - inFrame.right();
  const int roomHeight = inRoom.height() - inFrame.top() - inFrame.bottom();
  SWindowFit fit;
  fit.clientSize = QSize(std::max(inMinimum.width(), std::min(inWanted.width(), roomWidth)),
                         std::max(inMinimum.height(), std::min(inWanted.height(), roomHeight)));
  const QSize frameSize = fit.clientSize.grownBy(inFrame);
  fit.frameOrigin = QPoint(inRoom.left() + std::max(0, (inRoom.width() - frameSize.width()) / 2),
                           inRoom.top() + std::max(0, (inRoom.height() - frameSize.height()) / 2));
  return fit;
}

void FitWindowOnScreen(LPane& ioWindow) {
  const QScreen* screen = ioWindow.screen() ? ioWindow.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const bool framed = IsFramed(ioWindow);
  // A framed window already inside the area stays where the user or the manager put it.
  if (framed && room.contains(ioWindow.frameGeometry())) return;
  const QMargins frame = framed ? FrameMargins(ioWindow) : QMargins(0, kAssumedTitleBar, 0, 0);
  const SWindowFit fit = FitWindowInRoom(ioWindow.size(), ioWindow.minimumSize(), frame, room);
  if (fit.clientSize != ioWindow.size()) ioWindow.ResizeFrameTo(fit.clientSize.width(), fit.clientSize.height(), false);
  ioWindow.move(fit.frameOrigin);
  if (!framed) new FramedRefitter(ioWindow);
}
