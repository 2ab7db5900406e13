// Whole ISP operations through the runner against the simulated chips, on the parallel
// port and on the USB adapter: the chip contents afterwards, the log, and what both
// paths have in common.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "core/PortUtilities.h"
#include "images/AreaFiles.h"
#include "images/Trademark.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

// The returned text becomes the suffix of the parameterized test's name, which GoogleTest accepts
// only when it is unique and made of letters, digits and underscores. Another path value would
// also come out as "Lpt" here and clash with the real one.
std::string PathName(const ::testing::TestParamInfo<IspPath>& info) {
  return info.param == IspPath::Usb ? "Usb" : "Lpt";
}

// The first character is overwritten rather than preceded by the zero, so the block stays as long
// as the text: 19 characters give 0x00 and then characters 2 to 19. The text must not be empty,
// because block[0] is written without a size check.
Bytes TextBlock(std::string_view text) {
  Bytes block(text.begin(), text.end());
  block[0] = 0x00;
  return block;
}

// The parts are joined in the order given, with nothing between them, so offsets in the result are
// sums of the earlier part sizes.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Passes the last index instead of the length: an image of 0x8000 bytes is summed with 0x7FFF as
// its end. That lets a full 0x10000-byte image fit in 16 bits (0xFFFF). An empty image must not be
// passed, since size - 1 would wrap to 0xFFFF.
uint16_t Sum(const Bytes& image) {
  return CheckSum(image.data(), 0, static_cast<uint16_t>(image.size() - 1));
}

// ---- RV310 ----

struct Rv310Images {
  // The three sizes differ, so the areas end at different addresses: 0x7FFF for PRG, 0x0FFF for
  // OSD and 0x07FF for USR. Changing a size means changing the slices in ExpectFullAutoChip and
  // the "Max Address" lines of the Auto test.
  Bytes prg = Pattern(0x8000, 1);
  Bytes osd = Pattern(0x1000, 2);
  Bytes usr = Pattern(0x0800, 3);
};

// Checks the program flash and the data flash as adjoining slices that together cover the full
// region, so a stray byte between the images and the trademark blocks fails too. The two info
// blocks are compared over their leading bytes.
void ExpectFullAutoChip(const Rv310Images& images) {
  // The block is the title and notice text followed by seven bytes, the last two being the
  // checksum of the PRG image, high byte first. The comparison below takes 151 bytes, so the text
  // has to supply 144 of them.
  const Bytes prgBlock =
      Concat({TextBlock(std::string(TrademarkTitle) + std::string(TrademarkNotice)),
              {0x00, 0x4D, 0x7F, 0xFF, 0x43, static_cast<uint8_t>(Sum(images.prg) >> 8),
               static_cast<uint8_t>(Sum(images.prg))}});
  const Bytes program = Chip(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000);
  EXPECT_EQ(Bytes(program.begin(), program.begin() + 0x8000), images.prg);
  EXPECT_EQ(Bytes(program.begin() + 0x8000, program.begin() + 0xFF60), Fill(0xFF60 - 0x8000, 0xFF));
  EXPECT_EQ(Bytes(program.begin() + 0xFF60, program.begin() + 0xFF60 + 151), prgBlock);
  // 151 is 0x97, so the block ends at 0xFFF6 and the 9 bytes from 0xFFF7 to 0xFFFF must still be
  // blank.
  EXPECT_EQ(Bytes(program.begin() + 0xFF60 + 151, program.end()),
            Fill(0x10000 - 0xFF60 - 151, 0xFF));

  const Bytes data = Chip(BSIM_REGION_DATA_FLASH, 0, 0x8000);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 0x1000), images.osd);
  EXPECT_EQ(Bytes(data.begin() + 0x1000, data.begin() + 0x5F80), Fill(0x5F80 - 0x1000, 0xFF));
  // The web text sits in the gap between the OSD image and the USR area: 19 bytes from 0x5F80,
  // then blank up to 0x6000, where USR begins.
  EXPECT_EQ(Bytes(data.begin() + 0x5F80, data.begin() + 0x5F80 + 19), TextBlock(TrademarkWeb));
  EXPECT_EQ(Bytes(data.begin() + 0x5F80 + 19, data.begin() + 0x6000), Fill(0x80 - 19, 0xFF));
  EXPECT_EQ(Bytes(data.begin() + 0x6000, data.begin() + 0x6800), images.usr);
  EXPECT_EQ(Bytes(data.begin() + 0x6800, data.end()), Fill(0x1800, 0xFF));

  EXPECT_EQ(Chip(BSIM_REGION_DATA_INFO, 0, 51), TextBlock(TrademarkOsd));
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_INFO, 0, 1), Bytes{0x00}) << "the encryption mark";
  // The mark byte shows what was written to the info block; this flag shows that the simulated
  // chip itself counts as encrypted.
  EXPECT_TRUE(bsim::target().encrypted);
}

class FullAutoTest : public SimTest {
 protected:
  // Auto of all three areas with auto-encryption, starting from a chip full of old data
  // (an encrypted program flash among it). Nothing erases the data flash's info block, so
  // it starts blank.
  void RunFullAuto(const Rv310Images& images) {
    // The old data is 0x00 because the checks afterwards expect 0xFF around the images: a page
    // that Auto failed to erase would still read 0x00 and show up.
    for (int region :
         {BSIM_REGION_PROGRAM_FLASH, BSIM_REGION_PROGRAM_INFO, BSIM_REGION_DATA_FLASH}) {
      bsim_mem_fill(region, 0x00);
    }
    ProgrammerState& st = engine.st;
    st.PrgEnabled = st.OsdEnabled = st.UsrEnabled = true;
    st.IspAutoEncrypt = true;
    // The letter selects the area the file is for: M is PRG, O is OSD and D is USR. Other tests
    // here use the same letters.
    UseImage('M', images.prg);
    UseImage('O', images.osd);
    UseImage('D', images.usr);
    Run(OpAuto);
  }
};

// The same Auto on both adapter paths leaves the same chip and the same log.
TEST_F(FullAutoTest, AutoLeavesTheSameChipAndLogOnBothPaths) {
  const Rv310Images images;
  QString logs[2];
  std::vector<Bytes> chips[2];
  int i = 0;
  for (IspPath path : {IspPath::Lpt, IspPath::Usb}) {
    SCOPED_TRACE(path == IspPath::Usb ? "USB" : "LPT");
    Configure({Rv310, 0, path});
    RunFullAuto(images);
    EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    ExpectFullAutoChip(images);
    // The time is left out because it may differ between two otherwise equal runs, and the two
    // logs are compared as whole texts below.
    logs[i] = TextWithoutTime();
    // Copies the four regions at their full simulated size, so the comparison between the paths
    // also covers bytes that ExpectFullAutoChip does not look at, such as the rest of the info
    // blocks.
    for (int region : {BSIM_REGION_PROGRAM_FLASH, BSIM_REGION_PROGRAM_INFO, BSIM_REGION_DATA_FLASH,
                       BSIM_REGION_DATA_INFO}) {
      chips[i].push_back(Chip(region, 0, bsim_mem_size(region)));
    }
    ++i;
  }
  EXPECT_EQ(logs[0].toStdString(), logs[1].toStdString());
  EXPECT_TRUE(chips[0] == chips[1]);
  const QStringList lines = logs[0].split(QStringLiteral("\n"));
  // Checks that these lines are present, not their order. The addresses are the image sizes minus
  // one: 0x8000 gives 0x7FFF and 0x0800 gives 0x07FF.
  for (const char* line :
       {"Checking hardware ............ OK.", "Detecting ISP Mode ........... OK.",
        "Decrypting flash ............. OK.", "Programming prg .............. OK.",
        "Verifying prg ................ OK.", "Max Address .............. 0x7FFF.",
        "Erasing osd area ............. OK.", "Verifying osd ................ OK.",
        "Erasing usr area ............. OK.", "Programming usr .............. OK.",
        "Verifying usr ................ OK.", "Max Address .............. 0x07FF."}) {
    EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
  }
}

class Rv310Test : public SimTest, public ::testing::WithParamInterface<IspPath> {
 protected:
  // GetParam() makes each test body run once per adapter path. PRG is already enabled after
  // Configure, which is why tests of another area alone switch PrgEnabled off.
  void SetUp() override { Configure({Rv310, 0, GetParam()}); }
};

// The trademark must not overlap the image, so a longer image pushes it to a higher address with a
// shorter text, and at last leaves it out.
TEST_P(Rv310Test, TrademarkPlacementFollowsTheImageSize) {
  struct Case {
    size_t size;       // PRG image bytes (L = size - 1)
    uint16_t address;  // where the block goes; 0 = none
    std::string_view text;
  };
  // With L as the last image address: L = 0xFF80 still leaves room for the title at 0xFFC0; L =
  // 0xFFC0 hits that address, so the short text goes to 0xFFF0; L = 0xFFEF ends just below 0xFFF0
  // and keeps it; L = 0xFFF0 collides and no block is written.
  for (const Case& c : {Case{0xFF81, 0xFFC0, TrademarkTitle}, Case{0xFFC1, 0xFFF0, TrademarkShort},
                        Case{0xFFF0, 0xFFF0, TrademarkShort}, Case{0xFFF1, 0, {}}}) {
    SCOPED_TRACE(c.size);
    // SetUp configures the chip once for the test, so the simulator is reset here for each size.
    bsim_reset();
    const Bytes image = Pattern(c.size, 4);
    UseImage('M', image);
    Run(OpAuto);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    const Bytes program = Chip(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000);
    EXPECT_EQ(Bytes(program.begin(), program.begin() + static_cast<long>(c.size)), image);
    if (c.address == 0) {
      // Without a block the tail after the image must be blank: for 0xFFF1 bytes that is the 15
      // bytes up to 0xFFFF.
      EXPECT_EQ(Bytes(program.begin() + static_cast<long>(c.size), program.end()),
                Fill(0x10000 - c.size, 0xFF));
    } else {
      EXPECT_EQ(Bytes(program.begin() + c.address, program.begin() + c.address + c.text.size()),
                TextBlock(c.text));
    }
  }
}

// Both images are far larger than the OSD area and are cut to the same last address, 0x50FF. The
// mark still depends on the length before the cut: it is written for 0xFF61 bytes and left out for
// 0xFF62, so the uncut size has to survive until that decision.
TEST_P(Rv310Test, OsdMarkDependsOnTheImageSize) {
  engine.st.PrgEnabled = false;
  engine.st.OsdEnabled = true;
  for (size_t size : {size_t{0xFF61}, size_t{0xFF62}}) {
    SCOPED_TRACE(size);
    bsim_reset();
    UseImage('O', Pattern(size, 5));
    Run(OpAuto);
    EXPECT_TRUE(HasLine("Programming osd .............. CUT"));
    EXPECT_TRUE(HasLine("Verifying osd ................ OK."));
    EXPECT_TRUE(HasLine("Max Address .............. 0x50FF."));
    const Bytes info = Chip(BSIM_REGION_DATA_INFO, 0, 51);
    EXPECT_EQ(info, size == 0xFF61 ? TextBlock(TrademarkOsd) : Fill(51, 0xFF));
  }
}

// With IspDetect false, Auto leaves out the hardware check and both trademark blocks, although the
// 0x100-byte images leave plenty of room for them. 0xFF60 plus 0xA0 reaches the end of the program
// flash, so each possible block address there is covered.
TEST_P(Rv310Test, NoTrademarkWithTheDetectFlagUp) {
  engine.st.IspDetect = false;
  engine.st.UsrEnabled = true;
  UseImage('M', Pattern(0x100, 6));
  UseImage('D', Pattern(0x100, 7));
  Run(OpAuto);
  EXPECT_FALSE(host.log.IsFailed());
  EXPECT_FALSE(HasLine("Checking hardware ............ OK."));
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0xFF60, 0xA0), Fill(0xA0, 0xFF));
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x5F80, 19), Fill(19, 0xFF));
}

// Programming flash can clear bits but not set them, so the 0x00 placed at 0x0123 stays whatever
// the image holds there. Program reports OK because it does not read back; the later Verify is
// what finds the byte. The pattern must be non-zero at 0x0123 for this to work.
TEST_P(Rv310Test, ProgramWithoutEraseFailsVerify) {
  const Bytes image = Pattern(0x400, 8);
  bsim_mem_fill(BSIM_REGION_PROGRAM_FLASH, 0xFF);
  bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0x0123, {0x00});
  UseImage('M', image);
  Run(OpProgram);
  EXPECT_TRUE(HasLine("Programming prg .............. OK."));
  Run(OpVerify);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(engine.run.LastVerifyFailed());
  EXPECT_TRUE(HasLine("Verifying prg ................ NG!"));
  EXPECT_TRUE(HasLine("Check data failure at addr 0x0123."));
}

// USR begins at 0x6000 of the data flash, and the log counts from the start of the area: the
// changed byte at 0x6456 is reported as 0x0456. It lies inside the 0x1000-byte image, so Verify
// reaches it.
TEST_P(Rv310Test, VerifyReportsTheAddressInsideTheArea) {
  engine.st.PrgEnabled = false;
  engine.st.UsrEnabled = true;
  UseImage('D', Pattern(0x1000, 9));
  Run(OpAuto);
  ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x6000 + 0x0456, {0x00});
  Run(OpVerify);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Check data failure at addr 0x0456."));
}

TEST_P(Rv310Test, EraseThenBlankCheck) {
  // PRG is enabled by default, so these two flags make the run cover three areas.
  engine.st.OsdEnabled = engine.st.UsrEnabled = true;
  for (int region : {BSIM_REGION_PROGRAM_FLASH, BSIM_REGION_DATA_FLASH})
    bsim_mem_fill(region, 0x5A);
  Run(OpErase);
  // The complete log is compared in order. Its last line is compared with itself through
  // Lines().back(), so its text is left open while the number of lines is still checked.
  EXPECT_EQ(Lines(),
            (Strings{"Checking status .............. OK.", "Checking hardware ............ OK.",
                     "Detecting ISP Mode ........... OK.", "----------------------------------",
                     "Erasing prg area ............. OK.", "Erasing osd area ............. OK.",
                     "Erasing usr area ............. OK.", "----------------------------------",
                     Lines().back()}));
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000), Fill(0x10000, 0xFF));
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0, 0x5E00), Fill(0x5E00, 0xFF)) << "OSD pages";
  // The USR erase starts at 0x5E00, below the area's own start at 0x6000, and so also clears the
  // web trademark at 0x5F80. 0x5E00 plus 0x2200 is 0x8000, the end of the data flash.
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x5E00, 0x2200), Fill(0x2200, 0xFF)) << "USR pages";

  Run(OpBlankCheck);
  EXPECT_FALSE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Blank checking usr ........... OK."));

  // No image is loaded in this test, so the check has to take its range from the area. Physical
  // address 0x7234 is reported as 0x1234 within USR.
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x6000 + 0x1234, {0x00});
  Run(OpBlankCheck);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Blank checking usr ........... NG!"));
  EXPECT_TRUE(HasLine("Check data failure at addr 0x1234."));
}

TEST_P(Rv310Test, AutoStopsAfterAFailedPrgVerifyButStillEncrypts) {
  engine.st.UsrEnabled = true;
  engine.st.IspAutoEncrypt = true;
  // 0xA5 is neither blank nor zero, so an erase or a write in the USR pages would be visible
  // afterwards.
  bsim_mem_fill(BSIM_REGION_DATA_FLASH, 0xA5);
  UseImage('M', Pattern(0x2000, 10));
  UseImage('D', Pattern(0x100, 11));
  // A byte that changes after programming: the verify finds it.
  bool corrupted = false;
  // The hook runs while the engine processes events and moves the simulated clock on by 1 at each
  // call. Once the open log line is the PRG verify, programming is over, so a byte changed now can
  // be found only by the verify. The flag limits this to one change.
  host.OnProcessEvents = [&] {
    bsim_clock_advance(1);
    if (!corrupted && host.log.OpenLine().startsWith(QStringLiteral("Verifying prg"))) {
      bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0x0010, {0x00});
      corrupted = true;
    }
  };
  // The count is taken before the run so that the difference can tell one restart (the erase) from
  // two (the erase and a final wake-up).
  const uint32_t restartsBefore = bsim::target().restarts;
  Run(OpAuto);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Check data failure at addr 0x0010."));
  EXPECT_FALSE(HasLine("Checking usr file ............ OK.")) << "USR is not touched";
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x5E00, 0x2200), Fill(0x2200, 0xA5));
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0xFF60, 0xA0), Fill(0xA0, 0xFF)) << "no trademark";
  EXPECT_TRUE(bsim::target().encrypted);
  EXPECT_EQ(bsim::target().restarts, restartsBefore + 1) << "only the erase restarts, no wake-up";
}

TEST_P(Rv310Test, EncryptAndWakeUp) {
  Run(OpEncrypt);
  EXPECT_TRUE(HasLine("Encrypting flash ............. OK."));
  EXPECT_TRUE(bsim::target().encrypted);
  // Read after the encryption, so that a restart caused by that run would not be counted as the
  // wake-up's.
  const uint32_t restarts = bsim::target().restarts;
  Run(OpWakeUp);
  EXPECT_TRUE(HasLine("MCU Restarting ............... OK."));
  EXPECT_EQ(bsim::target().restarts, restarts + 1);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Rv310Test, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         PathName);

// ---- LZ740 serial flash ----

class Lz740Test : public SimTest, public ::testing::WithParamInterface<IspPath> {};

// A bank is 64K, so bank n starts at n << 16: bank 9 is 0x90000, which the log prints as
// 0x09,0000. The flash is filled with 0x00 first, so 0xFF afterwards proves an erase and 0x00
// proves that a bank was left alone.
TEST_P(Lz740Test, AutoProgramsTheChosenBankOfEachPart) {
  struct Case {
    int32_t flash;
    int32_t prgBank;
    int32_t osdBank;  // -1: OSD not ticked
    const char* prgLine;
  };
  for (const Case& c : {Case{0, 1, -1, "Erasing 64K from 0x01,0000 ... OK."},
                        Case{4, 0, 3, "Erasing 64K from 0x00,0000 ... OK."},
                        Case{5, 9, -1, "Erasing 64K from 0x09,0000 ... OK."}}) {
    SCOPED_TRACE(MemoryPartOf(Lz740, c.flash)->Name);
    Configure({Lz740, c.flash, GetParam()});
    bsim_mem_fill(BSIM_REGION_SERIAL_FLASH, 0x00);
    engine.st.PrgBank = c.prgBank;
    engine.st.OsdEnabled = c.osdBank >= 0;
    // The -1 that stands for "OSD not ticked" is raised to 0 here, so the engine state does not
    // hold a negative bank number.
    engine.st.OsdBank = std::max(c.osdBank, 0);
    const Bytes prg = Pattern(0x4000, 12);
    const Bytes osd = Pattern(0x0800, 13);
    UseImage('M', prg);
    UseImage('O', osd);
    Run(OpAuto);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    EXPECT_TRUE(HasLine(c.prgLine));
    const uint32_t base = static_cast<uint32_t>(c.prgBank) << 16;
    EXPECT_EQ(Chip(BSIM_REGION_SERIAL_FLASH, base, prg.size()), prg);
    // The 0x4000-byte image and these 0xC000 bytes make up the full 64K bank, so the erase must
    // cover the bank and not just the image.
    EXPECT_EQ(Chip(BSIM_REGION_SERIAL_FLASH, base + 0x4000, 0xC000), Fill(0xC000, 0xFF))
        << "the rest of the bank erased";
    if (c.osdBank >= 0) {
      const uint32_t osdBase = static_cast<uint32_t>(c.osdBank) << 16;
      EXPECT_EQ(Chip(BSIM_REGION_SERIAL_FLASH, osdBase, osd.size()), osd);
    }
    // Skipped when PRG itself is in bank 0, where the old 0x00 bytes are meant to be gone.
    if (c.prgBank > 0) {
      EXPECT_EQ(Chip(BSIM_REGION_SERIAL_FLASH, 0, 0x10000), Fill(0x10000, 0x00))
          << "bank 0 untouched";
    }
  }
}

TEST_P(Lz740Test, ChipEraseClearsTheWholeFlash) {
  Configure({Lz740, 0, GetParam()});
  bsim_mem_fill(BSIM_REGION_SERIAL_FLASH, 0x00);
  Run(OpChipErase);
  EXPECT_TRUE(HasLine("Erasing Chip(Bank0-Chip0) .... OK."));
  // The size comes from the simulator, so the check covers the flash to its end whatever part is
  // configured.
  EXPECT_EQ(Chip(BSIM_REGION_SERIAL_FLASH, 0, bsim_mem_size(BSIM_REGION_SERIAL_FLASH)),
            Fill(bsim_mem_size(BSIM_REGION_SERIAL_FLASH), 0xFF));
}

TEST_P(Lz740Test, AFlashStuckBusyEndsTheRunWithAClearLine) {
  Configure({Lz740, 0, GetParam()});
  bsim_set_faults(BSIM_FAULT_FLASH_STUCK_BUSY);
  clock.Step = 1000;  // the 30-second bound passes in a few dozen polls
  UseImage('M', Pattern(0x100, 14));
  Run(OpAuto);
  EXPECT_TRUE(host.log.IsFailed());
  const Strings lines = Lines();
  // An ASSERT, because the slice below takes elements 3 to 7 and would run past the end of a
  // shorter log.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(Strings(lines.begin() + 3, lines.begin() + 8),
            (Strings{"----------------------------------", "Checking flash status ........ NG!",
                     "----------------------------------", "Flash stays busy: no ready status",
                     "within 30 seconds. Check the flash!"}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Lz740Test, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         PathName);

// ---- LZ520-2 parallel flash ----

class Lz520Test : public SimTest {};

// The erase counter shows how the 64K bank was divided: 16 erases mean 4K sectors, 4 mean 16K and
// 1 means the bank went in a single erase. Banks 1 and 3 must keep their 0x00, so a sector address
// that runs over either edge is caught.
TEST_F(Lz520Test, EraseClearsTheBankSectorBySector) {
  struct Case {
    int32_t flash;
    uint32_t sectors;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 16}, Case{3, 4}, Case{4, 16}}) {
    SCOPED_TRACE(MemoryPartOf(Lz520_2, c.flash)->Name);
    Configure({Lz520_2, c.flash, IspPath::Lpt});
    bsim_mem_fill(BSIM_REGION_PARALLEL_FLASH, 0x00);
    engine.st.PrgBank = 2;
    const uint32_t erasesBefore = bsim::target().erases;
    Run(OpErase);
    EXPECT_TRUE(HasLine("Erasing 64K from 0x02,0000 ... OK."));
    EXPECT_EQ(bsim::target().erases - erasesBefore, c.sectors);
    EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x20000, 0x10000), Fill(0x10000, 0xFF));
    EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x10000, 0x10000), Fill(0x10000, 0x00));
    EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x30000, 0x10000), Fill(0x10000, 0x00));
  }
}

TEST_F(Lz520Test, AutoOnTheParallelPort) {
  Configure({Lz520_2, 3, IspPath::Lpt});
  engine.st.PrgBank = 5;
  const Bytes image = Pattern(0x3000, 15);
  UseImage('M', image);
  Run(OpAuto);
  ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x50000, image.size()), image);
}

// Program needs no erase first because the flash is still blank here. The refused erase is checked
// twice, by its NG line and by the image still being in bank 1 at 0x10000.
TEST_F(Lz520Test, OnUsbProgramAndVerifyWorkButEraseIsRefused) {
  Configure({Lz520_2, 0, IspPath::Usb});
  engine.st.PrgBank = 1;
  const Bytes image = Pattern(0x0200, 16);
  UseImage('M', image);
  Run(OpProgram);
  Run(OpVerify);
  EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x10000, image.size()), image);
  Run(OpErase);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Erasing 64K from 0x01,0000 ... NG!"));
  EXPECT_EQ(Chip(BSIM_REGION_PARALLEL_FLASH, 0x10000, image.size()), image) << "nothing erased";
}

// Each area of the parallel flash lies in the bank its own start address names: PRG at
// bank 0 and OSD at bank 1 leave each image in its bank and the banks around them as they
// were. The parallel flash is erased on the parallel port only, so on USB the two areas go
// into a blank chip with Program and are checked with Verify.
class Lz520BankTest : public SimTest, public ::testing::WithParamInterface<IspPath> {
 protected:
  void SetUp() override {
    Configure({Lz520_2, 0, GetParam()});
    engine.st.PrgBank = 0;
    engine.st.OsdBank = 1;
  }
  bool OnLpt() const { return GetParam() == IspPath::Lpt; }
};

TEST_P(Lz520BankTest, PrgAndOsdLandEachInItsOwnBank) {
  // On the parallel port Auto must erase the 0x00 bytes itself. On USB nothing erases, and
  // programming cannot turn 0x00 back into image data, so that run has to start from 0xFF.
  const uint8_t old = OnLpt() ? 0x00 : 0xFF;  // old data everywhere, or a blank chip
  bsim_mem_fill(BSIM_REGION_PARALLEL_FLASH, old);
  engine.st.PrgEnabled = engine.st.OsdEnabled = true;
  const Bytes prg = Pattern(0x3000, 20);
  const Bytes osd = Pattern(0x1801, 21);
  UseImage('M', prg);
  UseImage('O', osd);
  if (OnLpt()) {
    Run(OpAuto);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    EXPECT_TRUE(HasLine("Erasing 64K from 0x00,0000 ... OK."));
    EXPECT_TRUE(HasLine("Erasing 64K from 0x01,0000 ... OK."));
  } else {
    Run(OpProgram);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  }
  // Both areas read back as written: the OSD area's work left the PRG bank alone.
  Run(OpVerify);
  EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_TRUE(HasLine("Verifying prg ................ OK."));
  EXPECT_TRUE(HasLine("Verifying osd ................ OK."));

  Bytes bank0 = prg;
  // Padding to 64K with 0xFF gives the expected content of the complete bank, so the comparison
  // covers both the image and the blank rest behind it.
  bank0.resize(0x10000, 0xFF);
  Bytes bank1 = osd;
  bank1.resize(0x10000, 0xFF);
  EXPECT_TRUE(Chip(BSIM_REGION_PARALLEL_FLASH, 0x00000, 0x10000) == bank0) << "PRG bank";
  EXPECT_TRUE(Chip(BSIM_REGION_PARALLEL_FLASH, 0x10000, 0x10000) == bank1) << "OSD bank";
  // Banks 2 to 7: 0x20000 plus 0x60000 is 0x80000. They keep the starting value, 0x00 or 0xFF
  // depending on the path.
  EXPECT_TRUE(Chip(BSIM_REGION_PARALLEL_FLASH, 0x20000, 0x60000) == Fill(0x60000, old))
      << "the other banks untouched";
}

// The OSD blank check reads the OSD area's whole bank, whatever image was loaded last:
// in a fresh run (no image), and after a small OSD image was loaded.
TEST_P(Lz520BankTest, OsdBlankCheckReadsItsWholeBank) {
  engine.st.PrgEnabled = false;
  engine.st.OsdEnabled = true;
  ASSERT_EQ(engine.image.MaxAddress(), 0u) << "a fresh run: no image loaded";
  // A blank check that read bank 0 instead of the OSD bank would fail on this byte, so the OK
  // below proves the bank choice.
  bsim::poke(BSIM_REGION_PARALLEL_FLASH, 0x00100, {0x00});  // data in the PRG bank only
  Run(OpBlankCheck);
  EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_TRUE(HasLine("Blank checking osd ........... OK."));

  // The OSD bank starts at 0x10000, so this byte is reported as 0x8000.
  bsim::poke(BSIM_REGION_PARALLEL_FLASH, 0x18000, {0x00});
  Run(OpBlankCheck);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Blank checking osd ........... NG!"));
  EXPECT_TRUE(HasLine("Check data failure at addr 0x8000."));

  // Removes the earlier failure; otherwise the check would stop at 0x8000 again and say nothing
  // about the last byte.
  bsim::poke(BSIM_REGION_PARALLEL_FLASH, 0x18000, {0xFF});
  bsim::poke(BSIM_REGION_PARALLEL_FLASH, 0x1FFFF, {0x5A});  // the bank's last byte
  UseImage('O', Pattern(0x10, 22));
  // Loading the 0x10-byte image sets the maximum address to 0x0F. A check bounded by that value
  // would stop there and pass, whereas the failure at 0xFFFF shows that it reads to the end of the
  // bank.
  ASSERT_EQ(LoadAreaFile(engine, kAreaOsd, 0), 0);
  ASSERT_EQ(engine.image.MaxAddress(), 0x0Fu);
  Run(OpBlankCheck);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Check data failure at addr 0xFFFF."));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Lz520BankTest, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         PathName);

// ---- EEPROM ----

class EepromSimTest : public SimTest {};

TEST_F(EepromSimTest, AutoWritesTheImageAndBlanksTheRest) {
  struct Case {
    int32_t flash;
    size_t memory;
    size_t image;
  };
  // The second image ends at 0x1804, five bytes past a round boundary, so the change from image to
  // blank rest falls inside a page.
  for (const Case& c : {Case{0, 0x400, 0x300}, Case{3, 0x2000, 0x1805}}) {
    SCOPED_TRACE(MemoryPartOf(Eeprom, c.flash)->Name);
    Configure({Eeprom, c.flash, IspPath::Lpt});
    bsim_mem_fill(BSIM_REGION_EEPROM, 0x00);
    engine.st.UsrEnabled = true;
    const Bytes image = Pattern(c.image, 17);
    UseImage('D', image);
    Run(OpAuto);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    EXPECT_TRUE(HasLine("Detecting EEPROM  ............ OK."));
    // The expected text has no full stop after OK, unlike the lines around it.
    EXPECT_TRUE(HasLine("Erasing eeprom ............... OK"));
    EXPECT_TRUE(HasLine("Verifying usr ................ OK."));
    EXPECT_EQ(Chip(BSIM_REGION_EEPROM, 0, c.image), image);
    EXPECT_EQ(Chip(BSIM_REGION_EEPROM, static_cast<uint32_t>(c.image), c.memory - c.image),
              Fill(c.memory - c.image, 0xFF));
  }
}

// The blank check reads the whole EEPROM of the chosen part and judges it.
TEST_F(EepromSimTest, BlankCheckReadsTheWholeEeprom) {
  struct Case {
    int32_t flash;
    uint32_t memory;
    const char* lastByte;
  };
  for (const Case& c : {Case{0, 0x400, "Check data failure at addr 0x03FF."},
                        Case{3, 0x2000, "Check data failure at addr 0x1FFF."}}) {
    SCOPED_TRACE(MemoryPartOf(Eeprom, c.flash)->Name);
    Configure({Eeprom, c.flash, IspPath::Lpt});
    engine.st.UsrEnabled = true;
    bsim_mem_fill(BSIM_REGION_EEPROM, 0xFF);
    Run(OpBlankCheck);
    EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    const std::vector<std::string> lines = Lines();
    // The last line is dropped from the comparison; the others must match in text and order.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.end() - 1),
        (Strings{"Checking status .............. OK.", "Checking hardware ............ OK.",
                 "Detecting EEPROM  ............ OK.", "----------------------------------",
                 "Blank checking usr ........... OK.", "----------------------------------"}));

    // 0x7F differs from blank in a single bit, and it sits in the last byte: 0x400 - 1 is 0x03FF.
    // Finding it shows that the check reads to the end and compares whole bytes.
    bsim::poke(BSIM_REGION_EEPROM, c.memory - 1, {0x7F});
    Run(OpBlankCheck);
    EXPECT_TRUE(host.log.IsFailed());
    EXPECT_TRUE(HasLine("Blank checking usr ........... NG!"));
    EXPECT_TRUE(HasLine(c.lastByte));

    // An image in the EEPROM: found at its first byte.
    bsim_mem_fill(BSIM_REGION_EEPROM, 0xFF);
    UseImage('D', Pattern(0x20, 23));
    Run(OpProgram);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    Run(OpBlankCheck);
    EXPECT_TRUE(host.log.IsFailed());
    EXPECT_TRUE(HasLine("Check data failure at addr 0x0000."));
  }
}

// The EEPROM on both adapters: every operation leaves the same chip, the same log and the
// same file. The image has blank blocks, one partly blank block and an end inside a page,
// and the first Program meets old data, so the blocks it skips must be the same on both.
TEST_F(EepromSimTest, EveryOperationGivesTheSameChipLogAndFileOnBothPaths) {
  struct Part {
    int32_t flash;
    uint32_t memory;
  };
  struct Step {
    const char* name;
    uint8_t op;
    bool failed;  // the run is to fail (a blank check of a written chip)
  };
  // The order matters: the chip is filled once per path and its content carries over from step to
  // step. The checks at the end use positions in this list (0, 1, 3 and 5), so inserting a step
  // means renumbering them. A passing step after a failed one also shows that each run starts with
  // a fresh result.
  const Step steps[] = {
      {"program over old data", OpProgram, false},
      {"auto", OpAuto, false},
      {"verify", OpVerify, false},
      {"blank check of the written chip", OpBlankCheck, true},
      {"download", OpDownload, false},
      {"erase", OpErase, false},
      {"blank check of the erased chip", OpBlankCheck, false},
  };
  // 24C08: its address bits 8 and 9 travel in the device byte; 24C64: two address bytes.
  for (const Part& part : {Part{0, 0x400}, Part{3, 0x2000}}) {
    SCOPED_TRACE(MemoryPartOf(Eeprom, part.flash)->Name);
    // The image is 0x2FB bytes for the small part and 0x1EFB for the large one, so both filled
    // ranges below lie inside it and 0x105 bytes stay free at the end of the chip.
    Bytes image = Pattern(part.memory - 0x105, 31);
    std::fill(image.begin() + 0x100, image.begin() + 0x180, 0xFF);  // a blank block
    std::fill(image.begin() + 0x200, image.begin() + 0x250, 0xFF);  // a partly blank one
    // Index 0 holds the parallel-port results and index 1 the USB results, in step order.
    std::vector<QString> logs[2];
    std::vector<Bytes> chips[2];
    std::vector<Bytes> files[2];
    for (IspPath path : {IspPath::Lpt, IspPath::Usb}) {
      SCOPED_TRACE(path == IspPath::Usb ? "USB" : "parallel port");
      const int k = path == IspPath::Usb;
      Configure({Eeprom, part.flash, path});
      engine.st.UsrEnabled = true;
      UseImage('D', image);
      // 0x3C differs from blank, so a block that Program skips keeps it and can be told apart from
      // one written with 0xFF.
      bsim_mem_fill(BSIM_REGION_EEPROM, 0x3C);
      for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString saved = PathOf(QStringLiteral("eeprom.bin"));
        // Removing the file before each step ensures that what is read after the download was
        // written by that step. The save answer is queued for the download alone, since the other
        // steps are not expected to ask for a file name.
        QFile::remove(saved);
        if (step.op == OpDownload) host.SaveAnswers.push_back(saved);
        Run(step.op);
        EXPECT_EQ(host.log.IsFailed(), step.failed) << host.log.Text().toStdString();
        logs[k].push_back(TextWithoutTime());
        chips[k].push_back(Chip(BSIM_REGION_EEPROM, 0, part.memory));
        if (step.op == OpDownload) {
          QFile file(saved);
          EXPECT_TRUE(file.open(QIODevice::ReadOnly));
          const QByteArray bytes = file.readAll();
          files[k].emplace_back(bytes.begin(), bytes.end());
        }
      }
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
      SCOPED_TRACE(steps[i].name);
      EXPECT_EQ(logs[1][i].toStdString(), logs[0][i].toStdString());
      EXPECT_TRUE(chips[1][i] == chips[0][i]) << "the chips differ";
    }
    // What the runs did: the blank block kept its old bytes, Auto wrote the image, the
    // blank check found the first byte, the file holds the chip, the erase blanked it.
    const Bytes& programmed = chips[0][0];
    // The blank block from 0x100 to 0x17F was skipped and keeps its 0x3C. The block at 0x200 is
    // blank only up to 0x24F, so it was written as a whole and its 0xFF bytes replaced the old
    // data; an EEPROM write can set bits as well as clear them.
    EXPECT_EQ(Bytes(programmed.begin() + 0x100, programmed.begin() + 0x180), Fill(0x80, 0x3C));
    EXPECT_EQ(Bytes(programmed.begin() + 0x200, programmed.begin() + 0x250), Fill(0x50, 0xFF));
    const Bytes& written = chips[0][1];
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(image.size())), image);
    EXPECT_EQ(Bytes(written.begin() + static_cast<long>(image.size()), written.end()),
              Fill(0x105, 0xFF));
    EXPECT_TRUE(logs[0][3].contains(QStringLiteral("Check data failure at addr 0x0000.")));
    // Guards the access to files[0][0] below, which needs the one download to have been recorded.
    ASSERT_EQ(files[0].size(), 1u);
    EXPECT_EQ(files[0][0], written);
    EXPECT_TRUE(files[1] == files[0]);
    EXPECT_EQ(chips[0][5], Fill(part.memory, 0xFF));
  }
}

// No EEPROM in the socket: the same NG and lines on both adapters.
TEST_F(EepromSimTest, AnEmptySocketGivesTheSameNgOnBothPaths) {
  QString logs[2];
  for (IspPath path : {IspPath::Lpt, IspPath::Usb}) {
    SCOPED_TRACE(path == IspPath::Usb ? "USB" : "parallel port");
    Configure({Eeprom, 1, path});
    // The simulator is configured again after Configure, so the engine still expects an EEPROM
    // part while the socket is empty. In the other order Configure could put the part back.
    BsimConfig c;
    bsim_config_defaults(&c);
    c.target = BSIM_TARGET_NONE;
    c.eeprom = 0;
    ASSERT_EQ(bsim_configure(&c), 0);
    engine.st.UsrEnabled = true;
    UseImage('D', Pattern(0x40, 18));
    Run(OpAuto);
    EXPECT_TRUE(host.log.IsFailed());
    logs[path == IspPath::Usb] = TextWithoutTime();
  }
  EXPECT_EQ(logs[1].toStdString(), logs[0].toStdString());
  EXPECT_TRUE(logs[0].contains(QStringLiteral("Detecting EEPROM  ............ NG!\n")))
      << logs[0].toStdString();
  EXPECT_TRUE(logs[0].contains(QStringLiteral("or set its ID, the default = 0xA0.")));
}

// A part that takes 5 ms for its write cycle: the USB adapter waits for it by polling, so
// no page is lost however fast the adapter comes back.
TEST_F(EepromSimTest, OnTheUsbPathASlowWriteCycleIsWaitedFor) {
  // The image is written over many pages, and a page sent while the part is still busy with its 5
  // ms cycle would be missing from the comparison. The second configuration comes after Configure
  // so that the slow write time is the one in effect.
  Configure({Eeprom, 3, IspPath::Usb});
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = BSIM_TARGET_NONE;
  c.eeprom = 64;
  c.eeprom_write_ms = 5;
  ASSERT_EQ(bsim_configure(&c), 0);
  engine.st.UsrEnabled = true;
  const Bytes image = Pattern(0x300, 44);
  UseImage('D', image);
  Run(OpAuto);
  EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_EQ(Chip(BSIM_REGION_EEPROM, 0, image.size()), image);
  EXPECT_EQ(Chip(BSIM_REGION_EEPROM, 0x300, 0x2000 - 0x300), Fill(0x2000 - 0x300, 0xFF));
}

// ---- The USB path without the adapter's routines ----

TEST_F(SimTest, UsbWithoutAdapterRoutinesFailsTheHardwareCheckOrTheOperation) {
  Configure({Rv310, 0, IspPath::Usb});
  session.Usb().SetRoutines(nullptr, nullptr);
  UseImage('M', Pattern(0x10, 19));
  Run(OpAuto);
  EXPECT_TRUE(HasLine("Checking hardware ............ NG!"));
  EXPECT_TRUE(HasLine("Please check parallel/usb port cable,"));

  // Without the hardware check the run gets further and has to fail at the adapter check instead,
  // with its own message. The missing routines must be noticed on both ways in.
  engine.st.IspDetect = false;
  Run(OpAuto);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Checking USB adapter ......... NG!"));
  EXPECT_TRUE(HasLine("The USB adapter library is not loaded,"));
}

// ---- Real waits ----

TEST_F(SimTest, RealTimerWaitsLeaveTheTimerStopped) {
  Configure({Rv310, 0, IspPath::Usb});
  // Called after Configure and before the run, so that the erase waits in real time and uses the
  // engine's receive timer.
  UseRealTime();
  engine.st.PrgEnabled = false;
  engine.st.UsrEnabled = true;
  bsim_mem_fill(BSIM_REGION_DATA_FLASH, 0x00);
  Run(OpErase);
  EXPECT_TRUE(HasLine("Erasing usr area ............. OK."));
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x5E00, 0x2200), Fill(0x2200, 0xFF));
  // The timer must be stopped once the run is over, with its interval at 10, so that a wait does
  // not leave its own setting behind for the next user of the timer.
  EXPECT_FALSE(engine.clock.ReceiveTimerActive());
  EXPECT_EQ(engine.clock.ReceiveTimer().interval(), 10);
}

}  // namespace
}  // namespace burnix::isptest
