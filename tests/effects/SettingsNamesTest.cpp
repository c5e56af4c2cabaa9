// Names and sample rates read back from settings containers, against the installed
// compressor lists of the bound media library and the program's string list 1002.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/ui/ResourceFile.h"
#include "settings/SettingsNames.h"
#include "tav/CompressionSettings.h"
#include "tav/ImageDescription.h"
#include "tav/MovieWriterTypes.h"

namespace tavrel {
namespace {

// Fixture that opens Tavrel.rcc from the test executable's directory, found through
// /proc/self/exe, once per suite, and gives every test a fresh empty settings container.
class SettingsNamesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sResourceFile = tav::ui::OpenResourceFileAt(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Tavrel.rcc").string());
  }
  static void TearDownTestSuite() { tav::ui::CloseResFile(sResourceFile); }
  void SetUp() override {
    // Every test fails here if the resource file could not be opened.
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    // Makes the file current, so string list lookups such as GetIndString(1002, 19) read from it.
    tav::ui::UseResFile(sResourceFile);
    tav::AtomContainer made = nullptr;
    ASSERT_EQ(tav::NewAtomContainer(&made), 0);
    // The previous test's container is released as the new one is taken.
    mSettings.reset(made);
  }

  // Adds inChild with inData under the top-level atom inParent (made when missing).
  void Put(tav::AtomType inParent, tav::AtomType inChild, const void* inData, std::int32_t inSize) {
    // The parent is looked up at ID 1, so repeated calls for one parent type add children to the
    // same atom.
    tav::Atom parent = tav::FindChildByID(mSettings.get(), tav::kContainerRoot, inParent, 1, nullptr);
    if (!parent) {
      // parent receives the new, empty atom for the child insert below.
      ASSERT_EQ(tav::InsertChild(mSettings.get(), tav::kContainerRoot, inParent, 1, 0, 0, nullptr, &parent), 0);
    }
    ASSERT_EQ(tav::InsertChild(mSettings.get(), parent, inChild, 1, 0, inSize, inData, nullptr), 0);
  }
  // The value goes in as four big-endian bytes.
  void Put32(tav::AtomType inParent, tav::AtomType inChild, std::uint32_t inValue) {
    unsigned char bytes[4];
    tav::bigendian::Write32(bytes, inValue);
    Put(inParent, inChild, bytes, 4);
  }
  // Only the codec type is set; the other spatial fields keep their defaults.
  void PutVideo(tav::CodecType inType) {
    tav::SpatialSettings spatial;
    spatial.codecType = inType;
    const auto bytes = spatial.Encode();
    Put(tav::kVideoSettingsAtom, tav::kSpatialSettingsAtom, bytes.data(), std::int32_t(bytes.size()));
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  tav::OwnedAtomContainer mSettings;
};

// The compressor's name is length-prefixed: byte 0 holds the length and the characters follow.
std::string SoundCompressorName(tav::OSType inType) {
  tav::SoundCompressorInfo info;
  EXPECT_EQ(tav::FindSoundCompressor(inType, &info), 0);
  return std::string(reinterpret_cast<const char*>(info.name + 1), info.name[0]);
}

// The 'Edsc' text is the name, ahead of the jpeg compressor in the video settings.
TEST_F(SettingsNamesTest, TheDescriptionTextComesFirst) {
  PutVideo(tav::FourCC("jpeg"));
  ASSERT_EQ(tav::InsertChild(mSettings.get(), tav::kContainerRoot, tav::FourCC("Edsc"), 1, 0, 8, "Web clip", nullptr),
            0);
  std::string name;
  ASSERT_TRUE(GetSettingsName(mSettings.get(), name));
  EXPECT_EQ(name, "Web clip");
}

TEST_F(SettingsNamesTest, VideoSettingsAreNamedAfterTheInstalledCompressor) {
  tav::OwnedCodecNameList owned;
  // More than nine codecs must be listed.
  ASSERT_EQ(tav::GetCodecNameList(owned.out(), 1), 0);
  const tav::CodecNameSpecListPtr list = owned.get();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count, 9);
  for (std::int16_t i = 0; i < list->count; ++i) {
    const tav::CodecNameSpec& entry = list->list[i];
    ASSERT_NE(entry.name, nullptr);
    // Each name handle points to a length-prefixed string, read the same way as sound compressor
    // names.
    const std::string expected(*entry.name + 1, std::size_t(static_cast<unsigned char>((*entry.name)[0])));
    SCOPED_TRACE(expected);
    // Type 0 removes every child, so each round starts with a single video atom.
    ASSERT_EQ(tav::RemoveChildren(mSettings.get(), tav::kContainerRoot, 0), 0);
    PutVideo(entry.cType);
    std::string name;
    ASSERT_TRUE(GetSettingsName(mSettings.get(), name));
    EXPECT_EQ(name, expected);
    EXPECT_FALSE(name.empty());
  }
}

TEST_F(SettingsNamesTest, MissingAtomsOrUninstalledCompressorsLeaveTheNameAlone) {
  std::string name = "before";
  // Each case here returns false and leaves name as it was.
  EXPECT_FALSE(GetSettingsName(mSettings.get(), name));  // nothing at all
  EXPECT_FALSE(GetSettingsName(nullptr, name));
  // The container keeps growing: this adds a video atom with only a temporal child, and the next
  // call adds a spatial child to that same atom.
  Put32(tav::kVideoSettingsAtom, tav::kTemporalSettingsAtom, 0);  // 'vide' without 'sptl'
  EXPECT_FALSE(GetSettingsName(mSettings.get(), name));
  PutVideo(tav::FourCC("zzzz"));
  EXPECT_FALSE(GetSettingsName(mSettings.get(), name));
  EXPECT_EQ(name, "before");
}

// With only a sample rate and no compression type atom, the name is that of the 'NONE' compressor.
TEST_F(SettingsNamesTest, SoundSettingsAreNamedAfterTheirCompressor) {
  struct Case {
    bool withType;
    tav::OSType type;
    tav::OSType named;
  };
  for (const Case& c :
       {Case{true, tav::FourCC("twos"), tav::FourCC("twos")}, Case{true, tav::FourCC("ima4"), tav::FourCC("ima4")},
        Case{true, tav::FourCC("alac"), tav::FourCC("alac")}, Case{false, 0, tav::FourCC("NONE")}}) {
    SCOPED_TRACE(c.named);
    ASSERT_EQ(tav::RemoveChildren(mSettings.get(), tav::kContainerRoot, 0), 0);
    if (c.withType) {
      Put32(tav::kSoundSettingsAtom, tav::kSoundCompressionTypeAtom, c.type);
    } else {
      // 22050 in 16.16 fixed point.
      Put32(tav::kSoundSettingsAtom, tav::kSoundSampleRateAtom, 22050u << 16);
    }
    std::string name;
    ASSERT_TRUE(GetSettingsName(mSettings.get(), name));
    EXPECT_EQ(name, SoundCompressorName(c.named));
    EXPECT_FALSE(name.empty());
  }
  // Not installed: the text of list 1002, and false.
  ASSERT_EQ(tav::RemoveChildren(mSettings.get(), tav::kContainerRoot, 0), 0);
  // A type no installed sound compressor has.
  Put32(tav::kSoundSettingsAtom, tav::kSoundCompressionTypeAtom, tav::FourCC("zzzz"));
  std::string name;
  // GetSoundSettingsName returns false yet fills name with entry 19 of string list 1002.
  EXPECT_FALSE(GetSoundSettingsName(mSettings.get(), name));
  EXPECT_EQ(name, tav::ui::GetIndString(1002, 19));
  EXPECT_FALSE(name.empty());
}

TEST_F(SettingsNamesTest, SampleRateIsReadAsStoredOrZero) {
  // Empty and null containers give 0.
  EXPECT_EQ(GetSettingsSampleRate(mSettings.get()), 0u);
  EXPECT_EQ(GetSettingsSampleRate(nullptr), 0u);
  const unsigned char shortRate[2] = {0xAC, 0x44};
  // A two-byte rate atom is too short and also reads as 0.
  Put(tav::kSoundSettingsAtom, tav::kSoundSampleRateAtom, shortRate, 2);
  EXPECT_EQ(GetSettingsSampleRate(mSettings.get()), 0u);
  // Clearing leaves only the four-byte atom for the next read.
  ASSERT_EQ(tav::RemoveChildren(mSettings.get(), tav::kContainerRoot, 0), 0);
  Put32(tav::kSoundSettingsAtom, tav::kSoundSampleRateAtom, 44100u << 16);
  // The four-byte value comes back as stored, still 16.16, not converted to hertz.
  EXPECT_EQ(GetSettingsSampleRate(mSettings.get()), 44100u << 16);
}

}  // namespace
}  // namespace tavrel
