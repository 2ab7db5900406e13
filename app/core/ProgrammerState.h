// The programmer's one state record.
//
// The settings half is stored between runs; the run-time half starts fresh at every
// start-up. Both are plain public fields read and written directly by every part of
// the program; everything runs on the one user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ChipTable.h"

namespace burnix {

// How the chip is reached.
enum class LinkMode : uint8_t { SingleWriter = 0, Isp = 1 };

// Which adapter carries the IIC traffic in Isp mode; worked out from the port list.
enum class IspPath : uint8_t { Lpt = 0, Usb = 1 };

// Number of MCU types in the chip table (ChipTable.h).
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

// Each operation's word: what burnix-cli takes on its command line and writes in its
// report.
struct OperationWordEntry {
  OperationCode Code;
  const char* Word;
};
constexpr std::array<OperationWordEntry, 9> kOperationWords{{
    {OpAuto, "auto"},
    {OpErase, "erase"},
    {OpProgram, "program"},
    {OpVerify, "verify"},
    {OpBlankCheck, "blank-check"},
    {OpEncrypt, "encrypt"},
    {OpChipErase, "chip-erase"},
    {OpWakeUp, "wake-up"},
    {OpDownload, "download"},
}};

// The word of an operation code; nullptr for OpSelected and unknown codes.
constexpr const char* OperationWordOf(uint8_t code) {
  for (const OperationWordEntry& entry : kOperationWords) {
    if (entry.Code == code) return entry.Word;
  }
  return nullptr;
}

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
  // The value the hash of the characters typed into the message log must reach at the
  // first Enter to reveal the debug terminal.
  uint16_t DebugAccessValue = 0x6B17;
  // Download reads every area twice and saves it only when both reads agree.
  bool DownloadReadTwice = false;
};

// The whole state: the settings plus the run-time half.
struct ProgrammerState : ProgrammerSettings {
  uint16_t BasePortAddress = 0x378;
  bool IspDetect = true;
  bool NtFamily = false;
  uint16_t McuFeatures = FeatAuto | FeatErase | FeatProgram | FeatVerify | FeatEncrypt |
                         FeatWakeUp | FeatPrgArea | FeatOsdArea | FeatOsdFixed | FeatUsrArea;
  std::array<uint8_t, 6> FunctionCodes{};
  int FunctionCount = 0;  // entries in use in FunctionCodes
  uint16_t AreaEndAddress = 0;
  uint16_t SettingsVersion = 0;  // read at start-up, shown in the About dialog

  // Resets the settings half to its defaults; the run-time half is left alone.
  void ResetSettings() { static_cast<ProgrammerSettings&>(*this) = ProgrammerSettings{}; }
};

}  // namespace burnix
