// Atom container operations. Every call first walks the whole block (AtomTree::Parse), so
// an operation never trusts an offset, size or count it has not checked; edits build the
// new block aside and replace the handle's bytes only when everything fits, so a failed
// edit leaves the container as it was.
#include "platform/media/AtomContainer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <tuple>
#include <vector>

#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

using Byte = unsigned char;

std::uint32_t Read32(const Byte* inBytes) {
  return (std::uint32_t(inBytes[0]) << 24) | (std::uint32_t(inBytes[1]) << 16) |
         (std::uint32_t(inBytes[2]) << 8) | std::uint32_t(inBytes[3]);
}

std::uint16_t Read16(const Byte* inBytes) { return std::uint16_t((inBytes[0] << 8) | inBytes[1]); }

void Write32(Byte* outBytes, std::uint32_t inValue) {
  outBytes[0] = Byte(inValue >> 24);
  outBytes[1] = Byte(inValue >> 16);
  outBytes[2] = Byte(inValue >> 8);
  outBytes[3] = Byte(inValue);
}

void Write16(Byte* outBytes, std::uint16_t inValue) {
  outBytes[0] = Byte(inValue >> 8);
  outBytes[1] = Byte(inValue);
}

// Header field offsets inside an atom.
constexpr std::int32_t kSizeField = 0;
constexpr std::int32_t kTypeField = 4;
constexpr std::int32_t kIDField = 8;
constexpr std::int32_t kChildCountField = 14;

void WriteAtomHeader(Byte* outBytes, std::uint32_t inSize, AtomType inType, AtomID inID,
                     std::uint16_t inChildCount) {
  std::memset(outBytes, 0, kAtomHeaderSize);
  Write32(outBytes + kSizeField, inSize);
  Write32(outBytes + kTypeField, inType);
  Write32(outBytes + kIDField, std::uint32_t(inID));
  Write16(outBytes + kChildCountField, inChildCount);
}

struct AtomNode {
  std::int32_t offset;  // of the header in the block
  std::int32_t size;    // the whole atom
  AtomType type;
  AtomID id;
  std::int32_t childCount;
  std::int32_t parent;  // index in AtomTree::nodes; -1 for the root
  std::int32_t depth;   // 0 for the root

  std::int32_t End() const { return offset + size; }
  bool HasData() const { return childCount == 0 && size > kAtomHeaderSize; }
};

// Every atom of a checked block, in block order (so by increasing offset, parents first).
class AtomTree {
 public:
  OSErr Parse(const Byte* inBytes, std::int32_t inSize);

  const Byte* Bytes() const { return mBytes; }
  std::int32_t BlockSize() const { return mSize; }
  const AtomNode& Node(std::int32_t inIndex) const { return mNodes[std::size_t(inIndex)]; }
  std::int32_t NodeCount() const { return std::int32_t(mNodes.size()); }

  // The node index of an atom, or -1 when inAtom is not the offset of one of its atoms.
  std::int32_t Find(Atom inAtom) const;
  // Indices of the direct children of a node, in block order; inType 0 takes every type.
  std::vector<std::int32_t> Children(std::int32_t inParent, AtomType inType) const;
  // The deepest depth below (and including) a node.
  std::int32_t DeepestBelow(std::int32_t inNode) const;

 private:
  std::int32_t SubtreeEnd(std::int32_t inNode) const;

  const Byte* mBytes = nullptr;
  std::int32_t mSize = 0;
  std::vector<AtomNode> mNodes;
};

OSErr AtomTree::Parse(const Byte* inBytes, std::int32_t inSize) {
  mBytes = inBytes;
  mSize = inSize;
  mNodes.clear();
  if (!inBytes || inSize < kEmptyAtomContainerSize) return err::kInvalidAtomContainer;

  const Byte* root = inBytes + kRootAtomOffset;
  // The root fills the block exactly: nothing may trail it.
  if (Read32(root + kSizeField) != std::uint32_t(inSize - kRootAtomOffset)) return err::kInvalidAtomContainer;
  if (Read32(root + kTypeField) != kRootAtomType) return err::kInvalidAtomContainer;
  const std::int32_t rootChildren = Read16(root + kChildCountField);
  // The root never holds data.
  if (rootChildren == 0 && inSize != kEmptyAtomContainerSize) return err::kInvalidAtomContainer;
  mNodes.push_back({kRootAtomOffset, inSize - kRootAtomOffset, kRootAtomType,
                    AtomID(Read32(root + kIDField)), rootChildren, -1, 0});

  // An explicit stack instead of recursion: one frame per open parent, bounded by the depth limit.
  struct Frame {
    std::int32_t node;
    std::int32_t next;  // offset of the next child
    std::int32_t end;   // end of the parent
    std::int32_t remaining;
  };
  std::vector<Frame> open;
  auto openParent = [&](std::int32_t inNode) {
    const AtomNode& node = mNodes[std::size_t(inNode)];
    if (node.childCount == 0) return true;
    // A count that cannot fit in the parent is refused before walking it.
    if (std::int64_t(node.childCount) * kAtomHeaderSize > node.size - kAtomHeaderSize) return false;
    open.push_back({inNode, node.offset + kAtomHeaderSize, node.End(), node.childCount});
    return true;
  };
  if (!openParent(0)) return err::kInvalidAtomContainer;

  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.remaining == 0) {
      // The counted children must fill their parent exactly.
      if (frame.next != frame.end) return err::kInvalidAtomContainer;
      open.pop_back();
      continue;
    }
    const std::int32_t offset = frame.next;
    const std::int32_t room = frame.end - offset;
    if (room < kAtomHeaderSize) return err::kInvalidAtomContainer;
    const Byte* header = inBytes + offset;
    const std::uint32_t size = Read32(header + kSizeField);
    if (size < std::uint32_t(kAtomHeaderSize) || size > std::uint32_t(room)) return err::kInvalidAtomContainer;
    const AtomType type = Read32(header + kTypeField);
    if (type == 0) return err::kInvalidAtomContainer;  // 0 is the "any type" of lookups
    const std::int32_t depth = mNodes[std::size_t(frame.node)].depth + 1;
    if (depth > kMaxAtomDepth) return err::kInvalidAtomContainer;

    mNodes.push_back({offset, std::int32_t(size), type, AtomID(Read32(header + kIDField)),
                      Read16(header + kChildCountField), frame.node, depth});
    frame.next += std::int32_t(size);
    --frame.remaining;
    if (!openParent(NodeCount() - 1)) return err::kInvalidAtomContainer;  // may move `frame`
  }

  // Type and id name one atom per parent.
  std::vector<std::tuple<std::int32_t, AtomType, AtomID>> names;
  names.reserve(mNodes.size());
  for (const AtomNode& node : mNodes) {
    if (node.parent >= 0) names.emplace_back(node.parent, node.type, node.id);
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return err::kInvalidAtomContainer;
  return err::kNoErr;
}

std::int32_t AtomTree::Find(Atom inAtom) const {
  if (inAtom == kContainerRoot) return 0;
  auto found = std::lower_bound(mNodes.begin(), mNodes.end(), inAtom,
                                [](const AtomNode& node, Atom atom) { return node.offset < atom; });
  return found != mNodes.end() && found->offset == inAtom ? std::int32_t(found - mNodes.begin()) : -1;
}

std::int32_t AtomTree::SubtreeEnd(std::int32_t inNode) const {
  const std::int32_t end = Node(inNode).End();
  std::int32_t index = inNode + 1;
  while (index < NodeCount() && Node(index).offset < end) ++index;
  return index;
}

std::vector<std::int32_t> AtomTree::Children(std::int32_t inParent, AtomType inType) const {
  std::vector<std::int32_t> children;
  const std::int32_t end = SubtreeEnd(inParent);
  for (std::int32_t index = inParent + 1; index < end; ++index) {
    const AtomNode& node = Node(index);
    if (node.parent == inParent && (inType == 0 || node.type == inType)) children.push_back(index);
  }
  return children;
}

std::int32_t AtomTree::DeepestBelow(std::int32_t inNode) const {
  std::int32_t deepest = Node(inNode).depth;
  const std::int32_t end = SubtreeEnd(inNode);
  for (std::int32_t index = inNode + 1; index < end; ++index) deepest = std::max(deepest, Node(index).depth);
  return deepest;
}

OSErr Open(AtomContainer inContainer, AtomTree& outTree) {
  if (!inContainer || !*inContainer) return err::kNilHandle;
  return outTree.Parse(reinterpret_cast<const Byte*>(*inContainer), GetHandleSize(inContainer));
}

// Replaces the handle's bytes with a new block; on failure the old bytes stay untouched.
OSErr Commit(Handle ioHandle, const std::vector<Byte>& inBlock) {
  if (inBlock.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) return err::kMemoryFull;
  const OSErr resized = SetHandleSize(ioHandle, std::int32_t(inBlock.size()));
  if (resized != err::kNoErr) return resized;
  if (!inBlock.empty()) std::memcpy(*ioHandle, inBlock.data(), inBlock.size());
  return err::kNoErr;
}

// Replaces the bytes [inAt, inAt + inRemove) of a checked block by inInsert, grows or shrinks
// inOwner and every atom above it by the difference, and changes inOwner's child count.
OSErr Rewrite(Handle ioContainer, const AtomTree& inTree, std::int32_t inOwner, std::int32_t inAt,
              std::int32_t inRemove, const std::vector<Byte>& inInsert, std::int32_t inChildDelta) {
  const std::int64_t delta = std::int64_t(inInsert.size()) - inRemove;
  const std::int64_t newSize = std::int64_t(inTree.BlockSize()) + delta;
  if (newSize > std::numeric_limits<std::int32_t>::max()) return err::kMemoryFull;
  const AtomNode& owner = inTree.Node(inOwner);
  const std::int64_t newCount = std::int64_t(owner.childCount) + inChildDelta;
  if (newCount < 0 || newCount > kMaxAtomChildren) return err::kParamError;

  const Byte* old = inTree.Bytes();
  std::vector<Byte> block;
  block.reserve(std::size_t(newSize));
  block.insert(block.end(), old, old + inAt);
  block.insert(block.end(), inInsert.begin(), inInsert.end());
  block.insert(block.end(), old + inAt + inRemove, old + inTree.BlockSize());
  // Every changed header lies before inAt, so it has not moved.
  for (std::int32_t index = inOwner; index >= 0; index = inTree.Node(index).parent) {
    const AtomNode& node = inTree.Node(index);
    Write32(block.data() + node.offset + kSizeField, std::uint32_t(node.size + delta));
  }
  Write16(block.data() + owner.offset + kChildCountField, std::uint16_t(newCount));
  return Commit(ioContainer, block);
}

// A new block holding the empty container header and a root with the given body.
std::vector<Byte> MakeBlock(const Byte* inBody, std::int32_t inBodySize, std::int32_t inChildCount) {
  std::vector<Byte> block(std::size_t(kEmptyAtomContainerSize), 0);
  WriteAtomHeader(block.data() + kRootAtomOffset, std::uint32_t(kAtomHeaderSize + inBodySize), kRootAtomType,
                  kRootAtomID, std::uint16_t(inChildCount));
  block.insert(block.end(), inBody, inBody + inBodySize);
  return block;
}

// Where a new child of that type goes: after the last child of its type, else at the end.
std::int32_t AppendPosition(const AtomTree& inTree, std::int32_t inParent, const std::vector<std::int32_t>& inOfType) {
  return inOfType.empty() ? inTree.Node(inParent).End() : inTree.Node(inOfType.back()).End();
}

template <class Operation>
OSErr Guarded(Operation&& inOperation) {
  try {
    return inOperation();
  } catch (const std::bad_alloc&) {
    return err::kMemoryFull;
  }
}

}  // namespace

OSErr NewAtomContainer(AtomContainer* outContainer) {
  if (!outContainer) return err::kParamError;
  *outContainer = nullptr;
  Handle block = NewHandleClear(kEmptyAtomContainerSize);
  if (!block) return err::kMemoryFull;
  WriteAtomHeader(reinterpret_cast<Byte*>(*block) + kRootAtomOffset, kAtomHeaderSize, kRootAtomType, kRootAtomID, 0);
  *outContainer = block;
  return err::kNoErr;
}

OSErr DisposeAtomContainer(AtomContainer inContainer) {
  if (!inContainer) return err::kNilHandle;
  DisposeHandle(inContainer);
  return err::kNoErr;
}

OSErr ValidateAtomContainer(AtomContainer inContainer) {
  return Guarded([&] {
    AtomTree tree;
    return Open(inContainer, tree);
  });
}

std::int32_t CountChildrenOfType(AtomContainer inContainer, Atom inParent, AtomType inType) {
  try {
    AtomTree tree;
    if (Open(inContainer, tree) != err::kNoErr) return 0;
    const std::int32_t parent = tree.Find(inParent);
    return parent < 0 ? 0 : std::int32_t(tree.Children(parent, inType).size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

Atom FindChildByIndex(AtomContainer inContainer, Atom inParent, AtomType inType, std::int16_t inIndex,
                      AtomID* outID) {
  if (outID) *outID = 0;
  try {
    AtomTree tree;
    if (Open(inContainer, tree) != err::kNoErr) return 0;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0 || inIndex < 1) return 0;
    const auto children = tree.Children(parent, inType);
    if (std::size_t(inIndex) > children.size()) return 0;
    const AtomNode& found = tree.Node(children[std::size_t(inIndex - 1)]);
    if (outID) *outID = found.id;
    return found.offset;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

Atom FindChildByID(AtomContainer inContainer, Atom inParent, AtomType inType, AtomID inID, std::int16_t* outIndex) {
  if (outIndex) *outIndex = 0;
  try {
    AtomTree tree;
    if (Open(inContainer, tree) != err::kNoErr) return 0;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0) return 0;
    const auto children = tree.Children(parent, inType);
    for (std::size_t position = 0; position < children.size(); ++position) {
      const AtomNode& node = tree.Node(children[position]);
      if (node.id != inID) continue;
      if (outIndex) *outIndex = std::int16_t(std::min<std::size_t>(position + 1, 0x7FFF));
      return node.offset;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

OSErr GetNextChildType(AtomContainer inContainer, Atom inParent, AtomType inCurrent, AtomType* outNext) {
  if (!outNext) return err::kParamError;
  *outNext = 0;
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(inContainer, tree)) return opened;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0) return err::kInvalidAtom;
    // Types in the order they first appear among the children.
    std::vector<AtomType> types;
    for (std::int32_t child : tree.Children(parent, 0)) {
      const AtomType type = tree.Node(child).type;
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    if (inCurrent == 0) {
      if (!types.empty()) *outNext = types.front();
    } else {
      auto current = std::find(types.begin(), types.end(), inCurrent);
      if (current != types.end() && current + 1 != types.end()) *outNext = *(current + 1);
    }
    return err::kNoErr;
  });
}

OSErr InsertChild(AtomContainer ioContainer, Atom inParent, AtomType inType, AtomID inID, std::int16_t inIndex,
                  std::int32_t inDataSize, const void* inData, Atom* outAtom) {
  if (outAtom) *outAtom = 0;
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0) return err::kInvalidAtom;
    if (inType == 0) return err::kInvalidAtomType;
    if (inDataSize < 0 || (inDataSize > 0 && !inData)) return err::kParamError;
    if (inDataSize > std::numeric_limits<std::int32_t>::max() - kAtomHeaderSize) return err::kMemoryFull;
    const AtomNode& parentNode = tree.Node(parent);
    // Data and children never share an atom; the tree stays within the depth the reader accepts.
    if (parentNode.HasData() || parentNode.depth + 1 > kMaxAtomDepth) return err::kParamError;

    const auto ofType = tree.Children(parent, inType);
    std::vector<AtomID> used;
    for (std::int32_t child : ofType) used.push_back(tree.Node(child).id);
    std::sort(used.begin(), used.end());
    AtomID id = inID;
    if (id == 0) {
      id = 1;  // the smallest positive id not yet used by that type
      for (AtomID taken : used) {
        if (taken == id) ++id;
        else if (taken > id) break;
      }
    } else if (std::binary_search(used.begin(), used.end(), id)) {
      return err::kDuplicateAtomTypeAndID;
    }
    const std::int32_t count = std::int32_t(ofType.size());
    if (inIndex < 0 || inIndex > count + 1) return err::kParamError;
    const std::int32_t at = inIndex == 0 || inIndex == count + 1 ? AppendPosition(tree, parent, ofType)
                                                                 : tree.Node(ofType[std::size_t(inIndex - 1)]).offset;

    // The data is copied before the block changes: it may point into this very container.
    std::vector<Byte> atom(std::size_t(kAtomHeaderSize + inDataSize));
    WriteAtomHeader(atom.data(), std::uint32_t(atom.size()), inType, id, 0);
    if (inDataSize > 0) std::memcpy(atom.data() + kAtomHeaderSize, inData, std::size_t(inDataSize));
    const OSErr written = Rewrite(ioContainer, tree, parent, at, 0, atom, +1);
    if (written == err::kNoErr && outAtom) *outAtom = at;
    return written;
  });
}

OSErr InsertChildren(AtomContainer ioContainer, Atom inParent, AtomContainer inChildren) {
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    AtomTree source;
    if (const OSErr opened = Open(inChildren, source)) return opened;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0) return err::kInvalidAtom;
    const auto added = source.Children(0, 0);
    if (added.empty()) return err::kNoErr;
    const AtomNode& parentNode = tree.Node(parent);
    if (parentNode.HasData()) return err::kParamError;
    if (parentNode.depth + source.DeepestBelow(0) > kMaxAtomDepth) return err::kParamError;

    // Existing children, then each new one after the last child of its type.
    struct Piece {
      AtomType type;
      AtomID id;
      const Byte* bytes;
      std::int32_t size;
    };
    std::vector<Piece> pieces;
    for (std::int32_t child : tree.Children(parent, 0)) {
      const AtomNode& node = tree.Node(child);
      pieces.push_back({node.type, node.id, tree.Bytes() + node.offset, node.size});
    }
    for (std::int32_t child : added) {
      const AtomNode& node = source.Node(child);
      const bool duplicate = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
        return piece.type == node.type && piece.id == node.id;
      });
      if (duplicate) return err::kDuplicateAtomTypeAndID;
      auto lastOfType = std::find_if(pieces.rbegin(), pieces.rend(),
                                     [&](const Piece& piece) { return piece.type == node.type; });
      const auto at = lastOfType == pieces.rend() ? pieces.end() : lastOfType.base();
      pieces.insert(at, Piece{node.type, node.id, source.Bytes() + node.offset, node.size});
    }

    // Both blocks are only read until the new one is committed, so ioContainer may be inChildren.
    std::vector<Byte> body;
    for (const Piece& piece : pieces) body.insert(body.end(), piece.bytes, piece.bytes + piece.size);
    return Rewrite(ioContainer, tree, parent, parentNode.offset + kAtomHeaderSize, parentNode.size - kAtomHeaderSize,
                   body, std::int32_t(added.size()));
  });
}

OSErr RemoveAtom(AtomContainer ioContainer, Atom inAtom) {
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom <= 0) return err::kInvalidAtom;  // the root cannot be removed
    const AtomNode& node = tree.Node(atom);
    return Rewrite(ioContainer, tree, node.parent, node.offset, node.size, {}, -1);
  });
}

OSErr RemoveChildren(AtomContainer ioContainer, Atom inParent, AtomType inType) {
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    const std::int32_t parent = tree.Find(inParent);
    if (parent < 0) return err::kInvalidAtom;
    std::vector<Byte> kept;
    std::int32_t removed = 0;
    for (std::int32_t child : tree.Children(parent, 0)) {
      const AtomNode& node = tree.Node(child);
      if (inType == 0 || node.type == inType) {
        ++removed;
      } else {
        kept.insert(kept.end(), tree.Bytes() + node.offset, tree.Bytes() + node.End());
      }
    }
    if (removed == 0) return err::kNoErr;
    const AtomNode& parentNode = tree.Node(parent);
    return Rewrite(ioContainer, tree, parent, parentNode.offset + kAtomHeaderSize, parentNode.size - kAtomHeaderSize,
                   kept, -removed);
  });
}

OSErr SetAtomData(AtomContainer ioContainer, Atom inAtom, std::int32_t inDataSize, const void* inData) {
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    if (inDataSize < 0 || (inDataSize > 0 && !inData)) return err::kParamError;
    const AtomNode& node = tree.Node(atom);
    // The root and atoms with children hold no data.
    if (atom == 0 || node.childCount > 0) return err::kParamError;
    std::vector<Byte> data(static_cast<const Byte*>(inData), static_cast<const Byte*>(inData) + inDataSize);
    return Rewrite(ioContainer, tree, atom, node.offset + kAtomHeaderSize, node.size - kAtomHeaderSize, data, 0);
  });
}

OSErr GetAtomDataPtr(AtomContainer inContainer, Atom inAtom, std::int32_t* outSize, Ptr* outData) {
  if (outSize) *outSize = 0;
  if (outData) *outData = nullptr;
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(inContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    const AtomNode& node = tree.Node(atom);
    if (node.childCount > 0) return err::kParamError;
    if (outSize) *outSize = node.size - kAtomHeaderSize;
    if (outData) *outData = *inContainer + node.offset + kAtomHeaderSize;
    return err::kNoErr;
  });
}

OSErr CopyAtomDataToHandle(AtomContainer inContainer, Atom inAtom, Handle ioTarget) {
  return Guarded([&] {
    if (!ioTarget) return err::kNilHandle;
    AtomTree tree;
    if (const OSErr opened = Open(inContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    const AtomNode& node = tree.Node(atom);
    if (node.childCount > 0) return err::kParamError;
    // Copied aside first: the target may be the container itself.
    const Byte* data = tree.Bytes() + node.offset + kAtomHeaderSize;
    return Commit(ioTarget, std::vector<Byte>(data, data + node.size - kAtomHeaderSize));
  });
}

OSErr CopyAtom(AtomContainer inContainer, Atom inAtom, AtomContainer* outContainer) {
  if (!outContainer) return err::kParamError;
  *outContainer = nullptr;
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(inContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    const AtomNode& node = tree.Node(atom);
    // The root copies the whole container; any other atom becomes the one child of a new root.
    const std::vector<Byte> block =
        atom == 0 ? MakeBlock(tree.Bytes() + kEmptyAtomContainerSize, node.size - kAtomHeaderSize, node.childCount)
                  : MakeBlock(tree.Bytes() + node.offset, node.size, 1);
    if (block.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) return err::kMemoryFull;
    Handle copy = NewHandle(std::int32_t(block.size()));
    if (!copy) return err::kMemoryFull;
    std::memcpy(*copy, block.data(), block.size());
    *outContainer = copy;
    return err::kNoErr;
  });
}

OSErr GetAtomTypeAndID(AtomContainer inContainer, Atom inAtom, AtomType* outType, AtomID* outID) {
  if (outType) *outType = 0;
  if (outID) *outID = 0;
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(inContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    if (outType) *outType = tree.Node(atom).type;
    if (outID) *outID = tree.Node(atom).id;
    return err::kNoErr;
  });
}

OSErr SetAtomID(AtomContainer ioContainer, Atom inAtom, AtomID inNewID) {
  return Guarded([&] {
    AtomTree tree;
    if (const OSErr opened = Open(ioContainer, tree)) return opened;
    const std::int32_t atom = tree.Find(inAtom);
    if (atom < 0) return err::kInvalidAtom;
    if (atom == 0 || inNewID == 0) return err::kParamError;
    const AtomNode& node = tree.Node(atom);
    for (std::int32_t sibling : tree.Children(node.parent, node.type)) {
      if (sibling != atom && tree.Node(sibling).id == inNewID) return err::kDuplicateAtomTypeAndID;
    }
    Write32(reinterpret_cast<Byte*>(*ioContainer) + node.offset + kIDField, std::uint32_t(inNewID));
    return err::kNoErr;
  });
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kAtomOperations{{
#include "tav/ops/Atoms.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
