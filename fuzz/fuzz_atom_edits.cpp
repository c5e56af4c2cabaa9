// Reads the input as a list of edits, applies each to an atom container and to a plain
// tree kept beside it, and requires both to agree after every step: same atoms in the same
// order, the same error for a refused edit, an untouched block after a refusal, and a block
// that the checker accepts and that survives a copy of its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/AtomContainer.h"
#include "platform/media/HandleBlock.h"
#include "platform/media/Operations.h"

namespace media = tav::media;
namespace err = tav::err;
using tav::Atom;
using tav::AtomContainer;
using tav::AtomID;
using tav::AtomType;
using tav::kContainerRoot;
using tav::OSErr;

namespace {

void Require(bool inCondition) {
  if (!inCondition) std::abort();
}

struct Node {
  AtomType type = 0;
  AtomID id = 0;
  std::string data;
  std::vector<Node> children;
};

struct Input {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at = 0;
  bool Empty() const { return at >= size; }
  std::uint8_t Next() { return at < size ? bytes[at++] : 0; }
};

std::string Hex(const char* inData, std::size_t inSize) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < inSize; ++index) {
    text += kDigits[std::uint8_t(inData[index]) >> 4];
    text += kDigits[std::uint8_t(inData[index]) & 15];
  }
  return text;
}

std::string Dump(const Node& inNode) {
  std::string text;
  for (const Node& child : inNode.children) {
    text += std::to_string(child.type) + ':' + std::to_string(child.id);
    text += child.children.empty() ? '=' + Hex(child.data.data(), child.data.size()) : '{' + Dump(child) + '}';
    text += ' ';
  }
  return text;
}

std::string Dump(AtomContainer inContainer, Atom inParent) {
  std::string text;
  const std::int32_t count = media::CountChildrenOfType(inContainer, inParent, 0);
  for (std::int32_t index = 1; index <= count; ++index) {
    AtomID id = 0;
    const Atom atom = media::FindChildByIndex(inContainer, inParent, 0, std::int16_t(index), &id);
    AtomType type = 0;
    Require(media::GetAtomTypeAndID(inContainer, atom, &type, nullptr) == err::kNoErr);
    text += std::to_string(type) + ':' + std::to_string(id);
    if (media::CountChildrenOfType(inContainer, atom, 0) > 0) {
      text += '{' + Dump(inContainer, atom) + '}';
    } else {
      std::int32_t size = 0;
      tav::Ptr data = nullptr;
      Require(media::GetAtomDataPtr(inContainer, atom, &size, &data) == err::kNoErr);
      text += '=' + Hex(data, std::size_t(size));
    }
    text += ' ';
  }
  return text;
}

// An atom seen in both trees, in the same preorder position.
struct Place {
  Atom atom;
  Node* node;
  Node* parent;  // null for the root
  int depth;
};

void Collect(AtomContainer inContainer, Atom inAtom, Node* inNode, Node* inParent, int inDepth,
             std::vector<Place>& ioPlaces) {
  ioPlaces.push_back({inAtom, inNode, inParent, inDepth});
  for (std::size_t index = 0; index < inNode->children.size(); ++index) {
    const Atom child = media::FindChildByIndex(inContainer, inAtom, 0, std::int16_t(index + 1), nullptr);
    Require(child != 0);
    Collect(inContainer, child, &inNode->children[index], inNode, inDepth + 1, ioPlaces);
  }
}

int Height(const Node& inNode) {
  int height = 0;
  for (const Node& child : inNode.children) height = std::max(height, 1 + Height(child));
  return height;
}

bool HasData(const Node& inNode, bool inIsRoot) { return !inIsRoot && inNode.children.empty() && !inNode.data.empty(); }

bool Taken(const Node& inParent, AtomType inType, AtomID inID, const Node* inExcept = nullptr) {
  return std::any_of(inParent.children.begin(), inParent.children.end(), [&](const Node& child) {
    return &child != inExcept && child.type == inType && child.id == inID;
  });
}

// Inserts after the last child of the same type, or at the end.
void Append(Node& ioParent, Node inChild) {
  auto last = std::find_if(ioParent.children.rbegin(), ioParent.children.rend(),
                           [&](const Node& child) { return child.type == inChild.type; });
  ioParent.children.insert(last == ioParent.children.rend() ? ioParent.children.end() : last.base(), std::move(inChild));
}

constexpr AtomType kTypes[] = {tav::FourCC("aaaa"), tav::FourCC("bbbb"), tav::FourCC("cccc")};

OSErr ModelInsert(Node& ioParent, const Place& inPlace, AtomType inType, AtomID inID, int inIndex, std::string inData) {
  if (HasData(ioParent, inPlace.parent == nullptr) || inPlace.depth + 1 > media::kMaxAtomDepth) return err::kParamError;
  AtomID id = inID;
  if (id == 0) {
    id = 1;
    while (Taken(ioParent, inType, id)) ++id;
  } else if (Taken(ioParent, inType, id)) {
    return err::kDuplicateAtomTypeAndID;
  }
  std::vector<std::size_t> ofType;
  for (std::size_t index = 0; index < ioParent.children.size(); ++index) {
    if (ioParent.children[index].type == inType) ofType.push_back(index);
  }
  const int count = int(ofType.size());
  if (inIndex > count + 1) return err::kParamError;
  Node child{inType, id, std::move(inData), {}};
  if (inIndex == 0 || inIndex == count + 1) {
    Append(ioParent, std::move(child));
  } else {
    ioParent.children.insert(ioParent.children.begin() + std::ptrdiff_t(ofType[std::size_t(inIndex - 1)]),
                             std::move(child));
  }
  return err::kNoErr;
}

OSErr ModelInsertChildren(Node& ioParent, const Place& inParentPlace, const std::vector<Node>& inAdded) {
  if (inAdded.empty()) return err::kNoErr;
  if (HasData(ioParent, inParentPlace.parent == nullptr)) return err::kParamError;
  int deepest = 0;
  for (const Node& node : inAdded) deepest = std::max(deepest, 1 + Height(node));
  if (inParentPlace.depth + deepest > media::kMaxAtomDepth) return err::kParamError;
  for (const Node& node : inAdded) {
    if (Taken(ioParent, node.type, node.id)) return err::kDuplicateAtomTypeAndID;
  }
  for (const Node& node : inAdded) Append(ioParent, node);
  return err::kNoErr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
  if (inSize > 4096) return -1;
  Input input{inData, inSize};
  AtomContainer made = nullptr;
  Require(media::NewAtomContainer(&made) == err::kNoErr);
  media::OwnedHandle container(made);
  Node model;

  for (int step = 0; step < 64 && !input.Empty(); ++step) {
    AtomContainer c = container.get();
    if (media::GetHandleSize(c) > (1 << 16)) break;  // copies of copies grow fast
    std::vector<Place> places;
    Collect(c, kContainerRoot, &model, nullptr, 0, places);
    const Place& place = places[input.Next() % places.size()];
    const bool isRoot = place.parent == nullptr;
    const std::vector<char> before(*c, *c + media::GetHandleSize(c));

    OSErr expected = err::kNoErr;
    OSErr actual = err::kNoErr;
    switch (input.Next() % 6) {
      case 0: {
        const AtomType type = kTypes[input.Next() % 3];
        const AtomID id = input.Next() % 4;
        const int index = input.Next() % 4;
        std::string data(input.Next() % 9, '\0');
        for (char& byte : data) byte = char(input.Next());
        actual = media::InsertChild(c, place.atom, type, id, std::int16_t(index), std::int32_t(data.size()), data.data(),
                                    nullptr);
        expected = ModelInsert(*place.node, place, type, id, index, data);
        break;
      }
      case 1:
        actual = media::RemoveAtom(c, place.atom);
        if (isRoot) {
          expected = err::kInvalidAtom;
        } else {
          auto& siblings = place.parent->children;
          siblings.erase(siblings.begin() + (place.node - siblings.data()));
        }
        break;
      case 2: {
        std::string data(input.Next() % 9, '\0');
        for (char& byte : data) byte = char(input.Next());
        actual = media::SetAtomData(c, place.atom, std::int32_t(data.size()), data.data());
        if (isRoot || !place.node->children.empty()) {
          expected = err::kParamError;
        } else {
          place.node->data = data;
        }
        break;
      }
      case 3: {
        const std::uint8_t choice = input.Next() % 4;
        const AtomType type = choice == 3 ? 0 : kTypes[choice];
        actual = media::RemoveChildren(c, place.atom, type);
        auto& children = place.node->children;
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [&](const Node& child) { return type == 0 || child.type == type; }),
                       children.end());
        break;
      }
      case 4: {
        const AtomID id = input.Next() % 5;
        actual = media::SetAtomID(c, place.atom, id);
        if (isRoot || id == 0) {
          expected = err::kParamError;
        } else if (Taken(*place.parent, place.node->type, id, place.node)) {
          expected = err::kDuplicateAtomTypeAndID;
        } else {
          place.node->id = id;
        }
        break;
      }
      case 5: {
        // Copies the chosen atom (or everything) and inserts it under a second chosen atom.
        const Place& target = places[input.Next() % places.size()];
        AtomContainer copied = nullptr;
        Require(media::CopyAtom(c, place.atom, &copied) == err::kNoErr);
        media::OwnedHandle copy(copied);
        Require(media::ValidateAtomContainer(copied) == err::kNoErr);
        const std::vector<Node> added = isRoot ? place.node->children : std::vector<Node>{*place.node};
        actual = media::InsertChildren(c, target.atom, copied);
        expected = ModelInsertChildren(*target.node, target, added);
        break;
      }
    }
    Require(actual == expected);
    if (actual != err::kNoErr) {
      Require(media::GetHandleSize(c) == std::int32_t(before.size()) && std::equal(before.begin(), before.end(), *c));
    }
    Require(media::ValidateAtomContainer(c) == err::kNoErr);
    Require(Dump(c, kContainerRoot) == Dump(model));
  }

  // The block alone carries everything: a copy of its bytes reads back the same.
  tav::Handle bytes = nullptr;
  Require(media::PtrToHand(*container, &bytes, media::GetHandleSize(container.get())) == err::kNoErr);
  media::OwnedHandle reloaded(bytes);
  Require(media::ValidateAtomContainer(bytes) == err::kNoErr);
  Require(Dump(bytes, kContainerRoot) == Dump(model));
  return 0;
}
