// The programmer's one state record and the chip catalogue.
//
// The settings half is stored between runs; the run-time half starts fresh at every
// start-up. Both are plain public fields read and written directly by every part of
// the program; everything runs on the one user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvix.h"

namespace burnix {

// How the chip is reached.
enum class LinkMode : uint8_t { SingleWriter = 0, Isp = 1 };

// Which adapter carries the IIC traffic in Isp mode; worked out from the port list.
enum class IspPath : uint8_t { Lpt = 0, Usb = 1 };

// Target MCU type: an index into the catalogue. Held in a signed 32-bit field because a
// stored value may be out of range; anything outside 0..3 is applied as 0.
enum McuTypeCode : int32_t { Rv310 = 0, Lz740 = 1, Lz520_2 = 2, Eeprom = 3 };
constexpr int32_t kMcuTypeCount = 4;

// Target speed setting of the Performance menu.
enum PerformanceLevel : int32_t { Normal = 0, Highest = 1, Lowest = 2, Other = 3 };

// Area codes, always processed in the order PRG, OSD, USR.
constexpr char kAreaPrg = 'M';
constexpr char kAreaOsd = 'O';
constexpr char kAreaUsr = 'D';
constexpr std::array<char, 3> kAreaOrder{kAreaPrg, kAreaOsd, kAreaUsr};

// The argument of RunOperation.
enum OperationCode : uint8_t {
  OpSelected = 0,
  OpAuto = 1,
  OpErase = 2,
  OpEncrypt = 3,
  OpProgram = 4,
  OpVerify = 5,
  OpDownload = 6,
  OpWakeUp = 7,
  OpBlankCheck = 8,
  OpChipErase = 9,
};
constexpr int kOperationCodeCount = 10;

// Bits of McuFeatures.
constexpr uint16_t FeatErase = 0x0001;
constexpr uint16_t FeatProgram = 0x0002;
constexpr uint16_t FeatVerify = 0x0004;
constexpr uint16_t FeatAuto = 0x0008;
constexpr uint16_t FeatEncrypt = 0x0010;
constexpr uint16_t FeatWakeUp = 0x0020;
constexpr uint16_t FeatChipErase = 0x0040;
constexpr uint16_t FeatPrgArea = 0x0080;
constexpr uint16_t FeatOsdArea = 0x0100;
constexpr uint16_t FeatOsdFixed = 0x0200;
constexpr uint16_t FeatUsrArea = 0x0400;
constexpr uint16_t FeatBankByte = 0x8000;

// The stored half, in the order of the settings record. Defaults are the member
// initialisers; DefaultSettings assigns a value-initialised record.
struct ProgrammerSettings {
  ::burnix::LinkMode LinkMode = ::burnix::LinkMode::Isp;
  bool PrgEnabled = true;
  bool OsdEnabled = false;
  bool UsrEnabled = false;
  bool AutoOpenSerial = false;
  bool DebugTerminal = false;
  bool HexDisplay = true;
  bool MakeMaster = false;
  bool WriterAutoEncrypt = false;
  int32_t SerialPortIndex = 0;
  int32_t BaudIndex = 5;
  uint8_t IspAddress = 0xB4;
  uint8_t EepromAddress = 0xA0;
  ::burnix::IspPath IspPath = ::burnix::IspPath::Lpt;  // held here, never stored
  bool DirectAccess = false;
  bool SmartHW = true;
  int32_t Performance = PerformanceLevel::Normal;
  bool IspAutoEncrypt = false;
  int32_t IspBase = 1;
  int32_t ClockSetting = 150;
  int32_t ProgDelaySetting = 100;
  int32_t McuType = McuTypeCode::Rv310;
  bool KeyEmulation = false;
  bool Buffer128 = false;
  bool MergePrgOsd = false;
  uint32_t MergeOsdAddress = 0xA000;
  int32_t FlashType = 0;
  int32_t ChipPrg = 0;
  int32_t ChipOsd = 0;
  int32_t ChipUsr = 0;
  int32_t PrgBank = 0;
  int32_t OsdBank = 0;
  int32_t UsrBank = 0;
  int32_t SlaveId = 0;
  int32_t SlaveCommand = 0x55;
  int32_t SlaveTime = 100;
};

// The whole state: the settings plus the run-time half.
struct ProgrammerState : ProgrammerSettings {
  uint16_t BasePortAddress = 0x378;
  bool IspDetect = true;
  bool Busy = false;
  bool ExitRequested = false;
  bool NtFamily = false;
  bool WindowsXp = false;
  uint16_t McuFeatures = 0x07BF;
  std::array<uint8_t, 6> FunctionCodes{};
  int FunctionCount = 0;  // entries in use in FunctionCodes
  bool LastVerifyFailed = false;
  uint16_t AreaEndAddress = 0;
  TarvixUsbRoutine UsbReadData = nullptr;
  TarvixUsbRoutine UsbWriteData = nullptr;
  uint16_t SettingsVersion = 0;  // read at start-up, shown in the About dialog

  // Resets the settings half to its defaults; the run-time half is left alone.
  void ResetSettings() { static_cast<ProgrammerSettings&>(*this) = ProgrammerSettings{}; }
};

// ---- The chip catalogue ----

struct MemoryPart {
  const char* Name;
  uint8_t BankCount;  // 64 KB banks; 0 or 1 offers the single start address 0x0000
};

// List text of a type in the MCU list ("RV310", ...). Out-of-range types give type 0's.
const char* McuListText(int32_t mcuType);
// McuFeatures of a type. Out-of-range types give type 0's.
uint16_t McuFeaturesOf(int32_t mcuType);
// The memory-part list of a type, in catalogue order. Out-of-range types give type 0's.
const std::vector<MemoryPart>& MemoryListOf(int32_t mcuType);
// The part at a position of a type's list, or null when the position is outside it.
const MemoryPart* MemoryPartOf(int32_t mcuType, int32_t flashType);

}  // namespace burnix
