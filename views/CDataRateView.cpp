#include "views/CDataRateView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QImage>
#include <QPainter>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/StDrawingContext.h"

// CDataRatePlot ----------------------------------------------------------------------------

void CDataRatePlot::Reset(std::int32_t inMode) {
  mScale = 1.0f;
  mBase = 0;
  mSpacing = inMode == 1 ? 8400 : kDataRateWindow;
}

std::int32_t CDataRatePlot::OneSecondRate(const TArray<SDataInfo>& inSamples, std::int64_t inIndex) {
  if (inIndex < 1) return 0;
  std::int64_t size = 0, duration = 0;
  for (std::int64_t i = std::min<std::int64_t>(inIndex, inSamples.GetCount()); i >= 1; --i) {
    const SDataInfo& sample = inSamples[ArrayIndex(i)];
    size += sample.size;
    duration += sample.duration;
    if (duration >= kDataRateWindow) break;
  }
  return std::int32_t(std::min<std::int64_t>(size, 0x7FFFFFFF));
}

SDataRateLayout CDataRatePlot::Compute(const TArray<SDataInfo>& inSamples, int inPlotWidth, int inPlotHeight) {
  SDataRateLayout layout;
  const std::int64_t total = inSamples.GetCount();
  std::int64_t n = std::max(inPlotWidth, 0) / kDataRatePixelsPerSample;
  // The newest n samples; all of them from the left edge when fewer fit.
  std::int64_t first = total - n + 1;
  if (first < 1) {
    first = 1;
    n = total;
  }
  layout.first = ArrayIndex(first);
  layout.count = std::int32_t(n);

  std::int64_t low = 100000, high = 0;
  for (std::int64_t i = first; i < first + n; ++i) {
    low = std::min<std::int64_t>(low, inSamples[ArrayIndex(i)].size);
    high = std::max<std::int64_t>(high, inSamples[ArrayIndex(i)].size);
  }
  std::int64_t peak = 0;
  const std::int64_t stride = std::max<std::int64_t>(n / 8, 1);
  for (std::int64_t i = first; i < first + n; i += stride) peak = std::max<std::int64_t>(peak, OneSecondRate(inSamples, i));
  if (n > 0) peak = std::max<std::int64_t>(peak, OneSecondRate(inSamples, first + n - 1));

  std::int64_t base = low;
  const std::int64_t margin = (high - base) / 10;
  base -= margin;
  high += margin;
  if (high < peak / 10) high = peak / 10;
  std::int64_t step = 10240;
  while ((high - base) / step > 5) step *= 10;
  high = ((high + step) / step) * step;
  base = ((base - step) / step) * step;
  if (base < 0) base = 0;

  const float scale = high > base ? float(inPlotHeight) / float(high - base) : mScale;
  if (scale > mScale * kDataRateHysteresis || scale < mScale / kDataRateHysteresis) mScale = scale;
  mBase = std::int32_t(base);
  layout.base = mBase;
  layout.max = std::int32_t(std::min<std::int64_t>(high, 0x7FFFFFFF));
  layout.step = std::int32_t(std::min<std::int64_t>(step, 0x7FFFFFFF));
  layout.peakRate = std::int32_t(peak);
  layout.scale = mScale;
  return layout;
}

std::vector<std::int32_t> CDataRatePlot::KilobyteMarks(const SDataRateLayout& inLayout) {
  std::vector<std::int32_t> marks;
  const std::int64_t step = inLayout.step;
  for (std::int64_t v = ((inLayout.base + step) / step) * step; v <= inLayout.max; v += step) marks.push_back(std::int32_t(v));
  return marks;
}

std::vector<STimeMark> CDataRatePlot::TimeMarks(const TArray<SDataInfo>& inSamples, const SDataRateLayout& inLayout) {
  std::vector<STimeMark> marks;
  std::int64_t time = 0;
  for (ArrayIndex i = 1; i < inLayout.first && i <= inSamples.GetCount(); ++i) time += inSamples[i].duration;
  std::int64_t lastMark = (time / mSpacing) * mSpacing;
  int lastOffset = -40;
  for (std::int32_t k = 0; k < inLayout.count; ++k) {
    time += inSamples[inLayout.first + ArrayIndex(k)].duration;
    if (time - lastMark < mSpacing) continue;
    const int offset = k * kDataRatePixelsPerSample;
    if (offset - lastOffset < 40) {
      mSpacing += kDataRateWindow;
      continue;
    }
    lastOffset = offset;
    lastMark = (time / mSpacing) * mSpacing;
    marks.push_back({offset, std::int32_t(std::min<std::int64_t>(lastMark, 0x7FFFFFFF))});
  }
  return marks;
}

std::string CDataRatePlot::FormatTime(std::int32_t inTime) {
  const std::int32_t seconds = inTime / 600;
  const std::int32_t hours = seconds / 3600, minutes = (seconds / 60) % 60, rest = seconds % 60;
  char text[32];
  if (hours != 0) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(hours), int(minutes), int(rest));
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", int(minutes), int(rest));
  }
  return text;
}

int CDataRatePlot::Height(std::int64_t inValue, const SDataRateLayout& inLayout) const {
  return int(std::lround(double(inValue - inLayout.base) * double(inLayout.scale)));
}

// CDataRateView ----------------------------------------------------------------------------

CDataRateView::CDataRateView(const LLayoutItem& inItem) : LView(inItem) {}

CDataRateView::CDataRateView(PaneIDT inPaneID, QWidget* inSuperView) : LView(inPaneID, inSuperView) {}

void CDataRateView::RegisterClass() { URegistrar::Register<CDataRateView>(tav::FourCC("Drat")); }

void CDataRateView::SetMode(std::int32_t inMode) {
  mPlot.Reset(inMode);
  mMode = inMode;
  Refresh();
}

void CDataRateView::AddVideoSample(std::int32_t inSize, std::int32_t inDuration, bool inKeyFrame) {
  mVideoSamples.AddItem(SDataInfo{inSize, inDuration, inKeyFrame});
  Draw();
}

void CDataRateView::AddSoundSample(std::int32_t inSize, std::int32_t inDuration) {
  mSoundSamples.AddItem(SDataInfo{inSize, inDuration, false});
  Draw();
}

QImage CDataRateView::Render() {
  const QRect frame = CalcLocalFrameRect();
  QImage image(frame.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  const CAppearance& look = CAppearance::Get();
  StDrawingContext context(image);
  QPainter& painter = *context.Painter();
  painter.translate(-frame.topLeft());
  painter.fillRect(frame, look.Color(25));
  context.SelectFont(SFontSpec{EFontChoice::Arial, 8});

  const QRect plot(QPoint(frame.left() + kDataRateLeftMargin, frame.top()),
                   QPoint(frame.right(), frame.bottom() - kDataRateBottomMargin));
  const int plotLeft = plot.left(), plotBottom = frame.bottom() + 1 - kDataRateBottomMargin;
  const TArray<SDataInfo>& samples = mMode == 1 ? mSoundSamples : mVideoSamples;
  const SDataRateLayout layout = mPlot.Compute(samples, plot.width(), plotBottom - plot.top());
  const QColor black(0, 0, 0), grid = look.Color(2);

  painter.setPen(QPen(black, 1));
  painter.drawLine(frame.left() + 31, frame.top(), frame.left() + 31, frame.bottom() + 1 - 16);
  painter.drawLine(frame.left() + 28, frame.bottom() + 1 - 20, frame.right(), frame.bottom() + 1 - 20);

  for (const std::int32_t value : CDataRatePlot::KilobyteMarks(layout)) {
    const int y = plotBottom - mPlot.Height(value, layout);
    painter.setPen(QPen(grid, 1));
    painter.drawLine(plotLeft, y, frame.right(), y);
    painter.setPen(QPen(black, 1));
    painter.drawLine(frame.left() + 31 - 4, y, frame.left() + 31, y);
    painter.drawText(QPoint(frame.left() + 4, y), QString::number(value / 1024));
  }

  for (const STimeMark& mark : mPlot.TimeMarks(samples, layout)) {
    const int x = plotLeft + mark.offset;
    painter.setPen(QPen(grid, 1));
    painter.drawLine(x, plot.top(), x, plotBottom);
    painter.setPen(QPen(black, 1));
    painter.drawLine(x, plotBottom, x, plotBottom + 4);
    int textX = x - 4;
    if (mark.time > 6000) textX -= 8;
    if (mark.time > 60000) textX -= 8;
    painter.drawText(QPoint(textX, plotBottom + 4 + 12), QString::fromStdString(CDataRatePlot::FormatTime(mark.time)));
  }

  const QColor red = CAppearance::FromRGB16(0xFFFF, 0, 0), bars = look.Color(9);
  for (std::int32_t k = 0; k < layout.count; ++k) {
    const SDataInfo& sample = samples[layout.first + ArrayIndex(k)];
    const int x = plotLeft + k * kDataRatePixelsPerSample;
    painter.setPen(QPen(sample.keyFrame ? red : bars, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(x, plotBottom, x, plotBottom - mPlot.Height(sample.size, layout));
  }

  painter.setPen(QPen(QColor(0, 0xFF, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  QPolygon line;
  for (std::int32_t k = 0; k < layout.count; ++k) {
    const std::int64_t rate = CDataRatePlot::OneSecondRate(samples, std::int64_t(layout.first) + k);
    line << QPoint(plotLeft + k * kDataRatePixelsPerSample, plotBottom - mPlot.Height(rate / 10, layout));
  }
  if (line.size() > 1) painter.drawPolyline(line);
  painter.setPen(QPen(black, 1));
  return image;
}

void CDataRateView::DrawSelf() {
  // One copy to the screen: the graph never shows half drawn.
  const QImage image = Render();
  if (QPainter* painter = ActivePainter()) painter->drawImage(CalcLocalFrameRect().topLeft(), image);
}
