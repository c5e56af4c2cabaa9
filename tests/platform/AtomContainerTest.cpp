/*
 * Tests the atom container operations: building trees with InsertChild, reading them back through
 * lookups, editing, copying, and refusing bad input. Helpers write blocks by hand in big-endian
 * order: a 12-byte container header, then a 'sean' root atom, with every atom starting with a
 * 20-byte header. Dump turns a whole tree into text, so one string comparison checks a whole tree.
 * MakeSetting builds the shared fixture whose text is kSettingDump. The last test reaches the same
 * operations through PlatformBinding; it calls Initialize first and Terminate last, and the owned
 * containers live in an inner scope that ends before Terminate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/media/AtomContainer.h"
#include "platform/media/HandleBlock.h"
#include "platform/media/Operations.h"

namespace media = tav::media;
namespace err = tav::err;
using tav::Atom;
using tav::AtomContainer;
using tav::AtomID;
using tav::AtomType;
using tav::FourCC;
using tav::kContainerRoot;
using Bytes = std::vector<unsigned char>;

namespace {

// Hand-made blocks, written field by field.
void Put32(Bytes& ioBytes, std::uint32_t inValue) {
  // Writes the most significant byte first: shifts of 24, 16, 8 and 0 turn 0x01020304 into 1, 2,
  // 3, 4, the order the first test expects in the id field.
  for (int shift = 24; shift >= 0; shift -= 8) ioBytes.push_back(static_cast<unsigned char>(inValue >> shift));
}

// Big-endian like Put32; used for the two 16-bit fields in the middle of an atom header.
void Put16(Bytes& ioBytes, std::uint16_t inValue) {
  ioBytes.push_back(static_cast<unsigned char>(inValue >> 8));
  ioBytes.push_back(static_cast<unsigned char>(inValue));
}

// Header layout: size, type, id, a 16-bit zero, the 16-bit child count, a 32-bit zero, then the
// body. The size counts the 20-byte header, so a leaf holding "AB" gets 22.
Bytes AtomBytes(AtomType inType, AtomID inID, std::uint16_t inChildCount, const Bytes& inBody) {
  Bytes atom;
  Put32(atom, std::uint32_t(20 + inBody.size()));
  Put32(atom, inType);
  Put32(atom, std::uint32_t(inID));
  Put16(atom, 0);
  Put16(atom, inChildCount);
  Put32(atom, 0);
  atom.insert(atom.end(), inBody.begin(), inBody.end());
  return atom;
}

// The type is a four-character literal (five chars with its NUL) given to FourCC; a leaf has child
// count 0 and its data as the body.
Bytes Leaf(const char (&inType)[5], AtomID inID, const std::string& inData) {
  return AtomBytes(FourCC(inType), inID, 0, Bytes(inData.begin(), inData.end()));
}

// The children are joined in the given order, so the parent's size is 20 plus the sum of theirs. A
// 22-byte sptl leaf under vide makes vide 42.
Bytes Parent(const char (&inType)[5], AtomID inID, const std::vector<Bytes>& inChildren) {
  Bytes body;
  for (const Bytes& child : inChildren) body.insert(body.end(), child.begin(), child.end());
  return AtomBytes(FourCC(inType), inID, std::uint16_t(inChildren.size()), body);
}

// Twelve zero bytes stand for the container header, then a root of type 'sean' and id 1. With no
// children this is the 32 bytes a fresh container holds.
Bytes Block(const std::vector<Bytes>& inRootChildren) {
  Bytes block(12, 0);
  const Bytes root = Parent("sean", 1, inRootChildren);
  block.insert(block.end(), root.begin(), root.end());
  return block;
}

// The handle is exactly as large as the vector, so reading one byte too far leaves the allocation.
// EXPECT_EQ is used because gtest's ASSERT macros need a void function.
media::OwnedHandle ToHandle(const Bytes& inBytes) {
  tav::Handle handle = nullptr;
  EXPECT_EQ(media::PtrToHand(inBytes.data(), &handle, std::int32_t(inBytes.size())), err::kNoErr);
  return media::OwnedHandle(handle);
}

// Copies GetHandleSize bytes from the block the handle points to. Tests compare these copies to
// check layouts and to show that a refused operation changed nothing.
Bytes ToBytes(tav::Handle inHandle) {
  const auto* begin = reinterpret_cast<const unsigned char*>(*inHandle);
  return Bytes(begin, begin + media::GetHandleSize(inHandle));
}

media::OwnedHandle NewContainer() {
  AtomContainer container = nullptr;
  EXPECT_EQ(media::NewAtomContainer(&container), err::kNoErr);
  return media::OwnedHandle(container);
}

std::string TypeText(AtomType inType) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += char(inType >> shift);
  return text;
}

// The whole tree below an atom as text, read only through the lookup operations:
// "type:id=data" for leaves, "type:id{...}" for parents, siblings separated by spaces.
std::string Dump(AtomContainer inContainer, Atom inParent = kContainerRoot) {
  std::string text;
  // Type 0 matches children of every type: MakeSetting's root counts 3 this way but only 2 for
  // "vide".
  const std::int32_t count = media::CountChildrenOfType(inContainer, inParent, 0);
  // Indexes start at 1 and follow stored order.
  for (std::int16_t index = 1; index <= count; ++index) {
    AtomID id = 0;
    const Atom atom = media::FindChildByIndex(inContainer, inParent, 0, index, &id);
    AtomType type = 0;
    AtomID sameID = 0;
    EXPECT_EQ(media::GetAtomTypeAndID(inContainer, atom, &type, &sameID), err::kNoErr);
    // The id given back by FindChildByIndex must agree with the atom's own header.
    EXPECT_EQ(id, sameID);
    if (!text.empty()) text += ' ';
    text += TypeText(type) + ':' + std::to_string(id);
    // Any atom without children is printed as a leaf. An emptied parent or a data-less leaf
    // therefore shows as "type:id=", like vide:2 in kSettingDump.
    if (media::CountChildrenOfType(inContainer, atom, 0) > 0) {
      text += '{' + Dump(inContainer, atom) + '}';
    } else {
      std::int32_t size = -1;
      tav::Ptr data = nullptr;
      EXPECT_EQ(media::GetAtomDataPtr(inContainer, atom, &size, &data), err::kNoErr);
      // The data has no terminator; its length comes only from size.
      text += '=' + std::string(data, std::size_t(size));
    }
  }
  return text;
}

// Index 0 and empty data are the defaults. Empty data passes size 0. Index 0 places the atom after
// the last sibling of its type, and id 0 asks for the smallest free id, as InsertPicksFreshIDs…
// shows.
Atom Insert(AtomContainer ioContainer, Atom inParent, const char (&inType)[5], AtomID inID,
            const std::string& inData = {}, std::int16_t inIndex = 0) {
  Atom atom = 0;
  EXPECT_EQ(media::InsertChild(ioContainer, inParent, FourCC(inType), inID, inIndex, std::int32_t(inData.size()),
                               inData.data(), &atom),
            err::kNoErr);
  return atom;
}

// A container shaped like a compression setting: nested parents, several ids per type.
media::OwnedHandle MakeSetting() {
  media::OwnedHandle container = NewContainer();
  AtomContainer c = container.get();
  const Atom video = Insert(c, kContainerRoot, "vide", 1);
  Insert(c, video, "sptl", 1, "jpeg");
  Insert(c, video, "tprl", 1, "q2");
  const Atom rate = Insert(c, video, "drat", 7);
  Insert(c, rate, "mrat", 1, "1000");
  Insert(c, kContainerRoot, "soun", 1, "twos");
  // This is inserted after soun, yet Dump lists it before soun. With index 0 a child goes after
  // the last sibling of its own type, not at the end.
  Insert(c, kContainerRoot, "vide", 2, "");
  return container;
}

// The expected Dump of MakeSetting. A test that edits the fixture starts from this text.
const char* const kSettingDump =
    "vide:1{sptl:1=jpeg tprl:1=q2 drat:7{mrat:1=1000}} vide:2= soun:1=twos";

}  // namespace

TEST(AtomContainers, NewContainerAndSmallTreeMatchTheRecordLayoutByteForByte) {
  media::OwnedHandle container = NewContainer();
  // A fresh container is 32 bytes. The 12-byte header is all zero, and the root is 'sean' with id
  // 1, size 20 and no children.
  const Bytes empty = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // reserved, lock count
                       0, 0, 0, 20, 's', 'e', 'a', 'n', 0, 0, 0, 1,        // size, type, id
                       0, 0, 0, 0, 0, 0, 0, 0};                            // reserved, children, reserved
  EXPECT_EQ(ToBytes(container.get()), empty);

  // An id of 0x01020304 makes the byte order visible: the id field reads 1, 2, 3, 4.
  const Atom video = Insert(container.get(), kContainerRoot, "vide", 0x01020304);
  Insert(container.get(), video, "sptl", 1, "AB");
  // Every insert updates each ancestor's size and count. sptl is 20+2=22, vide is 20+22=42, and
  // the root is 20+42=62, with a child count of 1 at each parent.
  const Bytes expected = {
      0,   0,   0,   0,   0,   0,    0,    0,   0,   0,   0,   0,  // container header
      0,   0,   0,   62,  's', 'e',  'a',  'n', 0,   0,   0,   1,   0, 0, 0, 1, 0, 0, 0, 0,  // root, 1 child
      0,   0,   0,   42,  'v', 'i',  'd',  'e', 1,   2,   3,   4,   0, 0, 0, 1, 0, 0, 0, 0,  // vide, 1 child
      0,   0,   0,   22,  's', 'p',  't',  'l', 0,   0,   0,   1,   0, 0, 0, 0, 0, 0, 0, 0,  // sptl leaf
      'A', 'B'};
  EXPECT_EQ(ToBytes(container.get()), expected);
  // An Atom is a byte offset from the start of the block. The root header starts at 12, so its
  // first child begins 20 bytes later, at 32.
  EXPECT_EQ(video, 32);

  // The same bytes written by hand read back as the same tree.
  media::OwnedHandle handMade = ToHandle(Block({Parent("vide", 0x01020304, {Leaf("sptl", 1, "AB")})}));
  ASSERT_EQ(ToBytes(handMade.get()), expected);
  EXPECT_EQ(media::ValidateAtomContainer(handMade.get()), err::kNoErr);
  // 0x01020304 printed in decimal is 16909060.
  EXPECT_EQ(Dump(handMade.get()), "vide:16909060{sptl:1=AB}");
}

TEST(AtomContainers, NestedContainerSurvivesACopyOfItsBlock) {
  media::OwnedHandle original = MakeSetting();
  EXPECT_EQ(Dump(original.get()), kSettingDump);

  // Saving and loading is copying the handle's bytes.
  media::OwnedHandle reopened = ToHandle(ToBytes(original.get()));
  ASSERT_EQ(media::ValidateAtomContainer(reopened.get()), err::kNoErr);
  EXPECT_EQ(Dump(reopened.get()), kSettingDump);

  std::int16_t index = 0;
  // The index written back counts only children of the searched type. drat:7 is vide:1's only
  // drat, so it is 1.
  const Atom video = media::FindChildByID(reopened.get(), kContainerRoot, FourCC("vide"), 1, &index);
  const Atom rate = media::FindChildByID(reopened.get(), video, FourCC("drat"), 7, &index);
  EXPECT_EQ(index, 1);
  // Passing nullptr for the id output is accepted.
  const Atom mrat = media::FindChildByIndex(reopened.get(), rate, FourCC("mrat"), 1, nullptr);
  // The target starts empty. Only the handle's resulting size, 4 bytes for "1000", bounds the
  // string read below.
  const media::OwnedHandle target(media::NewHandle(0));
  ASSERT_EQ(media::CopyAtomDataToHandle(reopened.get(), mrat, target.get()), err::kNoErr);
  EXPECT_EQ(std::string(*target, std::size_t(media::GetHandleSize(target.get()))), "1000");
}

TEST(AtomContainers, LookupsByIDAndByIndexWithinEachType) {
  media::OwnedHandle container = MakeSetting();
  AtomContainer c = container.get();
  EXPECT_EQ(media::CountChildrenOfType(c, kContainerRoot, FourCC("vide")), 2);
  EXPECT_EQ(media::CountChildrenOfType(c, kContainerRoot, 0), 3);
  EXPECT_EQ(media::CountChildrenOfType(c, kContainerRoot, FourCC("none")), 0);

  std::int16_t index = 0;
  // vide:2 is the second vide under the root, so the index written back is 2.
  const Atom second = media::FindChildByID(c, kContainerRoot, FourCC("vide"), 2, &index);
  EXPECT_EQ(index, 2);
  AtomID id = 0;
  EXPECT_EQ(media::FindChildByIndex(c, kContainerRoot, FourCC("vide"), 2, &id), second);
  EXPECT_EQ(id, 2);
  // soun is the third child but the first of its type.
  EXPECT_NE(media::FindChildByIndex(c, kContainerRoot, FourCC("soun"), 1, &id), 0);
  EXPECT_EQ(id, 1);

  // Each miss must return 0. Both outputs are set to 99 first, and each lambda writes only one of
  // them. The check below therefore needs just one to have been reset to 0.
  struct Miss {
    const char* what;
    std::function<Atom()> find;
  };
  const Miss misses[] = {
      {"index 0", [&] { return media::FindChildByIndex(c, kContainerRoot, FourCC("vide"), 0, &id); }},
      {"index past the last", [&] { return media::FindChildByIndex(c, kContainerRoot, FourCC("vide"), 3, &id); }},
      {"negative index", [&] { return media::FindChildByIndex(c, kContainerRoot, FourCC("vide"), -1, &id); }},
      {"unknown id", [&] { return media::FindChildByID(c, kContainerRoot, FourCC("vide"), 3, &index); }},
      {"id of another type", [&] { return media::FindChildByID(c, kContainerRoot, FourCC("soun"), 2, &index); }},
      {"grandchild from the root", [&] { return media::FindChildByID(c, kContainerRoot, FourCC("sptl"), 1, &index); }},
      {"parent that is no atom", [&] { return media::FindChildByIndex(c, 13, FourCC("vide"), 1, &id); }},
  };
  for (const Miss& miss : misses) {
    SCOPED_TRACE(miss.what);
    id = 99;
    index = 99;
    EXPECT_EQ(miss.find(), 0);
    EXPECT_TRUE(id == 0 || index == 0) << "the result left behind: id " << id << ", index " << index;
  }
}

TEST(AtomContainers, InsertPicksFreshIDsRefusesDuplicatesAndPlacesByIndex) {
  media::OwnedHandle container = NewContainer();
  AtomContainer c = container.get();
  Insert(c, kContainerRoot, "filt", 1, "a");
  Insert(c, kContainerRoot, "filt", 2, "b");
  Insert(c, kContainerRoot, "wmrk", 1, "w");
  Insert(c, kContainerRoot, "filt", 4, "d");  // index 0: after the last filt, before wmrk
  // Trace: the filts so far are 1, 2, 4. This one gets id 3 and goes after filt:4, still before
  // wmrk.
  Insert(c, kContainerRoot, "filt", 0, "c");  // id 0: the smallest free id, 3
  Insert(c, kContainerRoot, "filt", 9, "first", 1);
  // Indexes count only siblings of the same type. Index 3 falls between filt:1, now the second
  // filt, and filt:2, and wmrk is never counted.
  Insert(c, kContainerRoot, "filt", 8, "between", 3);
  // Six filts exist at this point, so index 7 is count + 1 and appends after the last filt.
  Insert(c, kContainerRoot, "filt", 7, "last", 7);  // count + 1 appends
  EXPECT_EQ(Dump(c), "filt:9=first filt:1=a filt:8=between filt:2=b filt:4=d filt:3=c filt:7=last wmrk:1=w");
  // wmrk:1 is taken, so id 0 picks 2.
  const Atom picked = Insert(c, kContainerRoot, "wmrk", 0, "x");
  EXPECT_EQ(picked, media::FindChildByID(c, kContainerRoot, FourCC("wmrk"), 2, nullptr));
  ASSERT_EQ(media::ValidateAtomContainer(c), err::kNoErr);

  // Every refusal below must leave these bytes unchanged and set the atom output to 0.
  const Bytes before = ToBytes(c);
  struct Refusal {
    const char* what;
    Atom parent;
    AtomType type;
    AtomID id;
    std::int16_t index;
    std::int32_t size;
    const void* data;
    tav::OSErr expected;
  };
  // filt:1 holds data "a", so it cannot take children.
  const Atom leaf = media::FindChildByID(c, kContainerRoot, FourCC("filt"), 1, nullptr);
  const Refusal refusals[] = {
      {"duplicate type and id", kContainerRoot, FourCC("filt"), 2, 0, 0, nullptr, err::kDuplicateAtomTypeAndID},
      {"type 0", kContainerRoot, 0, 5, 0, 0, nullptr, err::kInvalidAtomType},
      {"index beyond count + 1", kContainerRoot, FourCC("filt"), 20, 9, 0, nullptr, err::kParamError},
      {"negative index", kContainerRoot, FourCC("filt"), 20, -2, 0, nullptr, err::kParamError},
      {"negative size", kContainerRoot, FourCC("filt"), 20, 0, -1, "x", err::kParamError},
      {"data missing", kContainerRoot, FourCC("filt"), 20, 0, 4, nullptr, err::kParamError},
      {"parent holding data", leaf, FourCC("sub "), 1, 0, 0, nullptr, err::kParamError},
      {"parent that is no atom", leaf + 1, FourCC("sub "), 1, 0, 0, nullptr, err::kInvalidAtom},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    Atom atom = 77;
    EXPECT_EQ(media::InsertChild(c, refusal.parent, refusal.type, refusal.id, refusal.index, refusal.size, refusal.data,
                                 &atom),
              refusal.expected);
    EXPECT_EQ(atom, 0);
    EXPECT_EQ(ToBytes(c), before);
  }
}

TEST(AtomContainers, EditsKeepEveryAncestorsSizeAndCount) {
  media::OwnedHandle container = MakeSetting();
  AtomContainer c = container.get();
  const Atom video = media::FindChildByID(c, kContainerRoot, FourCC("vide"), 1, nullptr);
  Atom rate = media::FindChildByID(c, video, FourCC("drat"), 7, nullptr);
  Atom mrat = media::FindChildByID(c, rate, FourCC("mrat"), 1, nullptr);

  // Grow and shrink a leaf two levels down, then feed an atom its own data back.
  ASSERT_EQ(media::SetAtomData(c, mrat, 10, "0123456789"), err::kNoErr);
  EXPECT_EQ(media::ValidateAtomContainer(c), err::kNoErr);
  Atom sptl = media::FindChildByID(c, video, FourCC("sptl"), 1, nullptr);
  // sptl shrinks from 4 bytes to 1, moving everything after it back 3 bytes. The mrat offset found
  // earlier is stale, so it is looked up again.
  ASSERT_EQ(media::SetAtomData(c, sptl, 1, "r"), err::kNoErr);
  mrat = media::FindChildByID(c, media::FindChildByID(c, video, FourCC("drat"), 7, nullptr), FourCC("mrat"), 1, nullptr);
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  // data points into c's own block, which the next InsertChild enlarges. The Dump checks that the
  // copied bytes still arrived intact.
  ASSERT_EQ(media::GetAtomDataPtr(c, mrat, &size, &data), err::kNoErr);
  // copy has no sibling of its type, so index 0 places it after all of vide:1's children. A
  // nullptr atom output is accepted.
  ASSERT_EQ(media::InsertChild(c, video, FourCC("copy"), 1, 0, size, data, nullptr), err::kNoErr);
  EXPECT_EQ(Dump(c),
            "vide:1{sptl:1=r tprl:1=q2 drat:7{mrat:1=0123456789} copy:1=0123456789} vide:2= soun:1=twos");

  // Remove a nested atom, then all children of one type, then every child.
  rate = media::FindChildByID(c, video, FourCC("drat"), 7, nullptr);
  ASSERT_EQ(media::RemoveAtom(c, rate), err::kNoErr);
  EXPECT_EQ(Dump(c), "vide:1{sptl:1=r tprl:1=q2 copy:1=0123456789} vide:2= soun:1=twos");
  // Removes both vide atoms along with everything below them.
  ASSERT_EQ(media::RemoveChildren(c, kContainerRoot, FourCC("vide")), err::kNoErr);
  EXPECT_EQ(Dump(c), "soun:1=twos");
  // Removing a type that has no children is not an error.
  EXPECT_EQ(media::RemoveChildren(c, kContainerRoot, FourCC("none")), err::kNoErr);
  ASSERT_EQ(media::RemoveChildren(c, kContainerRoot, 0), err::kNoErr);
  // With every child gone, the block is back to the size of a fresh container.
  EXPECT_EQ(media::GetHandleSize(c), media::kEmptyAtomContainerSize);
  EXPECT_EQ(media::ValidateAtomContainer(c), err::kNoErr);

  // An emptied parent can take data again, and a leaf's id can change unless it collides.
  const Atom effect = Insert(c, kContainerRoot, "efct", 1);
  const Atom param = Insert(c, effect, "parm", 1, "p");
  Insert(c, effect, "parm", 2, "q");
  // parm:2 already exists under efct, so taking id 2 collides.
  EXPECT_EQ(media::SetAtomID(c, param, 2), err::kDuplicateAtomTypeAndID);
  // Setting an atom to the id it already has does not count as a collision with itself.
  EXPECT_EQ(media::SetAtomID(c, param, 1), err::kNoErr);
  EXPECT_EQ(media::SetAtomID(c, param, 5), err::kNoErr);
  EXPECT_EQ(media::SetAtomData(c, effect, 1, "x"), err::kParamError);  // it has children
  EXPECT_EQ(media::RemoveChildren(c, effect, 0), err::kNoErr);
  EXPECT_EQ(media::SetAtomData(c, effect, 3, "xyz"), err::kNoErr);
  // The parm children are gone and efct now holds data, so it prints as a leaf.
  EXPECT_EQ(Dump(c), "efct:1=xyz");
}

TEST(AtomContainers, WrongAtomsAndRootAreRefused) {
  media::OwnedHandle container = MakeSetting();
  AtomContainer c = container.get();
  const Bytes before = ToBytes(c);
  const Atom video = media::FindChildByID(c, kContainerRoot, FourCC("vide"), 1, nullptr);
  const Atom sptl = media::FindChildByID(c, video, FourCC("sptl"), 1, nullptr);
  // Offsets that are not atom headers: inside the container header, inside a header, inside data, past the end.
  for (Atom bad : {Atom(-20), Atom(1), Atom(11), Atom(video + 4), Atom(sptl + 20), Atom(sptl + 22),
                   Atom(std::int32_t(before.size())), Atom(0x7FFFFFF0)}) {
    SCOPED_TRACE(bad);
    AtomType type = 1;
    std::int32_t size = 1;
    tav::Ptr data = nullptr;
    AtomContainer copy = nullptr;
    // The id output may be nullptr. On failure the type output is reset to 0.
    EXPECT_EQ(media::GetAtomTypeAndID(c, bad, &type, nullptr), err::kInvalidAtom);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(media::GetAtomDataPtr(c, bad, &size, &data), err::kInvalidAtom);
    EXPECT_EQ(media::RemoveAtom(c, bad), err::kInvalidAtom);
    EXPECT_EQ(media::SetAtomData(c, bad, 1, "x"), err::kInvalidAtom);
    EXPECT_EQ(media::SetAtomID(c, bad, 3), err::kInvalidAtom);
    EXPECT_EQ(media::CopyAtom(c, bad, &copy), err::kInvalidAtom);
    // A failed copy leaves the output null, so there is nothing for the caller to release.
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(media::CountChildrenOfType(c, bad, 0), 0);
  }
  // The root is refused with kInvalidAtom for removal. Its data or id changes are refused with
  // kParamError instead.
  EXPECT_EQ(media::RemoveAtom(c, kContainerRoot), err::kInvalidAtom);
  EXPECT_EQ(media::SetAtomData(c, kContainerRoot, 1, "x"), err::kParamError);
  EXPECT_EQ(media::SetAtomID(c, kContainerRoot, 9), err::kParamError);
  // Id 0 is refused here, while InsertChild treats id 0 as a request for the smallest free id.
  EXPECT_EQ(media::SetAtomID(c, sptl, 0), err::kParamError);
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  EXPECT_EQ(media::GetAtomDataPtr(c, video, &size, &data), err::kParamError);  // a parent has no data
  EXPECT_EQ(ToBytes(c), before);

  // The root's own offset names it as well as kContainerRoot does.
  AtomType type = 0;
  AtomID id = 0;
  // The root can be reached by its byte offset as well. It reads as kRootAtomType with id 1, the
  // 'sean' header the helpers write.
  EXPECT_EQ(media::GetAtomTypeAndID(c, media::kRootAtomOffset, &type, &id), err::kNoErr);
  EXPECT_EQ(type, media::kRootAtomType);
  EXPECT_EQ(id, 1);
}

TEST(AtomContainers, CopyAtomAndInsertChildren) {
  media::OwnedHandle container = MakeSetting();
  AtomContainer c = container.get();
  const Atom video = media::FindChildByID(c, kContainerRoot, FourCC("vide"), 1, nullptr);

  AtomContainer copied = nullptr;
  // The new container's root holds a copy of vide:1 and everything below it. The caller owns it,
  // so it is wrapped next.
  ASSERT_EQ(media::CopyAtom(c, video, &copied), err::kNoErr);
  media::OwnedHandle copy(copied);
  EXPECT_EQ(media::ValidateAtomContainer(copy.get()), err::kNoErr);
  EXPECT_EQ(Dump(copy.get()), "vide:1{sptl:1=jpeg tprl:1=q2 drat:7{mrat:1=1000}}");
  // Copying the root copies the whole tree, and the result matches c byte for byte.
  ASSERT_EQ(media::CopyAtom(c, kContainerRoot, &copied), err::kNoErr);
  media::OwnedHandle whole(copied);
  EXPECT_EQ(ToBytes(whole.get()), ToBytes(c));

  // Children go after the last child of their own type; the result stays readable.
  media::OwnedHandle target = NewContainer();
  Insert(target.get(), kContainerRoot, "vide", 5, "five");
  Insert(target.get(), kContainerRoot, "zzzz", 1, "z");
  // The copy's root children are inserted under the target root. vide:1 goes after vide:5, the
  // last vide, and before zzzz.
  ASSERT_EQ(media::InsertChildren(target.get(), kContainerRoot, copy.get()), err::kNoErr);
  EXPECT_EQ(Dump(target.get()),
            "vide:5=five vide:1{sptl:1=jpeg tprl:1=q2 drat:7{mrat:1=1000}} zzzz:1=z");

  // A clash leaves the target untouched; a container can be inserted under its own atom.
  const Bytes before = ToBytes(target.get());
  // vide:1 is now already present. The whole insert is refused, not just part of it.
  EXPECT_EQ(media::InsertChildren(target.get(), kContainerRoot, copy.get()), err::kDuplicateAtomTypeAndID);
  EXPECT_EQ(ToBytes(target.get()), before);
  const Atom holder = Insert(target.get(), kContainerRoot, "self", 1);
  // The source here is the target itself. The inner copy shows the tree as it was before this
  // insert: self:1 is still empty inside it.
  ASSERT_EQ(media::InsertChildren(target.get(), holder, target.get()), err::kNoErr);
  EXPECT_EQ(Dump(target.get()),
            "vide:5=five vide:1{sptl:1=jpeg tprl:1=q2 drat:7{mrat:1=1000}} zzzz:1=z "
            "self:1{vide:5=five vide:1{sptl:1=jpeg tprl:1=q2 drat:7{mrat:1=1000}} zzzz:1=z self:1=}");
  media::OwnedHandle empty = NewContainer();
  // An empty source adds nothing and succeeds.
  EXPECT_EQ(media::InsertChildren(target.get(), kContainerRoot, empty.get()), err::kNoErr);
  EXPECT_EQ(media::InsertChildren(target.get(), kContainerRoot, nullptr), err::kNilHandle);
}

TEST(AtomContainers, GetNextChildTypeWalksTypesInFirstAppearanceOrder) {
  media::OwnedHandle container = MakeSetting();
  std::vector<std::string> types;
  AtomType type = 0;
  // Each call is given the type returned by the previous call. Starting from 0 yields the first
  // type, and 0 comes back after the last. The bound of 10 stops the loop if 0 never comes.
  do {
    ASSERT_EQ(media::GetNextChildType(container.get(), kContainerRoot, type, &type), err::kNoErr);
    if (type) types.push_back(TypeText(type));
  } while (type != 0 && types.size() < 10);
  // Each type appears once, in the order it first occurs, although the root holds two vide atoms.
  EXPECT_EQ(types, (std::vector<std::string>{"vide", "soun"}));

  media::OwnedHandle empty = NewContainer();
  type = 1;
  EXPECT_EQ(media::GetNextChildType(empty.get(), kContainerRoot, 0, &type), err::kNoErr);
  EXPECT_EQ(type, 0u);
  // 3 lies inside the 12-byte container header, so it names no atom.
  EXPECT_EQ(media::GetNextChildType(empty.get(), 3, 0, &type), err::kInvalidAtom);
}

TEST(AtomContainers, DepthIsBoundedOnInsertAndOnRead) {
  media::OwnedHandle container = NewContainer();
  Atom parent = kContainerRoot;
  // The chain reaches kMaxAtomDepth levels below the root, which is accepted. Inserting one level
  // deeper is refused.
  for (int depth = 1; depth <= media::kMaxAtomDepth; ++depth) parent = Insert(container.get(), parent, "nest", 1);
  EXPECT_EQ(media::ValidateAtomContainer(container.get()), err::kNoErr);
  EXPECT_EQ(media::InsertChild(container.get(), parent, FourCC("nest"), 1, 0, 0, nullptr, nullptr), err::kParamError);

  // InsertChildren would push the chain one level too deep.
  media::OwnedHandle two = NewContainer();
  // two holds a chain a → b, two levels below its root.
  Insert(two.get(), Insert(two.get(), kContainerRoot, "a   ", 1), "b   ", 1);
  const Atom oneAbove = media::FindChildByIndex(container.get(), kContainerRoot, FourCC("nest"), 1, nullptr);
  Atom deep = oneAbove;
  // oneAbove sits at depth 1. The loop takes kMaxAtomDepth − 2 more steps, leaving deep at
  // kMaxAtomDepth − 1. Inserting there would put a at the limit and b one level past it.
  for (int depth = 2; depth < media::kMaxAtomDepth; ++depth) deep = media::FindChildByIndex(container.get(), deep, 0, 1, nullptr);
  EXPECT_EQ(media::InsertChildren(container.get(), deep, two.get()), err::kParamError);
}

// Blocks from untrusted sources: each is refused by the check and by every operation,
// without reading outside the block or changing it.
TEST(AtomContainers, DamagedBlocksAreRefusedSafely) {
  // The sizes are: sptl 24 (ends at 76), tprl 22 (ends at 98), vide 20+24+22=66, soun 21, root
  // 20+66+21=107. The block is 12+107=119 bytes.
  const Bytes good = Block({Parent("vide", 1, {Leaf("sptl", 1, "jpeg"), Leaf("tprl", 1, "ab")}), Leaf("soun", 1, "x")});
  // Each damaged block is a copy of good with a few bytes overwritten. Offset +4 is the type
  // field, and +14 is the child count after size, type, id and the 16-bit zero.
  auto patched = [&](std::size_t inAt, std::initializer_list<unsigned char> inBytes) {
    Bytes block = good;
    std::copy(inBytes.begin(), inBytes.end(), block.begin() + std::ptrdiff_t(inAt));
    return block;
  };
  // Offsets in `good`: root 12, vide 32, sptl 52, tprl 76, soun 98.
  Bytes deep;
  {
    Bytes atom = Leaf("nest", 1, "");
    for (int depth = 1; depth <= media::kMaxAtomDepth; ++depth) atom = Parent("nest", 1, {atom});
    deep = Block({atom});  // one level more than allowed
  }
  Bytes veryDeep;
  {
    // A chain nested far beyond any stack's depth if it were walked recursively.
    const int levels = 200000;
    veryDeep.assign(12, 0);
    for (int level = 0; level <= levels; ++level) {
      const Bytes header = AtomBytes(level == 0 ? FourCC("sean") : FourCC("nest"), 1, level == levels ? 0 : 1, {});
      veryDeep.insert(veryDeep.end(), header.begin(), header.end());
    }
    for (int level = 0; level <= levels; ++level) {
      // Level L is 20·(levels − L + 1) bytes: the innermost is 20 and the root 20·200001 =
      // 4000020. Each size is written big-endian at 12 + 20·L.
      const std::uint32_t size = std::uint32_t(20 * (levels - level + 1));
      for (int byte = 0; byte < 4; ++byte) veryDeep[std::size_t(12 + 20 * level + byte)] = (size >> (24 - 8 * byte)) & 0xFF;
    }
  }
  Bytes truncated = good;
  // The last byte of soun's data is cut off.
  truncated.resize(good.size() - 1);
  Bytes trailing = good;
  // One extra byte after the root's end, inside no atom.
  trailing.push_back(0);

  struct Case {
    const char* what;
    Bytes block;
  };
  // Worked numbers: 31 bytes is one short of an empty container. tprl sized 23 would end at 99,
  // past vide's end at 98. soun sized 22 would end at 120, past the block's 119. Counts of 3 or 1
  // disagree with vide's two children. Renaming tprl to sptl repeats sptl:1 under vide.
  const Case cases[] = {
      {"empty block", {}},
      {"shorter than an empty container", Bytes(good.begin(), good.begin() + 31)},
      {"truncated data", truncated},
      {"garbage after the root", trailing},
      {"root size past the block", patched(12, {0, 0, 0, 200})},
      {"root size 0", patched(12, {0, 0, 0, 0})},
      {"root size huge", patched(12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"root is not 'sean'", patched(16, {'s', 'e', 'a', 'm'})},
      {"atom smaller than a header", patched(52, {0, 0, 0, 19})},
      {"atom size 0", patched(52, {0, 0, 0, 0})},
      {"atom overruns its parent", patched(76, {0, 0, 0, 23})},
      {"atom overruns the block", patched(98, {0, 0, 0, 22})},
      {"more children counted than present", patched(32 + 14, {0, 3})},
      {"fewer children counted than present", patched(32 + 14, {0, 1})},
      {"child count that cannot fit", patched(32 + 14, {0xFF, 0xFF})},
      {"root child count 0 with atoms inside", patched(12 + 14, {0, 0})},
      {"duplicate type and id under one parent", patched(76 + 4, {'s', 'p', 't', 'l'})},
      {"atom of type 0", patched(98 + 4, {0, 0, 0, 0})},
      {"root holding data", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21, 's', 'e', 'a', 'n',
                                  0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}},
      {"nested too deep", deep},
      {"nested far too deep", veryDeep},
  };
  for (const Case& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    // An exact-size copy, so that any read past the end is caught by AddressSanitizer.
    media::OwnedHandle block = ToHandle(damaged.block);
    AtomContainer c = block.get();
    // Every operation below must answer with an error or 0, and the block's bytes must stay
    // unchanged.
    EXPECT_EQ(media::ValidateAtomContainer(c), err::kInvalidAtomContainer);
    EXPECT_EQ(media::CountChildrenOfType(c, kContainerRoot, 0), 0);
    EXPECT_EQ(media::FindChildByIndex(c, kContainerRoot, 0, 1, nullptr), 0);
    EXPECT_EQ(media::FindChildByID(c, kContainerRoot, FourCC("vide"), 1, nullptr), 0);
    AtomType next = 0;
    EXPECT_EQ(media::GetNextChildType(c, kContainerRoot, 0, &next), err::kInvalidAtomContainer);
    EXPECT_EQ(media::InsertChild(c, kContainerRoot, FourCC("new "), 1, 0, 1, "x", nullptr), err::kInvalidAtomContainer);
    EXPECT_EQ(media::RemoveAtom(c, 32), err::kInvalidAtomContainer);
    EXPECT_EQ(media::RemoveChildren(c, kContainerRoot, 0), err::kInvalidAtomContainer);
    EXPECT_EQ(media::SetAtomData(c, 52, 1, "x"), err::kInvalidAtomContainer);
    EXPECT_EQ(media::SetAtomID(c, 52, 9), err::kInvalidAtomContainer);
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    EXPECT_EQ(media::GetAtomDataPtr(c, 52, &size, &data), err::kInvalidAtomContainer);
    EXPECT_EQ(data, nullptr);
    AtomContainer copy = nullptr;
    EXPECT_EQ(media::CopyAtom(c, kContainerRoot, &copy), err::kInvalidAtomContainer);
    EXPECT_EQ(copy, nullptr);
    media::OwnedHandle healthy = NewContainer();
    // A damaged source must not touch a healthy target: its size stays that of an empty container.
    EXPECT_EQ(media::InsertChildren(healthy.get(), kContainerRoot, c), err::kInvalidAtomContainer);
    EXPECT_EQ(media::GetHandleSize(healthy.get()), media::kEmptyAtomContainerSize);
    EXPECT_EQ(ToBytes(c), damaged.block);
  }
  // good itself passes the check, so each patch alone is what breaks a case.
  EXPECT_EQ(media::ValidateAtomContainer(ToHandle(good).get()), err::kNoErr);
}

TEST(AtomContainers, NilContainersAndMissingResultsAnswerErrors) {
  EXPECT_EQ(media::NewAtomContainer(nullptr), err::kParamError);
  EXPECT_EQ(media::DisposeAtomContainer(nullptr), err::kNilHandle);
  EXPECT_EQ(media::ValidateAtomContainer(nullptr), err::kNilHandle);
  EXPECT_EQ(media::InsertChild(nullptr, kContainerRoot, FourCC("vide"), 1, 0, 0, nullptr, nullptr), err::kNilHandle);
  EXPECT_EQ(media::RemoveAtom(nullptr, 32), err::kNilHandle);
  // CountChildrenOfType has no error code, so a nil container simply yields 0.
  EXPECT_EQ(media::CountChildrenOfType(nullptr, kContainerRoot, 0), 0);
  media::OwnedHandle container = MakeSetting();
  // A missing output pointer is kParamError, but a missing target handle for the data copy is
  // kNilHandle.
  EXPECT_EQ(media::GetNextChildType(container.get(), kContainerRoot, 0, nullptr), err::kParamError);
  EXPECT_EQ(media::CopyAtom(container.get(), kContainerRoot, nullptr), err::kParamError);
  EXPECT_EQ(media::CopyAtomDataToHandle(container.get(), kContainerRoot, nullptr), err::kNilHandle);
}

// The program's stubs reach the same operations through the bound library.
TEST(AtomContainersThroughBinding, ProgramSideBuildsAndReadsAContainer) {
  // Initialize must return 0 before any tav:: stub is called. The braces that follow end the owned
  // containers' lifetimes before Terminate.
  ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
  {
    AtomContainer made = nullptr;
    ASSERT_EQ(tav::NewAtomContainer(&made), err::kNoErr);
    tav::OwnedAtomContainer container(made);
    Atom filter = 0;
    // Id 0 picks the first free id, which is 1, as the lookup by id 1 confirms below.
    ASSERT_EQ(tav::InsertChild(made, kContainerRoot, FourCC("filt"), 0, 0, 0, nullptr, &filter), err::kNoErr);
    ASSERT_EQ(tav::InsertChild(made, filter, FourCC("what"), 1, 0, 4, "blur", nullptr), err::kNoErr);
    EXPECT_EQ(tav::ValidateAtomContainer(made), err::kNoErr);

    std::int16_t index = 0;
    const Atom found = tav::FindChildByID(made, kContainerRoot, FourCC("filt"), 1, &index);
    EXPECT_EQ(found, filter);
    EXPECT_EQ(index, 1);
    const Atom what = tav::FindChildByIndex(made, found, FourCC("what"), 1, nullptr);
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    ASSERT_EQ(tav::GetAtomDataPtr(made, what, &size, &data), err::kNoErr);
    EXPECT_EQ(std::string(data, std::size_t(size)), "blur");
    EXPECT_EQ(tav::InsertChild(made, filter, FourCC("what"), 1, 0, 0, nullptr, nullptr), err::kDuplicateAtomTypeAndID);

    AtomContainer copied = nullptr;
    // made holds only filt, so a copy of filt under a new root matches made byte for byte.
    ASSERT_EQ(tav::CopyAtom(made, filter, &copied), err::kNoErr);
    tav::OwnedAtomContainer copy(copied);
    ASSERT_EQ(tav::GetHandleSize(copied), tav::GetHandleSize(made));
    EXPECT_EQ(std::memcmp(*copied, *made, std::size_t(tav::GetHandleSize(made))), 0);
    EXPECT_EQ(tav::RemoveAtom(made, filter), err::kNoErr);
    // filt was the root's only child, so the root is left empty.
    EXPECT_EQ(tav::CountChildrenOfType(made, kContainerRoot, 0), 0);
  }
  tav::client::PlatformBinding::Terminate();
}
