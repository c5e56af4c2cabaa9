#include "platform/ui/ResourceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using tav::ui::kNoResourceFile;

// The tests live beside the program, so its resource file is beside them.
std::string ProgramResourceFile() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Tavrel.rcc").string();
}

void WriteFile(const QString& inPath, const QByteArray& inBytes) {
  QDir().mkpath(QFileInfo(inPath).path());
  QFile file(inPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(inBytes);
}

// A resource file made with Qt's own rcc from a folder of sources.
class ResourceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mFolder.isValid());
    const QString sources = mFolder.filePath("src");
    const QByteArray multibyte = QString(300, QChar(0x00E9)).toUtf8();  // 2 bytes each
    WriteFile(sources + "/strings/77.json",
              "[\"first\", \"" + QByteArray(300, 'x') + "\", \"" + multibyte + "\", 42, \"\\u00e9t\\u00e9\"]");
    WriteFile(sources + "/strings/78.json", "[\"unterminated");
    WriteFile(sources + "/strings/79.json", "{\"1\": \"not a list\"}");
    WriteFile(sources + "/layouts/9.json", "{\"panes\": []}");
    WriteFile(sources + "/vers/1.json",
              "{\"major\": 12, \"minor\": 3, \"bugfix\": 4, \"stage\": \"beta\", \"prerelease\": 2,"
              " \"region\": 258, \"short\": \"12.3.4b2\", \"long\": \"Twelve\"}");
    WriteFile(sources + "/vers/2.json", "{\"major\": 1, \"minor\": 10, \"bugfix\": 0, \"stage\": \"final\","
                                        " \"prerelease\": 0, \"region\": 0, \"short\": \"1\", \"long\": \"1\"}");
    QDir().mkpath(sources + "/pictures");
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(picture.save(sources + "/pictures/2003.png"));
    WriteFile(sources + "/pictures/2004.png", "not a png");

    QByteArray qrc = "<RCC><qresource prefix=\"/\">";
    for (const char* name : {"strings/77.json", "strings/78.json", "strings/79.json", "layouts/9.json",
                             "vers/1.json", "vers/2.json", "pictures/2003.png", "pictures/2004.png"}) {
      qrc += QByteArray("<file>") + name + "</file>";
    }
    qrc += "</qresource></RCC>";
    WriteFile(sources + "/fixture.qrc", qrc);
    mPath = mFolder.filePath("Fixture.rcc");
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
    ASSERT_EQ(QProcess::execute(rcc, {"--binary", "-o", mPath, sources + "/fixture.qrc"}), 0) << rcc.toStdString();
  }

  void TearDown() override {
    while (tav::ui::CurResFile() != kNoResourceFile) tav::ui::CloseResFile(tav::ui::CurResFile());
  }

  QTemporaryDir mFolder;
  QString mPath;
};

TEST_F(ResourceFileTest, OpenFailsWithMinusOne) {
  WriteFile(mFolder.filePath("Garbage.rcc"), "this is not a resource file");
  EXPECT_EQ(tav::ui::OpenResourceFileAt(mFolder.filePath("Missing.rcc").toStdString()), kNoResourceFile);
  EXPECT_EQ(tav::ui::OpenResourceFileAt(mFolder.filePath("Garbage.rcc").toStdString()), kNoResourceFile);
  EXPECT_EQ(tav::ui::OpenResourceFileAt(mFolder.path().toStdString()), kNoResourceFile);
  EXPECT_EQ(tav::ui::OpenResourceFileAt(""), kNoResourceFile);
  EXPECT_EQ(tav::ui::CurResFile(), kNoResourceFile);
}

TEST_F(ResourceFileTest, ProgramFSSpecOpensTheFileBesideIt) {
  const std::string program = mFolder.filePath("Fixture").toStdString();
  tav::FSSpec spec;
  spec.name[0] = static_cast<unsigned char>(program.size());
  std::copy(program.begin(), program.end(), spec.name + 1);
  const std::int16_t refNum = tav::ui::FSpOpenResFile(spec, 3);
  ASSERT_NE(refNum, kNoResourceFile);
  EXPECT_EQ(tav::ui::CurResFile(), refNum);
  EXPECT_EQ(tav::ui::GetIndString(77, 1), "first");

  spec.vRefNum = 1;
  EXPECT_EQ(tav::ui::FSpOpenResFile(spec, 3), kNoResourceFile);
  EXPECT_EQ(tav::ui::FSpOpenResFile(tav::FSSpec{}, 3), kNoResourceFile);
}

TEST_F(ResourceFileTest, StringItemsAreCountedStrings) {
  ASSERT_NE(tav::ui::OpenResourceFileAt(mPath.toStdString()), kNoResourceFile);
  struct Case {
    std::int16_t list;
    std::int16_t item;
    std::string expected;
  };
  const Case cases[] = {
      {77, 1, "first"},
      {77, 2, std::string(255, 'x')},           // cut to 255 bytes
      {77, 5, "\xC3\xA9t\xC3\xA9"},             // UTF-8 kept
      {77, 4, ""},                              // not text
      {77, 6, ""}, {77, 0, ""}, {77, -1, ""},   // no such item
      {78, 1, ""}, {79, 1, ""}, {80, 1, ""},    // damaged, not a list, missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << "/" << c.item);
    EXPECT_EQ(tav::ui::GetIndString(c.list, c.item), c.expected);
  }
  // Cutting never splits a character: 127 two-byte characters fit in 255 bytes.
  const std::string cut = tav::ui::GetIndString(77, 3);
  EXPECT_EQ(cut.size(), 254u);
  EXPECT_EQ(QString::fromUtf8(cut.data(), qsizetype(cut.size())), QString(127, QChar(0x00E9)));

  tav::Str255 counted;
  tav::ui::GetIndString(counted, 77, 2);
  EXPECT_EQ(counted[0], 255);
  EXPECT_EQ(counted[255], 'x');
  tav::ui::GetIndString(counted, 77, 6);
  EXPECT_EQ(counted[0], 0);
}

TEST_F(ResourceFileTest, PicturesLayoutsAndVersion) {
  ASSERT_NE(tav::ui::OpenResourceFileAt(mPath.toStdString()), kNoResourceFile);
  const QImage picture = tav::ui::GetPicture(2003);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(3, 2));
  EXPECT_EQ(picture.pixel(2, 1) & 0xFFFFFF, 0x0AC81Eu);
  EXPECT_TRUE(tav::ui::GetPicture(2004).isNull());
  EXPECT_TRUE(tav::ui::GetPicture(1).isNull());

  EXPECT_EQ(tav::ui::GetLayout(9), QByteArray("{\"panes\": []}"));
  EXPECT_TRUE(tav::ui::GetLayout(10).isEmpty());

  const QByteArray record = tav::ui::GetVersionRecord(1);
  const QByteArray expected = QByteArray("\x12\x34\x60\x02\x01\x02", 6) + char(8) + "12.3.4b2" + char(6) + "Twelve";
  EXPECT_EQ(record, expected);
  EXPECT_TRUE(tav::ui::GetVersionRecord(2).isEmpty());  // minor 10 does not fit a nibble
  EXPECT_TRUE(tav::ui::GetVersionRecord(3).isEmpty());
}

TEST_F(ResourceFileTest, CurrentFileFollowsUseAndClose) {
  const std::int16_t fixture = tav::ui::OpenResourceFileAt(mPath.toStdString());
  const std::int16_t program = tav::ui::OpenResourceFileAt(ProgramResourceFile());
  ASSERT_NE(fixture, kNoResourceFile);
  ASSERT_NE(program, kNoResourceFile);
  EXPECT_NE(fixture, program);
  EXPECT_EQ(tav::ui::OpenResourceFileAt(mPath.toStdString()), fixture);  // already open: same file

  tav::ui::UseResFile(program);
  EXPECT_EQ(tav::ui::GetIndString(77, 1), "");
  tav::ui::UseResFile(fixture);
  EXPECT_EQ(tav::ui::GetIndString(77, 1), "first");
  tav::ui::UseResFile(12345);  // unknown: nothing changes
  EXPECT_EQ(tav::ui::CurResFile(), fixture);

  tav::ui::CloseResFile(fixture);
  EXPECT_EQ(tav::ui::CurResFile(), program);
  EXPECT_EQ(tav::ui::GetIndString(77, 1), "");
  tav::ui::CloseResFile(program);
  EXPECT_EQ(tav::ui::CurResFile(), kNoResourceFile);
  EXPECT_EQ(tav::ui::GetIndString(1002, 1), "");
}

// The texts the program relies on are in the shipped file at the numbers it reads.
TEST(ProgramResources, ListsHoldEveryItemTheProgramReads) {
  ASSERT_NE(tav::ui::OpenResourceFileAt(ProgramResourceFile()), kNoResourceFile);
  struct Used {
    std::int16_t list;
    std::vector<std::int16_t> items;
  };
  const Used used[] = {
      {1000, {1, 3}},
      {1001, {1, 6, 7, 8, 9, 11, 12}},
      {1002, {1, 2, 3, 4, 19, 22, 24, 25, 26, 27, 28, 29, 30, 31}},
      {1003, {2}},
      {1100, {1, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}},
      {2000, {1, 3, 4}},
      {3000, {1, 2, 3, 4, 5, 8}},
      {4242, {7, 9, 10, 15}},
  };
  for (const Used& list : used) {
    for (std::int16_t item : list.items) {
      SCOPED_TRACE(testing::Message() << list.list << "/" << item);
      EXPECT_FALSE(tav::ui::GetIndString(list.list, item).empty());
    }
  }
  EXPECT_EQ(tav::ui::GetIndString(1001, 6), ".");
  EXPECT_EQ(tav::ui::GetIndString(1001, 7), "..");
  EXPECT_EQ(tav::ui::GetIndString(1001, 8), "/*");
  EXPECT_EQ(tav::ui::GetIndString(1003, 2), ".mov");
  EXPECT_NE(tav::ui::GetIndString(4242, 7).find("^0"), std::string::npos);
  EXPECT_NE(tav::ui::GetIndString(1100, 1).find("^0"), std::string::npos);
  // The file's name, then the reason.
  const std::string cannotOpen = tav::ui::GetIndString(1100, 37);
  EXPECT_NE(cannotOpen.find("^0", cannotOpen.find("^0") + 2), std::string::npos);
  const std::string deletePrompt = tav::ui::GetIndString(1001, 1);
  EXPECT_NE(deletePrompt.find("^0", deletePrompt.find("^0") + 2), std::string::npos);
  // Folder names are single path components.
  for (std::int16_t item : {1, 2, 3, 4}) EXPECT_EQ(tav::ui::GetIndString(1002, item).find('/'), std::string::npos);

  const QByteArray vers = tav::ui::GetVersionRecord(1);
  ASSERT_GT(vers.size(), 7);
  const int shortLength = std::uint8_t(vers[6]);
  EXPECT_EQ(vers.mid(7, shortLength), QByteArray("1.0"));
  tav::ui::CloseResFile(tav::ui::CurResFile());
}

}  // namespace
