#include "effects/RequestEffect.h"

#include "effects/EffectCatalog.h"
#include "effects/EffectPictures.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/EffectParameterDialog.h"
#include "settings/CVideoCodecList.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"
#include "tav/Errors.h"

namespace tavrel {
namespace {

void RemoveSourceAtoms(tav::AtomContainer ioDescription) {
  while (const tav::Atom source =
             tav::FindChildByIndex(ioDescription, tav::kContainerRoot, tav::kEffectSourceAtom, 1, nullptr)) {
    if (tav::RemoveAtom(ioDescription, source) != tav::err::kNoErr) break;
  }
}

tav::ui::EffectPreviewRenderer RendererFor(tav::GWorldPtr inPicture) {
  if (!inPicture) return {};
  return [inPicture](tav::AtomContainer inEffect) { return FilteredImage(inPicture, inEffect); };
}

// The dialog may have brought another window forward.
void ActivateFrontWindow() {
  for (LWindow* window : LWindow::Windows()) {
    if (!window->isVisible() || !window->IsRegularWindow()) continue;
    window->activateWindow();
    return;
  }
}

}  // namespace

bool RequestEffect(tav::OwnedAtomContainer& ioDescription, tav::AtomContainer inList, const QString& inTitle,
                   tav::GWorldPtr inPreviewPicture) {
  if (ioDescription && tav::client::IsMarkerContainer(ioDescription.get())) return false;
  tav::OwnedAtomContainer created;
  tav::AtomContainer description = ioDescription.get();
  if (!description) {
    tav::AtomContainer made = nullptr;
    const tav::OSErr error = tav::NewAtomContainer(&made);
    created.reset(made);
    if (error != tav::err::kNoErr || !created) return false;
    description = created.get();
  }
  tav::OwnedGWorld fallback;
  if (!inPreviewPicture) {
    fallback = MakeDefaultTestPicture();
    inPreviewPicture = fallback.get();
  }
  tav::ui::EffectDialogRequest request;
  request.effectList = inList;
  request.title = inTitle;
  request.preview = RendererFor(inPreviewPicture);
  const bool confirmed = tav::ui::RequestEffectParameters(description, request);
  ActivateFrontWindow();
  if (!confirmed) return false;
  CleanEffectDescription(description);
  if (created) ioDescription = std::move(created);
  return true;
}

bool RequestFilterParameters(tav::AtomContainer ioDescription, tav::GWorldPtr inPicture) {
  if (!ioDescription) return false;
  bool written = false;
  tav::AtomContainer parameters = nullptr;
  // An effect that is not installed has no dialog.
  if (tav::GetEffectParameterDescription(GetEffectType(ioDescription), &parameters) == tav::err::kNoErr) {
    const tav::OwnedAtomContainer owned(parameters);
    if (inPicture) {
      RemoveSourceAtoms(ioDescription);
      unsigned char source[4];
      tav::bigendian::Write32(source, tav::kEffectSourceA);
      tav::InsertChild(ioDescription, tav::kContainerRoot, tav::kEffectSourceAtom, 1, 0, 4, source, nullptr);
    }
    tav::ui::EffectDialogRequest request;
    request.preview = RendererFor(inPicture);
    written = tav::ui::RequestEffectParameters(ioDescription, request);
    if (written) CleanEffectDescription(ioDescription);
  }
  RemoveSourceAtoms(ioDescription);
  LCommander::SwitchTarget(nullptr);
  ActivateFrontWindow();
  return written;
}

}  // namespace tavrel
