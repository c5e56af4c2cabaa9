// Interim: a dialog without controls, which gives back the setting it was shown (or the
// defaults). Replaced by the full dialogs.
#include "platform/ui/CompressionDialogs.h"

#include <QApplication>
#include <QDialog>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/Modal.h"

namespace tav::ui {
namespace {

class BareSession : public ModalSession {
 public:
  QWidget* SessionWindow() override { return &mDialog; }
  void EndSession(std::int32_t inMessage) override {
    mResult = inMessage;
    mDone = true;
  }
  bool IsSessionDone() const override { return mDone; }
  std::int32_t SessionResult() const override { return mResult; }

 private:
  QDialog mDialog;
  bool mDone = false;
  std::int32_t mResult = kSessionCancelMessage;
};

}  // namespace

bool RequestVideoCompressionSettings(OwnedAtomContainer& ioSettings, GWorldPtr) {
  BareSession session;
  if (RunModalSession(session) != kDialogOkMessage) return false;
  client::VideoSettingsRecord record = client::ReadVideoSettings(ioSettings.get()).value_or(client::VideoSettingsRecord{});
  if (record.spatial.codecType == 0) record.spatial.codecType = FourCC("avc1");
  OwnedAtomContainer made = client::MakeVideoSettingsContainer(record);
  if (!made) return false;
  ioSettings = std::move(made);
  return true;
}

bool RequestSoundCompressionSettings(OwnedAtomContainer& ioSettings, std::vector<std::uint8_t>& ioCompressorSettings) {
  BareSession session;
  if (RunModalSession(session) != kDialogOkMessage) return false;
  const client::SoundSettingsRecord record =
      client::ReadSoundSettings(ioSettings.get()).value_or(client::SoundSettingsRecord{});
  OwnedAtomContainer made = client::MakeSoundSettingsContainer(record);
  if (!made) return false;
  ioSettings = std::move(made);
  (void)ioCompressorSettings;
  return true;
}

}  // namespace tav::ui
