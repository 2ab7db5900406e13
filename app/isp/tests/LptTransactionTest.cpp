// The parallel-port path call by call: the IIC_ primitives each transaction form and the
// EEPROM access make, with the acknowledges they give and test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IspFakes.h"
#include "images/Trademark.h"
#include "isp/EepromAccess.h"
#include "isp/FlashAccess.h"
#include "isp/IspTransport.h"
#include "isp/TargetControl.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

class LptTransactionTest : public IspUnitTest {};

TEST_F(LptTransactionTest, WriteAndWriteReadForms) {
  TargetWrite(link(), {0xB5});
  TargetWriteNoReply(link(), {0xAA, 0x5E, 0x00});
  iic.incoming = {0x12, 0x34};
  TargetWriteRead(link(), {0x34}, 2);
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 B5 P", "S B4 AA 5E 00 P",
                                         // a stop and a new start, not a repeated start
                                         "S B4 34 P", "S B5 G2/0 P"}));
  EXPECT_EQ(engine.IspTransferBuffer[0], 0x12);
  EXPECT_EQ(engine.IspTransferBuffer[1], 0x34);
  EXPECT_TRUE(usb.calls.empty());
}

TEST_F(LptTransactionTest, IspModeProbeReadsOneByteWithoutAcknowledge) {
  EXPECT_TRUE(DetectIspMode(link()));
  EXPECT_EQ(iic.Transactions(), (Strings{"S B5 G1/0 P", "S B4 74 08 P"}));

  iic.events.clear();
  iic.acks = {0xFF};
  EXPECT_FALSE(DetectIspMode(link()));
  EXPECT_EQ(iic.Transactions(), (Strings{"S B5- G1/0 P"}));
}

TEST_F(LptTransactionTest, AdapterCheckIsTheLibrarysHardwareCheck) {
  iic.hardware = 0xFF;
  EXPECT_EQ(CheckAdapter(link()), 0xFF);
  iic.hardware = 0x00;
  EXPECT_EQ(CheckAdapter(link()), 0x00);
  EXPECT_EQ(iic.hardwareChecks, 2);
}

TEST_F(LptTransactionTest, BlockTransfersWithAndWithoutBankByte) {
  const uint8_t data[] = {0xD1, 0xD2, 0xD3};
  SelectArea(link(), kAreaPrg);
  link().WriteBlock(data, 0x0100, 3, 0xFF);
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 33 01 00 W[D1 D2 D3] P"}));

  UseType(Lz740, 4);  // AT25F2048
  iic.idle = 0x00;    // flash status ready
  engine.st.PrgBank = 2;
  SelectArea(link(), kAreaPrg);
  iic.events.clear();
  link().WriteBlock(data, 0x0100, 3, 0xFF);
  iic.incoming = {0xEE, 0x01, 0x02, 0x03};
  link().ReadBlock(0x0100, 3);
  const uint8_t dummy = engine.IspTransferBuffer[9];
  const uint8_t first = engine.IspTransferBuffer[10];

  UseType(Rv310);
  SelectArea(link(), kAreaUsr);
  link().ReadBlock(0x0000, 2);
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 32 02 01 00 W[D1 D2 D3] P", "S B4 32 02 01 00 P",
                                         "S B5 G4/0 P", "S B4 32 60 00 P", "S B5 G2/0 P"}));
  EXPECT_EQ(dummy, 0xEE) << "the dummy of the LZ740 sits at offset 9";
  EXPECT_EQ(first, 0x01);
}

TEST_F(LptTransactionTest, LzSectorEraseUsesTheParallelBusOnly) {
  UseType(Lz520_2, 2);
  EraseSector(link(), 3, 0x1000);
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 AA 03 10 00 P"}));
  iic.events.clear();
  engine.st.IspPath = IspPath::Usb;
  EraseSector(link(), 3, 0x1000);
  EXPECT_TRUE(iic.events.empty());
  EXPECT_TRUE(usb.calls.empty());
}

TEST_F(LptTransactionTest, TrademarkIsOneTransactionWithTheProgramDelayWrite) {
  engine.image.SetValues({.MaxAddress = 0x1FFF, .LoadedMaxAddress = 0x1FFF});
  SelectArea(link(), kAreaUsr);
  WriteTrademark(link(), kAreaUsr);
  std::string expected = "S B4 32 5F 80 W[00";
  for (char c : TrademarkWeb.substr(1)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
    expected += hex;
  }
  expected += "] P";
  EXPECT_EQ(iic.Transactions(), (Strings{expected}));
}

TEST_F(LptTransactionTest, OsdTrademarkAtLevelLowestGoesOutWithoutInfoBlockSwitching) {
  engine.st.Performance = Lowest;
  engine.image.SetValues({.MaxAddress = 0x1000, .LoadedMaxAddress = 0x1000});
  SelectArea(link(), kAreaOsd);
  WriteTrademark(link(), kAreaOsd);
  const Strings t = iic.Transactions();
  ASSERT_EQ(t.size(), 1u) << "no clock register before or after";
  EXPECT_EQ(t[0].substr(0, 18), "S B4 32 00 00 W[00");
  EXPECT_FALSE(engine.InfoBlockSelected);

  iic.events.clear();
  engine.st.Performance = Normal;
  WriteTrademark(link(), kAreaOsd);
  const Strings framed = iic.Transactions();
  ASSERT_EQ(framed.size(), 3u);
  EXPECT_EQ(framed[0], "S B4 74 18 P");
  EXPECT_EQ(framed[2], "S B4 74 08 P");
}

TEST_F(LptTransactionTest, BlankPrefixAndFirstMismatch) {
  const uint8_t a[] = {0xFF, 0xFF, 0x00, 0xFF};
  const uint8_t blank[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t b[] = {0xFF, 0xFF, 0x00, 0xFE};
  EXPECT_EQ(CountBlankPrefix(a, 4), 2);
  EXPECT_EQ(CountBlankPrefix(blank, 4), 4);
  EXPECT_EQ(CountBlankPrefix(blank, 1), 1);
  EXPECT_EQ(FirstMismatch(a, a, 4), 4);
  EXPECT_EQ(FirstMismatch(a, b, 4), 3);
  EXPECT_EQ(FirstMismatch(a, b, 3), 3);
}

// WaitTicks on the real receive timer.
class WaitTicksTest : public burnix::testing::EngineFixture {
 protected:
  WaitTicksTest() {
    QObject::connect(&engine.clock.ReceiveTimer(), &QTimer::timeout, [this] { ++events; });
  }
  int events = 0;
};

TEST_F(WaitTicksTest, ZeroTicksReturnsAtOnceWithTheTimerStopped) {
  engine.clock.StartReceiveTimer();
  WaitTicks(engine, 0);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  EXPECT_EQ(engine.clock.ReceiveTimer().interval(), 10);
}

TEST_F(WaitTicksTest, EachTickIsATimerEvent) {
  WaitTicks(engine, 5);
  EXPECT_GE(events, 5);
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  events = 0;
  WaitTicks(engine, 2);
  EXPECT_GE(events, 2);
}

TEST_F(WaitTicksTest, ATimerStoppedByAHandlerMeanwhileIsStartedAgain) {
  int calls = 0;
  host.OnProcessEvents = [&] {
    if (++calls == 1) engine.clock.StopReceiveTimer();
  };
  WaitTicks(engine, 3);
  EXPECT_GE(events, 3);
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
}

// ---- EEPROM ----

class EepromTest : public IspUnitTest {
 protected:
  // 0 24C08, 1 24C16, 2 24C32, 3 24C64
  void UseEeprom(int32_t part) {
    UseType(Eeprom, part);
    SelectArea(link(), kAreaUsr);
  }
};

TEST_F(EepromTest, OneAddressBytePartsFoldTheHighBitsIntoTheDeviceByte) {
  UseEeprom(1);
  const uint8_t data[] = {1, 2, 3, 4};
  EepromWrite(link(), data, 0x0734, 4);
  EXPECT_EQ(iic.Transactions(), (Strings{"S AE 34 01 02 03 04 P"}));
}

TEST_F(EepromTest, TwoAddressBytePartsReadAfterARepeatedStart) {
  UseEeprom(3);
  iic.incoming = {0x10, 0x20, 0x30};
  EepromRead(link(), 0x1234, 3);
  EXPECT_EQ(iic.Trace(), "S A0 12 34 S A1 R A0 R A0 R AN P");
  EXPECT_EQ(engine.IspTransferBuffer[10], 0x10);
  EXPECT_EQ(engine.IspTransferBuffer[12], 0x30);
}

TEST_F(EepromTest, ReadOfOneByteIsNotAcknowledged) {
  UseEeprom(0);
  EepromRead(link(), 0x0310, 1);
  EXPECT_EQ(iic.Trace(), "S A6 10 S A7 R AN P");
}

TEST_F(EepromTest, WritesNeverCrossAPageBoundary) {
  UseEeprom(0);
  std::vector<uint8_t> data(20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EepromWrite(link(), data.data(), 0x000E, 20);
  const Strings t = iic.Transactions();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "S A0 0E 00 01 P");
  EXPECT_EQ(t[1], "S A0 10 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 P");
  EXPECT_EQ(t[2], "S A0 20 12 13 P");
}

TEST_F(EepromTest, WriteTimeFollowsEveryPage) {
  UseEeprom(3);
  std::vector<uint8_t> data(32, 0);
  const uint32_t before = clock.Now;
  EepromWrite(link(), data.data(), 0x0000, 32);
  // Each 2 ms wait reads the counter until it has passed start + 2: four reads of the
  // one-millisecond test clock per page.
  EXPECT_EQ(clock.Now - before, 8u);
}

TEST_F(EepromTest, DetectAgainstAnEmptySocketMakesElevenAttempts) {
  UseEeprom(0);
  iic.acks.assign(20, 0xFF);
  EXPECT_FALSE(DetectEeprom(link()));
  EXPECT_EQ(iic.Transactions(), Strings(11, "S A0- P"));
  EXPECT_EQ(tickWaits, std::vector<uint32_t>(11, 2));
}

TEST_F(EepromTest, DetectStopsAtTheFirstAcknowledge) {
  UseEeprom(0);
  iic.acks = {0xFF, 0xFF, 0x00};
  EXPECT_TRUE(DetectEeprom(link()));
  EXPECT_EQ(iic.Transactions().size(), 3u);
  EXPECT_EQ(tickWaits.size(), 2u);
}

TEST_F(EepromTest, EraseWritesBlankPagesUpToTheEnd) {
  UseEeprom(0);
  EepromErase(link());
  const Strings t = iic.Transactions();
  ASSERT_EQ(t.size(), 64u);
  const std::string blank = " FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF P";
  EXPECT_EQ(t.front(), "S A0 00" + blank);
  EXPECT_EQ(t.back(), "S A6 F0" + blank);
  EXPECT_EQ(host.log.Progress(), 100);
  EXPECT_EQ(host.log.Lines(), QStringList{"Erasing eeprom ............... OK"});
}

TEST_F(EepromTest, NothingDrivesTheParallelBusOnTheUsbPath) {
  UseEeprom(1);
  engine.st.IspPath = IspPath::Usb;
  const uint8_t data[] = {1, 2};
  EXPECT_FALSE(DetectEeprom(link()));
  EepromWrite(link(), data, 0, 2);
  EepromRead(link(), 0, 2);
  EXPECT_TRUE(iic.events.empty());
}

}  // namespace
}  // namespace burnix::isptest
