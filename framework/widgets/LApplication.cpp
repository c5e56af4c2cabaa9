#include "framework/widgets/LApplication.h"

#include <algorithm>

#include <QTimer>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"

// LQtApplication

LQtApplication::LQtApplication(int& ioArgc, char** ioArgv) : QApplication(ioArgc, ioArgv) {}

bool LQtApplication::notify(QObject* inReceiver, QEvent* inEvent) {
  bool result = false;
  LEventGuard::Run([&] { result = QApplication::notify(inReceiver, inEvent); });
  return result;
}

// LApplication

LApplication* LApplication::sApplication = nullptr;

LApplication::LApplication() : LCommander(nullptr) {
  sApplication = this;
  // With no window yet, commands go to the application.
  if (GetTarget() == nullptr) SwitchTarget(this);
}

LApplication::~LApplication() {
  if (sApplication == this) sApplication = nullptr;
}

void LApplication::Run() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // Closing the last window is the application's business, not Qt's.
  app->setQuitOnLastWindowClosed(false);
  if (GetTarget() == nullptr) SwitchTarget(this);
  LEventGuard::Run([this] { Initialize(); });
  QTimer::singleShot(0, app, [this] {
    mState = EState::Running;
    LEventGuard::Run([this] { StartUp(); });
  });
  mLoopRunning = true;
  QApplication::exec();
  mLoopRunning = false;
  mState = EState::Quitting;
}

void LApplication::DoQuit(std::int32_t inSaveOption) {
  const EState previous = mState;
  mState = EState::Quitting;
  if (!AttemptQuitSelf(inSaveOption)) {
    mState = previous;
    return;
  }
  QCoreApplication::quit();
}

void LApplication::NoRegularWindowLeft() { ScheduleWindowCheck(0); }

void LApplication::ScheduleWindowCheck(int inDelayMs) {
  if (mState != EState::Running || mCheckPending || QCoreApplication::instance() == nullptr) return;
  mCheckPending = true;
  // After the closing window has gone and whatever closed it has returned.
  QTimer::singleShot(inDelayMs, QCoreApplication::instance(), [this] {
    mCheckPending = false;
    // An alert still up (one saying why a document could not open, say) is answered first:
    // asking for files now would cover it.
    if (QApplication::activeModalWidget() != nullptr) {
      ScheduleWindowCheck(kModalRecheckMs);
      return;
    }
    LEventGuard::Run([this] {
      auto anyVisible = [] {
        const std::vector<LWindow*> windows = LWindow::Windows();
        return std::any_of(windows.begin(), windows.end(),
                           [](LWindow* w) { return w->IsRegularWindow() && w->isVisible(); });
      };
      if (mState != EState::Running || anyVisible()) return;
      DoReopenApp();
      // Without a window there is nothing left to work in (no menu bar either).
      if (mState == EState::Running && !anyVisible()) DoQuit(kAskSaveOption);
    });
  });
}

void LApplication::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  switch (inCommand) {
    case kCmdAbout:
    case kCmdQuit:
      ioStatus.enabled = true;
      return;
    default:
      ioStatus.enabled = false;
      return;
  }
}

bool LApplication::ObeyCommand(CommandT inCommand, void*) {
  switch (inCommand) {
    case kCmdAbout:
      ShowAboutBox();
      return true;
    case kCmdQuit:
      DoQuit(kAskSaveOption);
      return true;
    default:
      return false;
  }
}

// LDocApplication

LDocApplication::LDocApplication() = default;

LDocApplication::~LDocApplication() {
  // Documents left at the end go without asking.
  while (!mDocuments.empty()) mDocuments.back()->Close();
}

LDocApplication* LDocApplication::GetDocApplication() { return dynamic_cast<LDocApplication*>(GetApplication()); }

tav::ui::FileFilter LDocApplication::FilterForType(tav::OSType inType) {
  tav::ui::FileFilter filter;
  if (inType == tav::FourCC("****")) {
    filter.description = "All files";
    return filter;
  }
  if (const auto entry = UFileTypeTranslator::FindEntry(inType)) {
    filter.description = entry->DescriptionText();
    filter.extensions = entry->AllExtensions();
  }
  if (filter.description.empty()) {
    const char chars[5] = {static_cast<char>(inType >> 24), static_cast<char>(inType >> 16), static_cast<char>(inType >> 8),
                           static_cast<char>(inType), 0};
    filter.description = std::string("'") + chars + "' files";
  }
  return filter;
}

tav::ui::FileFilter LDocApplication::SaveFilterForType(tav::OSType inType) {
  tav::ui::FileFilter filter = FilterForType(inType);
  if (filter.extensions.size() > 1) filter.extensions.resize(1);
  return filter;
}

std::vector<tav::FSSpec> LDocApplication::ChooseFiles(const std::vector<tav::OSType>& inTypes, bool inMultiple,
                                                      std::vector<std::string>* outTooLong) {
  tav::ui::OpenFilesRequest request;
  request.caption = "Open";
  request.multiple = inMultiple;
  for (tav::OSType type : inTypes) request.filters.push_back(FilterForType(type));
  std::vector<tav::FSSpec> chosen;
  std::vector<std::string> refused;
  for (const std::string& path : tav::ui::ChooseFilesToOpen(request)) {
    tav::FSSpec spec;
    if (tav::client::SetSpecName(path, spec.name)) {
      chosen.push_back(spec);
    } else {
      refused.push_back(path);
    }
  }
  if (outTooLong) {
    outTooLong->insert(outTooLong->end(), refused.begin(), refused.end());
  } else if (!refused.empty()) {
    tav::ui::MessageBoxRequest box;
    box.icon = tav::ui::AlertIcon::Caution;
    box.text = "These files cannot be opened because their paths are longer than 255 bytes:";
    for (const std::string& path : refused) box.text += "\n" + path;
    tav::ui::ShowMessageBox(box);
  }
  return chosen;
}

void LDocApplication::ReportPathTooLong(const std::string& inPath) {
  tav::ui::MessageBoxRequest box;
  box.icon = tav::ui::AlertIcon::Caution;
  box.text = "This file cannot be opened because its path is longer than 255 bytes:\n" + inPath;
  tav::ui::ShowMessageBox(box);
}

void LDocApplication::ChooseDocument() {
  std::vector<std::string> tooLong;
  const std::vector<tav::FSSpec> chosen = ChooseFiles({tav::FourCC("MooV"), tav::FourCC("****")}, true, &tooLong);
  for (const std::string& path : tooLong) ReportPathTooLong(path);
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) OpenDocument(*it);
}

LDocument* LDocApplication::FindDocumentFor(const tav::FSSpec& inSpec) const {
  for (LDocument* document : mDocuments) {
    if (document->UsesFileSpec(inSpec)) return document;
  }
  return nullptr;
}

void LDocApplication::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  if (inCommand == kCmdNew || inCommand == kCmdOpen) {
    ioStatus.enabled = true;
    return;
  }
  LApplication::FindCommandStatus(inCommand, ioStatus);
}

bool LDocApplication::ObeyCommand(CommandT inCommand, void* ioParam) {
  switch (inCommand) {
    case kCmdNew:
      MakeNewDocument();
      return true;
    case kCmdOpen:
      ChooseDocument();
      return true;
    default:
      return LApplication::ObeyCommand(inCommand, ioParam);
  }
}

bool LDocApplication::AttemptQuitSelf(std::int32_t inSaveOption) {
  // Front document first; each closes itself or stops the quit.
  const std::vector<LDocument*> documents = mDocuments;
  for (LDocument* document : documents) {
    if (std::find(mDocuments.begin(), mDocuments.end(), document) == mDocuments.end()) continue;
    if (!document->AttemptQuitSelf(inSaveOption)) return false;
  }
  return true;
}
