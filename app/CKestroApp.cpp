/*
 * Runs the application object. The constructor registers the layout view classes and may hold a
 * splash panel up for a number of ticks. StartUp opens the command-line file, or asks for files
 * and quits when none opens. The help commands come from one small table that FindCommandStatus
 * and ObeyCommand both search. A droplet batch request flows HandleBatchRequest →
 * OpenFilesForBatch → RunQueue → ConvertQueued. While it runs, mDropletSettings holds the
 * droplet's settings block and each listed file becomes a queued model that is converted and then
 * destroyed. Each file OpenFilesForBatch is given ends in one result line, and the count of
 * failure lines decides ExitStatus.
 */
#include "app/CKestroApp.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>

#include <QCoreApplication>
#include <QThread>

#include "app/CKestroDoc.h"
#include "app/CPicturePane.h"
#include "app/DropletBatch.h"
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
#include "model/CKestroVideoDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "settings/CAudioCodecList.h"
#include "settings/CVideoCodecList.h"
#include "settings/ListFolder.h"
#include "settings/ListFolderNames.h"
#include "views/CJellyButton.h"
#include "views/CImageFilePreview.h"
#include "views/CMoviePreview.h"
#include "views/CodecFourUp.h"
#include "views/CThumbsView.h"
#include "views/CVideoList.h"
#include "views/HintAttachment.h"
#include "views/ProgressWindow.h"

namespace {

constexpr std::int16_t kHelpList = 2000;
constexpr std::int16_t kWebList = 1001;
constexpr std::int16_t kVersionResource = 1;
// Byte offset in the version record of the length-prefixed short version string. ShortVersionText
// reads the length byte here and the text right after it.
constexpr int kShortVersionOffset = 6;

// Maps a help command to an indexed string, given by its list and item, that ObeyCommand opens as
// a location.
struct HelpLocation {
  CommandT command;
  std::int16_t list;
  std::int16_t item;
};
// Searched in order by FindHelpLocation. A command listed here is always enabled by
// FindCommandStatus and handled before LDocApplication sees it.
constexpr HelpLocation kHelpLocations[] = {
    {kCmdHelpChat, kHelpList, 3},
    {kCmdHelpInfo, kHelpList, 4},
    {kCmdHelpSupport, kWebList, 12},
    {kCmdHelpMarket, kWebList, 11},
};

// The part after the last '/', or the whole path when that part is empty.
std::string LeafName(const std::string& inPath) {
  const std::size_t slash = inPath.find_last_of('/');
  // For "/a/b.mov" this gives "b.mov". For "/a/" the slash is the last character, so "/a/" comes
  // back whole, and a path with no slash is returned as it is.
  if (slash == std::string::npos || slash + 1 == inPath.size()) return inPath;
  return inPath.substr(slash + 1);
}

// Item 1 of list 1100: a dropped file the batch cannot convert.
constexpr std::int16_t kBatchRefusedItem = 1;
// The export file type that every batch conversion passes to Convert.
constexpr tav::OSType kBatchExportType = tav::FourCC("qtif");
// Queue length at which OpenFilesForBatch stops building models and converts what is queued. This
// bounds how many sources are open at once.
constexpr ArrayIndex kMaxQueuedModels = 16;

// Strips from the last dot on, so "clip.final.mov" gives "clip.final". A name with no dot, or
// whose only dot leads (".hidden"), is left whole.
std::string WithoutExtension(const std::string& inName) {
  const std::size_t dot = inName.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? inName : inName.substr(0, dot);
}

// A file the watermark names is taken from the watermark folder when the folder has it,
// as a document does when it opens.
void ResolveWatermarkInFolder(CKestroDocModel& ioModel) {
  const std::string named = tav::client::SpecName(ioModel.GetWatermarkImage().name);
  // An empty watermark name or an empty folder-name string leaves the model unchanged.
  if (named.empty()) return;
  const std::string folderName = tav::ui::GetIndString(tavrel::kFolderNamesList, kWatermarkFolderItem);
  if (folderName.empty()) return;
  // Only the watermark's file name is kept, so "/x/logo.png" is looked for as "<folder>/logo.png".
  // A missing file or a stat error returns with the model as it was.
  const std::filesystem::path inFolder =
      tavrel::ListFolderPath(folderName) / std::filesystem::path(named).filename();
  std::error_code error;
  if (!std::filesystem::is_regular_file(inFolder, error)) return;
  tav::FSSpec resolved;
  // A folder path that does not fit an FSSpec name also leaves the watermark as it was.
  if (tav::client::SetSpecName(inFolder.string(), resolved.name)) ioModel.SetWatermarkImage(resolved);
}

// Falls back to "error <code>" when no message text exists, so a report line always carries a
// reason. For example, an unmapped code 7 gives "error 7".
std::string ConversionFailureText(tav::OSErr inError) {
  std::string text = tavrel::ErrorMessageText(inError);
  return text.empty() ? "error " + std::to_string(inError) : text;
}

// Returns a pointer into the static table, or nullptr for any command that is not a help command.
const HelpLocation* FindHelpLocation(CommandT inCommand) {
  for (const HelpLocation& location : kHelpLocations) {
    if (location.command == inCommand) return &location;
  }
  return nullptr;
}

}  // namespace

// Delegates with default Options, so the splash lasts kSplashTicks.
CKestroApp::CKestroApp() : CKestroApp(Options{}) {}

CKestroApp::CKestroApp(const Options& inOptions) {
  RegisterClasses();
  // With no splash, construction only registers the classes. A splash that throws is swallowed
  // just below.
  if (inOptions.splashTicks <= 0) return;
  // The splash is no reason not to start.
  try {
    ShowAboutPanel(inOptions.splashTicks);
  } catch (const std::exception&) {
  }
}

// Hint idling stops first, then any models still queued are deleted. TArray is indexed from 1, so
// the loop runs from 1 to the count inclusive.
CKestroApp::~CKestroApp() {
  mHintTracker.StopIdling();
  for (ArrayIndex i = 1; i <= mModelQueue.GetCount(); ++i) delete mModelQueue[i];
  mModelQueue.RemoveAllItems();
}

// Gives nullptr when the current application object is not a CKestroApp.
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

// Shows the about panel modally. A framework exception while building it becomes an error alert
// instead of propagating out of the menu command.
void CKestroApp::ShowAboutBox() {
  try {
    ShowAboutPanel(0);
  } catch (const LException& inError) {
    tavrel::ErrorAlert(inError.GetErrorCode());
  }
}

// Returns false only when the command line is not a batch request, so normal start-up goes on.
// Every batch outcome, failures included, returns true.
bool CKestroApp::HandleBatchRequest(const std::string& inCommandLine) {
  const std::optional<tavrel::BatchRequest> request = tavrel::ParseBatchRequest(inCommandLine);
  if (!request) return false;

  const std::optional<std::vector<std::uint8_t>> block = tavrel::ReadDropletSettingsBlock(request->dropletPath);
  if (!block) {
    // Nothing is converted and the INI file stays as the droplet wrote it.
    const std::vector<std::string> files = tavrel::ReadBatchFileList(request->iniPath);
    const std::string reason = "no settings could be read from the droplet \"" + request->dropletPath + "\"";
    for (const std::string& file : files) ReportNotConverted("failed", file, reason);
    // With no readable file list, a single line still reports the failure, naming either the
    // droplet or the raw command line when no quoted droplet path was found.
    if (files.empty()) {
      ReportNotConverted("failed", request->dropletPath.empty() ? inCommandLine : request->dropletPath,
                         request->dropletPath.empty() ? "the batch request names no droplet between double quotes"
                                                      : "no settings could be read from it");
    }
    return true;
  }
  // Set before any file is read because OpenFilesForBatch builds each output path from this name.
  mDropletName = tavrel::DropletNameFromPath(request->dropletPath);
  tav::Handle settings = nullptr;
  // The block is copied into a handle that mDropletSettings owns for the rest of the batch. If the
  // copy fails, one line is reported against the droplet and no file list is read.
  if (tav::PtrToHand(block->data(), &settings, static_cast<std::int32_t>(block->size())) != tav::err::kNoErr) {
    ReportNotConverted("failed", request->dropletPath, ConversionFailureText(tav::err::kMemoryFull));
    return true;
  }
  mDropletSettings.reset(settings);

  const std::vector<std::string> files = tavrel::ReadBatchFileList(request->iniPath);
  if (!files.empty()) OpenFilesForBatch(files);

  // Released only after OpenFilesForBatch returns, and it drains the queue before returning, so no
  // model still needs the settings. An error removing the INI is ignored.
  mDropletSettings.reset();
  std::error_code error;
  std::filesystem::remove(request->iniPath, error);
  return true;
}

void CKestroApp::OpenFilesForBatch(const std::vector<std::string>& inFiles) {
  for (const std::string& path : inFiles) {
    tav::FSSpec source;
    // A path that does not fit an FSSpec name is refused before anything is opened.
    if (!tav::client::SetSpecName(path, source.name)) {
      ReportNotConverted("refused", path, tavrel::CannotOpenReason(tav::err::kBadName));
      continue;
    }
    auto model = std::make_unique<CKestroVideoDocModel>();
    // An unopenable source first shows the message alert with its extension stripped. It is then
    // reported with the model's own open error, or with kCannotOpenSource when the model recorded
    // none.
    if (!model->OpenSource(source)) {
      const std::string name = WithoutExtension(std::filesystem::path(path).filename().string());
      tavrel::FormattedMessageAlert(tavrel::kErrorMessagesList, kBatchRefusedItem, name, std::nullopt, false);
      const tav::OSErr why = model->GetOpenError();
      ReportNotConverted("refused", path, tavrel::CannotOpenReason(why != tav::err::kNoErr ? why : kCannotOpenSource));
      continue;
    }
    // Settings failures affect only this file. A damaged block or an out-of-memory error reports
    // it and goes on with the next path.
    try {
      model->ReadSettings(mDropletSettings.get());
    } catch (const LException& inError) {
      ReportNotConverted("failed", path, "the droplet's settings are damaged (" +
                                             ConversionFailureText(inError.GetErrorCode()) + ")");
      continue;
    } catch (const std::bad_alloc&) {
      ReportNotConverted("failed", path, ConversionFailureText(tav::err::kMemoryFull));
      continue;
    }
    if (!model->IsReadyToConvert()) {
      ReportNotConverted("refused", path, "the droplet's settings give its video no compression");
      continue;
    }
    // Points the watermark at the copy in the watermark folder when that folder has a file of the
    // same name.
    ResolveWatermarkInFolder(*model);
    // The folder is made only for a file that will be converted into it.
    const std::filesystem::path output = tavrel::OutputFileFor(path, mDropletName);
    tav::FSSpec destination;
    if (!tav::client::SetSpecName(output.string(), destination.name)) {
      ReportNotConverted("failed", path, tavrel::CannotOpenReason(tav::err::kBadName));
      continue;
    }
    model->SetExportDestination(destination);
    // Ownership moves from the unique_ptr to the queue here. RunQueue takes it back one model at a
    // time.
    mModelQueue.AddItem(model.release());
    // Every queued model keeps its movie open: a drop of thousands of files must not run
    // out of open files before the first is converted.
    if (mModelQueue.GetCount() >= kMaxQueuedModels && !mBatchBusy) RunQueue();
  }
  // Drains the last partial batch. The mBatchBusy test keeps a call made while RunQueue is running
  // from starting a second drain.
  if (mModelQueue.GetCount() > 0 && !mBatchBusy) RunQueue();
}

// Takes models from the front (index 1) in queue order. Each is wrapped in a unique_ptr, so it is
// deleted after ConvertQueued even when that returns early.
void CKestroApp::RunQueue() {
  mBatchBusy = true;
  while (mModelQueue.GetCount() > 0) {
    std::unique_ptr<CKestroDocModel> model(mModelQueue[1]);
    mModelQueue.RemoveItemsAt(1, 1);
    ConvertQueued(*model);
  }
  mBatchBusy = false;
}

void CKestroApp::ConvertQueued(CKestroDocModel& ioModel) {
  const std::string source = tav::client::SpecName(ioModel.GetSourceFile().name);
  // An existing file is never replaced: the output takes the next free numbered name.
  std::error_code claimError;
  // ClaimUnusedOutput chooses the actual path. On failure, claimError carries the filesystem
  // reason used in the report below.
  const std::optional<std::filesystem::path> output =
      tavrel::ClaimUnusedOutput(tav::client::SpecName(ioModel.GetExportDestination().name), claimError);
  tav::FSSpec destination;
  if (!output || !tav::client::SetSpecName(output->string(), destination.name)) {
    // A claimed path that cannot be held as an FSSpec name is removed again before reporting.
    if (output) std::filesystem::remove(*output, claimError);
    // With no claimed path, the reason names the destination's folder and the filesystem error
    // message.
    ReportNotConverted("failed", source,
                       output ? tavrel::CannotOpenReason(tav::err::kBadName)
                              : "cannot write into \"" +
                                    std::filesystem::path(tav::client::SpecName(ioModel.GetExportDestination().name))
                                        .parent_path()
                                        .string() +
                                    "\": " + claimError.message());
    return;
  }
  ioModel.SetExportDestination(destination);
  // The frame processor is a local passed by pointer through services, so it outlives Convert.
  // Batch conversion gives no progress window.
  CEffectsFrameProcessor frames;
  SConversionServices services;
  services.frames = &frames;
  tav::OSErr error = tav::err::kNoErr;
  try {
    // Video models take the overload that accepts services. Any other model uses the plain
    // Convert.
    auto* video = dynamic_cast<CKestroVideoDocModel*>(&ioModel);
    error = video ? video->Convert(destination, kBatchExportType, services)
                  : ioModel.Convert(destination, kBatchExportType);
  } catch (const LException& inError) {
    error = static_cast<tav::OSErr>(inError.GetErrorCode());
  } catch (const std::bad_alloc&) {
    error = tav::err::kMemoryFull;
  }
  std::error_code sizeError;
  // A conversion that reports success but leaves an empty or unreadable file still counts as
  // failure. The file is deleted and "nothing was written" is reported.
  const bool written = std::filesystem::file_size(*output, sizeError) > 0 && !sizeError;
  if (error != tav::err::kNoErr || !written) {
    std::filesystem::remove(*output, sizeError);
    ReportNotConverted("failed", source, error != tav::err::kNoErr ? ConversionFailureText(error) : "nothing was written");
    return;
  }
  ReportConverted(source, output->string());
}

// Successes go to standard output. ReportNotConverted writes to standard error and counts each
// call for ExitStatus.
void CKestroApp::ReportConverted(const std::string& inSource, const std::string& inOutput) {
  std::cout << "converted: " << inSource << " -> " << inOutput << std::endl;
}

void CKestroApp::ReportNotConverted(const char* inWhat, const std::string& inSource, const std::string& inReason) {
  ++mBatchFailures;
  std::cerr << inWhat << ": " << inSource << ": " << inReason << std::endl;
}

LDocument* CKestroApp::OpenDocument(const tav::FSSpec& inSpec) {
  if (LDocument* open = FindDocumentFor(inSpec)) {
    open->MakeCurrent();
    return open;
  }
  // Each exception kind maps to an alert code. Framework errors keep their own code, allocation
  // failure becomes kMemoryFull and anything else kRefusedSourceError; all three return nullptr.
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
  // Held, not shown, until StartUp. StartUp alerts it once and then asks for files.
  mStartupFailure = StartupFailure{inPath, inError};
}

void CKestroApp::ReportPathTooLong(const std::string& inPath) {
  tavrel::CannotOpenAlert(LeafName(inPath), tav::err::kBadName);
}

// CKestroDoc's constructor throws when the source cannot be opened, and OpenDocument turns that
// into an alert.
LDocument* CKestroApp::CreateDocument(const tav::FSSpec& inSpec) { return new CKestroDoc(this, &inSpec); }

void CKestroApp::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  // Help and about commands are always enabled. Every other command is left to LDocApplication.
  if (inCommand == kCmdAbout || FindHelpLocation(inCommand)) {
    ioStatus.enabled = true;
    return;
  }
  LDocApplication::FindCommandStatus(inCommand, ioStatus);
}

bool CKestroApp::ObeyCommand(CommandT inCommand, void* ioParam) {
  if (const HelpLocation* location = FindHelpLocation(inCommand)) {
    // Opens as a location the text of the indexed string at that list and item.
    tavrel::OpenLocation(tav::ui::GetIndString(location->list, location->item));
    return true;
  }
  return LDocApplication::ObeyCommand(inCommand, ioParam);
}

void CKestroApp::StartUp() {
  // Hint idling starts here and is stopped in the destructor.
  mHintTracker.StartIdling();
  if (mStartupFailure) {
    // Named on the command line but not even a file name the platform takes: say why
    // before asking for files.
    tavrel::CannotOpenAlert(LeafName(mStartupFailure->path), mStartupFailure->error);
    mStartupFailure.reset();
    DoReopenApp();
    return;
  }
  // An empty first name byte means no start-up file was set. The open dialog is shown, and the
  // application quits if still no document is open.
  if (mStartupFile.name[0] == 0) {
    ObeyCommand(kCmdOpen);
    if (GetDocuments().empty()) DoQuit(kAskSaveOption);
    return;
  }
  // A start-up file that cannot be opened leaves no window to work in: ask for files then.
  if (!OpenDocument(mStartupFile) && GetDocuments().empty()) DoReopenApp();
}

// Does nothing while any visible regular window exists. Otherwise it asks for files and quits when
// no document is open afterwards.
void CKestroApp::DoReopenApp() {
  for (LWindow* window : LWindow::Windows()) {
    if (window->IsRegularWindow() && window->isVisible()) return;
  }
  ObeyCommand(kCmdOpen);
  if (GetDocuments().empty()) DoQuit(kAskSaveOption);
}

// Reads a length-prefixed string at kShortVersionOffset. For a 10-byte record whose byte 6 is 3,
// it reads bytes 7 to 9. A length reaching past the end, or a record of 6 bytes or fewer, gives an
// empty string.
QString CKestroApp::ShortVersionText() {
  const QByteArray record = tav::ui::GetVersionRecord(kVersionResource);
  if (record.size() <= kShortVersionOffset) return {};
  // The cast to unsigned char keeps lengths from 128 to 255 from going negative.
  const int length = static_cast<unsigned char>(record[kShortVersionOffset]);
  if (kShortVersionOffset + 1 + length > record.size()) return {};
  return QString::fromUtf8(record.mid(kShortVersionOffset + 1, length));
}

void CKestroApp::ShowAboutPanel(std::int32_t inTicks) {
  // The unique_ptr destroys the panel when this returns or throws, so both the modal form and the
  // splash form close it on the way out.
  std::unique_ptr<LDialogBox> panel(ULayout::CreateWindowOf<LDialogBox>(kAboutLayout, this));
  // A layout without the version pane still shows; only the version text is skipped.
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
  // Unsigned subtraction keeps the elapsed count right even if the tick counter wraps between the
  // two reads.
  while (LTickClock::Now() - start < static_cast<std::uint32_t>(inTicks)) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The short sleep keeps the wait from spinning a core while the splash is up.
    QThread::msleep(5);
  }
}
