#include "views/CodecFourUp.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include <QPainter>
#include <QTransform>

#include "effects/FrameProcessing.h"
#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CFileListBase.h"
#include "tav/Errors.h"
#include "views/CMoviePreview.h"

namespace {

constexpr FlavorType kVideoSettingFlavor = Code("QTcd");
constexpr FlavorType kEffectFlavor = Code("QTfx");
constexpr PaneIDT kZoomButtons[4] = {Code("FITT"), Code("50pc"), Code("100p"), Code("200p")};
constexpr std::int16_t kStringList = 1002;
constexpr std::int16_t kSeparatorItem = 22;
constexpr std::int16_t kSizeItem = 24;
constexpr std::int16_t kNoSettingItem = 25;
constexpr std::int16_t kNoFilterItem = 26;
constexpr double kFixedOne = 65536.0;
// Each side of the picture gets half the margin; the captions sit in the strip below.
constexpr int kSide = CodecFourUp::kMargin / 2;

QString IndString(std::int16_t inItem) { return QString::fromStdString(tav::ui::GetIndString(kStringList, inItem)); }

// The file a drop names: the list's drag record, or a bare FSSpec.
std::optional<tav::FSSpec> DroppedFile(tav::Handle inData) {
  if (!inData || !*inData) return std::nullopt;
  const auto size = static_cast<std::size_t>(std::max(0, tav::GetHandleSize(inData)));
  return tav::client::DroppedFileSpec(std::span(reinterpret_cast<const std::uint8_t*>(*inData), size));
}

std::string NameOfFile(const tav::FSSpec& inSpec) {
  std::string leaf = tav::client::SpecLeafName(inSpec);
  const std::size_t dot = leaf.rfind('.');
  if (dot != std::string::npos && dot > 0) leaf.erase(dot);
  return leaf;
}

QImage PixelsOf(tav::GWorldPtr inWorld) {
  tav::Rect bounds;
  tav::GetPortBounds(inWorld, &bounds);
  return QImage(reinterpret_cast<uchar*>(tav::GetPixBaseAddr(inWorld)), bounds.right - bounds.left,
                bounds.bottom - bounds.top, tav::GetPixRowBytes(inWorld), QImage::Format_RGB888);
}

QTransform ToQTransform(const tav::MatrixRecord& inMatrix) {
  const auto& m = inMatrix.matrix;
  return QTransform(m[0][0] / kFixedOne, m[0][1] / kFixedOne, m[1][0] / kFixedOne, m[1][1] / kFixedOne,
                    m[2][0] / kFixedOne, m[2][1] / kFixedOne);
}

bool SameSize(tav::GWorldPtr inWorld, std::int32_t inWidth, std::int32_t inHeight) {
  if (!inWorld) return false;
  tav::Rect bounds;
  tav::GetPortBounds(inWorld, &bounds);
  return bounds.right - bounds.left == inWidth && bounds.bottom - bounds.top == inHeight;
}

}  // namespace

CodecFourUp::CodecFourUp(const LLayoutItem& inItem) : FourUpView(inItem), CDelayedReceiver(this) {
  mAcceptedFlavors.AddItem(kVideoSettingFlavor);
  mAcceptedFlavors.AddItem(kEffectFlavor);
}

CodecFourUp::CodecFourUp(PaneIDT inPaneID, QWidget* inSuperView)
    : FourUpView(inPaneID, inSuperView), CDelayedReceiver(this) {
  mAcceptedFlavors.AddItem(kVideoSettingFlavor);
  mAcceptedFlavors.AddItem(kEffectFlavor);
}

CodecFourUp::~CodecFourUp() { StopRepeating(); }

void CodecFourUp::FinishCreateSelf() {
  LWindow* window = GetContainingWindow();
  if (!window) return;
  for (PaneIDT id : kZoomButtons) {
    if (auto* button = window->FindPaneOfType<LControl>(id)) button->AddListener(this);
  }
}

void CodecFourUp::SetModel(CKestroDocModel* inModel) {
  if (mModel) RemoveSubject(mModel);
  mModel = inModel;
  if (mModel) Observe(mModel);
  RecalcImage();
  RequestRender();
}

void CodecFourUp::SetSourcePreview(CMoviePreview* inPreview) {
  mPreview = inPreview;
  if (mPreview) mZoom = mPreview->GetZoom();
  ReleaseImages();
  RecalcImage();
  RequestRender();
}

void CodecFourUp::SetSetting(tav::OwnedAtomContainer inSetting, const std::string& inName) {
  // A container without a readable video setting compresses nothing.
  if (inSetting && (tav::client::IsMarkerContainer(inSetting.get()) || !tav::client::ReadVideoSettings(inSetting.get())))
    inSetting.reset();
  mCompressor.Forget();
  mSetting = std::move(inSetting);
  mSettingName = mSetting ? inName : std::string();
  mCompressedSize = 0;
  mMilliseconds = 0;
  mCompressionFailed = false;
  RequestRender();
}

void CodecFourUp::SetFilter(tav::OwnedAtomContainer inFilter, const std::string& inName) {
  if (inFilter && tav::ValidateAtomContainer(inFilter.get()) != tav::err::kNoErr) inFilter.reset();
  mFilter = std::move(inFilter);
  mFilterName = mFilter ? inName : std::string();
  RequestRender();
}

bool CodecFourUp::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point, std::int32_t) {
  if (inFlavor != kVideoSettingFlavor && inFlavor != kEffectFlavor) {
    tav::ui::SysBeep();
    return false;
  }
  const std::optional<tav::FSSpec> file = DroppedFile(inData);
  if (!file) return false;
  tav::OwnedAtomContainer contents = CFileListBase::ReadSettingsFile(*file);
  // A file that cannot be read changes nothing.
  if (!contents) return false;
  if (inFlavor == kVideoSettingFlavor) {
    SetSetting(std::move(contents), NameOfFile(*file));
  } else {
    SetFilter(std::move(contents), NameOfFile(*file));
  }
  Refresh();
  return false;
}

void CodecFourUp::ListenToMessage(MessageT inMessage, void*) {
  switch (inMessage) {
    case kMsgZoom100: mZoom = 1.0f; break;
    case kMsgZoom200: mZoom = 2.0f; break;
    case kMsgZoom50: mZoom = 0.5f; break;
    case kMsgZoomFit: mZoom = 0.0f; break;
    default: return;
  }
  ScrollImageTo(0, 0, false);
  RecalcImage();
  Refresh();
}

void CodecFourUp::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam,
                                 ChangeParam, ChangeParam) {
  if (inSender != kModelSender) return;
  switch (inChange) {
    case kChangeRefreshed:
    case kChangeRotation:
    case kChangeFlipHorizontal:
    case kChangeFlipVertical:
    case kChangeSourceOpened:
    case kChangeSourceReplaced:
    case kChangeCrop:
      // The picture has another shape: show it from its corner.
      if (IsVisible()) ScrollImageTo(0, 0, false);
      RecalcImage();
      RequestRender();
      break;
    case kChangeFilterAdded:
    case kChangeFilterRemoved:
    case kChangeFilterEdited:
    case kChangePlaybackStopped:
    case kChangeCurrentTime:
      // Stepping keeps the place the user scrolled to, to compare the same detail.
      RequestRender();
      break;
    default: break;
  }
}

tav::TimeValue CodecFourUp::CurrentMovieTime() const {
  const auto* video = dynamic_cast<const CKestroVideoDocModel*>(mModel);
  if (!video || !video->GetMovie()) return -1;
  return tav::GetMovieTime(video->GetMovie());
}

void CodecFourUp::RequestRender() {
  mNeedsRender = true;
  Refresh();
}

void CodecFourUp::SpendTime(const EventRecord&) {
  if (std::optional<FourUpCompressor::Result> result = mCompressor.TakeFinished()) ShowResult(*result);
  if (!isVisible() || !mModel || !mPreview) return;
  // Playback moves the time without telling the observers: follow it here.
  if (CurrentMovieTime() != mRenderedTime) mNeedsRender = true;
  if (mNeedsRender && !mCompressor.IsBusy()) StartRender();
}

void CodecFourUp::StartRender() {
  mNeedsRender = false;
  mRenderedTime = CurrentMovieTime();
  if (!BuildWorkImage()) return;
  ++mTicket;
  if (!mSetting) {
    ShowUncompressed();
    return;
  }
  mCompressor.Start(mSetting.get(), mWork.get(), mTicket);
}

bool CodecFourUp::BuildWorkImage() {
  if (!mModel || !mPreview) return false;
  const tav::GWorldPtr source = mPreview->GetSourceImage();
  if (!source) return false;
  const SCropRect crop = mPreview->GetModelCrop();
  const std::int32_t width = crop.right - crop.left;
  const std::int32_t height = crop.bottom - crop.top;
  if (width <= 0 || height <= 0) return false;
  if (!SameSize(mWork.get(), width, height)) {
    mWork.reset();
    const tav::Rect bounds{0, 0, std::int16_t(height), std::int16_t(width)};
    if (tav::NewGWorld(mWork.out(), 24, &bounds, 0) != tav::err::kNoErr || !mWork) {
      mWork.release();
      return false;
    }
  }
  // The frame turned and cropped as the export draws it, at its own size.
  tav::Rect sourceBounds;
  tav::GetPortBounds(source, &sourceBounds);
  if (mModel->GetRotation() == 0 && !mModel->GetFlipHorizontal() && !mModel->GetFlipVertical()) {
    // Upright: a plain copy of the crop, the fast way.
    const tav::Rect from{std::int16_t(crop.top), std::int16_t(crop.left), std::int16_t(crop.bottom),
                         std::int16_t(crop.right)};
    const tav::Rect into{0, 0, std::int16_t(height), std::int16_t(width)};
    tav::CopyBits(source, mWork.get(), &from, &into, tav::kDitherCopy, nullptr);
  } else {
    DrawTurned(source, sourceBounds, crop);
  }
  if (mModel->GetFilterList().GetCount() > 0) tavrel::ApplyFilters(mWork.get(), mModel->GetFilterList());
  if (mFilter) tavrel::ApplyFilter(mWork.get(), mFilter.get());
  return true;
}

void CodecFourUp::DrawTurned(tav::GWorldPtr inSource, const tav::Rect& inSourceBounds, const SCropRect& inCrop) {
  tav::MatrixRecord matrix;
  tavrel::BuildOrientationTransform(matrix, inSourceBounds, tav::Fixed(0x10000), mModel->GetFlipVertical(),
                                    mModel->GetFlipHorizontal(), mModel->GetRotation());
  const QImage from = PixelsOf(inSource);
  QImage into = PixelsOf(mWork.get());
  QPainter painter(&into);
  painter.fillRect(into.rect(), Qt::black);
  painter.setTransform(ToQTransform(matrix) * QTransform::fromTranslate(-inCrop.left, -inCrop.top));
  painter.drawImage(QPointF(0, 0), from);
}

void CodecFourUp::ShowUncompressed() {
  if (!mWork) return;
  tav::Rect bounds;
  tav::GetPortBounds(mWork.get(), &bounds);
  if (!SameSize(mShown.get(), bounds.right - bounds.left, bounds.bottom - bounds.top)) {
    mShown.reset();
    if (tav::NewGWorld(mShown.out(), 24, &bounds, 0) != tav::err::kNoErr || !mShown) {
      mShown.release();
      return;
    }
  }
  tav::CopyBits(mWork.get(), mShown.get(), &bounds, &bounds, tav::kDitherCopy, nullptr);
  mShownTicket = mTicket;
  Refresh();
}

void CodecFourUp::ShowResult(FourUpCompressor::Result& ioResult) {
  // Results come back in the order they were asked for, one at a time, so showing the
  // latest one never puts an older frame over a newer. A frame still waiting its turn
  // does not hide it: a slow compressor still shows every frame it finishes while the
  // movie steps on.
  if (ioResult.ticket != mTicket || !mWork) return;
  mMilliseconds = ioResult.milliseconds;
  if (!ioResult.data || !ioResult.description) {
    mCompressionFailed = true;
    ShowUncompressed();
    return;
  }
  ShowUncompressed();
  if (!mShown) return;
  tav::Rect bounds;
  tav::GetPortBounds(mShown.get(), &bounds);
  const tav::OSErr error = tav::DecompressImage(*ioResult.data, ioResult.size,
                                                ioResult.description.get(),
                                                mShown.get(), nullptr, &bounds, tav::kDitherCopy, nullptr);
  mCompressionFailed = error != tav::err::kNoErr;
  if (!mCompressionFailed) mCompressedSize = ioResult.size;
  Refresh();
}

void CodecFourUp::FinishRendering() {
  for (int rounds = 0; rounds < 100; ++rounds) {
    if (mCompressor.IsBusy()) {
      if (std::optional<FourUpCompressor::Result> result = mCompressor.WaitForFinished()) ShowResult(*result);
      continue;
    }
    if (!mNeedsRender) return;
    StartRender();
  }
}

void CodecFourUp::ReleaseImages() {
  mWork.reset();
  mShown.reset();
  mNeedsRender = true;
}

CodecFourUp::SCropSize CodecFourUp::CropSize() const {
  if (!mPreview || !mModel) return {};
  const SCropRect crop = mPreview->GetModelCrop();
  return {crop.right - crop.left, crop.bottom - crop.top};
}

double CodecFourUp::GetScale() const {
  const SCropSize crop = CropSize();
  if (crop.width <= 0 || crop.height <= 0) return 1.0;
  if (mZoom != 0.0f) return mZoom;
  const double scale = std::min(double(width() - kMargin) / crop.width,
                                double(height() - kMargin - kCaptionHeight) / crop.height);
  return scale > 0 ? scale : 1.0;
}

void CodecFourUp::RecalcImage() {
  const SCropSize crop = CropSize();
  if (mZoom == 0.0f || crop.width <= 0) {
    ScrollImageTo(0, 0, false);
    ResizeImageTo(width(), height(), false);
    return;
  }
  const double s = GetScale();
  ResizeImageTo(std::int32_t(std::lround(crop.width * s + kMargin)),
                std::int32_t(std::lround(crop.height * s + kMargin + kCaptionHeight)), false);
}

QRect CodecFourUp::PictureArea() const {
  return QRect(kSide, kSide, std::max(0, width() - kMargin), std::max(0, height() - kMargin - kCaptionHeight));
}

QString CodecFourUp::CaptionLine1() const {
  if (!mSetting) return IndString(kNoSettingItem);
  QString text = QString::fromStdString(mSettingName);
  if (mCompressedSize > 0 && mShown) {
    tav::Rect bounds;
    tav::GetPortBounds(mShown.get(), &bounds);
    const double raw = 3.0 * (bounds.right - bounds.left) * (bounds.bottom - bounds.top);
    const long percent = raw > 0 ? std::lround(mCompressedSize / raw * 100.0) : 0;
    text += IndString(kSeparatorItem) + IndString(kSizeItem) + QString::number(percent) + QStringLiteral("% (") +
            QString::number((mCompressedSize + 512) / 1024) + QStringLiteral(" KB, ") +
            QString::number(std::lround(mMilliseconds)) + QStringLiteral(" ms)");
  } else if (mCompressionFailed) {
    text += IndString(kSeparatorItem) + QStringLiteral("cannot compress this frame");
  } else {
    text += QStringLiteral("…");
  }
  return text;
}

QString CodecFourUp::CaptionLine2() const {
  return mFilter ? QString::fromStdString(mFilterName) : IndString(kNoFilterItem);
}

void CodecFourUp::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (!painter) return;
  const QRect frame = rect();
  painter->fillRect(frame, CAppearance::Get().Color(kAppearanceListBackground));
  const QRect area = PictureArea();
  if (mShown) {
    const QImage pixels = PixelsOf(mShown.get());
    const double s = GetScale();
    const int pictureWidth = int(std::lround(pixels.width() * s));
    const int pictureHeight = int(std::lround(pixels.height() * s));
    // Centred while it fits; otherwise at the image's corner, moved by the scroll position.
    const int left = kSide + std::max(0, (area.width() - pictureWidth) / 2) - GetScrollPosition().h;
    const int top = kSide + std::max(0, (area.height() - pictureHeight) / 2) - GetScrollPosition().v;
    painter->save();
    painter->setClipRect(area);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, s != 1.0);
    painter->drawImage(QRect(left, top, pictureWidth, pictureHeight), pixels);
    painter->restore();
  }
  painter->setPen(Qt::black);
  QFont font = painter->font();
  font.setPixelSize(11);
  painter->setFont(font);
  const QRect line1(frame.left() + 4, frame.bottom() - 26, frame.width() - 8, 12);
  painter->drawText(line1, Qt::AlignCenter, CaptionLine1());
  painter->drawText(line1.translated(0, 12), Qt::AlignCenter, CaptionLine2());
  painter->setPen(Qt::black);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(frame.adjusted(0, 0, -1, -1));
  if (!IsActive()) painter->fillRect(frame, QColor(128, 128, 128, 128));
}

void CodecFourUp::ClickSelf(const SMouseDown& inMouseDown) {
  mLastGlobal = inMouseDown.whereGlobal;
  setCursor(Qt::ClosedHandCursor);
}

void CodecFourUp::MouseTracked(const SMouseDown& inMouse, bool) {
  const QPoint moved = inMouse.whereGlobal - mLastGlobal;
  mLastGlobal = inMouse.whereGlobal;
  if (moved.isNull()) return;
  ScrollPinnedImageBy(-moved.x(), -moved.y(), false);
  Refresh();
  BroadcastMessage(kMsgCellScrolled, this);
}

void CodecFourUp::MouseReleased(const SMouseDown&, bool) { unsetCursor(); }

void CodecFourUp::showEvent(QShowEvent* inEvent) {
  FourUpView::showEvent(inEvent);
  RecalcImage();
  mNeedsRender = true;
  StartRepeating();
}

void CodecFourUp::hideEvent(QHideEvent* inEvent) {
  FourUpView::hideEvent(inEvent);
  // The offscreens are made again when the cell shows; a frame in flight is let go.
  ReleaseImages();
  StopRepeating();
}

void CodecFourUp::resizeEvent(QResizeEvent* inEvent) {
  FourUpView::resizeEvent(inEvent);
  RecalcImage();
}
