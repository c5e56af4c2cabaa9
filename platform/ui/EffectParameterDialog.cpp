#include "platform/ui/EffectParameterDialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/client/Platform.h"
#include "platform/ui/DialogSession.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/Modal.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"
#include "tav/Errors.h"

namespace tav::ui {
namespace {

constexpr QSize kPreviewSize(240, 180);
constexpr double kFixedOne = 65536.0;

std::vector<unsigned char> AtomBytes(AtomContainer inContainer, Atom inAtom) {
  std::int32_t size = 0;
  Ptr data = nullptr;
  if (!inAtom || GetAtomDataPtr(inContainer, inAtom, &size, &data) != err::kNoErr || size <= 0 || !data) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  return {bytes, bytes + size};
}

std::vector<unsigned char> ChildBytes(AtomContainer inContainer, Atom inParent, AtomType inType, AtomID inID = 1) {
  return AtomBytes(inContainer, FindChildByID(inContainer, inParent, inType, inID, nullptr));
}

std::int32_t Read32(const std::vector<unsigned char>& inBytes, std::size_t inOffset = 0) {
  if (inBytes.size() < inOffset + 4) return 0;
  return std::int32_t(bigendian::Read32(inBytes.data() + inOffset));
}

std::vector<unsigned char> Bytes32(std::int32_t inValue) {
  std::vector<unsigned char> bytes(4);
  bigendian::Write32(bytes.data(), std::uint32_t(inValue));
  return bytes;
}

std::vector<unsigned char> ColourBytes(const QColor& inColour) {
  std::vector<unsigned char> bytes(6);
  const std::uint16_t channels[3] = {std::uint16_t(inColour.red() * 257), std::uint16_t(inColour.green() * 257),
                                     std::uint16_t(inColour.blue() * 257)};
  for (int i = 0; i < 3; ++i) {
    bytes[std::size_t(i) * 2] = std::uint8_t(channels[i] >> 8);
    bytes[std::size_t(i) * 2 + 1] = std::uint8_t(channels[i]);
  }
  return bytes;
}

QColor ColourOf(const std::vector<unsigned char>& inBytes) {
  if (inBytes.size() != 6) return Qt::black;
  return QColor(inBytes[0], inBytes[2], inBytes[4]);
}

QString FourChars(AtomType inType) {
  const char text[4] = {char(inType >> 24), char(inType >> 16), char(inType >> 8), char(inType)};
  return QString::fromLatin1(text, 4);
}

// Replaces (or adds) the top-level atom of that type and id.
bool PutAtom(AtomContainer ioContainer, AtomType inType, AtomID inID, const std::vector<unsigned char>& inBytes) {
  const Atom existing = FindChildByID(ioContainer, kContainerRoot, inType, inID, nullptr);
  if (existing) return SetAtomData(ioContainer, existing, std::int32_t(inBytes.size()), inBytes.data()) == err::kNoErr;
  return InsertChild(ioContainer, kContainerRoot, inType, inID, 0, std::int32_t(inBytes.size()), inBytes.data(),
                     nullptr) == err::kNoErr;
}

OSType EffectTypeOf(AtomContainer inDescription) {
  if (!inDescription) return 0;
  const std::vector<unsigned char> what =
      AtomBytes(inDescription, FindChildByIndex(inDescription, kContainerRoot, kEffectTypeAtom, 1, nullptr));
  return OSType(Read32(what));
}


}  // namespace

EffectColourButton::EffectColourButton(QWidget* inParent) : QPushButton(inParent) {
  setMinimumWidth(90);
  connect(this, &QPushButton::clicked, this, [this] {
    // Opened without a loop of its own: the effect dialog's session stays the only one.
    auto* picker = new QColorDialog(mColour, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QColorDialog::colorSelected, this, [this](const QColor& inColour) { SetColour(inColour); });
    picker->open();
  });
}

void EffectColourButton::SetColour(const QColor& inColour) {
  mColour = inColour;
  QPixmap swatch(40, 14);
  swatch.fill(inColour);
  setIcon(QIcon(swatch));
  setIconSize(swatch.size());
  setText(inColour.name());
  if (mChanged) mChanged();
}

EffectParameterDialog::EffectParameterDialog(AtomContainer inDescription, const EffectDialogRequest& inRequest,
                                             QWidget* inParent)
    : QDialog(inParent), mRequest(inRequest) {
  setWindowTitle(inRequest.title.isEmpty() ? QStringLiteral("Effect Settings") : inRequest.title);
  mPreviewTimer.setSingleShot(true);
  mPreviewTimer.setInterval(0);
  connect(&mPreviewTimer, &QTimer::timeout, this, [this] { ShowPreview(); });

  auto* column = new QVBoxLayout;
  const OSType given = EffectTypeOf(inDescription);
  if (given == 0) {
    mChooser = new QComboBox;
    mChooser->setObjectName(QStringLiteral("effect"));
    const AtomContainer list = inRequest.effectList;
    const std::int32_t count = list ? CountChildrenOfType(list, kContainerRoot, kEffectListTypeAtom) : 0;
    for (std::int32_t index = 1; index <= count; ++index) {
      AtomID id = 0;
      const Atom entry = FindChildByIndex(list, kContainerRoot, kEffectListTypeAtom, std::int16_t(index), &id);
      const std::vector<unsigned char> type = AtomBytes(list, entry);
      const std::vector<unsigned char> name = ChildBytes(list, kContainerRoot, kEffectListNameAtom, id);
      if (type.size() != 4) continue;
      mChooser->addItem(QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size())),
                        QVariant(uint(Read32(type))));
    }
    auto* chooserForm = new QFormLayout;
    chooserForm->addRow(QStringLiteral("Effect:"), mChooser);
    column->addLayout(chooserForm);
  }
  auto* parameters = new QGroupBox(QStringLiteral("Parameters"));
  auto* parametersColumn = new QVBoxLayout(parameters);
  mEditors = new QWidget;
  parametersColumn->addWidget(mEditors);
  parametersColumn->addStretch(1);
  column->addWidget(parameters, 1);

  auto* columns = new QHBoxLayout;
  columns->addLayout(column, 1);
  mPreview = new QLabel;
  mPreview->setObjectName(QStringLiteral("preview"));
  if (inRequest.preview) {
    auto* preview = new QGroupBox(QStringLiteral("Preview"));
    auto* previewColumn = new QVBoxLayout(preview);
    mPreview->setFixedSize(kPreviewSize);
    mPreview->setAlignment(Qt::AlignCenter);
    mPreview->setWordWrap(true);
    mPreview->setFrameShape(QFrame::StyledPanel);
    previewColumn->addWidget(mPreview);
    previewColumn->addStretch(1);
    columns->addWidget(preview);
  } else {
    mPreview->hide();
    mPreview->setParent(this);
  }

  QDialogButtonBox* buttons = MakeOkCancelButtons(*this);

  auto* whole = new QVBoxLayout(this);
  whole->addLayout(columns);
  whole->addWidget(buttons);
  whole->setSizeConstraint(QLayout::SetFixedSize);

  if (mChooser) {
    connect(mChooser, &QComboBox::currentIndexChanged, this,
            [this] { ChooseEffect(OSType(mChooser->currentData().toUInt()), nullptr); });
    if (mChooser->count() > 0) ChooseEffect(OSType(mChooser->currentData().toUInt()), nullptr);
  } else {
    ChooseEffect(given, inDescription);
  }
  mOk = buttons->button(QDialogButtonBox::Ok);
  mOk->setEnabled(mType != 0);
  // The first picture is there when the dialog shows.
  mPreviewTimer.stop();
  ShowPreview();
}

EffectParameterDialog::~EffectParameterDialog() = default;

void EffectParameterDialog::ChooseEffect(OSType inType, AtomContainer inValues) {
  mType = 0;
  mParameters.clear();
  AtomContainer made = nullptr;
  const OSErr described = inType != 0 ? GetEffectParameterDescription(inType, &made) : err::kParamError;
  const OwnedAtomContainer description(made);
  if (described == err::kNoErr && description) {
    mType = inType;
    const AtomContainer container = description.get();
    const std::int32_t count = CountChildrenOfType(container, kContainerRoot, kEffectParameterAtom);
    for (std::int32_t index = 1; index <= count; ++index) {
      const Atom parm = FindChildByIndex(container, kContainerRoot, kEffectParameterAtom, std::int16_t(index), nullptr);
      if (!parm) continue;
      const std::vector<unsigned char> declaration = ChildBytes(container, parm, kEffectParameterDeclarationAtom);
      const Atom data = FindChildByID(container, parm, kEffectParameterDataAtom, 1, nullptr);
      if (declaration.size() != 8 || !data) continue;
      Parameter parameter;
      parameter.type = AtomType(Read32(declaration));
      parameter.id = AtomID(Read32(declaration, 4));
      const std::vector<unsigned char> name = ChildBytes(container, parm, kEffectParameterNameAtom);
      parameter.name = QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size()));
      parameter.kind = OSType(Read32(ChildBytes(container, data, kEffectParameterKindAtom)));
      parameter.minimum = Read32(ChildBytes(container, data, kEffectParameterMinimumAtom));
      parameter.maximum = Read32(ChildBytes(container, data, kEffectParameterMaximumAtom));
      const std::size_t size = parameter.kind == kEffectValueColour ? 6 : 4;
      parameter.value = ChildBytes(container, data, kEffectParameterDefaultAtom);
      if (parameter.value.size() != size) parameter.value.assign(size, 0);
      const std::int32_t choices = CountChildrenOfType(container, data, kEffectParameterChoiceAtom);
      for (std::int32_t c = 1; c <= choices; ++c) {
        const std::vector<unsigned char> choice = AtomBytes(
            container, FindChildByIndex(container, data, kEffectParameterChoiceAtom, std::int16_t(c), nullptr));
        if (choice.size() < 4) continue;
        parameter.choices.emplace_back(Read32(choice), QString::fromUtf8(reinterpret_cast<const char*>(choice.data()) + 4,
                                                                         qsizetype(choice.size() - 4)));
      }
      // The description's own value when it has a usable one; numbers are pulled into range.
      if (inValues) {
        const std::vector<unsigned char> given = ChildBytes(inValues, kContainerRoot, parameter.type, parameter.id);
        if (given.size() == size) parameter.value = given;
      }
      if (parameter.kind != kEffectValueColour && parameter.maximum >= parameter.minimum)
        parameter.value = Bytes32(std::clamp(Read32(parameter.value), parameter.minimum, parameter.maximum));
      mParameters.push_back(std::move(parameter));
    }
  }
  BuildEditors();
  if (mOk) mOk->setEnabled(mType != 0);
  SchedulePreview();
}

void EffectParameterDialog::BuildEditors() {
  // A new page of editors for the effect; the old one goes with its widgets.
  delete mEditors->layout();
  for (QWidget* child : mEditors->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  mEditorForm = new QFormLayout(mEditors);
  if (mParameters.empty()) {
    mEditorForm->addRow(new QLabel(mType ? QStringLiteral("This effect has no settings.")
                                         : QStringLiteral("No effect can be chosen.")));
    return;
  }
  for (std::size_t i = 0; i < mParameters.size(); ++i) {
    Parameter& parameter = mParameters[i];
    const QString label = parameter.name + QStringLiteral(":");
    const QString objectName = FourChars(parameter.type);
    if (parameter.kind == kEffectValueChoice) {
      auto* combo = new QComboBox;
      combo->setObjectName(objectName);
      for (const auto& [value, name] : parameter.choices) combo->addItem(name, value);
      combo->setCurrentIndex(std::max(0, combo->findData(Read32(parameter.value))));
      connect(combo, &QComboBox::currentIndexChanged, this, [this, i, combo] {
        mParameters[i].value = Bytes32(combo->currentData().toInt());
        SchedulePreview();
      });
      mEditorForm->addRow(label, combo);
    } else if (parameter.kind == kEffectValueColour) {
      auto* button = new EffectColourButton;
      button->setObjectName(objectName);
      button->SetColour(ColourOf(parameter.value));
      button->OnChanged([this, i, button] {
        mParameters[i].value = ColourBytes(button->Colour());
        SchedulePreview();
      });
      mEditorForm->addRow(label, button);
    } else if (parameter.kind == kEffectValueFixed) {
      auto* spin = new QDoubleSpinBox;
      spin->setObjectName(objectName);
      spin->setDecimals(2);
      spin->setRange(parameter.minimum / kFixedOne, parameter.maximum / kFixedOne);
      spin->setSingleStep(std::max(0.01, (parameter.maximum - parameter.minimum) / kFixedOne / 20.0));
      spin->setValue(Read32(parameter.value) / kFixedOne);
      connect(spin, &QDoubleSpinBox::valueChanged, this, [this, i](double inValue) {
        const Parameter& changed = mParameters[i];
        mParameters[i].value =
            Bytes32(std::clamp(std::int32_t(std::lround(inValue * kFixedOne)), changed.minimum, changed.maximum));
        SchedulePreview();
      });
      mEditorForm->addRow(label, spin);
    } else {
      auto* spin = new QSpinBox;
      spin->setObjectName(objectName);
      spin->setRange(parameter.minimum, parameter.maximum);
      spin->setValue(Read32(parameter.value));
      auto* slider = new QSlider(Qt::Horizontal);
      slider->setRange(parameter.minimum, parameter.maximum);
      slider->setValue(spin->value());
      slider->setMinimumWidth(140);
      connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
      connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
      connect(spin, &QSpinBox::valueChanged, this, [this, i](int inValue) {
        mParameters[i].value = Bytes32(inValue);
        SchedulePreview();
      });
      auto* row = new QHBoxLayout;
      row->addWidget(slider, 1);
      row->addWidget(spin);
      mEditorForm->addRow(label, row);
    }
  }
}

bool EffectParameterDialog::WriteValues(AtomContainer ioDescription) const {
  if (!ioDescription || mType == 0) return false;
  const Atom what = FindChildByIndex(ioDescription, kContainerRoot, kEffectTypeAtom, 1, nullptr);
  const std::vector<unsigned char> type = Bytes32(std::int32_t(mType));
  bool written = what ? SetAtomData(ioDescription, what, 4, type.data()) == err::kNoErr
                      : PutAtom(ioDescription, kEffectTypeAtom, 1, type);
  for (const Parameter& parameter : mParameters)
    written = PutAtom(ioDescription, parameter.type, parameter.id, parameter.value) && written;
  return written;
}

void EffectParameterDialog::SchedulePreview() {
  if (mRequest.preview) mPreviewTimer.start();
}

void EffectParameterDialog::ShowPreview() {
  if (!mRequest.preview) return;
  AtomContainer made = nullptr;
  const OSErr created = NewAtomContainer(&made);
  const OwnedAtomContainer working(made);
  QImage picture;
  if (mType != 0 && created == err::kNoErr && WriteValues(working.get()))
    picture = mRequest.preview(working.get());
  if (picture.isNull()) {
    mPreview->setPixmap({});
    mPreview->setText(QStringLiteral("No preview"));
  } else {
    mPreview->setPixmap(QPixmap::fromImage(
        picture.size().boundedTo(kPreviewSize) == picture.size()
            ? picture
            : picture.scaled(kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  ++mPreviewsShown;
}

bool RequestEffectParameters(AtomContainer ioDescription, const EffectDialogRequest& inRequest) {
  if (!ioDescription || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  EffectParameterDialog dialog(ioDescription, inRequest);
  if (!dialog.HasEffect()) return false;
  DialogSession session(dialog);
  if (RunModalSession(session) != kDialogOkMessage) return false;
  return dialog.WriteValues(ioDescription);
}

}  // namespace tav::ui
