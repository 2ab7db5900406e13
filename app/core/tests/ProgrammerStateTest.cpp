// The state record's defaults and the chip catalogue's look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ProgrammerState.h"
#include "core/RunState.h"

namespace burnix {
namespace {

// One expected catalogue entry. Type and Index are the pair MemoryPartOf takes, and Banks is
// compared with the BankCount of the part found there.
struct PartRow {
  int32_t Type;
  int32_t Index;
  const char* Name;
  uint8_t Banks;
};

// Index restarts at 0 for each type and has to equal the part's position in MemoryListOf, so the
// order of rows within a type matters. The 1, 11, 5 and 4 rows per type match the list sizes
// checked in TypesTheirTextsAndFeatures; a part added to the catalogue needs a row here and a new
// size there.
const PartRow kParts[] = {
    {0, 0, "EMBEDDED", 1},
    {1, 0, "PM25LV010", 2},
    {1, 1, "PM25LV512", 1},
    {1, 2, "AT25F512", 1},
    {1, 3, "AT25F1024", 2},
    {1, 4, "AT25F2048", 4},
    {1, 5, "ST M25P80", 16},
    {1, 6, "ST M25P10", 2},
    {1, 7, "SST25VF020", 4},
    {1, 8, "SST25VF040", 8},
    {1, 9, "SST25VF080", 16},
    {1, 10, "SST25VF010", 2},
    {2, 0, "Am29F040", 8},
    {2, 1, "AT49B/LV040", 8},
    {2, 2, "Pm39LV040", 8},
    {2, 3, "ST M29W040B", 8},
    {2, 4, "SST39L/VF Series", 8},
    {3, 0, "24C08", 0},
    {3, 1, "24C16", 0},
    {3, 2, "24C32", 0},
    {3, 3, "24C64", 0},
};

TEST(Catalogue, TypesTheirTextsAndFeatures) {
  struct Row {
    int32_t Type;
    const char* Text;
    uint16_t Features;
    size_t Parts;
  };
  const Row rows[] = {{0, "RV310", 0x07BF, 1},
                      {1, "LZ740", 0x81EF, 11},
                      {2, "LZ520-2", 0x81EF, 5},
                      {3, "EEPROM", 0x040F, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_STREQ(McuListText(r.Type), r.Text);
    EXPECT_EQ(McuFeaturesOf(r.Type), r.Features);
    EXPECT_EQ(MemoryListOf(r.Type).size(), r.Parts);
    // The mask covers the four bits 0x0800 to 0x4000. In 0x81EF the top bit 0x8000 lies above it,
    // so that word still gives 0.
    EXPECT_EQ(McuFeaturesOf(r.Type) & 0x7800, 0);  // bits 0x0800..0x4000 are never set
  }
}

TEST(Catalogue, MemoryPartsInOrderWithTheirBankCounts) {
  for (const PartRow& p : kParts) {
    SCOPED_TRACE(p.Name);
    const auto& list = MemoryListOf(p.Type);
    // An assertion that stops the test, because the next two lines index the list and a short list
    // would be read past its end.
    ASSERT_LT(static_cast<size_t>(p.Index), list.size());
    EXPECT_STREQ(list[static_cast<size_t>(p.Index)].Name, p.Name);
    EXPECT_EQ(list[static_cast<size_t>(p.Index)].BankCount, p.Banks);
    // The same row again through the other look-up, so the list and the single-part function
    // cannot drift apart.
    const MemoryPart* part = MemoryPartOf(p.Type, p.Index);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->Name, p.Name);
  }
}

TEST(Catalogue, TypesOutsideTheListAreTypeZero) {
  // 4 is the first type past the list, and the last two values are the int32_t limits. The lowest
  // is written as a subtraction because the literal 2147483648 does not fit an int, and the braced
  // list needs one common type.
  for (int32_t type : {4, 5, 100, -1, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(type);
    EXPECT_STREQ(McuListText(type), "RV310");
    EXPECT_EQ(McuFeaturesOf(type), 0x07BF);
    // Comparing the data pointers shows that an unknown type gets the very list of type 0, not
    // another list with equal contents.
    EXPECT_EQ(MemoryListOf(type).data(), MemoryListOf(0).data());
  }
}

TEST(Catalogue, PartPositionsOutsideTheListGiveNoPart) {
  struct Case {
    int32_t Type, Index;
  };
  // The first four cases are one past the end of each type's list, for example index 11 for the 11
  // parts of type 1. Index 9 exists for type 1 but not for type 2, so the limit has to come from
  // the type asked for.
  for (const Case c : {Case{0, 1}, Case{1, 11}, Case{2, 5}, Case{3, 4}, Case{1, -1}, Case{2, 9}}) {
    EXPECT_EQ(MemoryPartOf(c.Type, c.Index), nullptr) << c.Type << "/" << c.Index;
  }
}

// What the four types offer, spelled out from their feature words.
TEST(Catalogue, FeatureWordsSpelledOut) {
  struct Row {
    int32_t Type;
    std::vector<uint16_t> Set;
    std::vector<uint16_t> Clear;
  };
  // Set and Clear together name the same twelve constants in each row. The sizes of Set agree with
  // the words checked above: 0x07BF has ten bits up, 0x81EF nine and 0x040F five.
  const Row rows[] = {
      {0,
       {FeatAuto, FeatErase, FeatProgram, FeatVerify, FeatEncrypt, FeatWakeUp, FeatPrgArea,
        FeatOsdArea, FeatOsdFixed, FeatUsrArea},
       {FeatChipErase, FeatBankByte}},
      {1,
       {FeatAuto, FeatErase, FeatProgram, FeatVerify, FeatChipErase, FeatWakeUp, FeatPrgArea,
        FeatOsdArea, FeatBankByte},
       {FeatEncrypt, FeatOsdFixed, FeatUsrArea}},
      {2,
       {FeatAuto, FeatErase, FeatProgram, FeatVerify, FeatChipErase, FeatWakeUp, FeatPrgArea,
        FeatOsdArea, FeatBankByte},
       {FeatEncrypt, FeatOsdFixed, FeatUsrArea}},
      {3,
       {FeatAuto, FeatErase, FeatProgram, FeatVerify, FeatUsrArea},
       {FeatEncrypt, FeatWakeUp, FeatChipErase, FeatPrgArea, FeatOsdArea, FeatOsdFixed,
        FeatBankByte}},
  };
  for (const Row& r : rows) {
    const uint16_t f = McuFeaturesOf(r.Type);
    for (uint16_t bit : r.Set) EXPECT_TRUE(f & bit) << r.Type << " bit " << bit;
    for (uint16_t bit : r.Clear) EXPECT_FALSE(f & bit) << r.Type << " bit " << bit;
  }
}

TEST(ProgrammerState, SettingsDefaults) {
  const ProgrammerState st;
  EXPECT_EQ(st.LinkMode, LinkMode::Isp);
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  EXPECT_EQ(st.McuType, 0);
  EXPECT_EQ(st.FlashType, 0);
  EXPECT_STREQ(McuListText(st.McuType), "RV310");
  // The result is dereferenced at once, so the default type and part have to be a pair that the
  // catalogue holds.
  EXPECT_STREQ(MemoryPartOf(st.McuType, st.FlashType)->Name, "EMBEDDED");
  EXPECT_TRUE(st.PrgEnabled);
  EXPECT_FALSE(st.OsdEnabled);
  EXPECT_FALSE(st.UsrEnabled);
  EXPECT_FALSE(st.AutoOpenSerial);
  EXPECT_FALSE(st.DebugTerminal);
  EXPECT_TRUE(st.HexDisplay);
  EXPECT_FALSE(st.MakeMaster);
  EXPECT_FALSE(st.WriterAutoEncrypt);
  EXPECT_EQ(st.SerialPortIndex, 0);
  EXPECT_EQ(st.BaudIndex, 5);
  EXPECT_EQ(st.IspAddress, 0xB4);
  EXPECT_EQ(st.IspAddress >> 1, 0x5A);  // shown as ISP ID 0x5A
  EXPECT_EQ(st.EepromAddress, 0xA0);
  EXPECT_FALSE(st.DirectAccess);
  EXPECT_TRUE(st.SmartHW);
  EXPECT_EQ(st.Performance, PerformanceLevel::Normal);
  EXPECT_FALSE(st.IspAutoEncrypt);
  EXPECT_EQ(st.IspBase, 1);
  EXPECT_EQ(st.ClockSetting, 150);
  EXPECT_EQ(st.ProgDelaySetting, 100);
  EXPECT_FALSE(st.KeyEmulation);
  EXPECT_FALSE(st.Buffer128);
  EXPECT_FALSE(st.MergePrgOsd);
  EXPECT_EQ(st.MergeOsdAddress, 0xA000u);
  for (int32_t v :
       {st.ChipPrg, st.ChipOsd, st.ChipUsr, st.PrgBank, st.OsdBank, st.UsrBank, st.SlaveId}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(st.SlaveCommand, 0x55);
  EXPECT_EQ(st.SlaveTime, 100);
}

TEST(ProgrammerState, RunTimeInitialValues) {
  const ProgrammerState st;
  EXPECT_EQ(st.BasePortAddress, 0x378);
  EXPECT_TRUE(st.IspDetect);
  EXPECT_EQ(st.AreaEndAddress, 0);
  // The feature word starts out agreeing with the default McuType of 0, before any type has been
  // chosen.
  EXPECT_EQ(st.McuFeatures, McuFeaturesOf(0));
}

// Each field gets a value other than its default first, otherwise a reset that did nothing, or did
// too much, would pass unnoticed.
TEST(ProgrammerState, ResetSettingsLeavesTheRunTimeHalf) {
  ProgrammerState st;
  st.LinkMode = LinkMode::SingleWriter;
  st.McuType = 3;
  st.MergeOsdAddress = 0x8000;
  st.SlaveTime = 7;
  st.BasePortAddress = 0x278;
  st.AreaEndAddress = 0x1FFF;
  st.IspDetect = false;
  st.ResetSettings();
  EXPECT_EQ(st.LinkMode, LinkMode::Isp);
  EXPECT_EQ(st.McuType, 0);
  EXPECT_EQ(st.MergeOsdAddress, 0xA000u);
  EXPECT_EQ(st.SlaveTime, 100);
  EXPECT_EQ(st.BasePortAddress, 0x278);
  EXPECT_EQ(st.AreaEndAddress, 0x1FFF);
  EXPECT_FALSE(st.IspDetect);
}

TEST(RunState, StartsIdleAndLetsOneRunInAtATime) {
  RunState run;
  EXPECT_TRUE(run.Idle());
  EXPECT_FALSE(run.Busy());
  EXPECT_FALSE(run.ExitRequested());
  EXPECT_FALSE(run.LastVerifyFailed());
  EXPECT_FALSE(run.FlashReadyTimedOut());
  ASSERT_TRUE(run.Begin());
  EXPECT_TRUE(run.Busy());
  EXPECT_FALSE(run.Begin()) << "a second run while the first holds Busy";
  run.End();
  // Begin succeeds again only because End has dropped Busy.
  EXPECT_TRUE(run.Begin());
}

TEST(RunState, AnExitedProgramStartsNothingAndExitsOnce) {
  RunState run;
  run.SetBusy(true);
  run.RequestExit();
  EXPECT_TRUE(run.ExitRequested());
  run.End();
  // MarkExited answers true for the first call and false afterwards, which lets a caller do its
  // closing work once.
  EXPECT_TRUE(run.MarkExited());
  EXPECT_FALSE(run.MarkExited());
  EXPECT_TRUE(run.Exited());
  // Idle is more than not being busy: after the exit Busy is down, yet the state is not idle and
  // Begin refuses without raising Busy.
  EXPECT_FALSE(run.Idle());
  EXPECT_FALSE(run.Begin());
  EXPECT_FALSE(run.Busy());
}

TEST(RunState, ResetDropsBusyAndThePendingExitButKeepsTheRunResults) {
  RunState run;
  run.SetBusy(true);
  run.RequestExit();
  run.SetLastVerifyFailed(true);
  run.NoteFlashReadyTimeout();
  run.Reset();
  EXPECT_FALSE(run.Busy());
  EXPECT_FALSE(run.ExitRequested());
  // Reset leaves both results of the run alone; the time-out note goes only through its own
  // clearing call below.
  EXPECT_TRUE(run.LastVerifyFailed());
  EXPECT_TRUE(run.FlashReadyTimedOut());
  run.ClearFlashReadyTimeout();
  EXPECT_FALSE(run.FlashReadyTimedOut());
}

}  // namespace
}  // namespace burnix
