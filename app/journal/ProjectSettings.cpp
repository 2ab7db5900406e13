/*
 * Copies the project-relevant settings between ProgrammerState and ProjectSettings, field by field
 * and without validation. The two copy functions mirror each other, so a setting added to only one
 * is lost on the way in or out. The remaining helpers translate between stored baud indexes and
 * rates, and give the port as text.
 */
#include "ProjectSettings.h"

#include "core/UserNumber.h"

namespace burnix {

// Only an exact match counts: a rate missing from kWriterBaudRates gives nullopt, not the nearest
// entry.
std::optional<int32_t> BaudIndexOfRate(int32_t rate) {
  for (size_t i = 0; i < kWriterBaudRates.size(); ++i) {
    if (kWriterBaudRates[i] == rate) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

int32_t BaudRateAt(int32_t index) {
  // The sign test must come before the cast, which would turn -1 into a huge size_t. An index
  // equal to the table size also falls back to 38400.
  if (index < 0 || static_cast<size_t>(index) >= kWriterBaudRates.size()) return 38400;
  return kWriterBaudRates[static_cast<size_t>(index)];
}

ProjectSettings ProjectSettingsOf(const ProgrammerState& st) {
  ProjectSettings p;
  p.LinkMode = st.LinkMode;
  p.IspPath = st.IspPath;
  p.BasePortAddress = st.BasePortAddress;
  p.SerialPortIndex = st.SerialPortIndex;
  p.BaudIndex = st.BaudIndex;
  p.McuType = st.McuType;
  p.FlashType = st.FlashType;
  p.PrgBank = st.PrgBank;
  p.OsdBank = st.OsdBank;
  p.UsrBank = st.UsrBank;
  p.IspAddress = st.IspAddress;
  p.EepromAddress = st.EepromAddress;
  p.ClockSetting = st.ClockSetting;
  p.ProgDelaySetting = st.ProgDelaySetting;
  p.Performance = st.Performance;
  p.IspDetect = st.IspDetect;
  p.SmartHW = st.SmartHW;
  p.DirectAccess = st.DirectAccess;
  p.Buffer128 = st.Buffer128;
  p.IspAutoEncrypt = st.IspAutoEncrypt;
  p.WriterAutoEncrypt = st.WriterAutoEncrypt;
  p.MakeMaster = st.MakeMaster;
  p.MergePrgOsd = st.MergePrgOsd;
  p.MergeOsdAddress = st.MergeOsdAddress;
  p.PrgEnabled = st.PrgEnabled;
  p.OsdEnabled = st.OsdEnabled;
  p.UsrEnabled = st.UsrEnabled;
  return p;
}

// Derived from a fresh ProgrammerState, so project defaults follow the program's own initial
// values.
ProjectSettings DefaultProjectSettings() {
  return ProjectSettingsOf(ProgrammerState{});
}

// Overwrites only the fields listed; everything else in st keeps its value.
void ApplyProjectSettings(const ProjectSettings& p, ProgrammerState& st) {
  st.LinkMode = p.LinkMode;
  st.IspPath = p.IspPath;
  st.BasePortAddress = p.BasePortAddress;
  st.SerialPortIndex = p.SerialPortIndex;
  st.BaudIndex = p.BaudIndex;
  st.McuType = p.McuType;
  st.FlashType = p.FlashType;
  st.PrgBank = p.PrgBank;
  st.OsdBank = p.OsdBank;
  st.UsrBank = p.UsrBank;
  st.IspAddress = p.IspAddress;
  st.EepromAddress = p.EepromAddress;
  st.ClockSetting = p.ClockSetting;
  st.ProgDelaySetting = p.ProgDelaySetting;
  st.Performance = p.Performance;
  st.IspDetect = p.IspDetect;
  st.SmartHW = p.SmartHW;
  st.DirectAccess = p.DirectAccess;
  st.Buffer128 = p.Buffer128;
  st.IspAutoEncrypt = p.IspAutoEncrypt;
  st.WriterAutoEncrypt = p.WriterAutoEncrypt;
  st.MakeMaster = p.MakeMaster;
  st.MergePrgOsd = p.MergePrgOsd;
  st.MergeOsdAddress = p.MergeOsdAddress;
  st.PrgEnabled = p.PrgEnabled;
  st.OsdEnabled = p.OsdEnabled;
  st.UsrEnabled = p.UsrEnabled;
}

QString PortEntryOf(const ProjectSettings& p) {
  // With the USB path the base port address is ignored here, though it stays in p.
  return p.IspPath == IspPath::Usb ? QStringLiteral("USB") : HexText(p.BasePortAddress, 3);
}

}  // namespace burnix
