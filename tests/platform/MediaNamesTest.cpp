// Facts the media library keeps in one place: the file names movie and image operations
// take from an FSSpec, and the decoder configuration read out of an 'esds' extension.
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/media/Esds.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

using media::DecoderConfigOfEsds;

struct NamedOperation {
  const char* name;
  std::function<OSErr(const FSSpec&)> call;
};

// A name with a NUL in it would name another, shorter path to the system; every operation
// that takes a file refuses it instead of creating, opening or removing that other file.
TEST(MediaFileNames, ANameWithANulIsRefusedByEveryOperation) {
  InitializeLibraryOnce();
  const std::string folder = FreshFolder("media-names");
  const std::string shortened = folder + "/victim";
  const FSSpec spec = SpecOf(shortened + std::string(1, '\0') + ".mov");
  const std::vector<NamedOperation> operations = {
      {"CreateMovieFile",
       [](const FSSpec& inSpec) {
         OwnedMovieFile file;
         OwnedMovie movie;
         return media::CreateMovieFile(&inSpec, 0, 0, kCreateMovieFileDeleteCurFile, file.out(), movie.out());
       }},
      {"OpenMovieFile",
       [](const FSSpec& inSpec) {
         OwnedMovieFile file;
         return media::OpenMovieFile(&inSpec, file.out(), 1);
       }},
      {"DeleteMovieFile", [](const FSSpec& inSpec) { return media::DeleteMovieFile(&inSpec); }},
      {"GetGraphicsImporterForFile",
       [](const FSSpec& inSpec) {
         OwnedImporter importer;
         return media::GetGraphicsImporterForFile(&inSpec, importer.out());
       }},
  };
  for (const NamedOperation& operation : operations) {
    SCOPED_TRACE(operation.name);
    // The shortened path holds a file that must survive and must not be read as the named one.
    ASSERT_EQ(WriteImage(shortened, 8, 8, "png", [](int, int) { return Rgba{1, 2, 3, 255}; }), "");
    const auto before = ReadFileBytes(shortened);
    EXPECT_EQ(operation.call(spec), err::kBadName);
    EXPECT_EQ(ReadFileBytes(shortened), before);
  }
  // Nothing named and an empty name are refused too.
  EXPECT_EQ(operations[0].call(FSSpec{}), err::kBadName);
  EXPECT_EQ(media::DeleteMovieFile(nullptr), err::kParamError);
}

std::vector<std::uint8_t> Descriptor(std::uint8_t inTag, const std::vector<std::uint8_t>& inBody) {
  std::vector<std::uint8_t> bytes{inTag, 0x80, 0x80, 0x80, std::uint8_t(inBody.size())};
  bytes.insert(bytes.end(), inBody.begin(), inBody.end());
  return bytes;
}

std::vector<std::uint8_t> Esds(std::uint8_t inFlags, const std::vector<std::uint8_t>& inOptional,
                               const std::vector<std::uint8_t>& inConfig) {
  std::vector<std::uint8_t> decoderConfig{0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto specific = Descriptor(0x05, inConfig);
  decoderConfig.insert(decoderConfig.end(), specific.begin(), specific.end());
  std::vector<std::uint8_t> es{0, 1, inFlags};
  es.insert(es.end(), inOptional.begin(), inOptional.end());
  const auto config = Descriptor(0x04, decoderConfig);
  es.insert(es.end(), config.begin(), config.end());
  const auto sl = Descriptor(0x06, {0x02});
  es.insert(es.end(), sl.begin(), sl.end());
  std::vector<std::uint8_t> esds{0, 0, 0, 0};
  const auto outer = Descriptor(0x03, es);
  esds.insert(esds.end(), outer.begin(), outer.end());
  return esds;
}

TEST(EsdsReader, FindsTheConfigurationPastOptionalFields) {
  const std::vector<std::uint8_t> config{0x12, 0x10, 0x56, 0xE5};
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::vector<std::uint8_t> optional;
  };
  for (const Case& shape : {Case{"plain", 0, {}}, Case{"depends", 0x80, {0, 2}}, Case{"url", 0x40, {3, 'a', 'b', 'c'}},
                            Case{"all", 0xE0, {0, 2, 1, 'x', 0, 3}}}) {
    SCOPED_TRACE(shape.name);
    const auto bytes = Esds(shape.flags, shape.optional, config);
    const auto found = DecoderConfigOfEsds(bytes);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), config);
  }
}

// Every prefix of a good record and every record with one length raised stays inside the
// bytes it was given (run under the sanitizers, an overrun is a failure, not a quiet pass).
TEST(EsdsReader, DamagedRecordsGiveNothingAndReadNoFurther) {
  const auto good = Esds(0x40, {1, 'u'}, {1, 2, 3, 4, 5});
  ASSERT_TRUE(DecoderConfigOfEsds(good).has_value());
  for (std::size_t length = 0; length < good.size(); ++length) {
    const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + std::ptrdiff_t(length));
    EXPECT_FALSE(DecoderConfigOfEsds(prefix).has_value()) << "prefix of " << length;
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::vector<std::uint8_t> damaged = good;
    damaged[at] = 0xFF;
    const auto found = DecoderConfigOfEsds(damaged);
    if (found) {
      EXPECT_GE(found->data(), damaged.data());
      EXPECT_LE(found->data() + found->size(), damaged.data() + damaged.size());
    }
  }
  EXPECT_FALSE(DecoderConfigOfEsds(std::vector<std::uint8_t>{0, 0, 0, 0, 0x04, 0}).has_value());
}

}  // namespace
}  // namespace tav::test
