#include "platform/ui/Modal.h"

#include <QApplication>
#include <QMessageBox>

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

}  // namespace tav::ui
