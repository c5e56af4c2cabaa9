#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"

using tav::client::PlatformBinding;

namespace {

int Counter(const char* inName) {
  const char* value = std::getenv(inName);
  return value ? std::atoi(value) : 0;
}

bool IsLoaded(const std::string& inPath) {
  void* handle = dlopen(inPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Every test starts unbound with fresh counters and leaves the binding as it found it.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformBinding::ReferenceCount(), 0);
    for (const char* name : {"FAKE_MEDIA_LOADS", "FAKE_MEDIA_INITS", "FAKE_MEDIA_TERMS", "FAKE_MEDIA_FLAGS"})
      unsetenv(name);
  }
  void TearDown() override {
    while (PlatformBinding::ReferenceCount() > 0) PlatformBinding::Terminate();
    PlatformBinding::SetLibraryPath("");
  }
};

TEST_F(Binding, UnboundOperationsAnswerNotInitialized) {
  ASSERT_FALSE(PlatformBinding::IsBound());
  EXPECT_EQ(tav::EnterMovies(), tav::err::kNotInitialized);
  EXPECT_EQ(tav::NewHandle(4), nullptr);
}

TEST_F(Binding, BoundOperationsReachTheLibrary) {
  ASSERT_EQ(PlatformBinding::Initialize(0), 0);
  EXPECT_EQ(tav::EnterMovies(), 0);
  tav::Handle handle = tav::NewHandle(12);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(tav::GetHandleSize(handle), 12);
  EXPECT_EQ(tav::SetHandleSize(handle, 40), 0);
  EXPECT_EQ(tav::GetHandleSize(handle), 40);
  tav::DisposeHandle(handle);
  tav::ExitMovies();
  PlatformBinding::Terminate();
  EXPECT_FALSE(PlatformBinding::IsBound());
}

TEST_F(Binding, LoadsOnceAndUnloadsWithTheLastTerminate) {
  PlatformBinding::SetLibraryPath(FAKE_GOOD_LIBRARY);
  ASSERT_EQ(PlatformBinding::Initialize(7), 0);
  ASSERT_EQ(PlatformBinding::Initialize(0), 0);
  EXPECT_EQ(Counter("FAKE_MEDIA_LOADS"), 1);
  EXPECT_EQ(Counter("FAKE_MEDIA_INITS"), 1);
  EXPECT_EQ(Counter("FAKE_MEDIA_FLAGS"), 7);  // the first caller's flags reach the library
  EXPECT_EQ(PlatformBinding::ReferenceCount(), 2);
  EXPECT_EQ(tav::TickCount(), 4242u);

  PlatformBinding::Terminate();
  EXPECT_TRUE(IsLoaded(FAKE_GOOD_LIBRARY));
  EXPECT_EQ(Counter("FAKE_MEDIA_TERMS"), 0);
  EXPECT_EQ(tav::TickCount(), 4242u);

  PlatformBinding::Terminate();
  EXPECT_FALSE(IsLoaded(FAKE_GOOD_LIBRARY));
  EXPECT_FALSE(PlatformBinding::IsBound());
  EXPECT_EQ(Counter("FAKE_MEDIA_TERMS"), 1);
  EXPECT_EQ(tav::TickCount(), 0u);
  EXPECT_EQ(tav::EnterMovies(), tav::err::kNotInitialized);

  PlatformBinding::Terminate();  // one too many: nothing happens
  EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
  EXPECT_EQ(Counter("FAKE_MEDIA_TERMS"), 1);

  // and the next initialise binds afresh
  ASSERT_EQ(PlatformBinding::Initialize(0), 0);
  EXPECT_EQ(Counter("FAKE_MEDIA_LOADS"), 2);
  EXPECT_EQ(tav::TickCount(), 4242u);
}

TEST_F(Binding, FailedBindingsLeaveNothingLoadedAndStubsAnswerNotInitialized) {
  struct Case {
    const char* what;
    std::string path;
    tav::OSErr expected;
    int inits;
  };
  const Case cases[] = {
      {"missing library", "/nonexistent/folder/libtavfake_missing.so", tav::err::kCantLoadLibrary, 0},
      {"missing entry point", FAKE_NO_DISPATCHER_LIBRARY, tav::err::kCantFindEntryPoint, 0},
      {"initialise fails", FAKE_INIT_FAILS_LIBRARY, tav::err::kMemoryFull, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("FAKE_MEDIA_INITS");
    PlatformBinding::SetLibraryPath(c.path);
    EXPECT_EQ(PlatformBinding::Initialize(0), c.expected);
    EXPECT_EQ(Counter("FAKE_MEDIA_INITS"), c.inits);
    EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
    EXPECT_FALSE(PlatformBinding::IsBound());
    EXPECT_FALSE(IsLoaded(c.path));
    // Every stub, through the re-binder, now answers the fallback's code.
    EXPECT_EQ(tav::EnterMovies(), tav::err::kNotInitialized);
    EXPECT_EQ(tav::TickCount(), 0u);
    EXPECT_EQ(tav::NewHandle(8), nullptr);
    PlatformBinding::Terminate();
    EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
  }
  // A failure leaves nothing behind that spoils the next binding.
  PlatformBinding::SetLibraryPath(FAKE_GOOD_LIBRARY);
  ASSERT_EQ(PlatformBinding::Initialize(0), 0);
  EXPECT_EQ(tav::TickCount(), 4242u);
}

TEST_F(Binding, LibraryAlreadyInTheProcessIsLoadedAgainByItsOwnPath) {
  void* ours = dlopen(FAKE_GOOD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(ours, nullptr);
  const std::string fileName = std::filesystem::path(FAKE_GOOD_LIBRARY).filename().string();
  PlatformBinding::SetLibraryPath("/nonexistent/folder/" + fileName);
  EXPECT_EQ(PlatformBinding::Initialize(0), 0);
  EXPECT_EQ(Counter("FAKE_MEDIA_LOADS"), 1);
  EXPECT_EQ(tav::TickCount(), 4242u);
  PlatformBinding::Terminate();
  EXPECT_TRUE(IsLoaded(FAKE_GOOD_LIBRARY));  // our own load still holds it
  dlclose(ours);
  EXPECT_FALSE(IsLoaded(FAKE_GOOD_LIBRARY));
}

TEST_F(Binding, ConcurrentInitialisesLoadOnce) {
  PlatformBinding::SetLibraryPath(FAKE_GOOD_LIBRARY);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<tav::OSErr> results(kThreads, -1);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&results, i] { results[i] = PlatformBinding::Initialize(0); });
  for (auto& thread : threads) thread.join();
  for (tav::OSErr result : results) EXPECT_EQ(result, 0);
  EXPECT_EQ(PlatformBinding::ReferenceCount(), kThreads);
  EXPECT_EQ(Counter("FAKE_MEDIA_LOADS"), 1);
  EXPECT_EQ(Counter("FAKE_MEDIA_INITS"), 1);

  threads.clear();
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([] { PlatformBinding::Terminate(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
  EXPECT_EQ(Counter("FAKE_MEDIA_TERMS"), 1);
  EXPECT_FALSE(IsLoaded(FAKE_GOOD_LIBRARY));
}

}  // namespace
