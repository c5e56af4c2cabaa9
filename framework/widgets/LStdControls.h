// The framework's concrete controls, each over the Qt widget that does the same job.
// Values of choices (popup menu, tabs) count from 1; 0 means none.
#pragma once

#include <QStringList>

#include "framework/widgets/LCommander.h"
#include "framework/widgets/LControl.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabBar;

// 'push': broadcasts its message with its value when clicked. "default": Return clicks it.
class LPushButton : public LControl {
 public:
  LPushButton(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, MessageT inMessage = 0);
  explicit LPushButton(const LLayoutItem& inItem);
  void SetDefaultButton(bool inDefault);
  bool IsDefaultButton() const { return mDefault; }
  // Clicks visibly and broadcasts.
  void SimulateHotSpotClick() override;

 protected:
  void DescriptorChanged() override;
  void EnableSelf() override;

 private:
  void Build();
  QPushButton* mButton = nullptr;
  bool mDefault = false;
};

// 'cbox': 0 off, 1 on.
class LCheckBox : public LControl {
 public:
  LCheckBox(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, std::int32_t inValue = 0);
  explicit LCheckBox(const LLayoutItem& inItem);
  void SimulateHotSpotClick() override { SetValue(mValue == 0 ? 1 : 0); }

 protected:
  void ValueChanged() override;
  void DescriptorChanged() override;

 private:
  void Build();
  QCheckBox* mBox = nullptr;
};

// 'cbgb': a group box whose title is a check box; its subpanes are enabled only while it is on.
class LCheckBoxGroupBox : public LControl {
 public:
  LCheckBoxGroupBox(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, std::int32_t inValue = 0);
  explicit LCheckBoxGroupBox(const LLayoutItem& inItem);
  void SimulateHotSpotClick() override { SetValue(mValue == 0 ? 1 : 0); }

 protected:
  void ValueChanged() override;
  void DescriptorChanged() override;
  void DrawSelf() override;
  void FinishCreateSelf() override;
  void resizeEvent(QResizeEvent* inEvent) override;

 private:
  void Build();
  void EnableSubPanes();
  QCheckBox* mBox = nullptr;
};

// 'edit': a one-line text field, the target while it has the keyboard focus. With
// "numbers" it takes digits only (and a leading minus when the range allows) and its value
// is the number shown; it broadcasts when editing ends with a changed number.
// Attributes: "text", "maxChars", "numbers".
class LEditField : public LControl, public LCommander {
 public:
  LEditField(PaneIDT inPaneID, QWidget* inSuperView, bool inNumbers, LCommander* inSuper = nullptr);
  explicit LEditField(const LLayoutItem& inItem);

  QString GetDescriptor() const override;
  bool IsNumberField() const { return mNumbers; }
  void SelectAll();

 protected:
  void ValueChanged() override;
  void DescriptorChanged() override;
  void BeTarget() override;
  void EnableSelf() override {}

 private:
  void Build(int inMaxChars);
  void EditingFinished();
  QLineEdit* mEdit = nullptr;
  bool mNumbers = false;
  QString mBroadcastText;  // what the text field last said, so an unchanged field is quiet
};

// 'stxt': text that the program sets, in an appearance text style.
// Attributes: "text", "align" ("left", "center", "right"), "textStyle", "bold", "size", "wrap".
class LStaticText : public LControl {
 public:
  LStaticText(PaneIDT inPaneID, QWidget* inSuperView, const QString& inText);
  explicit LStaticText(const LLayoutItem& inItem);
  QLabel* Label() const { return mLabel; }

 protected:
  void DescriptorChanged() override;

 private:
  QLabel* mLabel = nullptr;
};

// 'popu': a popup menu of items; "items": ["...", ...], "value" the chosen item.
class LPopupButton : public LControl {
 public:
  LPopupButton(PaneIDT inPaneID, QWidget* inSuperView, const QStringList& inItems);
  explicit LPopupButton(const LLayoutItem& inItem);
  int CountItems() const;
  QString GetItemText(int inItem) const;
  void AppendItem(const QString& inText);
  void RemoveAllItems();

 protected:
  void ValueChanged() override;

 private:
  void Build(const QStringList& inItems);
  QComboBox* mCombo = nullptr;
};

// 'slid': a slider over "min".."max"; vertical when the frame is taller than wide.
class LSlider : public LControl {
 public:
  LSlider(PaneIDT inPaneID, QWidget* inSuperView, std::int32_t inMin, std::int32_t inMax, std::int32_t inValue);
  explicit LSlider(const LLayoutItem& inItem);
  void SetMinValue(std::int32_t inMin) override;
  void SetMaxValue(std::int32_t inMax) override;

 protected:
  void ValueChanged() override;

 private:
  void Build();
  QSlider* mSlider = nullptr;
};

// 'prog': a progress bar over "min".."max"; "indeterminate" shows activity without a value.
class LProgressBar : public LControl {
 public:
  LProgressBar(PaneIDT inPaneID, QWidget* inSuperView, std::int32_t inMin, std::int32_t inMax);
  explicit LProgressBar(const LLayoutItem& inItem);
  void SetIndeterminate(bool inIndeterminate);
  bool IsIndeterminate() const { return mIndeterminate; }
  void SetMinValue(std::int32_t inMin) override;
  void SetMaxValue(std::int32_t inMax) override;

 protected:
  void ValueChanged() override;

 private:
  void Build();
  QProgressBar* mBar = nullptr;
  bool mIndeterminate = false;
};

// 'tabs': a row of tabs; "tabs": ["Source", ...]; the value is the chosen tab.
class LTabsControl : public LControl {
 public:
  LTabsControl(PaneIDT inPaneID, QWidget* inSuperView, const QStringList& inTitles);
  explicit LTabsControl(const LLayoutItem& inItem);
  int CountTabs() const;
  QString GetTabTitle(int inTab) const;

 protected:
  void ValueChanged() override;

 private:
  void Build(const QStringList& inTitles);
  QTabBar* mTabs = nullptr;
};
