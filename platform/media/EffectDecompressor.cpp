// Each effect type is a decompressor: its "compressed data" is the effect description, its
// sources are the sequence's data sources, named by the description's 'src ' atoms.
#include <cstring>
#include <memory>

#include "platform/media/EffectRegistry.h"
#include "platform/media/ImageDecompressor.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"

namespace tav::media {
namespace {

class EffectDecompressor final : public ImageDecompressor {
 public:
  explicit EffectDecompressor(OSType inType) : mType(inType) {}

  OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t>) override {
    if (inDescription.width <= 0 || inDescription.height <= 0) return err::kBadImageDescription;
    mWidth = inDescription.width;
    mHeight = inDescription.height;
    return err::kNoErr;
  }

  OSErr DecodeFrame(const DecompressFrame& inFrame, ImageView& outImage) override {
    if (inFrame.data.empty()) return err::kCodecBadData;
    // The description travels as bytes; our atom code works on a handle of them.
    Handle description = nullptr;
    OSErr result = PtrToHand(inFrame.data.data(), &description, std::int32_t(inFrame.data.size()));
    if (result != err::kNoErr) return result;
    const ImageView* first = SourceFor(description, 1, kEffectSourceA, inFrame);
    const ImageView* second = SourceFor(description, 2, kEffectSourceB, inFrame);
    if (EffectTypeOf(description) != mType) {
      // A description of another effect would render that effect under this one's name.
      DisposeHandle(description);
      return err::kCodecBadData;
    }
    result = RenderEffectFrame(description, first, second, mWidth, mHeight, mFrame);
    DisposeHandle(description);
    if (result != err::kNoErr) return result == err::kInvalidAtomContainer ? err::kCodecBadData : result;
    outImage = ViewOf(*mFrame);
    return err::kNoErr;
  }

  OSErr GetParameterDescription(AtomContainer* outDescription) override {
    return GetEffectParameterDescription(mType, outDescription);
  }

 private:
  // The source the effect's input inInput reads: the data source the 'src ' atom of that id
  // names, or inDefaultName when the description names none.
  static const ImageView* SourceFor(AtomContainer inDescription, AtomID inInput, OSType inDefaultName,
                                    const DecompressFrame& inFrame) {
    OSType name = inDefaultName;
    const Atom atom = FindChildByID(inDescription, kContainerRoot, kEffectSourceAtom, inInput, nullptr);
    std::int32_t size = 0;
    Ptr data = nullptr;
    if (atom && GetAtomDataPtr(inDescription, atom, &size, &data) == err::kNoErr && size == 4)
      name = bigendian::Read32(reinterpret_cast<const unsigned char*>(data));
    for (const DecompressSource& source : inFrame.sources)
      if (source.name == name) return &source.image;
    return nullptr;
  }

  OSType mType;
  int mWidth = 0;
  int mHeight = 0;
  FramePtr mFrame;
};

}  // namespace

std::unique_ptr<ImageDecompressor> MakeEffectDecompressor(OSType inType) {
  return std::make_unique<EffectDecompressor>(inType);
}

}  // namespace tav::media
