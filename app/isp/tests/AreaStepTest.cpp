// The area loops and the operations' own failure reports, against the recording adapters:
// which blocks go out where, the verdicts, the failing address, the checksum line, and the
// lines written when the link cannot do the job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IspFakes.h"
#include "core/PortUtilities.h"
#include "isp/FlashAccess.h"
#include "isp/IspOperations.h"
#include "isp/TargetControl.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

// Gives the tests an image with known content and a compact view of the block writes, so that a
// test can state its expectation as addresses and lengths instead of whole bus transcripts.
class AreaStepTest : public IspUnitTest {
 protected:
  // Image bytes 0..last set to a pattern (never 0xFF), the rest 0xFF, with its values.
  void FillImage(uint32_t last) {
    std::fill_n(engine.image.Data(), kWorkBufferSize, 0xFF);
    // The remainder is at most 254, so no patterned block can be taken for blank and skipped:
    // index 36 gives 252 and index 37 gives 4. ByteSum and ChkSumAll start out equal; a test that
    // must tell a stored sum from a computed one overwrites ChkSumAll afterwards.
    for (uint32_t i = 0; i <= last; ++i) engine.image.Data()[i] = static_cast<uint8_t>(i * 7 % 255);
    const uint16_t sum = CheckSum(engine.image.Data(), 0, static_cast<uint16_t>(last));
    engine.image.SetValues({.MaxAddress = last, .ByteSum = sum, .ChkSumAll = sum});
  }
  // The block writes seen on the parallel port: "<address> <length>".
  Strings BlockWrites() const {
    Strings out;
    for (const std::string& t : iic.Transactions()) {
      // Transactions without a data block, such as register writes, have no "W[" and are passed
      // over.
      const size_t w = t.find("W[");
      if (w == std::string::npos) continue;
      const std::string head = t.substr(0, w);  // "S B4 33 hi lo "
      const std::string body = t.substr(w + 2, t.find(']') - w - 2);
      // Bytes are printed as two digits with a space between, so n bytes take 3n - 1 characters:
      // 383 characters give (383 + 1) / 3 = 128. The last six characters of the head are the
      // address and a trailing space, of which five are kept.
      const size_t bytes = (body.size() + 1) / 3;
      out.push_back(head.substr(head.size() - 6, 5) + " " + std::to_string(bytes));
    }
    return out;
  }
};

TEST_F(AreaStepTest, ProgramWalksTheImageInBlocksAndShortensTheLast) {
  // The last address is inclusive, so 0x0100 means 257 bytes: two blocks of 128 and a final one of
  // a single byte.
  FillImage(0x0100);
  SelectArea(link(), kAreaPrg);
  EXPECT_EQ(ProgramArea(link(), kAreaPrg), 0);
  EXPECT_EQ(BlockWrites(), (Strings{"00 00 128", "00 80 128", "01 00 1"}));
  EXPECT_EQ(Lines(), (Strings{"Programming prg .............. OK."}));
  EXPECT_EQ(host.log.Progress(), 100);
}

TEST_F(AreaStepTest, ProgramSkipsBlankBlocks) {
  FillImage(0x01FF);
  // Blanks the first three blocks (3 * 128 = 0x180) but leaves MaxAddress at 0x01FF, so the walk
  // still has to go past them to reach the block at 0x0180.
  std::fill_n(engine.image.Data(), 0x180, 0xFF);
  SelectArea(link(), kAreaPrg);
  ProgramArea(link(), kAreaPrg);
  EXPECT_EQ(BlockWrites(), (Strings{"01 80 128"}));
}

TEST_F(AreaStepTest, ProgramOfAnImageLongerThanTheUserAreaIsCut) {
  // One byte more than the area holds: 64 blocks of 128 bytes fill 0x2000 bytes, bus addresses
  // 0x6000 to 0x7FFF, and the byte at image offset 0x2000 has no place. The verdict then reads CUT
  // instead of OK.
  FillImage(0x2000);
  SelectArea(link(), kAreaUsr);
  ProgramArea(link(), kAreaUsr);
  const Strings writes = BlockWrites();
  ASSERT_EQ(writes.size(), 64u);
  EXPECT_EQ(writes.front(), "60 00 128");
  EXPECT_EQ(writes.back(), "7F 80 128");
  EXPECT_EQ(Lines(), (Strings{"Programming usr .............. CUT"}));
}

TEST_F(AreaStepTest, ProgramOfAFullImageEndsWhenTheOffsetWraps) {
  // 512 blocks of 128 bytes make exactly 64K. After the block at FF 80 a 16-bit offset is back at
  // 0, so a loop that merely compared it with the last address would start over; the count of 512
  // guards against that.
  FillImage(0xFFFF);
  SelectArea(link(), kAreaPrg);
  ProgramArea(link(), kAreaPrg);
  const Strings writes = BlockWrites();
  ASSERT_EQ(writes.size(), 512u);
  EXPECT_EQ(writes.back(), "FF 80 128");
  EXPECT_EQ(Lines(), (Strings{"Programming prg .............. OK."}));
}

TEST_F(AreaStepTest, AnAreaOfOneByteShowsAFullProgressBar) {
  // First and last address are both 0, so the span a progress share would be measured against is
  // zero, and the bar must still reach 100 for programming and for verifying.
  FillImage(0);
  SelectArea(link(), kAreaPrg);
  ProgramArea(link(), kAreaPrg);
  iic.incoming = {engine.image.Data()[0]};
  VerifyArea(link(), kAreaPrg);
  EXPECT_EQ(BlockWrites(), (Strings{"00 00 1"}));
  EXPECT_EQ(host.log.Progress(), 100);
  EXPECT_EQ(Lines()[1], "Verifying prg ................ OK.");
}

TEST_F(AreaStepTest, VerifyReportsTheAreaRelativeFailingAddress) {
  UseType(Rv310, 0, IspPath::Usb);
  FillImage(0x1FFF);
  SelectArea(link(), kAreaUsr);  // bus addresses from 0x6000; BlockSize 54
  // The two answers below are cut at 54 bytes, so another block size would make the expected
  // addresses meaningless; hence the test stops here if it differs.
  ASSERT_EQ(engine.sel.BlockSize, 54);
  std::vector<uint8_t> first(engine.image.Data(), engine.image.Data() + 54);
  std::vector<uint8_t> second(engine.image.Data() + 54, engine.image.Data() + 108);
  // The second block starts at offset 54 (0x36), so its byte 5 is offset 59, reported as 0x003B.
  // The report counts from the start of the area, whereas the packet carries the bus address
  // 0x6000 + 0x36.
  second[5] ^= 0x01;
  usb.answers = {first, second};
  EXPECT_EQ(VerifyArea(link(), kAreaUsr), 1);
  EXPECT_TRUE(engine.run.LastVerifyFailed());
  EXPECT_EQ(usb.Writes().size(), 2u) << "the loop ends at the failure";
  EXPECT_EQ(usb.Writes()[1].bytes[7], 0x60) << "read at bus address 0x6036";
  EXPECT_EQ(usb.Writes()[1].bytes[8], 0x36);
  char sum[64];
  std::snprintf(sum, sizeof sum, "Check Sum ................ 0x%04X.", engine.image.ChkSumAll());
  EXPECT_EQ(Lines(),
            (Strings{"Verifying usr ................ NG!", "Check data failure at addr 0x003B.",
                     "Max Address .............. 0x1FFF.", sum}));
}

TEST_F(AreaStepTest, VerifyChecksumCoversOnlyWhatFitsTheArea) {
  FillImage(0x2100);
  // What the load computed over the whole file.
  ImageValues loaded = engine.image.Values();
  // A recognisable value that differs from the computed sum: if it showed up in the first verify,
  // the stored sum would have been used for an image that does not fit. The CRC line, in contrast,
  // is expected to show the stored code even though the image is cut.
  loaded.ChkSumAll = 0xABCD;
  loaded.CRCChkCode = 0x5AA5;
  engine.image.SetValues(loaded);
  engine.DebugRevealed = true;
  SelectArea(link(), kAreaUsr);
  iic.incoming.assign(engine.image.Data(), engine.image.Data() + 0x2000);
  EXPECT_EQ(VerifyArea(link(), kAreaUsr), 0);
  char sum[64];
  std::snprintf(sum, sizeof sum, "Check Sum ................ 0x%04X.",
                CheckSum(engine.image.Data(), 0, 0x1FFF));
  EXPECT_EQ(Lines(),
            (Strings{"Verifying usr ................ OK.", "Max Address .............. 0x1FFF.",
                     sum, "Check CRC  ............... 0x5AA5."}));
  EXPECT_FALSE(engine.run.LastVerifyFailed());

  // Clearing the log makes index 2 count from the second verify. This image ends at 0x0FFF and
  // fits the area, so the stored 0xABCD is expected now.
  host.log.Reset();
  FillImage(0x0FFF);
  loaded = engine.image.Values();
  loaded.ChkSumAll = 0xABCD;
  engine.image.SetValues(loaded);
  SelectArea(link(), kAreaUsr);
  iic.incoming.assign(engine.image.Data(), engine.image.Data() + 0x1000);
  VerifyArea(link(), kAreaUsr);
  EXPECT_EQ(Lines()[2], "Check Sum ................ 0xABCD.") << "last equals L: the load's sum";
}

TEST_F(AreaStepTest, BlankCheckOfPrgReadsTheWhole64K) {
  SelectArea(link(), kAreaPrg);
  // Set after the selection to a small end address that must not shorten the check. The full 64K
  // is 512 blocks of 128 bytes, each taking two bus transactions.
  engine.st.AreaEndAddress = 0x0010;
  EXPECT_EQ(BlankCheckArea(link(), kAreaPrg), 0);
  EXPECT_EQ(iic.Transactions().size(), 2u * 512u);
  EXPECT_EQ(Lines(), (Strings{"Blank checking prg ........... OK."}));
}

TEST_F(AreaStepTest, BlankCheckReportsTheFirstByteThatIsNotBlank) {
  SelectArea(link(), kAreaOsd);
  // 128 + 77 good bytes put the bad one at offset 205, which is 0x00CD. It lies in the second
  // block, so the reported address has to include the block's start and not just the index within
  // it.
  iic.incoming.assign(128 + 77, 0xFF);
  iic.incoming.push_back(0x00);
  EXPECT_EQ(BlankCheckArea(link(), kAreaOsd), 1);
  EXPECT_EQ(Lines(),
            (Strings{"Blank checking osd ........... NG!", "Check data failure at addr 0x00CD."}));
}

// Every area of every type is blank-checked over its whole extent, whatever image was
// loaded last: none of the ranges follows the working image.
TEST_F(AreaStepTest, BlankCheckCoversTheWholeAreaWhateverImageWasLoaded) {
  struct Case {
    const char* name;
    int32_t mcu, flash;
    char area;
    uint32_t end;  // the last area address read
  };
  const Case cases[] = {
      {"RV310 PRG", Rv310, 0, 'M', 0xFFFF},     {"RV310 OSD", Rv310, 0, 'O', 0x50FF},
      {"RV310 USR", Rv310, 0, 'D', 0x1FFF},     {"LZ740 PRG", Lz740, 3, 'M', 0xFFFF},
      {"LZ740 OSD", Lz740, 3, 'O', 0xFFFF},     {"LZ520-2 PRG", Lz520_2, 0, 'M', 0xFFFF},
      {"LZ520-2 OSD", Lz520_2, 2, 'O', 0xFFFF}, {"EEPROM 24C08", Eeprom, 0, 'D', 0x03FF},
      {"EEPROM 24C64", Eeprom, 3, 'D', 0x1FFF},
  };
  for (const Case& c : cases) {
    for (uint32_t loaded : {0u, 0x0123u, 0xFFFFu}) {
      SCOPED_TRACE(std::string(c.name) + " after an image ending at " + std::to_string(loaded));
      UseType(c.mcu, c.flash);
      host.log.Reset();
      engine.image.SetMaxAddress(loaded);
      // Bit 0 of the flash status means busy, so selecting with the idle byte at 0xFF would wait
      // for a flash that never gets ready. The events are cleared after the selection to keep its
      // status reads out of the byte count, and only then does the idle byte become 0xFF for blank
      // data.
      iic.idle = 0x00;  // a serial flash that is ready when the selection enables writing
      SelectArea(link(), c.area);
      iic.events.clear();
      iic.idle = 0xFF;  // a blank chip
      EXPECT_EQ(BlankCheckArea(link(), c.area), 0);
      EXPECT_EQ(engine.st.AreaEndAddress, c.end);
      // Bytes read: block reads ("G<n>/..", a serial flash's dummy byte first in each) and
      // the EEPROM's byte reads ("R").
      uint32_t bytes = 0;
      uint32_t blocks = 0;
      for (const std::string& ev : iic.events) {
        if (ev == "R") ++bytes;
        if (ev.starts_with("G")) {
          // The number parse stops at the slash. Dummy bytes come once per block read and are
          // subtracted below: with one dummy byte, 512 blocks of 129 bytes are 66048, less 512
          // gives 65536, which is c.end + 1 for an end of 0xFFFF.
          bytes += static_cast<uint32_t>(std::stoul(ev.substr(1)));
          ++blocks;
        }
      }
      EXPECT_EQ(bytes - blocks * McuRowOf(c.mcu).ReadDummyBytes, c.end + 1);
      EXPECT_EQ(Lines(),
                (Strings{"Blank checking " + AreaWord(c.area).toStdString() + " ........... OK."}));
    }
  }
}

// ---- What the operations report when the link cannot do the job ----

TEST_F(AreaStepTest, UsbPathWithoutAdapterRoutinesFailsWithAClearLine) {
  UseType(Rv310, 0, IspPath::Usb);
  // Without both routines UsbLink is not usable, and each operation must report that before doing
  // anything else. The parallel bus has to stay silent as well: a missing USB library must not
  // make an operation fall back to the other adapter.
  usbLink.SetRoutines(nullptr, nullptr);
  for (auto op : {&IspAuto, &IspErase, &IspProgram, &IspVerify, &IspBlankCheck, &IspEncrypt,
                  &IspWakeUp, &IspChipErase}) {
    host.log.Reset();
    op(link());
    EXPECT_EQ(
        Lines(),
        (Strings{"----------------------------------", "Checking USB adapter ......... NG!",
                 "----------------------------------", "The USB adapter library is not loaded,",
                 "please check EasyUSB.dll and the cable."}));
    EXPECT_TRUE(host.log.IsFailed());
  }
  EXPECT_TRUE(iic.events.empty());
}

TEST_F(AreaStepTest, ParallelFlashEraseOnTheUsbPathFails) {
  UseType(Lz520_2, 0, IspPath::Usb);
  // The bank appears in the label as 0x02,0000. The empty wait list shows that the refusal comes
  // before any erase time is spent.
  engine.st.PrgBank = 2;
  IspErase(link());
  EXPECT_EQ(
      Lines(),
      (Strings{"----------------------------------", "Erasing 64K from 0x02,0000 ... NG!",
               "----------------------------------", "Parallel flash is erased through the",
               "parallel port adapter only, not USB!", "----------------------------------"}));
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(tickWaits.empty());
}

TEST_F(AreaStepTest, AFlashThatStaysBusyFailsTheStep) {
  UseType(Lz740, 0);
  iic.idle = 0x01;  // busy for ever
  // Lets the fake clock run ahead in large steps, so the 30000 ms limit in WaitFlashReady is
  // reached without waiting in real time.
  clock.Step = 1000;
  IspErase(link());
  EXPECT_EQ(Lines(),
            (Strings{"----------------------------------", "Checking flash status ........ NG!",
                     "----------------------------------", "Flash stays busy: no ready status",
                     "within 30 seconds. Check the flash!", "----------------------------------"}));
  EXPECT_TRUE(host.log.IsFailed());
}

TEST_F(AreaStepTest, AFlashThatBecameBusyDuringTheEraseFailsItsLine) {
  UseType(Lz740, 0);
  iic.idle = 0x00;
  clock.Step = 1000;
  SelectArea(link(), kAreaPrg);
  // The flash turns busy only after the selection has succeeded, so the failure belongs to the
  // erase line and not to the status check that the operations make first.
  iic.idle = 0x01;
  EXPECT_FALSE(link().EraseArea(kAreaPrg));
  EXPECT_EQ(Lines(),
            (Strings{"Erasing 64K from 0x00,0000 ... NG!", "----------------------------------",
                     "Flash stays busy: no ready status", "within 30 seconds. Check the flash!"}));
}

TEST_F(AreaStepTest, ABusyTimeOutWhenTheClockWasSetIsReportedByTheOperation) {
  UseType(Lz740, 0);
  iic.idle = 0x01;
  clock.Step = 1000;
  engine.Ops.SetTargetClock(engine);
  ASSERT_TRUE(engine.run.FlashReadyTimedOut());
  // Drops the polling done while the clock was set, so the check for an empty bus below concerns
  // IspProgram alone. It has to report the recorded time-out without polling the flash again.
  iic.events.clear();
  IspProgram(link());
  EXPECT_EQ(Lines(),
            (Strings{"----------------------------------", "Checking flash status ........ NG!",
                     "----------------------------------", "Flash stays busy: no ready status",
                     "within 30 seconds. Check the flash!"}));
  EXPECT_TRUE(iic.events.empty()) << "no second 30-second wait";

  iic.idle = 0x00;
  engine.Ops.SetTargetClock(engine);
  EXPECT_FALSE(engine.run.FlashReadyTimedOut()) << "the next run starts afresh";
}

TEST_F(AreaStepTest, ChipEraseLineNamesTheBankLeftByTheLastSerialFlashSelection) {
  UseType(Lz520_2, 0);
  IspChipErase(link());
  EXPECT_EQ(Lines(),
            (Strings{"----------------------------------", "Erasing Chip(Bank0-Chip0) .... OK."}));
  // 96 waits of 25 ticks are 2400 ticks, or 24 seconds at the 100 ticks per second that the sector
  // test counts with. One erase command goes out, with no address.
  EXPECT_EQ(tickWaits, std::vector<uint32_t>(96, 25));
  EXPECT_EQ(iic.Transactions(), (Strings{"S B4 54 P"}));

  host.log.Reset();
  // Changes the selection state directly, without a new area selection, to show that the label
  // takes its bank from there.
  engine.sel.Bank = 3;
  IspChipErase(link());
  EXPECT_EQ(Lines()[1], "Erasing Chip(Bank3-Chip0) .... OK.");
}

TEST_F(AreaStepTest, SectorEraseStepsByPart) {
  struct Case {
    int32_t flash;
    size_t sectors;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 16}, Case{3, 4}, Case{4, 16}}) {
    SCOPED_TRACE(c.flash);
    UseType(Lz520_2, c.flash);
    engine.st.PrgBank = 1;
    SelectArea(link(), kAreaPrg);
    // The selection may put commands on the bus or wait by itself, so both records are emptied to
    // leave just the erase. One transaction per sector is expected, starting at address 0 of bank
    // 1; 16 sectors then take 1600 ticks.
    iic.events.clear();
    tickWaits.clear();
    EXPECT_TRUE(link().EraseArea(kAreaPrg));
    const Strings t = iic.Transactions();
    ASSERT_EQ(t.size(), c.sectors);
    EXPECT_EQ(t.front(), "S B4 AA 01 00 00 P");
    EXPECT_EQ(TotalTicks(), 100u * c.sectors) << "one second per sector";
  }
}

TEST_F(AreaStepTest, StepLabelsAreThirtyOneCharacters) {
  for (const char* words : {"Checking USB adapter", "Checking flash status"}) {
    EXPECT_EQ(StepLabel(words).size(), 31);
  }
  // 16 characters of words, a space, 13 dots and a space make 31, so the verdict starts in the
  // same column whatever the step is called.
  EXPECT_EQ(StepLabel("Erasing prg area"), "Erasing prg area ............. ");
}

}  // namespace
}  // namespace burnix::isptest
