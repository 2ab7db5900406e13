// The chip table's invariants: what every row must satisfy for the engine to use it, so
// that a new or changed row that breaks one is refused here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/BlockLink.h"
#include "core/ChipTable.h"
#include "core/ChipType.h"
#include "core/Engine.h"

namespace burnix {
namespace {

constexpr uint16_t kFunctionBits[] = {FeatAuto,   FeatErase,   FeatProgram,
                                      FeatVerify, FeatEncrypt, FeatChipErase};
constexpr const char* kFunctionTexts[] = {"Auto",   "Erase",   "Program",
                                          "Verify", "Encrypt", "ChipErase"};
constexpr uint8_t kFunctionCodes[] = {OpAuto, OpErase, OpProgram, OpVerify, OpEncrypt, OpChipErase};

TEST(ChipTable, TypesAndPartsAreNamedOnce) {
  ASSERT_EQ(McuRows().size(), static_cast<size_t>(kMcuTypeCount));
  std::set<std::string> types;
  for (const McuRow& type : McuRows()) {
    SCOPED_TRACE(type.ListText);
    EXPECT_TRUE(types.insert(type.ListText).second) << "list text twice";
    ASSERT_FALSE(type.Parts.empty()) << "a type without memory parts";
    std::set<std::string> parts;
    for (const PartRow& part : type.Parts) {
      EXPECT_TRUE(parts.insert(part.Name).second) << part.Name << " twice";
    }
    EXPECT_EQ(type.Features & 0x7800, 0) << "bits 0x0800..0x4000 are never used";
  }
}

TEST(ChipTable, EveryPartHasAClockRowItsTypeCanSend) {
  for (const McuRow& type : McuRows()) {
    for (const PartRow& part : type.Parts) {
      SCOPED_TRACE(std::string(type.ListText) + " " + part.Name);
      ASSERT_LT(static_cast<size_t>(part.ClockRow * kClockLevels + kClockLevels - 1),
                ClockTable.size());
      // A target with the clock register is sent a real row; one without has none.
      EXPECT_EQ(part.ClockRow != kNoClockRow, type.ClockRegister);
    }
  }
}

TEST(ChipTable, AddressListsOfferOneStartPerBank) {
  for (int32_t t = 0; t < kMcuTypeCount; ++t) {
    const McuRow& type = McuRowOf(t);
    for (size_t f = 0; f < type.Parts.size(); ++f) {
      const PartRow& part = type.Parts[f];
      SCOPED_TRACE(std::string(type.ListText) + " " + part.Name);
      ProgrammerState st;
      st.McuType = t;
      st.FlashType = static_cast<int32_t>(f);
      const ChipTypeView view = ChipTypeLayout(st);
      const int banks = part.BankCount > 1 ? part.BankCount : 1;
      const bool osdFixed = type.Features & FeatOsdFixed;
      EXPECT_EQ(view.Areas[0].Addresses.size(), (type.Features & FeatPrgArea) ? banks : 1);
      EXPECT_EQ(view.Areas[1].Addresses.size(),
                (type.Features & FeatOsdArea) && !osdFixed ? banks : 1);
      for (int b = 0; b < view.Areas[0].Addresses.size(); ++b) {
        EXPECT_EQ(view.Areas[0].Addresses[b], banks > 1 ? BankEntryText(b) : "0x0000");
      }
    }
  }
}

TEST(ChipTable, FunctionsListFollowsTheFeatureBits) {
  for (int32_t t = 0; t < kMcuTypeCount; ++t) {
    const McuRow& type = McuRowOf(t);
    SCOPED_TRACE(type.ListText);
    ProgrammerState st;
    st.McuType = t;
    const ChipTypeView view = ChipTypeLayout(st);
    QStringList expected;
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < std::size(kFunctionBits); ++i) {
      if (!(type.Features & kFunctionBits[i])) continue;
      expected << kFunctionTexts[i];
      codes.push_back(kFunctionCodes[i]);
    }
    EXPECT_EQ(view.Functions, expected);
    ASSERT_EQ(st.FunctionCount, static_cast<int>(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(st.FunctionCodes[i], codes[i]);
    EXPECT_EQ(st.McuFeatures, type.Features);
    EXPECT_EQ(view.EncryptShown, (type.Features & FeatEncrypt) != 0);
    EXPECT_EQ(view.WakeUpShown, (type.Features & FeatWakeUp) != 0);
    EXPECT_EQ(view.ChipEraseShown, (type.Features & FeatChipErase) != 0);
  }
}

TEST(ChipTable, AreaRowsFitTheTypesAddressing) {
  for (const McuRow& type : McuRows()) {
    SCOPED_TRACE(type.ListText);
    for (const AreaRow& area : type.Areas) {
      // A bank byte goes on the bus only for a type whose transfers carry one.
      if (area.Bank != BankFrom::None) {
        EXPECT_TRUE(type.Features & FeatBankByte);
      }
      // Only a bare memory takes its end from the part.
      EXPECT_EQ(area.End == AreaEnd::Part, type.IicMemory);
      if (area.End == AreaEnd::Fixed) {
        EXPECT_GT(area.FixedEnd, 0);
      }
    }
    if (type.SerialFlash) {
      EXPECT_TRUE(type.Features & FeatBankByte);
    }
  }
}

TEST(ChipTable, EepromPartsPageAndAddressAsTheirSizeNeeds) {
  for (const McuRow& type : McuRows()) {
    for (const PartRow& part : type.Parts) {
      SCOPED_TRACE(std::string(type.ListText) + " " + part.Name);
      if (!type.IicMemory) {
        EXPECT_EQ(part.PageSize, 0);
        continue;
      }
      ASSERT_GT(part.PageSize, 0);
      EXPECT_EQ((part.EndAddress + 1u) % part.PageSize, 0u) << "whole pages";
      // Up to 0x0A00 the high address bits fit into the device byte.
      EXPECT_EQ(part.AddressBytes, part.EndAddress <= 0x0A00 ? 1 : 2);
    }
  }
}

TEST(ChipTable, ParallelFlashSectorsTileTheBank) {
  for (const McuRow& type : McuRows()) {
    for (const PartRow& part : type.Parts) {
      SCOPED_TRACE(std::string(type.ListText) + " " + part.Name);
      if (type.Erase != EraseRoutine::ParallelFlashSectors) {
        EXPECT_EQ(part.SectorStep, 0);
        continue;
      }
      if (part.SectorStep != 0) {
        EXPECT_EQ(0x10000 % part.SectorStep, 0);
      }
    }
  }
}

TEST(ChipTable, BlocksFitTheirLinks) {
  for (const McuRow& type : McuRows()) {
    SCOPED_TRACE(type.ListText);
    if (type.IicMemory) {
      // An EEPROM's blocks are the same on every link, so program skips the same blank
      // blocks whichever adapter carries them; the USB adapter splits them into pages and
      // reads of at most one ISP block each.
      EXPECT_EQ(type.Blocks.Usb, type.Blocks.ParallelPort);
      EXPECT_EQ(type.Blocks.Usb128, type.Blocks.ParallelPort);
    } else {
      // A USB block write lays out 10 bytes of framing (with the bank byte, its stop token
      // falls past the packet): 54 data bytes fill 64, 118 fill the 128-byte buffer.
      EXPECT_LE(type.Blocks.Usb + 10, 64);
      EXPECT_LE(type.Blocks.Usb128 + 10, 128);
    }
    // Read data land from offset 10 of the transfer buffer, after a dummy byte at most.
    for (uint16_t size : {type.Blocks.ParallelPort, type.Blocks.Usb, type.Blocks.Usb128}) {
      EXPECT_LE(kBlockDataOffset + size, kIspTransferBufferSize);
    }
    // The writer box counts a block's bytes in one byte.
    EXPECT_LE(type.Blocks.WriterBox, 255);
    EXPECT_LE(type.ReadDummyBytes, kBlockDataOffset);
  }
}

TEST(ChipTable, LookUpsOutsideTheTableFallBack) {
  EXPECT_EQ(&McuRowOf(-1), &McuRowOf(0));
  EXPECT_EQ(&McuRowOf(kMcuTypeCount), &McuRowOf(0));
  EXPECT_EQ(PartOf(0, 1), nullptr);
  EXPECT_EQ(PartOf(1, -1), nullptr);
  EXPECT_EQ(&AppliedPart(1, 99), &McuRowOf(1).Parts[0]);
  EXPECT_EQ(&AreaRowOf(McuRowOf(0), 'X'), &McuRowOf(0).Areas[2]);
}

}  // namespace
}  // namespace burnix
