/*
 * Lists the watermark folder's files and draws each one as a thumbnail from a shared image cache,
 * which it also feeds ahead of the visible cells. Files chosen in the import dialog or dropped on
 * the view are copied into the folder. The delete button removes the selected file. SpendTime
 * makes the list changes that cannot happen during a draw: it removes files whose thumbnail draw
 * reported false and tops up the cache's pending requests. The cache's notices repaint the view
 * when a thumbnail is made or fails.
 */
#include "views/CThumbsView.h"

#include <QApplication>
#include <QImage>
#include <span>
#include <system_error>

#include "framework/core/LException.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "framework/widgets/LLayout.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolderNames.h"
#include "views/CImageCache.h"
#include "views/ImageFileDragTask.h"

namespace fs = std::filesystem;

namespace {

// The cache keeps about this many files queued ahead of its workers.
constexpr std::size_t kPrefetchAhead = 4;

// The image types of the import dialog, in the platform's order; the first takes them all.
const tav::ui::FileFilter kImageTypes[] = {
    {"All images", {}},
    {"PICT", {"pict", "pct"}},
    {"PICS", {"pics"}},
    {"GIF", {"gif"}},
    {"PNG", {"png"}},
    {"TIFF", {"tif", "tiff"}},
    {"Photoshop", {"psd"}},
    {"SGI", {"sgi", "rgb"}},
    {"BMP", {"bmp"}},
    {"JPEG", {"jpg", "jpeg"}},
    {"MacPaint", {"pntg", "mac"}},
    {"Targa", {"tga"}},
    {"QuickTime image", {"qtif", "qti"}},
    {"FlashPix", {"fpx"}},
};

// A dropped or chosen file as the file it stands for (links followed); nothing when it
// does not name a regular file.
std::optional<tav::FSSpec> ResolveFile(const tav::FSSpec& inSpec) {
  // canonical fails for a path that does not exist, so a missing file and a link to nothing both
  // give no result. A directory fails the regular-file test.
  std::error_code error;
  const fs::path resolved = fs::canonical(tav::client::SpecName(inSpec.name), error);
  if (error || !fs::is_regular_file(resolved, error)) return std::nullopt;
  tav::FSSpec spec;
  if (!tav::client::SetSpecName(resolved.string(), spec.name)) return std::nullopt;
  return spec;
}

}  // namespace

CThumbsView::CThumbsView(const LLayoutItem& inItem)
    : CFileListBase(inItem),
      CDelayedReceiver(this),
      mFolderName(tav::ui::GetIndString(tavrel::kFolderNamesList, kWatermarkFolderItem)) {
  mAcceptedFlavors.AddItem(kFileSpecFlavor);
}

CThumbsView::~CThumbsView() = default;

void CThumbsView::FinishCreateSelf() {
  CFileListBase::FinishCreateSelf();
  LPane* top = GetContainingWindow();
  if (top == nullptr) throw LException(kNilPointerError);
  mImportButton = top->RequirePane<LControl>(kMsgImportImages);
  mDeleteButton = top->RequirePane<LControl>(kMsgDeleteImage);
  mImportButton->AddListener(this);
  mDeleteButton->AddListener(this);
  SelectionChanged();
}

void CThumbsView::SetImageCache(CImageCache* inCache) {
  mCache = inCache;
  // The prefetch walk starts again from the first file for the new cache.
  mPrefetchIndex = 0;
  Refresh();
}

void CThumbsView::AddFoundFile(const tav::FSSpec& inSpec, tav::OSType) {
  Items().AddItem(inSpec);
  // Each added file restarts the prefetch walk, so files found later are still requested.
  mPrefetchIndex = 0;
}

void CThumbsView::DrawItemPicture(ArrayIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool) {
  QPainter* painter = ActivePainter();
  if (painter == nullptr || mCache == nullptr) return;
  // The list is not changed while it draws itself.
  if (!mCache->DrawThumbnail(this, inSpec, *painter, inArea, 1.0)) mGone.push_back(inSpec);
}

void CThumbsView::SpendTime(const EventRecord& inEvent) {
  CFileListBase::SpendTime(inEvent);
  // exchange empties mGone before the loop, so the loop works on its own copy.
  for (const tav::FSSpec& gone : std::exchange(mGone, {})) RemoveListedFile(gone);
  if (mCache == nullptr) return;
  // Files not yet on screen follow those drawn, a few at a time, so that a newly shown
  // cell never waits behind the whole folder.
  while (mPrefetchIndex < GetItems().GetCount() && mCache->CountPending() < kPrefetchAhead) {
    ++mPrefetchIndex;
    mCache->RequestFile(ItemAt(mPrefetchIndex));
  }
}

void CThumbsView::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam,
                                 ChangeParam, ChangeParam) {
  if (inSender != kImageCacheSender) return;
  // A failed file stays listed: its cell shows the placeholder.
  if (inChange == kThumbnailMade || inChange == kThumbnailFailed) Refresh();
}

void CThumbsView::ListenToMessage(MessageT inMessage, void*) {
  if (inMessage == kMsgImportImages) {
    ImportImages();
  } else if (inMessage == kMsgDeleteImage && HasSelection()) {
    const tav::FSSpec selected = GetSelectedItem();
    // The selection is cleared before the file is deleted, so nothing stays selected on a removed
    // item.
    SelectItem(tav::FSSpec{});
    DeleteItem(selected);
  }
}

void CThumbsView::ImportImages() {
  tav::ui::OpenFilesRequest request;
  request.caption = "Import watermark images";
  request.multiple = true;
  tav::ui::FileFilter all = kImageTypes[0];
  // The first filter collects every other filter's extensions, so it matches any listed image
  // type; the single types follow it.
  for (const auto& type : std::span(kImageTypes).subspan(1))
    all.extensions.insert(all.extensions.end(), type.extensions.begin(), type.extensions.end());
  request.filters.push_back(all);
  for (const auto& type : std::span(kImageTypes).subspan(1)) request.filters.push_back(type);
  for (const std::string& path : tav::ui::ChooseFilesToOpen(request)) {
    tav::FSSpec spec;
    // Files copied before a failure stay in the folder.
    if (!tav::client::SetSpecName(path, spec.name) || !CopyIntoFolder(spec)) break;
  }
}

void CThumbsView::SelectionChanged() {
  if (mDeleteButton == nullptr) return;
  std::error_code error;
  // Delete is enabled only when the selected file is still a regular file on disk. A filesystem
  // error counts as missing.
  const bool exists = HasSelection() && fs::is_regular_file(tav::client::SpecName(GetSelectedItem().name), error);
  if (exists)
    mDeleteButton->Enable();
  else
    mDeleteButton->Disable();
}

void CThumbsView::DragItem(const SMouseDown&, const tav::FSSpec& inSpec, const QRect& inGlobalCell) {
  ThumbNailDragTask task(this, inSpec, inGlobalCell, kThumbnailFlavor, mCache);
  task.DoDrag();
}

bool CThumbsView::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point, std::int32_t) {
  // Any other flavor, or missing data, beeps and refuses the drop.
  if (inFlavor != kFileSpecFlavor || inData == nullptr) {
    QApplication::beep();
    return false;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*inData);
  const auto record = tav::client::DecodeDragRecord(
      std::span<const std::uint8_t>(bytes, std::size_t(std::max(0, tav::GetHandleSize(inData)))));
  if (!record) return false;
  // Only a file that resolves to a regular file is copied. A record that decodes but resolves to
  // nothing is dropped without a sound.
  if (const auto file = ResolveFile(record->spec)) CopyIntoFolder(*file);
  return false;
}

void CThumbsView::FillNewFolder(const std::filesystem::path& inFolder) {
  constexpr std::int16_t kEmblemPicture = 3000;
  const QImage emblem = tav::ui::GetPicture(kEmblemPicture);
  // The emblem is written only when the picture loads, and a failed save is not reported.
  if (!emblem.isNull()) emblem.save(QString::fromStdString((inFolder / "Sample logo.png").string()), "PNG");
}
