// The settings a project holds, as one plain record, and the one place that maps them to
// and from the programmer's state. The field names are those of the state; the mapping is
// kept here alone so that a move of those fields touches one file.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "core/ProgrammerState.h"

namespace burnix {

struct ProjectSettings {
  // The link: the ISP adapter (USB, or the parallel port at BasePortAddress) or the writer
  // box on a COM port at a rate.
  ::burnix::LinkMode LinkMode{};
  ::burnix::IspPath IspPath{};
  uint16_t BasePortAddress = 0;
  int32_t SerialPortIndex = 0;  // 0, 1, 2: COM1 to COM3
  int32_t BaudIndex = 0;        // position in the writer's rate list (kWriterBaudRates)
  // The chip.
  int32_t McuType = 0;
  int32_t FlashType = 0;
  int32_t PrgBank = 0;
  int32_t OsdBank = 0;
  int32_t UsrBank = 0;
  uint8_t IspAddress = 0;
  uint8_t EepromAddress = 0;
  // Timing and speed.
  int32_t ClockSetting = 0;
  int32_t ProgDelaySetting = 0;
  int32_t Performance = 0;
  // Flags.
  bool IspDetect = false;
  bool SmartHW = false;
  bool DirectAccess = false;
  bool Buffer128 = false;
  bool IspAutoEncrypt = false;
  bool WriterAutoEncrypt = false;
  bool MakeMaster = false;
  bool MergePrgOsd = false;
  uint32_t MergeOsdAddress = 0;
  // The ticked areas.
  bool PrgEnabled = false;
  bool OsdEnabled = false;
  bool UsrEnabled = false;

  bool operator==(const ProjectSettings&) const = default;
};

// The rates of the writer's rate list, in list order (the writer link's own table holds
// the same rates; a test keeps the two alike).
inline constexpr std::array<int32_t, 9> kWriterBaudRates{2400,  4800,  9600,  14400, 19200,
                                                         38400, 56000, 57600, 115200};
std::optional<int32_t> BaudIndexOfRate(int32_t rate);
// The rate at a position of the list; the default 38400 outside it.
int32_t BaudRateAt(int32_t index);

// The settings a project takes from the state (a project saved from the window or the
// command line) and the defaults of a new project (a fresh state).
ProjectSettings ProjectSettingsOf(const ProgrammerState& st);
ProjectSettings DefaultProjectSettings();

// Puts a project's settings into the state; fields the project does not hold are left as
// they are. The caller then brings the rest of the state in line as switching the mode
// does (the port list entry, the chip-type layout).
void ApplyProjectSettings(const ProjectSettings& p, ProgrammerState& st);

// The port entry of the ISP link as the port list holds it: "USB" or "0x378".
QString PortEntryOf(const ProjectSettings& p);

}  // namespace burnix
