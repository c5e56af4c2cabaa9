#include "platform/media/Esds.h"

namespace tav::media {
namespace {

constexpr std::uint8_t kEsDescriptorTag = 0x03;
constexpr std::uint8_t kDecoderConfigTag = 0x04;
constexpr std::uint8_t kDecoderSpecificTag = 0x05;
constexpr std::size_t kDecoderConfigFixedSize = 13;  // object type, stream type, buffer size, bit rates

// One descriptor header: its tag and a body that lies wholly inside inBytes from ioAt on.
// The length takes up to four 7-bit groups.
bool ReadDescriptor(std::span<const std::uint8_t> inBytes, std::size_t& ioAt, std::uint8_t& outTag,
                    std::span<const std::uint8_t>& outBody) {
  if (ioAt >= inBytes.size()) return false;
  outTag = inBytes[ioAt++];
  std::size_t length = 0;
  for (int i = 0;; ++i) {
    if (i == 4 || ioAt >= inBytes.size()) return false;
    const std::uint8_t byte = inBytes[ioAt++];
    length = (length << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  if (length > inBytes.size() - ioAt) return false;
  outBody = inBytes.subspan(ioAt, length);
  ioAt += length;
  return true;
}

// The first descriptor with inTag among those that follow inFrom in inBytes.
std::optional<std::span<const std::uint8_t>> FindDescriptor(std::span<const std::uint8_t> inBytes, std::size_t inFrom,
                                                             std::uint8_t inTag) {
  std::size_t at = inFrom;
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> body;
  while (at < inBytes.size()) {
    if (!ReadDescriptor(inBytes, at, tag, body)) return std::nullopt;
    if (tag == inTag) return body;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> DecoderConfigOfEsds(std::span<const std::uint8_t> inEsds) {
  if (inEsds.size() < 4) return std::nullopt;
  std::size_t at = 4;  // version and flags
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> es;
  if (!ReadDescriptor(inEsds, at, tag, es) || tag != kEsDescriptorTag || es.size() < 3) return std::nullopt;
  // ES id, then flags that announce optional fields: a depended-on stream, a URL, an OCR stream.
  const std::uint8_t flags = es[2];
  std::size_t skip = 3;
  if (flags & 0x80) skip += 2;
  if (flags & 0x40) {
    if (skip >= es.size()) return std::nullopt;
    skip += 1 + std::size_t(es[skip]);
  }
  if (flags & 0x20) skip += 2;
  if (skip > es.size()) return std::nullopt;
  const auto config = FindDescriptor(es, skip, kDecoderConfigTag);
  if (!config || config->size() < kDecoderConfigFixedSize) return std::nullopt;
  return FindDescriptor(*config, kDecoderConfigFixedSize, kDecoderSpecificTag);
}

}  // namespace tav::media
