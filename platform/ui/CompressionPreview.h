// The video dialog's test picture compressed with the dialog's values and drawn back at the
// preview's size. Each distinct set of values is compressed once; asking again answers what
// was kept, so going back and forth over a slider costs nothing.
#pragma once

#include <compare>
#include <cstdint>
#include <map>

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/client/Platform.h"

namespace tav::ui {

// What changes one compressed picture: a single key frame does not depend on the temporal
// quality or the key frame rate.
struct PreviewValues {
  CodecType type = 0;
  std::int16_t depth = 0;
  CodecQ spatialQuality = 0;
  std::int32_t dataRate = 0;  // bytes per second, 0 = no limit
  Fixed frameRate = 0;        // 16.16; only matters with a data rate
  auto operator<=>(const PreviewValues&) const = default;
};

struct PreviewResult {
  QImage picture;  // fitted into the preview size; null when there is a message instead
  std::int32_t compressedSize = 0;
  QString message;
};

class CompressionPreview {
 public:
  // inTestPicture stays the caller's and must outlive the preview.
  CompressionPreview(GWorldPtr inTestPicture, QSize inPreviewSize);

  const PreviewResult& ResultFor(const PreviewValues& inValues);
  bool IsKept(const PreviewValues& inValues) const { return mResults.contains(inValues); }
  // How many times the picture was really compressed.
  int CompressionCount() const { return mCompressions; }

 private:
  PreviewResult Compress(const PreviewValues& inValues) const;

  GWorldPtr mPicture;
  QSize mPreviewSize;
  std::map<PreviewValues, PreviewResult> mResults;
  int mCompressions = 0;
};

// "48.2 KB", "1.3 MB", "812 bytes".
QString FormatByteSize(std::int64_t inBytes);

}  // namespace tav::ui
