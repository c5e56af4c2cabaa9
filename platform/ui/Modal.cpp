#include "platform/ui/Modal.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace tav::ui {
namespace {

ModalResponder* gInstalled = nullptr;

QMessageBox::Icon ToQtIcon(AlertIcon inIcon) {
  switch (inIcon) {
    case AlertIcon::Stop: return QMessageBox::Critical;
    case AlertIcon::Caution: return QMessageBox::Warning;
    case AlertIcon::Question: return QMessageBox::Question;
    case AlertIcon::Note: break;
  }
  return QMessageBox::Information;
}

QMessageBox::StandardButtons ToQtButtons(AlertButtons inButtons) {
  switch (inButtons) {
    case AlertButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case AlertButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case AlertButtons::Ok: break;
  }
  return QMessageBox::Ok;
}

}  // namespace

ModalAnswer QtModalResponder::ShowMessageBox(const MessageBoxRequest& inRequest) {
  // Widgets need a QApplication; a bare QCoreApplication cannot show a box either.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return ModalAnswer::NotShown;
  QWidget* owner = inRequest.owner == ModalOwner::ForegroundWindow ? QApplication::activeWindow() : nullptr;
  QMessageBox box(ToQtIcon(inRequest.icon), QString::fromStdString(inRequest.caption),
                  QString::fromStdString(inRequest.text), ToQtButtons(inRequest.buttons), owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(inRequest.buttons == AlertButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
  switch (box.exec()) {
    case QMessageBox::Ok: return ModalAnswer::Ok;
    case QMessageBox::Cancel: return ModalAnswer::Cancel;
    case QMessageBox::Yes: return ModalAnswer::Yes;
    case QMessageBox::No: return ModalAnswer::No;
    default: break;
  }
  // Closed by the window manager or Escape without a matching button.
  switch (inRequest.buttons) {
    case AlertButtons::Ok: return ModalAnswer::Ok;
    case AlertButtons::OkCancel: return ModalAnswer::Cancel;
    case AlertButtons::YesNo: return ModalAnswer::No;
  }
  return ModalAnswer::Cancel;
}

std::vector<std::string> ModalResponder::ChooseFilesToOpen(const OpenFilesRequest&) { return {}; }
std::string ModalResponder::ChooseFileToSave(const PutFileRequest&) { return {}; }
SaveChangesAnswer ModalResponder::AskSaveChanges(const SaveChangesRequest&) { return SaveChangesAnswer::Cancel; }

std::int32_t ModalResponder::RunModalSession(ModalSession& ioSession) {
  if (!ioSession.IsSessionDone()) ioSession.EndSession(kSessionCancelMessage);
  return ioSession.SessionResult();
}

std::string QtFilterText(const FileFilter& inFilter) {
  QStringList patterns;
  for (const std::string& extension : inFilter.extensions) {
    const QString ext = QString::fromStdString(extension);
    patterns << "*." + ext.toLower();
    if (ext.toUpper() != ext.toLower()) patterns << "*." + ext.toUpper();
  }
  if (patterns.isEmpty()) patterns << "*";
  return (QString::fromStdString(inFilter.description) + " (" + patterns.join(' ') + ")").toStdString();
}

std::vector<std::string> QtModalResponder::ChooseFilesToOpen(const OpenFilesRequest& inRequest) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
  QStringList filters;
  for (const FileFilter& filter : inRequest.filters) filters << QString::fromStdString(QtFilterText(filter));
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(inRequest.caption),
                     QString::fromStdString(inRequest.folder));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(inRequest.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::string> paths;
  for (const QString& file : dialog.selectedFiles()) paths.push_back(file.toStdString());
  return paths;
}

std::string QtModalResponder::ChooseFileToSave(const PutFileRequest& inRequest) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(inRequest.caption),
                     QString::fromStdString(inRequest.folder));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString::fromStdString(QtFilterText(inRequest.filter)));
  if (!inRequest.filter.extensions.empty()) dialog.setDefaultSuffix(QString::fromStdString(inRequest.filter.extensions.front()));
  dialog.selectFile(QString::fromStdString(inRequest.defaultName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

SaveChangesAnswer QtModalResponder::AskSaveChanges(const SaveChangesRequest& inRequest) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return SaveChangesAnswer::Cancel;
  const QString name = QString::fromStdString(inRequest.documentName);
  QMessageBox box(QMessageBox::Warning, QString(),
                  QString(inRequest.quitting ? "Save changes to \"%1\" before quitting?"
                                             : "Save changes to \"%1\" before closing?").arg(name),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText("Your changes will be lost if you don't save them.");
  box.button(QMessageBox::Discard)->setText("Don't Save");
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save: return SaveChangesAnswer::Save;
    case QMessageBox::Discard: return SaveChangesAnswer::DontSave;
    default: break;
  }
  return SaveChangesAnswer::Cancel;
}

std::int32_t QtModalResponder::RunModalSession(ModalSession& ioSession) {
  QPointer<QWidget> window = ioSession.SessionWindow();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || window.isNull()) {
    return ModalResponder::RunModalSession(ioSession);
  }
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  window->raise();
  window->activateWindow();
  QEventLoop loop;
  QTimer poll;
  // The session ends from inside the dialog's own handlers; looking often is cheap.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (window.isNull() && !ioSession.IsSessionDone()) ioSession.EndSession(kSessionCancelMessage);
    if (ioSession.IsSessionDone()) loop.quit();
  });
  poll.start(10);
  if (!ioSession.IsSessionDone()) loop.exec(QEventLoop::DialogExec);
  if (!window.isNull()) {
    window->hide();
    window->setWindowModality(Qt::NonModal);
  }
  return ioSession.SessionResult();
}

ModalResponder& CurrentModalResponder() {
  static QtModalResponder defaultResponder;
  return gInstalled ? *gInstalled : defaultResponder;
}

void SetModalResponder(ModalResponder* inResponder) { gInstalled = inResponder; }

StModalResponder::StModalResponder(ModalResponder& inResponder) : mPrevious(gInstalled) {
  gInstalled = &inResponder;
}

StModalResponder::~StModalResponder() { gInstalled = mPrevious; }

ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) {
  return CurrentModalResponder().ShowMessageBox(inRequest);
}

std::vector<std::string> ChooseFilesToOpen(const OpenFilesRequest& inRequest) {
  return CurrentModalResponder().ChooseFilesToOpen(inRequest);
}

std::string ChooseFileToSave(const PutFileRequest& inRequest) {
  return CurrentModalResponder().ChooseFileToSave(inRequest);
}

SaveChangesAnswer AskSaveChanges(const SaveChangesRequest& inRequest) {
  return CurrentModalResponder().AskSaveChanges(inRequest);
}

std::int32_t RunModalSession(ModalSession& ioSession) { return CurrentModalResponder().RunModalSession(ioSession); }

}  // namespace tav::ui
