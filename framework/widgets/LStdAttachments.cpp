#include "framework/widgets/LStdAttachments.h"

#include <QPainter>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LView.h"

namespace {

constexpr int kWindowBackground = -1;

LPane* HostPane(LAttachable* inHost) { return dynamic_cast<LPane*>(inHost); }

}  // namespace

// LEraseAttachment

LEraseAttachment::LEraseAttachment(int inAppearanceColor) : LAttachment(kDrawMessage, true), mAppearanceColor(inAppearanceColor) {}

LEraseAttachment::LEraseAttachment(const LLayoutItem& inItem)
    : LAttachment(kDrawMessage, true),
      mAppearanceColor(inItem.Int("color", inItem.ClassID() == tav::FourCC("PPtb") ? kWindowBackground
                                                                                     : kAppearanceListBackground)) {}

void LEraseAttachment::ExecuteSelf(MessageT, void* ioParam) {
  LPane* pane = HostPane(GetOwnerHost());
  auto* painter = static_cast<QPainter*>(ioParam);
  if (pane == nullptr || painter == nullptr) return;
  const QColor color = mAppearanceColor == kWindowBackground ? pane->palette().color(QPalette::Window)
                                                             : CAppearance::Get().Color(mAppearanceColor);
  painter->fillRect(pane->rect(), color);
}

// LColorEraseAttachment

LColorEraseAttachment::LColorEraseAttachment(const QColor& inColor) : LAttachment(kDrawMessage, true), mColor(inColor) {}

LColorEraseAttachment::LColorEraseAttachment(const LLayoutItem& inItem) : LAttachment(kDrawMessage, true) {
  const QJsonArray rgb = inItem.Array("rgb");
  if (rgb.size() != 3) inItem.Bad("rgb");
  for (const QJsonValue& channel : rgb) {
    if (!channel.isDouble() || channel.toDouble() < 0 || channel.toDouble() > 0xFFFF) inItem.Bad("rgb");
  }
  mColor = CAppearance::FromRGB16(static_cast<std::uint16_t>(rgb[0].toInt()), static_cast<std::uint16_t>(rgb[1].toInt()),
                                  static_cast<std::uint16_t>(rgb[2].toInt()));
}

void LColorEraseAttachment::ExecuteSelf(MessageT, void* ioParam) {
  LPane* pane = HostPane(GetOwnerHost());
  if (pane != nullptr && ioParam != nullptr) static_cast<QPainter*>(ioParam)->fillRect(pane->rect(), mColor);
}

// LKeyScrollAttachment

LKeyScrollAttachment::LKeyScrollAttachment(int inStep) : LAttachment(kKeyPressMessage, true), mStep(std::max(1, inStep)) {}

LKeyScrollAttachment::LKeyScrollAttachment(const LLayoutItem& inItem)
    : LAttachment(kKeyPressMessage, true), mStep(std::max(1, inItem.Int("step", 16))) {}

void LKeyScrollAttachment::ExecuteSelf(MessageT, void* ioParam) {
  auto* view = dynamic_cast<LView*>(GetOwnerHost());
  const auto* key = static_cast<const SKeyPress*>(ioParam);
  if (view == nullptr || key == nullptr) return;
  const int page = std::max(mStep, view->height() - mStep);
  const SDimension32 image = view->GetImageSize();
  const SPoint32 at = view->GetScrollPosition();
  switch (key->charCode) {
    case kLeftArrowChar: view->ScrollPinnedImageBy(-mStep, 0, true); break;
    case kRightArrowChar: view->ScrollPinnedImageBy(mStep, 0, true); break;
    case kUpArrowChar: view->ScrollPinnedImageBy(0, -mStep, true); break;
    case kDownArrowChar: view->ScrollPinnedImageBy(0, mStep, true); break;
    case kPageUpChar: view->ScrollPinnedImageBy(0, -page, true); break;
    case kPageDownChar: view->ScrollPinnedImageBy(0, page, true); break;
    case kHomeChar: view->ScrollPinnedImageBy(-at.h, -at.v, true); break;
    case kEndChar: view->ScrollPinnedImageBy(0, image.height - at.v, true); break;
    default: return;
  }
  SetExecuteHost(false);
}

// LUndoer

LUndoer::LUndoer() : LAttachment(kAnyMessage, true) {}
LUndoer::LUndoer(const LLayoutItem&) : LAttachment(kAnyMessage, true) {}

void LUndoer::ExecuteSelf(MessageT inMessage, void* ioParam) {
  switch (inMessage) {
    case kPostActionMessage:
      // The new action replaces the last; it has been done already.
      mAction.reset(static_cast<LAction*>(ioParam));
      mUndone = false;
      SetExecuteHost(false);
      break;
    case kCommandStatusMessage: {
      auto* query = static_cast<SCommandStatusQuery*>(ioParam);
      if (query == nullptr || query->command != kCmdUndo || query->status == nullptr) return;
      query->status->enabled = static_cast<bool>(mAction);
      query->status->name = !mAction ? QStringLiteral("Can't Undo")
                                     : (mUndone ? QStringLiteral("Redo ") : QStringLiteral("Undo ")) + mAction->Name();
      SetExecuteHost(false);
      break;
    }
    case kObeyCommandMessage: {
      auto* query = static_cast<SCommandStatusQuery*>(ioParam);
      if (query == nullptr || query->command != kCmdUndo || !mAction) return;
      if (mUndone) {
        mAction->Redo();
      } else {
        mAction->Undo();
      }
      mUndone = !mUndone;
      SetExecuteHost(false);
      break;
    }
    default:
      break;
  }
}
