// The IIC bus over the parallel port: line actions on the register shadows in the two
// adapter wirings, the bus primitives, the timing settings and plain register access.
//
// Smart wiring (FlagSmartHW): SCL is control bit 3 (1 = high), SDA out is data bit 7
// (1 = pulled low), SDA in is status bit 7 (1 = high). Plain wiring: SCL is data bit 0
// (0 = high), SDA out is data bit 1 (0 = high), SDA in is status bit 7 (0 = high).
#include "tarvix_internal.h"

namespace tarvix {
namespace {

uint16_t DataPort() {
  return g_bus.BasePortAddress;
}
uint16_t StatusPort() {
  return static_cast<uint16_t>(g_bus.BasePortAddress + 1);
}
uint16_t ControlPort() {
  return static_cast<uint16_t>(g_bus.BasePortAddress + 2);
}

// Reads a register; false when nothing can be read (no back-end, or in-process access
// to a port the system refuses).
bool TryReadPort(uint16_t port, uint8_t* value) {
  const PortReadRoutine read = g_backend.PortRead;
  if (read == nullptr) return false;
  if (read == InProcessRead) return InProcessTryRead(port, value);
  *value = read(port);
  return true;
}

uint8_t ReadPort(uint16_t port) {
  uint8_t value = 0xFF;
  TryReadPort(port, &value);
  return value;
}

void WritePort(uint16_t port, uint8_t value) {
  if (g_backend.PortWrite != nullptr) g_backend.PortWrite(port, value);
}

// Without a back-end a line action does nothing at all, shadows included.
bool LinesConfigured() {
  return g_backend.PortWrite != nullptr;
}

void WriteData() {
  WritePort(DataPort(), g_bus.DataShadow);
}
void WriteControl() {
  WritePort(ControlPort(), g_bus.ControlShadow);
}

void SclHigh() {
  if (!LinesConfigured()) return;
  if (g_backend.FlagSmartHW) {
    g_bus.ControlShadow |= 0x08;
    WriteControl();
  } else {
    g_bus.DataShadow &= 0xFE;
    WriteData();
  }
}

void SclLow() {
  if (!LinesConfigured()) return;
  if (g_backend.FlagSmartHW) {
    g_bus.ControlShadow &= 0xF7;
    WriteControl();
  } else {
    g_bus.DataShadow |= 0x01;
    WriteData();
  }
}

void SdaHigh() {
  if (!LinesConfigured()) return;
  g_bus.DataShadow &= g_backend.FlagSmartHW ? 0x7F : 0xFD;
  WriteData();
}

void SdaLow() {
  if (!LinesConfigured()) return;
  g_bus.DataShadow |= g_backend.FlagSmartHW ? 0x80 : 0x02;
  WriteData();
}

// 1 when SDA is high, 0 when low. A status register that cannot be read counts as a
// released line in either wiring: nothing can have pulled it low.
uint8_t ReadSda() {
  uint8_t status;
  if (!TryReadPort(StatusPort(), &status)) return 1;
  const bool bit7 = (status & 0x80) != 0;
  return (g_backend.FlagSmartHW ? bit7 : !bit7) ? 1 : 0;
}

// Whether the adapter's registers can be reached at all.
bool PortsReachable() {
  if (g_backend.PortRead == nullptr || g_backend.PortWrite == nullptr) return false;
  if (g_backend.PortRead == InProcessRead) return InProcessReachable(g_bus.BasePortAddress);
  return true;
}

}  // namespace

void BusyWait(uint32_t count) {
  // The counter lives in memory, so the compiler must keep every iteration.
  volatile uint32_t counter = 0;
  while (counter < count) counter = counter + 1;
}

void WaitClock() {
  BusyWait(g_bus.ClockCount);
}

void WaitProg() {
  BusyWait(g_bus.ProgCount);
}

}  // namespace tarvix

using namespace tarvix;

extern "C" {

void IIC_Start(void) {
  SclHigh();
  SdaHigh();
  WaitClock();
  SdaLow();
  WaitClock();
  WaitClock();
  SclLow();
  WaitClock();
  WaitClock();
}

void IIC_Stop(void) {
  SclLow();
  SdaLow();
  WaitClock();
  SclHigh();
  WaitClock();
  WaitClock();
  SdaHigh();
  WaitClock();
  WaitClock();
}

uint8_t IIC_TransByte(uint8_t value) {
  SclLow();
  for (int bit = 7; bit >= 0; --bit) {
    if ((value >> bit) & 1) {
      SdaHigh();
    } else {
      SdaLow();
    }
    WaitClock();
    SclHigh();
    WaitClock();
    WaitClock();
    SclLow();
    WaitClock();
  }
  // Acknowledge clock with SDA released, then poll for the device pulling it low.
  SdaHigh();
  WaitClock();
  SclHigh();
  WaitClock();
  WaitClock();
  uint16_t reads = 0;
  uint8_t sda;
  do {
    sda = ReadSda();
    ++reads;
  } while (sda != 0 && reads <= 2000);
  SclLow();
  WaitClock();
  WaitClock();
  return sda == 0 ? 0x00 : 0xFF;
}

uint8_t IIC_RecvByte(void) {
  SdaHigh();
  WaitClock();
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    SclHigh();
    WaitClock();
    value = static_cast<uint8_t>((value << 1) | ReadSda());
    SclLow();
    WaitClock();
  }
  return value;
}

void IIC_Ack(uint8_t noAck) {
  if (noAck == 0) {
    SdaLow();
  } else {
    SdaHigh();
  }
  WaitClock();
  SclHigh();
  WaitClock();
  WaitClock();
  SclLow();
  WaitClock();
  WaitClock();
}

void IIC_GetBytes(uint8_t* buffer, uint16_t count, uint8_t more) {
  if (buffer == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    buffer[i] = IIC_RecvByte();
    const bool last = i + 1 == count;
    IIC_Ack(last && more == 0 ? 0xFF : 0x00);
  }
}

void IIC_PutBytes(const uint8_t* data, uint16_t count) {
  if (data == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    IIC_TransByte(data[i]);
    WaitProg();
  }
}

uint8_t CheckIICHardware(void) {
  if (g_backend.FlagUsbAdapter) return 0;
  SclHigh();
  SdaHigh();
  if (g_backend.FlagSmartHW) {
    uint8_t status;
    if (!TryReadPort(StatusPort(), &status)) return 0xFF;
    if (!PortsReachable()) return 0xFF;
    return (status & 0xE8) == 0xA8 ? 0x00 : 0xFF;
  }
  if (LinesConfigured()) {
    g_bus.DataShadow = 0xFC;
    WriteData();
  }
  // This wiring has no presence signature; with no port in reach the adapter cannot be
  // there either.
  return PortsReachable() ? 0x00 : 0xFF;
}

void SetBasePortAddress(uint16_t address) {
  g_bus.BasePortAddress = address;
}

uint16_t SetISPClockDelay(uint16_t speed) {
  uint16_t count;
  if (speed < 100) {
    count = static_cast<uint16_t>(6000 - 50 * speed);
  } else if (speed <= 200) {
    count = static_cast<uint16_t>(1800 - 8 * speed);
  } else {
    count = static_cast<uint16_t>(2 * (300 - speed));
  }
  g_bus.ClockCount = count;
  if (g_backend.UsbClock) g_backend.UsbClock(count);
  return count;
}

uint16_t SetISPProgDelay(uint16_t delay) {
  uint16_t count;
  if (delay < 100) {
    count = delay;
  } else if (delay < 200) {
    count = static_cast<uint16_t>(5 * delay - 400);
  } else {
    count = static_cast<uint16_t>(14 * delay - 2200);
  }
  g_bus.ProgCount = count;
  return count;
}

uint8_t ReadStatusPort(void) {
  return ReadPort(StatusPort());
}

void WriteDataPort(uint8_t value) {
  WritePort(DataPort(), value);
}

void WriteControlPort(uint8_t value) {
  WritePort(ControlPort(), value);
}

}  // extern "C"
