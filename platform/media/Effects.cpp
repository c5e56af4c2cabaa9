// Group 13: the effect lists, parameter descriptions and the cleaning of descriptions.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/media/EffectRegistry.h"
#include "platform/media/OperationTable.h"
#include "tav/CompressionSettings.h"

namespace tav::media {
namespace {

// Disposes of a container it holds unless released.
class ContainerOwner {
 public:
  ContainerOwner() = default;
  ~ContainerOwner() {
    if (mContainer) DisposeAtomContainer(mContainer);
  }
  ContainerOwner(const ContainerOwner&) = delete;
  ContainerOwner& operator=(const ContainerOwner&) = delete;

  AtomContainer* operator&() { return &mContainer; }
  AtomContainer get() const { return mContainer; }
  AtomContainer release() { return std::exchange(mContainer, nullptr); }

 private:
  AtomContainer mContainer = nullptr;
};

OSErr InsertBytes(AtomContainer ioContainer, Atom inParent, AtomType inType, AtomID inID, const void* inData,
                  std::size_t inSize, Atom* outAtom = nullptr) {
  return InsertChild(ioContainer, inParent, inType, inID, 0, std::int32_t(inSize), inData, outAtom);
}

OSErr InsertText(AtomContainer ioContainer, Atom inParent, AtomType inType, AtomID inID, const char* inText) {
  return InsertBytes(ioContainer, inParent, inType, inID, inText, std::strlen(inText));
}

OSErr Insert32(AtomContainer ioContainer, Atom inParent, AtomType inType, AtomID inID, std::uint32_t inValue) {
  unsigned char bytes[4];
  bigendian::Write32(bytes, inValue);
  return InsertBytes(ioContainer, inParent, inType, inID, bytes, sizeof bytes);
}

std::vector<unsigned char> EncodeDefault(const EffectParameter& inParameter) {
  if (inParameter.kind == kEffectValueColour) {
    std::vector<unsigned char> bytes(6);
    bigendian::Write16(&bytes[0], inParameter.defaultColour.red);
    bigendian::Write16(&bytes[2], inParameter.defaultColour.green);
    bigendian::Write16(&bytes[4], inParameter.defaultColour.blue);
    return bytes;
  }
  std::vector<unsigned char> bytes(4);
  bigendian::Write32(&bytes[0], std::uint32_t(inParameter.defaultValue));
  return bytes;
}

OSErr DescribeParameter(AtomContainer ioDescription, AtomID inIndex, const EffectParameter& inParameter) {
  Atom parameter = 0;
  OSErr result = InsertChild(ioDescription, kContainerRoot, kEffectParameterAtom, inIndex, 0, 0, nullptr, &parameter);
  if (result != err::kNoErr) return result;
  if ((result = InsertText(ioDescription, parameter, kEffectParameterNameAtom, 1, inParameter.name)) != err::kNoErr)
    return result;
  unsigned char declaration[8];
  bigendian::Write32(&declaration[0], inParameter.type);
  bigendian::Write32(&declaration[4], std::uint32_t(inParameter.id));
  if ((result = InsertBytes(ioDescription, parameter, kEffectParameterDeclarationAtom, 1, declaration,
                            sizeof declaration)) != err::kNoErr)
    return result;
  // Offsets move with every insert: find the parameter again before each child of 'data'.
  auto parameterAtom = [&] {
    return FindChildByID(ioDescription, kContainerRoot, kEffectParameterAtom, inIndex, nullptr);
  };
  auto dataAtom = [&] { return FindChildByID(ioDescription, parameterAtom(), kEffectParameterDataAtom, 1, nullptr); };
  if ((result = InsertChild(ioDescription, parameterAtom(), kEffectParameterDataAtom, 1, 0, 0, nullptr, nullptr)) !=
      err::kNoErr)
    return result;
  if ((result = Insert32(ioDescription, dataAtom(), kEffectParameterKindAtom, 1, inParameter.kind)) != err::kNoErr)
    return result;
  if (inParameter.kind != kEffectValueColour) {
    if ((result = Insert32(ioDescription, dataAtom(), kEffectParameterMinimumAtom, 1,
                           std::uint32_t(inParameter.minimum))) != err::kNoErr ||
        (result = Insert32(ioDescription, dataAtom(), kEffectParameterMaximumAtom, 1,
                           std::uint32_t(inParameter.maximum))) != err::kNoErr)
      return result;
  }
  const std::vector<unsigned char> initial = EncodeDefault(inParameter);
  if ((result = InsertBytes(ioDescription, dataAtom(), kEffectParameterDefaultAtom, 1, initial.data(),
                            initial.size())) != err::kNoErr)
    return result;
  AtomID choiceID = 1;
  for (const EffectChoice& choice : inParameter.choices) {
    std::vector<unsigned char> bytes(4 + std::strlen(choice.name));
    bigendian::Write32(&bytes[0], std::uint32_t(choice.value));
    std::memcpy(bytes.data() + 4, choice.name, bytes.size() - 4);
    if ((result = InsertBytes(ioDescription, dataAtom(), kEffectParameterChoiceAtom, choiceID++, bytes.data(),
                              bytes.size())) != err::kNoErr)
      return result;
  }
  return err::kNoErr;
}

// Every declaration ('type' atom of two 4-byte values) below inParent, looking inside every
// atom that has children ('parm', 'data' and whatever nests in them).
void CollectDeclarations(AtomContainer inDescription, Atom inParent, std::set<std::pair<AtomType, AtomID>>& ioDeclared,
                         int inDepth) {
  if (inDepth > 64) return;
  const std::int32_t count = CountChildrenOfType(inDescription, inParent, 0);
  for (std::int16_t index = 1; index <= count; ++index) {
    const Atom child = FindChildByIndex(inDescription, inParent, 0, index, nullptr);
    AtomType type = 0;
    AtomID id = 0;
    if (!child || GetAtomTypeAndID(inDescription, child, &type, &id) != err::kNoErr) continue;
    if (CountChildrenOfType(inDescription, child, 0) > 0) {
      CollectDeclarations(inDescription, child, ioDeclared, inDepth + 1);
      continue;
    }
    if (type != kEffectParameterDeclarationAtom) continue;
    std::int32_t size = 0;
    Ptr data = nullptr;
    if (GetAtomDataPtr(inDescription, child, &size, &data) != err::kNoErr || size != 8) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    ioDeclared.emplace(bigendian::Read32(bytes), AtomID(bigendian::Read32(bytes + 4)));
  }
}

bool AlwaysKept(AtomType inType) {
  return inType == kEffectTypeAtom || inType == kEffectSourceAtom || inType == kEffectTrackAtom ||
         inType == kEffectDescriptionTextAtom || inType == kEffectTimeSpanAtom;
}

}  // namespace

OSErr GetEffectsList(AtomContainer* outList, std::int32_t inMinSources, std::int32_t inMaxSources) {
  if (!outList) return err::kParamError;
  *outList = nullptr;
  ContainerOwner list;
  OSErr result = NewAtomContainer(&list);
  if (result != err::kNoErr) return result;
  AtomID id = 1;
  for (const EffectDefinition& effect : InstalledEffects()) {
    if (effect.sourceCount < inMinSources || effect.sourceCount > inMaxSources) continue;
    if ((result = InsertText(list.get(), kContainerRoot, kEffectListNameAtom, id, effect.name)) != err::kNoErr ||
        (result = Insert32(list.get(), kContainerRoot, kEffectListTypeAtom, id, effect.type)) != err::kNoErr)
      return result;
    ++id;
  }
  *outList = list.release();
  return err::kNoErr;
}

OSErr GetEffectInfo(OSType inEffectType, std::int32_t* outSourceCount, unsigned char* outName) {
  const EffectDefinition* effect = FindEffect(inEffectType);
  if (!effect) return err::kNoEffect;
  if (outSourceCount) *outSourceCount = effect->sourceCount;
  if (outName) {
    const std::size_t length = std::min<std::size_t>(255, std::strlen(effect->name));
    outName[0] = static_cast<unsigned char>(length);
    std::memcpy(outName + 1, effect->name, length);
  }
  return err::kNoErr;
}

OSErr GetEffectParameterDescription(OSType inEffectType, AtomContainer* outDescription) {
  if (!outDescription) return err::kParamError;
  *outDescription = nullptr;
  const EffectDefinition* effect = FindEffect(inEffectType);
  if (!effect) return err::kNoEffect;
  ContainerOwner description;
  OSErr result = NewAtomContainer(&description);
  if (result != err::kNoErr) return result;
  AtomID index = 1;
  for (const EffectParameter& parameter : effect->parameters)
    if ((result = DescribeParameter(description.get(), index++, parameter)) != err::kNoErr) return result;
  *outDescription = description.release();
  return err::kNoErr;
}

OSErr CleanEffectDescription(AtomContainer ioDescription) {
  OSErr result = ValidateAtomContainer(ioDescription);
  if (result != err::kNoErr) return result;
  ContainerOwner parameters;
  result = GetEffectParameterDescription(EffectTypeOf(ioDescription), &parameters);
  if (result != err::kNoErr) return result;
  std::set<std::pair<AtomType, AtomID>> declared;
  CollectDeclarations(parameters.get(), kContainerRoot, declared, 0);

  // Walk backwards: removing an atom moves the offsets of those after it, not before it.
  for (std::int16_t index = std::int16_t(CountChildrenOfType(ioDescription, kContainerRoot, 0)); index >= 1; --index) {
    const Atom child = FindChildByIndex(ioDescription, kContainerRoot, 0, index, nullptr);
    AtomType type = 0;
    AtomID id = 0;
    if (!child || GetAtomTypeAndID(ioDescription, child, &type, &id) != err::kNoErr) continue;
    if (AlwaysKept(type) || declared.contains({type, id})) continue;
    if ((result = RemoveAtom(ioDescription, child)) != err::kNoErr) return result;
  }
  return err::kNoErr;
}

OSErr MakeDefaultEffectDescription(OSType inEffectType, AtomContainer* outDescription) {
  if (!outDescription) return err::kParamError;
  *outDescription = nullptr;
  const EffectDefinition* effect = FindEffect(inEffectType);
  if (!effect) return err::kNoEffect;
  ContainerOwner description;
  OSErr result = NewAtomContainer(&description);
  if (result != err::kNoErr) return result;
  if ((result = Insert32(description.get(), kContainerRoot, kEffectTypeAtom, 1, effect->type)) != err::kNoErr)
    return result;
  for (const EffectParameter& parameter : effect->parameters) {
    const std::vector<unsigned char> bytes = EncodeDefault(parameter);
    if ((result = InsertBytes(description.get(), kContainerRoot, parameter.type, parameter.id, bytes.data(),
                              bytes.size())) != err::kNoErr)
      return result;
  }
  *outDescription = description.release();
  return err::kNoErr;
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kEffectOperations{{
#include "tav/ops/Effects.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
