// The sound settings dialog: format, rate, channels and sample size, offering only the
// combinations the chosen compressor takes. Its widgets carry the object names listed in
// CompressionDialogs.h.
#pragma once

#include <optional>
#include <vector>

#include <QDialog>

#include "platform/client/SettingsContainers.h"

class QComboBox;

namespace tav::ui {

struct SoundChoice {
  int rate = 0;  // Hz
  int channels = 0;
  int sampleSize = 0;  // bits
  friend bool operator==(const SoundChoice&, const SoundChoice&) = default;
};

// What one sound compressor takes, asked of the library once: the rates, channel counts and
// sample sizes to offer and which of their combinations it accepts. Rates stop at 65535 Hz,
// the most a setting's 16.16 sample rate can hold.
class SoundFormatOptions {
 public:
  enum class Keep { Nothing, Rate, Channels, SampleSize };

  // Mono and stereo are offered, and inAlsoChannels too (a setting's own count) when the
  // compressor takes it.
  explicit SoundFormatOptions(const SoundCompressorInfo& inInfo, int inAlsoChannels = 0);

  const std::vector<int>& Rates() const { return mRates; }
  const std::vector<int>& Channels() const { return mChannels; }
  const std::vector<int>& SampleSizes() const { return mSampleSizes; }
  bool Allows(const SoundChoice& inChoice) const;
  // The accepted combination nearest inWanted, with inKeep's value as wanted when any accepted
  // combination has it. Nothing when the compressor accepts none.
  std::optional<SoundChoice> Nearest(const SoundChoice& inWanted, Keep inKeep = Keep::Nothing) const;

 private:
  std::vector<int> mRates;
  std::vector<int> mChannels;
  std::vector<int> mSampleSizes;
  std::vector<SoundChoice> mAccepted;
};

// Every installed sound compressor, in the registry's order.
std::vector<SoundCompressorInfo> OfferedSoundCompressors();

class SoundSettingsDialog : public QDialog {
 public:
  // inSettings, when given, fills the controls; a format that is not installed falls back
  // to the default one.
  explicit SoundSettingsDialog(const std::optional<client::SoundSettingsRecord>& inSettings,
                               QWidget* inParent = nullptr);
  ~SoundSettingsDialog() override;

  client::SoundSettingsRecord Settings() const;
  // False when the library lists no sound compressor (it is not bound).
  bool HasChoices() const { return !mCompressors.empty(); }

 private:
  void BuildControls();
  void SelectFormat(int inIndex, const SoundChoice& inWanted);
  void ValueChanged(SoundFormatOptions::Keep inKeep);
  void ShowChoice(const SoundChoice& inChoice);
  SoundChoice Current() const;

  std::vector<SoundCompressorInfo> mCompressors;
  std::optional<SoundFormatOptions> mOptions;
  int mGivenChannels = 0;
  QComboBox* mFormat = nullptr;
  QComboBox* mRate = nullptr;
  QComboBox* mChannels = nullptr;
  QComboBox* mSampleSize = nullptr;
};

}  // namespace tav::ui
