#include "framework/widgets/LControl.h"

#include <algorithm>

#include <QResizeEvent>

#include "framework/widgets/LLayout.h"

LControl::LControl(PaneIDT inPaneID, QWidget* inSuperView, std::int32_t inValue, std::int32_t inMin,
                   std::int32_t inMax)
    : LPane(inPaneID, inSuperView), mMinValue(inMin), mMaxValue(std::max(inMin, inMax)), mValueMessage(inPaneID) {
  mValue = std::clamp(inValue, mMinValue, mMaxValue);
}

LControl::LControl(const LLayoutItem& inItem)
    : LPane(inItem),
      mMinValue(inItem.Int("min", std::numeric_limits<std::int32_t>::min())),
      mMaxValue(inItem.Int("max", std::numeric_limits<std::int32_t>::max())),
      mValueMessage(inItem.Code("message", inItem.PaneID())),
      mDescriptor(inItem.String("title")) {
  if (mMaxValue < mMinValue) inItem.Bad("max");
  mValue = std::clamp(inItem.Int("value", 0), mMinValue, mMaxValue);
}

void LControl::SetValue(std::int32_t inValue) {
  const std::int32_t value = std::clamp(inValue, mMinValue, mMaxValue);
  if (value == mValue) return;
  mValue = value;
  ValueChanged();
  BroadcastValueMessage();
}

void LControl::SetMinValue(std::int32_t inMin) {
  mMinValue = inMin;
  mMaxValue = std::max(mMaxValue, inMin);
  if (mValue < inMin) SetValue(inMin);
}

void LControl::SetMaxValue(std::int32_t inMax) {
  mMaxValue = inMax;
  mMinValue = std::min(mMinValue, inMax);
  if (mValue > inMax) SetValue(inMax);
}

void LControl::SetDescriptor(const QString& inText) {
  mDescriptor = inText;
  DescriptorChanged();
}

void LControl::SimulateHotSpotClick() { BroadcastValueMessage(); }

void LControl::BroadcastValueMessage() {
  if (mValueMessage == 0) return;
  std::int32_t value = mValue;
  BroadcastMessage(mValueMessage, &value);
}

void LControl::SetContentWidget(QWidget* inWidget) {
  mContent = inWidget;
  if (mContent != nullptr) {
    mContent->setParent(this);
    mContent->setGeometry(rect());
  }
}

void LControl::resizeEvent(QResizeEvent* inEvent) {
  LPane::resizeEvent(inEvent);
  if (mContent != nullptr) mContent->setGeometry(rect());
}
