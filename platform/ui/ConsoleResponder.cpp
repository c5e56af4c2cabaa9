#include "platform/ui/ConsoleResponder.h"

#include <iostream>

#include <QGuiApplication>

namespace tav::ui {

ConsoleResponder::ConsoleResponder() : mStream(&std::cerr) {}

std::string ConsoleResponder::LineFor(const MessageBoxRequest& inRequest) {
  std::string line = inRequest.caption.empty() ? inRequest.text : inRequest.caption + ": " + inRequest.text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

ModalAnswer ConsoleResponder::ShowMessageBox(const MessageBoxRequest& inRequest) {
  *mStream << LineFor(inRequest) << std::endl;
  switch (inRequest.buttons) {
    case AlertButtons::OkCancel: return ModalAnswer::Cancel;
    case AlertButtons::YesNo: return ModalAnswer::No;
    case AlertButtons::Ok: break;
  }
  return ModalAnswer::Ok;
}

bool IsHeadless() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace tav::ui
