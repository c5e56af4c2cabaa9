// The one way into anything modal. Every message box (and later every dialog) is a request
// to the installed ModalResponder; the program's default shows real Qt boxes, tests install
// a responder that answers at once, since a modal loop without a display never returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace tav::ui {

enum class ModalOwner { None, ForegroundWindow };
enum class AlertIcon { Stop, Caution, Note, Question };
enum class AlertButtons { Ok, OkCancel, YesNo };
enum class ModalAnswer { Ok, Cancel, Yes, No, NotShown };

struct MessageBoxRequest {
  ModalOwner owner = ModalOwner::ForegroundWindow;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8, shown whole
  AlertIcon icon = AlertIcon::Note;
  AlertButtons buttons = AlertButtons::Ok;
};

// A file dialog filter: "Movies" with extensions {"mov"}; no extensions means any file.
struct FileFilter {
  std::string description;           // UTF-8
  std::vector<std::string> extensions;  // lower-case, without the dot
};

struct OpenFilesRequest {
  std::string caption;
  std::vector<FileFilter> filters;  // the first is chosen at first
  bool multiple = true;
  std::string folder;  // where the dialog starts; empty: its own choice
};

struct PutFileRequest {
  std::string caption;
  std::string defaultName;  // UTF-8 file name
  FileFilter filter;
  std::string folder;
};

// Whether to save a modified document before it closes.
enum class SaveChangesAnswer { Save, DontSave, Cancel };
struct SaveChangesRequest {
  std::string documentName;  // UTF-8
  bool quitting = false;
};

// Something modal the program runs itself (a dialog built from a layout): the responder
// shows its window modally and spins until the session says it is done. Closing the window
// ends the session with 901 (cancel).
class ModalSession {
 public:
  virtual ~ModalSession() = default;
  virtual QWidget* SessionWindow() = 0;
  virtual void EndSession(std::int32_t inMessage) = 0;
  virtual bool IsSessionDone() const = 0;
  virtual std::int32_t SessionResult() const = 0;
};
inline constexpr std::int32_t kSessionCancelMessage = 901;

// Responders that answer only message boxes keep the cautious answers below for the rest:
// no file chosen, cancel, and a modal session ended with 901 without being shown.
class ModalResponder {
 public:
  virtual ~ModalResponder() = default;
  // Which button closed the box, or NotShown.
  virtual ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) = 0;
  // Native paths (UTF-8) of the chosen files in the order chosen; empty when cancelled.
  virtual std::vector<std::string> ChooseFilesToOpen(const OpenFilesRequest& inRequest);
  // The native path chosen to save to; empty when cancelled.
  virtual std::string ChooseFileToSave(const PutFileRequest& inRequest);
  virtual SaveChangesAnswer AskSaveChanges(const SaveChangesRequest& inRequest);
  // The message that ended the session.
  virtual std::int32_t RunModalSession(ModalSession& ioSession);
};

// Shows QMessageBoxes and QFileDialogs owned by the active window; without a QApplication
// nothing is shown and the cautious answers are given.
class QtModalResponder : public ModalResponder {
 public:
  ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) override;
  std::vector<std::string> ChooseFilesToOpen(const OpenFilesRequest& inRequest) override;
  std::string ChooseFileToSave(const PutFileRequest& inRequest) override;
  SaveChangesAnswer AskSaveChanges(const SaveChangesRequest& inRequest) override;
  std::int32_t RunModalSession(ModalSession& ioSession) override;
};

// The installed responder; a QtModalResponder unless another is installed.
ModalResponder& CurrentModalResponder();
// nullptr puts the default back. The caller keeps ownership.
void SetModalResponder(ModalResponder* inResponder);

// Installs a responder for one scope and puts the previous one back.
class StModalResponder {
 public:
  explicit StModalResponder(ModalResponder& inResponder);
  ~StModalResponder();
  StModalResponder(const StModalResponder&) = delete;
  StModalResponder& operator=(const StModalResponder&) = delete;

 private:
  ModalResponder* mPrevious;
};

// Convenience for callers: the request through the installed responder.
ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest);
std::vector<std::string> ChooseFilesToOpen(const OpenFilesRequest& inRequest);
std::string ChooseFileToSave(const PutFileRequest& inRequest);
SaveChangesAnswer AskSaveChanges(const SaveChangesRequest& inRequest);
std::int32_t RunModalSession(ModalSession& ioSession);

// The filter text a Qt file dialog takes: "Movies (*.mov *.MOV)", "All files (*)".
std::string QtFilterText(const FileFilter& inFilter);

}  // namespace tav::ui
