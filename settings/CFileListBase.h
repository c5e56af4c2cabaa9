// The base of the lists of saved files (video and sound settings, effects): a scrolling
// grid of cells, one per file of the list's folder and its sub-folders, with one selected
// item. The folder is scanned on the first idle pass and again whenever its modification
// time changes (checked every 600 ticks); adding or deleting through the list rescans at
// the next pass. The list deletes items, drags one out, and writes the files it makes; it
// accepts no drops and broadcasts nothing.
//
// Grid geometry (image coordinates), cell i: column i mod columns, row i div columns;
// cell at (12 + 122 x column, 12 + 82 x row), 110 x 70. Columns = frame width div 110
// (at least 1), rows = ceiling(items / columns), image (columns x 122) x (rows x 82 + 12).
#pragma once

#include <QRect>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "framework/core/TArray.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LView.h"
#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

class QFileSystemWatcher;
class QScrollBar;

inline constexpr CommandT kCmdItemInfo = Code("Info");
inline constexpr CommandT kCmdSelectNone = Code("SelN");
inline constexpr CommandT kCmdPlay = Code("Play");

struct SFileListGeometry {
  static constexpr int kMargin = 12;
  static constexpr int kCellWidth = 110;
  static constexpr int kCellHeight = 70;
  static constexpr int kColumnStep = 122;
  static constexpr int kRowStep = 82;
  static constexpr int kPollTicks = 600;

  std::int32_t columns = 1;
  std::int32_t rows = 0;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = kMargin;

  static SFileListGeometry For(std::int32_t inItemCount, std::int32_t inFrameWidth);
  static QRect CellRect(std::int32_t inIndex, std::int32_t inColumns);
  // Inside a cell: the caption strip, the picture well and the picture area in it.
  static QRect CaptionRect(const QRect& inCell);
  static QRect WellRect(const QRect& inCell);
  static QRect PictureRect(const QRect& inCell);
};

class CFileListBase : public LView, public LPeriodical, public LCommander, public LListener {
 public:
  explicit CFileListBase(const LLayoutItem& inItem);
  ~CFileListBase() override;

  // Rescans the folder: creates it when missing (once, see FillNewFolder), lists what is
  // found, re-lays out the grid.
  void Reload();
  // An empty name selects nothing.
  void SelectItem(const tav::FSSpec& inSpec);
  // Asks where to save a new file of the type, in the list's folder (created if needed).
  bool ChooseNewItemFile(tav::FSSpec& outSpec, tav::OSType inFileType);
  // Copies a file into the folder, replacing one of the same name.
  bool CopyIntoFolder(const tav::FSSpec& inSpec);
  // Takes a file out of the items without touching it.
  void RemoveListedFile(const tav::FSSpec& inSpec);
  // Deletes the selected item, asking first when inConfirm.
  void DeleteSelectedItem(bool inConfirm);
  // The next idle pass rescans.
  void MarkFolderChanged();

  static tav::OwnedAtomContainer ReadSettingsFile(const tav::FSSpec& inSpec);
  static bool WriteSettingsFile(const tav::FSSpec& inSpec, tav::Handle inBlock);

  const TArray<tav::FSSpec>& GetItems() const { return mItems; }
  const tav::FSSpec& GetSelectedItem() const { return mSelectedItem; }
  bool HasSelection() const { return mSelectedItem.name[0] != 0; }
  // 1-based; 0 when the FSSpec is not listed.
  ArrayIndex IndexOfItem(const tav::FSSpec& inSpec) const;
  const SFileListGeometry& GetGeometry() const { return mGeometry; }
  // False for a listed file whose contents the list cannot use.
  bool IsItemUsable(const tav::FSSpec& inSpec) const;
  std::filesystem::path GetFolderPath() const;
  // For measurements: how often the folder was rescanned and files' contents were checked.
  std::int64_t CountReloads() const { return mReloads; }
  std::int64_t CountContentChecks() const { return mContentChecks; }

  void ResizeFrameTo(int inWidth, int inHeight, bool inRefresh = true) override;
  void SpendTime(const EventRecord& inEvent) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;
  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;
  void ListenToMessage(MessageT /*inMessage*/, void* /*ioParam*/) override {}

 protected:
  virtual void AddFoundFile(const tav::FSSpec& /*inSpec*/, tav::OSType /*inFileType*/) {}
  virtual void AddFoundFolder(const tav::FSSpec& /*inSpec*/) {}
  // Removes the item and deletes its file.
  virtual void DeleteItem(const tav::FSSpec& inSpec);
  virtual void SelectionChanged() {}
  virtual void ShowItemInfo(const tav::FSSpec& /*inSpec*/) {}
  virtual void OpenItem(const tav::FSSpec& /*inSpec*/) {}
  virtual void DragItem(const SMouseDown& /*inMouse*/, const tav::FSSpec& /*inSpec*/, const QRect& /*inGlobalCell*/) {}
  virtual std::string GetFolderName() const = 0;
  virtual void DrawItemPicture(ArrayIndex /*inIndex*/, const QRect& /*inArea*/, const tav::FSSpec& /*inSpec*/,
                               bool /*inActive*/) {}
  // Whether a file's contents can be used; asked once per file and modification.
  virtual bool CheckItemContents(const tav::FSSpec& /*inSpec*/) { return true; }
  // Called after the list created its missing folder, to put first files in it.
  virtual void FillNewFolder(const std::filesystem::path& /*inFolder*/) {}

  // Draws a picture resource scaled down (never up) to fit the area, centred; greyed for
  // an unusable item.
  void DrawPictureResource(std::int16_t inPictureID, const QRect& inArea, const tav::FSSpec& inSpec);
  tav::FSSpec ItemAt(ArrayIndex inIndex) const;
  TArray<tav::FSSpec>& Items() { return mItems; }

  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouse) override;
  void MouseTracked(const SMouseDown& inMouse, bool inInside) override;
  void MouseReleased(const SMouseDown& inMouse, bool inInside) override;
  void AdjustMouseSelf(QPoint inLocal) override;
  void ActivateSelf() override { Refresh(); }
  void DeactivateSelf() override { Refresh(); }
  void BeTarget() override;
  void DontBeTarget() override;
  void resizeEvent(QResizeEvent* inEvent) override;
  void wheelEvent(QWheelEvent* inEvent) override;
  // A cell's tip is its whole name, which the caption may cut short.
  bool event(QEvent* inEvent) override;

 private:
  struct ContentCheck {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool usable = true;
  };
  // The folder's modification time; nothing when it cannot be read.
  static std::optional<std::int64_t> ReadFolderDate(const std::filesystem::path& inFolder);
  void ScanFolder(const std::filesystem::path& inFolder, int inDepth);
  void CheckContents();
  bool EnsureFolder(const std::filesystem::path& inFolder);
  void Relayout();
  void UpdateScrollBar();
  void RefreshItem(const tav::FSSpec& inSpec);
  ArrayIndex ItemIndexAt(QPoint inLocal) const;
  void MoveSelectionBeforeDeletion();

  TArray<tav::FSSpec> mItems;
  tav::FSSpec mSelectedItem;
  SFileListGeometry mGeometry;
  std::uint32_t mNextCheckTime = 0;
  // Never scanned (or asked to rescan): nothing; a folder that could not be read: -1.
  std::optional<std::int64_t> mFolderDate;
  std::map<std::string, ContentCheck> mContentCache;
  QScrollBar* mScrollBar = nullptr;
  // Brings the next poll forward when the folder changes; the poll stays the rule.
  QFileSystemWatcher* mWatcher = nullptr;

  struct PendingDrag {
    tav::FSSpec item;
    QPoint start;
    std::uint32_t startTicks = 0;
  };
  std::optional<PendingDrag> mPendingDrag;

  std::int64_t mReloads = 0;
  std::int64_t mContentChecks = 0;
};
