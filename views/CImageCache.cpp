#include "views/CImageCache.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "views/ImageThumbnail.h"

namespace fs = std::filesystem;

namespace {

QString PathOf(const tav::FSSpec& inFile) { return QString::fromStdString(tav::client::SpecName(inFile.name)); }

// Each worker holds one decoded picture at a time; two keep both cores busy without
// letting a folder of large photos take much memory at once.
constexpr int kWorkerCount = 2;

}  // namespace

std::optional<SFileStamp> SFileStamp::Of(const tav::FSSpec& inFile) {
  const fs::path path = tav::client::SpecName(inFile.name);
  if (path.empty()) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto modified = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return SFileStamp{std::int64_t(modified.time_since_epoch().count()), size};
}

CImageCache::CImageCache(std::int32_t inMaxWidth, std::int32_t inMaxHeight)
    : mMaxWidth(inMaxWidth), mMaxHeight(inMaxHeight), mResults(std::make_unique<QObject>()) {
  mWorkers.setMaxThreadCount(kWorkerCount);
  StartIdling();
}

CImageCache::~CImageCache() {
  SetDying();
  StopIdling();
  mWorkers.clear();
  mWorkers.waitForDone();
  // Results still posted go with their receiver.
  mResults.reset();
  Purge(0);
}

std::int32_t CImageCache::AvailableMemory() const { return tav::FreeMem(); }

bool CImageCache::Holds(const std::vector<tav::FSSpec>& inFiles, const tav::FSSpec& inFile) {
  return std::any_of(inFiles.begin(), inFiles.end(),
                     [&](const tav::FSSpec& inOne) { return tav::client::SameFileExactly(inOne, inFile); });
}

std::vector<SImageData>::iterator CImageCache::FindEntry(const tav::FSSpec& inFile) {
  return std::find_if(mEntries.begin(), mEntries.end(),
                      [&](const SImageData& inEntry) { return tav::client::SameFileExactly(inEntry.file, inFile); });
}

std::vector<SImageData>::const_iterator CImageCache::FindEntry(const tav::FSSpec& inFile) const {
  return std::find_if(mEntries.begin(), mEntries.end(),
                      [&](const SImageData& inEntry) { return tav::client::SameFileExactly(inEntry.file, inFile); });
}

bool CImageCache::IsCached(const tav::FSSpec& inFile) const { return FindEntry(inFile) != mEntries.end(); }

bool CImageCache::HasThumbnail(const tav::FSSpec& inFile) const {
  const auto entry = FindEntry(inFile);
  return entry != mEntries.end() && !entry->data.isEmpty();
}

std::size_t CImageCache::MemoryInUse() const {
  std::size_t bytes = 0;
  for (const SImageData& entry : mEntries) bytes += entry.MemorySize();
  return bytes;
}

bool CImageCache::Refresh(const tav::FSSpec& inFile) {
  const auto entry = FindEntry(inFile);
  if (entry == mEntries.end()) return false;
  const auto stamp = SFileStamp::Of(inFile);
  if (stamp && *stamp == entry->stamp) return true;
  mEntries.erase(entry);
  return false;
}

void CImageCache::Store(const tav::FSSpec& inFile, const SFileStamp& inStamp, QByteArray inData, QByteArray inFormat,
                        QSize inSize) {
  if (const auto old = FindEntry(inFile); old != mEntries.end()) mEntries.erase(old);
  SImageData entry;
  entry.file = inFile;
  entry.stamp = inStamp;
  entry.data = std::move(inData);
  entry.description = std::move(inFormat);
  entry.bounds = QRect(QPoint(0, 0), inSize);
  mEntries.push_back(std::move(entry));
}

bool CImageCache::CacheFile(const tav::FSSpec& inFile) {
  const auto stamp = SFileStamp::Of(inFile);
  if (!stamp) return false;
  if (Refresh(inFile) && HasThumbnail(inFile)) return false;
  auto thumbnail = tavrel::MakeCompressedThumbnail(PathOf(inFile), QSize(mMaxWidth, mMaxHeight),
                                                   AvailableMemory() < kLowMemory);
  const bool made = !thumbnail.data.isEmpty();
  Store(inFile, *stamp, std::move(thumbnail.data), std::move(thumbnail.format), thumbnail.size);
  return made;
}

void CImageCache::RequestFile(const tav::FSSpec& inFile) {
  if (inFile.name[0] == 0 || Holds(mPending, inFile) || Holds(mWorking, inFile)) return;
  if (Refresh(inFile)) return;
  mPending.push_back(inFile);
}

void CImageCache::SpendTime(const EventRecord&) {
  while (!mPending.empty() && mWorking.size() < std::size_t(kWorkerCount) * 2) {
    const tav::FSSpec file = mPending.front();
    mPending.erase(mPending.begin());
    if (Refresh(file)) {
      Announce(kImageCacheSender, HasThumbnail(file) ? kThumbnailMade : kThumbnailFailed,
               ChangeParam(&file));
      continue;
    }
    Dispatch(file);
  }
}

void CImageCache::Dispatch(const tav::FSSpec& inFile) {
  const auto stamp = SFileStamp::Of(inFile);
  if (!stamp) {
    Announce(kImageCacheSender, kThumbnailFailed, ChangeParam(&inFile));
    return;
  }
  mWorking.push_back(inFile);
  const QString path = PathOf(inFile);
  const QSize maxSize(mMaxWidth, mMaxHeight);
  const bool memoryShort = AvailableMemory() < kLowMemory;
  QObject* results = mResults.get();
  mWorkers.start([this, results, inFile, stamp = *stamp, path, maxSize, memoryShort]() {
    auto thumbnail = tavrel::MakeCompressedThumbnail(path, maxSize, memoryShort);
    // Delivered on the cache's thread, and dropped unread if the cache goes first.
    QMetaObject::invokeMethod(
        results,
        [this, inFile, stamp, thumbnail = std::move(thumbnail)]() mutable {
          const auto working = std::find_if(mWorking.begin(), mWorking.end(), [&](const tav::FSSpec& inOne) {
            return tav::client::SameFileExactly(inOne, inFile);
          });
          if (working != mWorking.end()) mWorking.erase(working);
          const bool made = !thumbnail.data.isEmpty();
          Store(inFile, stamp, std::move(thumbnail.data), std::move(thumbnail.format), thumbnail.size);
          Announce(kImageCacheSender, made ? kThumbnailMade : kThumbnailFailed, ChangeParam(&inFile));
        },
        Qt::QueuedConnection);
  });
}

void CImageCache::WaitForWorkers() { mWorkers.waitForDone(); }

std::size_t CImageCache::Purge(std::size_t inLimit) {
  std::size_t freed = 0;
  std::size_t count = 0;
  while (count < mEntries.size() && (inLimit == 0 || freed <= inLimit)) freed += mEntries[count++].MemorySize();
  mEntries.erase(mEntries.begin(), mEntries.begin() + std::ptrdiff_t(count));
  return freed;
}

bool CImageCache::DrawThumbnail(CObserver* inObserver, const tav::FSSpec& inFile, QPainter& ioPainter,
                                const QRect& inDest, double inScale) {
  if (!SFileStamp::Of(inFile)) {
    if (const auto gone = FindEntry(inFile); gone != mEntries.end()) mEntries.erase(gone);
    return false;
  }
  if (Refresh(inFile)) {
    const SImageData& entry = *FindEntry(inFile);
    if (entry.data.isEmpty()) {
      tavrel::DrawPlaceholderCross(ioPainter, inDest);
      return true;
    }
    const QSize scaled(int(entry.bounds.width() * inScale), int(entry.bounds.height() * inScale));
    const QRect target = tavrel::FitRect(scaled, inDest);
    QImage image;
    if (image.loadFromData(entry.data, entry.description.constData())) {
      ioPainter.save();
      ioPainter.setRenderHint(QPainter::SmoothPixmapTransform);
      ioPainter.drawImage(target, image);
      ioPainter.restore();
    }
    return true;
  }
  if (inObserver && !HasObserver(inObserver)) inObserver->Observe(this);
  RequestFile(inFile);
  ioPainter.save();
  ioPainter.setPen(QColor(255, 255, 0));
  const QFontMetrics metrics = ioPainter.fontMetrics();
  const int baseline = inDest.top() + (inDest.height() + metrics.ascent() - metrics.descent()) / 2;
  ioPainter.drawText(QPoint(inDest.left() + 5, baseline), QStringLiteral("Caching..."));
  ioPainter.restore();
  return true;
}
