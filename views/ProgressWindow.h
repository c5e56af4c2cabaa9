// The conversion progress window (layout 2800): a caption, a progress bar, the data-rate
// graph and a Cancel button (Escape works too). The engine drives it between frames; a
// click on Cancel is seen at the engine's next poll.
#pragma once

#include <QPointer>

#include "framework/widgets/LWindow.h"
#include "model/ConversionEngine.h"

class LControl;
class CDataRateView;

inline constexpr std::int16_t kProgressWindowLayout = 2800;

class CProgressWindow : public IConversionProgress {
 public:
  explicit CProgressWindow(LCommander* inSuperCommander = nullptr);
  ~CProgressWindow() override;
  CProgressWindow(const CProgressWindow&) = delete;
  CProgressWindow& operator=(const CProgressWindow&) = delete;

  void Open(const tav::FSSpec& inSource) override;
  void SetCaption(std::int16_t inItem) override;
  void SetProgress(std::int32_t inPercent) override;
  void SetGraphMode(std::int32_t inMode) override;
  void AddVideoSample(std::int32_t inSize, std::int32_t inDuration, bool inKeyFrame) override;
  void AddSoundSample(std::int32_t inSize, std::int32_t inDuration) override;
  bool IsCancelRequested() override;
  void Close() override;

  // Null before Open and after Close.
  LDialogBox* GetWindow() const { return mWindow; }
  CDataRateView* GetGraph() const { return mGraph; }

 private:
  LCommander* mSuperCommander;
  QPointer<LDialogBox> mWindow;
  LControl* mCaption = nullptr;
  LControl* mBar = nullptr;
  CDataRateView* mGraph = nullptr;
  bool mCancelled = false;
};

// The effects layer's picture operations for the engine.
class CEffectsFrameProcessor : public IFrameProcessor {
 public:
  bool ApplyFilters(tav::GWorldPtr ioPicture, const TArray<tav::AtomContainer>& inFilters) override;
  void PlaceRect(const tav::Rect& inFrame, tav::Rect& ioRect, std::int32_t inPlacement) override;
};
