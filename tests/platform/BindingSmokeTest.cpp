#include <gtest/gtest.h>

#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"

using tav::client::PlatformBinding;

TEST(PlatformStubs, UnboundOperationsAnswerNotInitialized) {
  ASSERT_FALSE(PlatformBinding::IsBound());
  EXPECT_EQ(tav::EnterMovies(), tav::err::kNotInitialized);
  EXPECT_EQ(tav::NewHandle(4), nullptr);
}

TEST(PlatformStubs, BoundOperationsReachTheLibrary) {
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
