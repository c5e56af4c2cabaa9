#include "views/ProgressWindow.h"

#include <QCoreApplication>

#include "effects/FrameProcessing.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "platform/ui/ResourceFile.h"
#include "views/CDataRateView.h"

namespace {

QString ConversionString(std::int16_t inItem) {
  return QString::fromStdString(tav::ui::GetIndString(kConversionStrings, inItem));
}

// The file's name without its folder.
QString NameOf(const tav::FSSpec& inFile) {
  const QString path = QString::fromUtf8(reinterpret_cast<const char*>(inFile.name) + 1, inFile.name[0]);
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

CProgressWindow::CProgressWindow(LCommander* inSuperCommander) : mSuperCommander(inSuperCommander) {}

CProgressWindow::~CProgressWindow() { Close(); }

void CProgressWindow::Open(const tav::FSSpec& inSource) {
  Close();
  if (!URegistrar::IsRegistered(tav::FourCC("Drat"))) CDataRateView::RegisterClass();
  mCancelled = false;
  mWindow = ULayout::CreateWindowOf<LDialogBox>(kProgressWindowLayout, mSuperCommander);
  mCaption = mWindow->FindPaneOfType<LControl>(tav::FourCC("CAPT"));
  mBar = mWindow->FindPaneOfType<LControl>(tav::FourCC("BAR!"));
  mGraph = mWindow->FindPaneOfType<CDataRateView>(tav::FourCC("Drat"));
  mWindow->SetDescriptor(ConversionString(kCaptionTitle) + NameOf(inSource));
  if (mCaption) mCaption->SetDescriptor(mWindow->GetDescriptor());
  mWindow->Select();
  QCoreApplication::processEvents();
}

void CProgressWindow::SetCaption(std::int16_t inItem) {
  if (mCaption) mCaption->SetDescriptor(ConversionString(inItem));
}

void CProgressWindow::SetProgress(std::int32_t inPercent) {
  if (mBar) mBar->SetValue(inPercent);
}

void CProgressWindow::SetGraphMode(std::int32_t inMode) {
  if (mGraph) mGraph->SetMode(inMode);
}

void CProgressWindow::AddVideoSample(std::int32_t inSize, std::int32_t inDuration, bool inKeyFrame) {
  if (mGraph) mGraph->AddVideoSample(inSize, inDuration, inKeyFrame);
}

void CProgressWindow::AddSoundSample(std::int32_t inSize, std::int32_t inDuration) {
  if (mGraph) mGraph->AddSoundSample(inSize, inDuration);
}

bool CProgressWindow::IsCancelRequested() {
  if (!mWindow) return mCancelled;
  QCoreApplication::processEvents();
  // Cancel, Escape and the close box all end the dialog with 901.
  if (mWindow && mWindow->GetResult() == kCancelMessage) mCancelled = true;
  return mCancelled;
}

void CProgressWindow::Close() {
  mCaption = nullptr;
  mBar = nullptr;
  mGraph = nullptr;
  if (mWindow) delete mWindow.data();
  mWindow = nullptr;
}

bool CEffectsFrameProcessor::ApplyFilters(tav::GWorldPtr ioPicture, const TArray<tav::AtomContainer>& inFilters) {
  return tavrel::ApplyFilters(ioPicture, inFilters);
}

void CEffectsFrameProcessor::PlaceRect(const tav::Rect& inFrame, tav::Rect& ioRect, std::int32_t inPlacement) {
  tavrel::PlaceRect(inFrame, ioRect, inPlacement);
}
