// The watermark library (class 'Vthm'): every file of the watermark folder as a thumbnail
// from the application's image cache. Files come in through the import button 'sIMP' or by
// dropping them from a file manager ("hfs "), and are copied into the folder; 'sDEL'
// deletes the selected one at once. A thumbnail is dragged out as "Vthm" (onto the movie
// preview, where it becomes the watermark). A file that is no readable image shows the
// placeholder cross.
#pragma once

#include <vector>

#include "framework/widgets/CDelayedReceiver.h"
#include "model/Subject.h"
#include "settings/CFileListBase.h"

class CImageCache;
class LControl;

inline constexpr ClassIDT kThumbsViewClass = Code("Vthm");
inline constexpr FlavorType kThumbnailFlavor = Code("Vthm");
inline constexpr MessageT kMsgImportImages = Code("sIMP");
inline constexpr MessageT kMsgDeleteImage = Code("sDEL");
// Item of list 1002 that names the watermark folder.
inline constexpr std::int16_t kWatermarkFolderItem = 4;

class CThumbsView : public CFileListBase, public CDelayedReceiver, public CObserver {
 public:
  explicit CThumbsView(const LLayoutItem& inItem);
  ~CThumbsView() override;

  void SetImageCache(CImageCache* inCache);
  CImageCache* GetImageCache() const { return mCache; }

  // The open dialog on the image types; each chosen file is copied in, stopping at the
  // first that fails.
  void ImportImages();

  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SpendTime(const EventRecord& inEvent) override;
  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;

  LControl* GetImportButton() const { return mImportButton; }
  LControl* GetDeleteButton() const { return mDeleteButton; }

 protected:
  void FinishCreateSelf() override;
  void AddFoundFile(const tav::FSSpec& inSpec, tav::OSType inFileType) override;
  void SelectionChanged() override;
  void DragItem(const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell) override;
  std::string GetFolderName() const override { return mFolderName; }
  void DrawItemPicture(ArrayIndex inIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool inActive) override;
  // A new watermark folder starts with the program's emblem, so that a first run has a logo
  // to try.
  void FillNewFolder(const std::filesystem::path& inFolder) override;

 private:
  CImageCache* mCache = nullptr;
  // 1-based index of the last file handed to the cache.
  ArrayIndex mPrefetchIndex = 0;
  std::string mFolderName;
  LControl* mImportButton = nullptr;
  LControl* mDeleteButton = nullptr;
  // Files found gone while drawing, taken out of the list on the next pass.
  std::vector<tav::FSSpec> mGone;
};
