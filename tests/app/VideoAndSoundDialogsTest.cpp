// The compression dialogs driven through the modal seam: a responder sets widgets by their
// object names and presses OK or Cancel; the containers that come back are read with the
// same reader the program uses.
#include "platform/ui/CompressionDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>

#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/SoundSettingsDialog.h"
#include "platform/ui/VideoCompressionDialog.h"
#include "tav/Errors.h"
#include "tests/support/ProgramApplication.h"

namespace {

using tav::FourCC;
using tav::OSType;
using tav::client::SoundSettingsRecord;
using tav::client::VideoSettingsRecord;

// Value the responder passes to EndSession to make the dialog behave as if Cancel were pressed;
// tests set it on mResponder.end, and the dialogs then return false.
constexpr std::int32_t kCancel = tav::ui::kSessionCancelMessage;

// Runs inFill on the session's window, then ends the session with inEnd.
class DialogResponder : public tav::ui::RecordingResponder {
 public:
  // Stands in for the real modal loop: the dialog is built and loaded before this runs, so fill
  // sees its initial state, can check it, and can change it before the session ends. The returned
  // value is whatever the session recorded after EndSession.
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    // Counts sessions so tests can prove that no dialog was shown at all.
    ++sessions;
    // A null fill just accepts or cancels with the dialog's loaded values untouched.
    if (fill) fill(*ioSession.SessionWindow());
    ioSession.EndSession(end);
    return ioSession.SessionResult();
  }
  std::function<void(QWidget&)> fill;
  // OK by default; tests that cancel overwrite it, and each fixture test gets a fresh responder.
  std::int32_t end = tav::ui::kDialogOkMessage;
  int sessions = 0;
};

// Finds a widget by object name anywhere under the window. It returns a reference, so a gtest
// ASSERT cannot be used here; a missing widget throws instead of letting a null pointer be
// dereferenced.
template <class T>
T& Child(QWidget& inWindow, const char* inName) {
  T* child = inWindow.findChild<T*>(QString::fromLatin1(inName));
  if (!child) throw std::runtime_error(std::string("no widget ") + inName);
  return *child;
}

// Selects the item whose user data equals inData rather than the item at an index, so the cases do
// not depend on the order in which the dialog lists its items. It throws when no item carries that
// data.
void Choose(QWidget& inWindow, const char* inName, const QVariant& inData) {
  auto& combo = Child<QComboBox>(inWindow, inName);
  const int index = combo.findData(inData);
  if (index < 0) throw std::runtime_error(std::string("no such item in ") + inName);
  combo.setCurrentIndex(index);
}

// Wraps a four-character code as an unsigned int, the form in which the compressor and format
// combo items are looked up and compared here.
QVariant TypeData(OSType inType) { return QVariant(uint(inType)); }

// A video setting as the bytes of its three records.
std::vector<unsigned char> RecordBytes(const std::optional<VideoSettingsRecord>& inRecord) {
  // An absent record gives an empty vector, so a failed read never compares equal to a real
  // setting.
  if (!inRecord) return {};
  std::vector<unsigned char> bytes;
  // The three encodings are concatenated in a fixed order, so two settings compare equal only if
  // every field of every record matches.
  const auto spatial = inRecord->spatial.Encode();
  const auto temporal = inRecord->temporal.Encode();
  const auto dataRate = inRecord->dataRate.Encode();
  bytes.insert(bytes.end(), spatial.begin(), spatial.end());
  bytes.insert(bytes.end(), temporal.begin(), temporal.end());
  bytes.insert(bytes.end(), dataRate.begin(), dataRate.end());
  return bytes;
}

// The preview after the dialog's pending update has run.
QString Settled(QWidget& inWindow, const char* inName) {
  // Without this pass the label could still hold the text from before the last control change.
  QCoreApplication::processEvents();
  return Child<QLabel>(inWindow, inName).text();
}

// "Compressed: 48.2 KB" -> about 49357; -1 when there is no size.
double BytesOf(const QString& inText) {
  // Expects exactly three words, label, number and unit; "Compressed: -" has two words and gives
  // -1.
  const QStringList words = inText.split(' ', Qt::SkipEmptyParts);
  if (words.size() != 3) return -1;
  bool ok = false;
  const double number = words[1].toDouble(&ok);
  if (!ok) return -1;
  // Units are binary: 48.2 KB is 48.2 × 1024 = 49356.8 bytes.
  if (words[2] == "KB") return number * 1024;
  if (words[2] == "MB") return number * 1024 * 1024;
  return words[2] == "bytes" ? number : -1;
}

// An atom container whose root holds a single child atom of type "NONE"; the marker test shows
// IsMarkerContainer recognises it and that both dialogs refuse it.
tav::OwnedAtomContainer MarkerContainer() {
  tav::AtomContainer container = nullptr;
  tav::NewAtomContainer(&container);
  tav::InsertChild(container, tav::kContainerRoot, FourCC("NONE"), 1, 0, 0, nullptr, nullptr);
  return tav::OwnedAtomContainer(container);
}

// A test picture whose left half is red and right half blue, with some detail in it so that
// the quality shows in the compressed size.
tav::OwnedGWorld MakeTestPicture(int inWidth, int inHeight) {
  tav::OwnedGWorld picture;
  // Rect fields in the order top, left, bottom, right, so the picture is inWidth × inHeight.
  const tav::Rect bounds{0, 0, std::int16_t(inHeight), std::int16_t(inWidth)};
  // On failure the empty picture is returned, and the callers assert on it.
  if (tav::NewGWorld(picture.out(), 24, &bounds, 0) != 0) return picture;
  auto* rows = reinterpret_cast<std::uint8_t*>(tav::GetPixBaseAddr(picture.get()));
  const std::int32_t rowBytes = tav::GetPixRowBytes(picture.get());
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      // Three bytes per pixel, with rows stepped by rowBytes, which may be larger than inWidth ×
      // 3.
      std::uint8_t* pixel = rows + y * rowBytes + x * 3;
      // detail is in 0..63, so 190 + detail is at most 253 and never wraps. The XOR pattern varies
      // from pixel to pixel so that a lower quality really loses information.
      const std::uint8_t detail = std::uint8_t(((x * 7) ^ (y * 13)) & 0x3F);
      const bool left = x < inWidth / 2;
      // The first byte is high on the left half and the third byte is high on the right half; the
      // preview test reads these back as red on the left and blue on the right.
      pixel[0] = left ? std::uint8_t(190 + detail) : detail;
      pixel[1] = detail;
      pixel[2] = left ? detail : std::uint8_t(190 + detail);
    }
  }
  return picture;
}

class CompressionDialogsTest : public testing::Test {
 protected:
  // The binding is initialised once for the whole suite; every test here needs the installed
  // compressors.
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
  }
  // Terminating here is what leaves the binding unbound for CompressionDialogsUnboundTest.
  static void TearDownTestSuite() { tav::client::PlatformBinding::Terminate(); }

  DialogResponder mResponder;
  // Declared after mResponder, so the responder exists before it is installed and outlives the
  // installation.
  tav::ui::StModalResponder mInstalled{mResponder};
};

// ---- video ----

struct VideoCase {
  const char* label;
  OSType type;
  // 40 selects the grey item, as the depth check in VideoControlsFollowWhatTheCompressorCanDo
  // shows.
  int depth;  // 0: leave the dialog's choice
  int spatial;
  int temporal;
  QString frameRate;  // typed or an item's text
  int keyFrame;
  // Kilobits per second as shown in the box; the expected bytes per second are kbits × 1000 / 8,
  // for example 2000 gives 250000.
  int kbits;
  // what the container must hold
  std::int16_t wantDepth;
  int wantSpatial;
  // 16.16 fixed point: typed "12.5" is 12.5 × 65536 = 819200; "As the source" and text that is not
  // a rate give 0.
  tav::Fixed wantFrameRate;
  std::int32_t wantDataRate;  // bytes per second
};

TEST_F(CompressionDialogsTest, VideoControlsMakeExactlyTheirSetting) {
  // For the "29.97" item, 1964116 equals 30000/1001 × 65536 rounded, not 29.97 × 65536 (about
  // 1964114). The PNG row expects spatial 0x400 although 0x100 was set, because the slider of a
  // single-quality compressor cannot move.
  const VideoCase cases[] = {
      {"H.264", FourCC("avc1"), 0, 0x300, 0x200, "25", 50, 2000, 24, 0x300, 25 << 16, 250000},
      // ProRes has no data rate: the box's value is not stored.
      {"ProRes 422", FourCC("apcn"), 0, 0x200, 0x200, "As the source", 0, 2000, 24, 0x200, 0, 0},
      {"JPEG typed rate", FourCC("jpeg"), 0, 0x100, 0x300, "12.5", 0, 0, 24, 0x100, 819200, 0},
      // Text that is no rate leaves the rate as it was.
      {"JPEG no rate", FourCC("jpeg"), 0, 0x200, 0x200, "fast", 0, 0, 24, 0x200, 0, 0},
      {"NTSC item", FourCC("mp4v"), 0, 0x280, 0x180, "29.97", 15, 64, 24, 0x280, 1964116, 8000},
      // One quality: the slider stays where the compressor puts it.
      {"PNG greys", FourCC("png "), 40, 0x100, 0x200, "30", 0, 0, 40, 0x400, 30 << 16, 0},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Captures c by reference; the lambda is only called inside the Request call of this same
    // iteration, so the reference is still valid then.
    mResponder.fill = [&](QWidget& inWindow) {
      Choose(inWindow, "compressor", TypeData(c.type));
      // An int converts to a QVariant and is matched against the depth items' data.
      if (c.depth) Choose(inWindow, "depth", c.depth);
      Child<QSlider>(inWindow, "spatialQuality").setValue(c.spatial);
      Child<QSlider>(inWindow, "temporalQuality").setValue(c.temporal);
      Child<QComboBox>(inWindow, "frameRate").setEditText(c.frameRate);
      Child<QSpinBox>(inWindow, "keyFrameEvery").setValue(c.keyFrame);
      Child<QSpinBox>(inWindow, "dataRate").setValue(c.kbits);
    };
    // Starting empty makes the dialog open with its defaults before fill changes them.
    tav::OwnedAtomContainer settings;
    ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
    const auto read = tav::client::ReadVideoSettings(settings.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->spatial.codecType, c.type);
    EXPECT_EQ(read->spatial.depth, c.wantDepth);
    EXPECT_EQ(read->spatial.spatialQuality, c.wantSpatial);
    // Temporal quality and key-frame rate are expected unchanged in every row, including
    // compressors whose temporal controls may be disabled.
    EXPECT_EQ(read->temporal.temporalQuality, c.temporal);
    EXPECT_EQ(read->temporal.frameRate, c.wantFrameRate);
    EXPECT_EQ(read->temporal.keyFrameRate, c.keyFrame);
    EXPECT_EQ(read->dataRate.dataRate, c.wantDataRate);
  }
}

TEST_F(CompressionDialogsTest, VideoDefaultsAreHighQualityH264AsTheSource) {
  // No fill is set, so the fixture's fresh responder presses OK on the untouched defaults.
  tav::OwnedAtomContainer settings;
  ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
  const auto read = tav::client::ReadVideoSettings(settings.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->spatial.codecType, FourCC("avc1"));
  EXPECT_EQ(read->spatial.spatialQuality, 0x300);
  EXPECT_EQ(read->temporal.frameRate, 0);
  EXPECT_EQ(read->temporal.keyFrameRate, 0);
  EXPECT_EQ(read->dataRate.dataRate, 0);
}

TEST_F(CompressionDialogsTest, VideoSettingLoadsIntoEveryControlAndComesBackUnchanged) {
  VideoSettingsRecord given;
  given.spatial = {FourCC("mp4v"), 0, 24, 0x280};
  given.temporal = {0x180, 15 << 16, 30};
  // A data rate of 125000 bytes per second appears in the box as 1000 kbit/s (125000 × 8 / 1000).
  // The 66 equals 1000 × 65536 / (15 << 16) truncated.
  given.dataRate = {125000, 66, 0x100, 0x80};
  // The untouched copy; only settings is passed to the dialog and may be replaced.
  const tav::OwnedAtomContainer original = tav::client::MakeVideoSettingsContainer(given);
  tav::OwnedAtomContainer settings = tav::client::MakeVideoSettingsContainer(given);
  mResponder.fill = [&](QWidget& inWindow) {
    EXPECT_EQ(Child<QComboBox>(inWindow, "compressor").currentData(), TypeData(FourCC("mp4v")));
    EXPECT_EQ(Child<QComboBox>(inWindow, "depth").currentData().toInt(), 24);
    EXPECT_EQ(Child<QSlider>(inWindow, "spatialQuality").value(), 0x280);
    EXPECT_EQ(Child<QSlider>(inWindow, "temporalQuality").value(), 0x180);
    EXPECT_EQ(Child<QComboBox>(inWindow, "frameRate").currentText(), "15");
    EXPECT_EQ(Child<QSpinBox>(inWindow, "keyFrameEvery").value(), 30);
    EXPECT_EQ(Child<QSpinBox>(inWindow, "dataRate").value(), 1000);
  };
  ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
  EXPECT_EQ(RecordBytes(tav::client::ReadVideoSettings(settings.get())), RecordBytes(given));

  // An odd rate that is not in the list still comes back as it was.
  given.temporal.frameRate = 1000000;
  // The frame duration is kept consistent with the rate by the same formula: 65536000 / 1000000
  // truncates to 65.
  given.dataRate.frameDuration = std::int32_t(1000LL * 65536 / 1000000);
  settings = tav::client::MakeVideoSettingsContainer(given);
  // OK without touching anything: the record must pass through the dialog with every byte
  // unchanged.
  mResponder.fill = nullptr;
  ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
  EXPECT_EQ(RecordBytes(tav::client::ReadVideoSettings(settings.get())), RecordBytes(given));
}

TEST_F(CompressionDialogsTest, VideoCompressorNotInstalledFallsBackToTheDefault) {
  VideoSettingsRecord given;
  given.spatial = {FourCC("zzzz"), 0, 24, 0x200};
  tav::OwnedAtomContainer settings = tav::client::MakeVideoSettingsContainer(given);
  ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
  // The read result is dereferenced without a check; a fallback that produced no record would
  // crash this test instead of failing it.
  EXPECT_EQ(tav::client::ReadVideoSettings(settings.get())->spatial.codecType, FourCC("avc1"));
}

TEST_F(CompressionDialogsTest, VideoCancelLeavesTheContainer) {
  VideoSettingsRecord given;
  given.spatial = {FourCC("jpeg"), 0, 24, 0x200};
  tav::OwnedAtomContainer settings = tav::client::MakeVideoSettingsContainer(given);
  // Records the container pointer so the test can check that Cancel neither replaces the container
  // nor edits it.
  const tav::AtomContainer before = settings.get();
  mResponder.end = kCancel;
  // The controls are changed before cancelling, so an unchanged result shows the edits were thrown
  // away.
  mResponder.fill = [](QWidget& inWindow) {
    Choose(inWindow, "compressor", TypeData(FourCC("avc1")));
    Child<QSlider>(inWindow, "spatialQuality").setValue(0x100);
  };
  EXPECT_FALSE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
  EXPECT_EQ(settings.get(), before);
  EXPECT_EQ(RecordBytes(tav::client::ReadVideoSettings(settings.get())), RecordBytes(given));
}

TEST_F(CompressionDialogsTest, MarkerContainersAreRefusedWithoutADialog) {
  tav::OwnedAtomContainer video = MarkerContainer();
  EXPECT_FALSE(tav::ui::RequestVideoCompressionSettings(video, nullptr));
  tav::OwnedAtomContainer sound = MarkerContainer();
  // The vector must survive untouched when the request is refused, as the size check below
  // confirms.
  std::vector<std::uint8_t> own{1, 2};
  EXPECT_FALSE(tav::ui::RequestSoundCompressionSettings(sound, own));
  EXPECT_EQ(mResponder.sessions, 0);
  EXPECT_TRUE(tav::client::IsMarkerContainer(video.get()));
  EXPECT_EQ(own.size(), 2u);
}

TEST_F(CompressionDialogsTest, VideoControlsFollowWhatTheCompressorCanDo) {
  // Each compressor the dialog offers, with its capability info; the lambda then checks the
  // controls against that info one compressor at a time within a single session.
  const auto offered = tav::ui::OfferedCompressors();
  ASSERT_FALSE(offered.empty());
  mResponder.fill = [&](QWidget& inWindow) {
    for (const tav::ui::CompressorChoice& choice : offered) {
      SCOPED_TRACE(choice.name.toStdString());
      EXPECT_NE(choice.type, FourCC("rpza"));
      Choose(inWindow, "compressor", TypeData(choice.type));
      EXPECT_EQ(Child<QSpinBox>(inWindow, "dataRate").isEnabled(), choice.info.dataRate);
      EXPECT_EQ(Child<QSlider>(inWindow, "temporalQuality").isEnabled(), choice.info.temporal);
      EXPECT_EQ(Child<QSpinBox>(inWindow, "keyFrameEvery").isEnabled(), choice.info.temporal);
      const auto& spatial = Child<QSlider>(inWindow, "spatialQuality");
      // A compressor with a real quality range gets a slider over exactly that range. Otherwise
      // the slider is pinned to the single value and disabled, which is how the PNG case above
      // ends at 0x400.
      if (choice.info.maxQuality > choice.info.minQuality) {
        EXPECT_EQ(spatial.minimum(), choice.info.minQuality);
        EXPECT_EQ(spatial.maximum(), choice.info.maxQuality);
        EXPECT_TRUE(spatial.isEnabled());
      } else {
        EXPECT_EQ(spatial.value(), choice.info.minQuality);
        EXPECT_FALSE(spatial.isEnabled());
      }
      const auto& depth = Child<QComboBox>(inWindow, "depth");
      for (int i = 0; i < depth.count(); ++i) {
        const int bits = depth.itemData(i).toInt();
        // 40 stands for the grey item and is checked against the grey flag; every other item must
        // be a depth set in the compressor's depth mask.
        EXPECT_TRUE(bits == 40 ? choice.info.grey : (choice.info.depths & tav::CodecDepthBit(bits)) != 0) << bits;
      }
    }
    // Two compressors named: one without a data rate, one with.
    Choose(inWindow, "compressor", TypeData(FourCC("jpeg")));
    EXPECT_FALSE(Child<QSpinBox>(inWindow, "dataRate").isEnabled());
    Choose(inWindow, "compressor", TypeData(FourCC("avc1")));
    EXPECT_TRUE(Child<QSpinBox>(inWindow, "dataRate").isEnabled());
  };
  tav::OwnedAtomContainer settings;
  EXPECT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, nullptr));
}

TEST_F(CompressionDialogsTest, PreviewShowsTheCompressedPictureAndItsSize) {
  // Passing a picture is what makes the dialog compress a preview; the other tests pass nullptr.
  tav::OwnedGWorld picture = MakeTestPicture(320, 180);
  ASSERT_TRUE(picture);
  mResponder.fill = [&](QWidget& inWindow) {
    // Compressions() is only on the concrete dialog class, so the cast must succeed for the
    // counting checks below.
    auto* dialog = dynamic_cast<tav::ui::VideoCompressionDialog*>(&inWindow);
    ASSERT_NE(dialog, nullptr);
    Choose(inWindow, "compressor", TypeData(FourCC("jpeg")));
    Child<QSlider>(inWindow, "spatialQuality").setValue(0x380);
    const double high = BytesOf(Settled(inWindow, "compressedSize"));
    Child<QSlider>(inWindow, "spatialQuality").setValue(0x80);
    const double low = BytesOf(Settled(inWindow, "compressedSize"));
    EXPECT_GT(low, 0);
    // The detail pattern in the test picture makes 0x380 give at least 1.5 times the bytes of
    // 0x80.
    EXPECT_GT(high, low * 1.5);

    // What is shown is the decompressed picture, fitted: red on the left, blue on the right.
    const QPixmap shown = Child<QLabel>(inWindow, "preview").pixmap();
    ASSERT_FALSE(shown.isNull());
    // The 320×180 picture is shown at its own size, so the sample points (40, 90) and (280, 90)
    // fall well inside the red and blue halves.
    EXPECT_EQ(shown.size(), QSize(320, 180));
    const QImage image = shown.toImage();
    const QColor left = image.pixelColor(40, 90);
    const QColor right = image.pixelColor(280, 90);
    EXPECT_GT(left.red(), left.blue() + 80);
    EXPECT_GT(right.blue(), right.red() + 80);

    // Values seen before are not compressed again; changes in one pass are compressed once.
    const int compressions = dialog->Compressions();
    // 0x380 was already compressed above, so the count must not change.
    Child<QSlider>(inWindow, "spatialQuality").setValue(0x380);
    Settled(inWindow, "compressedSize");
    EXPECT_EQ(dialog->Compressions(), compressions);
    // Seventeen values (0x100 to 0x200 in steps of 0x10) are set without processing events between
    // them; only one compression may follow once events are processed.
    for (int quality = 0x100; quality <= 0x200; quality += 0x10) Child<QSlider>(inWindow, "spatialQuality").setValue(quality);
    Settled(inWindow, "compressedSize");
    EXPECT_EQ(dialog->Compressions(), compressions + 1);
  };
  tav::OwnedAtomContainer settings;
  EXPECT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, picture.get()));
}

TEST_F(CompressionDialogsTest, PreviewSaysSoWhenTheCompressorRefusesThePicture) {
  tav::OwnedGWorld picture = MakeTestPicture(320, 180);
  mResponder.fill = [&](QWidget& inWindow) {
    Choose(inWindow, "compressor", TypeData(FourCC("dvc ")));  // 720 x 480 only
    // The size label for a refused picture has no number, so BytesOf would give -1 for it.
    EXPECT_EQ(Settled(inWindow, "compressedSize"), "Compressed: -");
    EXPECT_TRUE(Child<QLabel>(inWindow, "preview").pixmap().isNull());
    EXPECT_TRUE(Child<QLabel>(inWindow, "preview").text().contains("cannot take a 320 × 180 picture"));
    // Switching to a compressor that accepts the picture must bring a real size back.
    Choose(inWindow, "compressor", TypeData(FourCC("png ")));
    EXPECT_GT(BytesOf(Settled(inWindow, "compressedSize")), 0);
  };
  tav::OwnedAtomContainer settings;
  EXPECT_TRUE(tav::ui::RequestVideoCompressionSettings(settings, picture.get()));
}

// ---- sound ----

struct SoundCase {
  const char* label;
  OSType type;
  // Rate in Hz; the container holds it as 16.16, so the expected value is rate << 16.
  int rate;
  int channels;
  int sampleSize;
};

TEST_F(CompressionDialogsTest, SoundControlsMakeExactlyTheirSetting) {
  const SoundCase cases[] = {
      {"16-bit big-endian", FourCC("twos"), 44100, 2, 16}, {"mu-law mono", FourCC("ulaw"), 8000, 1, 16},
      {"uncompressed 24", FourCC("NONE"), 48000, 2, 24},  {"ALAC 24", FourCC("alac"), 44100, 2, 24},
      {"AAC mono", FourCC("mp4a"), 32000, 1, 16},         {"8-bit twos", FourCC("twos"), 22050, 1, 8},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    mResponder.fill = [&](QWidget& inWindow) {
      Choose(inWindow, "format", TypeData(c.type));
      Choose(inWindow, "rate", c.rate);
      Choose(inWindow, "channels", c.channels);
      Choose(inWindow, "sampleSize", c.sampleSize);
    };
    tav::OwnedAtomContainer settings;
    // Starts empty; on OK it receives whatever compressor-specific block the dialog holds.
    std::vector<std::uint8_t> own;
    ASSERT_TRUE(tav::ui::RequestSoundCompressionSettings(settings, own));
    const auto read = tav::client::ReadSoundSettings(settings.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sound.compressionType, c.type);
    EXPECT_EQ(read->sound.sampleRate, std::uint32_t(c.rate) << 16);
    EXPECT_EQ(read->sound.channelCount, c.channels);
    EXPECT_EQ(read->sound.sampleSize, c.sampleSize);
  }
}

TEST_F(CompressionDialogsTest, SoundDefaultsToAacWhenInstalled) {
  tav::OwnedAtomContainer settings;
  std::vector<std::uint8_t> own;
  ASSERT_TRUE(tav::ui::RequestSoundCompressionSettings(settings, own));
  const auto read = tav::client::ReadSoundSettings(settings.get());
  ASSERT_TRUE(read);
  tav::SoundCompressorInfo aac;
  // The expected defaults depend on whether "aac " is installed on the machine running the test: a
  // return of 0 means it was found, and that compressor's own type is expected.
  if (tav::FindSoundCompressor(FourCC("aac "), &aac) == 0) {
    EXPECT_EQ(read->sound.compressionType, aac.type);
    EXPECT_EQ(read->sound.sampleRate, 48000u << 16);
  } else {
    EXPECT_EQ(read->sound.compressionType, FourCC("twos"));
    EXPECT_EQ(read->sound.sampleRate, 44100u << 16);
  }
  EXPECT_EQ(read->sound.channelCount, 2);
  EXPECT_EQ(read->sound.sampleSize, 16);
}

TEST_F(CompressionDialogsTest, SoundSettingLoadsAndOnlyCombinationsTheCompressorTakesAreShown) {
  SoundSettingsRecord given;
  // The rate is stored as 22050 << 16; the dialog must show it as 22050.
  given.sound = {FourCC("twos"), 22050u << 16, 1, 8};
  tav::OwnedAtomContainer settings = tav::client::MakeSoundSettingsContainer(given);
  mResponder.fill = [&](QWidget& inWindow) {
    EXPECT_EQ(Child<QComboBox>(inWindow, "format").currentData(), TypeData(FourCC("twos")));
    EXPECT_EQ(Child<QComboBox>(inWindow, "rate").currentData().toInt(), 22050);
    EXPECT_EQ(Child<QComboBox>(inWindow, "channels").currentData().toInt(), 1);
    EXPECT_EQ(Child<QComboBox>(inWindow, "sampleSize").currentData().toInt(), 8);

    // Every value of every control of every format, one after another: what the controls
    // show is always a combination the compressor takes, and no rate overflows 16.16.
    auto& format = Child<QComboBox>(inWindow, "format");
    for (int f = 0; f < format.count(); ++f) {
      // Changing the format may rebuild the rate, channel and sample-size lists, so the combos are
      // looked up again for each format.
      format.setCurrentIndex(f);
      const tav::OSType type = format.currentData().toUInt();
      SCOPED_TRACE(format.currentText().toStdString());
      for (const char* name : {"rate", "channels", "sampleSize"}) {
        auto& combo = Child<QComboBox>(inWindow, name);
        // A control with a single item is expected to be disabled.
        EXPECT_EQ(combo.isEnabled(), combo.count() > 1) << name;
        for (int i = 0; i < combo.count(); ++i) {
          // Setting one control may move the others to a combination the compressor takes, so all
          // three are read again after each change.
          combo.setCurrentIndex(i);
          const int rate = Child<QComboBox>(inWindow, "rate").currentData().toInt();
          // A rate over 65535 Hz would not fit the integer part of 16.16, and shifting it left by
          // 16 would lose bits.
          EXPECT_LE(rate, 65535);
          EXPECT_EQ(tav::CheckSoundSettings(type, std::uint32_t(rate) << 16,
                                            std::int16_t(Child<QComboBox>(inWindow, "channels").currentData().toInt()),
                                            std::int16_t(Child<QComboBox>(inWindow, "sampleSize").currentData().toInt())),
                    0)
              << name << " " << combo.currentText().toStdString();
        }
      }
    }
    // 16-bit stereo at 44.1 kHz, then a format with 24-bit samples only: the size follows.
    Choose(inWindow, "format", TypeData(FourCC("twos")));
    Choose(inWindow, "rate", 44100);
    Choose(inWindow, "channels", 2);
    Choose(inWindow, "sampleSize", 16);
    // in24 takes only 24-bit samples, so the sample size is forced to 24 while the rate and the
    // channel count stay as they were.
    Choose(inWindow, "format", TypeData(FourCC("in24")));
    EXPECT_EQ(Child<QComboBox>(inWindow, "sampleSize").currentData().toInt(), 24);
    EXPECT_EQ(Child<QComboBox>(inWindow, "rate").currentData().toInt(), 44100);
    EXPECT_EQ(Child<QComboBox>(inWindow, "channels").currentData().toInt(), 2);
    EXPECT_FALSE(Child<QComboBox>(inWindow, "sampleSize").isEnabled());
  };
  std::vector<std::uint8_t> own;
  ASSERT_TRUE(tav::ui::RequestSoundCompressionSettings(settings, own));
  const auto read = tav::client::ReadSoundSettings(settings.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sound.compressionType, FourCC("in24"));
  EXPECT_EQ(read->sound.sampleSize, 24);
}

TEST_F(CompressionDialogsTest, CompressorOwnSettingsStayWithTheirCompressorOnly) {
  SoundSettingsRecord given;
  given.sound = {FourCC("ima4"), 44100u << 16, 2, 16};
  // The block stands in for compressor-specific settings; its contents are never interpreted here.
  const std::vector<std::uint8_t> block{0xCA, 0xFE, 0x00, 0x01};
  struct Case {
    const char* label;
    OSType choose;  // 0: leave the format
    std::int32_t end;
    bool kept;
  };
  for (const Case& c : {Case{"format kept", 0, tav::ui::kDialogOkMessage, true},
                        Case{"format changed", FourCC("twos"), tav::ui::kDialogOkMessage, false},
                        Case{"changed, then cancelled", FourCC("twos"), kCancel, true}}) {
    SCOPED_TRACE(c.label);
    tav::OwnedAtomContainer settings = tav::client::MakeSoundSettingsContainer(given);
    // Reset for each case, because an earlier case may have cleared it.
    std::vector<std::uint8_t> own = block;
    mResponder.end = c.end;
    mResponder.fill = [&](QWidget& inWindow) {
      if (c.choose) Choose(inWindow, "format", TypeData(c.choose));
    };
    EXPECT_EQ(tav::ui::RequestSoundCompressionSettings(settings, own), c.end == tav::ui::kDialogOkMessage);
    // The block survives an OK with the same format and any Cancel, but an OK after a format
    // change clears it.
    EXPECT_EQ(own, c.kept ? block : std::vector<std::uint8_t>{});
  }
}

// Not part of the fixture, so no binding is set up; this relies on the suite teardown having run
// Terminate before it.
TEST(CompressionDialogsUnboundTest, WithoutTheMediaLibraryNothingIsShownOrAnswered) {
  tav::test::EnsureProgramApplication();
  ASSERT_FALSE(tav::client::PlatformBinding::IsBound());
  DialogResponder responder;
  tav::ui::StModalResponder installed(responder);
  tav::OwnedAtomContainer video;
  EXPECT_FALSE(tav::ui::RequestVideoCompressionSettings(video, nullptr));
  tav::OwnedAtomContainer sound;
  std::vector<std::uint8_t> own;
  EXPECT_FALSE(tav::ui::RequestSoundCompressionSettings(sound, own));
  EXPECT_EQ(responder.sessions, 0);
  // Both containers stay empty: the refusal allocates nothing.
  EXPECT_FALSE(video);
  EXPECT_FALSE(sound);
}

TEST(SoundFormatOptionsTest, NearestKeepsTheChangedValueAndMovesTheOthers) {
  tav::SoundCompressorInfo ulaw;
  // This test binds the platform itself, because it is outside the fixture, and unbinds it at the
  // end.
  ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
  ASSERT_EQ(tav::FindSoundCompressor(FourCC("ulaw"), &ulaw), 0);
  const tav::ui::SoundFormatOptions options(ulaw);
  EXPECT_EQ(options.Rates().back(), 48000);
  // 96 kHz 24-bit stereo asked of mu-law: the nearest it takes.
  EXPECT_EQ(options.Nearest({96000, 2, 24}), (tav::ui::SoundChoice{48000, 2, 16}));
  // Keep::Channels holds the channel count the user just changed, here 1, and fits the other
  // values around it.
  EXPECT_EQ(options.Nearest({44100, 1, 16}, tav::ui::SoundFormatOptions::Keep::Channels),
            (tav::ui::SoundChoice{44100, 1, 16}));
  tav::client::PlatformBinding::Terminate();
}

}  // namespace
