// The working image: what a load leaves in it and what the verify cut changes.
#include <gtest/gtest.h>

#include <numeric>

#include "core/PortUtilities.h"
#include "core/WorkingImage.h"

namespace burnix {
namespace {

TEST(WorkingImage, StartsBlankAndKeepsItsBytesWhenAStoppedLoadResetsTheValues) {
  WorkingImage image;
  ASSERT_TRUE(image.HasBuffer());
  // Span takes the last address, not a length, so 0xFFFF covers the whole buffer and 0x000F gives
  // 16 bytes.
  const std::span<const uint8_t> all = image.Span(0xFFFF);
  ASSERT_EQ(all.size(), kWorkBufferSize);
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(image.Span(0x000F).size(), 16u);

  image.Data()[3] = 0x12;
  // Every value is nonzero, so one that Reset forgets to clear is caught.
  image.SetValues({.MaxAddress = 9,
                   .ByteSum = 1,
                   .ChkSumAll = 2,
                   .NameCode = 3,
                   .CRCChkCode = 4,
                   .LoadedMaxAddress = 5});
  image.Reset();
  EXPECT_EQ(image.MaxAddress(), 0u);
  EXPECT_EQ(image.ByteSum(), 0);
  EXPECT_EQ(image.ChkSumAll(), 0);
  EXPECT_EQ(image.NameCode(), 0);
  EXPECT_EQ(image.CRCChkCode(), 0);
  EXPECT_EQ(image.LoadedMaxAddress(), 0u);
  EXPECT_EQ(image.Data()[3], 0x12) << "a load blanks the bytes only once its file is open";
  image.Blank();
  EXPECT_EQ(image.Data()[3], 0xFF);
}

TEST(WorkingImage, AFinishedLoadSumsTheBytesUpToItsLastAddress) {
  WorkingImage image;
  for (int i = 0; i < 0x100; ++i) image.Data()[i] = static_cast<uint8_t>(i);
  image.SetNameCode(0x5A5A);
  // Must be set before FinishLoad, which sums and checks the bytes from 0 up to and including this
  // address.
  image.SetMaxAddress(0x7F);
  image.FinishLoad();
  // The bytes are 0 to 0x7F, so the sum is 127 * 128 / 2 = 8128, which fits in 16 bits without
  // wrapping.
  const uint16_t sum = static_cast<uint16_t>(0x7F * 0x80 / 2);
  EXPECT_EQ(image.ByteSum(), sum);
  EXPECT_EQ(image.ChkSumAll(), sum);
  EXPECT_EQ(image.CRCChkCode(), CheckCRC(image.Data(), 0xFFFF, 0x7F));
  EXPECT_EQ(image.LoadedMaxAddress(), 0x7Fu);
  EXPECT_EQ(image.NameCode(), 0x5A5A);

  // A verify that covers a shorter area cuts MaxAddress; what was loaded stays known.
  EXPECT_EQ(image.CutTo(0x1F), CheckCRC(image.Data(), 0xFFFF, 0x1F));
  EXPECT_EQ(image.MaxAddress(), 0x1Fu);
  EXPECT_EQ(image.LoadedMaxAddress(), 0x7Fu);
  EXPECT_EQ(image.ByteSum(), sum);
}

}  // namespace
}  // namespace burnix
