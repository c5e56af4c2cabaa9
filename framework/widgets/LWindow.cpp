#include "framework/widgets/LWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "framework/widgets/LApplication.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LMenuBar.h"

namespace {

constexpr SBooleanRect kBoundToAllEdges{true, true, true, true};

std::vector<LWindow*>& AllWindows() {
  static std::vector<LWindow*> windows;
  return windows;
}

// The pane that has the keyboard focus becomes the target, or the first commander above it.
void FollowFocus(QWidget*, QWidget* inNow) {
  if (inNow == nullptr) return;
  LEventGuard::Run([inNow] {
    for (LPane* pane = PaneOfWidget(inNow); pane != nullptr; pane = pane->GetSuperView()) {
      if (auto* commander = dynamic_cast<LCommander*>(pane)) {
        if (!commander->IsTarget()) LCommander::SwitchTarget(commander);
        return;
      }
    }
  });
}

void WatchFocus() {
  static QPointer<QApplication> watched;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr || watched == app) return;
  watched = app;
  QObject::connect(app, &QApplication::focusChanged, app, &FollowFocus);
}

QPoint StaggeredPosition(QSize inSize) {
  static int sStagger = 0;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const int step = 24 * (sStagger++ % 8);
  QPoint where = area.topLeft() + QPoint(40 + step, 40 + step);
  if (where.x() + inSize.width() > area.right()) where.setX(area.left());
  if (where.y() + inSize.height() > area.bottom()) where.setY(area.top());
  return where;
}

QPoint CenteredPosition(QSize inSize) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  return area.center() - QPoint(inSize.width() / 2, inSize.height() / 2);
}

}  // namespace

LWindow::LWindow(LCommander* inSuperCommander, bool inMenuBar) : LView(kNoPaneID, nullptr), LCommander(inSuperCommander) {
  Build(nullptr, inMenuBar);
}

LWindow::LWindow(const LLayoutItem& inItem) : LView(inItem), LCommander(inItem.SuperCommander()) {
  Build(&inItem, inItem.Bool("menuBar", inItem.ClassID() == tav::FourCC("wind")));
}

LWindow::~LWindow() { std::erase(AllWindows(), this); }

void LWindow::Build(const LLayoutItem* inItem, bool inMenuBar) {
  setWindowFlag(Qt::Window, true);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  WatchFocus();
  AllWindows().insert(AllWindows().begin(), this);

  const QSize contentSize = size();
  if (inItem != nullptr) {
    setWindowTitle(inItem->String("title"));
    const QJsonArray minSize = inItem->Array("minSize");
    if (minSize.size() == 2) setMinimumSize(minSize[0].toInt(), minSize[1].toInt());
    if (!inItem->Bool("resizable", true)) setFixedSize(contentSize);
  }
  if (inMenuBar) {
    mMenuBar = LMenuBar::Build(this);
    const int barHeight = std::max(mMenuBar->sizeHint().height(), 1);
    // The layout's frame is the content's; the window grows by the bar.
    if (minimumSize() == maximumSize()) {
      setFixedSize(contentSize.width(), contentSize.height() + barHeight);
    } else {
      if (minimumHeight() > 0) setMinimumHeight(minimumHeight() + barHeight);
      ResizeFrameTo(contentSize.width(), contentSize.height() + barHeight, false);
    }
    mMenuBar->setGeometry(0, 0, contentSize.width(), barHeight);
    mContent = new LView(kNoPaneID, this);
    mContent->setGeometry(0, barHeight, contentSize.width(), contentSize.height());
    mContent->ResizeImageTo(contentSize.width(), contentSize.height(), false);
    mContent->SetFrameBinding(kBoundToAllEdges);
  }

  if (inItem != nullptr) {
    const QString position = inItem->String("position", inItem->Has("frame") ? "fixed" : "center");
    if (position == QLatin1String("stagger")) {
      move(StaggeredPosition(size()));
    } else if (position == QLatin1String("center")) {
      move(CenteredPosition(size()));
    }
  }
}

void LWindow::resizeEvent(QResizeEvent* inEvent) {
  LView::resizeEvent(inEvent);
  if (mMenuBar != nullptr) mMenuBar->resize(width(), mMenuBar->height());
}

QWidget* LWindow::SubPaneContainer() { return mContent != nullptr ? static_cast<QWidget*>(mContent) : this; }

void LWindow::Select() {
  Show();
  QWidget::show();
  raise();
  activateWindow();
  std::erase(AllWindows(), this);
  AllWindows().insert(AllWindows().begin(), this);
}

void LWindow::AttemptClose() {
  if (auto* document = dynamic_cast<LDocument*>(GetSuperCommander())) {
    document->AttemptClose(false);
    return;
  }
  DoClose();
}

void LWindow::DoClose() {
  if (mClosing) return;
  mClosing = true;
  if (IsOnDuty()) {
    LCommander* next = GetSuperCommander() != nullptr ? GetSuperCommander() : LApplication::GetApplication();
    SwitchTarget(next);
  }
  // Qt may still be inside one of this window's handlers; let it return first.
  QWidget::hide();
  deleteLater();
}

void LWindow::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  if (inCommand == kCmdClose) {
    ioStatus.enabled = true;
    return;
  }
  LCommander::FindCommandStatus(inCommand, ioStatus);
}

bool LWindow::ObeyCommand(CommandT inCommand, void* ioParam) {
  if (inCommand == kCmdClose) {
    AttemptClose();
    return true;
  }
  return LCommander::ObeyCommand(inCommand, ioParam);
}

std::vector<LWindow*> LWindow::Windows() { return AllWindows(); }

bool LWindow::event(QEvent* inEvent) {
  switch (inEvent->type()) {
    case QEvent::WindowActivate:
      LEventGuard::Run([this] {
        std::erase(AllWindows(), this);
        AllWindows().insert(AllWindows().begin(), this);
        Activate();
        // The pane with the focus in this window, or the window itself.
        LCommander* target = this;
        for (LPane* pane = PaneOfWidget(focusWidget()); pane != nullptr && pane != this; pane = pane->GetSuperView()) {
          if (auto* commander = dynamic_cast<LCommander*>(pane)) {
            target = commander;
            break;
          }
        }
        if (!target->IsTarget()) SwitchTarget(target);
      });
      break;
    case QEvent::WindowDeactivate:
      LEventGuard::Run([this] { Deactivate(); });
      break;
    default:
      break;
  }
  return LView::event(inEvent);
}

void LWindow::closeEvent(QCloseEvent* inEvent) {
  // The window goes only through its owner's close, which may ask to save first.
  inEvent->ignore();
  if (mClosing) return;
  LEventGuard::Run([this] { AttemptClose(); });
}

// LDialogBox

LDialogBox::LDialogBox(LCommander* inSuperCommander) : LWindow(inSuperCommander, false) {
  setWindowFlag(Qt::Dialog, true);
}

LDialogBox::LDialogBox(const LLayoutItem& inItem) : LWindow(inItem) {
  setWindowFlag(Qt::Dialog, true);
  mDefaultButton = inItem.Code("defaultButton", kNoPaneID);
  mCancelButton = inItem.Code("cancelButton", kNoPaneID);
}

void LDialogBox::FinishCreateSelf() {
  // Panes have no meta-object of their own, so findChildren<LControl*> would answer every widget.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (auto* control = dynamic_cast<LControl*>(child)) control->AddListener(this);
  }
}

void LDialogBox::ListenToMessage(MessageT inMessage, void* ioParam) {
  if (inMessage == kOKMessage || inMessage == kCancelMessage) mResult = inMessage;
  BroadcastMessage(inMessage, ioParam);
}

bool LDialogBox::HandleKeyPress(const SKeyPress& inKey) {
  PaneIDT button = kNoPaneID;
  if (inKey.charCode == kReturnChar || inKey.charCode == kEnterChar) button = mDefaultButton;
  if (inKey.charCode == kEscapeChar) button = mCancelButton;
  if (button != kNoPaneID) {
    if (auto* control = FindPaneOfType<LControl>(button); control != nullptr && control->isEnabled()) {
      control->SimulateHotSpotClick();
      return true;
    }
  }
  if (inKey.charCode == kEscapeChar && mCancelButton == kNoPaneID) {
    EndSession(kCancelMessage);
    return true;
  }
  return LWindow::HandleKeyPress(inKey);
}

MessageT LDialogBox::RunModal() {
  mResult = 0;
  mInSession = true;
  const MessageT result = tav::ui::RunModalSession(*this);
  mInSession = false;
  return result;
}

void LDialogBox::EndSession(std::int32_t inMessage) { mResult = inMessage; }

void LDialogBox::closeEvent(QCloseEvent* inEvent) {
  if (!mInSession) {
    LWindow::closeEvent(inEvent);
    return;
  }
  // The title bar's close box answers as Cancel.
  inEvent->ignore();
  LEventGuard::Run([this] {
    if (auto* cancel = FindPaneOfType<LControl>(mCancelButton)) {
      cancel->SimulateHotSpotClick();
    } else {
      BroadcastMessage(kCancelMessage, nullptr);
    }
    if (!IsDone()) mResult = kCancelMessage;
  });
}

// LContextWindow

LContextWindow::LContextWindow(const LLayoutItem& inItem) : LWindow(inItem) {
  if (QWidget* front = QApplication::activeWindow()) setParent(front, windowFlags());
  setWindowFlag(Qt::Tool, true);
}

bool LContextWindow::HandleKeyPress(const SKeyPress& inKey) {
  if (inKey.charCode == kEscapeChar) {
    AttemptClose();
    return true;
  }
  return LWindow::HandleKeyPress(inKey);
}
