#include "platform/ui/CompressionPreview.h"

#include <algorithm>
#include <vector>

#include "platform/client/OwnedHandle.h"
#include "tav/Errors.h"

namespace tav::ui {
namespace {

// The largest size of inSource's shape inside inBox.
QSize FittedSize(QSize inSource, QSize inBox) {
  if (inSource.isEmpty() || inBox.isEmpty()) return {};
  QSize fitted = inSource.scaled(inBox, Qt::KeepAspectRatio);
  return fitted.boundedTo(inSource).expandedTo(QSize(1, 1));
}

QImage ImageOf(GWorldPtr inWorld, QSize inSize) {
  LockPixels(inWorld);
  const auto* rows = reinterpret_cast<const uchar*>(GetPixBaseAddr(inWorld));
  QImage image;
  if (rows) {
    image = QImage(rows, inSize.width(), inSize.height(), GetPixRowBytes(inWorld), QImage::Format_RGB888).copy();
  }
  UnlockPixels(inWorld);
  return image;
}

}  // namespace

CompressionPreview::CompressionPreview(GWorldPtr inTestPicture, QSize inPreviewSize)
    : mPicture(inTestPicture), mPreviewSize(inPreviewSize) {}

const PreviewResult& CompressionPreview::ResultFor(const PreviewValues& inValues) {
  auto found = mResults.find(inValues);
  if (found == mResults.end()) {
    ++mCompressions;
    found = mResults.emplace(inValues, Compress(inValues)).first;
  }
  return found->second;
}

PreviewResult CompressionPreview::Compress(const PreviewValues& inValues) const {
  PreviewResult result;
  Rect bounds{};
  GetPortBounds(mPicture, &bounds);
  const QSize size(bounds.right - bounds.left, bounds.bottom - bounds.top);
  const auto failed = [&](OSErr inError) {
    result.message = inError == err::kParamError
                         ? QStringLiteral("This compressor cannot take a %1 × %2 picture.").arg(size.width()).arg(size.height())
                         : QStringLiteral("The test picture could not be compressed (error %1).").arg(inError);
    return result;
  };

  // A one-frame sequence, because only a sequence takes the depth and the data rate.
  OwnedHandle description(NewHandle(4));
  if (!description) return failed(err::kMemoryFull);
  OwnedSequence sequence;
  if (const OSErr error = CompressSequenceBegin(sequence.out(), mPicture, &bounds, inValues.depth, inValues.type,
                                                kAnyCodec, inValues.spatialQuality, inValues.spatialQuality, 0, 0,
                                                description.get())) {
    return failed(error);
  }
  if (inValues.dataRate > 0) {
    DataRateParams limits;
    limits.dataRate = inValues.dataRate;
    limits.frameDuration = inValues.frameRate > 0 ? std::int32_t(1000LL * 65536 / inValues.frameRate) : 0;
    if (inValues.frameRate > 0) SetCSequenceFrameRate(sequence.get(), inValues.frameRate);
    SetCSequenceDataRateParams(sequence.get(), &limits);
  }
  std::int32_t maximum = 0;
  if (const OSErr error = GetMaxCompressionSize(mPicture, &bounds, inValues.depth, inValues.spatialQuality,
                                                inValues.type, kAnyCodec, &maximum)) {
    return failed(error);
  }
  std::vector<char> data(std::size_t(std::max(maximum, 1)));
  std::int32_t compressedSize = 0;
  std::uint8_t similarity = 0;
  if (const OSErr error =
          CompressSequenceFrame(sequence.get(), mPicture, &bounds, 0, data.data(), &compressedSize, &similarity)) {
    return failed(error);
  }
  result.compressedSize = compressedSize;

  const QSize shown = FittedSize(size, mPreviewSize);
  const Rect shownBounds{0, 0, std::int16_t(shown.height()), std::int16_t(shown.width())};
  OwnedGWorld back;
  if (NewGWorld(back.out(), 24, &shownBounds, 0) != err::kNoErr) return failed(err::kMemoryFull);
  if (const OSErr error = DecompressImage(data.data(), compressedSize, description.get(), back.get(), nullptr,
                                          &shownBounds, 0, nullptr)) {
    result.message = QStringLiteral("The compressed picture could not be shown (error %1).").arg(error);
    return result;
  }
  result.picture = ImageOf(back.get(), shown);
  return result;
}

QString FormatByteSize(std::int64_t inBytes) {
  if (inBytes < 1024) return QStringLiteral("%1 bytes").arg(inBytes);
  if (inBytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(inBytes) / 1024.0, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(double(inBytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace tav::ui
