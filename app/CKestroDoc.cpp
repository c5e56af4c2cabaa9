/*
 * Holds one open movie as a document: a model member and a window built from a layout, whose panes
 * the constructor finds, fills and wires to that model. Edits made in the window reach the model
 * through ListenToMessage. The model's changes come back through SubjectChanged, which writes
 * fields with broadcasting stopped so the round trip does not loop. The width and height fields
 * are driven by the preview while custom size is off and left to the user while it is on. The
 * destructor detaches the model-holding panes before the window goes, and save, save-as and export
 * turn model errors into alerts.
 */
#include "app/CKestroDoc.h"

#include "app/CKestroApp.h"
#include "app/DropletMaker.h"
#include "app/WindowFit.h"

#include <algorithm>
#include <filesystem>


#include "framework/core/LException.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "effects/CEffectsListView.h"
#include "effects/CFilterList.h"
#include "settings/Alerts.h"
#include "settings/CAudioCodecList.h"
#include "settings/CVideoCodecList.h"
#include "tav/Errors.h"
#include "views/CImageFilePreview.h"
#include "views/CMediaPreview.h"
#include "views/CMoviePreview.h"
#include "views/CodecFourUp.h"
#include "views/CThumbsView.h"
#include "views/CVideoList.h"
#include "views/ProgressWindow.h"

namespace {

constexpr std::int16_t kTitleList = 2000;
constexpr std::int16_t kSeparatorList = 1001;
constexpr std::int16_t kSeparatorItem = 9;
constexpr std::int16_t kFileTypeList = 3000;
constexpr std::int16_t kMovieFilterItem = 5;
constexpr std::int16_t kExtensionList = 1003;
constexpr std::int16_t kMovieExtensionItem = 2;
constexpr std::int16_t kNotReadyWithSoundItem = 9;
constexpr std::int16_t kNotReadyItem = 10;
constexpr std::int16_t kWidthWarningItem = 15;
constexpr tav::OSType kExportFileType = tav::FourCC("qtif");
// Shown by Export when the chosen path does not fit an FSSpec name.
constexpr tav::OSErr kBadNameError = -37;

constexpr PaneIDT kPanelGroups[4] = {Code("mul1"), Code("mul2"), Code("mul3"), Code("mul4")};
// Each group is brought forward panel by panel so that every panel is built, ending on 1.
const std::vector<int> kPanelOrder[4] = {{4, 3, 2, 1}, {2, 1}, {4, 1}, {3, 2, 1}};

constexpr MessageT kMsgWidth = Code("WIDT");
constexpr MessageT kMsgHeight = Code("HIGH");
constexpr MessageT kMsgKeepProportions = Code("ASPC");
constexpr MessageT kMsgCustomSize = Code("SCAL");
constexpr MessageT kMsgExport = Code("EPRT");
// Sent by the image preview, with a new FSSpec as its parameter or with none.
constexpr MessageT kMsgWatermarkChanged = Code("IPch");
// The "Four-up" tab and the panel of 'mul4' that holds the cells.
constexpr std::int32_t kFourUpPanel = 4;

QString IndString(std::int16_t inList, std::int16_t inItem) {
  return QString::fromStdString(tav::ui::GetIndString(inList, inItem));
}

}  // namespace

CKestroDoc::CKestroDoc(LCommander* inSuper, const tav::FSSpec* inSpec) : LDocument(inSuper) {
  // A null spec and a failed open both throw before any window exists, so nothing needs undoing
  // and OpenDocument shows the alert.
  if (inSpec == nullptr) throw LException(kCannotOpenSource);
  if (!mModel.OpenSource(*inSpec)) {
    throw LException(mModel.GetOpenError() != tav::err::kNoErr ? mModel.GetOpenError() : kCannotOpenSource);
  }
  // mHasFile ties the document to its source for UsesFileSpec. This needs settings already stored
  // in the source and a file type that can take them.
  mHasFile = mModel.IsSettingsStored() && CKestroVideoDocModel::CanStoreSettingsIn(*inSpec);
  try {
    // From here on, any throw reaches the catch below, which unhooks the panes and deletes the
    // window before rethrowing.
    mWindow = ULayout::CreateWindow(kDocumentLayout, this);
    if (!mWindow) throw LException(kNilPointerError);
    // The title is string 1 of the title list, then a separator string, then the source's leaf
    // name.
    mWindow->SetDescriptor(IndString(kTitleList, 1) + IndString(kSeparatorList, kSeparatorItem) + GetDescriptor());
    // Layout 2000 is made for 1280 x 800; smaller screens get a smaller window.
    ::FitWindowOnScreen(*mWindow);
    for (int group = 0; group < 4; ++group) {
      mPanels[group] = mWindow->FindPaneOfType<LMultiPanelView>(kPanelGroups[group]);
      // A layout lacking a group skips it, and its mPanels slot stays null for ShowPreviewPanel to
      // test.
      if (!mPanels[group]) continue;
      for (int panel : kPanelOrder[group]) mPanels[group]->SwitchToPanel(panel);
    }
    FindPanes();

    // The size is shown in whole kilobytes, truncated, so 1535 bytes shows as 1K.
    if (mSizeText) mSizeText->SetDescriptor(QString::number(mModel.GetSourceFileSize() / 1024) + QStringLiteral("K"));

    // A stored custom size is used only when both dimensions are non-zero. Otherwise the preview
    // drives the fields.
    if (mModel.GetCustomSize() && mModel.GetOutputWidth() != 0 && mModel.GetOutputHeight() != 0) {
      SetFieldQuietly(mCustomSize, 1);
      if (mModel.GetKeepProportions()) SetFieldQuietly(mKeepProportions, 1);
      ReleaseSizeFieldsFromPreview();
      SetFieldQuietly(mWidth, mModel.GetOutputWidth());
      SetFieldQuietly(mHeight, mModel.GetOutputHeight());
    } else {
      HandSizeFieldsToPreview();
    }

    // These four come from RequirePane in FindPanes and are used unchecked. The optional panes
    // below are tested first.
    mWidth->AddListener(this);
    mHeight->AddListener(this);
    mCustomSize->AddListener(this);
    mKeepProportions->AddListener(this);
    if (mExportButton) mExportButton->AddListener(this);
    if (mImagePreview) {
      ShowWatermarkImage();
      mImagePreview->AddListener(this);
    }

    mPreview->SetModel(&mModel);
    WireFourUp();
    if (mFilters) {
      mFilters->SetModel(&mModel);
      // The filter list fetches frames through this lambda. It checks mPreview on each call
      // because the failure path below sets it to null.
      mFilters->SetFramePictureSource([this](std::int32_t inMaxWidth, std::int32_t inMaxHeight) {
        return mPreview ? mPreview->GetFramePicture(inMaxWidth, inMaxHeight) : tav::OwnedGWorld{};
      });
    }
    if (mTimeLine) {
      // The timeline gets null when the preview is not a movie preview.
      mTimeLine->SetPreview(dynamic_cast<CMoviePreview*>(mPreview));
      mTimeLine->SetModel(&mModel);
    }
    // Size fields show the preview's values once it has the model.
    if (!mCustomSize->GetValue()) HandSizeFieldsToPreview();

    // After the thumbnails load, a watermark that the thumbs folder also holds is switched to that
    // copy and shown again.
    if (mThumbs) {
      if (CKestroApp* app = CKestroApp::GetKestroApp()) mThumbs->SetImageCache(&app->GetImageCache());
      mThumbs->Reload();
      ResolveWatermarkInFolder();
      ShowWatermarkImage();
    }

    // Observation starts only after set-up, so a watermark resolved above does not mark the new
    // document modified.
    Observe(&mModel);
    mWindow->Select();
  } catch (...) {
    // Panes drop the model before the window they live in is deleted. The rethrow lets
    // OpenDocument show the alert.
    if (mFilters) mFilters->SetModel(nullptr);
    if (mPreview) mPreview->SetModel(nullptr);
    if (mTimeLine) mTimeLine->SetModel(nullptr);
    delete mWindow;
    mWindow = nullptr;
    mPreview = nullptr;
    mTimeLine = nullptr;
    throw;
  }
}

CKestroDoc::~CKestroDoc() {
  // The window goes after the model: its panes must not keep reaching for it.
  if (mFilters) mFilters->SetModel(nullptr);
  if (mPreview) mPreview->SetModel(nullptr);
  if (mTimeLine) mTimeLine->SetModel(nullptr);
  for (CodecFourUp* cell : mFourUp) {
    if (cell) cell->SetModel(nullptr);
  }
  // Ends the observation of the model started in the constructor.
  RemoveSubject(&mModel);
}

// Required panes come from RequirePane. The rest may be absent and stay null, and the code that
// uses them checks for that.
void CKestroDoc::FindPanes() {
  mSizeText = mWindow->FindPaneOfType<LControl>(Code("iSIZ"));
  mCustomSize = mWindow->RequirePane<LCheckBoxGroupBox>(Code("SCAL"));
  mWidth = mWindow->RequirePane<LControl>(Code("WIDT"));
  mHeight = mWindow->RequirePane<LControl>(Code("HIGH"));
  mKeepProportions = mWindow->RequirePane<LControl>(Code("ASPC"));
  mExportButton = mWindow->FindPaneOfType<LControl>(Code("EPRT"));
  mPreview = mWindow->RequirePane<CMediaPreview>(Code("mvPV"));
  mVideoSettings = mWindow->FindPaneOfType<CVideoCodecList>(kVideoSettingsList);
  mAudioSettings = mWindow->FindPaneOfType<CAudioCodecList>(kAudioSettingsList);
  mThumbs = mWindow->FindPaneOfType<CThumbsView>(kThumbsViewClass);
  mImagePreview = mWindow->FindPaneOfType<CImageFilePreview>(kImageFilePreviewClass);
  mEffects = mWindow->FindPaneOfType<CEffectsListView>(Code("filV"));
  mFilters = mWindow->FindPaneOfType<CFilterList>(kFilterListPane);
  if (mEffects != nullptr) {
    // The effect dialog previews the current frame; picture 2001 without a movie.
    mEffects->SetPreviewPictureProvider([this]() -> tav::GWorldPtr {
      auto* movie = dynamic_cast<CMoviePreview*>(mPreview);
      return movie != nullptr ? movie->GetSourceImage() : nullptr;
    });
  }
  mTimeLine = mWindow->FindPaneOfType<CVideoList>(kVideoListClass);
  if (mVideoSettings != nullptr) {
    // The video dialog shows the current frame compressed; picture 2001 without a movie.
    mVideoSettings->SetTestPictureProvider([this]() -> tav::GWorldPtr {
      auto* movie = dynamic_cast<CMoviePreview*>(mPreview);
      return movie != nullptr ? movie->GetSourceImage() : nullptr;
    });
  }
}

// Cells are the panes with ids 1 to 4, stored in mFourUp[0] to mFourUp[3]. Each shares the model,
// takes frames from the movie preview (null when the preview is not one) and is joined to
// mFourUpSync.
void CKestroDoc::WireFourUp() {
  auto* movie = dynamic_cast<CMoviePreview*>(mPreview);
  for (int i = 0; i < 4; ++i) {
    mFourUp[i] = mWindow->FindPaneOfType<CodecFourUp>(PaneIDT(i + 1));
    if (!mFourUp[i]) continue;
    mFourUp[i]->SetModel(&mModel);
    mFourUp[i]->SetSourcePreview(movie);
    mFourUpSync.Synchronize(mFourUp[i]);
  }
  // This control's changes arrive as kMsgPreviewMode in ListenToMessage, carrying the chosen tab.
  mPreviewTabs = mWindow->FindPaneOfType<LControl>(kMsgPreviewMode);
  if (mPreviewTabs) mPreviewTabs->AddListener(this);
}

// Tab kFourUpPanel (4) shows panel 4 of group 'mul4', and any other tab shows panel 1. A missing
// group, or one with fewer than four panels, is left as it is.
void CKestroDoc::ShowPreviewPanel(std::int32_t inTab) {
  LMultiPanelView* panels = mPanels[3];
  if (!panels || panels->GetPanelCount() < kFourUpPanel) return;
  panels->SwitchToPanel(inTab == kFourUpPanel ? kFourUpPanel : 1);
}

// The index is 1-based. Anything outside 1 to 4, such as 0 or 5, gives nullptr.
CodecFourUp* CKestroDoc::GetFourUpCell(int inIndex) const {
  return inIndex >= 1 && inIndex <= 4 ? mFourUp[inIndex - 1] : nullptr;
}

bool CKestroDoc::UsesFileSpec(const tav::FSSpec& inSpec) const {
  // A document not tied to its file never claims a spec.
  if (!mHasFile) return false;
  if (tav::client::SameFileIgnoringCase(mModel.GetSourceFile(), inSpec)) return true;
  // Two spellings of one path (a "." in it, a link) name the same file.
  std::error_code error;
  const std::filesystem::path mine(tav::client::SpecName(mModel.GetSourceFile().name));
  const std::filesystem::path theirs(tav::client::SpecName(inSpec.name));
  // equivalent reports an error for a missing path, and that counts as not the same file.
  return std::filesystem::equivalent(mine, theirs, error) && !error;
}

QString CKestroDoc::GetDescriptor() const {
  return QString::fromStdString(tav::client::SpecLeafName(mModel.GetSourceFile()));
}

// Drops the last extension, then adds " new" and the movie extension string. "clip.mov" becomes
// "clip new" plus that string, and a name without a dot is kept whole.
QString CKestroDoc::DefaultExportName(const QString& inDocumentName) {
  QString base = inDocumentName;
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) base.truncate(dot);
  return base + QStringLiteral(" new") + IndString(kExtensionList, kMovieExtensionItem);
}

// Skips unchanged values and silences the field's broadcasts while setting, so updates from the
// model to a field do not echo back into ListenToMessage.
void CKestroDoc::SetFieldQuietly(LControl* ioField, std::int32_t inValue) {
  if (!ioField || ioField->GetValue() == inValue) return;
  StStopBroadcasting quiet(*ioField);
  ioField->SetValue(inValue);
}

// While the preview holds the fields it writes its own output size into them. Releasing them
// leaves them to the user.
void CKestroDoc::HandSizeFieldsToPreview() {
  if (mPreview) mPreview->SetSizeDisplays(mWidth, mHeight);
}

void CKestroDoc::ReleaseSizeFieldsFromPreview() {
  if (mPreview) mPreview->SetSizeDisplays(nullptr, nullptr);
}

void CKestroDoc::ShowWatermarkImage() {
  if (mImagePreview) mImagePreview->SetFile(mModel.GetWatermarkImage());
}

void CKestroDoc::ResolveWatermarkInFolder() {
  const std::string named = tav::client::SpecName(mModel.GetWatermarkImage().name);
  if (named.empty()) return;
  const std::filesystem::path inFolder = mThumbs->GetFolderPath() / std::filesystem::path(named).filename();
  // A watermark kept elsewhere that the folder lacks stays as it is rather than be lost.
  std::error_code error;
  if (!std::filesystem::is_regular_file(inFolder, error)) return;
  tav::FSSpec resolved;
  // Set only when the folder copy is a different spec, so a watermark that already points there
  // sends no change.
  if (tav::client::SetSpecName(inFolder.string(), resolved.name) &&
      !tav::client::SameFileExactly(resolved, mModel.GetWatermarkImage()))
    mModel.SetWatermarkImage(resolved);
}

void CKestroDoc::DoSave() {
  // Save writes the settings into the source movie itself. A source that cannot take them gets an
  // alert and the document stays modified.
  if (!CKestroVideoDocModel::CanStoreSettingsIn(mModel.GetSourceFile())) {
    tavrel::FormattedMessageAlert(tavrel::kErrorMessagesList, tavrel::kSettingsNotStorableItem,
                                  tav::client::SpecLeafName(mModel.GetSourceFile()), std::nullopt, false);
    return;
  }
  const tav::OSErr error = mModel.StoreSettingsInSource();
  if (error != tav::err::kNoErr) {
    tavrel::ErrorAlert(error);
    return;
  }
  SetModified(false);
}

void CKestroDoc::DoAESave(const tav::FSSpec& inSpec, tav::OSType) {
  // The copy is a QuickTime movie and gets the settings: a name of another container
  // would be a lie and could not take them.
  if (!CKestroVideoDocModel::CanStoreSettingsIn(inSpec)) {
    tavrel::FormattedMessageAlert(tavrel::kErrorMessagesList, tavrel::kSettingsNotStorableItem,
                                  tav::client::SpecLeafName(inSpec), std::nullopt, false);
    return;
  }
  // On success the window title takes the new leaf name and the document counts as tied to a file.
  const tav::OSErr error = mModel.SaveSourceAs(inSpec);
  if (error != tav::err::kNoErr) {
    tavrel::ErrorAlert(error);
    return;
  }
  if (mWindow) {
    mWindow->SetDescriptor(IndString(kTitleList, 1) + QString::fromStdString(tav::client::SpecLeafName(inSpec)));
  }
  mHasFile = true;
  SetModified(false);
}

void CKestroDoc::DoRevert() {
  mModel.Refresh();
  SetModified(false);
}

void CKestroDoc::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  switch (inCommand) {
    case kCmdExport:
    case kCmdMakeDroplet:
    case kCmdFlipHorizontal:
    case kCmdFlipVertical:
    case kCmdRotateLeft:
    case kCmdRotateRight:
      // These commands are always enabled for a document. Anything else goes to LDocument.
      ioStatus.enabled = true;
      return;
    default: LDocument::FindCommandStatus(inCommand, ioStatus);
  }
}

bool CKestroDoc::ObeyCommand(CommandT inCommand, void* ioParam) {
  switch (inCommand) {
    case kCmdExport: Export(); return true;
    case kCmdMakeDroplet: tavrel::AskAndMakeDroplet(mModel); return true;
    case kCmdFlipHorizontal: mModel.ToggleFlipHorizontal(); return true;
    case kCmdFlipVertical: mModel.ToggleFlipVertical(); return true;
    // Rotation steps by 90 degrees and stays within 0 to 359. Turning left from 0 gives 270, and
    // turning right from 270 gives 0.
    case kCmdRotateLeft: mModel.SetRotation((mModel.GetRotation() + 270) % 360); return true;
    case kCmdRotateRight: mModel.SetRotation((mModel.GetRotation() + 90) % 360); return true;
    default: return LDocument::ObeyCommand(inCommand, ioParam);
  }
}

bool CKestroDoc::HandleKeyPress(const SKeyPress& inKey) {
  // Only unmodified keys are handled here. With Control, Alt or Meta held, the key goes to
  // LDocument.
  if (!inKey.modifiers.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    switch (inKey.charCode) {
      case kHomeChar: mModel.GoToStart(); return true;
      case kEndChar: mModel.GoToEnd(); return true;
      case kLeftArrowChar: mModel.StepFrames(-1); return true;
      case kRightArrowChar: mModel.StepFrames(1); return true;
      case kSpaceChar:
        if (mModel.IsPlaying()) mModel.Stop(); else mModel.Play();
        return true;
      default: break;
    }
  }
  return LDocument::HandleKeyPress(inKey);
}

void CKestroDoc::ListenToMessage(MessageT inMessage, void* ioParam) {
  switch (inMessage) {
    case kMsgWidth: mModel.SetOutputWidth(mWidth->GetValue()); break;
    case kMsgHeight: mModel.SetOutputHeight(mHeight->GetValue()); break;
    case kMsgKeepProportions: mModel.SetKeepProportions(mKeepProportions->GetValue() != 0); break;
    // Turning custom size on takes the fields away from the preview so the typed values stay.
    // Turning it off hands them back and quietly clears the keep-proportions box.
    case kMsgCustomSize: {
      const bool on = mCustomSize->GetValue() != 0;
      if (on) {
        ReleaseSizeFieldsFromPreview();
      } else {
        HandSizeFieldsToPreview();
        SetFieldQuietly(mKeepProportions, 0);
      }
      mModel.SetCustomSize(on);
      break;
    }
    case kMsgExport: Export(); break;
    case kMsgPreviewMode:
      // ioParam points at the new tab value, and a null parameter is ignored.
      if (ioParam) ShowPreviewPanel(*static_cast<const std::int32_t*>(ioParam));
      break;
    case kMsgWatermarkChanged:
      // When given, the parameter is the new FSSpec. Otherwise the file now shown in the image
      // preview is used.
      if (ioParam)
        mModel.SetWatermarkImage(*static_cast<const tav::FSSpec*>(ioParam));
      else if (mImagePreview)
        mModel.SetWatermarkImage(mImagePreview->GetFile());
      break;
    default: break;
  }
}

void CKestroDoc::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam,
                                ChangeParam, ChangeParam) {
  if (inSender != kModelSender) return;
  // Playing and moving through the movie change nothing that is saved.
  const bool playback = inChange >= kChangePlaybackStarted && inChange <= kChangeSourceReplaced;
  if (!playback) SetModified(true);
  switch (inChange) {
    // A refresh reloads both size fields, unchecks custom size and keep-proportions, and hands the
    // fields back to the preview.
    case kChangeRefreshed:
      ShowWatermarkImage();
      SetFieldQuietly(mHeight, mModel.GetOutputHeight());
      SetFieldQuietly(mWidth, mModel.GetOutputWidth());
      SetFieldQuietly(mCustomSize, 0);
      HandSizeFieldsToPreview();
      SetFieldQuietly(mKeepProportions, 0);
      break;
    case kChangeWatermarkImage: ShowWatermarkImage(); break;
    case kChangeOutputWidth: SetFieldQuietly(mWidth, mModel.GetOutputWidth()); break;
    case kChangeOutputHeight: SetFieldQuietly(mHeight, mModel.GetOutputHeight()); break;
    default: break;
  }
}

void CKestroDoc::Export() {
  // The alert differs by whether the movie has sound, and nothing is asked for until the settings
  // are ready.
  if (!mModel.IsReadyToConvert()) {
    tavrel::MessageAlert(tavrel::kProgramMessagesList, mModel.HasSound() ? kNotReadyWithSoundItem : kNotReadyItem,
                         false);
    return;
  }
  // A width that is not a multiple of four asks for confirmation, and declining ends the export.
  if (!mModel.IsWidthMultipleOfFour() &&
      !tavrel::ConfirmationAlert(tavrel::kProgramMessagesList, kWidthWarningItem, std::nullopt)) {
    return;
  }
  tav::ui::PutFileRequest request;
  request.caption = "Export";
  request.defaultName = DefaultExportName(GetDescriptor()).toStdString();
  // The save filter comes from the document's file type. Its description is replaced by the movie
  // filter string when that string is not empty.
  request.filter = LDocApplication::SaveFilterForType(GetFileType());
  const QString filterText = IndString(kFileTypeList, kMovieFilterItem);
  if (!filterText.isEmpty()) request.filter.description = filterText.toStdString();
  const std::string path = tav::ui::ChooseFileToSave(request);
  // An empty path means no file was chosen.
  if (path.empty()) return;
  tav::FSSpec destination;
  if (!tav::client::SetSpecName(path, destination.name)) {
    tavrel::ErrorAlert(kBadNameError);
    return;
  }
  // The progress window and frame processor are locals passed by pointer, so they outlive Convert.
  CProgressWindow progress(this);
  CEffectsFrameProcessor frames;
  SConversionServices services;
  services.progress = &progress;
  services.frames = &frames;
  // Playback is stopped before the same model is converted.
  if (mModel.IsPlaying()) mModel.Stop();
  const tav::OSErr error = mModel.Convert(destination, kExportFileType, services);
  if (error != tav::err::kNoErr) tavrel::ErrorAlert(error);
}
