// The chips on the simulated bus: flash rules, erase units, the LZ740's dummy byte,
// the EEPROM's pages, the target's registers, the record, the chip file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sim_test_support.h"

using namespace simtest;

namespace {

// Bit 0 is clear, so this byte addresses the target for writing. writeRead sends its command to
// this byte, ends with a stop and then reads from 0xB5, which the record shows as "S B4+ 34+ P"
// followed by "S B5+ ...".
constexpr uint8_t A = 0xB4;  // ISP address byte

// The fixture sets up no chips, so each test calls configure before it uses the bus. The simulator
// is reached through free functions and its state belongs to the process; a test that switches to
// the manual clock would leave time standing still for the next one if TearDown did not switch it
// back.
class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override { bsim_clock_manual(0); }
  UsbMaster bus;
};

// The program's sequence that raises the LZ740's write enable: read the status, write it
// back with bit 1.
void enableFlashWrite(Master& m) {
  // The first byte of the answer is the dummy 0x5A, so the status is element 1. Of the old status
  // only bit 0 is kept and bit 1 is added: a status of 0x00 is written back as 0x02.
  const Bytes status = m.writeRead(A, {0x34}, 2);
  m.write(A, {0x34, static_cast<uint8_t>((status[1] & 0x01) | 0x02)});
}

// Block writes to the program flash are 0x33, address high, address low, data, so this one starts
// at 0x1000. Each later step depends on what the one before it left in the flash.
TEST_F(ModelTest, ProgrammingOnlyClearsBitsUntilAnErase) {
  ASSERT_EQ(configure({}), 0);
  bus.write(A, {0x33, 0x10, 0x00, 0xF0, 0x0F, 0xAA});
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1000, 3), (Bytes{0xF0, 0x0F, 0xAA}));

  // Programming over it without an erase: the result is the AND, and a verify of the
  // new data fails.
  bus.write(A, {0x33, 0x10, 0x00, 0x0F, 0xF0, 0xAA});
  // 0xF0 & 0x0F and 0x0F & 0xF0 both give 0x00, while 0xAA over 0xAA is unchanged.
  EXPECT_EQ(bus.writeRead(A, {0x33, 0x10, 0x00}, 3), (Bytes{0x00, 0x00, 0xAA}));
  // The counter goes by bytes, not bits: eight bits could not be raised from 0 to 1, four in each
  // of the first two bytes, and it reads 2.
  EXPECT_EQ(bsim::target().bits_not_set, 2u);

  // The program-flash erase (sent with the info block selected) sets everything to
  // 0xFF again; then the same data programs cleanly.
  bus.write(A, {0x74, 0x18});
  bus.write(A, {0x55, 0x00, 0x00});
  // Bit 4 of the mode register has to be cleared again before programming, or the next 0x33 block
  // would go to the info block instead of the program flash.
  bus.write(A, {0x74, 0x08});
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1000, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  bus.write(A, {0x33, 0x10, 0x00, 0x0F, 0xF0});
  EXPECT_EQ(bus.writeRead(A, {0x33, 0x10, 0x00}, 2), (Bytes{0x0F, 0xF0}));
}

// One erase command with the range it must turn to 0xFF. The part is null for the RV310, whose
// flash sizes do not depend on a part name.
struct EraseCase {
  const char* name;
  int target;
  const char* part;
  int region;
  Bytes command;          // bytes after the address byte
  uint32_t first, count;  // the bytes the command must erase
};

// Deriving from ModelTest keeps its bus and TearDown; the parameter interface only adds GetParam.
class EraseUnitTest : public ModelTest, public ::testing::WithParamInterface<EraseCase> {};

// The region is filled with 0x00 first, so an erased byte stands out as 0xFF and a byte wrongly
// erased outside the unit shows up as well as one missed inside it.
TEST_P(EraseUnitTest, ErasesExactlyItsUnit) {
  const EraseCase& c = GetParam();
  ASSERT_EQ(configure({.target = c.target, .part = c.part}), 0) << bsim_last_error();
  bsim_mem_fill(c.region, 0x00);
  // The LZ740 ignores an erase until its write enable is set; the other two kinds take the command
  // directly.
  if (c.target == BSIM_TARGET_LZ740) enableFlashWrite(bus);
  bus.write(A, c.command);

  const size_t size = bsim_mem_size(c.region);
  const Bytes all = bsim::mem(c.region, 0, size);
  size_t wrong = 0;
  // Mismatches are counted and checked once, since a failed expectation for each byte could print
  // up to a million messages on the largest part. The upper bound is computed in 64 bits so that
  // first + count cannot wrap.
  for (size_t i = 0; i < size; ++i) {
    const bool inside = i >= c.first && i < uint64_t{c.first} + c.count;
    if (all[i] != (inside ? 0xFF : 0x00)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "erased range is not " << std::hex << c.first << "+" << c.count;
  // Exactly one erase is counted, so neither the fill nor the write enable sequence counts as one.
  EXPECT_EQ(bsim::target().erases, 1u);
}

// An address inside a unit erases the whole unit: 0x6123 with a page of 0x200 starts at 0x6000,
// and 0x031234 with a sector of 0x1000 starts at 0x31000 but with one of 0x10000 at 0x30000. On
// the 64 KB PM25LV512 the address 0x018000 wraps to 0x8000. The names become test names, so they
// must be unique and hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(PerKindAndPart, EraseUnitTest,
                         ::testing::Values(EraseCase{"Rv310Page",
                                                     BSIM_TARGET_RV310,
                                                     nullptr,
                                                     BSIM_REGION_DATA_FLASH,
                                                     {0xAA, 0x5E, 0x00},
                                                     0x5E00,
                                                     0x200},
                                           EraseCase{"Rv310PageUnaligned",
                                                     BSIM_TARGET_RV310,
                                                     nullptr,
                                                     BSIM_REGION_DATA_FLASH,
                                                     {0xAA, 0x61, 0x23},
                                                     0x6000,
                                                     0x200},
                                           EraseCase{"Rv310ProgramFlash",
                                                     BSIM_TARGET_RV310,
                                                     nullptr,
                                                     BSIM_REGION_PROGRAM_FLASH,
                                                     {0x55, 0x00, 0x00},
                                                     0,
                                                     0x10000},
                                           EraseCase{"Pm25lv010Block",
                                                     BSIM_TARGET_LZ740,
                                                     "PM25LV010",
                                                     BSIM_REGION_SERIAL_FLASH,
                                                     {0xAA, 0x01, 0x80, 0x00},
                                                     0x18000,
                                                     0x8000},
                                           EraseCase{"M25p80TopBlock",
                                                     BSIM_TARGET_LZ740,
                                                     "ST M25P80",
                                                     BSIM_REGION_SERIAL_FLASH,
                                                     {0xAA, 0x0F, 0x12, 0x34},
                                                     0xF0000,
                                                     0x8000},
                                           EraseCase{"Pm25lv512BankWraps",
                                                     BSIM_TARGET_LZ740,
                                                     "PM25LV512",
                                                     BSIM_REGION_SERIAL_FLASH,
                                                     {0xAA, 0x01, 0x80, 0x00},
                                                     0x8000,
                                                     0x8000},
                                           EraseCase{"Sst25vf040Chip",
                                                     BSIM_TARGET_LZ740,
                                                     "SST25VF040",
                                                     BSIM_REGION_SERIAL_FLASH,
                                                     {0x54},
                                                     0,
                                                     512 * 1024},
                                           EraseCase{"Am29f040Sector",
                                                     BSIM_TARGET_LZ520,
                                                     "Am29F040",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0xAA, 0x03, 0x12, 0x34},
                                                     0x30000,
                                                     0x10000},
                                           EraseCase{"At49Sector",
                                                     BSIM_TARGET_LZ520,
                                                     "AT49B/LV040",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0xAA, 0x07, 0xFF, 0xFF},
                                                     0x70000,
                                                     0x10000},
                                           EraseCase{"Pm39lv040Sector",
                                                     BSIM_TARGET_LZ520,
                                                     "Pm39LV040",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0xAA, 0x03, 0x12, 0x34},
                                                     0x31000,
                                                     0x1000},
                                           EraseCase{"Sst39Sector",
                                                     BSIM_TARGET_LZ520,
                                                     "SST39L/VF Series",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0xAA, 0x00, 0xF0, 0x00},
                                                     0xF000,
                                                     0x1000},
                                           EraseCase{"M29w040bSector",
                                                     BSIM_TARGET_LZ520,
                                                     "ST M29W040B",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0xAA, 0x03, 0x12, 0x34},
                                                     0x30000,
                                                     0x4000},
                                           EraseCase{"Lz520Chip",
                                                     BSIM_TARGET_LZ520,
                                                     "Am29F040",
                                                     BSIM_REGION_PARALLEL_FLASH,
                                                     {0x54},
                                                     0,
                                                     512 * 1024}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ModelTest, PartSizes) {
  struct {
    int target;
    const char* part;
    int region;
    size_t size;
  } cases[] = {
      {BSIM_TARGET_LZ740, "PM25LV010", BSIM_REGION_SERIAL_FLASH, 128 * 1024},
      {BSIM_TARGET_LZ740, "PM25LV512", BSIM_REGION_SERIAL_FLASH, 64 * 1024},
      {BSIM_TARGET_LZ740, "AT25F512", BSIM_REGION_SERIAL_FLASH, 64 * 1024},
      {BSIM_TARGET_LZ740, "AT25F1024", BSIM_REGION_SERIAL_FLASH, 128 * 1024},
      {BSIM_TARGET_LZ740, "AT25F2048", BSIM_REGION_SERIAL_FLASH, 256 * 1024},
      {BSIM_TARGET_LZ740, "ST M25P80", BSIM_REGION_SERIAL_FLASH, 1024 * 1024},
      {BSIM_TARGET_LZ740, "ST M25P10", BSIM_REGION_SERIAL_FLASH, 128 * 1024},
      {BSIM_TARGET_LZ740, "SST25VF020", BSIM_REGION_SERIAL_FLASH, 256 * 1024},
      {BSIM_TARGET_LZ740, "SST25VF040", BSIM_REGION_SERIAL_FLASH, 512 * 1024},
      {BSIM_TARGET_LZ740, "SST25VF080", BSIM_REGION_SERIAL_FLASH, 1024 * 1024},
      {BSIM_TARGET_LZ740, "SST25VF010", BSIM_REGION_SERIAL_FLASH, 128 * 1024},
      {BSIM_TARGET_LZ520, "Am29F040", BSIM_REGION_PARALLEL_FLASH, 512 * 1024},
      {BSIM_TARGET_RV310, nullptr, BSIM_REGION_PROGRAM_FLASH, 64 * 1024},
      {BSIM_TARGET_RV310, nullptr, BSIM_REGION_DATA_FLASH, 32 * 1024},
  };
  // Each configure replaces the chips of the case before it, so the size read back belongs to the
  // part just named.
  for (const auto& c : cases) {
    ASSERT_EQ(configure({.target = c.target, .part = c.part}), 0) << c.part;
    EXPECT_EQ(bsim_mem_size(c.region), c.size) << (c.part ? c.part : "RV310");
  }
  // An unknown part name is refused rather than replaced by a default, and the error text repeats
  // the name so that the user can find it.
  EXPECT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "W25Q80"}), -1);
  EXPECT_NE(std::string(bsim_last_error()).find("W25Q80"), std::string::npos);
}

TEST_F(ModelTest, Lz740ReadsGiveOneDummyByteFirst) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "AT25F1024"}), 0);
  // The serial flash address has three bytes, bank first: 01 01 00 is 0x10100.
  bus.write(A, {0x32, 0x01, 0x01, 0x00, 0x11, 0x22, 0x33});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x10100, 3), (Bytes{0x11, 0x22, 0x33}));
  // count + 1 bytes read: the dummy, then the flash bytes.
  EXPECT_EQ(bus.writeRead(A, {0x32, 0x01, 0x01, 0x00}, 4), (Bytes{0x5A, 0x11, 0x22, 0x33}));
  // The status read: two bytes, the second is the status.
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2), (Bytes{0x5A, 0x00}));

  // The parallel flash has no dummy byte.
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ520, .part = "Am29F040"}), 0);
  // The same frame as for the serial flash, so the only difference between the two reads is the
  // dummy byte. Here the count asked for is the count of data bytes, with no extra one.
  bus.write(A, {0x32, 0x01, 0x01, 0x00, 0x11, 0x22, 0x33});
  EXPECT_EQ(bus.writeRead(A, {0x32, 0x01, 0x01, 0x00}, 3), (Bytes{0x11, 0x22, 0x33}));
}

TEST_F(ModelTest, Lz740EraseNeedsWriteEnableOnce) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "PM25LV010"}), 0);
  // Zeroed contents make a refused erase visible: on a blank chip the bytes would be 0xFF whether
  // or not the command was taken.
  bsim_mem_fill(BSIM_REGION_SERIAL_FLASH, 0x00);
  bus.write(A, {0xAA, 0x00, 0x00, 0x00});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0, 1), Bytes{0x00});
  // The refused erase is counted apart from the commands lost because the flash is busy.
  EXPECT_EQ(bsim::target().ignored_protect, 1u);

  // One write enable serves both halves of a 64 KB bank, as the erase step sends them.
  enableFlashWrite(bus);
  // The read back shows bit 1 set and bit 0 clear, so the flash is enabled and ready. The first
  // erase does not use the enable up, or the second one below would be ignored.
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1], 0x02);
  bus.write(A, {0xAA, 0x00, 0x00, 0x00});
  bus.write(A, {0xAA, 0x00, 0x80, 0x00});
  // The two commands cover 0x0000 to 0x7FFF and 0x8000 to 0xFFFF. The first and last byte of the
  // bank prove both were taken, and 0x10000, the first byte of the next bank, must stay 0x00.
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x0000, 1), Bytes{0xFF});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0xFFFF, 1), Bytes{0xFF});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x10000, 1), Bytes{0x00});
}

TEST_F(ModelTest, FlashIsBusyForAWhileAfterAnErase) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "PM25LV010", .busyMs = 10}), 0);
  // With the manual clock, time moves only through bsim_clock_advance, so the 10 ms of busy time
  // can be tested to the millisecond however slowly the test runs.
  bsim_clock_manual(1);
  enableFlashWrite(bus);
  bus.write(A, {0xAA, 0x00, 0x00, 0x00});
  // Bit 0 of the status is the busy flag. The comparison is masked because the write enable in bit
  // 1 may be set at the same time.
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1] & 0x01, 0x01);

  // A block written while the erase runs is lost.
  bus.write(A, {0x32, 0x00, 0x00, 0x00, 0x12, 0x34});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0, 2), (Bytes{0xFF, 0xFF}));
  // Lost data is counted by byte: the one block held two data bytes, which gives 2.
  EXPECT_EQ(bsim::target().ignored_busy, 2u);

  // This tests the boundary: after 9 ms the flash is still busy, and one more millisecond makes
  // the full 10.
  bsim_clock_advance(9);
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1] & 0x01, 0x01);
  bsim_clock_advance(1);
  // The whole byte is compared here: busy has gone and the write enable has outlasted the erase,
  // so the next block can be written without another enable sequence.
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1], 0x02);
  bus.write(A, {0x32, 0x00, 0x00, 0x00, 0x12, 0x34});
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0, 2), (Bytes{0x12, 0x34}));
}

TEST_F(ModelTest, StuckBusyFlashTakesNothing) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_RV310}), 0);
  // Unlike the busy time after an erase, this fault does not run out; the flash reports busy until
  // the fault is cleared.
  bsim_set_faults(BSIM_FAULT_FLASH_STUCK_BUSY);
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1] & 0x01, 0x01);
  bus.write(A, {0x32, 0x00, 0x00, 0x12});
  bus.write(A, {0xAA, 0x00, 0x00});
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0, 1), Bytes{0xFF});
  // One data byte and one erase command were dropped, which makes 2. The dropped erase must not
  // count as an erase, hence the zero below.
  EXPECT_EQ(bsim::target().ignored_busy, 2u);
  EXPECT_EQ(bsim::target().erases, 0u);
  bsim_set_faults(0);
  EXPECT_EQ(bus.writeRead(A, {0x34}, 2)[1] & 0x01, 0x00);
}

TEST_F(ModelTest, EncryptedChipReadsZeroUntilItsProgramFlashIsErased) {
  ASSERT_EQ(configure({}), 0);
  // Known nonzero data goes in first, so that the zeros read later can only come from the
  // encryption and not from the contents.
  bus.write(A, {0x33, 0x00, 0x00, 0x12, 0x34});
  // The encryption mark: 0x00 at address 0 of the program info block.
  bus.write(A, {0x74, 0x18});
  bus.write(A, {0x33, 0x00, 0x00, 0x00});
  bus.write(A, {0x74, 0x08});
  EXPECT_TRUE(bsim::target().encrypted);
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_INFO, 0, 1), Bytes{0x00});
  // bsim::mem looks at the cells themselves, past the encryption, while the read over the bus
  // below gets zeros. The data is hidden, not destroyed.
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(bus.writeRead(A, {0x33, 0x00, 0x00}, 2), (Bytes{0x00, 0x00}));
  // The data flash is not hidden.
  bus.write(A, {0x32, 0x00, 0x10, 0x77});
  EXPECT_EQ(bus.writeRead(A, {0x32, 0x00, 0x10}, 1), Bytes{0x77});

  // The mark sent without the info block selected lands in the program flash itself.
  bus.write(A, {0x74, 0x18});
  // With the info block selected the erase covers that block too, so the mark goes together with
  // the program it protected.
  bus.write(A, {0x55, 0x00, 0x00});
  EXPECT_FALSE(bsim::target().encrypted);
  bus.write(A, {0x74, 0x08});
  bus.write(A, {0x33, 0x00, 0x00, 0x00});
  EXPECT_FALSE(bsim::target().encrypted);
  // Address 0 now holds the 0x00 as ordinary data and address 1 still holds 0xFF from the erase. A
  // read that returned two zeros would mean the chip was still encrypted.
  EXPECT_EQ(bus.writeRead(A, {0x33, 0x00, 0x00}, 2), (Bytes{0x00, 0xFF}));
}

// The values 0x18 and 0x08 differ only in bit 4. The same commands and addresses then reach either
// the main array or the info block, for the data flash (0x32) and the program flash (0x33) alike.
TEST_F(ModelTest, ModeRegisterBit4SwitchesBlockTransfersToTheInfoBlock) {
  ASSERT_EQ(configure({}), 0);
  bus.write(A, {0x74, 0x18});
  EXPECT_TRUE(bsim::target().info_selected);
  bus.write(A, {0x32, 0x00, 0x00, 0xA1, 0xA2});  // data flash info block
  bus.write(A, {0x33, 0x00, 0x40, 0xB1});        // program flash info block
  EXPECT_EQ(bus.writeRead(A, {0x32, 0x00, 0x00}, 2), (Bytes{0xA1, 0xA2}));
  bus.write(A, {0x74, 0x08});
  EXPECT_FALSE(bsim::target().info_selected);
  // The read command is the same as before, but it now reaches the data flash, which was never
  // written and reads blank.
  EXPECT_EQ(bus.writeRead(A, {0x32, 0x00, 0x00}, 2), (Bytes{0xFF, 0xFF}));
  // bsim::mem picks the memory by its region and takes no notice of the mode register, so both
  // info blocks can be checked while the main arrays are selected.
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_INFO, 0, 2), (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_INFO, 0x40, 1), Bytes{0xB1});
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x40, 1), Bytes{0xFF});
  // A page erase with the info block selected clears the data info block.
  bus.write(A, {0x74, 0x18});
  bus.write(A, {0xAA, 0x00, 0x00});
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_INFO, 0, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(ModelTest, RestartResetsTheModeRegisterAndThePortKeepsAnswering) {
  ASSERT_EQ(configure({}), 0);
  bus.write(A, {0x74, 0x18});
  // Here 0xB5 is a command sent after the write address, not the read form of the address byte.
  bus.write(A, {0xB5});
  EXPECT_EQ(bsim::target().restarts, 1u);
  // The restart clears the whole register, bit 3 included, so 0x08 has to be sent again before
  // work goes on.
  EXPECT_EQ(bsim::target().mode_register, 0x00);
  bsim_record_clear();
  bus.write(A, {0x74, 0x08});
  EXPECT_EQ(bsim::record(), "S B4+ 74+ 08+ P\n");
}

TEST_F(ModelTest, UnknownAndOverlongCommandsAreNotAcknowledged) {
  ASSERT_EQ(configure({}), 0);
  // The master keeps sending after a byte that was not acknowledged, so the record holds the rest
  // of the frame as well.
  bus.write(A, {0x99, 0x01});
  // The mode register command takes one value; the second value is the byte that gets no
  // acknowledge.
  bus.write(A, {0x74, 0x08, 0x00});
  EXPECT_EQ(bsim::record(), "S B4+ 99- 01- P\nS B4+ 74+ 08+ 00- P\n");
  // The three are 0x99 and the 0x01 after it, and the surplus 0x00 of the second frame.
  EXPECT_EQ(bsim::target().nacked, 3u);
}

struct EepromCase {
  const char* name;
  int kilobits;
  uint8_t device;     // device byte of the write
  Bytes address;      // address bytes
  uint32_t location;  // where the first byte lands
};

class EepromAddressTest : public ModelTest, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromAddressTest, WriteLandsAtItsAddressAndReadsBack) {
  const EepromCase& c = GetParam();
  ASSERT_EQ(configure({.target = BSIM_TARGET_NONE, .eeprom = c.kilobits}), 0);
  Bytes frame = c.address;
  for (uint8_t b : {0x10, 0x20, 0x30, 0x40}) frame.push_back(b);
  bus.write(c.device, frame);
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, c.location, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
  // The read sets the address with a write, then issues a repeated start with bit 0 of the device
  // byte set, so it also checks that the write and read forms find the same block.
  EXPECT_EQ(bus.restartRead(c.device, c.address, c.device | 1, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
}

// The smaller parts have one address byte and carry the upper address bits in the device byte from
// bit 1 up: 0xA6 has 3 there, giving 0x334, and 0xAE has 7, giving 0x734. The 24C32 and 24C64 take
// two address bytes, so their device byte stays 0xA0.
INSTANTIATE_TEST_SUITE_P(Parts, EepromAddressTest,
                         ::testing::Values(EepromCase{"C08", 8, 0xA6, {0x34}, 0x334},
                                           EepromCase{"C16", 16, 0xAE, {0x34}, 0x734},
                                           EepromCase{"C32", 32, 0xA0, {0x0F, 0xF0}, 0xFF0},
                                           EepromCase{"C64", 64, 0xA0, {0x12, 0x34}, 0x1234}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ModelTest, EepromPageWriteWrapsInsideItsPage) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_NONE, .eeprom = 16}), 0);
  // Six bytes from 0x7FC: four to the page's end, two wrap to its start.
  bus.write(0xAE, {0xFC, 1, 2, 3, 4, 5, 6});
  // The page is 16 bytes, 0x7F0 to 0x7FF. Bytes 1 to 4 fill 0x7FC to 0x7FF, and 5 and 6 go to
  // 0x7F0 and 0x7F1.
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x7F0, 16),
            (Bytes{5, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
  // A sequential read runs across pages and wraps at the end of the memory.
  EXPECT_EQ(bus.restartRead(0xAE, {0xFE}, 0xAF, 4), (Bytes{3, 4, 0xFF, 0xFF}));
  // Had the write run on past the end of the memory instead of wrapping in its page, 5 and 6 would
  // be here.
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(ModelTest, EepromPinsSelectTheDevice) {
  // An 8 Kbit part uses two device byte bits to choose its block, so only the A2 bit, 0x08, is
  // left to tell devices apart.
  ASSERT_EQ(configure({.target = BSIM_TARGET_NONE, .eeprom = 8, .eepromAddress = 0xA0}), 0);
  UsbMaster m;
  m.write(0xA8, {0x00, 0x55});  // A2 pin set: another device
  m.write(0xA2, {0x00, 0x66});  // block 1 of this one
  EXPECT_EQ(bsim::record(), "S A8- 00- 55- P\nS A2+ 00+ 66+ P\n");
  // Block 1 starts at 0x100. Address 0x000 must stay blank, or the block bits were ignored.
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x100, 1), Bytes{0x66});
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x000, 1), Bytes{0xFF});
}

// The address byte counts as one of the three, so a frame is written as two bytes after it: a
// command and a key. The length has to match exactly; the long frame is dropped whole, not cut
// down to its first two bytes.
TEST_F(ModelTest, KeyReceiverRecordsThreeByteFrames) {
  ASSERT_EQ(configure({.keyAddress = 0x60}), 0);
  bus.write(0x60, {0x55, 7});
  bus.write(0x60, {0x55});        // too short: not a frame
  bus.write(0x60, {0x55, 1, 2});  // too long: not a frame
  bus.write(0x60, {0x42, 35});
  const auto frames = bsim::keys();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].address, 0x60);
  EXPECT_EQ(frames[0].command, 0x55);
  EXPECT_EQ(frames[0].key, 7);
  EXPECT_EQ(frames[1].command, 0x42);
  EXPECT_EQ(frames[1].key, 35);
}

TEST_F(ModelTest, RecordCanBeFilteredByDevice) {
  ASSERT_EQ(configure({}), 0);
  bus.write(A, {0x74, 0x08});
  // The default configuration has an EEPROM at 0xA0 beside the target, which gives the record a
  // second device to tell apart.
  bus.write(0xA0, {0x00, 0x01});
  bus.writeRead(A, {0x34}, 2);
  EXPECT_EQ(bsim::record(BSIM_DEV_EEPROM), "S A0+ 00+ 01+ P\n");
  // The filter keeps whole transactions in their order. writeRead appears as two, since it ends
  // the command with a stop before it starts the read.
  EXPECT_EQ(bsim::transactions(BSIM_DEV_ISP),
            (std::vector<std::string>{"S B4+ 74+ 08+ P", "S B4+ 34+ P", "S B5+ =5A+ =00- P"}));
  size_t count = bsim_record_count();
  BsimEvent last{};
  // The last event is the stop, so the one before it is the final byte read. The master does not
  // acknowledge that byte, which tells the device to stop sending; that is the 0 expected in ack.
  ASSERT_EQ(bsim_record_get(count - 2, &last), 0);
  EXPECT_EQ(last.kind, BSIM_EV_READ);
  EXPECT_EQ(last.device, BSIM_DEV_ISP);
  EXPECT_EQ(last.ack, 0);
}

TEST_F(ModelTest, ChipFileKeepsTheContentsBetweenRuns) {
  const std::string path = ::testing::TempDir() + "/sim_model_chip.bin";
  // A file left by an earlier run would be loaded by configure and the chips would not start
  // blank.
  std::remove(path.c_str());
  ASSERT_EQ(configure({.chipFile = path.c_str()}), 0);
  bus.write(A, {0x33, 0x12, 0x34, 0xAB, 0xCD});
  bus.write(A, {0x74, 0x18});
  // Bit 4 is set at this point, so the byte lands in the data info block and shows that this block
  // is saved too.
  bus.write(A, {0x32, 0x00, 0x05, 0x66});
  bus.write(0xA0, {0x10, 0x99});
  // The file is read straight from disk below, so the contents have to be written out first.
  bsim_flush();
  EXPECT_EQ(bsim::chipFile(path, "program", 0x1234, 2), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(bsim::chipFile(path, "eeprom", 0x10, 1), Bytes{0x99});
  // A section for a memory the configured target does not have comes back empty, not as blank
  // flash.
  EXPECT_TRUE(bsim::chipFile(path, "serial-flash", 0, 1).empty());

  // A fresh configuration with the file finds the chips as they were left.
  ASSERT_EQ(configure({.chipFile = path.c_str()}), 0);
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1234, 2), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_INFO, 0x05, 1), Bytes{0x66});
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x10, 1), Bytes{0x99});
  // Without it, blank chips.
  ASSERT_EQ(configure({}), 0);
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1234, 2), (Bytes{0xFF, 0xFF}));
  // Another target kind does not take the RV310's sections.
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "PM25LV512", .chipFile = path.c_str()}),
            0);
  // The serial flash stays blank at the very address where the RV310's program had 0xAB. The
  // EEPROM is separate from the target kind, so its section is loaded as before.
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x1234, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x10, 1), Bytes{0x99});
  std::remove(path.c_str());
}

TEST_F(ModelTest, ResetBlanksTheChipsAndKeepsTheConfiguration) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ520, .part = "Pm39LV040"}), 0);
  // Zeros are written to both chips so that a byte the reset failed to blank cannot pass for an
  // erased one.
  bus.write(A, {0x32, 0x02, 0x00, 0x00, 0x00});
  bus.write(0xA0, {0x00, 0x00});
  bsim_reset();
  EXPECT_EQ(bsim::mem(BSIM_REGION_PARALLEL_FLASH, 0x20000, 1), Bytes{0xFF});
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0, 1), Bytes{0xFF});
  EXPECT_EQ(bsim_record_count(), 0u);
  // The contents and the record are gone, but the target kind is still there without another
  // configure.
  EXPECT_EQ(bsim::target().target, BSIM_TARGET_LZ520);
}

struct EnvVar {
  const char* name;
  const char* value;
};

// Environment variables belong to the process, so every name set by a test is noted and removed in
// TearDown; otherwise the next test would read a configuration it did not ask for.
class EnvTest : public ModelTest {
 protected:
  // An existing value is replaced, so a test may set the same variable again. Its name is then
  // listed twice, which does no harm because removing an absent variable is allowed.
  void set(std::initializer_list<EnvVar> vars) {
    for (const auto& v : vars) {
      ::setenv(v.name, v.value, 1);
      names_.push_back(v.name);
    }
  }
  void TearDown() override {
    for (const char* n : names_) ::unsetenv(n);
    ModelTest::TearDown();
  }
  // Only the pointers are kept, so names must outlive the test, as string literals do.
  std::vector<const char*> names_;
};

TEST_F(EnvTest, ConfigurationFromTheEnvironment) {
  set({{"BURNIX_SIM_TARGET", "lz740"},
       {"BURNIX_SIM_PART", "st m25p80"},
       {"BURNIX_SIM_EEPROM", "24C64"},
       {"BURNIX_SIM_ISP_ADDR", "0x5C"},
       {"BURNIX_SIM_WIRING", "plain"},
       {"BURNIX_SIM_BASE", "0x278"},
       {"BURNIX_SIM_BUSY_MS", "7"},
       {"BURNIX_SIM_FAULTS", "no-ack,stuck-busy"}});
  BsimConfig c;
  // This call only fills the structure, which lets the parsed values be checked before
  // bsim_configure_from_env applies them.
  ASSERT_EQ(bsim_config_from_env(&c), 0) << bsim_last_error();
  EXPECT_EQ(c.target, BSIM_TARGET_LZ740);
  EXPECT_EQ(c.eeprom, 64);
  EXPECT_EQ(c.isp_address, 0x5C);
  EXPECT_EQ(c.wiring, BSIM_WIRING_PLAIN);
  EXPECT_EQ(c.base_port, 0x278);
  EXPECT_EQ(c.busy_ms, 7u);
  // A list separated by commas becomes the bits of its faults combined.
  EXPECT_EQ(c.faults, BSIM_FAULT_TARGET_NO_ACK | BSIM_FAULT_FLASH_STUCK_BUSY);
  ASSERT_EQ(bsim_configure_from_env(), 0);
  // The part name was given in lower case and still selects the 1 MB ST M25P80. The 24C64 holds 64
  // Kbit, which is 8192 bytes.
  EXPECT_EQ(bsim_mem_size(BSIM_REGION_SERIAL_FLASH), 1024u * 1024u);
  EXPECT_EQ(bsim_mem_size(BSIM_REGION_EEPROM), 8192u);
}

TEST_F(EnvTest, FaultsArmedFromTheEnvironmentWaitForTheirBlock) {
  set({{"BURNIX_SIM_FAULTS", "stuck-busy"}, {"BURNIX_SIM_FAULT_AT", "3:10"}});
  BsimConfig c;
  ASSERT_EQ(bsim_config_from_env(&c), 0) << bsim_last_error();
  // The value is the block and, after the colon, the byte within it, so "3:10" arms the faults for
  // byte 10 of block 3.
  EXPECT_EQ(c.fault_block, 3u);
  EXPECT_EQ(c.fault_byte, 10u);
  ASSERT_EQ(bsim_configure_from_env(), 0);
  EXPECT_EQ(bsim_faults(), 0u) << "armed, not on yet";

  // Four ways to be wrong: a block of zero, a block that is not a number, a colon with nothing
  // after it, and a byte that is not a number. Each replaces the value before it, and the valid
  // fault list stays set.
  for (const char* bad : {"0", "x", "2:", "2:y"}) {
    set({{"BURNIX_SIM_FAULT_AT", bad}});
    EXPECT_EQ(bsim_config_from_env(&c), -1) << bad;
    EXPECT_NE(std::string(bsim_last_error()).find("BURNIX_SIM_FAULT_AT"), std::string::npos);
  }
}

TEST_F(EnvTest, EepromTargetAndBadValues) {
  set({{"BURNIX_SIM_TARGET", "eeprom"}, {"BURNIX_SIM_PART", "24C08"}});
  ASSERT_EQ(bsim_configure_from_env(), 0);
  // The EEPROM target means no flash target at all, so the part name then gives the EEPROM's size:
  // 8 Kbit is 1024 bytes.
  EXPECT_EQ(bsim::target().target, BSIM_TARGET_NONE);
  EXPECT_EQ(bsim_mem_size(BSIM_REGION_EEPROM), 1024u);

  set({{"BURNIX_SIM_WIRING", "sideways"}, {"BURNIX_SIM_ISP_ADDR", "0x1B4"}});
  // Both variables are wrong, the address because 0x1B4 does not fit in a byte. The error text has
  // to name both, so reading goes on after the first bad value.
  EXPECT_EQ(bsim_configure_from_env(), -1);
  const std::string error = bsim_last_error();
  EXPECT_NE(error.find("BURNIX_SIM_WIRING"), std::string::npos) << error;
  EXPECT_NE(error.find("BURNIX_SIM_ISP_ADDR"), std::string::npos) << error;
}

}  // namespace
