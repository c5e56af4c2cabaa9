// Panes: the rectangles of a window, each a QWidget underneath. A pane has an id, a frame
// in its superview, visible/active/enabled states and frame bindings; Qt paints it and
// delivers its events, which the pane turns into the framework's operations (draw, click,
// adjust cursor, key press) after its attachments have had their say.
//
// Coordinates: a pane's local coordinates have (0,0) at its frame's top-left corner; a
// view adds its scroll position, so local coordinates are image coordinates.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "framework/core/LException.h"
#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LTypes.h"

class LLayoutItem;
class LView;
class LWindow;

struct SMouseDown {
  QPoint whereLocal;   // local coordinates of the pane
  QPoint whereGlobal;  // screen
  int clickCount = 1;  // 2 = double click
  Qt::MouseButton button = Qt::LeftButton;
  Qt::KeyboardModifiers modifiers;
};

class LPane : public QWidget, public LAttachable {
 public:
  // A pane with no superview yet; give it one with PutInside.
  explicit LPane(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr);
  // From a layout: id, frame, bindings, visible and enabled of the item.
  explicit LPane(const LLayoutItem& inItem);
  ~LPane() override;

  PaneIDT GetPaneID() const { return mPaneID; }
  void SetPaneID(PaneIDT inPaneID) { mPaneID = inPaneID; }
  std::int32_t GetUserCon() const { return mUserCon; }
  void SetUserCon(std::int32_t inUserCon) { mUserCon = inUserCon; }

  // The pane above in the pane hierarchy; null for a window.
  LPane* GetSuperView() const;
  LWindow* GetContainingWindow() const;
  // Where the pane's subpanes live (a control that wraps a Qt widget keeps them elsewhere).
  virtual QWidget* SubPaneContainer() { return this; }
  void PutInside(QWidget* inSuperView);

  // Frame in the superview's widget coordinates; the local frame starts at (0,0) (plus the
  // scroll position for a view).
  QRect GetFrame() const { return geometry(); }
  virtual QRect CalcLocalFrameRect() const { return QRect(QPoint(0, 0), size()); }
  tav::Rect GetFrameRect() const;
  virtual void ResizeFrameTo(int inWidth, int inHeight, bool inRefresh = true);
  void ResizeFrameBy(int inWidthDelta, int inHeightDelta, bool inRefresh = true);
  virtual void MoveBy(int inHorizDelta, int inVertDelta, bool inRefresh = true);
  void PlaceInSuperFrameAt(int inLeft, int inTop, bool inRefresh = true);
  virtual QPoint LocalToWidget(QPoint inLocal) const { return inLocal; }
  virtual QPoint WidgetToLocal(QPoint inWidget) const { return inWidget; }

  const SBooleanRect& GetFrameBinding() const { return mFrameBinding; }
  void SetFrameBinding(const SBooleanRect& inBinding) { mFrameBinding = inBinding; }
  // The superview changed size by the deltas; bound edges follow it.
  virtual void AdaptToSuperFrameSize(int inWidthDelta, int inHeightDelta, bool inRefresh = true);

  // Visible: shown itself and every superview shown. Active: its window is active.
  void Show();
  void Hide();
  bool IsVisible() const { return isVisible(); }
  void Activate();
  void Deactivate();
  bool IsActive() const { return mActive; }
  void Enable();
  void Disable();
  bool IsEnabled() const { return isEnabled(); }

  // Called once after the layout that made the pane has been read entirely.
  void FinishCreate();

  void Refresh() { update(); }
  void RefreshRect(const QRect& inLocalRect) { update(QRect(LocalToWidget(inLocalRect.topLeft()), inLocalRect.size())); }
  // Draws the pane now instead of on the next paint pass.
  void Draw() { repaint(); }
  // The painter of the paint pass in progress for this pane, or null.
  class QPainter* ActivePainter() const { return mActivePainter; }

  // The deepest visible pane at a point of this pane's widget coordinates (this pane when
  // none of its subpanes is there); null outside.
  LPane* FindDeepSubPaneContaining(QPoint inWidgetPoint);

  // The pane with the id here or below; null when missing.
  LPane* FindPaneByID(PaneIDT inPaneID);
  // The pane with the id when it has type T; null when missing or of another type.
  template <class T>
  T* FindPaneOfType(PaneIDT inPaneID) {
    return dynamic_cast<T*>(FindPaneByID(inPaneID));
  }
  // As FindPaneOfType, but a missing pane (or one of another type) raises 'nilP'.
  template <class T>
  T* RequirePane(PaneIDT inPaneID) {
    T* pane = FindPaneOfType<T>(inPaneID);
    if (pane == nullptr) throw LException(kNilPointerError);
    return pane;
  }

  // Hooks for the hint tracker: the mouse came in, rests inside, left.
  virtual void MouseEnter(QPoint /*inLocal*/, const EventRecord& /*inEvent*/) {}
  virtual void MouseWithin(QPoint /*inLocal*/, const EventRecord& /*inEvent*/) {}
  virtual void MouseLeave() {}

 protected:
  virtual void DrawSelf() {}
  virtual void ClickSelf(const SMouseDown& /*inMouseDown*/) {}
  // While a click is held: the mouse moved (inside or not) and was let go.
  virtual void MouseTracked(const SMouseDown& /*inMouse*/, bool /*inInside*/) {}
  virtual void MouseReleased(const SMouseDown& /*inMouse*/, bool /*inInside*/) {}
  // Sets the cursor for the mouse over the pane; the default leaves the superview's.
  virtual void AdjustMouseSelf(QPoint /*inLocal*/) {}
  virtual void ActivateSelf() {}
  virtual void DeactivateSelf() {}
  virtual void ShowSelf() {}
  virtual void HideSelf() {}
  virtual void EnableSelf() {}
  virtual void DisableSelf() {}
  virtual void FinishCreateSelf() {}

  void paintEvent(QPaintEvent* inEvent) override;
  void mousePressEvent(QMouseEvent* inEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* inEvent) override;
  void mouseMoveEvent(QMouseEvent* inEvent) override;
  void mouseReleaseEvent(QMouseEvent* inEvent) override;
  void keyPressEvent(QKeyEvent* inEvent) override;
  void resizeEvent(QResizeEvent* inEvent) override;
  void changeEvent(QEvent* inEvent) override;

  SMouseDown MakeMouse(const QMouseEvent& inEvent) const;

 private:
  void HandleClick(QMouseEvent* inEvent, int inClickCount);
  // Moves bound subpanes by the change since the last known size.
  void AdaptSubPanes();

  // The size subpanes were last adapted to: Qt reports a resize of a hidden widget only
  // when it is shown, and without the old size.
  QSize mKnownSize;

  PaneIDT mPaneID = kNoPaneID;
  std::int32_t mUserCon = 0;
  SBooleanRect mFrameBinding;
  bool mActive = true;
  bool mFinished = false;
  bool mTracking = false;
  QPainter* mActivePainter = nullptr;
  // Clicks counted across presses: a quick press near the last one counts up.
  std::uint64_t mLastClickTime = 0;
  QPoint mLastClickWhere;
  int mClickCount = 0;
};

// Walks up from a widget to the nearest pane (the widget itself when it is one).
LPane* PaneOfWidget(QWidget* inWidget);
// The panes directly inside a widget. Panes have no meta-object of their own, so Qt's
// findChildren<LPane*> would answer every widget.
QList<LPane*> SubPanesOf(const QWidget* inWidget);
