// Helpers shared by the framework's tests: a listener that records, a responder that
// answers the modal seam from queues.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "framework/widgets/LBroadcaster.h"
#include "platform/ui/Modal.h"

class RecordingListener : public LListener {
 public:
  void ListenToMessage(MessageT inMessage, void* ioParam) override {
    mHeard.emplace_back(inMessage, ioParam != nullptr ? *static_cast<std::int32_t*>(ioParam) : -1);
  }
  std::vector<std::pair<MessageT, std::int32_t>> mHeard;
};

class QueueResponder : public tav::ui::ModalResponder {
 public:
  tav::ui::ModalAnswer ShowMessageBox(const tav::ui::MessageBoxRequest& inRequest) override {
    mBoxes.push_back(inRequest.text);
    return tav::ui::ModalAnswer::Ok;
  }
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest& inRequest) override {
    mOpenRequests.push_back(inRequest);
    return mFilesToOpen;
  }
  std::string ChooseFileToSave(const tav::ui::PutFileRequest& inRequest) override {
    mPutRequests.push_back(inRequest);
    return mFileToSave;
  }
  tav::ui::SaveChangesAnswer AskSaveChanges(const tav::ui::SaveChangesRequest& inRequest) override {
    mSaveQuestions.push_back(inRequest.documentName);
    if (mSaveAnswers.empty()) return tav::ui::SaveChangesAnswer::Cancel;
    const auto answer = mSaveAnswers.front();
    mSaveAnswers.pop_front();
    return answer;
  }

  std::vector<std::string> mBoxes;
  std::vector<tav::ui::OpenFilesRequest> mOpenRequests;
  std::vector<std::string> mFilesToOpen;
  std::vector<tav::ui::PutFileRequest> mPutRequests;
  std::string mFileToSave;
  std::vector<std::string> mSaveQuestions;
  std::deque<tav::ui::SaveChangesAnswer> mSaveAnswers;
};

// Lets posted events (deferred deletes included) run.
inline void DrainEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

#include <QKeyEvent>
#include <QWidget>

// A key pressed and released on a widget, as Qt would deliver it (ignored key presses go
// on to the parent).
inline void PressKey(QWidget* inWidget, Qt::Key inKey, const QString& inText = {}) {
  QKeyEvent press(QEvent::KeyPress, inKey, Qt::NoModifier, inText);
  QCoreApplication::sendEvent(inWidget, &press);
  QKeyEvent release(QEvent::KeyRelease, inKey, Qt::NoModifier, inText);
  QCoreApplication::sendEvent(inWidget, &release);
}

inline void TypeText(QWidget* inWidget, const QString& inText) {
  for (QChar c : inText) {
    const auto key = c.isDigit() ? static_cast<Qt::Key>(Qt::Key_0 + c.digitValue()) : static_cast<Qt::Key>(c.toUpper().unicode());
    PressKey(inWidget, key, QString(c));
  }
}

// A four-character code from a runtime string of four characters.
inline std::int32_t CodeOf(const char* inCode) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<std::uint8_t>(inCode[i]);
  return static_cast<std::int32_t>(code);
}
