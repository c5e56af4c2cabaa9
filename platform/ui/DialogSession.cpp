#include "platform/ui/DialogSession.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace tav::ui {

DialogSession::DialogSession(QDialog& inDialog) : mDialog(inDialog) {
  QObject::connect(&inDialog, &QDialog::finished, &inDialog, [this](int inResult) {
    EndSession(inResult == QDialog::Accepted ? kDialogOkMessage : kSessionCancelMessage);
  });
}

QWidget* DialogSession::SessionWindow() { return &mDialog; }

void DialogSession::EndSession(std::int32_t inMessage) {
  if (mDone) return;
  mResult = inMessage;
  mDone = true;
}

QDialogButtonBox* MakeOkCancelButtons(QDialog& ioDialog) {
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("cancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &ioDialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &ioDialog, &QDialog::reject);
  return buttons;
}

bool CanShowDialogs() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace tav::ui
