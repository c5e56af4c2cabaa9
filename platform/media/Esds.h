// The 'esds' extension of MPEG-4 sample descriptions: an elementary stream descriptor whose
// decoder configuration (tag 4) holds the decoder-specific information (tag 5) a decoder
// needs. Its bytes come from files and are read as untrusted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tav::media {

// The decoder-specific information inside an 'esds' atom's contents (version and flags,
// then the ES descriptor); nullopt when it is missing or a length points past its parent.
// An empty span when the descriptor says the configuration is empty.
std::optional<std::span<const std::uint8_t>> DecoderConfigOfEsds(std::span<const std::uint8_t> inEsds);

}  // namespace tav::media
