// The chip table: every fact the engine needs about a target, one row per MCU type and one
// per memory part, read by look-up. New hardware is a new row; no routine of the engine
// switches on a type or part index.
//
// A type row names its features by their bits, says how its memory is erased, where each
// area lies (data command, chip select, base offset, last address, bank byte) and how many
// data bytes a block transfer carries on each link. A part row gives its list text, its
// number of 64 KB banks (which is also the number of start addresses an area may choose),
// the clock-table row of the target's clock/mode register, the sector step of a parallel
// flash, and the size, page and addressing of an IIC EEPROM.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace burnix {

// Target MCU type: an index into the table. Held in a signed 32-bit field because a stored
// value may be out of range; anything outside 0..3 is applied as 0.
enum McuTypeCode : int32_t { Rv310 = 0, Lz740 = 1, Lz520_2 = 2, Eeprom = 3 };

// Bits of a type's feature word (McuFeatures).
constexpr uint16_t FeatErase = 0x0001;      // "Erase" in the Functions list
constexpr uint16_t FeatProgram = 0x0002;    // "Program"
constexpr uint16_t FeatVerify = 0x0004;     // "Verify"
constexpr uint16_t FeatAuto = 0x0008;       // "Auto"
constexpr uint16_t FeatEncrypt = 0x0010;    // "Encrypt" and the encryption controls
constexpr uint16_t FeatWakeUp = 0x0020;     // wake-up commands; restart after an ISP Auto
constexpr uint16_t FeatChipErase = 0x0040;  // "ChipErase" and "&Chip erase"
constexpr uint16_t FeatPrgArea = 0x0080;    // PRG can be ticked
constexpr uint16_t FeatOsdArea = 0x0100;    // OSD can be ticked
constexpr uint16_t FeatOsdFixed = 0x0200;   // OSD starts at 0x0000 only
constexpr uint16_t FeatUsrArea = 0x0400;    // USR can be ticked
constexpr uint16_t FeatBankByte = 0x8000;   // block transfers carry the bank byte

// Values of the target's clock/mode register 0x74: one row of three (levels Normal,
// Highest, Lowest) per clock group. Row 1 belongs to targets without the register and is
// never sent.
constexpr int kClockLevels = 3;
constexpr uint8_t kNoClockRow = 1;
constexpr std::array<uint8_t, 18> ClockTable{
    0x08, 0x04, 0xCF,  // 0: embedded flash, and every info-block selection
    0x00, 0x00, 0x00,  // 1: no clock register
    0xC0, 0x54, 0xE8,  // 2: PM25LV parts
    0x40, 0x54, 0xE8,  // 3: SST25VF parts
    0x40, 0x54, 0xE8,  // 4: ST M25P parts
    0x40, 0x50, 0xE8,  // 5: AT25F parts
};

// How a type's memory is erased.
enum class EraseRoutine : uint8_t {
  EmbeddedPages,         // program flash as a whole with its info block; OSD and USR by pages
  SerialFlashBlocks,     // 32 KB blocks of the bank, with write enable and busy wait
  ParallelFlashSectors,  // sector by sector, one second each, on the parallel-port bus only
  EepromFill,            // 0xFF written page by page
};

// The last area-relative address a step works on.
enum class AreaEnd : uint8_t {
  Image,  // the working image's MaxAddress
  Fixed,  // AreaRow::FixedEnd
  Part,   // the memory part's EndAddress
};

// Where an area's bank byte comes from.
enum class BankFrom : uint8_t { None, PrgBank, OsdBank };

struct AreaRow {
  uint8_t Command = 0x32;  // data command of block reads and writes
  uint8_t ChipSelect = 0;  // ORed into the status, chip-erase and trademark commands
  uint16_t BaseOffset = 0;
  AreaEnd End = AreaEnd::Image;
  uint16_t FixedEnd = 0;
  BankFrom Bank = BankFrom::None;
};

// The links a block transfer can take.
enum class LinkKind : uint8_t { ParallelPort, Usb, WriterBox };

// Data bytes per block transfer on each link.
struct BlockSizes {
  uint16_t ParallelPort;
  uint16_t Usb;     // the adapter with the 64-byte buffer
  uint16_t Usb128;  // the adapter with the 128-byte buffer
  uint16_t WriterBox;
  uint16_t For(LinkKind link, bool buffer128) const {
    switch (link) {
      case LinkKind::Usb:
        return buffer128 ? Usb128 : Usb;
      case LinkKind::WriterBox:
        return WriterBox;
      case LinkKind::ParallelPort:
        break;
    }
    return ParallelPort;
  }
};

// The block sizes of the MCU types: a USB block transfer fills at most one packet of the
// adapter's buffer.
inline constexpr BlockSizes kIspBlockSizes{128, 54, 118, 128};

struct PartRow {
  const char* Name;
  uint8_t BankCount;         // 64 KB banks; 0 or 1 offers the single start 0x0000
  uint8_t ClockRow = 0;      // row of ClockTable
  uint16_t SectorStep = 0;   // parallel flash: bytes per sector erase; 0: one per bank
  uint16_t EndAddress = 0;   // EEPROM: its last byte address
  uint8_t AddressBytes = 0;  // EEPROM: address bytes after the device byte
  uint8_t PageSize = 0;      // EEPROM: bytes of one page write
};

struct McuRow {
  const char* ListText;
  uint16_t Features;
  bool ClockRegister;      // the target has register 0x74 (the clock is set before a run)
  bool SerialFlash;        // area selection enables writing and selects the bank; chip
                           // select and bank follow from the PRG bank
  bool IicMemory;          // the memory itself answers on the bus at EepromAddress (no
                           // ISP port): page writes and sequential reads
  bool TakesMarks;         // an ISP Auto writes the trademark block and, when asked, the
                           // encryption mark into the flash's information block
  uint8_t ReadDummyBytes;  // bytes the target sends before the data of a block read
  EraseRoutine Erase;
  std::array<AreaRow, 3> Areas;  // PRG, OSD, USR
  BlockSizes Blocks;
  std::span<const PartRow> Parts;
};

// The type rows in list order.
std::span<const McuRow> McuRows();
// The row of a type; anything outside the table gives row 0.
const McuRow& McuRowOf(int32_t mcuType);
// The part at a position of the type's list, or null when the position is outside it.
const PartRow* PartOf(int32_t mcuType, int32_t flashType);
// The part as it is applied: a position outside the list gives the first part.
const PartRow& AppliedPart(int32_t mcuType, int32_t flashType);
// The area row of an area letter ('M', 'O', 'D'; any other letter counts as 'D').
const AreaRow& AreaRowOf(const McuRow& type, char area);

// The catalogue's look-ups by type, as the lists show them.
inline const char* McuListText(int32_t mcuType) {
  return McuRowOf(mcuType).ListText;
}
inline uint16_t McuFeaturesOf(int32_t mcuType) {
  return McuRowOf(mcuType).Features;
}
using MemoryPart = PartRow;
inline std::span<const PartRow> MemoryListOf(int32_t mcuType) {
  return McuRowOf(mcuType).Parts;
}
inline const PartRow* MemoryPartOf(int32_t mcuType, int32_t flashType) {
  return PartOf(mcuType, flashType);
}

}  // namespace burnix
