#include "app/CKestroApp.h"

#include <new>

#include <QCoreApplication>
#include <QThread>

#include "app/CKestroDoc.h"
#include "app/CPicturePane.h"
#include "app/ShellOpen.h"
#include "effects/CEffectsListView.h"
#include "effects/CFilterList.h"
#include "effects/MyMultiPanel.h"
#include "framework/core/LException.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LStdAttachments.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "settings/CAudioCodecList.h"
#include "settings/CVideoCodecList.h"
#include "views/CJellyButton.h"
#include "views/CImageFilePreview.h"
#include "views/CMoviePreview.h"
#include "views/CodecFourUp.h"
#include "views/CThumbsView.h"
#include "views/CVideoList.h"
#include "views/HintAttachment.h"

namespace {

constexpr std::int16_t kHelpList = 2000;
constexpr std::int16_t kWebList = 1001;
constexpr std::int16_t kVersionResource = 1;
constexpr int kShortVersionOffset = 6;

struct HelpLocation {
  CommandT command;
  std::int16_t list;
  std::int16_t item;
};
constexpr HelpLocation kHelpLocations[] = {
    {kCmdHelpChat, kHelpList, 3},
    {kCmdHelpInfo, kHelpList, 4},
    {kCmdHelpSupport, kWebList, 12},
    {kCmdHelpMarket, kWebList, 11},
};

// The part after the last '/', or the whole path when that part is empty.
std::string LeafName(const std::string& inPath) {
  const std::size_t slash = inPath.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == inPath.size()) return inPath;
  return inPath.substr(slash + 1);
}

const HelpLocation* FindHelpLocation(CommandT inCommand) {
  for (const HelpLocation& location : kHelpLocations) {
    if (location.command == inCommand) return &location;
  }
  return nullptr;
}

}  // namespace

CKestroApp::CKestroApp() : CKestroApp(Options{}) {}

CKestroApp::CKestroApp(const Options& inOptions) {
  RegisterClasses();
  if (inOptions.splashTicks <= 0) return;
  // The splash is no reason not to start.
  try {
    ShowAboutPanel(inOptions.splashTicks);
  } catch (const std::exception&) {
  }
}

CKestroApp::~CKestroApp() {
  mHintTracker.StopIdling();
}

CKestroApp* CKestroApp::GetKestroApp() { return dynamic_cast<CKestroApp*>(GetApplication()); }

void CKestroApp::RegisterClasses() {
  // The framework's own first, so that the table below decides for the ids it names.
  URegistrar::RegisterFrameworkClasses();
  static const SClassTableEntry kClasses[] = {
      {tav::FourCC("wind"), &CreateFromLayout<LWindow>},
      {tav::FourCC("dlog"), &CreateFromLayout<LDialogBox>},
      {tav::FourCC("plac"), &CreateFromLayout<LPlaceHolder>},
      {tav::FourCC("ksca"), &CreateFromLayout<LKeyScrollAttachment>},
      {tav::FourCC("cers"), &CreateFromLayout<LColorEraseAttachment>},
      {tav::FourCC("undo"), &CreateFromLayout<LUndoer>},
      {tav::FourCC("view"), &CreateFromLayout<LView>},
      // Tab groups need no set-up of their own over Qt.
      {tav::FourCC("tbgv"), &CreateFromLayout<LTabGroupView>},
      {tav::FourCC("JELY"), &CreateFromLayout<CJellyButton>},
      {tav::FourCC("PPer"), &CreateFromLayout<LEraseAttachment>},
      {tav::FourCC("PPtb"), &CreateFromLayout<LEraseAttachment>},
      {tav::FourCC("CWIN"), &CreateFromLayout<LContextWindow>},
      {tav::FourCC("Hint"), &CreateFromLayout<LHintAttachment>},
      {kImageFilePreviewClass, &CreateFromLayout<CImageFilePreview>},
      {tav::FourCC("Pict"), &CreateFromLayout<CPicturePane>},
      {kThumbsViewClass, &CreateFromLayout<CThumbsView>},
      {tav::FourCC("mvPV"), &CreateFromLayout<CMoviePreview>},
      {tav::FourCC("cPRV"), &CreateFromLayout<CodecFourUp>},
      {kVideoCodecListClass, &CreateFromLayout<CVideoCodecList>},
      {kAudioCodecListClass, &CreateFromLayout<CAudioCodecList>},
      {kEffectsListClass, &CreateFromLayout<CEffectsListView>},
      {kSingleEffectsListClass, &CreateFromLayout<CSingleEffectsList>},
      {kDoubleEffectsListClass, &CreateFromLayout<CDoubleEffectsList>},
      {kFilterListClass, &CreateFromLayout<CFilterList>},
      {kMyMultiPanelClass, &CreateFromLayout<MyMultiPanel>},
      {kVideoListClass, &CreateFromLayout<CVideoList>},
  };
  URegistrar::RegisterClasses(kClasses, std::size(kClasses));
}

void CKestroApp::ShowAboutBox() {
  try {
    ShowAboutPanel(0);
  } catch (const LException& inError) {
    tavrel::ErrorAlert(inError.GetErrorCode());
  }
}

bool CKestroApp::HandleBatchRequest(const std::string&) { return false; }

LDocument* CKestroApp::OpenDocument(const tav::FSSpec& inSpec) {
  if (LDocument* open = FindDocumentFor(inSpec)) {
    open->MakeCurrent();
    return open;
  }
  try {
    return CreateDocument(inSpec);
  } catch (const LException& inError) {
    tavrel::CannotOpenAlert(tav::client::SpecLeafName(inSpec), inError.GetErrorCode());
  } catch (const std::bad_alloc&) {
    tavrel::CannotOpenAlert(tav::client::SpecLeafName(inSpec), tav::err::kMemoryFull);
  } catch (const std::exception&) {
    tavrel::CannotOpenAlert(tav::client::SpecLeafName(inSpec), kRefusedSourceError);
  }
  return nullptr;
}

void CKestroApp::SetStartupFileError(const std::string& inPath, tav::OSErr inError) {
  mStartupFailure = StartupFailure{inPath, inError};
}

void CKestroApp::ReportPathTooLong(const std::string& inPath) {
  tavrel::CannotOpenAlert(LeafName(inPath), tav::err::kBadName);
}

LDocument* CKestroApp::CreateDocument(const tav::FSSpec& inSpec) { return new CKestroDoc(this, &inSpec); }

void CKestroApp::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  if (inCommand == kCmdAbout || FindHelpLocation(inCommand)) {
    ioStatus.enabled = true;
    return;
  }
  LDocApplication::FindCommandStatus(inCommand, ioStatus);
}

bool CKestroApp::ObeyCommand(CommandT inCommand, void* ioParam) {
  if (const HelpLocation* location = FindHelpLocation(inCommand)) {
    tavrel::OpenLocation(tav::ui::GetIndString(location->list, location->item));
    return true;
  }
  return LDocApplication::ObeyCommand(inCommand, ioParam);
}

void CKestroApp::StartUp() {
  mHintTracker.StartIdling();
  if (mStartupFailure) {
    // Named on the command line but not even a file name the platform takes: say why
    // before asking for files.
    tavrel::CannotOpenAlert(LeafName(mStartupFailure->path), mStartupFailure->error);
    mStartupFailure.reset();
    DoReopenApp();
    return;
  }
  if (mStartupFile.name[0] == 0) {
    ObeyCommand(kCmdOpen);
    if (GetDocuments().empty()) DoQuit(kAskSaveOption);
    return;
  }
  // A start-up file that cannot be opened leaves no window to work in: ask for files then.
  if (!OpenDocument(mStartupFile) && GetDocuments().empty()) DoReopenApp();
}

void CKestroApp::DoReopenApp() {
  for (LWindow* window : LWindow::Windows()) {
    if (window->IsRegularWindow() && window->isVisible()) return;
  }
  ObeyCommand(kCmdOpen);
  if (GetDocuments().empty()) DoQuit(kAskSaveOption);
}

QString CKestroApp::ShortVersionText() {
  const QByteArray record = tav::ui::GetVersionRecord(kVersionResource);
  if (record.size() <= kShortVersionOffset) return {};
  const int length = static_cast<unsigned char>(record[kShortVersionOffset]);
  if (kShortVersionOffset + 1 + length > record.size()) return {};
  return QString::fromUtf8(record.mid(kShortVersionOffset + 1, length));
}

void CKestroApp::ShowAboutPanel(std::int32_t inTicks) {
  std::unique_ptr<LDialogBox> panel(ULayout::CreateWindowOf<LDialogBox>(kAboutLayout, this));
  if (auto* version = panel->FindPaneOfType<LStaticText>(kVersionPane)) version->SetDescriptor(ShortVersionText());

  if (inTicks <= 0) {
    panel->RunModal();
    return;
  }
  // The splash: drawn at once, then left up while the clock runs. Input is not handled;
  // only the window system's own events, so that the panel appears at all.
  panel->Select();
  panel->repaint();
  const std::uint32_t start = LTickClock::Now();
  while (LTickClock::Now() - start < static_cast<std::uint32_t>(inTicks)) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(5);
  }
}
