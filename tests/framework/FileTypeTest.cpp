#include "framework/core/UFileTypeTranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tav/Types.h"

namespace {

using tav::FourCC;

struct Registration {
  tav::OSType type;
  const char* extension;
  const char* description;
};

// What start-up registers, in its order.
const Registration kStartUp[] = {
    {FourCC("QTfx"), "QTfx", "Effect Settings"},  {FourCC("QTcd"), "QTcd", "Video Settings"},
    {FourCC("QTac"), "QTac", "Audio Settings"},   {FourCC("DExe"), "exe", "Droplets"},
    {FourCC("MooV"), "mov", "QuickTime Movies"},  {FourCC("AllI"), "AllI", "All Images"},
};

class FileTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Registration& r : kStartUp) ASSERT_TRUE(UFileTypeTranslator::RegisterFileType(r.type, r.extension, r.description));
  }
};

TEST_F(FileTypes, ListsTheEntriesInRegistrationOrderWithLowerCasedExtensions) {
  std::vector<UFileTypeTranslator::FileMatchInfo> startUp;
  for (const auto& entry : UFileTypeTranslator::GetEntries()) {
    const bool known = std::any_of(std::begin(kStartUp), std::end(kStartUp),
                                   [&](const Registration& r) { return r.type == entry.fileType; });
    if (known) startUp.push_back(entry);
  }
  ASSERT_EQ(startUp.size(), std::size(kStartUp)) << "registering again replaces, never duplicates";
  const char* lowered[] = {"qtfx", "qtcd", "qtac", "exe", "mov", "alli"};
  for (std::size_t i = 0; i < startUp.size(); ++i) {
    SCOPED_TRACE(kStartUp[i].description);
    EXPECT_EQ(startUp[i].fileType, kStartUp[i].type);
    EXPECT_EQ(startUp[i].extension, lowered[i]);
    EXPECT_EQ(startUp[i].description[0], std::string(kStartUp[i].description).size()) << "length-prefixed";
    EXPECT_EQ(startUp[i].DescriptionText(), kStartUp[i].description);
  }
}

TEST_F(FileTypes, FindsTheTypeFromTheExtensionIgnoringCase) {
  struct Case {
    const char* name;
    std::optional<tav::OSType> type;
  };
  const Case cases[] = {
      {"clip.mov", FourCC("MooV")},
      {"Clip.MOV", FourCC("MooV")},
      {"/home/me/take.2/Clip.Mov", FourCC("MooV")},
      {"backup.tar.mov", FourCC("MooV")},
      {"My Droplet.EXE", FourCC("DExe")},
      {"Sorenson.qtcd", FourCC("QTcd")},
      {"IMA 4-1.QTac", FourCC("QTac")},
      {"Blur.QTFX", FourCC("QTfx")},
      {"poster.AllI", FourCC("AllI")},
      {"clip.mov.txt", std::nullopt},
      {"clip", std::nullopt},
      {"clip.", std::nullopt},
      {".mov", std::nullopt},
      {"take.mov/clip", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UFileTypeTranslator::FindFileType(c.name), c.type);
  }
}

TEST_F(FileTypes, FindsTheExtensionAndEntryOfAType) {
  EXPECT_EQ(UFileTypeTranslator::FindExtension(FourCC("DExe")), "exe");
  EXPECT_EQ(UFileTypeTranslator::FindExtension(FourCC("QTcd")), "qtcd");
  EXPECT_EQ(UFileTypeTranslator::FindExtension(FourCC("PICT")), std::nullopt);
  const auto movies = UFileTypeTranslator::FindEntry(FourCC("MooV"));
  ASSERT_TRUE(movies.has_value());
  EXPECT_EQ(UFileTypeTranslator::DialogFilter(*movies), "QuickTime Movies (*.mov *.MOV)");
  EXPECT_FALSE(UFileTypeTranslator::FindEntry(FourCC("PICT")).has_value());
}

TEST_F(FileTypes, RefusesUnusableExtensionsAndReplacesARegisteredType) {
  const tav::OSType type = FourCC("TsT1");
  for (const char* bad : {"", ".txt", "a/b", "a.b", "a\tb"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UFileTypeTranslator::RegisterFileType(type, bad, "Bad"));
  }
  EXPECT_FALSE(UFileTypeTranslator::FindEntry(type).has_value());

  const unsigned char firstText[] = "\x05" "First";
  ASSERT_TRUE(UFileTypeTranslator::RegisterFileType(type, "TST", firstText));
  EXPECT_EQ(UFileTypeTranslator::FindEntry(type)->DescriptionText(), "First");
  const std::size_t count = UFileTypeTranslator::GetEntries().size();

  const std::string longText(300, 'x');
  ASSERT_TRUE(UFileTypeTranslator::RegisterFileType(type, "tst2", longText));
  EXPECT_EQ(UFileTypeTranslator::GetEntries().size(), count);
  EXPECT_EQ(UFileTypeTranslator::FindFileType("a.TST2"), type);
  EXPECT_EQ(UFileTypeTranslator::FindFileType("a.tst"), std::nullopt) << "the old extension is gone";
  EXPECT_EQ(UFileTypeTranslator::FindEntry(type)->DescriptionText(), std::string(255, 'x'));

  // A second type with an extension already taken: the first registered still wins.
  ASSERT_TRUE(UFileTypeTranslator::RegisterFileType(FourCC("TsT2"), "MOV", "Other movies"));
  EXPECT_EQ(UFileTypeTranslator::FindFileType("clip.mov"), FourCC("MooV"));
}

}  // namespace

namespace {

TEST_F(FileTypes, ATypeIsFoundByEveryExtensionAndKeepsItsSavingOne) {
  const tav::OSType movies = FourCC("MooV");
  for (const char* extension : {"mp4", "MKV", "avi", "mp4"}) {
    SCOPED_TRACE(extension);
    EXPECT_TRUE(UFileTypeTranslator::AddExtension(movies, extension));
  }
  EXPECT_FALSE(UFileTypeTranslator::AddExtension(movies, "a.b"));
  EXPECT_FALSE(UFileTypeTranslator::AddExtension(FourCC("PICT"), "pct")) << "no such type";

  for (const char* name : {"clip.mov", "clip.MP4", "/home/me/clip.mkv", "clip.Avi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UFileTypeTranslator::FindFileType(name), movies);
  }
  EXPECT_EQ(UFileTypeTranslator::FindExtension(movies), "mov") << "files are still saved as .mov";
  const auto entry = UFileTypeTranslator::FindEntry(movies);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->AllExtensions(), (std::vector<std::string>{"mov", "mp4", "mkv", "avi"})) << "each once, in order";
  EXPECT_EQ(UFileTypeTranslator::DialogFilter(*entry),
            "QuickTime Movies (*.mov *.MOV *.mp4 *.MP4 *.mkv *.MKV *.avi *.AVI)");

  // Another type's saving extension is not taken over by an added one.
  EXPECT_TRUE(UFileTypeTranslator::AddExtension(movies, "exe"));
  EXPECT_EQ(UFileTypeTranslator::FindFileType("Drop.exe"), FourCC("DExe"));

  // Registering the type again makes a new entry: the added extensions go with the old one.
  ASSERT_TRUE(UFileTypeTranslator::RegisterFileType(movies, "mov", "QuickTime Movies"));
  EXPECT_EQ(UFileTypeTranslator::FindFileType("clip.mp4"), std::nullopt);
}

}  // namespace
