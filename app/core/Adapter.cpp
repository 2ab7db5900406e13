/*
 * Takes a snapshot of the adapter settings by value, so a later change to the state shows only in
 * the result of another call.
 */
#include "Adapter.h"

#include "ProgrammerState.h"

namespace burnix {

PortParameters AdapterParameters(const ProgrammerState& st) {
  PortParameters p;
  p.BasePortAddress = st.BasePortAddress;
  p.ClockDelay = static_cast<uint16_t>(st.ClockSetting);
  p.ProgDelay = static_cast<uint16_t>(st.ProgDelaySetting);
  p.UsbAdapter = st.IspPath == IspPath::Usb;
  p.DirectAccess = st.DirectAccess;
  p.SmartHW = st.SmartHW;
  p.PortDriver = st.NtFamily;
  return p;
}

}  // namespace burnix
