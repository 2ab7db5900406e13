// The writer box as a block link: what its area selection, block write, trademark write
// and information-block switch put on the line, byte for byte, against a scripted box.
#include "WriterFixture.h"
#include "core/AreaDriver.h"
#include "images/Trademark.h"
#include "writer/SerialLink.h"

namespace burnix::testing {
namespace {

using WriterLinkTest = WriterFixture;

TEST_F(WriterLinkTest, SelectAreaSendsTheAreaLetterAndSwitchesTheInfoBlockOff) {
  OpenPort();
  engine->st.Buffer128 = false;
  // Set beforehand, so that the false below can only come from the area selection.
  engine->InfoBlockSelected = true;
  SelectArea(*link, kAreaOsd);
  EXPECT_FALSE(engine->InfoBlockSelected);
  EXPECT_EQ(engine->sel.BlockSize, 128);
  ASSERT_TRUE(box.WaitReceived(5, 2000));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 'O', 0x1B, 'I', 0x00}));
}

TEST_F(WriterLinkTest, WriteBlockSendsTheCommandThenTheBlockAndItsTrailingByte) {
  OpenPort();
  const uint8_t block[] = {0xA1, 0xA2, 0xA3};
  EXPECT_TRUE(link->WriteBlock(block, 0x0100, 3, 0xA4));
  // The address goes out high byte first, and this block ends exactly at 0xFFFF.
  const uint8_t last[] = {0x01, 0x02};
  EXPECT_TRUE(link->WriteBlock(last, 0xFFFE, 2, 0xFF));
  // Each write is 5 header bytes, the data and one trailing byte: 5+3+1 and 5+2+1 make 17.
  ASSERT_TRUE(box.WaitReceived(17, 2000));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 0x57, 3, 0x01, 0x00, 0xA1, 0xA2, 0xA3, 0xA4,  //
                                   0x1B, 0x57, 2, 0xFF, 0xFE, 0x01, 0x02, 0xFF}));
  EXPECT_FALSE(link->GaveUp());
}

TEST_F(WriterLinkTest, TrademarkIsOneSendAndOsdIsFramedByTheInfoBlockSwitch) {
  OpenPort();
  engine->image.SetValues({.ByteSum = 0x1234, .LoadedMaxAddress = 0x4000});
  WriteTrademark(*link, kAreaUsr);
  EXPECT_FALSE(box.WaitReceived(1, 100)) << "no USR block through the writer box";

  WriteTrademark(*link, kAreaOsd);
  // Switch on (3), block (51) with its header and trailing byte (6), switch off (3): 63 bytes.
  ASSERT_TRUE(box.WaitReceived(3 + 51 + 6 + 3, 2000));
  Bytes osd = box.Received();
  EXPECT_EQ(Bytes(osd.begin(), osd.begin() + 9),
            (Bytes{0x1B, 'I', 0x01, 0x1B, 0x57, 51, 0x00, 0x00, 0x00}));
  // The leading 0x00 is the trailing byte of the block write; the switch off follows it.
  EXPECT_EQ(Bytes(osd.end() - 4, osd.end()), (Bytes{0x00, 0x1B, 'I', 0x00}));
  EXPECT_FALSE(engine->InfoBlockSelected);

  box.ClearReceived();
  WriteTrademark(*link, kAreaPrg);
  ASSERT_TRUE(box.WaitReceived(151 + 6, 2000));
  const Bytes prg = box.Received();
  EXPECT_EQ(prg.size(), 151u + 6u);
  // 151 bytes from 0xFF60 end at 0xFFF6, still inside the 64 KB.
  EXPECT_EQ(Bytes(prg.begin(), prg.begin() + 5), (Bytes{0x1B, 0x57, 151, 0xFF, 0x60}));
  // The block's tail carries the values set above, high byte first: 0x4D before the last address
  // 0x4000, 0x43 before the sum 0x1234. The final 0x00 is the write's trailing byte.
  EXPECT_EQ(Bytes(prg.end() - 8, prg.end()),
            (Bytes{0x00, 0x4D, 0x40, 0x00, 0x43, 0x12, 0x34, 0x00}));
}

TEST_F(WriterLinkTest, TheBoxOffersNoIicTransaction) {
  OpenPort();
  IicScript script;
  script.Start().Write({0x00, 0x55, 0x07}).Stop();
  // The script is refused as a whole: Ran stays false and, as the next check shows, no byte
  // reaches the box within 100 ms.
  EXPECT_FALSE(link->Transaction(script).Ran);
  EXPECT_FALSE(box.WaitReceived(1, 100));
}

}  // namespace
}  // namespace burnix::testing
