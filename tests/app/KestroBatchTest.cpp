// The droplet batch: the request, the droplet file and its INI file, the output folders,
// and whole batches run by the real application, in this process and as the Tavrel
// program (alone and spread over processes by GNU parallel).
//
// Sorted after EntryPointTest on purpose: once a run in this process has loaded the media
// library it stays loaded, which the entry point's missing-library test must not meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/DropletBatch.h"
#include "app/EntryPoint.h"
#include "framework/core/UFileTypeTranslator.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/ConsoleResponder.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

#include <QCoreApplication>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tav::test::FreshFolder;
using tav::test::RunCommand;

// Folder of the running test executable, found through the /proc/self/exe link; the Tavrel program
// and Tavrel.rcc are looked for beside it.
fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Writes the bytes as the whole file, replacing any earlier content; a failure to open or write is
// not reported.
void WriteBytes(const fs::path& inPath, const std::vector<std::uint8_t>& inBytes) {
  std::ofstream(inPath, std::ios::binary).write(reinterpret_cast<const char*>(inBytes.data()),
                                               static_cast<std::streamsize>(inBytes.size()));
}

// A droplet file: a stand-in program image, the block, and the block's length (LE).
void WriteDroplet(const fs::path& inPath, const std::vector<std::uint8_t>& inBlock, std::uint32_t inLength) {
  // 300 filler bytes come first, so a length larger than block plus filler points before the
  // file's start. Example: a 7-byte block with length 7 gives a 311-byte file whose last 4 bytes
  // are 07 00 00 00.
  std::vector<std::uint8_t> bytes(300, 0x90);
  bytes.insert(bytes.end(), inBlock.begin(), inBlock.end());
  // Appends the length low byte first: shifts 0, 8, 16 and 24 turn 0x00000107 into the bytes 07 01
  // 00 00.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(inLength >> shift));
  WriteBytes(inPath, bytes);
}

// Writes CRLF line ends and one FilenameN key per map entry, in ascending key order, so a gap in
// the keys is written exactly as given.
void WriteIni(const fs::path& inPath, const std::map<int, std::string>& inFiles) {
  std::ofstream ini(inPath);
  ini << "[FileSection]\r\n";
  for (const auto& [n, file] : inFiles) ini << "Filename" << n << '=' << file << "\r\n";
}

// Builds the line a droplet hands the program: the keyword, a blank, then each path in double
// quotes; a double quote inside a path is not escaped.
std::string BatchLine(const fs::path& inDroplet, const fs::path& inIni) {
  return "BATCH \"" + inDroplet.string() + "\" \"" + inIni.string() + "\"";
}

// Wraps text in single quotes for /bin/sh and turns each embedded quote into '\''; for example
// it's becomes 'it'\''s'.
std::string Quoted(const std::string& inText) {
  std::string quoted = "'";
  for (char c : inText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A movie of a few coloured frames with a tone.
std::string WriteSource(const fs::path& inPath, std::uint8_t inShade) {
  // Every colour is built from the shade, so different shades give sources whose frames differ;
  // callers expect WriteMovie to answer an empty string on success.
  tav::test::MovieSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.colors = {{inShade, 20, 200}, {200, inShade, 20}, {20, 200, inShade}, {inShade, inShade, 0},
                 {0, inShade, inShade}, {inShade, 0, inShade}};
  spec.tone = true;
  return tav::test::WriteMovie(inPath.string(), spec);
}

// The settings a document with one JPEG setting over its whole time would put into a
// droplet. Made in a child process, so that this process's file types and binding stay as
// the other tests expect them.
std::vector<std::uint8_t> JpegDropletSettings(const fs::path& inFolder) {
  // The child writes the block to this file and exits, and the parent reads it back after waiting;
  // only the file and the exit status cross from child to parent.
  const fs::path blockFile = inFolder / "settings.block";
  const pid_t child = ::fork();
  // In the child, status stays 1 unless every step, from binding the platform to placing the
  // segment, succeeds.
  if (child == 0) {
    int status = 1;
    if (tav::client::PlatformBinding::Initialize(0) == 0 && tav::EnterMovies() == 0) {
      UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
      const fs::path source = inFolder / "template.mov";
      CKestroVideoDocModel model;
      // The template source uses shade 100; a non-zero answer from PlaceVideoSegment counts as
      // success here.
      if (WriteSource(source, 100).empty() && model.OpenSource(tav::test::SpecOf(source.string())) &&
          model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x300, 0), TimeRecord{0, 600}) != 0) {
        // The settings handle is owned until the end of this block; its size comes from the
        // handle, and its bytes are copied out through the dereferenced handle.
        const tav::OwnedHandle record(model.WriteSettings());
        const auto size = static_cast<std::size_t>(tav::GetHandleSize(record.get()));
        WriteBytes(blockFile, std::vector<std::uint8_t>(*record, *record + size));
        status = 0;
      }
    }
    // _Exit skips atexit handlers and static destructors, so the child does not run gtest or
    // library cleanup on its copy of the parent's state.
    std::_Exit(status);
  }
  // If waitpid fails, status stays -1, which WIFEXITED reports as not exited, so the expectation
  // fails.
  int status = -1;
  ::waitpid(child, &status, 0);
  // Only the exit status tells success; the file is read back whatever that status was.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return tav::test::ReadFileBytes(blockFile.string());
}

// ---------------------------------------------------------------------------------------
// The pieces

TEST(DropletBatchRequest, ParsesOnlyTheExactKeywordAndTheQuotedPaths) {
  struct Case {
    const char* line;
    bool isBatch;
    const char* droplet;
    const char* ini;
  };
  // The table pins the parser's rules: the line must start with exactly BATCH and a blank. The
  // first quoted text is the droplet path; two characters after its closing quote are skipped,
  // then text up to the next quote or the end of the line is the INI path. Missing quotes leave a
  // path empty but still count as a batch.
  const Case cases[] = {
      {"BATCH \"/d/Web H264.exe\" \"/d/Droplet.ini\"", true, "/d/Web H264.exe", "/d/Droplet.ini"},
      {"batch \"/d/x.exe\" \"/d/Droplet.ini\"", false, "", ""},      // case matters
      {"BATCH", false, "", ""},                                       // no blank
      {"/movies/BATCH one.mov", false, "", ""},                      // first word differs
      {"BATCHES \"/d/x\" \"/d/y\"", false, "", ""},
      {"BATCH \"/d/x\"XY/tmp/a.ini\"", true, "/d/x", "/tmp/a.ini"},  // any two characters skipped
      {"BATCH \"/d/x\" \"/tmp/unclosed.ini", true, "/d/x", "/tmp/unclosed.ini"},
      {"BATCH \"/d/x\"", true, "/d/x", ""},
      {"BATCH nothing quoted", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // ParseBatchRequest answers no value for a line that is not a batch; the ASSERT ends the whole
    // test at the first mismatch.
    const auto request = tavrel::ParseBatchRequest(c.line);
    ASSERT_EQ(request.has_value(), c.isBatch);
    if (!request) continue;
    EXPECT_EQ(request->dropletPath, c.droplet);
    EXPECT_EQ(request->iniPath, c.ini);
  }
}

TEST(DropletBatchFiles, SettingsBlockIsReadOnlyWhenItsLengthFitsTheFile) {
  const fs::path folder = FreshFolder("droplet-block");
  // A length of 7 reads the whole block; a shorter length reads the block's tail, 3 giving {5, 6,
  // 7}. A length of 307 reaches back over the 300 filler bytes to the file's first byte, and 308
  // would start one byte before it, so nothing is read.
  const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7};
  std::vector<std::uint8_t> wholeFile(300, 0x90);
  wholeFile.insert(wholeFile.end(), block.begin(), block.end());
  struct Case {
    const char* name;
    std::uint32_t length;
    std::optional<std::vector<std::uint8_t>> expected;
  };
  const Case cases[] = {
      {"fits", 7, block},
      {"shorter", 3, std::vector<std::uint8_t>{5, 6, 7}},
      {"empty", 0, std::vector<std::uint8_t>{}},
      {"whole file before the length", 307, wholeFile},
      {"one past the start", 308, std::nullopt},
      {"far outside", 0xFFFFFFF0u, std::nullopt},
  };
  // Each case rewrites the same droplet file with its own length.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path droplet = folder / "Droplet.exe";
    WriteDroplet(droplet, block, c.length);
    const auto read = tavrel::ReadDropletSettingsBlock(droplet.string());
    EXPECT_EQ(read, c.expected);
  }
  // A file under 4 bytes has no room for the length; a missing path and a folder give no block
  // either.
  WriteBytes(folder / "short", {1, 0, 0});
  EXPECT_FALSE(tavrel::ReadDropletSettingsBlock((folder / "short").string()));
  EXPECT_FALSE(tavrel::ReadDropletSettingsBlock((folder / "missing").string()));
  EXPECT_FALSE(tavrel::ReadDropletSettingsBlock(folder.string()));
}

TEST(DropletBatchFiles, FileListStopsAtTheFirstMissingOrShortValue) {
  const fs::path folder = FreshFolder("droplet-ini");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // Only consecutive keys from Filename0 count, and the list ends at the first absent key or
  // one-character value. Section and key names match regardless of case, blanks around the key and
  // the value are trimmed, surrounding double quotes are removed, and only the first = splits, as
  // /b/x=y.mov shows. Keys outside [FileSection] are ignored.
  const Case cases[] = {
      {"keys 0, 1 and 3", "[FileSection]\nFilename0=/a/one.mov\nFilename1=/b/two.mov\nFilename3=/c/four.mov\n",
       {"/a/one.mov", "/b/two.mov"}},
      {"no key 0", "[FileSection]\nFilename1=/a/one.mov\n", {}},
      {"one-character value", "[FileSection]\nFilename0=/a/one.mov\nFilename1=x\nFilename2=/c/c.mov\n",
       {"/a/one.mov"}},
      {"other sections, case, blanks, quotes",
       "; made by hand\n[Other]\nFilename0=/wrong.mov\n[filesection]\r\n  FILENAME0 = \"/a/my clip.mov\" \r\n"
       "Filename1=/b/x=y.mov\n",
       {"/a/my clip.mov", "/b/x=y.mov"}},
      {"no section", "Filename0=/a/one.mov\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder / "Droplet.ini") << c.text;
    EXPECT_EQ(tavrel::ReadBatchFileList((folder / "Droplet.ini").string()), c.expected);
  }
  // A missing INI gives an empty list, not an error.
  EXPECT_TRUE(tavrel::ReadBatchFileList((folder / "missing.ini").string()).empty());
}

TEST(DropletBatchFiles, DropletNameAndOutputFolderName) {
  const std::string seventy(70, 'n');
  const std::string sixtyFour(64, 'm');
  struct Case {
    std::string dropletPath;
    std::string name;
    std::string folder;
  };
  // The name is the last path component without its extension. The folder name adds " Output"; a
  // 70-character name is first cut to 56 characters, while a 64-character one is kept whole.
  const Case cases[] = {
      {"/home/u/Clips.exe", "Clips", "Clips Output"},
      {"/home/u/Web H264", "Web H264", "Web H264 Output"},
      {"/home/u.v/Web", "Web", "Web Output"},  // a dot in a folder is no extension
      {"/d/" + seventy + ".exe", seventy, std::string(56, 'n') + " Output"},
      {"/d/" + sixtyFour, sixtyFour, sixtyFour + " Output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropletPath);
    EXPECT_EQ(tavrel::DropletNameFromPath(c.dropletPath), c.name);
    EXPECT_EQ(tavrel::OutputFolderName(c.name), c.folder);
  }
  // Cut by characters, never inside one.
  std::string accented;
  // 70 two-byte UTF-8 characters (140 bytes) must come out as 56 characters (112 bytes), so the
  // cut counts characters, not bytes.
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 56; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(tavrel::OutputFolderName(accented), cut + " Output");
}

TEST(DropletBatchFiles, OutputBesideTheSourceNeverReplacesAFile) {
  const fs::path folder = FreshFolder("droplet-output");
  fs::create_directories(folder / "in");
  std::ofstream(folder / "in" / "a.mov") << "movie";
  // The output goes in a "<droplet name> Output" folder beside the source, keeps the source's file
  // name, and the folder is created by this call.
  const fs::path output = tavrel::OutputFileFor((folder / "in" / "a.mov").string(), "Clips");
  EXPECT_EQ(output, folder / "in" / "Clips Output" / "a.mov");
  EXPECT_TRUE(fs::is_directory(folder / "in" / "Clips Output"));

  std::error_code error;
  std::ofstream(output) << "earlier";
  // With a.mov taken, the first claim answers "a 2.mov"; that claim takes the name, so the next
  // one moves on to "a 3.mov". The earlier file keeps its content.
  const auto second = tavrel::ClaimUnusedOutput(output, error);
  ASSERT_TRUE(second.has_value()) << error.message();
  EXPECT_EQ(second->filename(), "a 2.mov");
  const auto third = tavrel::ClaimUnusedOutput(output, error);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->filename(), "a 3.mov");
  std::ifstream earlier(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");

  // A missing folder gives no path, and the error_code reports no_such_file_or_directory.
  EXPECT_FALSE(tavrel::ClaimUnusedOutput(folder / "no such folder" / "a.mov", error).has_value());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(DropletBatchFiles, ConsoleResponderWritesOneLineAndAnswersCautiously) {
  std::ostringstream stream;
  tav::ui::ConsoleResponder responder(stream);
  tav::ui::MessageBoxRequest request;
  request.caption = "Error";
  request.text = "first\nsecond";
  // Default buttons answer Ok; OkCancel answers Cancel and YesNo answers No, the answer that does
  // not go ahead.
  EXPECT_EQ(responder.ShowMessageBox(request), tav::ui::ModalAnswer::Ok);
  request.buttons = tav::ui::AlertButtons::OkCancel;
  EXPECT_EQ(responder.ShowMessageBox(request), tav::ui::ModalAnswer::Cancel);
  request.buttons = tav::ui::AlertButtons::YesNo;
  request.caption.clear();
  EXPECT_EQ(responder.ShowMessageBox(request), tav::ui::ModalAnswer::No);
  // Each box becomes one line: the caption, a colon and a blank, then the text with its newlines
  // turned into blanks. An empty caption leaves only the text.
  EXPECT_EQ(stream.str(), "Error: first second\nError: first second\nfirst second\n");
}

// ---------------------------------------------------------------------------------------
// Whole batches

// Sources in two folders, one damaged, and the settings of a JPEG droplet.
class DropletBatchRunTest : public testing::Test {
 protected:
  // The settings are made once per suite, in a child process, and shared by every test.
  static void SetUpTestSuite() {
    const fs::path folder = FreshFolder("droplet-settings");
    sSettings = JpegDropletSettings(folder);
  }

  // Each test gets a fresh folder holding three good sources of different shades in two folders,
  // plus broken.mov, a text file named like a movie.
  void SetUp() override {
    ASSERT_FALSE(sSettings.empty());
    mFolder = FreshFolder("droplet-run");
    fs::create_directories(mFolder / "in");
    fs::create_directories(mFolder / "other");
    ASSERT_EQ(WriteSource(mFolder / "in" / "a.mov", 40), "");
    ASSERT_EQ(WriteSource(mFolder / "other" / "b.mov", 160), "");
    ASSERT_EQ(WriteSource(mFolder / "other" / "c.mov", 220), "");
    std::ofstream(mFolder / "in" / "broken.mov") << "not a movie at all, only its name";
  }

  // Runs build/bin/Tavrel with the command line; answers its exit status.
  int RunProgram(const std::string& inCommandLine, const std::string& inEnvironment = "") {
    // Every part is quoted for the shell. The environment prefix, such as an env command, comes
    // first, and stdout and stderr go to out.txt and err.txt in the test's folder, overwritten on
    // each run.
    const std::string command = inEnvironment + " " + Quoted((BinFolder() / "Tavrel").string()) + " " +
                                Quoted(inCommandLine) + " >" + Quoted((mFolder / "out.txt").string()) + " 2>" +
                                Quoted((mFolder / "err.txt").string());
    const int status = std::system(command.c_str());
    // A run ended by a signal answers -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads a file as lines; a missing file gives an empty vector.
  std::vector<std::string> Lines(const char* inName) const {
    std::ifstream file(mFolder / inName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // The lines that report a file, without what Qt itself may say on standard error.
  std::vector<std::string> ResultLines(const char* inName) const {
    std::vector<std::string> results;
    for (const std::string& line : Lines(inName)) {
      // Keeps only lines that start with one of the three report prefixes; rfind at position 0
      // works as a starts-with test.
      for (const char* prefix : {"converted: ", "refused: ", "failed: "}) {
        if (line.rfind(prefix, 0) == 0) results.push_back(line);
      }
    }
    return results;
  }

  // Runs ffmpeg on the movie with the given output options, writing to stdout, and answers all it
  // printed, with errors merged in from stderr; the exit status is ignored.
  static std::string Probe(const fs::path& inMovie, const char* inWhat) {
    std::string text;
    RunCommand("ffmpeg -v error -i " + Quoted(inMovie.string()) + " " + inWhat + " - 2>&1", &text);
    return text;
  }
  // framemd5 prints one checksum line per video frame, so equal text means equal frames.
  static std::string VideoFrames(const fs::path& inMovie) { return Probe(inMovie, "-map 0:v -f framemd5"); }
  static std::string Sound(const fs::path& inMovie) { return Probe(inMovie, "-map 0:a -f md5"); }
  // Answers the first line of ffprobe's output, the codec name of the first video stream, or empty
  // text if ffprobe printed nothing.
  static std::string CodecOf(const fs::path& inMovie) {
    std::string text;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                   Quoted(inMovie.string()),
               &text);
    return text.substr(0, text.find('\n'));
  }

  // Filled by SetUpTestSuite; SetUp asserts it is not empty before each test.
  static inline std::vector<std::uint8_t> sSettings;
  fs::path mFolder;
};

// The real application object through the entry point, as start-up hands it the request.
TEST_F(DropletBatchRunTest, EntryPointConvertsTheListedFilesWithTheRealApplication) {
  // The real application object must exist before RunTavrel. The program folder holds a one-byte
  // Tavrel file and a copy of Tavrel.rcc, and environment.programPath points there.
  tav::test::EnsureProgramApplication();
  const fs::path program = mFolder / "program";
  fs::create_directories(program);
  std::ofstream(program / "Tavrel").put('\0');
  fs::copy_file(BinFolder() / "Tavrel.rcc", program / "Tavrel.rcc");
  // Takes the alerts a user would otherwise see, so they can be counted and read below.
  tav::ui::RecordingResponder responder;
  tavrel::StartupEnvironment environment;
  environment.programPath = (program / "Tavrel").string();
  environment.responder = &responder;

  const fs::path droplet = mFolder / "Clips.exe";
  WriteDroplet(droplet, sSettings, std::uint32_t(sSettings.size()));
  const fs::path ini = mFolder / "run-1234.ini";
  // Key 2 is missing, so c.mov under key 3 is not part of the batch.
  WriteIni(ini, {{0, (mFolder / "in" / "a.mov").string()},
                 {1, (mFolder / "in" / "broken.mov").string()},
                 {2, (mFolder / "other" / "b.mov").string()},
                 {4, (mFolder / "other" / "c.mov").string()}});
  // An earlier output of a.mov stays as it is.
  fs::create_directories(mFolder / "in" / "Clips Output");
  std::ofstream(mFolder / "in" / "Clips Output" / "a.mov") << "earlier";

  auto run = [&](const std::string& inCommandLine) {
    // Never hang the suite; the guard goes with the run, so it cannot end a later one.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(20000);
    // argv entries must be writable char*, so the name is copied into an array first.
    char name[] = "Tavrel";
    char* argv[] = {name, nullptr};
    return tavrel::RunTavrel(1, argv, inCommandLine, environment);
  };

  // The keyword in lower case is a file to open, not a batch.
  std::string lowered = BatchLine(droplet, ini);
  lowered.replace(0, 5, "batch");
  // The lower-case line still answers 0 and leaves the INI and the other folder untouched.
  EXPECT_EQ(run(lowered), 0);
  EXPECT_TRUE(fs::exists(ini));
  EXPECT_FALSE(fs::exists(mFolder / "other" / "Clips Output"));
  // Drops what the first run recorded, so the message box count below belongs to the batch alone.
  responder.Clear();

  // The batch answers 1 when any listed file is not converted. Afterwards the INI is deleted and
  // the binding's reference count is back at 0.
  EXPECT_EQ(run(BatchLine(droplet, ini)), 1) << "one file was not converted";
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_EQ(tav::client::PlatformBinding::ReferenceCount(), 0);

  std::ifstream earlier(mFolder / "in" / "Clips Output" / "a.mov");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
  // The earlier output of a.mov is kept, so the new one is named a 2.mov; mjpeg is the codec name
  // ffprobe reports for the droplet's JPEG setting.
  EXPECT_EQ(CodecOf(mFolder / "in" / "Clips Output" / "a 2.mov"), "mjpeg");
  EXPECT_EQ(CodecOf(mFolder / "other" / "Clips Output" / "b.mov"), "mjpeg");
  // c.mov was listed under key 4, after the gap at key 3, so it has no output.
  EXPECT_FALSE(fs::exists(mFolder / "other" / "Clips Output" / "c.mov"));
  EXPECT_FALSE(fs::exists(mFolder / "in" / "Clips Output" / "broken.mov"));
  // Each converted movie is its own source's frames.
  EXPECT_EQ(VideoFrames(mFolder / "in" / "Clips Output" / "a 2.mov").find("error"), std::string::npos);
  EXPECT_NE(VideoFrames(mFolder / "in" / "Clips Output" / "a 2.mov"),
            VideoFrames(mFolder / "other" / "Clips Output" / "b.mov"));

  // broken.mov raises exactly one alert, and that alert names the file without its .mov extension.
  ASSERT_EQ(responder.MessageBoxes().size(), 1u);
  const std::string refused = tav::ui::ConsoleResponder::LineFor(responder.MessageBoxes()[0]);
  EXPECT_NE(refused.find("broken"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("broken.mov"), std::string::npos) << "the name is given without its extension";
}

// Without a display the program says everything in lines: one per file and one per alert.
TEST_F(DropletBatchRunTest, ProgramWithoutDisplayReportsEachFileAndFailsForADamagedOne) {
  const fs::path droplet = mFolder / "Web H264";
  WriteDroplet(droplet, sSettings, std::uint32_t(sSettings.size()));
  const fs::path ini = mFolder / "Droplet.ini";
  const fs::path a = mFolder / "in" / "a.mov", broken = mFolder / "in" / "broken.mov", b = mFolder / "other" / "b.mov";
  WriteIni(ini, {{0, a.string()}, {1, broken.string()}, {2, b.string()}});

  // Unsetting the display variables makes the program run without a display, so everything it
  // reports goes to stdout and stderr.
  EXPECT_EQ(RunProgram(BatchLine(droplet, ini), "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"), 1);
  const auto out = Lines("out.txt");
  const auto err = Lines("err.txt");
  const fs::path aOut = mFolder / "in" / "Web H264 Output" / "a.mov";
  const fs::path bOut = mFolder / "other" / "Web H264 Output" / "b.mov";
  // stdout holds only the converted lines, in INI order, each written as source -> output.
  EXPECT_EQ(out, (std::vector<std::string>{"converted: " + a.string() + " -> " + aOut.string(),
                                           "converted: " + b.string() + " -> " + bOut.string()}));
  const auto results = ResultLines("err.txt");
  ASSERT_EQ(results.size(), 1u) << testing::PrintToString(err);
  // The refused line starts with the source's full path and a colon; the reason after it is not
  // checked.
  EXPECT_EQ(results[0].rfind("refused: " + broken.string() + ": ", 0), 0u) << results[0];
  // The alert a user would have clicked away, as one line of its own.
  int alertLines = 0;
  // Any other stderr line naming broken is taken as the alert's line; lines Qt prints are expected
  // not to mention it.
  for (const std::string& line : err) {
    if (line.find("broken") != std::string::npos && line != results[0]) ++alertLines;
  }
  EXPECT_EQ(alertLines, 1) << testing::PrintToString(err);
  EXPECT_EQ(CodecOf(aOut), "mjpeg");
  EXPECT_EQ(CodecOf(bOut), "mjpeg");
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(DropletBatchRunTest, DamagedSettingsFailEveryFileWithoutStoppingTheBatch) {
  // Version 256, then counts far larger than the block.
  std::vector<std::uint8_t> damaged = {0, 0, 1, 0};
  damaged.resize(64, 0x7F);
  const fs::path droplet = mFolder / "Clips.exe";
  WriteDroplet(droplet, damaged, std::uint32_t(damaged.size()));
  const fs::path ini = mFolder / "Droplet.ini";
  const fs::path a = mFolder / "in" / "a.mov", b = mFolder / "other" / "b.mov";
  WriteIni(ini, {{0, a.string()}, {1, b.string()}});
  // The batch goes on to b.mov after a.mov fails, so both get a failed line, no output is written,
  // and the INI is still removed.
  EXPECT_EQ(RunProgram(BatchLine(droplet, ini)), 1);
  const auto err = ResultLines("err.txt");
  ASSERT_EQ(err.size(), 2u) << testing::PrintToString(Lines("err.txt"));
  EXPECT_EQ(err[0].rfind("failed: " + a.string() + ": ", 0), 0u) << err[0];
  EXPECT_EQ(err[1].rfind("failed: " + b.string() + ": ", 0), 0u) << err[1];
  EXPECT_FALSE(fs::exists(mFolder / "in" / "Clips Output" / "a.mov"));
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(DropletBatchRunTest, DropletLengthOutsideTheFileConvertsNothingAndKeepsTheIni) {
  const fs::path droplet = mFolder / "Clips.exe";
  // Adding 100000 to the length puts the block's start before the file's first byte, so no
  // settings can be read.
  WriteDroplet(droplet, sSettings, std::uint32_t(sSettings.size()) + 100000);
  const fs::path ini = mFolder / "Droplet.ini";
  const fs::path a = mFolder / "in" / "a.mov";
  WriteIni(ini, {{0, a.string()}});
  // Unlike damaged settings, this keeps the INI and makes no output folder; the one listed file is
  // still reported as failed, and stdout stays empty.
  EXPECT_EQ(RunProgram(BatchLine(droplet, ini)), 1);
  EXPECT_TRUE(fs::exists(ini));
  EXPECT_FALSE(fs::exists(mFolder / "in" / "Clips Output"));
  const auto err = ResultLines("err.txt");
  ASSERT_EQ(err.size(), 1u) << testing::PrintToString(Lines("err.txt"));
  EXPECT_EQ(err[0].rfind("failed: " + a.string() + ": ", 0), 0u) << err[0];
  EXPECT_TRUE(Lines("out.txt").empty());
}

// A droplet is a converter on its own, so GNU parallel can spread its files over
// processes: the outputs are the same as those of one batch.
TEST_F(DropletBatchRunTest, ParallelRunsGiveTheSameMoviesAsOneBatch) {
  if (RunCommand("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  std::vector<fs::path> sources;
  // Four more sources, with shades 30, 80, 130 and 180.
  for (int i = 0; i < 4; ++i) {
    sources.push_back(mFolder / "in" / ("clip" + std::to_string(i) + ".mov"));
    ASSERT_EQ(WriteSource(sources.back(), std::uint8_t(30 + 50 * i)), "");
  }
  const fs::path one = mFolder / "One";
  const fs::path spread = mFolder / "Spread";
  // Both droplets carry the same settings but have different names, so their outputs land apart,
  // in One Output and Spread Output.
  WriteDroplet(one, sSettings, std::uint32_t(sSettings.size()));
  WriteDroplet(spread, sSettings, std::uint32_t(sSettings.size()));

  std::map<int, std::string> all;
  for (int i = 0; i < 4; ++i) all[i] = sources[std::size_t(i)].string();
  WriteIni(mFolder / "one.ini", all);
  // One batch over all four files gives the outputs to compare against.
  EXPECT_EQ(RunProgram(BatchLine(one, mFolder / "one.ini")), 0);

  // What a droplet does per launch: its own INI file, then the batch request.
  const fs::path script = mFolder / "droplet.sh";
  // Each launch makes its own temporary INI listing its one argument, then execs Tavrel with a
  // BATCH line naming the Spread droplet and that INI. The droplet path is placed raw inside
  // escaped double quotes, while the program path is shell-quoted.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "ini=$(mktemp " << Quoted((mFolder / "launch-XXXXXX.ini").string()) << ")\n"
                        << "printf '[FileSection]\\nFilename0=%s\\n' \"$1\" > \"$ini\"\n"
                        << "exec " << Quoted((BinFolder() / "Tavrel").string()) << " \"BATCH \\\"" << spread.string()
                        << "\\\" \\\"$ini\\\"\"\n";
  // owner_all replaces the file's permissions, giving the owner read, write and execute, so
  // parallel can run the script.
  fs::permissions(script, fs::perms::owner_all);
  // -j2 runs two launches at a time; the sources after ::: are the arguments, one per launch.
  std::string command = "parallel -j2 " + Quoted(script.string()) + " :::";
  for (const fs::path& source : sources) command += " " + Quoted(source.string());
  std::string output;
  EXPECT_EQ(RunCommand(command + " 2>&1", &output), 0) << output;

  for (const fs::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    const fs::path fromOne = mFolder / "in" / "One Output" / source.filename();
    const fs::path fromSpread = mFolder / "in" / "Spread Output" / source.filename();
    // The frames must include a line containing "0,", so two empty or failed probes cannot pass as
    // equal.
    const std::string frames = VideoFrames(fromOne);
    EXPECT_NE(frames.find("0,"), std::string::npos) << frames;
    EXPECT_EQ(frames, VideoFrames(fromSpread));
    const std::string sound = Sound(fromOne);
    // A sound checksum must start with MD5=, for the same reason.
    EXPECT_EQ(sound.rfind("MD5=", 0), 0u) << sound;
    EXPECT_EQ(sound, Sound(fromSpread));
  }
  // Every launch removed its own INI file.
  for (const auto& entry : fs::directory_iterator(mFolder))
    EXPECT_NE(entry.path().extension(), ".ini") << entry.path();
}

}  // namespace
