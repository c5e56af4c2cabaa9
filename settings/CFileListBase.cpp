/*
 * Shows the files of one settings folder as a grid of picture cells with captions and keeps the
 * grid in step with the disk. Reload rebuilds the item array with a sorted, depth-limited scan,
 * records the folder's modification date, and re-checks file contents through a cache keyed by
 * path, time and size. SpendTime polls that date every kPollTicks and reloads when it differs, or
 * when the watcher or a local change cleared the poll time or date. SFileListGeometry turns item
 * count and width into the cell rectangles shared by drawing, hit testing, refresh and scrolling.
 * Calls such as OpenItem, DragItem and CheckItemContents supply what an item is and does.
 */
#include "settings/CFileListBase.h"

#include <QApplication>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LLayout.h"
#include "platform/client/FileSpec.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "settings/ListFolder.h"
#include "settings/SettingsFiles.h"
#include "tav/Errors.h"

namespace fs = std::filesystem;

namespace {

// Item 1 of list 1001 is used twice: as the confirmation's caption, and, filled with the file's
// and folder's names, as its body.
constexpr std::int16_t kListStrings = 1001;
constexpr std::int16_t kDeleteQuestionItem = 1;
constexpr std::int16_t kDialogStrings = 1000;
constexpr std::int16_t kSaveNewItemPromptItem = 1;
constexpr std::int16_t kErrorStrings = 1100;
// Item of list 1100 shown when a folder cannot be made; it is filled with the path and the
// system's error message.
constexpr std::int16_t kFolderUnusableItem = 46;
// The distance in pixels, along either axis, that the mouse may move after a press before the
// press becomes a drag.
constexpr int kDragDistance = 4;
constexpr int kCellInset = 5;
constexpr int kCaptionHeight = 14;
// Deeper folders are not scanned: a link cycle or a runaway tree cannot stall the list.
constexpr int kMaxScanDepth = 16;
// The bar is laid over the right edge of the list and hidden when everything fits.
constexpr int kScrollBarWidth = 14;

// Folders whose failure was reported: the lists that share a folder report it once, and
// later polls stay quiet.
std::set<std::string>& ReportedFolders() {
  // The set only grows, so a path reported once stays quiet for the rest of the run.
  static std::set<std::string> folders;
  return folders;
}

// Only the last extension is dropped: "a.b.qtac" shows "a.b". A name without a dot is shown whole,
// and a name whose only dot comes first gives an empty caption.
std::string CaptionOf(const tav::FSSpec& inSpec) {
  std::string leaf = tav::client::SpecLeafName(inSpec);
  const auto dot = leaf.rfind('.');
  if (dot != std::string::npos) leaf.erase(dot);
  return leaf;
}

}  // namespace

SFileListGeometry SFileListGeometry::For(std::int32_t inItemCount, std::int32_t inFrameWidth) {
  SFileListGeometry geometry;
  // A frame narrower than a cell still shows one column, so every item stays reachable.
  geometry.columns = std::max<std::int32_t>(1, inFrameWidth / kCellWidth);
  // Rows are rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. A negative count counts
  // as 0, which gives no rows and an image kMargin high.
  geometry.rows = (std::max<std::int32_t>(0, inItemCount) + geometry.columns - 1) / geometry.columns;
  geometry.imageWidth = geometry.columns * kColumnStep;
  geometry.imageHeight = geometry.rows * kRowStep + kMargin;
  return geometry;
}

// The index is 0-based, so callers pass an ArrayIndex minus 1. Index 5 with 3 columns is column 2,
// row 1. Columns are clamped to 1 so there is never a division by zero.
QRect SFileListGeometry::CellRect(std::int32_t inIndex, std::int32_t inColumns) {
  const std::int32_t columns = std::max<std::int32_t>(1, inColumns);
  return QRect(kMargin + kColumnStep * (inIndex % columns), kMargin + kRowStep * (inIndex / columns), kCellWidth,
               kCellHeight);
}

QRect SFileListGeometry::CaptionRect(const QRect& inCell) {
  const QRect content = inCell.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset);
  // The bottom kCaptionHeight pixels of the inset cell, narrowed by 2 pixels on each side.
  return QRect(content.left() + 2, content.bottom() - kCaptionHeight + 1, content.width() - 4, kCaptionHeight);
}

QRect SFileListGeometry::WellRect(const QRect& inCell) {
  const QRect content = inCell.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset);
  // The part of the inset cell above the caption, inset 2 more. PictureRect lies a further 2
  // inside it, so the outline DrawSelf draws around the well frames the picture.
  return content.adjusted(0, 0, 0, -kCaptionHeight).adjusted(2, 2, -2, -2);
}

QRect SFileListGeometry::PictureRect(const QRect& inCell) { return WellRect(inCell).adjusted(2, 2, -2, -2); }

CFileListBase::CFileListBase(const LLayoutItem& inItem) : LView(inItem), LCommander(inItem.SuperCommander()) {
  // Starting at now lets the first idle call check the folder straight away.
  mNextCheckTime = LTickClock::Now();
  mScrollBar = new QScrollBar(Qt::Vertical, this);
  mScrollBar->hide();
  QObject::connect(mScrollBar, &QScrollBar::valueChanged, mScrollBar, [this](int inValue) {
    // Only the grid moves: the bar is a child of the list and must stay where it is.
    ScrollImageTo(GetScrollPosition().h, inValue, false);
    Refresh();
  });
  mWatcher = new QFileSystemWatcher(this);
  // A change notice only clears the poll time. The next SpendTime then compares dates and reloads
  // only if the date moved.
  QObject::connect(mWatcher, &QFileSystemWatcher::directoryChanged, mWatcher, [this] { mNextCheckTime = 0; });
  setFocusPolicy(Qt::ClickFocus);
  Relayout();
  StartIdling();
}

CFileListBase::~CFileListBase() { StopIdling(); }

fs::path CFileListBase::GetFolderPath() const {
  const std::string name = GetFolderName();
  // An empty folder name means no folder; every caller that needs a path gives up on the empty
  // result.
  if (name.empty()) return {};
  return tavrel::ListFolderPath(name);
}

std::optional<std::int64_t> CFileListBase::ReadFolderDate(const fs::path& inFolder) {
  std::error_code error;
  // A missing path, or one that is not a folder, has no date; SpendTime reads that as -1.
  if (inFolder.empty() || !fs::is_directory(inFolder, error)) return std::nullopt;
  const auto modified = fs::last_write_time(inFolder, error);
  if (error) return std::nullopt;
  // The full resolution: two changes within one second must not look like one.
  return std::int64_t(modified.time_since_epoch().count());
}

bool CFileListBase::EnsureFolder(const fs::path& inFolder) {
  std::error_code error;
  if (fs::is_directory(inFolder, error)) return true;
  // create_directories returns false if the folder appeared meanwhile, so the second test accepts
  // that case. FillNewFolder runs only when the first test found no folder.
  if (fs::create_directories(inFolder, error) || fs::is_directory(inFolder)) {
    FillNewFolder(inFolder);
    return true;
  }
  // Reported once per path through ReportedFolders, however many lists or polls hit the same
  // failure.
  if (ReportedFolders().insert(inFolder.string()).second) {
    tavrel::FormattedMessageAlert(kErrorStrings, kFolderUnusableItem, inFolder.string(), error.message() + ".", false);
  }
  return false;
}

void CFileListBase::Reload() {
  ++mReloads;
  mItems.RemoveAllItems();
  const fs::path folder = GetFolderPath();
  if (!folder.empty() && EnsureFolder(folder)) {
    // -1 for an unreadable date matches SpendTime's value_or(-1), so a folder whose date cannot be
    // read is not reloaded on every poll.
    mFolderDate = ReadFolderDate(folder).value_or(-1);
    // The path is added only once, however many reloads happen.
    if (!mWatcher->directories().contains(QString::fromStdString(folder.string())))
      mWatcher->addPath(QString::fromStdString(folder.string()));
    ScanFolder(folder, 0);
    // Runs after the scan, so the cache covers exactly the items now listed.
    CheckContents();
  } else {
    // With no usable folder, later polls reload only once the folder gives a readable date.
    mFolderDate = -1;
  }
  Relayout();
  Refresh();
}

void CFileListBase::ScanFolder(const fs::path& inFolder, int inDepth) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // Iteration stops at the first error but keeps what was read; a folder that cannot be opened
  // lists nothing.
  for (fs::directory_iterator it(inFolder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  // Listed by name, so the grid keeps its order from one scan to the next.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& inA, const fs::directory_entry& inB) { return inA.path() < inB.path(); });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const auto spec = tavrel::SpecOfPath(entry.path());
    if (!spec) continue;
    std::error_code statError;
    // At kMaxScanDepth a subfolder is neither added nor entered.
    if (entry.is_directory(statError)) {
      // Linked folders are not followed: a link back up would list the tree forever.
      if (entry.is_symlink(statError) || inDepth >= kMaxScanDepth) continue;
      AddFoundFolder(*spec);
      ScanFolder(entry.path(), inDepth + 1);
    } else if (entry.is_regular_file(statError)) {
      const auto dot = name.rfind('.');
      // Files without an extension are skipped; an extension the translator does not know gives
      // type 0.
      if (dot == std::string::npos) continue;
      AddFoundFile(*spec, UFileTypeTranslator::FindFileType(name).value_or(0));
    }
  }
}

void CFileListBase::CheckContents() {
  // A fresh map replaces the cache, so entries for files no longer listed drop out.
  std::map<std::string, ContentCheck> checked;
  for (ArrayIndex i = 1; i <= mItems.GetCount(); ++i) {
    const tav::FSSpec spec = ItemAt(i);
    const std::string path = tav::client::SpecName(spec.name);
    std::error_code error;
    ContentCheck check;
    check.modified = fs::last_write_time(path, error);
    // When the time cannot be read, the size is 0 and the entry is always checked again.
    check.size = error ? 0 : fs::file_size(path, error);
    const auto known = mContentCache.find(path);
    // A cached verdict is reused only when the time could be read and both time and size are
    // unchanged. Otherwise CheckItemContents runs again and mContentChecks counts it.
    if (known != mContentCache.end() && !error && known->second.modified == check.modified &&
        known->second.size == check.size) {
      checked[path] = known->second;
      continue;
    }
    ++mContentChecks;
    check.usable = CheckItemContents(spec);
    checked[path] = check;
  }
  mContentCache = std::move(checked);
}

bool CFileListBase::IsItemUsable(const tav::FSSpec& inSpec) const {
  const auto known = mContentCache.find(tav::client::SpecName(inSpec.name));
  // An item not in the cache counts as usable, so nothing is greyed before its first check.
  return known == mContentCache.end() || known->second.usable;
}

void CFileListBase::MarkFolderChanged() {
  // Without a date, the next SpendTime reloads whatever the folder's date is; a zero poll time
  // makes that the very next idle call.
  mFolderDate.reset();
  mNextCheckTime = 0;
}

void CFileListBase::SpendTime(const EventRecord&) {
  const std::uint32_t now = LTickClock::Now();
  if (now < mNextCheckTime) return;
  // Set before any reload, so polls stay kPollTicks apart, measured from when each check starts.
  mNextCheckTime = now + SFileListGeometry::kPollTicks;
  if (!mFolderDate || ReadFolderDate(GetFolderPath()).value_or(-1) != *mFolderDate) Reload();
}

void CFileListBase::Relayout() {
  // Columns come from the full width, including the strip under the overlaid scroll bar.
  mGeometry = SFileListGeometry::For(std::int32_t(mItems.GetCount()), width());
  ResizeImageTo(mGeometry.imageWidth, mGeometry.imageHeight, false);
  UpdateScrollBar();
}

void CFileListBase::UpdateScrollBar() {
  const int last = std::max(0, mGeometry.imageHeight - height());
  // When the image shrinks, the scroll position is pulled back so that no empty space shows below
  // the last row.
  if (GetScrollPosition().v > last) ScrollImageTo(GetScrollPosition().h, last, false);
  mScrollBar->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
  {
    // Blocking the signals keeps range and value changes from re-entering the valueChanged
    // handler, which would scroll and repaint again.
    const QSignalBlocker quiet(mScrollBar);
    mScrollBar->setRange(0, last);
    mScrollBar->setPageStep(std::max(1, height()));
    mScrollBar->setSingleStep(SFileListGeometry::kRowStep / 2);
    mScrollBar->setValue(GetScrollPosition().v);
  }
  mScrollBar->setVisible(last > 0);
}

// The framework's resizes arrive here and Qt's in resizeEvent; both relayout so the columns follow
// either one.
void CFileListBase::ResizeFrameTo(int inWidth, int inHeight, bool inRefresh) {
  LView::ResizeFrameTo(inWidth, inHeight, inRefresh);
  Relayout();
}

void CFileListBase::resizeEvent(QResizeEvent* inEvent) {
  LView::resizeEvent(inEvent);
  Relayout();
}

void CFileListBase::wheelEvent(QWheelEvent* inEvent) {
  // One notch is 120 and scrolls half a row. A smaller angle delta gives 0 steps and falls back to
  // pixelDelta; if that is 0 too, the event is left unaccepted.
  const int steps = inEvent->angleDelta().y() / 120;
  const int pixels = steps != 0 ? -steps * (SFileListGeometry::kRowStep / 2) : -inEvent->pixelDelta().y();
  if (pixels == 0) return;
  ScrollPinnedImageBy(0, pixels, false);
  UpdateScrollBar();
  Refresh();
  inEvent->accept();
}

tav::FSSpec CFileListBase::ItemAt(ArrayIndex inIndex) const {
  tav::FSSpec spec;
  mItems.FetchItemAt(inIndex, spec);
  return spec;
}

ArrayIndex CFileListBase::IndexOfItem(const tav::FSSpec& inSpec) const {
  // A linear search with 1-based results; 0 means the item is not listed.
  for (ArrayIndex i = 1; i <= mItems.GetCount(); ++i) {
    if (tav::client::SameListItem(ItemAt(i), inSpec)) return i;
  }
  return 0;
}

void CFileListBase::RefreshItem(const tav::FSSpec& inSpec) {
  const ArrayIndex index = IndexOfItem(inSpec);
  if (index == 0) return;
  // The cell grown by 4 pixels on each side, clipped to the visible frame; nothing is refreshed
  // for an item that is not listed.
  const QRect cell = SFileListGeometry::CellRect(std::int32_t(index - 1), mGeometry.columns).adjusted(-4, -4, 4, 4);
  RefreshRect(cell.intersected(CalcLocalFrameRect()));
}

void CFileListBase::SelectItem(const tav::FSSpec& inSpec) {
  // A spec whose name starts with 0 stands for no item, so clearing an empty selection does
  // nothing.
  const bool same = tav::client::SameListItem(inSpec, mSelectedItem) || (!HasSelection() && inSpec.name[0] == 0);
  if (same) return;
  // Both the old and the new cell are repainted, and command status is flagged because Delete and
  // Item Info follow the selection.
  RefreshItem(mSelectedItem);
  mSelectedItem = inSpec;
  RefreshItem(mSelectedItem);
  LCommander::SetUpdateCommandStatus(true);
  SelectionChanged();
}

void CFileListBase::MoveSelectionBeforeDeletion() {
  const ArrayIndex index = IndexOfItem(mSelectedItem);
  const ArrayIndex count = mItems.GetCount();
  // Prefers the next item, then the previous one, else nothing. With items 1 to 3 and item 3
  // selected, item 2 becomes selected; with a single item, nothing is selected. An unlisted
  // selection (index 0) also ends up with nothing selected.
  if (index != 0 && index < count) {
    SelectItem(ItemAt(index + 1));
  } else if (index > 1) {
    SelectItem(ItemAt(index - 1));
  } else {
    SelectItem(tav::FSSpec{});
  }
}

void CFileListBase::DeleteSelectedItem(bool inConfirm) {
  if (!HasSelection()) return;
  // Copied before MoveSelectionBeforeDeletion changes mSelectedItem.
  const tav::FSSpec doomed = mSelectedItem;
  if (inConfirm) {
    const std::string question = tav::ui::GetIndString(kListStrings, kDeleteQuestionItem);
    // The file's leaf name fills the first "^0" and the folder name the second.
    const std::string text = tavrel::FillPlaceholders(question, tav::client::SpecLeafName(doomed), GetFolderName());
    if (!tavrel::ConfirmationAlert(kListStrings, kDeleteQuestionItem, text)) return;
  }
  MoveSelectionBeforeDeletion();
  DeleteItem(doomed);
  // Forces a reload at the next idle call, so the grid shows what is really on disk.
  MarkFolderChanged();
}

void CFileListBase::DeleteItem(const tav::FSSpec& inSpec) {
  const ArrayIndex index = IndexOfItem(inSpec);
  // The entry leaves the array before the file is removed; an unlisted spec still has its file
  // removed.
  if (index != 0) mItems.RemoveItemsAt(1, index);
  std::error_code error;
  // A file that cannot be deleted comes back at the next scan.
  fs::remove(tav::client::SpecName(inSpec.name), error);
  Relayout();
  Refresh();
}

// Only the array changes; the file stays, and the folder is not marked, so a later reload lists it
// again.
void CFileListBase::RemoveListedFile(const tav::FSSpec& inSpec) {
  const ArrayIndex index = IndexOfItem(inSpec);
  if (index == 0) return;
  mItems.RemoveItemsAt(1, index);
  Relayout();
  Refresh();
}

bool CFileListBase::ChooseNewItemFile(tav::FSSpec& outSpec, tav::OSType inFileType) {
  const fs::path folder = GetFolderPath();
  if (folder.empty() || !EnsureFolder(folder)) return false;
  const auto entry = UFileTypeTranslator::FindEntry(inFileType);
  tav::ui::PutFileRequest request;
  request.caption = tav::ui::GetIndString(kDialogStrings, kSaveNewItemPromptItem);
  request.folder = folder.string();
  // Without a known type the dialog gets no filter.
  if (entry) request.filter = {entry->DescriptionText(), entry->AllExtensions()};
  std::string chosen = tav::ui::ChooseFileToSave(request);
  if (chosen.empty()) return false;
  // A name typed without the extension would never be listed: it gets the extension.
  {
    const auto sameIgnoringCase = [](char inA, char inB) {
      return std::tolower(static_cast<unsigned char>(inA)) == std::tolower(static_cast<unsigned char>(inB));
    };
    // The table keeps extensions lower-cased; a type named by its extension ("QTcd") is
    // saved with the type's own spelling, as is a type the table does not know.
    const std::string typeText = {char(inFileType >> 24), char(inFileType >> 16), char(inFileType >> 8),
                                  char(inFileType)};
    std::string extension = entry ? entry->extension : typeText;
    if (std::equal(extension.begin(), extension.end(), typeText.begin(), typeText.end(), sameIgnoringCase))
      extension = typeText;
    const std::string suffix = "." + extension;
    // The name must be longer than the suffix, so a name that is only ".qtac" gets a second
    // suffix. "Mine" becomes "Mine.qtac", while "Mine.QTAC" is kept as typed.
    const bool hasSuffix =
        chosen.size() > suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), chosen.rbegin(), sameIgnoringCase);
    if (!hasSuffix) chosen += suffix;
  }
  const auto spec = tavrel::SpecOfPath(chosen);
  if (!spec) {
    // Reported as a bad name under the chosen file's leaf name.
    tavrel::CannotOpenAlert(fs::path(chosen).filename().string(), tav::err::kBadName);
    return false;
  }
  // A file being replaced is overwritten by the save itself, so a failed save keeps it.
  outSpec = *spec;
  return true;
}

bool CFileListBase::CopyIntoFolder(const tav::FSSpec& inSpec) {
  const fs::path folder = GetFolderPath();
  if (folder.empty() || !EnsureFolder(folder)) return false;
  const fs::path source = tav::client::SpecName(inSpec.name);
  std::error_code error;
  // The file lands at the folder's top level under its own leaf name, replacing any file of that
  // name.
  const bool copied = fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing, error);
  // The folder is marked changed only after a successful copy.
  if (copied) MarkFolderChanged();
  return copied && !error;
}

tav::OwnedAtomContainer CFileListBase::ReadSettingsFile(const tav::FSSpec& inSpec) {
  return tavrel::ReadSettingsBlock(inSpec);
}

bool CFileListBase::WriteSettingsFile(const tav::FSSpec& inSpec, tav::Handle inBlock) {
  return tavrel::WriteSettingsBlock(inSpec, inBlock);
}

bool CFileListBase::event(QEvent* inEvent) {
  // Only tooltips are handled here; every other event goes to the view.
  if (inEvent->type() != QEvent::ToolTip) return LView::event(inEvent);
  const auto* help = static_cast<QHelpEvent*>(inEvent);
  const ArrayIndex index = ItemIndexAt(WidgetToLocal(help->pos()));
  // Outside every cell any tip is hidden; the event is ignored but still reported as handled.
  if (index == 0) {
    QToolTip::hideText();
    inEvent->ignore();
    return true;
  }
  const tav::FSSpec item = ItemAt(index);
  QString tip = QString::fromStdString(CaptionOf(item));
  if (!IsItemUsable(item)) tip += tr(" (cannot be used: the file is damaged or names something this Tavrel lacks)");
  QToolTip::showText(help->globalPos(), tip, this);
  return true;
}

ArrayIndex CFileListBase::ItemIndexAt(QPoint inLocal) const {
  // The search starts at the first visible row, since cells above the frame cannot be under the
  // mouse. It returns the first cell containing the point, and 0 for the gaps between cells.
  const std::int32_t firstRow = std::max(0, CalcLocalFrameRect().top() / SFileListGeometry::kRowStep);
  for (ArrayIndex i = ArrayIndex(firstRow * mGeometry.columns) + 1; i <= mItems.GetCount(); ++i) {
    if (SFileListGeometry::CellRect(std::int32_t(i - 1), mGeometry.columns).contains(inLocal)) return i;
  }
  return 0;
}

void CFileListBase::ClickSelf(const SMouseDown& inMouse) {
  // The list takes the target even when the click misses every cell; such a click keeps the
  // selection.
  LCommander::SwitchTarget(this);
  const ArrayIndex index = ItemIndexAt(inMouse.whereLocal);
  if (index == 0) return;
  const tav::FSSpec item = ItemAt(index);
  SelectItem(item);
  // A double click opens the item and cancels any pending drag.
  if (inMouse.clickCount >= 2) {
    mPendingDrag.reset();
    OpenItem(item);
    return;
  }
  mPendingDrag = PendingDrag{item, inMouse.whereLocal, LTickClock::Now()};
}

void CFileListBase::MouseTracked(const SMouseDown& inMouse, bool) {
  if (!mPendingDrag) return;
  const QPoint moved = inMouse.whereLocal - mPendingDrag->start;
  const std::uint32_t heldTicks = LTickClock::Now() - mPendingDrag->startTicks;
  // Ticks are treated as sixtieths of a second and compared with the double-click interval in
  // milliseconds. With a 500 ms interval, 31 ticks (516 ms) counts as held, which starts a drag
  // even without any movement.
  const bool held = heldTicks * 1000 / 60 > std::uint32_t(QApplication::doubleClickInterval());
  if (std::abs(moved.x()) <= kDragDistance && std::abs(moved.y()) <= kDragDistance && !held) return;
  // The press is copied and cleared before dragging, so later tracking calls do nothing.
  const PendingDrag drag = *mPendingDrag;
  mPendingDrag.reset();
  const ArrayIndex index = IndexOfItem(drag.item);
  // The item may have gone in a reload since the press.
  if (index == 0) return;
  CAppearance::Get().SetCursor(*this, kCursorProgram202);
  const QRect cell = SFileListGeometry::CellRect(std::int32_t(index - 1), mGeometry.columns);
  // The cell's rectangle in screen coordinates, for DragItem.
  const QRect global(mapToGlobal(LocalToWidget(cell.topLeft())), cell.size());
  DragItem(inMouse, drag.item, global);
  CAppearance::Get().SetCursor(*this, kCursorArrow);
}

void CFileListBase::MouseReleased(const SMouseDown&, bool) { mPendingDrag.reset(); }

void CFileListBase::AdjustMouseSelf(QPoint inLocal) {
  CAppearance::Get().SetCursor(*this, ItemIndexAt(inLocal) != 0 ? kCursorProgram201 : kCursorArrow);
}

// DrawSelf outlines the selection only while the list is active and the target, so gaining or
// losing the target repaints that cell.
void CFileListBase::BeTarget() { RefreshItem(mSelectedItem); }
void CFileListBase::DontBeTarget() { RefreshItem(mSelectedItem); }

bool CFileListBase::HandleKeyPress(const SKeyPress& inKey) {
  switch (inKey.charCode) {
    case kBackspaceChar:
    case kEscapeChar:
    case kForwardDeleteChar:
      // Backspace, Escape and forward delete all ask before deleting.
      DeleteSelectedItem(true);
      return true;
    default:
      return LCommander::HandleKeyPress(inKey);
  }
}

void CFileListBase::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  switch (inCommand) {
    case kCmdDelete:
    case kCmdItemInfo:
    case kCmdSelectNone:
      ioStatus.enabled = HasSelection();
      return;
    case kCmdPlay:
      // Play is always disabled here, and ObeyCommand swallows it so that it never reaches
      // LCommander.
      ioStatus.enabled = false;
      return;
    default:
      LCommander::FindCommandStatus(inCommand, ioStatus);
  }
}

bool CFileListBase::ObeyCommand(CommandT inCommand, void* ioParam) {
  switch (inCommand) {
    case kCmdDelete:
      DeleteSelectedItem(true);
      return true;
    case kCmdItemInfo:
      if (HasSelection()) ShowItemInfo(mSelectedItem);
      return true;
    case kCmdSelectNone:
      SelectItem(tav::FSSpec{});
      return true;
    case kCmdPlay:
      return true;
    default:
      return LCommander::ObeyCommand(inCommand, ioParam);
  }
}

void CFileListBase::DrawPictureResource(std::int16_t inPictureID, const QRect& inArea, const tav::FSSpec& inSpec) {
  QPainter* painter = ActivePainter();
  if (painter == nullptr) return;
  // One cache per picture ID, shared by every list and never cleared. A null image is cached too,
  // so a missing picture is not looked up again.
  static std::map<std::int16_t, QImage> pictures;
  auto found = pictures.find(inPictureID);
  if (found == pictures.end()) found = pictures.emplace(inPictureID, tav::ui::GetPicture(inPictureID)).first;
  const QImage& picture = found->second;
  const bool usable = IsItemUsable(inSpec);
  if (!picture.isNull()) {
    QSize size = picture.size();
    // Pictures are only scaled down, never up, and are centred in the area.
    if (size.width() > inArea.width() || size.height() > inArea.height())
      size.scale(inArea.size(), Qt::KeepAspectRatio);
    const QRect target(inArea.left() + (inArea.width() - size.width()) / 2,
                       inArea.top() + (inArea.height() - size.height()) / 2, size.width(), size.height());
    // An unusable item is drawn grey at 45% opacity and gets the warning sign.
    const QImage shown = usable ? picture : picture.convertToFormat(QImage::Format_Grayscale8);
    painter->save();
    if (!usable) painter->setOpacity(0.45);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, shown);
    painter->restore();
  }
  if (usable) return;
  // A small warning sign in the corner of the picture.
  const int side = std::min(16, std::min(inArea.width(), inArea.height()));
  const QRect sign(inArea.right() - side + 1, inArea.bottom() - side + 1, side, side);
  QPainterPath triangle;
  triangle.moveTo(sign.center().x() + 0.5, sign.top());
  triangle.lineTo(sign.right() + 1, sign.bottom() + 1);
  triangle.lineTo(sign.left(), sign.bottom() + 1);
  triangle.closeSubpath();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(triangle, QColor(230, 170, 0));
  painter->setPen(QPen(QColor(60, 40, 0), 1));
  painter->drawPath(triangle);
  QFont font = painter->font();
  font.setBold(true);
  // The mark's font is never smaller than 6 pixels.
  font.setPixelSize(std::max(6, side - 5));
  painter->setFont(font);
  painter->drawText(sign.adjusted(0, 3, 0, 1), Qt::AlignCenter, QStringLiteral("!"));
  painter->restore();
}

void CFileListBase::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (painter == nullptr) return;
  const CAppearance& look = CAppearance::Get();
  const QRect frame = CalcLocalFrameRect();
  painter->save();
  // After the translation, drawing uses image coordinates, which is what CellRect and the frame
  // rectangle are in.
  painter->translate(-frame.topLeft());
  look.EraseRect(*painter, frame);
  const bool active = IsActive();
  const bool showSelection = active && IsTarget();
  // Only the rows the frame covers are drawn; the inner break stops at the last item.
  const std::int32_t firstRow = std::max(0, frame.top() / SFileListGeometry::kRowStep);
  const std::int32_t lastRow = std::max(0, frame.bottom() / SFileListGeometry::kRowStep);
  const ArrayIndex count = mItems.GetCount();
  for (std::int32_t row = firstRow; row <= lastRow; ++row) {
    for (std::int32_t column = 0; column < mGeometry.columns; ++column) {
      const std::int32_t index = row * mGeometry.columns + column;
      if (index >= std::int32_t(count)) break;
      const QRect cell = SFileListGeometry::CellRect(index, mGeometry.columns);
      if (!cell.intersects(frame)) continue;
      const tav::FSSpec item = ItemAt(ArrayIndex(index + 1));
      const bool usable = IsItemUsable(item);
      painter->fillRect(cell, look.Color(kAppearanceListBackground).darker(active ? 104 : 102));
      const QRect well = SFileListGeometry::WellRect(cell);
      painter->setPen(look.Color(kAppearanceGridLine));
      painter->drawRect(well.adjusted(0, 0, -1, -1));
      const QRect area = SFileListGeometry::PictureRect(cell);
      painter->fillRect(area, active ? look.Color(kAppearanceActiveCell) : look.Color(kAppearanceInactiveCell));
      DrawItemPicture(ArrayIndex(index + 1), area, item, active);
      const int style = active ? kTextStyleActiveCaption : kTextStyleInactiveCaption;
      QFont font = look.TextStyleFont(style);
      // The caption strip is 14 pixels high: the text must fit it.
      if (font.pixelSize() > 11 || QFontMetrics(font).height() > 14) font.setPixelSize(11);
      if (!usable) font.setItalic(true);
      painter->setFont(font);
      // Unusable items are drawn in italic with the inactive caption colour, even in an active
      // list.
      painter->setPen(usable ? look.TextStyleColor(style) : look.TextStyleColor(kTextStyleInactiveCaption));
      const QRect caption = SFileListGeometry::CaptionRect(cell);
      const QString text = QString::fromStdString(CaptionOf(item));
      painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(text, Qt::ElideRight, caption.width()));
      // The selection outline shows only while the list is active and the target.
      if (showSelection && tav::client::SameListItem(item, mSelectedItem)) {
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(cell.adjusted(1, 1, -1, -1));
      }
    }
  }
  painter->restore();
}
