#include "EepromAccess.h"

#include <algorithm>
#include <array>

#include "IspLink.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"

namespace burnix {
namespace {

// The device's write cycle after a page it took: polled every millisecond for this long
// after the fixed write time (a 24Cxx takes at most 5 ms, older parts 10 ms).
constexpr int kWriteCyclePolls = 20;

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

// The device byte and the address bytes for addr, into out; their count.
size_t AddressBytes(const Engine& engine, uint16_t addr, uint8_t* out) {
  size_t n = 0;
  out[n++] = DeviceByte(engine, addr);
  if (!OneAddressByte(engine)) out[n++] = static_cast<uint8_t>(addr >> 8);
  out[n++] = static_cast<uint8_t>(addr);
  return n;
}

// ---- Parallel-port adapter: the bus byte by byte ----

// Sends the device byte and the address bytes for addr (after a start); true when the
// device acknowledged.
bool SendAddress(const IicBusRoutines& bus, const Engine& engine, uint16_t addr) {
  const bool acked = bus.TransByte(DeviceByte(engine, addr)) == 0;
  if (!OneAddressByte(engine)) bus.TransByte(static_cast<uint8_t>(addr >> 8));
  bus.TransByte(static_cast<uint8_t>(addr));
  return acked;
}

bool BusAnswers(const IicBusRoutines& bus, uint8_t device) {
  bus.Start();
  const uint8_t ack = bus.TransByte(device);
  bus.Stop();
  return ack == 0;
}

void BusWrite(const IicBusRoutines& bus, Engine& engine, const uint8_t* src, uint16_t addr,
              uint16_t count) {
  const uint16_t page = PageSize(engine);
  do {
    bus.Start();
    SendAddress(bus, engine, addr);
    while (count > 0) {
      bus.TransByte(*src++);
      ++addr;
      --count;
      if (addr % page == 0) break;
    }
    bus.Stop();
    WaitMilliseconds(engine, 2);
  } while (count > 0);
}

bool BusRead(const IicBusRoutines& bus, Engine& engine, uint16_t addr, uint16_t count) {
  bus.Start();
  const bool acked = SendAddress(bus, engine, addr);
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
  return acked;
}

// ---- USB adapter: the same transactions as packet scripts ----

// Start, the device byte, stop, as a probe: true when the device acknowledged.
bool ScriptAnswers(IspLink& link, uint8_t device) {
  IicScript probe;
  probe.Start().Write({device}).Stop().Probe();
  return link.Transaction(probe).AddressAcknowledged;
}

// Acknowledge polling: the device takes no address while it writes its page.
void AwaitWriteCycle(IspLink& link) {
  Engine& engine = link.engine();
  for (int poll = 0; poll < kWriteCyclePolls; ++poll) {
    if (ScriptAnswers(link, engine.st.EepromAddress) || engine.run.ExitRequested()) return;
    WaitMilliseconds(engine, 1);
  }
}

bool ScriptWrite(IspLink& link, const uint8_t* src, uint16_t addr, uint16_t count) {
  Engine& engine = link.engine();
  const uint16_t page = PageSize(engine);
  std::array<uint8_t, 3 + 0x100> bytes{};
  do {
    size_t n = AddressBytes(engine, addr, bytes.data());
    while (count > 0) {
      bytes[n++] = *src++;
      ++addr;
      --count;
      if (addr % page == 0) break;
    }
    IicScript script;
    script.Start().Write(bytes.data(), n).Stop();
    const IicResult result = link.Transaction(script);
    if (!result.Ran) return false;
    WaitMilliseconds(engine, 2);
    // A page that was not taken starts no write cycle; what it lost shows in the verify,
    // as on the parallel port.
    if (result.AllAcknowledged) AwaitWriteCycle(link);
  } while (count > 0);
  return true;
}

bool ScriptRead(IspLink& link, uint16_t addr, uint16_t count) {
  Engine& engine = link.engine();
  // Each answer is read over the start of the transfer buffer: the bytes are gathered
  // here and put in place from offset 10 at the end.
  std::array<uint8_t, kIspTransferBufferSize> data{};
  const uint16_t most = kIspBlockSizes.For(LinkKind::Usb, engine.st.Buffer128);
  uint8_t header[3];
  for (uint16_t done = 0; done < count;) {
    const auto n = static_cast<uint8_t>(std::min<uint16_t>(most, count - done));
    const auto at = static_cast<uint16_t>(addr + done);
    IicScript script;
    script.Start()
        .Write(header, AddressBytes(engine, at, header))
        .Start()
        .Write({static_cast<uint8_t>(DeviceByte(engine, at) | 1)})
        .Read(n)
        .Stop();
    if (!link.Transaction(script).Ran) return false;
    std::copy_n(engine.IspTransferBuffer.begin(), n, data.begin() + done);
    done = static_cast<uint16_t>(done + n);
  }
  std::copy_n(data.begin(), count, engine.IspTransferBuffer.begin() + kBlockDataOffset);
  return true;
}

}  // namespace

bool DetectEeprom(IspLink& link) {
  Engine& engine = link.engine();
  const IicBusRoutines* bus = link.ParallelBus();
  for (int attempt = 0; attempt < 11; ++attempt) {
    const uint8_t device = engine.st.EepromAddress;
    if (bus ? BusAnswers(*bus, device) : ScriptAnswers(link, device)) return true;
    WaitTicks(engine, 2);
  }
  return false;
}

bool EepromWrite(IspLink& link, const uint8_t* src, uint16_t addr, uint16_t count) {
  const IicBusRoutines* bus = link.ParallelBus();
  if (bus == nullptr) return ScriptWrite(link, src, addr, count);
  BusWrite(*bus, link.engine(), src, addr, count);
  return true;
}

bool EepromRead(IspLink& link, uint16_t addr, uint16_t count) {
  if (count == 0) return false;
  Engine& engine = link.engine();
  count = std::min<uint16_t>(count, kIspTransferBufferSize - kBlockDataOffset);
  const IicBusRoutines* bus = link.ParallelBus();
  return bus ? BusRead(*bus, engine, addr, count) : ScriptRead(link, addr, count);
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
    // The USB adapter reads its answers over the start of the transfer buffer: the blank
    // page is laid out again for every write.
    std::fill_n(blank, page, 0xFF);
    if (!EepromWrite(link, blank, static_cast<uint16_t>(off), page)) {
      FailStep(engine.log, QStringLiteral("NG!"), link.FailureLines());
      return false;
    }
    off += page;
    engine.log.SetProgress(ProgressPercent(off, end));
    WaitMilliseconds(engine, 2);
  } while (off <= end);
  engine.log.Write(QStringLiteral("OK"), true);
  return true;
}

}  // namespace burnix
