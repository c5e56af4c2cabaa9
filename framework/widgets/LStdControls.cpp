#include "framework/widgets/LStdControls.h"

#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LLayout.h"

namespace {

QStringList StringsOf(const LLayoutItem& inItem, const char* inKey) {
  QStringList result;
  for (const QJsonValue& value : inItem.Array(inKey)) {
    if (!value.isString()) inItem.Bad(inKey);
    result << value.toString();
  }
  return result;
}

}  // namespace

// LPushButton

LPushButton::LPushButton(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, MessageT inMessage)
    : LControl(inPaneID, inSuperView, 0) {
  mDescriptor = inTitle;
  if (inMessage != 0) mValueMessage = inMessage;
  Build();
}

LPushButton::LPushButton(const LLayoutItem& inItem) : LControl(inItem) {
  Build();
  SetDefaultButton(inItem.Bool("default", false));
}

void LPushButton::Build() {
  mButton = new QPushButton(mDescriptor, this);
  mButton->setAutoDefault(false);
  SetContentWidget(mButton);
  QObject::connect(mButton, &QPushButton::clicked, mButton, [this] { LEventGuard::Run([this] { BroadcastValueMessage(); }); });
}

void LPushButton::SetDefaultButton(bool inDefault) {
  mDefault = inDefault;
  mButton->setDefault(inDefault);
}

void LPushButton::SimulateHotSpotClick() {
  // Shown pressed for a moment without a click of its own (animateClick would send the
  // message a second time, a moment later); the message goes out once, now.
  if (isEnabled()) {
    mButton->setDown(true);
    QTimer::singleShot(100, mButton, [button = mButton] { button->setDown(false); });
  }
  BroadcastValueMessage();
}

void LPushButton::DescriptorChanged() { mButton->setText(mDescriptor); }
void LPushButton::EnableSelf() { mButton->update(); }

// LCheckBox

LCheckBox::LCheckBox(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, std::int32_t inValue)
    : LControl(inPaneID, inSuperView, inValue, 0, 1) {
  mDescriptor = inTitle;
  Build();
}

LCheckBox::LCheckBox(const LLayoutItem& inItem) : LControl(inItem) {
  mMinValue = 0;
  mMaxValue = 1;
  mValue = mValue != 0 ? 1 : 0;
  Build();
}

void LCheckBox::Build() {
  mBox = new QCheckBox(mDescriptor, this);
  mBox->setChecked(mValue != 0);
  SetContentWidget(mBox);
  QObject::connect(mBox, &QCheckBox::toggled, mBox, [this](bool inOn) { LEventGuard::Run([&] { SetValue(inOn ? 1 : 0); }); });
}

void LCheckBox::ValueChanged() {
  const QSignalBlocker block(mBox);
  mBox->setChecked(mValue != 0);
}

void LCheckBox::DescriptorChanged() { mBox->setText(mDescriptor); }

// LCheckBoxGroupBox

LCheckBoxGroupBox::LCheckBoxGroupBox(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, std::int32_t inValue)
    : LControl(inPaneID, inSuperView, inValue, 0, 1) {
  mDescriptor = inTitle;
  Build();
}

LCheckBoxGroupBox::LCheckBoxGroupBox(const LLayoutItem& inItem) : LControl(inItem) {
  mMinValue = 0;
  mMaxValue = 1;
  mValue = mValue != 0 ? 1 : 0;
  Build();
}

void LCheckBoxGroupBox::Build() {
  mBox = new QCheckBox(mDescriptor, this);
  mBox->setChecked(mValue != 0);
  mBox->move(8, 0);
  mBox->resize(mBox->sizeHint());
  QObject::connect(mBox, &QCheckBox::toggled, mBox, [this](bool inOn) { LEventGuard::Run([&] { SetValue(inOn ? 1 : 0); }); });
}

void LCheckBoxGroupBox::FinishCreateSelf() {
  mBox->raise();
  EnableSubPanes();
}

void LCheckBoxGroupBox::EnableSubPanes() {
  for (LPane* pane : SubPanesOf(this)) {
    if (mValue != 0) {
      pane->Enable();
    } else {
      pane->Disable();
    }
  }
}

void LCheckBoxGroupBox::ValueChanged() {
  {
    const QSignalBlocker block(mBox);
    mBox->setChecked(mValue != 0);
  }
  EnableSubPanes();
}

void LCheckBoxGroupBox::DescriptorChanged() {
  mBox->setText(mDescriptor);
  mBox->resize(mBox->sizeHint());
}

void LCheckBoxGroupBox::resizeEvent(QResizeEvent* inEvent) {
  LControl::resizeEvent(inEvent);
  mBox->resize(std::min(mBox->sizeHint().width(), std::max(0, width() - 16)), mBox->sizeHint().height());
}

void LCheckBoxGroupBox::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (painter == nullptr) return;
  QStyleOptionFrame frame;
  frame.initFrom(this);
  const int top = mBox->height() / 2;
  frame.rect = rect().adjusted(0, top, 0, 0);
  frame.features = QStyleOptionFrame::None;
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, painter, this);
  // The title sits on the frame's top line.
  painter->fillRect(mBox->geometry().adjusted(-3, 0, 3, 0), palette().window());
}

// LEditField

LEditField::LEditField(PaneIDT inPaneID, QWidget* inSuperView, bool inNumbers, LCommander* inSuper)
    : LControl(inPaneID, inSuperView, 0), LCommander(inSuper), mNumbers(inNumbers) {
  Build(255);
}

LEditField::LEditField(const LLayoutItem& inItem)
    : LControl(inItem), LCommander(inItem.SuperCommander()), mNumbers(inItem.Bool("numbers", false)) {
  if (inItem.Has("text")) mDescriptor = inItem.String("text");
  Build(inItem.Int("maxChars", 255));
}

void LEditField::Build(int inMaxChars) {
  mEdit = new QLineEdit(this);
  mEdit->setMaxLength(std::max(1, inMaxChars));
  if (mNumbers) {
    // Digits only; the range is applied when editing ends, so a number out of range becomes
    // the nearest allowed one instead of leaving the field showing what it does not hold.
    const QString pattern = mMinValue < 0 ? QStringLiteral("-?\\d{0,10}") : QStringLiteral("\\d{0,10}");
    mEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), mEdit));
    mEdit->setAlignment(Qt::AlignRight);
    mEdit->setText(QString::number(mValue));
  } else {
    mEdit->setText(mDescriptor);
    mBroadcastText = mDescriptor;
  }
  SetContentWidget(mEdit);
  setFocusProxy(mEdit);
  QObject::connect(mEdit, &QLineEdit::editingFinished, mEdit, [this] { LEventGuard::Run([this] { EditingFinished(); }); });
  QObject::connect(mEdit, &QLineEdit::textEdited, mEdit, [this](const QString& inText) {
    if (!mNumbers) mDescriptor = inText;
  });
}

void LEditField::EditingFinished() {
  if (!mNumbers) {
    // Leaving the field unchanged says nothing.
    if (mEdit->text() == mBroadcastText) return;
    mDescriptor = mEdit->text();
    mBroadcastText = mDescriptor;
    BroadcastValueMessage();
    return;
  }
  bool ok = false;
  const qlonglong number = mEdit->text().toLongLong(&ok);
  if (!ok) {
    // Nothing sensible typed: show the value the field still has.
    ValueChanged();
    return;
  }
  SetValue(static_cast<std::int32_t>(std::clamp<qlonglong>(number, mMinValue, mMaxValue)));
  ValueChanged();
}

QString LEditField::GetDescriptor() const { return mEdit->text(); }

void LEditField::SelectAll() { mEdit->selectAll(); }

void LEditField::ValueChanged() {
  if (!mNumbers) return;
  const QSignalBlocker block(mEdit);
  const QString text = QString::number(mValue);
  if (mEdit->text() != text) mEdit->setText(text);
}

void LEditField::DescriptorChanged() {
  const QSignalBlocker block(mEdit);
  mEdit->setText(mDescriptor);
  mBroadcastText = mDescriptor;
  if (mNumbers) {
    bool ok = false;
    const int number = mDescriptor.toInt(&ok);
    if (ok) mValue = std::clamp(number, mMinValue, mMaxValue);
  }
}

void LEditField::BeTarget() {
  if (!mEdit->hasFocus()) mEdit->setFocus(Qt::OtherFocusReason);
}

// LStaticText

namespace {

Qt::Alignment AlignmentOf(const QString& inName) {
  if (inName == QLatin1String("center")) return Qt::AlignHCenter | Qt::AlignVCenter;
  if (inName == QLatin1String("right")) return Qt::AlignRight | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

LStaticText::LStaticText(PaneIDT inPaneID, QWidget* inSuperView, const QString& inText)
    : LControl(inPaneID, inSuperView, 0) {
  mDescriptor = inText;
  mLabel = new QLabel(inText, this);
  mLabel->setTextFormat(Qt::PlainText);
  SetContentWidget(mLabel);
}

LStaticText::LStaticText(const LLayoutItem& inItem) : LControl(inItem) {
  if (inItem.Has("text")) mDescriptor = inItem.String("text");
  mLabel = new QLabel(mDescriptor, this);
  mLabel->setTextFormat(Qt::PlainText);
  mLabel->setAlignment(AlignmentOf(inItem.String("align")));
  mLabel->setWordWrap(inItem.Bool("wrap", false));
  if (inItem.Has("textStyle")) {
    mLabel->setFont(CAppearance::Get().TextStyleFont(inItem.Int("textStyle", 0)));
    QPalette palette = mLabel->palette();
    palette.setColor(QPalette::WindowText, CAppearance::Get().TextStyleColor(inItem.Int("textStyle", 0)));
    mLabel->setPalette(palette);
  }
  QFont font = mLabel->font();
  if (inItem.Has("size")) font.setPointSize(std::max(1, inItem.Int("size", 9)));
  if (inItem.Bool("bold", false)) font.setBold(true);
  mLabel->setFont(font);
  SetContentWidget(mLabel);
}

void LStaticText::DescriptorChanged() { mLabel->setText(mDescriptor); }

// LPopupButton

LPopupButton::LPopupButton(PaneIDT inPaneID, QWidget* inSuperView, const QStringList& inItems)
    : LControl(inPaneID, inSuperView, inItems.isEmpty() ? 0 : 1, 0, static_cast<std::int32_t>(inItems.size())) {
  Build(inItems);
}

LPopupButton::LPopupButton(const LLayoutItem& inItem) : LControl(inItem) {
  const QStringList items = StringsOf(inItem, "items");
  mMinValue = 0;
  mMaxValue = static_cast<std::int32_t>(items.size());
  mValue = std::clamp(inItem.Int("value", items.isEmpty() ? 0 : 1), 0, mMaxValue);
  Build(items);
}

void LPopupButton::Build(const QStringList& inItems) {
  mCombo = new QComboBox(this);
  mCombo->addItems(inItems);
  mCombo->setCurrentIndex(mValue - 1);
  SetContentWidget(mCombo);
  QObject::connect(mCombo, &QComboBox::currentIndexChanged, mCombo,
                   [this](int inIndex) { LEventGuard::Run([&] { SetValue(inIndex + 1); }); });
}

int LPopupButton::CountItems() const { return mCombo->count(); }
QString LPopupButton::GetItemText(int inItem) const { return mCombo->itemText(inItem - 1); }

void LPopupButton::AppendItem(const QString& inText) {
  const QSignalBlocker block(mCombo);
  mCombo->addItem(inText);
  mMaxValue = mCombo->count();
  if (mValue == 0) mCombo->setCurrentIndex(-1);
}

void LPopupButton::RemoveAllItems() {
  {
    const QSignalBlocker block(mCombo);
    mCombo->clear();
  }
  mMaxValue = 0;
  SetValue(0);
}

void LPopupButton::ValueChanged() {
  const QSignalBlocker block(mCombo);
  mCombo->setCurrentIndex(mValue - 1);
}

// LSlider

LSlider::LSlider(PaneIDT inPaneID, QWidget* inSuperView, std::int32_t inMin, std::int32_t inMax, std::int32_t inValue)
    : LControl(inPaneID, inSuperView, inValue, inMin, inMax) {
  Build();
}

LSlider::LSlider(const LLayoutItem& inItem) : LControl(inItem) {
  if (!inItem.Has("min")) mMinValue = 0;
  if (!inItem.Has("max")) mMaxValue = 100;
  mValue = std::clamp(mValue, mMinValue, mMaxValue);
  Build();
}

void LSlider::Build() {
  mSlider = new QSlider(width() >= height() ? Qt::Horizontal : Qt::Vertical, this);
  mSlider->setRange(mMinValue, mMaxValue);
  mSlider->setValue(mValue);
  SetContentWidget(mSlider);
  QObject::connect(mSlider, &QSlider::valueChanged, mSlider, [this](int inValue) { LEventGuard::Run([&] { SetValue(inValue); }); });
}

void LSlider::SetMinValue(std::int32_t inMin) {
  LControl::SetMinValue(inMin);
  const QSignalBlocker block(mSlider);
  mSlider->setRange(mMinValue, mMaxValue);
}

void LSlider::SetMaxValue(std::int32_t inMax) {
  LControl::SetMaxValue(inMax);
  const QSignalBlocker block(mSlider);
  mSlider->setRange(mMinValue, mMaxValue);
}

void LSlider::ValueChanged() {
  const QSignalBlocker block(mSlider);
  mSlider->setValue(mValue);
}

// LProgressBar

LProgressBar::LProgressBar(PaneIDT inPaneID, QWidget* inSuperView, std::int32_t inMin, std::int32_t inMax)
    : LControl(inPaneID, inSuperView, inMin, inMin, inMax) {
  Build();
}

LProgressBar::LProgressBar(const LLayoutItem& inItem) : LControl(inItem) {
  if (!inItem.Has("min")) mMinValue = 0;
  if (!inItem.Has("max")) mMaxValue = 100;
  mValue = std::clamp(mValue, mMinValue, mMaxValue);
  Build();
  SetIndeterminate(inItem.Bool("indeterminate", false));
}

void LProgressBar::Build() {
  mBar = new QProgressBar(this);
  mBar->setTextVisible(false);
  mBar->setRange(mMinValue, mMaxValue);
  mBar->setValue(mValue);
  SetContentWidget(mBar);
}

void LProgressBar::SetIndeterminate(bool inIndeterminate) {
  mIndeterminate = inIndeterminate;
  // A range of 0..0 is Qt's busy indicator.
  if (inIndeterminate) {
    mBar->setRange(0, 0);
  } else {
    mBar->setRange(mMinValue, mMaxValue);
    mBar->setValue(mValue);
  }
}

void LProgressBar::SetMinValue(std::int32_t inMin) {
  LControl::SetMinValue(inMin);
  SetIndeterminate(mIndeterminate);
}

void LProgressBar::SetMaxValue(std::int32_t inMax) {
  LControl::SetMaxValue(inMax);
  SetIndeterminate(mIndeterminate);
}

void LProgressBar::ValueChanged() {
  if (!mIndeterminate) mBar->setValue(mValue);
}

// LTabsControl

LTabsControl::LTabsControl(PaneIDT inPaneID, QWidget* inSuperView, const QStringList& inTitles)
    : LControl(inPaneID, inSuperView, inTitles.isEmpty() ? 0 : 1, 0, static_cast<std::int32_t>(inTitles.size())) {
  Build(inTitles);
}

LTabsControl::LTabsControl(const LLayoutItem& inItem) : LControl(inItem) {
  const QStringList titles = StringsOf(inItem, "tabs");
  mMinValue = 0;
  mMaxValue = static_cast<std::int32_t>(titles.size());
  mValue = std::clamp(inItem.Int("value", titles.isEmpty() ? 0 : 1), 0, mMaxValue);
  Build(titles);
}

void LTabsControl::Build(const QStringList& inTitles) {
  mTabs = new QTabBar(this);
  mTabs->setDrawBase(true);
  mTabs->setExpanding(false);
  for (const QString& title : inTitles) mTabs->addTab(title);
  mTabs->setCurrentIndex(mValue - 1);
  SetContentWidget(mTabs);
  QObject::connect(mTabs, &QTabBar::currentChanged, mTabs, [this](int inIndex) { LEventGuard::Run([&] { SetValue(inIndex + 1); }); });
}

int LTabsControl::CountTabs() const { return mTabs->count(); }
QString LTabsControl::GetTabTitle(int inTab) const { return mTabs->tabText(inTab - 1); }

void LTabsControl::ValueChanged() {
  const QSignalBlocker block(mTabs);
  mTabs->setCurrentIndex(mValue - 1);
}
