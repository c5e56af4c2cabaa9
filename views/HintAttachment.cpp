#include "views/HintAttachment.h"

#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPane.h"
#include "views/HintView.h"

namespace {

constexpr int kMaxHintBytes = 255;

QString HintText(const QString& inText) {
  // Layouts carry the text as a counted string.
  QByteArray bytes = inText.toUtf8();
  if (bytes.size() <= kMaxHintBytes) return inText;
  bytes.truncate(kMaxHintBytes);
  // Back off to a character boundary.
  while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80) bytes.chop(1);
  if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0x80)) bytes.chop(1);
  return QString::fromUtf8(bytes);
}

}  // namespace

CHintView* FindHintView(QWidget* inWindow) {
  if (!inWindow) return nullptr;
  // Panes carry no meta-object of their own: look at every widget and ask its type.
  for (QWidget* child : inWindow->findChildren<QWidget*>()) {
    auto* view = dynamic_cast<CHintView*>(child);
    if (view && view->GetPaneID() == kHintViewID) return view;
  }
  return nullptr;
}

LHintAttachment::LHintAttachment(const LLayoutItem& inItem) : LHintAttachment(inItem.String("text")) {}

LHintAttachment::LHintAttachment(const QString& inText) : LAttachment(kAnyMessage, true), mText(HintText(inText)) {}

LPane* LHintAttachment::HostPane() const { return dynamic_cast<LPane*>(GetOwnerHost()); }

void LHintAttachment::ExecuteSelf(MessageT inMessage, void* ioParam) {
  switch (inMessage) {
    case tavrel::kMsgMouseEntered:
    case tavrel::kMsgMouseWithin:
    case tavrel::kMsgMouseLeft:
    case tavrel::kMsgClick:
    case tavrel::kMsgKeyPress: break;
    default: return;
  }
  LPane* host = HostPane();
  if (!host) return;
  QWidget* window = host->window();
  const std::int32_t now = static_cast<std::int32_t>(LTickClock::Now());

  tav::Point global;
  if ((inMessage == tavrel::kMsgMouseEntered || inMessage == tavrel::kMsgMouseWithin) && ioParam) {
    const auto* local = static_cast<const tav::Point*>(ioParam);
    const QPoint widgetPoint = host->LocalToWidget(QPoint(local->h, local->v));
    const QPoint globalPoint = host->mapToGlobal(widgetPoint);
    global = tav::Point{static_cast<std::int16_t>(globalPoint.y()), static_cast<std::int16_t>(globalPoint.x())};
    mMouseInWindow = host->mapTo(window, widgetPoint);
  }
  const tavrel::HintTimer::Verdict verdict = mTimer.Message(inMessage, now, global);

  CHintView* hint = FindHintView(window);
  if (verdict.hide && hint && hint->isVisible()) {
    hint->Hide();
    mTimer.Hidden();
  }
  if (verdict.due && host->IsVisible() && host->IsActive() && !mText.isEmpty()) {
    if (!hint) {
      hint = new CHintView(window);
      hint->FinishCreate();
      hint->Activate();
    }
    if (!hint->isVisible()) {
      mTimer.Shown(now);
      hint->ShowHint(mText, mMouseInWindow);
    }
  }
}
