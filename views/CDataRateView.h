// The data-rate graph of the conversion progress window ("Drat"): one bar per compressed
// frame or sound block (key frames in red), the rate over the last second in green, a
// kilobyte scale that follows the data with damping, and time marks along the bottom.
//
// CDataRatePlot holds the arithmetic (which samples show, scale, base, marks) without any
// drawing, so that it can be checked on sample series; the view only paints what it says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/TArray.h"
#include "framework/widgets/LView.h"

struct SDataInfo {
  std::int32_t size = 0;      // bytes
  std::int32_t duration = 0;  // 1/600 s
  bool keyFrame = false;
  friend bool operator==(const SDataInfo&, const SDataInfo&) = default;
};

inline constexpr int kDataRatePixelsPerSample = 3;
inline constexpr int kDataRateLeftMargin = 32;
inline constexpr int kDataRateBottomMargin = 21;
inline constexpr std::int32_t kDataRateWindow = 600;
inline constexpr float kDataRateHysteresis = 1.1f;

// What one draw shows. Samples are numbered from 1; the visible run is first .. first + count - 1.
struct SDataRateLayout {
  ArrayIndex first = 1;
  std::int32_t count = 0;
  std::int32_t base = 0;  // bytes at the bottom of the plot
  std::int32_t max = 0;   // bytes at the top of the scale
  std::int32_t step = 10240;
  std::int32_t peakRate = 0;
  float scale = 1.0f;  // pixels per byte
};

struct STimeMark {
  int offset = 0;            // pixels from the plot's left edge
  std::int32_t time = 0;     // 1/600 s
};

class CDataRatePlot {
 public:
  explicit CDataRatePlot(std::int32_t inMode = 0) { Reset(inMode); }

  // Scale 1, base 0, marks every second (every 14 s for sound).
  void Reset(std::int32_t inMode);

  // The visible samples, and the scale and base for them; keeps the new base, and the new
  // scale only when it differs from the old by more than the hysteresis.
  SDataRateLayout Compute(const TArray<SDataInfo>& inSamples, int inPlotWidth, int inPlotHeight);
  // Marks for the visible run; crowded marks widen the spacing by a second each instead.
  std::vector<STimeMark> TimeMarks(const TArray<SDataInfo>& inSamples, const SDataRateLayout& inLayout);
  // The values of the kilobyte marks, in bytes.
  static std::vector<std::int32_t> KilobyteMarks(const SDataRateLayout& inLayout);

  // Bytes over the second that ends with sample inIndex (0 before the first sample).
  static std::int32_t OneSecondRate(const TArray<SDataInfo>& inSamples, std::int64_t inIndex);
  // "00:05", "1:02:03".
  static std::string FormatTime(std::int32_t inTime);
  // Pixels above the plot's bottom for a byte value.
  int Height(std::int64_t inValue, const SDataRateLayout& inLayout) const;

  float GetScale() const { return mScale; }
  std::int32_t GetBase() const { return mBase; }
  std::int32_t GetSpacing() const { return mSpacing; }

 private:
  float mScale = 1.0f;
  std::int32_t mBase = 0;
  std::int32_t mSpacing = kDataRateWindow;
};

// 'Drat'.
class CDataRateView : public LView {
 public:
  explicit CDataRateView(const LLayoutItem& inItem);
  explicit CDataRateView(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr);

  static void RegisterClass();

  void SetMode(std::int32_t inMode);
  void AddVideoSample(std::int32_t inSize, std::int32_t inDuration, bool inKeyFrame);
  void AddSoundSample(std::int32_t inSize, std::int32_t inDuration);

  std::int32_t GetMode() const { return mMode; }
  const TArray<SDataInfo>& GetVideoSamples() const { return mVideoSamples; }
  const TArray<SDataInfo>& GetSoundSamples() const { return mSoundSamples; }
  const CDataRatePlot& GetPlot() const { return mPlot; }

  // Paints the graph into an image of the pane's size (what DrawSelf copies to the screen).
  QImage Render();

 protected:
  void DrawSelf() override;

 private:
  TArray<SDataInfo> mVideoSamples;
  TArray<SDataInfo> mSoundSamples;
  std::int32_t mMode = 0;
  CDataRatePlot mPlot;
};
