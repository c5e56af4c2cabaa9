#include "app/CMovieFileDocument.h"

#include <filesystem>

#include <QGuiApplication>
#include <QScreen>

#include "framework/core/LException.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"

namespace {

constexpr std::int8_t kReadPermission = 1;
constexpr std::int16_t kNewMovieActive = 1;

// What the window says about the movie: its frame size and running time.
QString DescribeMovie(const tav::FSSpec& inSpec) {
  tav::OwnedMovie movie;
  {
    tav::OwnedMovieFile file;
    ThrowIfOSErr(tav::OpenMovieFile(&inSpec, file.out(), kReadPermission));
    const tav::OSErr error = tav::NewMovieFromFile(movie.out(), file.get(), kNewMovieActive);
    if (error) movie.release();
    ThrowIfOSErr(error);
  }
  if (!movie) ThrowOSErr(tav::err::kInvalidMovie);
  tav::Rect bounds;
  tav::GetMovieNaturalBoundsRect(movie.get(), &bounds);
  const tav::TimeScale scale = tav::GetMovieTimeScale(movie.get());
  const tav::TimeValue duration = tav::GetMovieDuration(movie.get());
  const double seconds = scale > 0 ? static_cast<double>(duration) / scale : 0.0;
  return QStringLiteral("%1 × %2 pixels, %3 s")
      .arg(bounds.right - bounds.left)
      .arg(bounds.bottom - bounds.top)
      .arg(seconds, 0, 'f', 2);
}

}  // namespace

CMovieFileDocument::CMovieFileDocument(LCommander* inSuper, const tav::FSSpec& inSpec)
    : LDocument(inSuper), mSpec(inSpec) {
  try {
    const QString description = DescribeMovie(mSpec);
    mWindow = new LWindow(this, true);
    mWindow->SetDescriptor(GetDescriptor());
    mWindow->ResizeFrameTo(640, 400, false);
    auto* text = new LStaticText(Code("desc"), mWindow->SubPaneContainer(), description);
    text->setGeometry(20, 20, 600, 24);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = mWindow->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      mWindow->move(frame.topLeft());
    }
    mWindow->Select();
  } catch (...) {
    // Not a document after all: out of the application's list again.
    delete mWindow;
    mWindow = nullptr;
    throw;
  }
}

CMovieFileDocument::~CMovieFileDocument() = default;

bool CMovieFileDocument::UsesFileSpec(const tav::FSSpec& inSpec) const {
  // Two names of one file (a relative path, a link) are the same document.
  std::error_code error;
  const std::filesystem::path mine(tav::client::SpecName(mSpec.name));
  const std::filesystem::path theirs(tav::client::SpecName(inSpec.name));
  if (std::filesystem::equivalent(mine, theirs, error) && !error) return true;
  return tav::client::SameFileIgnoringCase(mSpec, inSpec) && !std::filesystem::exists(theirs, error);
}

QString CMovieFileDocument::GetDescriptor() const {
  return QString::fromStdString(tav::client::SpecLeafName(mSpec));
}
