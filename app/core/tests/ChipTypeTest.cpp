// The state side of choosing an MCU type and a memory part.
#include <gtest/gtest.h>

#include "core/ChipType.h"

namespace burnix {
namespace {

QStringList BankTexts(int n) {
  QStringList list;
  for (int b = 0; b < n; ++b) list << BankEntryText(b);
  return list;
}

const QStringList kSingleStart{QStringLiteral("0x0000")};

TEST(ChipType, BankEntryTexts) {
  EXPECT_EQ(BankEntryText(0), QStringLiteral("0x00,0000"));
  EXPECT_EQ(BankEntryText(1), QStringLiteral("0x01,0000"));
  EXPECT_EQ(BankEntryText(15), QStringLiteral("0x0F,0000"));
}

TEST(ChipType, Lz740WithSixteenBankFlash) {
  ProgrammerState st;
  st.McuType = Lz740;
  st.FlashType = 5;  // ST M25P80
  st.PrgEnabled = true;
  st.OsdEnabled = true;
  st.UsrEnabled = true;
  const ChipTypeView v = ChipTypeLayout(st);

  EXPECT_EQ(v.FlashNames.size(), 11);
  EXPECT_EQ(v.FlashNames[v.FlashSelected], QStringLiteral("ST M25P80"));
  EXPECT_TRUE(v.FlashEnabled);
  for (int a : {0, 1}) {
    EXPECT_EQ(v.Areas[a].Addresses, BankTexts(16)) << a;
    EXPECT_EQ(v.Areas[a].Addresses.last(), QStringLiteral("0x0F,0000"));
    EXPECT_TRUE(v.Areas[a].ListEnabled);
    EXPECT_TRUE(v.Areas[a].CheckEnabled);
    EXPECT_TRUE(v.Areas[a].Ticked);
  }
  EXPECT_FALSE(v.Areas[2].CheckEnabled);
  EXPECT_FALSE(v.Areas[2].Ticked);
  EXPECT_FALSE(st.UsrEnabled);
  EXPECT_EQ(v.Functions, (QStringList{"Auto", "Erase", "Program", "Verify", "ChipErase"}));
  ASSERT_EQ(st.FunctionCount, 5);
  EXPECT_EQ((std::vector<uint8_t>(st.FunctionCodes.begin(), st.FunctionCodes.begin() + 5)),
            (std::vector<uint8_t>{1, 2, 4, 5, 9}));
  EXPECT_EQ(st.McuFeatures, 0x81EF);
  EXPECT_FALSE(v.EncryptShown);
  EXPECT_TRUE(v.WakeUpShown);
  EXPECT_TRUE(v.ChipEraseShown);
}

TEST(ChipType, Rv310) {
  ProgrammerState st;
  st.OsdEnabled = true;
  st.UsrEnabled = true;
  st.PrgBank = 3;
  st.OsdBank = 2;
  st.UsrBank = 1;
  const ChipTypeView v = ChipTypeLayout(st);

  EXPECT_EQ(v.FlashNames, QStringList{QStringLiteral("EMBEDDED")});
  EXPECT_FALSE(v.FlashEnabled);
  for (const AreaLayout& area : v.Areas) {
    EXPECT_EQ(area.Addresses, kSingleStart);
    EXPECT_EQ(area.Selected, 0);
    EXPECT_FALSE(area.ListEnabled);
    EXPECT_TRUE(area.CheckEnabled);
    EXPECT_TRUE(area.Ticked);
  }
  EXPECT_EQ(st.PrgBank, 0);
  EXPECT_EQ(st.OsdBank, 0);
  EXPECT_EQ(st.UsrBank, 0);
  EXPECT_EQ(v.Functions, (QStringList{"Auto", "Erase", "Program", "Verify", "Encrypt"}));
  EXPECT_EQ(st.FunctionCodes[4], OpEncrypt);
  EXPECT_TRUE(v.EncryptShown);
  EXPECT_TRUE(v.WakeUpShown);
  EXPECT_FALSE(v.ChipEraseShown);
}

TEST(ChipType, EepromClearsPrgAndOsdForGood) {
  ProgrammerState st;
  st.OsdEnabled = true;
  st.McuType = Eeprom;
  const ChipTypeView v = ChipTypeLayout(st);
  EXPECT_FALSE(v.Areas[0].CheckEnabled);
  EXPECT_FALSE(v.Areas[1].CheckEnabled);
  EXPECT_TRUE(v.Areas[2].CheckEnabled);
  EXPECT_FALSE(st.PrgEnabled);
  EXPECT_FALSE(st.OsdEnabled);
  EXPECT_EQ(v.Functions, (QStringList{"Auto", "Erase", "Program", "Verify"}));
  EXPECT_FALSE(v.WakeUpShown);
  EXPECT_FALSE(v.EncryptShown);
  EXPECT_FALSE(v.ChipEraseShown);
  EXPECT_EQ(v.FlashNames, (QStringList{"24C08", "24C16", "24C32", "24C64"}));
  EXPECT_TRUE(v.FlashEnabled);
  EXPECT_EQ(v.Areas[2].Addresses, kSingleStart);

  st.McuType = Rv310;
  const ChipTypeView back = ChipTypeLayout(st);
  EXPECT_TRUE(back.Areas[0].CheckEnabled);
  EXPECT_FALSE(back.Areas[0].Ticked);
  EXPECT_FALSE(back.Areas[1].Ticked);
  EXPECT_FALSE(st.PrgEnabled);
}

TEST(ChipType, AnAreaTheTypeCannotUseKeepsItsBank) {
  // LZ740 with the PRG start at bank 1, then a type without PRG and OSD, then back: the
  // start address comes back with the type.
  ProgrammerState st;
  st.McuType = Lz740;
  st.FlashType = 0;  // PM25LV010, two banks
  st.PrgBank = 1;
  st.OsdBank = 1;
  ASSERT_EQ(ChipTypeLayout(st).Areas[0].Selected, 1);

  st.McuType = Eeprom;
  const ChipTypeView eeprom = ChipTypeLayout(st);
  EXPECT_EQ(eeprom.Areas[0].Addresses, kSingleStart);
  EXPECT_EQ(eeprom.Areas[0].Selected, 0);
  EXPECT_FALSE(eeprom.Areas[0].ListEnabled);
  EXPECT_EQ(st.PrgBank, 1);
  EXPECT_EQ(st.OsdBank, 1);

  st.McuType = Lz740;
  st.FlashType = 0;
  const ChipTypeView back = ChipTypeLayout(st);
  EXPECT_EQ(st.PrgBank, 1);
  EXPECT_EQ(back.Areas[0].Selected, 1);
  EXPECT_EQ(back.Areas[0].Addresses[back.Areas[0].Selected], "0x01,0000");
  EXPECT_EQ(back.Areas[1].Selected, 1);

  // A usable area with one start still goes back to bank 0.
  st.McuType = Rv310;
  ChipTypeLayout(st);
  EXPECT_EQ(st.PrgBank, 0);
}

TEST(ChipType, OutOfRangeTypesApplyAsRv310) {
  for (int32_t type : {4, 100, -1}) {
    ProgrammerState st;
    st.McuType = type;
    st.FlashType = 3;
    const ChipTypeView v = ChipTypeLayout(st);
    EXPECT_EQ(st.McuType, 0) << type;
    EXPECT_EQ(v.McuIndex, 0) << type;
    EXPECT_EQ(st.FlashType, 0) << type;
    EXPECT_EQ(st.McuFeatures, 0x07BF) << type;
  }
}

struct BankCase {
  int32_t flashType;  // of LZ740
  int32_t storedBank;
  int32_t expected;
};

class ChipTypeBanks : public ::testing::TestWithParam<BankCase> {};

TEST_P(ChipTypeBanks, StoredBankIsClampedToTheList) {
  const BankCase c = GetParam();
  ProgrammerState st;
  st.McuType = Lz740;
  st.FlashType = c.flashType;
  st.PrgBank = c.storedBank;
  st.OsdEnabled = true;
  st.OsdBank = c.storedBank;
  const ChipTypeView v = ChipTypeLayout(st);
  EXPECT_EQ(st.PrgBank, c.expected);
  EXPECT_EQ(v.Areas[0].Selected, c.expected);
  EXPECT_EQ(st.OsdBank, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChipTypeBanks,
                         ::testing::Values(BankCase{0, 16, 0},   // 2 banks
                                           BankCase{0, 2, 0},    // 2 banks, one past the end
                                           BankCase{0, 1, 1},    // 2 banks, last one kept
                                           BankCase{0, -1, 0},   // negative
                                           BankCase{5, 15, 15},  // 16 banks
                                           BankCase{1, 1, 0}));  // 1 bank: fixed start

TEST(ChipType, AddressListFollowsTheTickWhenThereAreBanks) {
  ProgrammerState st;
  st.McuType = Lz740;
  st.FlashType = 4;  // AT25F2048, 4 banks
  st.PrgEnabled = false;
  st.OsdEnabled = true;
  const ChipTypeView v = ChipTypeLayout(st);
  EXPECT_EQ(v.Areas[0].Addresses.size(), 4);
  EXPECT_FALSE(v.Areas[0].ListEnabled);
  EXPECT_TRUE(v.Areas[0].CheckEnabled);
  EXPECT_TRUE(v.Areas[1].ListEnabled);
}

TEST(ChipType, FlashTypeKeptOrResetOnTypeChange) {
  ProgrammerState st;
  st.McuType = Lz740;
  st.FlashType = 4;
  ChipTypeLayout(st);
  st.McuType = Lz520_2;
  ChipTypeView v = ChipTypeLayout(st);
  EXPECT_EQ(st.FlashType, 4);
  EXPECT_EQ(v.FlashNames[v.FlashSelected], QStringLiteral("SST39L/VF Series"));

  st.McuType = Lz740;
  st.FlashType = 9;
  ChipTypeLayout(st);
  st.McuType = Lz520_2;
  v = ChipTypeLayout(st);
  EXPECT_EQ(st.FlashType, 0);
  EXPECT_EQ(v.FlashSelected, 0);

  st.FlashType = -3;
  ChipTypeLayout(st);
  EXPECT_EQ(st.FlashType, 0);
}

TEST(ChipType, AutoEncryptFlagOfTheCurrentMode) {
  ProgrammerState st;
  st.WriterAutoEncrypt = true;
  st.IspAutoEncrypt = false;
  st.LinkMode = LinkMode::SingleWriter;
  EXPECT_TRUE(ChipTypeLayout(st).AutoEncrypt);
  st.LinkMode = LinkMode::Isp;
  EXPECT_FALSE(ChipTypeLayout(st).AutoEncrypt);
}

}  // namespace
}  // namespace burnix
