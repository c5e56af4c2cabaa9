// The application's cache of small compressed thumbnails of image files. A view asks for a
// file's thumbnail while drawing; a miss queues the file and draws "Caching...". Idle passes
// hand queued files to worker threads (decoding a 4000 x 3000 photo must not stop the
// window); each result comes back on the user-interface thread, is kept, and is announced
// (sender 'xxIC'): 5 when the file has a thumbnail, 6 when none can be made. A file that
// cannot be made one keeps an entry without data, drawn as the placeholder cross, until the
// file changes.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "framework/widgets/LPeriodical.h"
#include "model/Subject.h"
#include "tav/Types.h"

class QObject;
class QPainter;

inline constexpr tav::FourCharCode kImageCacheSender = tav::FourCC("xxIC");
inline constexpr std::int32_t kThumbnailMade = 5;
inline constexpr std::int32_t kThumbnailFailed = 6;

// When a file was last written: its modification time and size, so that a rewrite within
// one second of the clock's resolution still counts as a change.
struct SFileStamp {
  std::int64_t modified = 0;
  std::uintmax_t size = 0;
  friend bool operator==(const SFileStamp&, const SFileStamp&) = default;
  static std::optional<SFileStamp> Of(const tav::FSSpec& inFile);
};

struct SImageData {
  tav::FSSpec file;
  SFileStamp stamp;
  QByteArray data;         // the compressed thumbnail; empty when none could be made
  QByteArray description;  // the format of data ("PNG" or "JPG")
  QRect bounds;            // the thumbnail's rectangle at the origin
  std::size_t MemorySize() const { return sizeof(SImageData) + std::size_t(data.size()); }
};

class CImageCache : public CSubject, public LPeriodical {
 public:
  // Below this much free memory thumbnails are kept as JPEG instead of PNG.
  static constexpr std::int32_t kLowMemory = 512000;

  CImageCache(std::int32_t inMaxWidth, std::int32_t inMaxHeight);
  ~CImageCache() override;
  CImageCache(const CImageCache&) = delete;
  CImageCache& operator=(const CImageCache&) = delete;

  // Draws the file's thumbnail fitted into inDest (its size scaled by inScale first). A miss
  // makes inObserver observe the cache, queues the file and draws "Caching...". False only
  // when the file is gone.
  bool DrawThumbnail(CObserver* inObserver, const tav::FSSpec& inFile, QPainter& ioPainter, const QRect& inDest,
                     double inScale);
  // Makes the file's thumbnail now, on the calling thread; true when a new one was made.
  bool CacheFile(const tav::FSSpec& inFile);
  // Queues the file for the workers unless it is queued, being made or up to date.
  void RequestFile(const tav::FSSpec& inFile);
  bool IsCached(const tav::FSSpec& inFile) const;
  // Whether the entry of a cached file holds a thumbnail (false for a file that failed).
  bool HasThumbnail(const tav::FSSpec& inFile) const;
  // Disposes entries oldest first: all with 0, else until more than inLimit bytes are freed.
  // Answers the bytes freed.
  std::size_t Purge(std::size_t inLimit);

  const std::vector<SImageData>& GetEntries() const { return mEntries; }
  std::size_t MemoryInUse() const;
  std::size_t CountPending() const { return mPending.size() + mWorking.size(); }
  std::int32_t GetMaxWidth() const { return mMaxWidth; }
  std::int32_t GetMaxHeight() const { return mMaxHeight; }

  // Blocks until the workers are idle (tests, measurements).
  void WaitForWorkers();

  void SpendTime(const EventRecord& inEvent) override;

 protected:
  // Free physical memory; a seam for tests.
  virtual std::int32_t AvailableMemory() const;

 private:
  std::vector<SImageData>::iterator FindEntry(const tav::FSSpec& inFile);
  std::vector<SImageData>::const_iterator FindEntry(const tav::FSSpec& inFile) const;
  static bool Holds(const std::vector<tav::FSSpec>& inFiles, const tav::FSSpec& inFile);
  // Drops an entry whose file changed or went away; true when an up-to-date entry is left.
  bool Refresh(const tav::FSSpec& inFile);
  void Dispatch(const tav::FSSpec& inFile);
  void Store(const tav::FSSpec& inFile, const SFileStamp& inStamp, QByteArray inData, QByteArray inFormat,
             QSize inSize);

  // Waiting for a worker, in arrival order; then being made.
  std::vector<tav::FSSpec> mPending;
  std::vector<tav::FSSpec> mWorking;
  // Oldest first.
  std::vector<SImageData> mEntries;
  std::int32_t mMaxWidth;
  std::int32_t mMaxHeight;
  QThreadPool mWorkers;
  // Where the workers' results are posted; goes with the cache, after the workers stop.
  std::unique_ptr<QObject> mResults;
};
