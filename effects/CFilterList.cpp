/*
 * Shows the document model's filters as a strip of cells, each with a sample picture and a name;
 * the strip is horizontal when the view is wider than tall. The view observes the model through
 * SubjectChanged and keeps a cache of sample images, which is dropped whenever the filters, the
 * frame or the picture source change. A dropped 'QTfx' effect is read from its settings file,
 * named after that file and inserted at the drop position. The 1-based selection (0 for none)
 * drives the optional buttons, the Delete command and the keys, which reorder or remove filters
 * through the model. A child QScrollBar mirrors the scroll position.
 */
#include "effects/CFilterList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <span>

#include "effects/EffectCatalog.h"
#include "effects/EffectPictures.h"
#include "effects/RequestEffect.h"
#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "settings/CFileListBase.h"
#include "settings/CVideoCodecList.h"
#include "tav/EffectTypes.h"
#include "tav/Errors.h"

namespace {

constexpr FlavorType kEffectFlavor = tav::FourCC("QTfx");
constexpr int kSampleWidth = 78;
constexpr int kSampleHeight = 45;
constexpr std::int32_t kEditPictureSide = 200;
// Text styles passed to CAppearance for the captions of an active or inactive list.
constexpr int kActiveCaptionStyle = 9;
constexpr int kInactiveCaptionStyle = 10;

// Removes every root child of inType by taking index 1 again each time. A failed removal ends the
// loop instead of retrying the same atom forever.
void RemoveAtoms(tav::AtomContainer ioContainer, tav::AtomType inType) {
  while (const tav::Atom atom = tav::FindChildByIndex(ioContainer, tav::kContainerRoot, inType, 1, nullptr)) {
    if (tav::RemoveAtom(ioContainer, atom) != tav::err::kNoErr) break;
  }
}

// Replaces any description text with one atom that holds inText's bytes, with no trailing zero.
void SetDescriptionText(tav::AtomContainer ioContainer, const std::string& inText) {
  RemoveAtoms(ioContainer, tav::kEffectDescriptionTextAtom);
  tav::InsertChild(ioContainer, tav::kContainerRoot, tav::kEffectDescriptionTextAtom, 1, 0, std::int32_t(inText.size()),
                   inText.data(), nullptr);
}

// Picture 2001, made once.
tav::GWorldPtr DefaultSampleSource() {
  // Built on first use and kept for the life of the process.
  static tav::OwnedGWorld picture = MakeDefaultTestPicture();
  return picture.get();
}

}  // namespace

QImage SampleOf(const QImage& inFiltered) {
  // A picture that already fits in 78 by 45 is returned unchanged. A larger one shrinks keeping
  // its proportions, so 640 by 480 becomes 60 by 45.
  if (inFiltered.isNull() || (inFiltered.width() <= kSampleWidth && inFiltered.height() <= kSampleHeight))
    return inFiltered;
  return inFiltered.scaled(kSampleWidth, kSampleHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

namespace {

}  // namespace

QRect SFilterListGeometry::CellRect(ArrayIndex inIndex, bool inHorizontal, QSize inFrame) {
  // Cells are 1-based: index 1 starts at 0 and index 3 two cells along. Each cell spans the
  // frame's height (its width when vertical) and is then shrunk by kInset on every side, which
  // leaves gaps between cells.
  const int step = int(inIndex) - 1;
  const QRect cell = inHorizontal ? QRect(step * kCellWidth, 0, kCellWidth, inFrame.height())
                                  : QRect(0, step * kCellHeight, inFrame.width(), kCellHeight);
  return cell.adjusted(kInset, kInset, -kInset, -kInset);
}

QSize SFilterListGeometry::ImageSize(ArrayIndex inCount, bool inHorizontal, QSize) {
  const int count = int(inCount);
  // Room for every cell plus half a cell of trailing space, so three horizontal cells take 3 cell
  // widths plus kCellWidth / 2. Across the strip the image is one cell deep.
  return inHorizontal ? QSize(kCellWidth * count + kCellWidth / 2, kCellHeight)
                      : QSize(kCellWidth, kCellHeight * count + kCellHeight / 2);
}

QRect SFilterListGeometry::PictureRect(const QRect& inCell) {
  // The picture box sits 5 right and 4 down inside the cell, at the 78 by 45 sample size.
  return QRect(inCell.left() + 5, inCell.top() + 4, kSampleWidth, kSampleHeight);
}

QRect SFilterListGeometry::CaptionRect(const QRect& inCell) {
  // Caption band 13 high, starting 53 below the cell's top and inset 2 from each side.
  return QRect(inCell.left() + 2, inCell.top() + 53, inCell.width() - 4, 13);
}

CFilterList::CFilterList(const LLayoutItem& inItem)
    : LView(inItem), CDelayedReceiver(this), LCommander(inItem.SuperCommander()) {
  // Orientation is fixed from the size at construction; later resizes do not change it.
  mHorizontal = width() > height();
  mAcceptedFlavors.AddItem(kEffectFlavor);
  setFocusPolicy(Qt::ClickFocus);
  mScrollBar = new QScrollBar(mHorizontal ? Qt::Horizontal : Qt::Vertical, this);
  mScrollBar->hide();
  QObject::connect(mScrollBar, &QScrollBar::valueChanged, mScrollBar, [this](int inValue) {
    // Only the cells move: the bar is a child of the list and stays where it is.
    if (mHorizontal)
      ScrollImageTo(inValue, GetScrollPosition().v, false);
    else
      ScrollImageTo(GetScrollPosition().h, inValue, false);
    Refresh();
  });
  // Sizes the image and the scroll bar for the empty list, since no model is set yet.
  Relayout();
}

CFilterList::~CFilterList() = default;

void CFilterList::FinishCreateSelf() {
  LView::FinishCreateSelf();
  LWindow* window = GetContainingWindow();
  // Without a window no button is looked up, and all stay null.
  if (window == nullptr) return;
  // The move and remove buttons are optional: the keys do the same.
  mEarlierButton = window->FindPaneOfType<LControl>(kMsgMoveFilterEarlier);
  mLaterButton = window->FindPaneOfType<LControl>(kMsgMoveFilterLater);
  mRemoveButton = window->FindPaneOfType<LControl>(kMsgRemoveFilter);
  for (LControl* button : {mEarlierButton, mLaterButton, mRemoveButton})
    if (button != nullptr) button->AddListener(this);
  UpdateButtons();
}

void CFilterList::SetModel(CKestroDocModel* inModel) {
  if (mModel == inModel) return;
  // The observer registration moves to the new model. The selection and the samples belonged to
  // the old filters, so both are cleared.
  if (mModel) RemoveSubject(mModel);
  mModel = inModel;
  if (mModel) Observe(mModel);
  mSelected = 0;
  ForgetSamples();
  Relayout();
  UpdateButtons();
  Refresh();
}

void CFilterList::SetFramePictureSource(FramePictureSource inSource) {
  mFramePicture = std::move(inSource);
  // Samples were rendered from the old source, so all of them are dropped.
  ForgetSamples();
  Refresh();
}

void CFilterList::Relayout() {
  const QSize image = SFilterListGeometry::ImageSize(mModel ? mModel->CountFilters() : 0, mHorizontal, size());
  ResizeImageTo(image.width(), image.height(), false);
  // The image never scrolls past its end.
  const int lastLeft = std::max(0, image.width() - width());
  const int lastTop = std::max(0, image.height() - height());
  const SPoint32 at = GetScrollPosition();
  if (at.h > lastLeft || at.v > lastTop) ScrollImageTo(std::min(at.h, lastLeft), std::min(at.v, lastTop), false);
  UpdateScrollBar();
}

void CFilterList::UpdateScrollBar() {
  if (!mScrollBar) return;
  constexpr int kBarThickness = 12;
  const SDimension32 image = GetImageSize();
  const int last = mHorizontal ? std::max(0, image.width - width()) : std::max(0, image.height - height());
  if (mHorizontal)
    mScrollBar->setGeometry(0, height() - kBarThickness, width(), kBarThickness);
  else
    mScrollBar->setGeometry(width() - kBarThickness, 0, kBarThickness, height());
  {
    // Setting the range and value would fire valueChanged, whose handler scrolls and repaints; the
    // blocker keeps this sync from feeding back.
    const QSignalBlocker quiet(mScrollBar);
    mScrollBar->setRange(0, last);
    mScrollBar->setPageStep(std::max(1, mHorizontal ? width() : height()));
    mScrollBar->setSingleStep(mHorizontal ? SFilterListGeometry::kCellWidth / 2 : SFilterListGeometry::kCellHeight / 2);
    mScrollBar->setValue(mHorizontal ? GetScrollPosition().h : GetScrollPosition().v);
  }
  // The bar is shown only when the image is longer than the view along the strip.
  mScrollBar->setVisible(last > 0);
}

void CFilterList::resizeEvent(QResizeEvent* inEvent) {
  LView::resizeEvent(inEvent);
  Relayout();
}

void CFilterList::wheelEvent(QWheelEvent* inEvent) {
  // One wheel notch (120 units) scrolls half a cell: a notch down (-120) gives steps -1 and
  // scrolls kCellWidth / 2 forward. Smaller angle deltas give 0 steps and fall back to pixelDelta;
  // when that is 0 too, nothing scrolls.
  const int steps = inEvent->angleDelta().y() / 120;
  const int pixels = steps != 0 ? -steps * SFilterListGeometry::kCellWidth / 2 : -inEvent->pixelDelta().y();
  if (pixels == 0) return;
  if (mHorizontal)
    ScrollPinnedImageBy(pixels, 0, true);
  else
    ScrollPinnedImageBy(0, pixels, true);
  // ScrollPinnedImageBy moves only the image, so the bar is brought back in line here.
  UpdateScrollBar();
  inEvent->accept();
}

void CFilterList::ForgetSamples() { mSamples.clear(); }

void CFilterList::SelectFilter(ArrayIndex inIndex) {
  if (inIndex == mSelected) return;
  // Repaints only the old cell plus a 2-pixel margin to erase its highlight. The rect is shifted
  // by the frame's top-left, matching the translation DrawSelf applies.
  if (mSelected != 0) RefreshRect(Cell(mSelected).adjusted(-2, -2, 2, 2).translated(-CalcLocalFrameRect().topLeft()));
  mSelected = inIndex;
  if (mSelected != 0) {
    ScrollToShow(Cell(mSelected), false);
    UpdateScrollBar();
    Refresh();
  }
  // Lets the Delete command's status be recomputed.
  LCommander::SetUpdateCommandStatus(true);
  UpdateButtons();
}

void CFilterList::UpdateButtons() {
  const ArrayIndex count = mModel ? mModel->CountFilters() : 0;
  const auto enable = [](LControl* inButton, bool inEnabled) {
    if (inButton == nullptr) return;
    if (inEnabled)
      inButton->Enable();
    else
      inButton->Disable();
  };
  // With three filters, selection 1 disables Earlier, 3 disables Later, and 0 disables all three.
  enable(mEarlierButton, mSelected > 1 && mSelected <= count);
  enable(mLaterButton, mSelected >= 1 && mSelected < count);
  enable(mRemoveButton, mSelected >= 1 && mSelected <= count);
}

// The 1-based index of the cell under the point, or 0 when the point is in a gap, the trailing
// space or an empty list.
ArrayIndex CFilterList::FilterAt(QPoint inLocal) const {
  if (!mModel) return 0;
  for (ArrayIndex i = 1; i <= mModel->CountFilters(); ++i)
    if (Cell(i).contains(inLocal)) return i;
  return 0;
}

ArrayIndex CFilterList::InsertionIndexAt(QPoint inLocal) const {
  const ArrayIndex count = mModel ? mModel->CountFilters() : 0;
  // Inside a cell, the first half inserts before it and the rest after it. A cell spanning x 4 to
  // 75 has middle 40, so x 40 gives i and x 41 gives i + 1. A point outside every cell appends at
  // count + 1.
  for (ArrayIndex i = 1; i <= count; ++i) {
    const QRect cell = Cell(i);
    if (!cell.contains(inLocal)) continue;
    // Integer middle, as the cell's own coordinates give it: exactly on it inserts before.
    const int middle = mHorizontal ? (cell.left() + cell.right() + 1) / 2 : (cell.top() + cell.bottom() + 1) / 2;
    return (mHorizontal ? inLocal.x() : inLocal.y()) <= middle ? i : i + 1;
  }
  return count + 1;
}

bool CFilterList::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere, std::int32_t) {
  // Every exit goes through finish: it clears the marker, makes the list the target, repaints and
  // returns false.
  const auto finish = [this] {
    mDropMarker = QRect();
    LCommander::SwitchTarget(this);
    Refresh();
    return false;
  };
  // Only effect drags are accepted; any other flavor beeps.
  if (inFlavor != kEffectFlavor) {
    QApplication::beep();
    return finish();
  }
  if (!inData || !*inData) return finish();
  // A negative handle size reads as empty.
  const auto size = std::size_t(std::max(0, tav::GetHandleSize(inData)));
  // The drag data is a record naming the effect's file, and the effect itself is read from that
  // file.
  const auto record =
      tav::client::DecodeDragRecord(std::span(reinterpret_cast<const std::uint8_t*>(*inData), size));
  if (!record) return finish();
  tav::OwnedAtomContainer effect = CFileListBase::ReadSettingsFile(record->spec);
  // Marker containers and damaged files are refused.
  if (!effect || tav::client::IsMarkerContainer(effect.get()) ||
      tav::ValidateAtomContainer(effect.get()) != tav::err::kNoErr)
    return finish();
  std::string name = tav::client::SpecLeafName(record->spec);
  // The file name loses its last extension, so "Old film.QTfx" becomes "Old film". A dot at
  // position 0 is kept, so ".QTfx" stays as it is.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  SetDescriptionText(effect.get(), name);
  if (!mModel) return finish();
  const QPoint local = WidgetToLocal(QPoint(inWhere.h, inWhere.v));
  const ArrayIndex count = mModel->CountFilters();
  const ArrayIndex index = InsertionIndexAt(local);
  // The model takes the description.
  if (index <= count)
    mModel->InsertFilter(index, effect.release());
  else
    mModel->AddFilter(effect.release());
  // The inserted filter becomes selected and is scrolled into view.
  SelectFilter(index);
  return finish();
}

void CFilterList::InsideDropAreaAt(const LDragReference&, tav::Point inWhere) {
  QRect marker;
  const ArrayIndex count = mModel ? mModel->CountFilters() : 0;
  if (mModel) {
    const QPoint local = WidgetToLocal(QPoint(inWhere.h, inWhere.v));
    if (count == 0) {
      // No cell to stand beside: the bar stands where the first cell will be.
      const QRect first = Cell(1);
      marker = mHorizontal ? QRect(first.left(), first.top(), 2, first.height())
                           : QRect(first.left(), first.top(), first.width(), 2);
    } else {
      // Over no cell the last cell is used, and before or after is chosen by the pointer's place
      // against that cell's middle.
      ArrayIndex beside = FilterAt(local);
      if (beside == 0) beside = count;
      const QRect cell = Cell(beside);
      const bool before = mHorizontal ? local.x() < (cell.left() + cell.right() + 1) / 2
                                      : local.y() < (cell.top() + cell.bottom() + 1) / 2;
      // The marker is a 2-pixel bar placed just outside the cell's leading or trailing edge.
      if (mHorizontal)
        marker = before ? QRect(cell.left() - 3, cell.top(), 2, cell.height())
                        : QRect(cell.right() + 2, cell.top(), 2, cell.height());
      else
        marker = before ? QRect(cell.left(), cell.top() - 3, cell.width(), 2)
                        : QRect(cell.left(), cell.bottom() + 2, cell.width(), 2);
    }
  }
  // Repaints only when the marker moved.
  if (marker == mDropMarker) return;
  mDropMarker = marker;
  Refresh();
}

void CFilterList::LeaveDropArea(const LDragReference& inDrag) {
  CDelayedReceiver::LeaveDropArea(inDrag);
  mDropMarker = QRect();
  Refresh();
}

void CFilterList::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam,
                                 ChangeParam, ChangeParam) {
  // Only messages from the model are handled.
  if (inSender != kModelSender) return;
  switch (inChange) {
    case kChangeRefreshed:
    case kChangeFilterAdded:
    case kChangeFilterRemoved:
      ForgetSamples();
      Relayout();
      // A removal at the end can leave the selection past the last filter, so it is pulled back to
      // the new last, or to 0 when none remain.
      if (mModel && mSelected > mModel->CountFilters()) mSelected = mModel->CountFilters();
      UpdateButtons();
      Refresh();
      break;
    case kChangeFilterEdited:
      ForgetSamples();
      Refresh();
      break;
    // During playback the samples stay as they are.
    case kChangePlaybackStarted: mPlaying = true; break;
    case kChangePlaybackStopped:
      // The playing frame has moved on, so the samples are redrawn from the frame where playback
      // stopped.
      mPlaying = false;
      ForgetSamples();
      Refresh();
      break;
    case kChangeCurrentTime:
    case kChangeSourceReplaced:
    case kChangeRotation:
    case kChangeFlipHorizontal:
    case kChangeFlipVertical:
      // Samples show the current frame; during playback they wait for the stop.
      if (!mPlaying && !mSamples.empty()) {
        ForgetSamples();
        Refresh();
      }
      break;
    default: break;
  }
}

QImage CFilterList::SamplePicture(ArrayIndex inIndex) {
  if (!mModel || inIndex < 1 || inIndex > mModel->CountFilters()) return {};
  // When the cache size no longer matches the filter count, every entry is emptied, and each
  // sample is then re-rendered when it is next drawn.
  if (mSamples.size() != std::size_t(mModel->CountFilters())) mSamples.assign(std::size_t(mModel->CountFilters()), QImage());
  QImage& sample = mSamples[std::size_t(inIndex - 1)];
  if (sample.isNull()) {
    // Filtered at the frame's own size, then made small: a blur or a grain looks as it will
    // in the movie, not as it would on a thumbnail.
    tav::OwnedGWorld frame = mFramePicture ? mFramePicture(0, 0) : tav::OwnedGWorld{};
    // With no frame source, or an empty frame, the shared default picture is filtered instead.
    sample = SampleOf(tavrel::FilteredImage(frame ? frame.get() : DefaultSampleSource(), mModel->GetFilter(inIndex)));
    ++mSampleRenders;
  }
  return sample;
}

void CFilterList::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (painter == nullptr) return;
  const CAppearance& look = CAppearance::Get();
  const QRect frame = CalcLocalFrameRect();
  painter->save();
  // Cells are in the frame's local coordinates; this translation maps them onto the widget.
  painter->translate(-frame.topLeft());
  painter->fillRect(frame, look.Color(kAppearanceListBackground));
  const bool active = IsActive();
  const ArrayIndex count = mModel ? mModel->CountFilters() : 0;
  for (ArrayIndex i = 1; i <= count; ++i) {
    const QRect cell = Cell(i);
    // Cells outside the visible frame are skipped, and so is rendering their samples.
    if (!cell.intersects(frame)) continue;
    painter->fillRect(cell, look.Color(kAppearanceListBackground).darker(active ? 106 : 103));
    const QRect picture = SFilterListGeometry::PictureRect(cell);
    painter->fillRect(picture.adjusted(-1, -1, 1, 1),
                      active ? look.Color(kAppearanceActiveCell) : look.Color(kAppearanceInactiveCell));
    const QImage sample = SamplePicture(i);
    if (!sample.isNull()) {
      QSize shown = sample.size();
      // A sample only shrinks to fit the picture box, never grows, and is centred in it.
      if (shown.width() > picture.width() || shown.height() > picture.height())
        shown.scale(picture.size(), Qt::KeepAspectRatio);
      painter->drawImage(QRect(picture.left() + (picture.width() - shown.width()) / 2,
                               picture.top() + (picture.height() - shown.height()) / 2, shown.width(), shown.height()),
                         sample);
    }
    painter->setPen(look.Color(kAppearanceGridLine));
    painter->drawRect(picture.adjusted(-1, -1, 0, 0));
    std::string name;
    tavrel::GetFilterName(mModel->GetFilter(i), name);
    const int style = active ? kActiveCaptionStyle : kInactiveCaptionStyle;
    QFont font = look.TextStyleFont(style);
    // A caption font taller than the 13-pixel band falls back to 10 pixels.
    if (QFontMetrics(font).height() > 13) font.setPixelSize(10);
    painter->setFont(font);
    painter->setPen(look.TextStyleColor(style));
    const QRect caption = SFilterListGeometry::CaptionRect(cell);
    painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(QString::fromStdString(name), Qt::ElideRight, caption.width()));
    // The selection frame shows only while the list is active and is the target.
    if (i == mSelected && active && IsTarget()) {
      painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(cell.adjusted(1, 1, -1, -1));
    }
  }
  if (!mDropMarker.isEmpty()) painter->fillRect(mDropMarker, palette().color(QPalette::Highlight));
  painter->restore();
}

void CFilterList::ClickSelf(const SMouseDown& inMouse) {
  if (!mModel) return;
  // Any click makes the list the target, even one that misses every cell.
  LCommander::SwitchTarget(this);
  const ArrayIndex index = FilterAt(inMouse.whereLocal);
  if (index == 0) return;
  SelectFilter(index);
  // A double click selects the filter and opens its settings.
  if (inMouse.clickCount == 2) EditFilter(index);
}

void CFilterList::EditFilter(ArrayIndex inIndex) {
  if (!mModel || inIndex < 1 || inIndex > mModel->CountFilters()) return;
  const tav::AtomContainer filter = mModel->GetFilter(inIndex);
  // Asks the frame source for a 200 by 200 picture to show in the dialog; with no source the
  // dialog gets null.
  tav::OwnedGWorld picture = mFramePicture ? mFramePicture(kEditPictureSide, kEditPictureSide) : tav::OwnedGWorld{};
  tavrel::RequestFilterParameters(filter, picture.get());
  // The name falls back to the effect's own.
  RemoveAtoms(filter, tav::kEffectDescriptionTextAtom);
  mModel->FilterChanged(inIndex);
}

// Its callers check that a filter is selected. Afterwards the selection keeps its index, or moves
// to the new last filter, or to 0 when the list is empty.
void CFilterList::RemoveSelectedFilter() {
  if (!mModel) return;
  // The model hands the removed description back undisposed.
  const tav::OwnedAtomContainer removed(mModel->GetFilter(mSelected));
  mModel->RemoveFilter(mSelected);
  if (mSelected > mModel->CountFilters()) mSelected = mModel->CountFilters();
  UpdateButtons();
  Refresh();
}

bool CFilterList::MoveSelectedFilter(int inDelta) {
  if (!mModel || mSelected < 1 || mSelected > mModel->CountFilters()) return false;
  // Computed in 64 bits so that a negative delta stays negative. Moving filter 1 by -1 gives
  // target 0, and nothing changes.
  const std::int64_t target = std::int64_t(mSelected) + inDelta;
  if (target < 1 || target > std::int64_t(mModel->CountFilters())) return false;
  // Remove, then insert at the target: with A B C and B selected, +1 gives A C B with B still
  // selected.
  const tav::AtomContainer moved = mModel->GetFilter(mSelected);
  mModel->RemoveFilter(mSelected);
  mModel->InsertFilter(ArrayIndex(target), moved);
  SelectFilter(ArrayIndex(target));
  Refresh();
  return true;
}

void CFilterList::ListenToMessage(MessageT inMessage, void*) {
  if (inMessage == kMsgMoveFilterEarlier)
    MoveSelectedFilter(-1);
  else if (inMessage == kMsgMoveFilterLater)
    MoveSelectedFilter(1);
  else if (inMessage == kMsgRemoveFilter && mSelected != 0)
    RemoveSelectedFilter();
}

bool CFilterList::HandleKeyPress(const SKeyPress& inKey) {
  switch (inKey.charCode) {
    // Backspace, Escape and forward delete remove the selected filter, and they are consumed even
    // when nothing is selected.
    case kBackspaceChar:
    case kEscapeChar:
    case kForwardDeleteChar:
      if (mModel && mSelected != 0) RemoveSelectedFilter();
      return true;
    default: break;
  }
  // Control with an arrow key along the strip moves the selected filter; any other key goes to the
  // base class.
  if (inKey.modifiers & Qt::ControlModifier) {
    const bool earlier = mHorizontal ? inKey.key == Qt::Key_Left : inKey.key == Qt::Key_Up;
    const bool later = mHorizontal ? inKey.key == Qt::Key_Right : inKey.key == Qt::Key_Down;
    if (earlier || later) {
      MoveSelectedFilter(earlier ? -1 : 1);
      return true;
    }
  }
  return LCommander::HandleKeyPress(inKey);
}

void CFilterList::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  if (inCommand == kCmdDelete) {
    // Delete is enabled only when there is a model and a selection.
    ioStatus.enabled = mModel != nullptr && mSelected != 0;
    return;
  }
  LCommander::FindCommandStatus(inCommand, ioStatus);
}

bool CFilterList::ObeyCommand(CommandT inCommand, void* ioParam) {
  if (inCommand == kCmdDelete) {
    // Delete is claimed even when there is nothing to remove, so it never reaches the base class.
    if (mModel && mSelected != 0) RemoveSelectedFilter();
    return true;
  }
  return LCommander::ObeyCommand(inCommand, ioParam);
}
