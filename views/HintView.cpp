#include "views/HintView.h"

#include <QFontMetrics>
#include <QPainter>

#include "views/HintTiming.h"

CHintView::CHintView(QWidget* inWindow) : LView(kHintViewID, inWindow) {
  // Never the pane under the mouse: the tracker looks through it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  Hide();
}

std::int16_t CHintView::PointerHeight() {
  static const std::int16_t height = [] {
    // X cursor themes announce their size here; nothing else reports it.
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
    return static_cast<std::int16_t>(ok && size > 0 && size < 256 ? size : 16);
  }();
  return height;
}

QFont CHintView::HintFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

void CHintView::ShowHint(const QString& inText, QPoint inMouse) {
  mText = inText;
  const int textWidth = QFontMetrics(HintFont()).horizontalAdvance(mText);
  QWidget* window = parentWidget();
  const QSize area = window ? window->size() : QSize();
  const tav::Rect frame{0, 0, static_cast<std::int16_t>(area.height()), static_cast<std::int16_t>(area.width())};
  const tav::Rect place = tavrel::PlaceHint(
      tav::Point{static_cast<std::int16_t>(inMouse.y()), static_cast<std::int16_t>(inMouse.x())}, PointerHeight(),
      static_cast<std::int16_t>(std::min(textWidth, 30000)), frame);
  setGeometry(place.left, place.top, place.right - place.left, place.bottom - place.top);
  raise();
  Show();
  Draw();
}

void CHintView::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (!painter) return;
  const QRect frame = CalcLocalFrameRect();
  painter->fillRect(frame, QColor(0xFF, 0xFF, 0xDE));
  painter->setPen(Qt::black);
  painter->drawRect(frame.adjusted(0, 0, -1, -1));
  painter->setFont(HintFont());
  painter->drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, mText);
}
