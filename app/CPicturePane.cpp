#include "app/CPicturePane.h"

#include <QPainter>

#include "framework/widgets/LLayout.h"
#include "platform/ui/ResourceFile.h"

CPicturePane::CPicturePane(const LLayoutItem& inItem)
    : LPane(inItem), mPicture(tav::ui::GetPicture(static_cast<std::int16_t>(inItem.Int("picture", 0)))) {}

void CPicturePane::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (!painter || mPicture.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize fitted = mPicture.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter->drawImage(target, mPicture);
}
