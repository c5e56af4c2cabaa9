// The registry of decompressors for types that are not codecs.
#include <map>
#include <mutex>

#include "platform/media/ImageDecompressor.h"

namespace tav::media {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<CodecType, ImageDecompressorFactory> factories;
};

// Built on first use: registrations run from other files' static initialisers.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterImageDecompressor(CodecType inType, ImageDecompressorFactory inFactory) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories[inType] = std::move(inFactory);
}

std::unique_ptr<ImageDecompressor> MakeRegisteredDecompressor(CodecType inType) {
  ImageDecompressorFactory factory;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.factories.find(inType);
    if (found == registry.factories.end()) return nullptr;
    factory = found->second;
  }
  return factory ? factory() : nullptr;
}

}  // namespace tav::media
