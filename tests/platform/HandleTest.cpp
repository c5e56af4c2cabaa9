#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/Operations.h"

namespace media = tav::media;

TEST(Handles, ResizeKeepsBytesAndCopiesAreIndependent) {
  tav::Handle original = nullptr;
  ASSERT_EQ(media::PtrToHand("abcdef", &original, 6), tav::err::kNoErr);
  ASSERT_EQ(media::SetHandleSize(original, 3), tav::err::kNoErr);
  ASSERT_EQ(media::SetHandleSize(original, 5000), tav::err::kNoErr);
  EXPECT_EQ(std::memcmp(*original, "abc", 3), 0);

  tav::Handle copy = original;
  ASSERT_EQ(media::HandToHand(&copy), tav::err::kNoErr);
  ASSERT_NE(copy, original);
  EXPECT_EQ(media::GetHandleSize(copy), 5000);
  (*copy)[0] = 'z';
  EXPECT_EQ((*original)[0], 'a');
  media::DisposeHandle(copy);
  media::DisposeHandle(original);
}

TEST(Handles, EmptyHandlesAndBadSizes) {
  tav::Handle empty = media::NewHandleClear(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(*empty, nullptr);  // an empty block still has its master pointer
  EXPECT_EQ(media::GetHandleSize(empty), 0);
  media::DisposeHandle(empty);
  media::DisposeHandle(nullptr);

  EXPECT_EQ(media::NewHandle(-1), nullptr);
  EXPECT_EQ(media::MemError(), tav::err::kMemoryFull);
  EXPECT_EQ(media::SetHandleSize(nullptr, 4), tav::err::kNilHandle);
  tav::Handle none = nullptr;
  EXPECT_EQ(media::HandToHand(&none), tav::err::kNilHandle);
}
