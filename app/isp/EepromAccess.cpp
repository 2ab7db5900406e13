#include "EepromAccess.h"

#include <algorithm>

#include "IspLink.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"

namespace burnix {
namespace {

const PartRow& PartIn(const Engine& engine) {
  return AppliedPart(engine.st.McuType, engine.st.FlashType);
}

bool OneAddressByte(const Engine& engine) {
  return PartIn(engine).AddressBytes <= 1;
}

uint16_t PageSize(const Engine& engine) {
  const uint16_t page = PartIn(engine).PageSize;
  return page == 0 ? 16 : page;
}

uint8_t DeviceByte(const Engine& engine, uint16_t addr) {
  uint8_t device = engine.st.EepromAddress;
  if (OneAddressByte(engine)) device |= static_cast<uint8_t>((addr >> 8) << 1);
  return device;
}

// Sends the device byte and the address bytes for addr (after a start); true when the
// device acknowledged.
bool SendAddress(const IicBusRoutines& bus, const Engine& engine, uint16_t addr) {
  const bool acked = bus.TransByte(DeviceByte(engine, addr)) == 0;
  if (!OneAddressByte(engine)) bus.TransByte(static_cast<uint8_t>(addr >> 8));
  bus.TransByte(static_cast<uint8_t>(addr));
  return acked;
}

}  // namespace

bool DetectEeprom(IspLink& link) {
  const IicBusRoutines* bus = link.ParallelBus();
  if (bus == nullptr) return false;
  Engine& engine = link.engine();
  for (int attempt = 0; attempt < 11; ++attempt) {
    bus->Start();
    const uint8_t ack = bus->TransByte(engine.st.EepromAddress);
    bus->Stop();
    if (ack == 0) return true;
    WaitTicks(engine, 2);
  }
  return false;
}

bool EepromWrite(IspLink& link, const uint8_t* src, uint16_t addr, uint16_t count) {
  const IicBusRoutines* bus = link.ParallelBus();
  if (bus == nullptr) return true;
  Engine& engine = link.engine();
  const uint16_t page = PageSize(engine);
  do {
    bus->Start();
    SendAddress(*bus, engine, addr);
    while (count > 0) {
      bus->TransByte(*src++);
      ++addr;
      --count;
      if (addr % page == 0) break;
    }
    bus->Stop();
    WaitMilliseconds(engine, 2);
  } while (count > 0);
  return true;
}

bool EepromRead(IspLink& link, uint16_t addr, uint16_t count) {
  const IicBusRoutines* bus = link.ParallelBus();
  if (bus == nullptr || count == 0) return false;
  Engine& engine = link.engine();
  count = std::min<uint16_t>(count, kIspTransferBufferSize - kBlockDataOffset);
  bus->Start();
  const bool acked = SendAddress(*bus, engine, addr);
  bus->Start();  // repeated start: no stop before it
  bus->TransByte(static_cast<uint8_t>(DeviceByte(engine, addr) | 1));
  uint8_t* out = engine.IspTransferBuffer.data() + kBlockDataOffset;
  for (uint16_t i = 0; i + 1 < count; ++i) {
    *out++ = bus->RecvByte();
    bus->Ack(0);
  }
  *out = bus->RecvByte();
  bus->Ack(0xFF);
  bus->Stop();
  return acked;
}

bool EepromErase(IspLink& link) {
  Engine& engine = link.engine();
  engine.log.Write(QStringLiteral("Erasing eeprom ............... "), false);
  const uint16_t page = PageSize(engine);
  uint8_t* blank = engine.IspTransferBuffer.data();
  std::fill_n(blank, page, 0xFF);
  const uint32_t end = engine.st.AreaEndAddress;
  uint32_t off = 0;
  do {
    // Exit ends the erase between pages: the pages from `off` on keep their bytes.
    if (engine.run.ExitRequested()) {
      StoppedStep(engine.log, off);
      return false;
    }
    EepromWrite(link, blank, static_cast<uint16_t>(off), page);
    off += page;
    engine.log.SetProgress(ProgressPercent(off, end));
    WaitMilliseconds(engine, 2);
  } while (off <= end);
  engine.log.Write(QStringLiteral("OK"), true);
  return true;
}

}  // namespace burnix
