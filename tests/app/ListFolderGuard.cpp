// Every window a test of this program builds has settings lists, which fill their folders on
// first use. They get a folder of the test process's own, never one beside the test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "settings/ListFolder.h"
#include "tests/support/MediaFixtures.h"

namespace {

class ListFolderGuard : public testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path folder =
        std::filesystem::path(tav::test::FreshFolder("app-lists-" + std::to_string(getpid()))) / "program";
    std::filesystem::create_directories(folder);
    tavrel::SetProgramFolderForLists(folder);
  }
};

[[maybe_unused]] testing::Environment* const gGuard = testing::AddGlobalTestEnvironment(new ListFolderGuard);

}  // namespace
