// The program's road to the compressors: names, compressing a picture as frame processing
// does, and drawing it back, every call through the binding into the loaded library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tav/CompressionSettings.h"

namespace tav::test {
namespace {

using client::PlatformBinding;

class CodecBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformBinding::Initialize(0), 0);
    ASSERT_EQ(tav::EnterMovies(), 0);
  }
  void TearDown() override {
    tav::ExitMovies();
    PlatformBinding::Terminate();
  }
};

TEST_F(CodecBinding, NamesCompressesAndDrawsBackThroughTheStubs) {
  CodecNameSpecListPtr list = nullptr;
  ASSERT_EQ(tav::GetCodecNameList(&list, 1), 0);
  std::string jpegName;
  for (int i = 0; i < list->count; ++i) {
    if (list->list[i].cType == FourCC("jpeg")) jpegName.assign(*list->list[i].name + 1, std::uint8_t(**list->list[i].name));
  }
  EXPECT_EQ(jpegName, "JPEG");
  EXPECT_EQ(tav::DisposeCodecNameList(list), 0);

  const Rect bounds{0, 0, 48, 64};
  GWorldPtr picture = nullptr, back = nullptr;
  ASSERT_EQ(tav::NewGWorld(&picture, 24, &bounds, 0), 0);
  ASSERT_EQ(tav::NewGWorld(&back, 24, &bounds, 0), 0);
  const RGBColor orange{0xFFFF, 0x8000, 0x0000};
  tav::FillGWorldRect(picture, &bounds, &orange);

  std::int32_t maximum = 0;
  ASSERT_EQ(tav::GetMaxCompressionSize(picture, &bounds, 0, kQualityNormal, FourCC("jpeg"), kAnyCodec, &maximum), 0);
  OwnedHandle data(tav::NewHandle(maximum));
  OwnedHandle description(tav::NewHandle(4));
  ASSERT_EQ(tav::CompressImage(picture, &bounds, kQualityNormal, FourCC("jpeg"), description.get(), *data), 0);
  const auto record = ImageDescription::Decode(*description, std::size_t(tav::GetHandleSize(description.get())));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->cType, FourCC("jpeg"));
  ASSERT_EQ(tav::SetHandleSize(data.get(), record->dataSize), 0);

  ASSERT_EQ(tav::DecompressImage(*data, tav::GetHandleSize(data.get()), description.get(), back, nullptr, &bounds,
                                 kDitherCopy, nullptr),
            0);
  const auto* pixel = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(back)) + 20 * tav::GetPixRowBytes(back) + 30;
  EXPECT_NEAR(pixel[0], 255, 6);
  EXPECT_NEAR(pixel[1], 128, 6);
  EXPECT_NEAR(pixel[2], 0, 6);
  tav::DisposeGWorld(picture);
  tav::DisposeGWorld(back);
}

}  // namespace
}  // namespace tav::test
