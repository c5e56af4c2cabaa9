// Atom containers: the platform's big-endian tree of typed, numbered atoms, kept directly
// in a handle's bytes. The handle is the serialised block, so saving or loading a
// container is copying its handle, and an Atom is the byte offset of an atom's header.
//
// Block layout:
//   container header (12): reserved (10, zero) | lock count (16)
//   root atom 'sean', id 1, at offset 12
// Every atom starts with a 20-byte header:
//   size (32, the whole atom) | type (32) | id (32) | reserved (16) | child count (16) | reserved (32)
// A leaf's data follows its header; an atom with children holds only its children.
// Within one parent, type and id together name at most one atom.
#pragma once

#include <cstdint>

#include "tav/Types.h"

namespace tav::media {

inline constexpr std::int32_t kAtomContainerHeaderSize = 12;
inline constexpr std::int32_t kAtomHeaderSize = 20;
inline constexpr std::int32_t kRootAtomOffset = kAtomContainerHeaderSize;
inline constexpr std::int32_t kEmptyAtomContainerSize = kAtomContainerHeaderSize + kAtomHeaderSize;
inline constexpr AtomType kRootAtomType = FourCC("sean");
inline constexpr AtomID kRootAtomID = 1;
inline constexpr std::int32_t kMaxAtomChildren = 0xFFFF;  // the child count is 16 bits

// Nesting deeper than this (the root's children are at depth 1) is refused on read and on
// insert, so a hostile block cannot make a walk run away.
inline constexpr int kMaxAtomDepth = 64;

}  // namespace tav::media
