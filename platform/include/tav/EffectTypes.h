// Effects: their types, the atoms of an effect description, the effect lists and the
// parameter descriptions that the effects registry answers. Every value in these atoms is
// big-endian.
//
// Effect description (an atom container, one effect with its values):
//   'what' id 1   the effect type (4 bytes)
//   'src ' id n   while rendering only: the source names 'srcA', 'srcB' (4 bytes each)
//   'trak'        left alone
//   'Edsc', 'Etim' the program's own name text and time span, left alone
//   parameter atoms, each of the type and id its parameter description declares; one that
//   is missing, or whose data has the wrong size, takes the parameter's default, and a value
//   outside the declared range is pulled into it.
//
// Effect list (GetEffectsList): for each effect, in a stable order, a pair of top-level
// atoms with the same id i = 1, 2, ...:
//   'name' id i   the effect's name (text, no length byte)
//   'type' id i   the effect type (4 bytes)
//
// Parameter description (GetEffectParameterDescription): one top-level 'parm' atom per
// parameter, ids 1, 2, ... in the order a dialog shows them; each holds
//   'name' id 1   the parameter's name (text)
//   'type' id 1   the declaration: the parameter atom's type and id (two 4-byte values)
//   'data' id 1   how the value is edited:
//       'dtyp' id 1   the value kind (4 bytes): kEffectValueInteger, kEffectValueFixed,
//                     kEffectValueChoice, kEffectValueColour
//       'min ', 'max ' id 1   the range (4 bytes each; integer or 16.16), not for colours
//       'dflt' id 1   the default, encoded as the parameter atom's data
//       'enum' id k   a choice (kEffectValueChoice only): value (4 bytes) then its name text
// Integer, fixed and choice values are 4 bytes; a colour is red, green, blue as three
// 16-bit values (6 bytes).
#pragma once

#include "tav/Types.h"

namespace tav {

// Atoms of an effect description.
inline constexpr AtomType kEffectTypeAtom = FourCC("what");
inline constexpr AtomType kEffectSourceAtom = FourCC("src ");
inline constexpr AtomType kEffectTrackAtom = FourCC("trak");
inline constexpr AtomType kEffectDescriptionTextAtom = FourCC("Edsc");
inline constexpr AtomType kEffectTimeSpanAtom = FourCC("Etim");
inline constexpr OSType kEffectSourceA = FourCC("srcA");
inline constexpr OSType kEffectSourceB = FourCC("srcB");

// Effect list entries.
inline constexpr AtomType kEffectListNameAtom = FourCC("name");
inline constexpr AtomType kEffectListTypeAtom = FourCC("type");

// Parameter descriptions.
inline constexpr AtomType kEffectParameterAtom = FourCC("parm");
inline constexpr AtomType kEffectParameterNameAtom = FourCC("name");
inline constexpr AtomType kEffectParameterDeclarationAtom = FourCC("type");
inline constexpr AtomType kEffectParameterDataAtom = FourCC("data");
inline constexpr AtomType kEffectParameterKindAtom = FourCC("dtyp");
inline constexpr AtomType kEffectParameterMinimumAtom = FourCC("min ");
inline constexpr AtomType kEffectParameterMaximumAtom = FourCC("max ");
inline constexpr AtomType kEffectParameterDefaultAtom = FourCC("dflt");
inline constexpr AtomType kEffectParameterChoiceAtom = FourCC("enum");

inline constexpr OSType kEffectValueInteger = FourCC("long");
inline constexpr OSType kEffectValueFixed = FourCC("fixd");
inline constexpr OSType kEffectValueChoice = FourCC("enum");
inline constexpr OSType kEffectValueColour = FourCC("rgb ");

// The installed effects.
// No source.
inline constexpr OSType kCloudsEffect = FourCC("clou");
inline constexpr OSType kFireEffect = FourCC("fire");
// One source (filters).
inline constexpr OSType kBlurEffect = FourCC("blur");
inline constexpr OSType kSharpenEffect = FourCC("shrp");
inline constexpr OSType kEmbossEffect = FourCC("embs");
inline constexpr OSType kEdgeDetectEffect = FourCC("edge");
inline constexpr OSType kBrightnessContrastEffect = FourCC("brco");
inline constexpr OSType kColourTintEffect = FourCC("tint");
inline constexpr OSType kColourStyleEffect = FourCC("csty");
inline constexpr OSType kHSLBalanceEffect = FourCC("hslb");
inline constexpr OSType kFilmNoiseEffect = FourCC("fmns");
// Two sources (transitions). Where only the first source is supplied, the second is black.
inline constexpr OSType kCrossFadeEffect = FourCC("dslv");
inline constexpr OSType kWipeEffect = FourCC("wipe");
inline constexpr OSType kPushEffect = FourCC("push");
inline constexpr OSType kSlideEffect = FourCC("slid");
inline constexpr OSType kIrisEffect = FourCC("iris");
inline constexpr OSType kRadialEffect = FourCC("radi");

}  // namespace tav

namespace tav::err {

constexpr OSErr kNoEffect = -8961;  // no effect of that type is installed

}  // namespace tav::err
