// Controls: panes with a 32-bit value. A change of value broadcasts the control's value
// message (its pane id unless the layout names another) with a pointer to the new value,
// unless broadcasting is off for that change (StStopBroadcasting). The concrete controls
// wrap a Qt widget, which does the drawing and the tracking.
#pragma once

#include <limits>

#include <QString>

#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LPane.h"

// Messages of dialog buttons.
inline constexpr MessageT kOKMessage = 900;
inline constexpr MessageT kCancelMessage = 901;

class LControl : public LPane, public LBroadcaster {
 public:
  explicit LControl(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr, std::int32_t inValue = 0,
                    std::int32_t inMin = std::numeric_limits<std::int32_t>::min(),
                    std::int32_t inMax = std::numeric_limits<std::int32_t>::max());
  // Layout attributes: "value", "min", "max", "message", "title".
  explicit LControl(const LLayoutItem& inItem);

  std::int32_t GetValue() const { return mValue; }
  // Clamped to the range; broadcasts only when the value changes.
  virtual void SetValue(std::int32_t inValue);
  std::int32_t GetMinValue() const { return mMinValue; }
  std::int32_t GetMaxValue() const { return mMaxValue; }
  virtual void SetMinValue(std::int32_t inMin);
  virtual void SetMaxValue(std::int32_t inMax);

  MessageT GetValueMessage() const { return mValueMessage; }
  void SetValueMessage(MessageT inMessage) { mValueMessage = inMessage; }

  // The control's text: a title, or the contents of a text field.
  virtual QString GetDescriptor() const { return mDescriptor; }
  virtual void SetDescriptor(const QString& inText);

  // Broadcasts as a click on the control would.
  virtual void SimulateHotSpotClick();
  void BroadcastValueMessage();

 protected:
  // Show mValue (or mDescriptor) in the Qt widget, without its signals echoing back.
  virtual void ValueChanged() {}
  virtual void DescriptorChanged() {}
  // The Qt widget that fills the control.
  void SetContentWidget(QWidget* inWidget);
  QWidget* ContentWidget() const { return mContent; }
  void resizeEvent(QResizeEvent* inEvent) override;

  std::int32_t mValue = 0;
  std::int32_t mMinValue;
  std::int32_t mMaxValue;
  MessageT mValueMessage;
  QString mDescriptor;

 private:
  QWidget* mContent = nullptr;
};
