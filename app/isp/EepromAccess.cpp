#include "EepromAccess.h"

#include <algorithm>

#include "IspTransport.h"
#include "core/Engine.h"

namespace burnix {
namespace {

constexpr uint16_t kPageSize = 16;
constexpr uint16_t kOneByteAddressLimit = 0x0A00;

// The parallel-port bus exists only off the USB path; there the EEPROM is not reachable.
bool BusUsable(const Engine& engine) {
  return engine.st.IspPath != IspPath::Usb;
}

bool OneAddressByte(const Engine& engine) {
  return engine.st.AreaEndAddress <= kOneByteAddressLimit;
}

uint8_t DeviceByte(const Engine& engine, uint16_t addr) {
  uint8_t device = engine.st.EepromAddress;
  if (OneAddressByte(engine)) device |= static_cast<uint8_t>((addr >> 8) << 1);
  return device;
}

// Sends the device byte and the address bytes for addr (after a start).
void SendAddress(const Engine& engine, uint16_t addr) {
  const IicBusRoutines& bus = IicBus();
  bus.TransByte(DeviceByte(engine, addr));
  if (!OneAddressByte(engine)) bus.TransByte(static_cast<uint8_t>(addr >> 8));
  bus.TransByte(static_cast<uint8_t>(addr));
}

}  // namespace

bool DetectEeprom(Engine& engine) {
  if (!BusUsable(engine)) return false;
  const IicBusRoutines& bus = IicBus();
  for (int attempt = 0; attempt < 11; ++attempt) {
    bus.Start();
    const uint8_t ack = bus.TransByte(engine.st.EepromAddress);
    bus.Stop();
    if (ack == 0) return true;
    WaitTicks(engine, 2);
  }
  return false;
}

bool EepromWrite(Engine& engine, const uint8_t* src, uint16_t addr, uint16_t count) {
  if (!BusUsable(engine)) return true;
  const IicBusRoutines& bus = IicBus();
  do {
    bus.Start();
    SendAddress(engine, addr);
    while (count > 0) {
      bus.TransByte(*src++);
      ++addr;
      --count;
      if (addr % kPageSize == 0) break;
    }
    bus.Stop();
    WaitMilliseconds(engine, 2);
  } while (count > 0);
  return true;
}

void EepromRead(Engine& engine, uint16_t addr, uint16_t count) {
  if (!BusUsable(engine) || count == 0) return;
  count = std::min<uint16_t>(count, kIspTransferBufferSize - kBlockDataOffset);
  const IicBusRoutines& bus = IicBus();
  bus.Start();
  SendAddress(engine, addr);
  bus.Start();  // repeated start: no stop before it
  bus.TransByte(static_cast<uint8_t>(DeviceByte(engine, addr) | 1));
  uint8_t* out = engine.IspTransferBuffer.data() + kBlockDataOffset;
  for (uint16_t i = 0; i + 1 < count; ++i) {
    *out++ = bus.RecvByte();
    bus.Ack(0);
  }
  *out = bus.RecvByte();
  bus.Ack(0xFF);
  bus.Stop();
}

bool EepromErase(Engine& engine) {
  engine.log.Write(QStringLiteral("Erasing eeprom ............... "), false);
  uint8_t* blank = engine.IspTransferBuffer.data();
  std::fill_n(blank, kPageSize, 0xFF);
  const uint32_t end = engine.st.AreaEndAddress;
  uint32_t off = 0;
  do {
    EepromWrite(engine, blank, static_cast<uint16_t>(off), kPageSize);
    off += kPageSize;
    engine.log.SetProgress(ProgressPercent(off, end));
    WaitMilliseconds(engine, 2);
  } while (off <= end);
  engine.log.Write(QStringLiteral("OK"), true);
  return true;
}

}  // namespace burnix
