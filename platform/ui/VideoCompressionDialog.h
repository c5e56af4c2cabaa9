// The standard video compression dialog: compressor, depth, spatial and temporal quality,
// frame rate, key frames and data rate, with the test picture compressed as the values change.
// Its widgets carry the object names listed in CompressionDialogs.h.
#pragma once

#include <optional>
#include <vector>

#include <QDialog>
#include <QTimer>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/CompressionPreview.h"

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace tav::ui {

// One compressor the dialog offers.
struct CompressorChoice {
  CodecType type = 0;
  QString name;
  CodecInfo info;
};

// The installed compressors in the registry's order, without those the dialog must not offer.
std::vector<CompressorChoice> OfferedCompressors();

// "Least", "Low", "Normal", "High", "Best" or "Lossless" for a spatial or temporal quality.
QString QualityName(CodecQ inQuality);

class QualityScale;

class VideoCompressionDialog : public QDialog {
 public:
  // inSettings, when given, fills every control; a compressor that is not installed falls
  // back to the default one. inTestPicture (may be null) stays the caller's.
  VideoCompressionDialog(const std::optional<client::VideoSettingsRecord>& inSettings, GWorldPtr inTestPicture,
                         QWidget* inParent = nullptr);
  ~VideoCompressionDialog() override;

  // The controls' values over what the dialog was given.
  client::VideoSettingsRecord Settings() const;
  // False when the library lists no compressor (it is not bound): nothing can be chosen.
  bool HasChoices() const { return !mCompressors.empty(); }

  // How often the preview was drawn and the picture compressed (for measuring).
  int PreviewsShown() const { return mPreviewsShown; }
  int Compressions() const { return mPreview ? mPreview->CompressionCount() : 0; }

 private:
  void BuildControls(bool inWithPreview);
  void Load(const client::VideoSettingsRecord& inSettings);
  void CompressorChanged();
  void FillDepths(std::int16_t inWanted);
  void SetFrameRate(Fixed inRate);
  Fixed FrameRate() const;
  void FrameRateEdited();
  const CompressorChoice* CurrentCompressor() const;
  void SchedulePreview();
  void ShowPreview();

  std::vector<CompressorChoice> mCompressors;
  client::VideoSettingsRecord mGiven;
  OSType mGivenType = 0;

  QComboBox* mCompressor = nullptr;
  QComboBox* mDepth = nullptr;
  QSlider* mSpatial = nullptr;
  QLabel* mSpatialName = nullptr;
  QualityScale* mSpatialScale = nullptr;
  QSlider* mTemporal = nullptr;
  QLabel* mTemporalName = nullptr;
  QualityScale* mTemporalScale = nullptr;
  QComboBox* mFrameRate = nullptr;
  Fixed mLastFrameRate = 0;
  QSpinBox* mKeyFrame = nullptr;
  QSpinBox* mDataRate = nullptr;
  QLabel* mPreviewPicture = nullptr;
  QLabel* mCompressedSize = nullptr;

  std::optional<CompressionPreview> mPreview;
  QTimer mPreviewTimer;
  int mPreviewsShown = 0;
};

}  // namespace tav::ui
