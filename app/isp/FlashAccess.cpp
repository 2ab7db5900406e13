#include "FlashAccess.h"

#include <algorithm>
#include <array>

#include "EepromAccess.h"
#include "IspTransport.h"
#include "TargetControl.h"
#include "core/Engine.h"

namespace burnix {
namespace {

// The largest block a transfer buffer holds together with its packet framing.
constexpr uint16_t kMaxBlock = 256;

bool HasBankByte(const Engine& engine) {
  return (engine.st.McuFeatures & FeatBankByte) != 0;
}

bool IsEeprom(const Engine& engine) {
  return engine.st.McuType == Eeprom;
}

// Sends the writer's write command: ESC 'W' NO AH AL, then the block and the byte after
// it in the working image (0xFF past the end of the image, or for a source elsewhere).
void WriterWriteBlock(Engine& engine, const uint8_t* src, uint16_t addr, uint16_t len) {
  if (!engine.Ops.WriterSend) return;
  const uint8_t head[] = {0x1B, 0x57, static_cast<uint8_t>(len), static_cast<uint8_t>(addr >> 8),
                          static_cast<uint8_t>(addr)};
  engine.Ops.WriterSend(engine, head, sizeof head);
  std::array<uint8_t, kMaxBlock + 1> body{};
  std::copy_n(src, len, body.begin());
  const uint8_t* begin = engine.image.Data;
  const uint8_t* end = begin ? begin + kWorkBufferSize : nullptr;
  const uint8_t* next = src + len;
  body[len] = (begin && next >= begin && next < end) ? *next : 0xFF;
  engine.Ops.WriterSend(engine, body.data(), static_cast<uint16_t>(len + 1));
}

// The opening of a block transfer on the parallel-port bus: start, the address byte, the
// data command, the bank byte when the type carries one, and the bus address.
void SendBlockHeader(const Engine& engine, const IicBusRoutines& bus, uint16_t a, bool f) {
  bus.Start();
  bus.TransByte(engine.st.IspAddress);
  bus.TransByte(engine.sel.Command);
  if (f) bus.TransByte(engine.sel.BankByte);
  bus.TransByte(static_cast<uint8_t>(a >> 8));
  bus.TransByte(static_cast<uint8_t>(a));
}

}  // namespace

uint8_t WriteBlock(Engine& engine, const uint8_t* src, uint16_t addr, uint16_t len) {
  len = std::min(len, kMaxBlock);
  if (engine.st.LinkMode == LinkMode::SingleWriter) {
    WriterWriteBlock(engine, src, addr, len);
    return 0;
  }
  if (IsEeprom(engine)) {
    EepromWrite(engine, src, addr, len);
    return 0;
  }
  const uint16_t a = static_cast<uint16_t>(addr + engine.sel.BaseOffset);
  const bool f = HasBankByte(engine);
  const uint8_t address = engine.st.IspAddress;
  if (engine.st.IspPath == IspPath::Usb) {
    if (!UsbRoutinesPresent(engine)) return 0;
    UsbClearPacket(engine);
    uint8_t* p = engine.IspTransferBuffer.data();
    size_t i = 1;
    p[i++] = kUsbReplyRead;
    p[i++] = UsbTokenStart;
    p[i++] = UsbTokenWrite;
    p[i++] = static_cast<uint8_t>(4 + (f ? 1 : 0) + len);
    p[i++] = address;
    p[i++] = engine.sel.Command;
    if (f) p[i++] = engine.sel.BankByte;
    p[i++] = static_cast<uint8_t>(a >> 8);
    p[i++] = static_cast<uint8_t>(a);
    std::copy_n(src, len, p + i);
    i += len;
    p[i] = UsbTokenStop;
    // The block-write packet counts one byte less than it lays out: the stop token is not
    // counted (and with a bank byte and 54 data bytes it falls past the 64 bytes sent).
    p[0] = static_cast<uint8_t>(9 + (f ? 1 : 0) + len);
    UsbSendPacket(engine);
    UsbReadAnswer(engine, 0);
  } else {
    const IicBusRoutines& bus = IicBus();
    SendBlockHeader(engine, bus, a, f);
    bus.PutBytes(src, len);
    bus.Stop();
  }
  return 0;
}

void ReadBlock(Engine& engine, uint16_t addr, uint16_t count) {
  count = std::min(count, kMaxBlock);
  if (IsEeprom(engine)) {
    EepromRead(engine, addr, count);
    return;
  }
  const uint16_t a = static_cast<uint16_t>(addr + engine.sel.BaseOffset);
  const bool f = HasBankByte(engine);
  const size_t d = engine.st.McuType == Lz740 ? 1 : 0;
  const uint8_t address = engine.st.IspAddress;
  const uint8_t readAddress = static_cast<uint8_t>(address | 1);
  if (engine.st.IspPath == IspPath::Usb) {
    if (!UsbRoutinesPresent(engine)) return;
    UsbClearPacket(engine);
    uint8_t* p = engine.IspTransferBuffer.data();
    size_t i = 1;
    p[i++] = static_cast<uint8_t>(count + (f ? 1 : 0));
    p[i++] = UsbTokenStart;
    p[i++] = UsbTokenWrite;
    p[i++] = static_cast<uint8_t>(4 + (f ? 1 : 0));
    p[i++] = address;
    p[i++] = engine.sel.Command;
    if (f) p[i++] = engine.sel.BankByte;
    p[i++] = static_cast<uint8_t>(a >> 8);
    p[i++] = static_cast<uint8_t>(a);
    p[i++] = UsbTokenStop;
    p[i++] = UsbTokenStart;
    p[i++] = UsbTokenWrite;
    p[i++] = 0x01;
    p[i++] = readAddress;
    p[i++] = UsbTokenRead;
    p[i++] = static_cast<uint8_t>(count + d);
    p[i++] = UsbTokenStop;
    p[0] = static_cast<uint8_t>(i);
    UsbSendPacket(engine);
    UsbReadAnswer(engine, kBlockDataOffset - d);
  } else {
    const IicBusRoutines& bus = IicBus();
    SendBlockHeader(engine, bus, a, f);
    bus.Stop();
    bus.Start();
    bus.TransByte(readAddress);
    bus.GetBytes(engine.IspTransferBuffer.data() + kBlockDataOffset - d,
                 static_cast<uint16_t>(count + d), 0);
    bus.Stop();
  }
}

void ErasePage(Engine& engine, uint16_t addr) {
  TargetWriteNoReply(engine, {0xAA, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)});
}

bool EraseBlock32K(Engine& engine, uint8_t bank, uint16_t addr) {
  TargetWrite(engine, {0xAA, bank, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)});
  return WaitFlashReady(engine);
}

void EraseSector(Engine& engine, uint8_t bank, uint16_t addr) {
  // The parallel flash erases only through the parallel-port adapter; on the USB path
  // there is no bus to drive (the operation reports that).
  if (engine.st.IspPath == IspPath::Usb) return;
  const IicBusRoutines& bus = IicBus();
  bus.Start();
  bus.TransByte(engine.st.IspAddress);
  bus.TransByte(0xAA);
  bus.TransByte(bank);
  bus.TransByte(static_cast<uint8_t>(addr >> 8));
  bus.TransByte(static_cast<uint8_t>(addr));
  bus.Stop();
}

void EraseProgramFlash(Engine& engine) {
  SelectInfoBlock(engine);
  TargetWriteNoReply(engine, {0x55, 0x00, 0x00});
  for (int i = 1; i <= 50; ++i) {
    WaitTicks(engine, 2);
    engine.log.SetProgress(2 * i);
  }
  RestartTarget(engine);
  WaitTicks(engine, 4);
  SetTargetClock(engine);
}

void SendChipErase(Engine& engine) {
  TargetWrite(engine, {static_cast<uint8_t>(0x54 | engine.sel.ChipSelect)});
}

uint16_t CountBlankPrefix(const uint8_t* p, uint16_t n) {
  uint16_t i = 0;
  while (i < n && p[i] == 0xFF) ++i;
  return i;
}

uint16_t FirstMismatch(const uint8_t* a, const uint8_t* b, uint16_t n) {
  uint16_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace burnix
