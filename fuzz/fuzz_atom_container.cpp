// Feeds arbitrary bytes to the atom container reader as a stored block. A refused block
// must be refused by every operation without a read outside it; an accepted one is walked,
// read, copied and edited, and must still be accepted after every edit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

media::OwnedHandle Load(const std::uint8_t* inData, std::size_t inSize) {
  tav::Handle handle = nullptr;
  Require(media::PtrToHand(inData, &handle, std::int32_t(inSize)) == err::kNoErr);
  return media::OwnedHandle(handle);
}

media::OwnedHandle Duplicate(AtomContainer inContainer) {
  tav::Handle copy = inContainer;
  Require(media::HandToHand(&copy) == err::kNoErr);
  return media::OwnedHandle(copy);
}

struct Visited {
  Atom atom;
  Atom parent;
  bool leaf;
};

// Reads every atom through the lookups and checks that they agree with each other.
void Walk(AtomContainer inContainer, Atom inParent, int inDepth, std::vector<Visited>& ioVisited) {
  Require(inDepth <= media::kMaxAtomDepth);
  const std::int32_t count = media::CountChildrenOfType(inContainer, inParent, 0);
  std::int32_t byType = 0;
  AtomType type = 0;
  do {
    Require(media::GetNextChildType(inContainer, inParent, type, &type) == err::kNoErr);
    if (type) byType += media::CountChildrenOfType(inContainer, inParent, type);
  } while (type != 0 && byType <= count);
  Require(byType == count);

  for (std::int32_t index = 1; index <= count && index <= 0x7FFF; ++index) {
    AtomID id = 0;
    const Atom atom = media::FindChildByIndex(inContainer, inParent, 0, std::int16_t(index), &id);
    Require(atom > 0);
    AtomType atomType = 0;
    AtomID atomID = 0;
    Require(media::GetAtomTypeAndID(inContainer, atom, &atomType, &atomID) == err::kNoErr);
    Require(atomID == id && atomType != 0);
    std::int16_t indexOfType = 0;
    Require(media::FindChildByID(inContainer, inParent, atomType, atomID, &indexOfType) == atom);
    AtomID sameID = 0;
    Require(media::FindChildByIndex(inContainer, inParent, atomType, indexOfType, &sameID) == atom && sameID == atomID);

    const bool leaf = media::CountChildrenOfType(inContainer, atom, 0) == 0;
    ioVisited.push_back({atom, inParent, leaf});
    if (leaf) {
      std::int32_t size = -1;
      tav::Ptr data = nullptr;
      Require(media::GetAtomDataPtr(inContainer, atom, &size, &data) == err::kNoErr);
      Require(size >= 0 && size <= media::GetHandleSize(inContainer) && (size == 0 || data != nullptr));
      media::OwnedHandle target(media::NewHandle(0));
      Require(media::CopyAtomDataToHandle(inContainer, atom, target.get()) == err::kNoErr);
      Require(media::GetHandleSize(target.get()) == size && std::equal(data, data + size, *target));
    } else {
      Walk(inContainer, atom, inDepth + 1, ioVisited);
    }
  }
}

void RequireValid(AtomContainer inContainer) { Require(media::ValidateAtomContainer(inContainer) == err::kNoErr); }

void RequireRefusedEverywhere(AtomContainer inContainer) {
  const std::int32_t size = media::GetHandleSize(inContainer);
  const std::vector<char> before(*inContainer, *inContainer + size);
  Require(media::CountChildrenOfType(inContainer, kContainerRoot, 0) == 0);
  Require(media::FindChildByIndex(inContainer, kContainerRoot, 0, 1, nullptr) == 0);
  AtomType next = 0;
  Require(media::GetNextChildType(inContainer, kContainerRoot, 0, &next) == err::kInvalidAtomContainer);
  Require(media::InsertChild(inContainer, kContainerRoot, tav::FourCC("fuzz"), 0, 0, 0, nullptr, nullptr) ==
          err::kInvalidAtomContainer);
  Require(media::RemoveAtom(inContainer, media::kEmptyAtomContainerSize) == err::kInvalidAtomContainer);
  AtomContainer copy = nullptr;
  Require(media::CopyAtom(inContainer, kContainerRoot, &copy) == err::kInvalidAtomContainer && copy == nullptr);
  Require(media::GetHandleSize(inContainer) == size && std::equal(before.begin(), before.end(), *inContainer));
}

// Edits a fresh copy of an accepted block in several ways; each result must be accepted.
void Edit(AtomContainer inContainer, const std::vector<Visited>& inVisited) {
  if (!inVisited.empty()) {
    for (const Visited* chosen : {&inVisited.front(), &inVisited[inVisited.size() / 2], &inVisited.back()}) {
      media::OwnedHandle copy = Duplicate(inContainer);
      const std::int32_t siblings = media::CountChildrenOfType(copy.get(), chosen->parent, 0);
      Require(media::RemoveAtom(copy.get(), chosen->atom) == err::kNoErr);
      RequireValid(copy.get());
      Require(media::CountChildrenOfType(copy.get(), chosen->parent, 0) == siblings - 1);

      copy = Duplicate(inContainer);
      AtomContainer single = nullptr;
      Require(media::CopyAtom(copy.get(), chosen->atom, &single) == err::kNoErr);
      media::OwnedHandle owned(single);
      RequireValid(single);
      Require(media::CountChildrenOfType(single, kContainerRoot, 0) == 1);
      // Back under the root: a clash with an existing type and id is the only refusal.
      const OSErr merged = media::InsertChildren(copy.get(), kContainerRoot, single);
      Require(merged == err::kNoErr || merged == err::kDuplicateAtomTypeAndID || merged == err::kParamError);
      RequireValid(copy.get());

      if (chosen->leaf) {
        copy = Duplicate(inContainer);
        Require(media::SetAtomData(copy.get(), chosen->atom, 5, "fuzzy") == err::kNoErr);
        RequireValid(copy.get());
        Require(media::SetAtomData(copy.get(), chosen->atom, 0, nullptr) == err::kNoErr);
        RequireValid(copy.get());
      } else {
        copy = Duplicate(inContainer);
        Atom added = 0;
        const OSErr inserted = media::InsertChild(copy.get(), chosen->atom, tav::FourCC("fuzz"), 0, 1, 3, "abc", &added);
        Require(inserted == err::kNoErr || inserted == err::kParamError);
        RequireValid(copy.get());
        Require(media::RemoveChildren(copy.get(), chosen->atom, 0) == err::kNoErr);
        RequireValid(copy.get());
        Require(media::CountChildrenOfType(copy.get(), chosen->atom, 0) == 0);
      }
    }
  }
  media::OwnedHandle copy = Duplicate(inContainer);
  const OSErr self = media::InsertChildren(copy.get(), kContainerRoot, copy.get());
  Require(self == err::kNoErr || self == err::kDuplicateAtomTypeAndID);
  RequireValid(copy.get());
  AtomContainer whole = nullptr;
  Require(media::CopyAtom(inContainer, kContainerRoot, &whole) == err::kNoErr);
  media::OwnedHandle owned(whole);
  RequireValid(whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
  if (inSize > (1u << 16)) return -1;  // a settings container is small; keep each run quick
  media::OwnedHandle block = Load(inData, inSize);
  const OSErr checked = media::ValidateAtomContainer(block.get());
  if (checked != err::kNoErr) {
    Require(checked == err::kInvalidAtomContainer);
    RequireRefusedEverywhere(block.get());
    return 0;
  }
  std::vector<Visited> visited;
  Walk(block.get(), kContainerRoot, 0, visited);
  Require(std::equal(inData, inData + inSize, reinterpret_cast<const std::uint8_t*>(*block)));  // reading changes nothing
  Edit(block.get(), visited);
  return 0;
}
