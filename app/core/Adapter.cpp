#include "Adapter.h"

#include "ProgrammerState.h"

namespace burnix {

IicParameters AdapterParameters(const ProgrammerState& st) {
  IicParameters p{};
  p.BasePortAddress = st.BasePortAddress;
  p.ClockDelay = static_cast<uint16_t>(st.ClockSetting);
  p.ProgDelay = static_cast<uint16_t>(st.ProgDelaySetting);
  uint16_t flags = 0;
  if (st.IspPath == IspPath::Usb) flags |= TARVIX_FLAG_USB_ADAPTER;
  if (st.DirectAccess) flags |= TARVIX_FLAG_DIRECT_ACCESS;
  if (st.SmartHW) flags |= TARVIX_FLAG_SMART_HW;
  if (st.NtFamily) flags |= TARVIX_FLAG_PORT_DRIVER;
  p.Flags = flags;
  p.UsbReadData = nullptr;
  p.UsbWriteData = nullptr;
  return p;
}

}  // namespace burnix
