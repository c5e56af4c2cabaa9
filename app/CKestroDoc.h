// The movie document: one source movie, its document model and the window of layout 2000.
// It wires the window's panes to the model, turns the output-size controls into model
// changes and keeps them in step with the model, maps the playback keys, and carries the
// export, droplet, flip and rotate commands. Saving stores the settings in the movie.
#pragma once

#include <QString>

#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LDocument.h"
#include "model/CKestroVideoDocModel.h"
#include "model/Subject.h"
#include "tav/Types.h"
#include "views/CSyncronizedFourUp.h"

class LCheckBoxGroupBox;
class LControl;
class LMultiPanelView;
class LWindow;
class CMediaPreview;
class CVideoCodecList;
class CAudioCodecList;
class CImageFilePreview;
class CThumbsView;
class CEffectsListView;
class CFilterList;
class CVideoList;
class CodecFourUp;

inline constexpr ResIDT kDocumentLayout = 2000;
inline constexpr CommandT kCmdExport = Code("EPRT");
inline constexpr CommandT kCmdMakeDroplet = Code("EPT2");
inline constexpr CommandT kCmdFlipHorizontal = Code("FLPH");
inline constexpr CommandT kCmdFlipVertical = Code("FLPV");
inline constexpr CommandT kCmdRotateLeft = Code("ROTL");
inline constexpr CommandT kCmdRotateRight = Code("ROTR");
inline constexpr PaneIDT kVideoSettingsList = Code("codV");
inline constexpr PaneIDT kAudioSettingsList = Code("codA");
// The exception a document raises for a file it cannot take.
inline constexpr std::int32_t kCannotOpenSource = 1;

class CKestroDoc : public LDocument, public LListener, public LBroadcaster, public CObserver {
 public:
  // Raises LException(1) without a file, the model's reason (a platform error, see
  // CKestroVideoDocModel::GetOpenError) for a file it refuses, 'nilP' when the window or a
  // required pane is missing; nothing is left open then.
  CKestroDoc(LCommander* inSuper, const tav::FSSpec* inSpec);
  ~CKestroDoc() override;

  bool IsFileSpecified() const override { return mHasFile; }
  bool UsesFileSpec(const tav::FSSpec& inSpec) const override;
  QString GetDescriptor() const override;
  tav::OSType GetFileType() const override { return tav::FourCC("MooV"); }

  void DoSave() override;
  void DoAESave(const tav::FSSpec& inSpec, tav::OSType inFileType) override;
  void DoRevert() override;

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;
  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;

  // Export: the two warnings, the put-file dialog with the default name, the conversion.
  void Export();
  // "name new.mov" for "name.ext".
  static QString DefaultExportName(const QString& inDocumentName);

  CKestroVideoDocModel& GetModel() { return mModel; }
  LWindow* GetWindow() const { return mWindow; }
  CMediaPreview* GetPreview() const { return mPreview; }
  CVideoCodecList* GetVideoSettingsList() const { return mVideoSettings; }
  CAudioCodecList* GetAudioSettingsList() const { return mAudioSettings; }
  CThumbsView* GetThumbsView() const { return mThumbs; }
  CImageFilePreview* GetImagePreview() const { return mImagePreview; }
  CEffectsListView* GetEffectsList() const { return mEffects; }
  CFilterList* GetFilterList() const { return mFilters; }
  CVideoList* GetTimeLine() const { return mTimeLine; }
  // The four-up cells, 1 to 4; nil where the layout has none.
  CodecFourUp* GetFourUpCell(int inIndex) const;

 private:
  void FindPanes();
  void HandSizeFieldsToPreview();
  void ReleaseSizeFieldsFromPreview();
  void ShowWatermarkImage();
  // The model's watermark, named by its leaf, as the file of that name in the watermark folder.
  void ResolveWatermarkInFolder();
  void SetFieldQuietly(LControl* ioField, std::int32_t inValue);
  void WireFourUp();
  // The "Four-up" tab shows the cells' panel; the others show the preview's.
  void ShowPreviewPanel(std::int32_t inTab);

  CKestroVideoDocModel mModel;
  LWindow* mWindow = nullptr;
  bool mHasFile = false;

  LMultiPanelView* mPanels[4] = {};
  LControl* mSizeText = nullptr;
  LCheckBoxGroupBox* mCustomSize = nullptr;
  LControl* mWidth = nullptr;
  LControl* mHeight = nullptr;
  LControl* mKeepProportions = nullptr;
  LControl* mExportButton = nullptr;
  CMediaPreview* mPreview = nullptr;
  CVideoCodecList* mVideoSettings = nullptr;
  CAudioCodecList* mAudioSettings = nullptr;
  CThumbsView* mThumbs = nullptr;
  CImageFilePreview* mImagePreview = nullptr;
  CEffectsListView* mEffects = nullptr;
  CFilterList* mFilters = nullptr;
  CVideoList* mTimeLine = nullptr;
  LControl* mPreviewTabs = nullptr;
  CodecFourUp* mFourUp[4] = {};
  CSyncronizedFourUp mFourUpSync;
};
