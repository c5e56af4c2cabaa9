// The lists of saved effects ('QTfx' files): CEffectsListView ('Vefc', every effect with one
// source unless a subclass says otherwise), CSingleEffectsList ('Vef1', filters, its own
// folder) and CDoubleEffectsList ('Vef2', transitions). New, Edit and Delete through the
// buttons 'eNEW', 'eEDT' and 'eDEL'; an item drags out as 'QTfx' with picture 2002.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/widgets/LBroadcaster.h"
#include "platform/client/OwnedHandle.h"
#include "settings/CFileListBase.h"

class LControl;

inline constexpr ClassIDT kEffectsListClass = Code("Vefc");
inline constexpr ClassIDT kSingleEffectsListClass = Code("Vef1");
inline constexpr ClassIDT kDoubleEffectsListClass = Code("Vef2");
inline constexpr tav::OSType kEffectFileType = tav::FourCC("QTfx");
inline constexpr std::int16_t kEffectPicture = 2002;
inline constexpr MessageT kMsgNewEffect = Code("eNEW");
inline constexpr MessageT kMsgEditEffect = Code("eEDT");
inline constexpr MessageT kMsgDeleteEffect = Code("eDEL");

class CEffectsListView : public CFileListBase {
 public:
  explicit CEffectsListView(const LLayoutItem& inItem);

  void ListenToMessage(MessageT inMessage, void* ioParam) override;

  // New: the dialog with the effects of the list's source count, then where to save.
  void NewItem();
  // Edit: the dialog on the file's effect; OK writes it back, cancel beeps.
  void EditItem(const tav::FSSpec& inSpec);

  std::int32_t GetSourceCount() const { return mSourceCount; }
  // The picture the dialog previews (the document's current frame); none: picture 2001.
  using PreviewPictureProvider = std::function<tav::GWorldPtr()>;
  void SetPreviewPictureProvider(PreviewPictureProvider inProvider) { mPreviewPicture = std::move(inProvider); }

 protected:
  CEffectsListView(const LLayoutItem& inItem, std::int32_t inSourceCount);

  void FinishCreateSelf() override;
  void AddFoundFile(const tav::FSSpec& inSpec, tav::OSType inFileType) override;
  void SelectionChanged() override;
  void OpenItem(const tav::FSSpec& inSpec) override { EditItem(inSpec); }
  void DragItem(const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell) override;
  std::string GetFolderName() const override;
  void DrawItemPicture(ArrayIndex inIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool inActive) override;
  // An effect file is usable when it names an effect this build has.
  bool CheckItemContents(const tav::FSSpec& inSpec) override;

 private:
  tav::GWorldPtr PreviewPicture() const { return mPreviewPicture ? mPreviewPicture() : nullptr; }

  std::int32_t mSourceCount = 1;
  LControl* mNewButton = nullptr;
  LControl* mEditButton = nullptr;
  LControl* mDeleteButton = nullptr;
  PreviewPictureProvider mPreviewPicture;
};

class CSingleEffectsList : public CEffectsListView {
 public:
  explicit CSingleEffectsList(const LLayoutItem& inItem);

 protected:
  std::string GetFolderName() const override;
  // A new folder starts with a few everyday filters at their default values.
  void FillNewFolder(const std::filesystem::path& inFolder) override;
};

class CDoubleEffectsList : public CEffectsListView {
 public:
  // Moves the shared effects folder name to item 2 of list 1002 for both classes.
  explicit CDoubleEffectsList(const LLayoutItem& inItem);
};
