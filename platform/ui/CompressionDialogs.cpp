#include "platform/ui/CompressionDialogs.h"

#include <QApplication>
#include <QDialog>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/DialogSession.h"
#include "platform/ui/Modal.h"
#include "platform/ui/SoundSettingsDialog.h"
#include "platform/ui/VideoCompressionDialog.h"
#include "tav/Errors.h"

namespace tav::ui {

bool RequestVideoCompressionSettings(OwnedAtomContainer& ioSettings, GWorldPtr inTestPicture) {
  if (client::IsMarkerContainer(ioSettings.get()) || !CanShowDialogs()) return false;
  VideoCompressionDialog dialog(client::ReadVideoSettings(ioSettings.get()), inTestPicture);
  if (!dialog.HasChoices()) return false;
  DialogSession session(dialog);
  if (RunModalSession(session) != kDialogOkMessage) return false;
  OwnedAtomContainer made = client::MakeVideoSettingsContainer(dialog.Settings());
  if (!made) return false;
  ioSettings = std::move(made);
  return true;
}

bool RequestSoundCompressionSettings(OwnedAtomContainer& ioSettings, std::vector<std::uint8_t>& ioCompressorSettings) {
  if (client::IsMarkerContainer(ioSettings.get()) || !CanShowDialogs()) return false;
  const std::optional<client::SoundSettingsRecord> given = client::ReadSoundSettings(ioSettings.get());
  SoundCompressorInfo givenCompressor;
  const bool givenInstalled =
      given && FindSoundCompressor(given->sound.compressionType, &givenCompressor) == err::kNoErr;
  SoundSettingsDialog dialog(given);
  if (!dialog.HasChoices()) return false;
  DialogSession session(dialog);
  if (RunModalSession(session) != kDialogOkMessage) return false;
  const client::SoundSettingsRecord chosen = dialog.Settings();
  const SoundSettings& sound = chosen.sound;
  if (CheckSoundSettings(sound.compressionType, sound.sampleRate, sound.channelCount, sound.sampleSize) != err::kNoErr)
    return false;
  OwnedAtomContainer made = client::MakeSoundSettingsContainer(chosen);
  if (!made) return false;
  // The compressor's own settings belong to it alone.
  if (!givenInstalled || givenCompressor.type != sound.compressionType) ioCompressorSettings.clear();
  ioSettings = std::move(made);
  return true;
}

}  // namespace tav::ui
