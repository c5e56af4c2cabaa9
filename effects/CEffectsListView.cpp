/*
 * Effect lists built on CFileListBase. The base finds the files and hands each to AddFoundFile,
 * then calls back here for drawing, opening, dragging and validation. The New, Edit and Delete
 * buttons found in FinishCreateSelf send their messages to ListenToMessage. New and Edit go
 * through RequestEffect with the effect list for the view's source count (1 or 2) and store the
 * result as a settings file. CSingleEffectsList seeds a new folder with default filters, and
 * CDoubleEffectsList sets the shared list's folder name when it is constructed.
 */
#include "effects/CEffectsListView.h"

#include <QApplication>

#include "effects/EffectCatalog.h"
#include "effects/RequestEffect.h"
#include "framework/core/LException.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "settings/EffectDragTask.h"
#include "settings/ListFolderNames.h"
#include "settings/SettingsFiles.h"
#include "tav/EffectTypes.h"
#include "tav/Errors.h"

namespace {

// Items of the folder-names string list, used when no folder name is stored.
constexpr std::int16_t kSharedFolderItem = 1;
constexpr std::int16_t kDoubleFolderItem = 2;
constexpr std::int16_t kSingleFolderItem = 3;
constexpr std::int32_t kCannotSaveError = 10008;

// A stored, non-empty name wins; otherwise the item from the folder-names string list is used.
std::string FolderNameOr(tavrel::ListFolder inFolder, std::int16_t inItem) {
  const auto name = tavrel::ListFolderName(inFolder);
  if (name && !name->empty()) return *name;
  return tav::ui::GetIndString(tavrel::kFolderNamesList, inItem);
}

}  // namespace

// A plain effects list offers one-source effects.
CEffectsListView::CEffectsListView(const LLayoutItem& inItem) : CEffectsListView(inItem, 1) {}

CEffectsListView::CEffectsListView(const LLayoutItem& inItem, std::int32_t inSourceCount)
    : CFileListBase(inItem), mSourceCount(inSourceCount) {}

void CEffectsListView::FinishCreateSelf() {
  CFileListBase::FinishCreateSelf();
  LPane* top = GetContainingWindow();
  if (top == nullptr) throw LException(kNilPointerError);
  // A window may hold a filters list and a transitions list, each on its own panel with its
  // own buttons: the buttons beside the list come first.
  const auto button = [&](PaneIDT inID) {
    // Looks first in the list's enclosing view, so each panel's own buttons are used, and falls
    // back to the whole window.
    if (LPane* panel = GetSuperView())
      if (auto* found = panel->FindPaneOfType<LControl>(inID)) return found;
    return top->RequirePane<LControl>(inID);
  };
  mNewButton = button(kMsgNewEffect);
  mEditButton = button(kMsgEditEffect);
  mDeleteButton = button(kMsgDeleteEffect);
  for (LControl* button : {mNewButton, mEditButton, mDeleteButton}) button->AddListener(this);
  // Brings Edit and Delete into line with the current selection right away.
  SelectionChanged();
}

void CEffectsListView::ListenToMessage(MessageT inMessage, void*) {
  if (inMessage == kMsgNewEffect) {
    NewItem();
  } else if (inMessage == kMsgEditEffect) {
    // Edit with nothing selected does nothing.
    if (HasSelection()) EditItem(GetSelectedItem());
  } else if (inMessage == kMsgDeleteEffect) {
    DeleteSelectedItem(false);
  }
}

void CEffectsListView::NewItem() {
  tav::OwnedAtomContainer effect;
  // Cancel, or an OK that left no effect, stops before any file is chosen.
  if (!tavrel::RequestEffect(effect, tavrel::GetEffectList(mSourceCount), {}, PreviewPicture()) || !effect) return;
  tav::FSSpec spec;
  // Choosing no file drops the new effect without saving it.
  if (!ChooseNewItemFile(spec, kEffectFileType)) return;
  // The folder is marked changed only when the file was created; a failure shows the cannot-save
  // alert instead.
  if (tavrel::CreateSettingsFile(spec, kEffectFileType, effect.get())) {
    MarkFolderChanged();
  } else {
    tavrel::ErrorAlert(kCannotSaveError);
  }
}

void CEffectsListView::EditItem(const tav::FSSpec& inSpec) {
  tav::OwnedAtomContainer effect = ReadSettingsFile(inSpec);
  // A damaged file is edited as a new effect; OK then replaces it.
  if (effect && tav::ValidateAtomContainer(effect.get()) != tav::err::kNoErr) effect.reset();
  // Cancel or an empty result beeps and leaves the file untouched.
  if (!tavrel::RequestEffect(effect, tavrel::GetEffectList(mSourceCount), {}, PreviewPicture()) || !effect) {
    QApplication::beep();
    return;
  }
  // The folder's time does not change when a file is rewritten in place.
  if (WriteSettingsFile(inSpec, effect.get())) MarkFolderChanged();
}

void CEffectsListView::AddFoundFile(const tav::FSSpec& inSpec, tav::OSType inFileType) {
  // Files of other types in the folder are not listed.
  if (inFileType == kEffectFileType) Items().AddItem(inSpec);
}

void CEffectsListView::SelectionChanged() {
  // New is never disabled here. Null buttons, as before FinishCreateSelf has run, are skipped.
  for (LControl* button : {mEditButton, mDeleteButton}) {
    if (button == nullptr) continue;
    if (HasSelection())
      button->Enable();
    else
      button->Disable();
  }
}

void CEffectsListView::DragItem(const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell) {
  EffectDragTask task(this, inMouse, inSpec, inGlobalCell, kEffectFileType, kEffectPicture);
  task.DoDrag();
}

std::string CEffectsListView::GetFolderName() const {
  // The base list uses the shared effects folder name, with string item 1 as its fallback.
  return FolderNameOr(tavrel::ListFolder::EffectsList, kSharedFolderItem);
}

void CEffectsListView::DrawItemPicture(ArrayIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool) {
  DrawPictureResource(kEffectPicture, inArea, inSpec);
}

bool CEffectsListView::CheckItemContents(const tav::FSSpec& inSpec) {
  const tav::OwnedAtomContainer effect = ReadSettingsFile(inSpec);
  // Unreadable or invalid files are rejected before the effect type is checked.
  if (!effect || tav::ValidateAtomContainer(effect.get()) != tav::err::kNoErr) return false;
  // Only an effect type that GetEffectInfo accepts makes the item usable.
  return tav::GetEffectInfo(tavrel::GetEffectType(effect.get()), nullptr, nullptr) == tav::err::kNoErr;
}

CSingleEffectsList::CSingleEffectsList(const LLayoutItem& inItem) : CEffectsListView(inItem, 1) {}

void CSingleEffectsList::FillNewFolder(const std::filesystem::path& inFolder) {
  struct FirstEffect {
    const char* fileName;
    tav::OSType effect;
  };
  static constexpr FirstEffect kFirstEffects[] = {
      {"Soft blur.QTfx", tav::kBlurEffect},         {"Brighter.QTfx", tav::kBrightnessContrastEffect},
      {"Sharpen.QTfx", tav::kSharpenEffect},        {"Sepia tone.QTfx", tav::kColourTintEffect},
      {"Old film.QTfx", tav::kFilmNoiseEffect},
  };
  // A default that cannot be made, or whose path yields no spec, is skipped; a failed create is
  // not reported.
  for (const FirstEffect& first : kFirstEffects) {
    tav::AtomContainer made = nullptr;
    if (tav::MakeDefaultEffectDescription(first.effect, &made) != tav::err::kNoErr || !made) continue;
    // Takes ownership of the made description, so it is released after each file is written.
    const tav::OwnedAtomContainer description(made);
    if (const auto spec = tavrel::SpecOfPath(inFolder / first.fileName))
      tavrel::CreateSettingsFile(*spec, kEffectFileType, description.get());
  }
}

std::string CSingleEffectsList::GetFolderName() const {
  // Filters keep their own folder name, with string item 3 as the fallback.
  return FolderNameOr(tavrel::ListFolder::SingleEffects, kSingleFolderItem);
}

// Stores item 2's text as the shared list's folder name. CDoubleEffectsList keeps the base
// GetFolderName, so it and every plain effects list created after this use that name.
CDoubleEffectsList::CDoubleEffectsList(const LLayoutItem& inItem) : CEffectsListView(inItem, 2) {
  tavrel::SetListFolderName(tavrel::ListFolder::EffectsList,
                            tav::ui::GetIndString(tavrel::kFolderNamesList, kDoubleFolderItem));
}
