#include "framework/widgets/LPane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleHints>

#include "framework/widgets/LCommander.h"
#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"

LPane* PaneOfWidget(QWidget* inWidget) {
  for (QWidget* w = inWidget; w != nullptr; w = w->parentWidget()) {
    if (auto* pane = dynamic_cast<LPane*>(w)) return pane;
  }
  return nullptr;
}

QList<LPane*> SubPanesOf(const QWidget* inWidget) {
  QList<LPane*> panes;
  for (QObject* child : inWidget->children()) {
    if (auto* pane = dynamic_cast<LPane*>(child)) panes.push_back(pane);
  }
  return panes;
}

LPane::LPane(PaneIDT inPaneID, QWidget* inSuperView) : QWidget(inSuperView), mPaneID(inPaneID) {
  setMouseTracking(true);
}

LPane::LPane(const LLayoutItem& inItem) : QWidget(inItem.SuperView()), mPaneID(inItem.PaneID()) {
  setMouseTracking(true);
  mFrameBinding = inItem.Bindings();
  mUserCon = inItem.Int("userCon", 0);
  setGeometry(inItem.Frame());
  mKnownSize = size();
  if (!inItem.Visible()) QWidget::hide();
  if (!inItem.Enabled()) QWidget::setEnabled(false);
}

LPane::~LPane() = default;

LPane* LPane::GetSuperView() const { return parentWidget() != nullptr ? PaneOfWidget(parentWidget()) : nullptr; }

LWindow* LPane::GetContainingWindow() const {
  for (QWidget* w = const_cast<LPane*>(this); w != nullptr; w = w->parentWidget()) {
    if (auto* window = dynamic_cast<LWindow*>(w)) return window;
  }
  return nullptr;
}

void LPane::PutInside(QWidget* inSuperView) {
  const bool wasHidden = isHidden();
  setParent(inSuperView);
  if (!wasHidden) QWidget::show();
}

tav::Rect LPane::GetFrameRect() const {
  const QRect frame = GetFrame();
  return tav::Rect{static_cast<std::int16_t>(frame.top()), static_cast<std::int16_t>(frame.left()),
                   static_cast<std::int16_t>(frame.top() + frame.height()),
                   static_cast<std::int16_t>(frame.left() + frame.width())};
}

void LPane::ResizeFrameTo(int inWidth, int inHeight, bool inRefresh) {
  if (!mKnownSize.isValid()) mKnownSize = size();
  resize(std::max(0, inWidth), std::max(0, inHeight));
  AdaptSubPanes();
  if (inRefresh) update();
}

void LPane::ResizeFrameBy(int inWidthDelta, int inHeightDelta, bool inRefresh) {
  ResizeFrameTo(width() + inWidthDelta, height() + inHeightDelta, inRefresh);
}

void LPane::MoveBy(int inHorizDelta, int inVertDelta, bool inRefresh) {
  move(x() + inHorizDelta, y() + inVertDelta);
  if (inRefresh) update();
}

void LPane::PlaceInSuperFrameAt(int inLeft, int inTop, bool inRefresh) {
  MoveBy(inLeft - x(), inTop - y(), inRefresh);
}

void LPane::AdaptToSuperFrameSize(int inWidthDelta, int inHeightDelta, bool inRefresh) {
  int dx = 0;
  int dy = 0;
  int dw = 0;
  int dh = 0;
  if (mFrameBinding.right) {
    if (mFrameBinding.left) {
      dw = inWidthDelta;
    } else {
      dx = inWidthDelta;
    }
  }
  if (mFrameBinding.bottom) {
    if (mFrameBinding.top) {
      dh = inHeightDelta;
    } else {
      dy = inHeightDelta;
    }
  }
  if (dx != 0 || dy != 0) MoveBy(dx, dy, inRefresh);
  if (dw != 0 || dh != 0) ResizeFrameBy(dw, dh, inRefresh);
}

void LPane::Show() {
  if (!isHidden()) return;
  QWidget::show();
  ShowSelf();
}

void LPane::Hide() {
  if (isHidden()) return;
  QWidget::hide();
  HideSelf();
}

void LPane::Activate() {
  if (!mActive) {
    mActive = true;
    ActivateSelf();
    update();
  }
  for (QObject* child : children()) {
    if (auto* pane = dynamic_cast<LPane*>(child); pane != nullptr && !pane->isWindow()) pane->Activate();
  }
}

void LPane::Deactivate() {
  if (mActive) {
    mActive = false;
    DeactivateSelf();
    update();
  }
  for (QObject* child : children()) {
    if (auto* pane = dynamic_cast<LPane*>(child); pane != nullptr && !pane->isWindow()) pane->Deactivate();
  }
}

void LPane::Enable() {
  if (isEnabled()) return;
  setEnabled(true);
  EnableSelf();
}

void LPane::Disable() {
  if (!isEnabled()) return;
  setEnabled(false);
  DisableSelf();
}

void LPane::FinishCreate() {
  if (mFinished) return;
  mFinished = true;
  FinishCreateSelf();
}

LPane* LPane::FindDeepSubPaneContaining(QPoint inWidgetPoint) {
  if (!rect().contains(inWidgetPoint) || !isVisible()) return nullptr;
  QWidget* deepest = childAt(inWidgetPoint);
  if (deepest == nullptr) return this;
  LPane* pane = PaneOfWidget(deepest);
  return pane != nullptr ? pane : this;
}

LPane* LPane::FindPaneByID(PaneIDT inPaneID) {
  if (mPaneID == inPaneID) return this;
  // In creation order, depth first; panes of other windows inside this one do not count.
  // findChildren<LPane*> would answer every widget: panes have no meta-object of their own.
  const QList<QWidget*> children = findChildren<QWidget*>();
  for (QWidget* child : children) {
    auto* pane = dynamic_cast<LPane*>(child);
    if (pane != nullptr && pane->mPaneID == inPaneID && pane->window() == window()) return pane;
  }
  return nullptr;
}

SMouseDown LPane::MakeMouse(const QMouseEvent& inEvent) const {
  SMouseDown mouse;
  mouse.whereLocal = WidgetToLocal(inEvent.position().toPoint());
  mouse.whereGlobal = inEvent.globalPosition().toPoint();
  mouse.button = inEvent.button();
  mouse.modifiers = inEvent.modifiers();
  mouse.clickCount = mClickCount > 0 ? mClickCount : 1;
  return mouse;
}

void LPane::HandleClick(QMouseEvent* inEvent, int inClickCount) {
  mClickCount = inClickCount;
  mTracking = true;
  LEventGuard::Run([&] {
    LCommander::SetUpdateCommandStatus(true);
    SMouseDown mouse = MakeMouse(*inEvent);
    if (ExecuteAttachments(kClickMessage, &mouse)) ClickSelf(mouse);
  });
}

void LPane::mousePressEvent(QMouseEvent* inEvent) {
  const auto now = static_cast<std::uint64_t>(inEvent->timestamp());
  const QPoint where = inEvent->position().toPoint();
  const int interval = QApplication::doubleClickInterval();
  const int distance = QApplication::startDragDistance();
  if (mClickCount > 0 && now - mLastClickTime <= static_cast<std::uint64_t>(interval) &&
      (where - mLastClickWhere).manhattanLength() <= distance) {
    ++mClickCount;
  } else {
    mClickCount = 1;
  }
  mLastClickTime = now;
  mLastClickWhere = where;
  HandleClick(inEvent, mClickCount);
}

void LPane::mouseDoubleClickEvent(QMouseEvent* inEvent) {
  // Qt sends this in place of the second press.
  mLastClickTime = static_cast<std::uint64_t>(inEvent->timestamp());
  mLastClickWhere = inEvent->position().toPoint();
  HandleClick(inEvent, std::max(2, mClickCount + 1));
}

void LPane::mouseMoveEvent(QMouseEvent* inEvent) {
  LEventGuard::Run([&] {
    SMouseDown mouse = MakeMouse(*inEvent);
    if (mTracking && (inEvent->buttons() & Qt::LeftButton)) {
      MouseTracked(mouse, rect().contains(inEvent->position().toPoint()));
      return;
    }
    if (ExecuteAttachments(kAdjustCursorMessage, &mouse)) AdjustMouseSelf(mouse.whereLocal);
  });
  inEvent->ignore();
}

void LPane::mouseReleaseEvent(QMouseEvent* inEvent) {
  if (!mTracking) return;
  mTracking = false;
  LEventGuard::Run([&] { MouseReleased(MakeMouse(*inEvent), rect().contains(inEvent->position().toPoint())); });
}

void LPane::keyPressEvent(QKeyEvent* inEvent) {
  // The first pane a key reaches hands it to the command chain, which carries it from the
  // target up to the application; the chain's answer is final, so the key is not passed on
  // to the superviews as well.
  LEventGuard::Run([&] {
    LCommander* target = LCommander::GetTarget();
    if (target != nullptr) target->ProcessKeyPress(SKeyPress::FromQt(*inEvent));
  });
  inEvent->accept();
}

void LPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainter* previous = mActivePainter;
  mActivePainter = &painter;
  LEventGuard::Run([&] {
    if (ExecuteAttachments(kDrawMessage, &painter)) DrawSelf();
  });
  mActivePainter = previous;
}

void LPane::resizeEvent(QResizeEvent* inEvent) {
  QWidget::resizeEvent(inEvent);
  AdaptSubPanes();
}

void LPane::AdaptSubPanes() {
  const QSize now = size();
  if (!mKnownSize.isValid()) {
    mKnownSize = now;
    return;
  }
  const int dw = now.width() - mKnownSize.width();
  const int dh = now.height() - mKnownSize.height();
  mKnownSize = now;
  if (dw == 0 && dh == 0) return;
  QList<LPane*> subPanes = SubPanesOf(this);
  QWidget* container = SubPaneContainer();
  if (container != this && dynamic_cast<LPane*>(container) == nullptr) {
    subPanes += SubPanesOf(container);
  }
  LEventGuard::Run([&] {
    for (LPane* pane : subPanes) {
      if (!pane->isWindow()) pane->AdaptToSuperFrameSize(dw, dh, false);
    }
  });
}

void LPane::changeEvent(QEvent* inEvent) {
  QWidget::changeEvent(inEvent);
}
