/*
 * Runs the sound compression dialog for the audio settings list. The dialog works on a copy of the
 * caller's container and is handed the compressor's own settings read from it. On OK those
 * settings are written back into the copy as the kSoundCompressorSettingsAtom child with id 1, and
 * the copy then replaces the caller's container.
 */
#include "settings/CAudioCodecList.h"

#include <vector>

#include "platform/client/SettingsContainers.h"
#include "platform/ui/CompressionDialogs.h"
#include "settings/SettingsFiles.h"
#include "tav/Errors.h"

bool RequestAudioSettings(tav::OwnedAtomContainer& ioSettings) {
  // A marker container is refused before anything is read, and ioSettings is left as it was.
  if (ioSettings && tav::client::IsMarkerContainer(ioSettings.get())) return false;
  std::vector<std::uint8_t> compressorSettings;
  if (ioSettings) compressorSettings = tav::client::ReadSoundCompressorSettings(ioSettings.get());
  // The dialog works on a copy, so a cancel or a failed insert leaves the caller's as it was.
  tav::OwnedAtomContainer working;
  if (ioSettings) {
    tav::AtomContainer copy = nullptr;
    // If the copy fails, the dialog starts from an empty working container, as if nothing had been
    // given.
    if (tav::CopyAtom(ioSettings.get(), tav::kContainerRoot, &copy) == tav::err::kNoErr) working.reset(copy);
  }
  // A cancel, or a dialog that leaves no container, returns false without touching ioSettings.
  if (!tav::ui::RequestSoundCompressionSettings(working, compressorSettings) || !working) return false;
  if (!compressorSettings.empty()) {
    const tav::Atom old =
        tav::FindChildByID(working.get(), tav::kContainerRoot, tav::client::kSoundCompressorSettingsAtom, 1, nullptr);
    // Any earlier compressor-settings child is removed first, so only the new bytes remain under
    // id 1.
    if (old != 0) tav::RemoveAtom(working.get(), old);
    if (tav::InsertChild(working.get(), tav::kContainerRoot, tav::client::kSoundCompressorSettingsAtom, 1, 1,
                         std::int32_t(compressorSettings.size()), compressorSettings.data(),
                         nullptr) != tav::err::kNoErr)
      return false;
  }
  ioSettings = std::move(working);
  return true;
}

CAudioCodecList::CAudioCodecList(const LLayoutItem& inItem)
    : CSettingsList(inItem, SSettingsListKind{tavrel::kAudioSettingsFileType, Code("aNEW"), Code("aEDT"), Code("aDEL"),
                                              kAudioSettingsPicture, 10007}) {}
