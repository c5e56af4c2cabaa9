// One cell of the four-up comparison (class id 'cPRV'): the current frame as the export
// would deliver it with the cell's own video setting (dropped from the video settings list),
// after the orientation, crop and filters, with the compressed size and the time the
// compression took. Compressions run on the media library's workers; a newer frame
// supersedes one still being compressed, so stepping and playing never wait for them.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LPeriodical.h"
#include "model/Subject.h"
#include "platform/client/OwnedHandle.h"
#include "views/FourUpCompressor.h"
#include "views/CMediaPreview.h"
#include "views/FourUpView.h"

class CKestroDocModel;
class CMoviePreview;

// Sent by a cell, with itself as parameter, after each step of a drag-scroll.
inline constexpr MessageT kMsgCellScrolled = Code("cvSC");

class CodecFourUp : public FourUpView,
                    public CDelayedReceiver,
                    public CObserver,
                    public LListener,
                    public LBroadcaster,
                    public LPeriodical {
 public:
  // Room around the picture (half on each side) and the caption strip under it.
  static constexpr int kMargin = 8;
  static constexpr int kCaptionHeight = 27;

  explicit CodecFourUp(const LLayoutItem& inItem);
  CodecFourUp(PaneIDT inPaneID, QWidget* inSuperView);
  ~CodecFourUp() override;

  void SetModel(CKestroDocModel* inModel);
  void SetSourcePreview(CMoviePreview* inPreview);
  // Takes the setting (nil: none); an unusable one leaves the cell without a setting.
  void SetSetting(tav::OwnedAtomContainer inSetting, const std::string& inName);
  void SetFilter(tav::OwnedAtomContainer inFilter, const std::string& inName);

  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;
  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;
  void SpendTime(const EventRecord& inEvent) override;

  // The frame is taken again on the next pass (compressed anew when the cell has a setting).
  void RequestRender();
  // The scale of the picture in the cell: the zoom chosen, or the one that fits.
  double GetScale() const;
  float GetZoom() const { return mZoom; }
  // The picture shown: the frame after compression and decompression (or as it is when
  // there is no setting or it gave no data); nil before the first.
  tav::GWorldPtr GetShownImage() const { return mShown.get(); }
  std::uint64_t GetShownTicket() const { return mShownTicket; }
  tav::AtomContainer GetSetting() const { return mSetting.get(); }
  const std::string& GetSettingName() const { return mSettingName; }
  std::int32_t GetCompressedSize() const { return mCompressedSize; }
  double GetCompressionMilliseconds() const { return mMilliseconds; }
  bool IsCompressing() const { return mCompressor.IsBusy() || mNeedsRender; }
  // Blocks until the cell shows the current frame (benchmarks and tests).
  void FinishRendering();
  QString CaptionLine1() const;
  QString CaptionLine2() const;

 protected:
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouseDown) override;
  void MouseTracked(const SMouseDown& inMouse, bool inInside) override;
  void MouseReleased(const SMouseDown& inMouse, bool inInside) override;
  void FinishCreateSelf() override;
  void showEvent(QShowEvent* inEvent) override;
  void hideEvent(QHideEvent* inEvent) override;
  void resizeEvent(QResizeEvent* inEvent) override;

 private:
  struct SCropSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  SCropSize CropSize() const;
  void RecalcImage();
  void StartRender();
  // Draws the preview's frame through the orientation and crop into mWork, then filters.
  bool BuildWorkImage();
  // Through the flips and the turn, for frames that are not upright.
  void DrawTurned(tav::GWorldPtr inSource, const tav::Rect& inSourceBounds, const SCropRect& inCrop);
  void ShowResult(FourUpCompressor::Result& ioResult);
  void ShowUncompressed();
  void ReleaseImages();
  tav::TimeValue CurrentMovieTime() const;
  QRect PictureArea() const;

  CKestroDocModel* mModel = nullptr;
  CMoviePreview* mPreview = nullptr;
  float mZoom = 1.0f;
  tav::OwnedAtomContainer mSetting;
  std::string mSettingName;
  tav::OwnedAtomContainer mFilter;
  std::string mFilterName;

  // The frame as it goes to the compressor, and the picture shown.
  tav::OwnedGWorld mWork;
  tav::OwnedGWorld mShown;
  FourUpCompressor mCompressor;
  std::uint64_t mTicket = 0;
  std::uint64_t mShownTicket = 0;
  bool mNeedsRender = true;
  bool mCompressionFailed = false;
  tav::TimeValue mRenderedTime = -1;
  std::int32_t mCompressedSize = 0;
  double mMilliseconds = 0;
  QPoint mLastGlobal;
};
