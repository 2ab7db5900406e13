// Target control: SelectArea for every type and area, the clock register per level and
// part, the info-block selection, write enable and the bounded ready wait, and the
// single-writer branches of the steps shared with the writer box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IspFakes.h"
#include "images/Trademark.h"
#include "isp/FlashAccess.h"
#include "isp/TargetControl.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

class TargetControlTest : public IspUnitTest {
 protected:
  TargetControlTest() { iic.idle = 0x00; }  // flash status: ready
};

struct AreaCase {
  std::string name;
  int32_t mcu;
  int32_t flash;
  char area;
  int32_t prgBank, osdBank;
  uint32_t maxAddress;
  // expected
  uint8_t command, chipSelect, bank, bankByte;
  uint16_t baseOffset, areaEnd;
  uint8_t row;
};

TEST_F(TargetControlTest, SelectAreaForEveryTypeAndArea) {
  const std::vector<AreaCase> cases = {
      {"RV310 PRG", Rv310, 0, 'M', 0, 0, 0x12345, 0x33, 1, 0, 0, 0x0000, 0x2345, 0},
      {"RV310 OSD", Rv310, 0, 'O', 0, 0, 0x12345, 0x32, 0, 0, 0, 0x0000, 0x50FF, 0},
      {"RV310 USR", Rv310, 0, 'D', 0, 0, 0x12345, 0x32, 0, 0, 0, 0x6000, 0x1FFF, 0},
      {"LZ740 PM25LV010 PRG bank 1", Lz740, 0, 'M', 1, 0, 0x7FFF, 0x32, 0, 0, 1, 0, 0x7FFF, 2},
      {"LZ740 PM25LV512 OSD", Lz740, 1, 'O', 0, 0, 0x7FFF, 0x32, 0, 0, 0, 0, 0xFFFF, 2},
      {"LZ740 AT25F2048 OSD bank 3", Lz740, 4, 'O', 0, 3, 0x100, 0x32, 0, 0, 3, 0, 0xFFFF, 5},
      {"LZ740 AT25F2048 USR", Lz740, 4, 'D', 2, 3, 0x100, 0x32, 0, 0, 0, 0, 0xFFFF, 5},
      {"LZ740 ST M25P80 PRG bank 15", Lz740, 5, 'M', 15, 0, 0xFFFF, 0x32, 0, 0, 15, 0, 0xFFFF, 4},
      {"LZ740 ST M25P10", Lz740, 6, 'M', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x0010, 4},
      {"LZ740 SST25VF020", Lz740, 7, 'M', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x0010, 3},
      {"LZ740 SST25VF010", Lz740, 10, 'M', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x0010, 3},
      {"LZ740 AT25F512", Lz740, 2, 'M', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x0010, 5},
      {"LZ520-2 PRG bank 5", Lz520_2, 0, 'M', 5, 0, 0x3FFF, 0x32, 0, 0, 5, 0, 0x3FFF, 1},
      {"LZ520-2 OSD takes its own bank", Lz520_2, 3, 'O', 5, 2, 0x3FFF, 0x32, 0, 0, 2, 0, 0x3FFF,
       1},
      {"EEPROM 24C08", Eeprom, 0, 'D', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x03FF, 1},
      {"EEPROM 24C16", Eeprom, 1, 'D', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x07FF, 1},
      {"EEPROM 24C32", Eeprom, 2, 'D', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x0FFF, 1},
      {"EEPROM 24C64", Eeprom, 3, 'D', 0, 0, 0x10, 0x32, 0, 0, 0, 0, 0x1FFF, 1},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseType(c.mcu, c.flash);
    engine.st.PrgBank = c.prgBank;
    engine.st.OsdBank = c.osdBank;
    engine.image.SetMaxAddress(c.maxAddress);
    engine.sel = AreaSelection{};
    engine.sel.Command = 0;
    const uint8_t row = SelectArea(link(), c.area);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(engine.sel.Command, c.command);
    EXPECT_EQ(engine.sel.ChipSelect, c.chipSelect);
    EXPECT_EQ(engine.sel.Bank, c.bank);
    EXPECT_EQ(engine.sel.BankByte, c.bankByte);
    EXPECT_EQ(engine.sel.BaseOffset, c.baseOffset);
    EXPECT_EQ(engine.st.AreaEndAddress, c.areaEnd);
    EXPECT_EQ(engine.sel.BlockSize, 128);
  }
}

TEST_F(TargetControlTest, BlockSizeByPathAndBuffer) {
  struct Case {
    IspPath path;
    bool buffer128;
    uint16_t size;
  };
  for (const Case& c : {Case{IspPath::Usb, true, 118}, Case{IspPath::Usb, false, 54},
                        Case{IspPath::Lpt, true, 128}, Case{IspPath::Lpt, false, 128}}) {
    engine.st.IspPath = c.path;
    engine.st.Buffer128 = c.buffer128;
    SelectArea(link(), kAreaOsd);
    EXPECT_EQ(engine.sel.BlockSize, c.size);
  }
}

TEST_F(TargetControlTest, LzSerialFlashSelectionEnablesWritesAndSelectsTheBank) {
  UseType(Lz740, 5);       // ST M25P80, 16 banks
  engine.st.PrgBank = 16;  // one past the banks: chip select 1
  engine.sel.ChipSelect = 0;
  SelectArea(link(), kAreaPrg);
  EXPECT_EQ(engine.sel.ChipSelect, 1);
  EXPECT_EQ(engine.sel.Bank, 0);
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 35 P", "S B5 G2/0 P", "S B4 35 02 P", "S B4 35 P",
                                         "S B5 G2/0 P", "S B4 94 P"}));
}

// The clock register value for every group and level: the last transaction of
// SetTargetClock.
TEST_F(TargetControlTest, ClockTableValuesPerLevelAndPart) {
  struct Case {
    int32_t mcu, flash;
    uint8_t normal, highest, lowest;
  };
  const std::vector<Case> cases = {
      {Rv310, 0, 0x08, 0x04, 0xCF},  {Lz740, 0, 0xC0, 0x54, 0xE8}, {Lz740, 1, 0xC0, 0x54, 0xE8},
      {Lz740, 7, 0x40, 0x54, 0xE8},  {Lz740, 8, 0x40, 0x54, 0xE8}, {Lz740, 9, 0x40, 0x54, 0xE8},
      {Lz740, 10, 0x40, 0x54, 0xE8}, {Lz740, 5, 0x40, 0x54, 0xE8}, {Lz740, 6, 0x40, 0x54, 0xE8},
      {Lz740, 2, 0x40, 0x50, 0xE8},  {Lz740, 3, 0x40, 0x50, 0xE8}, {Lz740, 4, 0x40, 0x50, 0xE8},
  };
  for (const Case& c : cases) {
    const uint8_t values[] = {c.normal, c.highest, c.lowest};
    for (int32_t level = Normal; level <= Lowest; ++level) {
      SCOPED_TRACE(std::string(MemoryPartOf(c.mcu, c.flash)->Name) + " level " +
                   std::to_string(level));
      UseType(c.mcu, c.flash);
      engine.st.Performance = level;
      engine.InfoBlockSelected = true;
      iic.events.clear();
      SetTargetClock(link());
      char expected[32];
      std::snprintf(expected, sizeof expected, "S B4 74 %02X P", values[level]);
      ASSERT_FALSE(iic.Transactions().empty());
      EXPECT_EQ(iic.Transactions().back(), expected);
      EXPECT_FALSE(engine.InfoBlockSelected);
    }
  }
}

TEST_F(TargetControlTest, ClockIsLeftAloneAtLevelOtherAndForTypesWithoutIt) {
  struct Case {
    int32_t mcu;
    int32_t level;
  };
  for (const Case& c :
       {Case{Rv310, Other}, Case{Lz740, Other}, Case{Lz520_2, Normal}, Case{Eeprom, Highest}}) {
    UseType(c.mcu, 0);
    engine.st.Performance = c.level;
    engine.InfoBlockSelected = true;
    iic.events.clear();
    SetTargetClock(link());
    EXPECT_TRUE(iic.events.empty());
    EXPECT_TRUE(engine.InfoBlockSelected);
  }
}

TEST_F(TargetControlTest, InfoBlockSelectionAtEachLevel) {
  struct Case {
    int32_t level;
    const char* sent;  // empty: nothing
    bool selected;
  };
  for (const Case& c : {Case{Normal, "S B4 74 18 P", true}, Case{Highest, "S B4 74 14 P", true},
                        Case{Lowest, "", false}, Case{Other, "", false}}) {
    SCOPED_TRACE(c.level);
    UseType(Lz740, 3);  // the selection is row 0 whatever the type
    engine.st.Performance = c.level;
    engine.InfoBlockSelected = false;
    iic.events.clear();
    SelectInfoBlock(link());
    EXPECT_EQ(iic.Trace(), c.sent);
    EXPECT_EQ(engine.InfoBlockSelected, c.selected);
  }
}

TEST_F(TargetControlTest, EnableFlashWriteKeepsTheBusyBitAndSetsWriteEnable) {
  struct Case {
    uint8_t status;
    const char* written;
  };
  for (const Case& c : {Case{0x03, "S B4 34 03 P"}, Case{0xFC, "S B4 34 02 P"}}) {
    iic.events.clear();
    iic.incoming = {0x00, c.status, 0x00, 0x00};  // then ready
    EXPECT_TRUE(EnableFlashWrite(link()));
    const Strings t = iic.Transactions();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[2], c.written);
  }
}

TEST_F(TargetControlTest, ReadyWaitGivesUpOnAFlashThatStaysBusy) {
  iic.idle = 0x01;
  clock.Step = 1000;
  EXPECT_FALSE(WaitFlashReady(link()));
  EXPECT_TRUE(engine.run.FlashReadyTimedOut());
  const size_t polls = iic.Transactions().size() / 2;
  EXPECT_GE(polls, 14u);
  EXPECT_LE(polls, 31u);
}

TEST_F(TargetControlTest, ReadyWaitEndsOnExitWithoutCallingItATimeOut) {
  iic.idle = 0x01;
  int events = 0;
  host.OnProcessEvents = [&] {
    if (++events == 3) engine.run.RequestExit();
  };
  EXPECT_FALSE(WaitFlashReady(link()));
  EXPECT_FALSE(engine.run.FlashReadyTimedOut());
  EXPECT_EQ(iic.Transactions().size(), 6u);
}

TEST_F(TargetControlTest, ReadyWaitOnTheUsbPathWithoutAdapterRoutinesGivesUpAtOnce) {
  // A stale busy bit in the transfer buffer must not hold the run for the whole bound.
  engine.st.IspPath = IspPath::Usb;
  usbLink.SetRoutines(nullptr, nullptr);
  engine.IspTransferBuffer.fill(0x01);
  clock.Step = 1000;
  const uint32_t start = clock.Now;
  EXPECT_FALSE(WaitFlashReady(link()));
  EXPECT_FALSE(engine.run.FlashReadyTimedOut());
  EXPECT_LT(clock.Now - start, 30000u);
  EXPECT_TRUE(iic.Transactions().empty());
}

TEST_F(TargetControlTest, ReadyWaitStopsTheReceiveTimer) {
  engine.clock.StartReceiveTimer();
  EXPECT_TRUE(WaitFlashReady(link()));
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
}

TEST_F(TargetControlTest, StartAddressTextFollowsTheAddressList) {
  UseType(Lz740, 5);
  engine.st.PrgBank = 1;
  engine.st.OsdBank = 15;
  EXPECT_EQ(StartAddressText(engine, kAreaPrg), "0x01,0000");
  EXPECT_EQ(StartAddressText(engine, kAreaOsd), "0x0F,0000");
  UseType(Lz740, 1);  // one bank
  EXPECT_EQ(StartAddressText(engine, kAreaPrg), "0x0000");
  UseType(Rv310);
  EXPECT_EQ(StartAddressText(engine, kAreaOsd), "0x0000");
}

}  // namespace
}  // namespace burnix::isptest
