// The model reaches the media library through the binding: bind it once for the program.
#include <gtest/gtest.h>

#include "platform/client/PlatformBinding.h"

namespace {

class BindingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0); }
  void TearDown() override { tav::client::PlatformBinding::Terminate(); }
};

[[maybe_unused]] const ::testing::Environment* const kBinding =
    ::testing::AddGlobalTestEnvironment(new BindingEnvironment);

}  // namespace
