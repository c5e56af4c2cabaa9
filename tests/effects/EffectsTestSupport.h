// What the effects window tests share: the program's application, the bound media library
// and resource file, a fresh folder beside a fake program, a responder that answers the
// effect dialog through its widgets, and effect descriptions and files made in code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LLayout.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "settings/ListFolderNames.h"
#include "settings/SettingsFiles.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace effects_test {

namespace fs = std::filesystem;

// Answers each dialog session by handing the dialog to the test's hand, which sets widgets
// and says how the session ends (900 OK, 901 cancel); save dialogs get saveTo.
class DialogResponder : public tav::ui::RecordingResponder {
 public:
  using Hand = std::function<std::int32_t(QDialog&)>;
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    ++sessions;
    auto* dialog = dynamic_cast<QDialog*>(ioSession.SessionWindow());
    std::int32_t answer = tav::ui::kDialogOkMessage;
    if (hand && dialog) answer = hand(*dialog);
    // Values set by the hand reach the preview before the dialog closes.
    QCoreApplication::processEvents();
    ioSession.EndSession(answer);
    return ioSession.SessionResult();
  }
  std::string ChooseFileToSave(const tav::ui::PutFileRequest&) override { return saveTo; }

  Hand hand;
  int sessions = 0;
  std::string saveTo;
};

inline tav::OwnedAtomContainer MakeEffect(tav::OSType inType) {
  tav::AtomContainer made = nullptr;
  tav::MakeDefaultEffectDescription(inType, &made);
  return tav::OwnedAtomContainer(made);
}

inline tav::OwnedAtomContainer NewContainer() {
  tav::AtomContainer made = nullptr;
  tav::NewAtomContainer(&made);
  return tav::OwnedAtomContainer(made);
}

inline void PutValue(tav::AtomContainer ioEffect, tav::AtomType inType, std::int32_t inValue) {
  unsigned char bytes[4];
  tav::bigendian::Write32(bytes, std::uint32_t(inValue));
  if (const tav::Atom atom = tav::FindChildByID(ioEffect, tav::kContainerRoot, inType, 1, nullptr))
    tav::SetAtomData(ioEffect, atom, 4, bytes);
  else
    tav::InsertChild(ioEffect, tav::kContainerRoot, inType, 1, 0, 4, bytes, nullptr);
}

inline std::vector<unsigned char> AtomValue(tav::AtomContainer inEffect, tav::AtomType inType, tav::AtomID inID = 1) {
  const tav::Atom atom = tav::FindChildByID(inEffect, tav::kContainerRoot, inType, inID, nullptr);
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  if (!atom || tav::GetAtomDataPtr(inEffect, atom, &size, &data) != 0 || size <= 0) return {};
  return {reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + size};
}

inline std::int32_t AtomNumber(tav::AtomContainer inEffect, tav::AtomType inType) {
  const auto bytes = AtomValue(inEffect, inType);
  return bytes.size() == 4 ? std::int32_t(tav::bigendian::Read32(bytes.data())) : INT32_MIN;
}

inline void WriteEffectFile(const fs::path& inPath, tav::AtomContainer inEffect) {
  fs::create_directories(inPath.parent_path());
  ASSERT_TRUE(tavrel::CreateSettingsFile(*tavrel::SpecOfPath(inPath), tav::FourCC("QTfx"), inEffect));
}

// A fixture with everything bound, and lists kept in a folder of this test's own.
class EffectsWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTfx"), "QTfx", "Effect Settings");
    URegistrar::RegisterFrameworkClasses();
  }
  static void TearDownTestSuite() {
    tavrel::SetProgramFolderForLists(std::nullopt);
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
  }
  void SetUp() override {
    tav::ui::UseResFile(sResourceFile);
    tavrel::FreeListFolderNames();
    tavrel::CreateListFolderNames();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    mProgram = tav::test::FreshFolder(std::string("effects-") + info->test_suite_name() + "-" + info->name() + "-" +
                                      std::to_string(getpid()));
    tavrel::SetProgramFolderForLists(mProgram);
  }
  void TearDown() override { fs::remove_all(mProgram); }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  fs::path mProgram;
  DialogResponder mResponder;
  tav::ui::StModalResponder mInstall{mResponder};
};

}  // namespace effects_test
