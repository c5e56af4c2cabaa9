// Compression settings read back from containers: what the dialogs write, what damaged or
// partial containers give, and the markers that are not settings at all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"

namespace tav::test {
namespace {

using namespace tav::client;

class SettingsContainers : public ::testing::Test {
 protected:
  // Each test initialises the binding and terminates it afterwards, so no state carries over
  // between tests.
  void SetUp() override { ASSERT_EQ(PlatformBinding::Initialize(0), 0); }
  void TearDown() override { PlatformBinding::Terminate(); }

  // The test fails if creating the container fails, and the owner is still returned.
  static OwnedAtomContainer Empty() {
    AtomContainer container = nullptr;
    EXPECT_EQ(NewAtomContainer(&container), 0);
    return OwnedAtomContainer(container);
  }
};

TEST_F(SettingsContainers, VideoAndSoundRecordsReadBackAsWritten) {
  VideoSettingsRecord video;
  video.spatial = {FourCC("avc1"), 0, 24, kQualityHigh};
  video.temporal = {kQualityNormal, 25 << 16, 50};
  video.dataRate = {250000, 40, 0x100, 0x80};
  const OwnedAtomContainer madeVideo = MakeVideoSettingsContainer(video);
  ASSERT_TRUE(madeVideo);
  // The records must read back field for field as written. A video container gives no sound
  // settings and is not a marker.
  EXPECT_EQ(ReadVideoSettings(madeVideo.get()), video);
  EXPECT_FALSE(ReadSoundSettings(madeVideo.get()));
  EXPECT_FALSE(IsMarkerContainer(madeVideo.get()));

  SoundSettingsRecord sound;
  sound.sound = {FourCC("aac "), 48000u << 16, 2, 16};
  const std::vector<std::uint8_t> own = {1, 2, 3, 250};
  // Each round uses either no compressor block or a 4-byte one. An empty block writes no child
  // atom, so the count is 0 or 1.
  for (const auto& block : {std::vector<std::uint8_t>{}, own}) {
    const OwnedAtomContainer madeSound = MakeSoundSettingsContainer(sound, block);
    ASSERT_TRUE(madeSound);
    EXPECT_EQ(ReadSoundSettings(madeSound.get()), sound);
    EXPECT_EQ(ReadSoundCompressorSettings(madeSound.get()), block);
    EXPECT_EQ(CountChildrenOfType(madeSound.get(), kContainerRoot, kSoundCompressorSettingsAtom),
              block.empty() ? 0 : 1);
    EXPECT_FALSE(ReadVideoSettings(madeSound.get()));
  }
}

TEST_F(SettingsContainers, PartialAndShortAtomsGiveNothingOrTheDefaults) {
  // Only a short "sptl": not a video setting.
  OwnedAtomContainer shortSpatial = Empty();
  Atom video = 0;
  // A bare video atom with no data, to hold the children.
  ASSERT_EQ(InsertChild(shortSpatial.get(), kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video), 0);
  const unsigned char few[6] = {'j', 'p', 'e', 'g', 0, 0};
  // A "sptl" of only 6 bytes is too short, so the whole container gives no video settings.
  ASSERT_EQ(InsertChild(shortSpatial.get(), video, kSpatialSettingsAtom, 1, 0, sizeof few, few, nullptr), 0);
  EXPECT_FALSE(ReadVideoSettings(shortSpatial.get()));

  // A whole "sptl" and a short "tprl": the temporal record defaults.
  OwnedAtomContainer shortTemporal = Empty();
  ASSERT_EQ(InsertChild(shortTemporal.get(), kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video), 0);
  const auto spatial = SpatialSettings{FourCC("jpeg"), 0, 24, kQualityLow}.Encode();
  ASSERT_EQ(InsertChild(shortTemporal.get(), video, kSpatialSettingsAtom, 1, 0, spatial.size(), spatial.data(), nullptr), 0);
  ASSERT_EQ(InsertChild(shortTemporal.get(), video, kTemporalSettingsAtom, 1, 0, sizeof few, few, nullptr), 0);
  // A complete spatial record is enough. The short temporal record falls back to a frame rate of
  // 0, and the absent data rate record also reads as 0.
  const auto read = ReadVideoSettings(shortTemporal.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->spatial.codecType, FourCC("jpeg"));
  EXPECT_EQ(read->temporal.frameRate, 0);
  EXPECT_EQ(read->dataRate.dataRate, 0);

  // "soun" with only its type: the rest defaults.
  OwnedAtomContainer typeOnly = Empty();
  Atom sound = 0;
  ASSERT_EQ(InsertChild(typeOnly.get(), kContainerRoot, kSoundSettingsAtom, 1, 0, 0, nullptr, &sound), 0);
  // Only the four-byte compression type is present.
  ASSERT_EQ(InsertChild(typeOnly.get(), sound, kSoundCompressionTypeAtom, 1, 0, 4, "ulaw", nullptr), 0);
  const auto soundRead = ReadSoundSettings(typeOnly.get());
  ASSERT_TRUE(soundRead);
  EXPECT_EQ(soundRead->sound.compressionType, FourCC("ulaw"));
  // The missing sample rate defaults to 44100 Hz in 16.16.
  EXPECT_EQ(soundRead->sound.sampleRate, 44100u << 16);

  // A null container gives no settings and an empty compressor block.
  EXPECT_FALSE(ReadVideoSettings(nullptr));
  EXPECT_FALSE(ReadSoundSettings(nullptr));
  EXPECT_TRUE(ReadSoundCompressorSettings(nullptr).empty());
}

TEST_F(SettingsContainers, MarkersAreNotSettings) {
  // Each marker type alone at the root makes the container a marker.
  for (const AtomType marker : {kNoCompressionMarker, kDeleteMarker}) {
    OwnedAtomContainer container = Empty();
    ASSERT_EQ(InsertChild(container.get(), kContainerRoot, marker, 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(IsMarkerContainer(container.get()));
  }
  // An empty container and a null one are not markers.
  EXPECT_FALSE(IsMarkerContainer(Empty().get()));
  EXPECT_FALSE(IsMarkerContainer(nullptr));
}

}  // namespace
}  // namespace tav::test
