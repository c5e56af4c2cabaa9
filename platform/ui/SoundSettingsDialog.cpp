#include "platform/ui/SoundSettingsDialog.h"
#include "platform/ui/DialogSession.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "tav/Errors.h"

namespace tav::ui {
namespace {

constexpr int kMostStorableRate = 65535;
constexpr int kStandardRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr OSType kUncompressed = FourCC("NONE");

std::uint32_t FixedRateOf(int inHz) { return std::uint32_t(inHz) << 16; }

QString RateText(int inHz) { return QStringLiteral("%1 kHz").arg(QString::number(inHz / 1000.0, 'g', 6)); }

QString ChannelsText(int inChannels) {
  if (inChannels == 1) return QStringLiteral("Mono");
  if (inChannels == 2) return QStringLiteral("Stereo");
  return QStringLiteral("%1 channels").arg(inChannels);
}

QString FormatName(const SoundCompressorInfo& inInfo) {
  if (inInfo.type == kUncompressed) return QStringLiteral("Uncompressed");
  const std::size_t length = std::min<std::size_t>(inInfo.name[0], sizeof inInfo.name - 1);
  return QString::fromLatin1(reinterpret_cast<const char*>(inInfo.name + 1), qsizetype(length));
}

// How far apart two settings sound: a rate an octave away weighs as much as one channel more,
// a sample size step of 8 bits half of that.
double Distance(const SoundChoice& inA, const SoundChoice& inB) {
  const double rate = inA.rate > 0 && inB.rate > 0 ? std::abs(std::log2(double(inA.rate) / inB.rate)) : 100.0;
  return rate + std::abs(inA.channels - inB.channels) + std::abs(inA.sampleSize - inB.sampleSize) / 16.0;
}

void FillCombo(QComboBox& ioCombo, const std::vector<int>& inValues, QString (*inText)(int)) {
  const QSignalBlocker blocker(&ioCombo);
  ioCombo.clear();
  for (const int value : inValues) ioCombo.addItem(inText(value), value);
  ioCombo.setEnabled(inValues.size() > 1);
}

QString SizeText(int inBits) { return QStringLiteral("%1-bit").arg(inBits); }

}  // namespace

SoundFormatOptions::SoundFormatOptions(const SoundCompressorInfo& inInfo, int inAlsoChannels) {
  std::vector<int> rates;
  if (inInfo.anyRate) {
    for (const int rate : kStandardRates) {
      if (rate >= inInfo.minRate && rate <= inInfo.maxRate) rates.push_back(rate);
    }
  } else {
    const int count = std::clamp<int>(inInfo.rateCount, 0, int(std::size(inInfo.rates)));
    rates.assign(inInfo.rates, inInfo.rates + count);
  }
  std::erase_if(rates, [](int inRate) { return inRate <= 0 || inRate > kMostStorableRate; });
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());

  std::vector<int> channels;
  for (int count = std::max<int>(1, inInfo.minChannels); count <= std::min<int>(2, inInfo.maxChannels); ++count)
    channels.push_back(count);
  if (inAlsoChannels > 2 && inAlsoChannels <= inInfo.maxChannels) channels.push_back(inAlsoChannels);
  std::vector<int> sizes;
  for (int bits = 8; bits <= 64; bits += 8) {
    if (inInfo.sampleSizes & (1u << (bits / 8 - 1))) sizes.push_back(bits);
  }

  for (const int rate : rates) {
    for (const int count : channels) {
      for (const int bits : sizes) {
        if (CheckSoundSettings(inInfo.type, FixedRateOf(rate), std::int16_t(count), std::int16_t(bits)) == err::kNoErr)
          mAccepted.push_back({rate, count, bits});
      }
    }
  }
  // Offer only values that take part in some accepted combination.
  for (const SoundChoice& choice : mAccepted) {
    mRates.push_back(choice.rate);
    mChannels.push_back(choice.channels);
    mSampleSizes.push_back(choice.sampleSize);
  }
  for (std::vector<int>* values : {&mRates, &mChannels, &mSampleSizes}) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
  }
}

bool SoundFormatOptions::Allows(const SoundChoice& inChoice) const {
  return std::find(mAccepted.begin(), mAccepted.end(), inChoice) != mAccepted.end();
}

std::optional<SoundChoice> SoundFormatOptions::Nearest(const SoundChoice& inWanted, Keep inKeep) const {
  const auto keeps = [&](const SoundChoice& inChoice) {
    switch (inKeep) {
      case Keep::Rate: return inChoice.rate == inWanted.rate;
      case Keep::Channels: return inChoice.channels == inWanted.channels;
      case Keep::SampleSize: return inChoice.sampleSize == inWanted.sampleSize;
      case Keep::Nothing: return true;
    }
    return true;
  };
  const bool canKeep = std::any_of(mAccepted.begin(), mAccepted.end(), keeps);
  std::optional<SoundChoice> best;
  double bestDistance = std::numeric_limits<double>::max();
  for (const SoundChoice& choice : mAccepted) {
    if (canKeep && !keeps(choice)) continue;
    const double distance = Distance(choice, inWanted);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = choice;
    }
  }
  return best;
}

std::vector<SoundCompressorInfo> OfferedSoundCompressors() {
  std::vector<SoundCompressorInfo> offered;
  const std::int16_t count = CountSoundCompressors();
  for (std::int16_t index = 1; index <= count; ++index) {
    SoundCompressorInfo info;
    if (GetSoundCompressorInfo(index, &info) == err::kNoErr) offered.push_back(info);
  }
  return offered;
}

SoundSettingsDialog::SoundSettingsDialog(const std::optional<client::SoundSettingsRecord>& inSettings,
                                         QWidget* inParent)
    : QDialog(inParent), mCompressors(OfferedSoundCompressors()) {
  setWindowTitle(QStringLiteral("Sound Settings"));
  BuildControls();

  OSType type = 0;
  SoundChoice wanted;
  SoundCompressorInfo found;
  if (inSettings && FindSoundCompressor(inSettings->sound.compressionType, &found) == err::kNoErr) {
    type = found.type;
    mGivenChannels = inSettings->sound.channelCount;
    wanted = {int((std::uint64_t(inSettings->sound.sampleRate) + 0x8000) >> 16), inSettings->sound.channelCount,
              inSettings->sound.sampleSize};
  } else if (FindSoundCompressor(FourCC("aac "), &found) == err::kNoErr) {
    type = found.type;
    wanted = {48000, 2, 16};
  } else {
    type = FourCC("twos");
    wanted = {44100, 2, 16};
  }
  int index = mFormat->findData(QVariant(uint(type)));
  if (index < 0 && mFormat->count() > 0) index = 0;
  {
    const QSignalBlocker blocker(mFormat);
    mFormat->setCurrentIndex(index);
  }
  SelectFormat(index, wanted);
}

SoundSettingsDialog::~SoundSettingsDialog() = default;

void SoundSettingsDialog::BuildControls() {
  auto* format = new QGroupBox(QStringLiteral("Format"));
  auto* form = new QFormLayout(format);
  mFormat = new QComboBox;
  mFormat->setObjectName(QStringLiteral("format"));
  for (const SoundCompressorInfo& info : mCompressors) mFormat->addItem(FormatName(info), QVariant(uint(info.type)));
  form->addRow(QStringLiteral("Compressor:"), mFormat);
  mRate = new QComboBox;
  mRate->setObjectName(QStringLiteral("rate"));
  form->addRow(QStringLiteral("Rate:"), mRate);
  mChannels = new QComboBox;
  mChannels->setObjectName(QStringLiteral("channels"));
  form->addRow(QStringLiteral("Channels:"), mChannels);
  mSampleSize = new QComboBox;
  mSampleSize->setObjectName(QStringLiteral("sampleSize"));
  form->addRow(QStringLiteral("Sample size:"), mSampleSize);
  for (QComboBox* combo : {mFormat, mRate, mChannels, mSampleSize}) combo->setMinimumContentsLength(18);

  QDialogButtonBox* buttons = MakeOkCancelButtons(*this);

  auto* whole = new QVBoxLayout(this);
  whole->addWidget(format);
  whole->addWidget(buttons);
  whole->setSizeConstraint(QLayout::SetFixedSize);

  using Keep = SoundFormatOptions::Keep;
  connect(mFormat, &QComboBox::currentIndexChanged, this, [this](int inIndex) { SelectFormat(inIndex, Current()); });
  connect(mRate, &QComboBox::currentIndexChanged, this, [this] { ValueChanged(Keep::Rate); });
  connect(mChannels, &QComboBox::currentIndexChanged, this, [this] { ValueChanged(Keep::Channels); });
  connect(mSampleSize, &QComboBox::currentIndexChanged, this, [this] { ValueChanged(Keep::SampleSize); });
}

SoundChoice SoundSettingsDialog::Current() const {
  return {mRate->currentData().toInt(), mChannels->currentData().toInt(), mSampleSize->currentData().toInt()};
}

void SoundSettingsDialog::SelectFormat(int inIndex, const SoundChoice& inWanted) {
  if (inIndex < 0 || std::size_t(inIndex) >= mCompressors.size()) return;
  mOptions.emplace(mCompressors[std::size_t(inIndex)], mGivenChannels);
  FillCombo(*mRate, mOptions->Rates(), RateText);
  FillCombo(*mChannels, mOptions->Channels(), ChannelsText);
  FillCombo(*mSampleSize, mOptions->SampleSizes(), SizeText);
  if (const auto nearest = mOptions->Nearest(inWanted)) ShowChoice(*nearest);
}

void SoundSettingsDialog::ValueChanged(SoundFormatOptions::Keep inKeep) {
  if (!mOptions) return;
  if (const auto nearest = mOptions->Nearest(Current(), inKeep)) ShowChoice(*nearest);
}

void SoundSettingsDialog::ShowChoice(const SoundChoice& inChoice) {
  for (const auto& [combo, value] :
       {std::pair{mRate, inChoice.rate}, {mChannels, inChoice.channels}, {mSampleSize, inChoice.sampleSize}}) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(combo->findData(value));
  }
}

client::SoundSettingsRecord SoundSettingsDialog::Settings() const {
  client::SoundSettingsRecord record;
  record.sound.compressionType = mFormat->currentData().toUInt();
  const SoundChoice choice = Current();
  record.sound.sampleRate = FixedRateOf(choice.rate);
  record.sound.channelCount = std::int16_t(choice.channels);
  record.sound.sampleSize = std::int16_t(choice.sampleSize);
  return record;
}

}  // namespace tav::ui
