#include "platform/ui/VideoCompressionDialog.h"
#include "platform/ui/DialogSession.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "platform/client/OwnedHandle.h"
#include "tav/Errors.h"

namespace tav::ui {
namespace {

constexpr OSType kDefaultCompressor = FourCC("avc1");
constexpr QSize kPreviewSize(320, 240);
constexpr int kMaxDataRateKbits = 1000000;

QString CountedText(const unsigned char* inBytes, std::size_t inCapacity) {
  const std::size_t length = std::min<std::size_t>(inBytes[0], inCapacity - 1);
  return QString::fromLatin1(reinterpret_cast<const char*>(inBytes + 1), qsizetype(length));
}

QString NameOf(const CodecNameSpec& inEntry) {
  if (inEntry.name && *inEntry.name && GetHandleSize(inEntry.name) > 0) {
    const auto size = std::size_t(GetHandleSize(inEntry.name));
    const auto* bytes = reinterpret_cast<const unsigned char*>(*inEntry.name);
    const QString name = CountedText(bytes, size);
    if (!name.isEmpty()) return name;
  }
  return CountedText(inEntry.typeName, sizeof inEntry.typeName);
}

QString DepthName(std::int16_t inDepth) {
  switch (inDepth) {
    case 1: return QStringLiteral("Black and white");
    case 2: return QStringLiteral("4 colours");
    case 4: return QStringLiteral("16 colours");
    case 8: return QStringLiteral("256 colours");
    case 16: return QStringLiteral("Thousands of colours");
    case 24: return QStringLiteral("Millions of colours");
    case 32: return QStringLiteral("Millions of colours + alpha");
    case 40: return QStringLiteral("256 greys");
    default: return QStringLiteral("%1-bit").arg(inDepth);
  }
}

struct FrameRateChoice {
  const char* text;
  Fixed rate;
};
constexpr Fixed FixedRate(double inRate) { return Fixed(inRate * 65536.0 + 0.5); }
const FrameRateChoice kFrameRates[] = {
    {"As the source", 0},  {"8", FixedRate(8)},    {"10", FixedRate(10)},
    {"12", FixedRate(12)}, {"15", FixedRate(15)},  {"23.976", FixedRate(24000.0 / 1001.0)},
    {"24", FixedRate(24)}, {"25", FixedRate(25)},  {"29.97", FixedRate(30000.0 / 1001.0)},
    {"30", FixedRate(30)}, {"50", FixedRate(50)},  {"59.94", FixedRate(60000.0 / 1001.0)},
    {"60", FixedRate(60)},
};

// Typed frame rates: a positive number of frames per second up to 1000; nothing otherwise.
std::optional<Fixed> ParseFrameRate(const QString& inText) {
  bool ok = false;
  const double rate = inText.trimmed().toDouble(&ok);
  if (!ok || !(rate > 0.0) || rate > 1000.0) return std::nullopt;
  return Fixed(std::lround(rate * 65536.0));
}

}  // namespace

std::vector<CompressorChoice> OfferedCompressors() {
  std::vector<CompressorChoice> offered;
  OwnedCodecNameList list;
  if (GetCodecNameList(list.out(), 1) != err::kNoErr || !list) return offered;
  for (int i = 0; i < list.get()->count; ++i) {
    const CodecNameSpec& entry = list.get()->list[i];
    // FFmpeg 5.1's RPZA encoder writes past its buffers and corrupts the heap.
    if (entry.cType == FourCC("rpza")) continue;
    CompressorChoice choice{entry.cType, NameOf(entry), {}};
    if (GetCodecInfo(&choice.info, entry.cType, kAnyCodec) != err::kNoErr) continue;
    offered.push_back(std::move(choice));
  }
  return offered;
}

QString QualityName(CodecQ inQuality) {
  if (inQuality >= kQualityLossless) return QStringLiteral("Lossless");
  if (inQuality >= kQualityMax) return QStringLiteral("Best");
  if (inQuality >= kQualityHigh) return QStringLiteral("High");
  if (inQuality >= kQualityNormal) return QStringLiteral("Normal");
  if (inQuality >= kQualityLow) return QStringLiteral("Low");
  return QStringLiteral("Least");
}

// The names of the quality marks drawn under a slider, each under its mark.
class QualityScale : public QWidget {
 public:
  explicit QualityScale(QSlider& inSlider) : mSlider(inSlider) {
    setMinimumHeight(fontMetrics().height() + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    QStyleOptionSlider option;
    option.initFrom(&mSlider);
    option.orientation = Qt::Horizontal;
    const int handle = mSlider.style()->pixelMetric(QStyle::PM_SliderLength, &option, &mSlider);
    const int minimum = mSlider.minimum();
    const int maximum = mSlider.maximum();
    if (maximum <= minimum) return;
    const int top = maximum >= kQualityLossless ? kQualityLossless : kQualityMax;
    const CodecQ marks[] = {kQualityMin, kQualityLow, kQualityNormal, kQualityHigh, CodecQ(top)};
    const QFontMetrics metrics(small);
    const auto placed = [&](CodecQ inMark) {
      const QString name = QualityName(inMark);
      const int centre = QStyle::sliderPositionFromValue(minimum, maximum, inMark, width() - handle) + handle / 2;
      const int textWidth = metrics.horizontalAdvance(name);
      const int left = std::clamp(centre - textWidth / 2, 0, std::max(0, width() - textWidth));
      return std::pair{QRect(left, 0, textWidth, height()), name};
    };
    // The top mark always has its name; a name that would run into another is left out.
    const auto [topRect, topName] = placed(marks[4]);
    painter.drawText(topRect, Qt::AlignLeft | Qt::AlignTop, topName);
    int drawnRight = -1;
    for (const CodecQ mark : marks) {
      if (mark < minimum || mark >= marks[4]) continue;
      const auto [rect, name] = placed(mark);
      if ((drawnRight >= 0 && rect.left() <= drawnRight + 4) || rect.right() + 4 >= topRect.left()) continue;
      painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, name);
      drawnRight = rect.right();
    }
  }

 private:
  QSlider& mSlider;
};

VideoCompressionDialog::VideoCompressionDialog(const std::optional<client::VideoSettingsRecord>& inSettings,
                                               GWorldPtr inTestPicture, QWidget* inParent)
    : QDialog(inParent), mCompressors(OfferedCompressors()) {
  setWindowTitle(QStringLiteral("Compression Settings"));
  if (inTestPicture) mPreview.emplace(inTestPicture, kPreviewSize);
  mPreviewTimer.setSingleShot(true);
  mPreviewTimer.setInterval(0);
  connect(&mPreviewTimer, &QTimer::timeout, this, [this] { ShowPreview(); });
  BuildControls(inTestPicture != nullptr);

  client::VideoSettingsRecord defaults;
  defaults.spatial.codecType = kDefaultCompressor;
  defaults.spatial.depth = 0;
  defaults.spatial.spatialQuality = kQualityHigh;
  defaults.temporal.temporalQuality = kQualityHigh;
  mGiven = inSettings.value_or(defaults);
  mGivenType = mGiven.spatial.codecType;
  Load(mGiven);
  SchedulePreview();
}

VideoCompressionDialog::~VideoCompressionDialog() = default;

void VideoCompressionDialog::BuildControls(bool inWithPreview) {
  auto* compression = new QGroupBox(QStringLiteral("Compression"));
  auto* compressionForm = new QFormLayout(compression);
  mCompressor = new QComboBox;
  mCompressor->setObjectName(QStringLiteral("compressor"));
  for (const CompressorChoice& choice : mCompressors) mCompressor->addItem(choice.name, QVariant(uint(choice.type)));
  compressionForm->addRow(QStringLiteral("Compressor:"), mCompressor);
  mDepth = new QComboBox;
  mDepth->setObjectName(QStringLiteral("depth"));
  compressionForm->addRow(QStringLiteral("Depth:"), mDepth);

  mSpatial = new QSlider(Qt::Horizontal);
  mSpatial->setObjectName(QStringLiteral("spatialQuality"));
  mSpatial->setTickPosition(QSlider::TicksBelow);
  mSpatial->setTickInterval(kQualityLow);
  mSpatial->setPageStep(kQualityLow);
  mSpatialName = new QLabel;
  mSpatialName->setObjectName(QStringLiteral("spatialQualityName"));
  mSpatialName->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Lossless")) + 8);
  mSpatial->setMinimumWidth(260);
  mSpatialScale = new QualityScale(*mSpatial);
  auto* spatialRow = new QGridLayout;
  spatialRow->addWidget(mSpatial, 0, 0);
  spatialRow->addWidget(mSpatialName, 0, 1);
  spatialRow->addWidget(mSpatialScale, 1, 0);
  compressionForm->addRow(QStringLiteral("Quality:"), spatialRow);

  auto* motion = new QGroupBox(QStringLiteral("Motion"));
  auto* motionForm = new QFormLayout(motion);
  mFrameRate = new QComboBox;
  mFrameRate->setObjectName(QStringLiteral("frameRate"));
  mFrameRate->setEditable(true);
  mFrameRate->setInsertPolicy(QComboBox::NoInsert);
  for (const FrameRateChoice& choice : kFrameRates) mFrameRate->addItem(QString::fromLatin1(choice.text), choice.rate);
  auto* frameRateRow = new QHBoxLayout;
  frameRateRow->addWidget(mFrameRate, 1);
  frameRateRow->addWidget(new QLabel(QStringLiteral("frames per second")));
  motionForm->addRow(QStringLiteral("Frame rate:"), frameRateRow);
  mKeyFrame = new QSpinBox;
  mKeyFrame->setObjectName(QStringLiteral("keyFrameEvery"));
  mKeyFrame->setRange(0, 9999);
  mKeyFrame->setSpecialValueText(QStringLiteral("Automatic"));
  mKeyFrame->setToolTip(QStringLiteral("The most frames between two key frames; Automatic lets the compressor choose."));
  auto* keyFrameRow = new QHBoxLayout;
  keyFrameRow->addWidget(mKeyFrame, 1);
  keyFrameRow->addWidget(new QLabel(QStringLiteral("frames")));
  motionForm->addRow(QStringLiteral("Key frame every:"), keyFrameRow);
  mTemporal = new QSlider(Qt::Horizontal);
  mTemporal->setObjectName(QStringLiteral("temporalQuality"));
  mTemporal->setRange(kQualityMin, kQualityLossless);
  mTemporal->setTickPosition(QSlider::TicksBelow);
  mTemporal->setTickInterval(kQualityLow);
  mTemporal->setPageStep(kQualityLow);
  mTemporal->setToolTip(QStringLiteral("Quality of the frames between key frames."));
  mTemporalName = new QLabel;
  mTemporalName->setObjectName(QStringLiteral("temporalQualityName"));
  mTemporalName->setMinimumWidth(mSpatialName->minimumWidth());
  mTemporalScale = new QualityScale(*mTemporal);
  auto* temporalRow = new QGridLayout;
  temporalRow->addWidget(mTemporal, 0, 0);
  temporalRow->addWidget(mTemporalName, 0, 1);
  temporalRow->addWidget(mTemporalScale, 1, 0);
  motionForm->addRow(QStringLiteral("Temporal quality:"), temporalRow);

  auto* dataRate = new QGroupBox(QStringLiteral("Data rate"));
  auto* dataRateForm = new QFormLayout(dataRate);
  mDataRate = new QSpinBox;
  mDataRate->setObjectName(QStringLiteral("dataRate"));
  mDataRate->setRange(0, kMaxDataRateKbits);
  mDataRate->setSingleStep(100);
  mDataRate->setSpecialValueText(QStringLiteral("No limit"));
  mDataRate->setToolTip(QStringLiteral("The most data per second the compressed movie may take."));
  auto* dataRateRow = new QHBoxLayout;
  dataRateRow->addWidget(mDataRate, 1);
  dataRateRow->addWidget(new QLabel(QStringLiteral("kbit/s")));
  dataRateForm->addRow(QStringLiteral("Limit to:"), dataRateRow);

  auto* settingsColumn = new QVBoxLayout;
  settingsColumn->addWidget(compression);
  settingsColumn->addWidget(motion);
  settingsColumn->addWidget(dataRate);
  settingsColumn->addStretch(1);

  auto* columns = new QHBoxLayout;
  columns->addLayout(settingsColumn, 1);
  mPreviewPicture = new QLabel;
  mPreviewPicture->setObjectName(QStringLiteral("preview"));
  mCompressedSize = new QLabel;
  mCompressedSize->setObjectName(QStringLiteral("compressedSize"));
  if (inWithPreview) {
    auto* preview = new QGroupBox(QStringLiteral("Preview"));
    auto* previewColumn = new QVBoxLayout(preview);
    mPreviewPicture->setFixedSize(kPreviewSize);
    mPreviewPicture->setAlignment(Qt::AlignCenter);
    mPreviewPicture->setWordWrap(true);
    mPreviewPicture->setFrameShape(QFrame::StyledPanel);
    previewColumn->addWidget(mPreviewPicture);
    mCompressedSize->setAlignment(Qt::AlignCenter);
    previewColumn->addWidget(mCompressedSize);
    previewColumn->addStretch(1);
    columns->addWidget(preview);
  } else {
    mPreviewPicture->hide();
    mCompressedSize->hide();
    mPreviewPicture->setParent(this);
    mCompressedSize->setParent(this);
  }

  QDialogButtonBox* buttons = MakeOkCancelButtons(*this);

  auto* whole = new QVBoxLayout(this);
  whole->addLayout(columns);
  whole->addWidget(buttons);
  whole->setSizeConstraint(QLayout::SetFixedSize);

  connect(mCompressor, &QComboBox::currentIndexChanged, this, [this] { CompressorChanged(); });
  connect(mDepth, &QComboBox::currentIndexChanged, this, [this] { SchedulePreview(); });
  connect(mSpatial, &QSlider::valueChanged, this, [this](int inValue) {
    mSpatialName->setText(QualityName(inValue));
    SchedulePreview();
  });
  connect(mTemporal, &QSlider::valueChanged, this, [this](int inValue) { mTemporalName->setText(QualityName(inValue)); });
  connect(mFrameRate, &QComboBox::currentIndexChanged, this, [this] { FrameRateEdited(); });
  connect(mFrameRate->lineEdit(), &QLineEdit::editingFinished, this, [this] { FrameRateEdited(); });
  connect(mDataRate, &QSpinBox::valueChanged, this, [this] { SchedulePreview(); });
}

const CompressorChoice* VideoCompressionDialog::CurrentCompressor() const {
  const int index = mCompressor->currentIndex();
  return index >= 0 && std::size_t(index) < mCompressors.size() ? &mCompressors[std::size_t(index)] : nullptr;
}

void VideoCompressionDialog::Load(const client::VideoSettingsRecord& inSettings) {
  int index = mCompressor->findData(QVariant(uint(inSettings.spatial.codecType)));
  if (index < 0) index = mCompressor->findData(QVariant(uint(kDefaultCompressor)));
  if (index < 0 && mCompressor->count() > 0) index = 0;
  {
    const QSignalBlocker blocker(mCompressor);
    mCompressor->setCurrentIndex(index);
  }
  // The ranges come from the compressor; the values go in afterwards so that none is clamped
  // to the previous compressor's range.
  CompressorChanged();
  FillDepths(inSettings.spatial.depth);
  if (mSpatial->isEnabled()) mSpatial->setValue(inSettings.spatial.spatialQuality);
  mSpatialName->setText(QualityName(mSpatial->value()));
  mTemporal->setValue(inSettings.temporal.temporalQuality);
  mTemporalName->setText(QualityName(mTemporal->value()));
  SetFrameRate(inSettings.temporal.frameRate);
  mKeyFrame->setValue(std::clamp(inSettings.temporal.keyFrameRate, 0, mKeyFrame->maximum()));
  const std::int64_t kbits = (std::int64_t(std::max(0, inSettings.dataRate.dataRate)) * 8 + 500) / 1000;
  mDataRate->setValue(int(std::min<std::int64_t>(kbits, kMaxDataRateKbits)));
}

void VideoCompressionDialog::CompressorChanged() {
  const CompressorChoice* compressor = CurrentCompressor();
  if (!compressor) return;
  const CodecInfo& info = compressor->info;
  FillDepths(mDepth->currentIndex() >= 0 ? std::int16_t(mDepth->currentData().toInt()) : std::int16_t(0));

  const int value = mSpatial->value();
  const QSignalBlocker blocker(mSpatial);
  // A compressor with one quality shows it on the whole scale, where it lies, unmovable.
  const bool oneQuality = info.maxQuality <= info.minQuality;
  if (oneQuality) {
    mSpatial->setRange(kQualityMin, kQualityLossless);
    mSpatial->setValue(info.minQuality);
  } else {
    mSpatial->setRange(info.minQuality, info.maxQuality);
    mSpatial->setValue(std::clamp(value, int(info.minQuality), int(info.maxQuality)));
  }
  mSpatial->setEnabled(!oneQuality);
  mSpatialName->setText(QualityName(mSpatial->value()));
  mSpatialScale->setEnabled(mSpatial->isEnabled());
  mSpatialScale->update();

  mTemporal->setEnabled(info.temporal);
  mTemporalName->setEnabled(info.temporal);
  mTemporalScale->setEnabled(info.temporal);
  mKeyFrame->setEnabled(info.temporal);
  mDataRate->setEnabled(info.dataRate);
  SchedulePreview();
}

void VideoCompressionDialog::FillDepths(std::int16_t inWanted) {
  const CompressorChoice* compressor = CurrentCompressor();
  if (!compressor) return;
  const CodecInfo& info = compressor->info;
  const QSignalBlocker blocker(mDepth);
  mDepth->clear();
  for (const std::int16_t depth : {1, 2, 4, 8, 16, 24, 32}) {
    if (info.depths & CodecDepthBit(depth)) mDepth->addItem(DepthName(depth), int(depth));
  }
  if (info.grey) mDepth->addItem(DepthName(40), 40);
  int index = mDepth->findData(int(inWanted));
  if (index < 0) index = mDepth->findData(int(info.preferredDepth));
  if (index < 0 && mDepth->count() > 0) index = 0;
  mDepth->setCurrentIndex(index);
  mDepth->setEnabled(mDepth->count() > 1);
  SchedulePreview();
}

void VideoCompressionDialog::SetFrameRate(Fixed inRate) {
  if (inRate < 0) inRate = 0;
  int index = mFrameRate->findData(inRate);
  const QSignalBlocker blocker(mFrameRate);
  if (index < 0) {
    mFrameRate->addItem(QString::number(double(inRate) / 65536.0, 'g', 6), inRate);
    index = mFrameRate->count() - 1;
  }
  mFrameRate->setCurrentIndex(index);
  mLastFrameRate = inRate;
}

Fixed VideoCompressionDialog::FrameRate() const {
  const QString text = mFrameRate->currentText().trimmed();
  const int index = mFrameRate->findText(text, Qt::MatchFixedString);
  if (index >= 0) return Fixed(mFrameRate->itemData(index).toInt());
  return ParseFrameRate(text).value_or(mLastFrameRate);
}

void VideoCompressionDialog::FrameRateEdited() {
  const QString text = mFrameRate->currentText().trimmed();
  const bool known = mFrameRate->findText(text, Qt::MatchFixedString) >= 0 || ParseFrameRate(text).has_value();
  // What cannot be read as a rate goes back to the last one that could.
  if (!known) {
    SetFrameRate(mLastFrameRate);
  } else {
    mLastFrameRate = FrameRate();
  }
  SchedulePreview();
}

client::VideoSettingsRecord VideoCompressionDialog::Settings() const {
  client::VideoSettingsRecord record = mGiven;
  const CompressorChoice* compressor = CurrentCompressor();
  if (compressor) {
    record.spatial.codecType = compressor->type;
    if (compressor->type != mGivenType) record.spatial.codec = kAnyCodec;
  }
  record.spatial.depth = std::int16_t(mDepth->currentData().toInt());
  record.spatial.spatialQuality = mSpatial->value();
  if (compressor) {
    const CodecInfo& info = compressor->info;
    record.spatial.spatialQuality =
        std::clamp(mSpatial->value(), int(info.minQuality), int(std::max(info.minQuality, info.maxQuality)));
  }
  record.temporal.temporalQuality = mTemporal->value();
  record.temporal.frameRate = FrameRate();
  record.temporal.keyFrameRate = mKeyFrame->value();
  const bool limited = compressor && compressor->info.dataRate;
  record.dataRate.dataRate = limited ? std::int32_t(std::int64_t(mDataRate->value()) * 1000 / 8) : 0;
  record.dataRate.frameDuration =
      record.temporal.frameRate > 0 ? std::int32_t(1000LL * 65536 / record.temporal.frameRate) : 0;
  return record;
}

void VideoCompressionDialog::SchedulePreview() {
  if (mPreview) mPreviewTimer.start();
}

void VideoCompressionDialog::ShowPreview() {
  const CompressorChoice* compressor = CurrentCompressor();
  if (!mPreview || !compressor) return;
  const client::VideoSettingsRecord settings = Settings();
  PreviewValues values;
  values.type = compressor->type;
  values.depth = settings.spatial.depth;
  values.spatialQuality = settings.spatial.spatialQuality;
  if (settings.dataRate.dataRate > 0) {
    values.dataRate = settings.dataRate.dataRate;
    values.frameRate = settings.temporal.frameRate;
  }
  // Some compressors take seconds over a large picture; say so before the wait.
  if (!mPreview->IsKept(values) && isVisible()) {
    mCompressedSize->setText(QStringLiteral("Compressing…"));
    mCompressedSize->repaint();
  }
  const PreviewResult& result = mPreview->ResultFor(values);
  if (result.picture.isNull()) {
    mPreviewPicture->setPixmap({});
    mPreviewPicture->setText(result.message);
    mCompressedSize->setText(QStringLiteral("Compressed: -"));
  } else {
    mPreviewPicture->setPixmap(QPixmap::fromImage(result.picture));
    mCompressedSize->setText(QStringLiteral("Compressed: %1").arg(FormatByteSize(result.compressedSize)));
  }
  ++mPreviewsShown;
}

}  // namespace tav::ui
