#include "ChipTable.h"

namespace burnix {
namespace {

// Every type transfers the same block sizes: 128 bytes on the parallel port and through
// the writer box, 54 (or 118 with the larger buffer) in a USB packet.
constexpr BlockSizes kBlocks = kIspBlockSizes;
// An EEPROM's blocks are 128 bytes on every link, so that the blocks program skips (all
// 0xFF) are the same whichever adapter carries them; the USB adapter carries a block as
// its 16-byte pages and as reads of at most a USB block each.
constexpr BlockSizes kEepromBlocks{128, 128, 128, 128};

constexpr PartRow kEmbedded[] = {{.Name = "EMBEDDED", .BankCount = 1, .ClockRow = 0}};

// The clock row goes by the flash maker: PM25LV 2, SST25VF 3, ST M25P 4, AT25F 5.
constexpr PartRow kSerialFlash[] = {
    {.Name = "PM25LV010", .BankCount = 2, .ClockRow = 2},
    {.Name = "PM25LV512", .BankCount = 1, .ClockRow = 2},
    {.Name = "AT25F512", .BankCount = 1, .ClockRow = 5},
    {.Name = "AT25F1024", .BankCount = 2, .ClockRow = 5},
    {.Name = "AT25F2048", .BankCount = 4, .ClockRow = 5},
    {.Name = "ST M25P80", .BankCount = 16, .ClockRow = 4},
    {.Name = "ST M25P10", .BankCount = 2, .ClockRow = 4},
    {.Name = "SST25VF020", .BankCount = 4, .ClockRow = 3},
    {.Name = "SST25VF040", .BankCount = 8, .ClockRow = 3},
    {.Name = "SST25VF080", .BankCount = 16, .ClockRow = 3},
    {.Name = "SST25VF010", .BankCount = 2, .ClockRow = 3},
};

// A sector step of 0: one erase covers the whole 64 KB bank.
constexpr PartRow kParallelFlash[] = {
    {.Name = "Am29F040", .BankCount = 8, .ClockRow = kNoClockRow, .SectorStep = 0},
    {.Name = "AT49B/LV040", .BankCount = 8, .ClockRow = kNoClockRow, .SectorStep = 0},
    {.Name = "Pm39LV040", .BankCount = 8, .ClockRow = kNoClockRow, .SectorStep = 0x1000},
    {.Name = "ST M29W040B", .BankCount = 8, .ClockRow = kNoClockRow, .SectorStep = 0x4000},
    {.Name = "SST39L/VF Series", .BankCount = 8, .ClockRow = kNoClockRow, .SectorStep = 0x1000},
};

// Up to 0x0A00 bytes the address bits 8 to 10 travel in the device byte and one address
// byte follows; larger memories take two address bytes.
constexpr PartRow kEeproms[] = {
    {.Name = "24C08",
     .BankCount = 0,
     .ClockRow = kNoClockRow,
     .EndAddress = 0x03FF,
     .AddressBytes = 1,
     .PageSize = 16},
    {.Name = "24C16",
     .BankCount = 0,
     .ClockRow = kNoClockRow,
     .EndAddress = 0x07FF,
     .AddressBytes = 1,
     .PageSize = 16},
    {.Name = "24C32",
     .BankCount = 0,
     .ClockRow = kNoClockRow,
     .EndAddress = 0x0FFF,
     .AddressBytes = 2,
     .PageSize = 16},
    {.Name = "24C64",
     .BankCount = 0,
     .ClockRow = kNoClockRow,
     .EndAddress = 0x1FFF,
     .AddressBytes = 2,
     .PageSize = 16},
};

constexpr McuRow kTypes[] = {
    {.ListText = "RV310",
     .Features = FeatAuto | FeatErase | FeatProgram | FeatVerify | FeatEncrypt | FeatWakeUp |
                 FeatPrgArea | FeatOsdArea | FeatOsdFixed | FeatUsrArea,
     .ClockRegister = true,
     .SerialFlash = false,
     .IicMemory = false,
     .TakesMarks = true,
     .ReadDummyBytes = 0,
     .Erase = EraseRoutine::EmbeddedPages,
     .Areas = {{
         {.Command = 0x33, .ChipSelect = 1, .End = AreaEnd::Image},
         {.End = AreaEnd::Fixed, .FixedEnd = 0x50FF},
         {.BaseOffset = 0x6000, .End = AreaEnd::Fixed, .FixedEnd = 0x1FFF},
     }},
     .Blocks = kBlocks,
     .Parts = kEmbedded},
    {.ListText = "LZ740",
     .Features = FeatAuto | FeatErase | FeatProgram | FeatVerify | FeatChipErase | FeatWakeUp |
                 FeatPrgArea | FeatOsdArea | FeatBankByte,
     .ClockRegister = true,
     .SerialFlash = true,
     .IicMemory = false,
     .TakesMarks = false,
     .ReadDummyBytes = 1,
     .Erase = EraseRoutine::SerialFlashBlocks,
     .Areas = {{
         {.End = AreaEnd::Image, .Bank = BankFrom::PrgBank},
         {.End = AreaEnd::Fixed, .FixedEnd = 0xFFFF, .Bank = BankFrom::OsdBank},
         {.End = AreaEnd::Fixed, .FixedEnd = 0xFFFF},
     }},
     .Blocks = kBlocks,
     .Parts = kSerialFlash},
    {.ListText = "LZ520-2",
     .Features = FeatAuto | FeatErase | FeatProgram | FeatVerify | FeatChipErase | FeatWakeUp |
                 FeatPrgArea | FeatOsdArea | FeatBankByte,
     .ClockRegister = false,
     .SerialFlash = false,
     .IicMemory = false,
     .TakesMarks = false,
     .ReadDummyBytes = 0,
     .Erase = EraseRoutine::ParallelFlashSectors,
     // The OSD area lies in the bank its own start address names, as on the serial flash.
     .Areas = {{
         {.End = AreaEnd::Image, .Bank = BankFrom::PrgBank},
         {.End = AreaEnd::Image, .Bank = BankFrom::OsdBank},
         {.End = AreaEnd::Image, .Bank = BankFrom::PrgBank},
     }},
     .Blocks = kBlocks,
     .Parts = kParallelFlash},
    {.ListText = "EEPROM",
     .Features = FeatAuto | FeatErase | FeatProgram | FeatVerify | FeatUsrArea,
     .ClockRegister = false,
     .SerialFlash = false,
     .IicMemory = true,
     .TakesMarks = false,
     .ReadDummyBytes = 0,
     .Erase = EraseRoutine::EepromFill,
     .Areas = {{
         {.End = AreaEnd::Part},
         {.End = AreaEnd::Part},
         {.End = AreaEnd::Part},
     }},
     .Blocks = kEepromBlocks,
     .Parts = kEeproms},
};

}  // namespace

std::span<const McuRow> McuRows() {
  return kTypes;
}

const McuRow& McuRowOf(int32_t mcuType) {
  const auto rows = McuRows();
  if (mcuType < 0 || static_cast<size_t>(mcuType) >= rows.size()) return rows[0];
  return rows[static_cast<size_t>(mcuType)];
}

const PartRow* PartOf(int32_t mcuType, int32_t flashType) {
  const auto parts = McuRowOf(mcuType).Parts;
  if (flashType < 0 || static_cast<size_t>(flashType) >= parts.size()) return nullptr;
  return &parts[static_cast<size_t>(flashType)];
}

const PartRow& AppliedPart(int32_t mcuType, int32_t flashType) {
  const PartRow* part = PartOf(mcuType, flashType);
  return part ? *part : McuRowOf(mcuType).Parts[0];
}

const AreaRow& AreaRowOf(const McuRow& type, char area) {
  switch (area) {
    case 'M':
      return type.Areas[0];
    case 'O':
      return type.Areas[1];
    default:
      return type.Areas[2];
  }
}

}  // namespace burnix
