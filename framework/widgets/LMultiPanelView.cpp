#include "framework/widgets/LMultiPanelView.h"

#include <QPointer>

#include "framework/widgets/LLayout.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"

namespace {

constexpr SBooleanRect kBoundToAllEdges{true, true, true, true};

LView* MakePanel(QWidget* inSuperView) {
  auto* panel = new LView(kNoPaneID, inSuperView);
  panel->setGeometry(QRect(QPoint(0, 0), inSuperView->size()));
  panel->ResizeImageTo(inSuperView->width(), inSuperView->height(), false);
  panel->SetFrameBinding(kBoundToAllEdges);
  panel->QWidget::hide();
  return panel;
}

}  // namespace

// LMultiPanelView

LMultiPanelView::LMultiPanelView(PaneIDT inPaneID, QWidget* inSuperView) : LView(inPaneID, inSuperView) {}

LMultiPanelView::LMultiPanelView(const LLayoutItem& inItem) : LView(inItem) {
  mSwitchControl = inItem.Code("listenTo", kNoPaneID);
  for (const QJsonValue& value : inItem.Array("panels")) {
    if (!value.isObject()) inItem.Bad("panels");
    LView* panel = AddPanel();
    const QJsonObject object = value.toObject();
    const QJsonValue panes = object.value(QLatin1String("panes"));
    if (!panes.isUndefined() && !panes.isArray()) inItem.Bad("panes");
    ULayout::BuildSubPanes(panes.toArray(), panel, inItem.SuperCommander());
  }
  SwitchToPanel(std::clamp(inItem.Int("value", 1), 1, std::max(1, GetPanelCount())));
}

LView* LMultiPanelView::GetPanel(int inIndex) const {
  if (inIndex < 1 || inIndex > GetPanelCount()) return nullptr;
  return mPanels[static_cast<std::size_t>(inIndex - 1)];
}

LView* LMultiPanelView::AddPanel() {
  LView* panel = MakePanel(this);
  mPanels.push_back(panel);
  if (mCurrent == 0) SwitchToPanel(1);
  return panel;
}

void LMultiPanelView::SwitchToPanel(int inIndex) {
  LView* next = GetPanel(inIndex);
  if (next == nullptr || inIndex == mCurrent) return;
  LView* previous = GetPanel(mCurrent);
  mCurrent = inIndex;
  next->setGeometry(QRect(QPoint(0, 0), size()));
  next->Show();
  if (previous != nullptr) previous->Hide();
}

void LMultiPanelView::FinishCreateSelf() {
  if (mSwitchControl == kNoPaneID) return;
  QWidget* top = window();
  LPane* topPane = PaneOfWidget(top);
  auto* control = topPane != nullptr ? topPane->FindPaneOfType<LControl>(mSwitchControl) : nullptr;
  if (control == nullptr) return;
  control->AddListener(this);
  if (control->GetValue() >= 1) SwitchToPanel(control->GetValue());
}

void LMultiPanelView::ListenToMessage(MessageT inMessage, void* ioParam) {
  if (inMessage == mSwitchControl && ioParam != nullptr) SwitchToPanel(*static_cast<std::int32_t*>(ioParam));
}

// LTabGroupView

LTabGroupView::LTabGroupView(const LLayoutItem& inItem) : LView(inItem) {
  QStringList titles;
  const QJsonArray tabs = inItem.Array("tabs");
  for (const QJsonValue& value : tabs) {
    if (!value.isObject()) inItem.Bad("tabs");
    titles << value.toObject().value(QLatin1String("title")).toString();
  }
  mTabs = new LTabsControl(inItem.Code("tabsID", kNoPaneID), this, titles);
  const int tabHeight = mTabs->sizeHint().height() > 0 ? mTabs->sizeHint().height() : 28;
  mTabs->setGeometry(0, 0, width(), tabHeight);
  mTabs->SetFrameBinding(SBooleanRect{true, true, true, false});
  mPanels = new LMultiPanelView(inItem.Code("panelsID", kNoPaneID), this);
  mPanels->setGeometry(0, tabHeight, width(), std::max(0, height() - tabHeight));
  mPanels->SetFrameBinding(kBoundToAllEdges);
  for (const QJsonValue& value : tabs) {
    LView* panel = mPanels->AddPanel();
    const QJsonValue panes = value.toObject().value(QLatin1String("panes"));
    if (!panes.isUndefined() && !panes.isArray()) inItem.Bad("panes");
    ULayout::BuildSubPanes(panes.toArray(), panel, inItem.SuperCommander());
  }
  mTabs->AddListener(this);
  SwitchToTab(std::clamp(inItem.Int("value", 1), 1, std::max(1, static_cast<int>(titles.size()))));
}

void LTabGroupView::SwitchToTab(int inIndex) {
  if (inIndex < 1 || inIndex > mPanels->GetPanelCount()) return;
  {
    const StStopBroadcasting quiet(*mTabs);
    mTabs->SetValue(inIndex);
  }
  mPanels->SwitchToPanel(inIndex);
}

void LTabGroupView::ListenToMessage(MessageT, void* ioParam) {
  if (ioParam != nullptr) mPanels->SwitchToPanel(*static_cast<std::int32_t*>(ioParam));
}

// LPlaceHolder

LPlaceHolder::LPlaceHolder(PaneIDT inPaneID, QWidget* inSuperView) : LView(inPaneID, inSuperView) {}
LPlaceHolder::LPlaceHolder(const LLayoutItem& inItem) : LView(inItem) {}

LPlaceHolder::~LPlaceHolder() {
  // An occupant borrowed from elsewhere goes back rather than dying with the place holder.
  if (mOccupant != nullptr && !mOldSuperView.isNull()) RemoveOccupant();
}

void LPlaceHolder::InstallOccupant(LPane* inOccupant) {
  if (inOccupant == nullptr || inOccupant == mOccupant) return;
  RemoveOccupant();
  mOccupant = inOccupant;
  mOldSuperView = inOccupant->parentWidget();
  mOldFrame = inOccupant->geometry();
  mOldBinding = inOccupant->GetFrameBinding();
  inOccupant->PutInside(this);
  inOccupant->setGeometry(QRect(QPoint(0, 0), size()));
  inOccupant->SetFrameBinding(kBoundToAllEdges);
  inOccupant->Show();
}

LPane* LPlaceHolder::RemoveOccupant() {
  LPane* occupant = mOccupant;
  if (occupant == nullptr) return nullptr;
  mOccupant = nullptr;
  occupant->SetFrameBinding(mOldBinding);
  if (mOldSuperView.isNull()) {
    // Nowhere to go back to: the caller now owns a hidden pane.
    occupant->QWidget::hide();
    occupant->setParent(nullptr);
  } else {
    occupant->PutInside(mOldSuperView);
    occupant->setGeometry(mOldFrame);
  }
  mOldSuperView = nullptr;
  return occupant;
}
