#include "IspTransport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <utility>

#include "core/Engine.h"
#include "tarvix.h"

namespace burnix {
namespace {

const IicBusRoutines kTarvixBus{
    &IIC_Start, &IIC_Stop,     &IIC_TransByte, &IIC_RecvByte,
    &IIC_Ack,   &IIC_GetBytes, &IIC_PutBytes,  &CheckIICHardware,
};

const IicBusRoutines* g_bus = &kTarvixBus;
std::function<void(Engine&, uint32_t)> g_tickWait;

// The longest run of bytes after the address byte that a plain transaction carries.
constexpr size_t kMaxTransactionBytes = 40;

// Lays out start, write token with A and the bytes, stop from byte 2 of the packet;
// returns the index just past the stop token.
size_t LayOutWrite(uint8_t* p, uint8_t address, const uint8_t* bytes, size_t count) {
  size_t i = 2;
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = static_cast<uint8_t>(count + 1);
  p[i++] = address;
  for (size_t k = 0; k < count; ++k) p[i++] = bytes[k];
  p[i++] = UsbTokenStop;
  return i;
}

void LptWrite(uint8_t address, const uint8_t* bytes, size_t count) {
  const IicBusRoutines& bus = IicBus();
  bus.Start();
  bus.TransByte(address);
  for (size_t k = 0; k < count; ++k) bus.TransByte(bytes[k]);
  bus.Stop();
}

void UsbWrite(Engine& engine, const uint8_t* bytes, size_t count, bool readAnswer) {
  if (!UsbRoutinesPresent(engine)) return;
  UsbClearPacket(engine);
  uint8_t* p = engine.IspTransferBuffer.data();
  const size_t end = LayOutWrite(p, engine.st.IspAddress, bytes, count);
  p[0] = static_cast<uint8_t>(end);
  p[1] = readAnswer ? kUsbReplyRead : kUsbReplyNone;
  UsbSendPacket(engine);
  if (readAnswer) UsbReadAnswer(engine, 0);
}

}  // namespace

const IicBusRoutines& IicBus() {
  return *g_bus;
}

void SetIicBusRoutines(const IicBusRoutines* routines) {
  g_bus = routines ? routines : &kTarvixBus;
}

void SetTickWaitOverride(std::function<void(Engine&, uint32_t)> wait) {
  g_tickWait = std::move(wait);
}

bool UsbRoutinesPresent(const Engine& engine) {
  return engine.st.UsbWriteData != nullptr && engine.st.UsbReadData != nullptr;
}

void UsbClearPacket(Engine& engine) {
  std::fill_n(engine.IspTransferBuffer.begin(), kUsbPacketSize, kUsbFiller);
}

void UsbSendPacket(Engine& engine) {
  if (!engine.st.UsbWriteData) return;
  engine.st.UsbWriteData(3, engine.IspTransferBuffer.data(), static_cast<int32_t>(kUsbPacketSize),
                         -1);
}

void UsbReadAnswer(Engine& engine, size_t offset) {
  if (!engine.st.UsbReadData || offset >= engine.IspTransferBuffer.size()) return;
  engine.st.UsbReadData(2, engine.IspTransferBuffer.data() + offset,
                        static_cast<int32_t>(kUsbPacketSize), -1);
}

void TargetWrite(Engine& engine, const uint8_t* bytes, size_t count) {
  count = std::min(count, kMaxTransactionBytes);
  if (engine.st.IspPath == IspPath::Usb) {
    UsbWrite(engine, bytes, count, true);
  } else {
    LptWrite(engine.st.IspAddress, bytes, count);
  }
}

void TargetWrite(Engine& engine, std::initializer_list<uint8_t> bytes) {
  TargetWrite(engine, bytes.begin(), bytes.size());
}

void TargetWriteNoReply(Engine& engine, const uint8_t* bytes, size_t count) {
  count = std::min(count, kMaxTransactionBytes);
  if (engine.st.IspPath == IspPath::Usb) {
    UsbWrite(engine, bytes, count, false);
  } else {
    LptWrite(engine.st.IspAddress, bytes, count);
  }
}

void TargetWriteNoReply(Engine& engine, std::initializer_list<uint8_t> bytes) {
  TargetWriteNoReply(engine, bytes.begin(), bytes.size());
}

void TargetWriteRead(Engine& engine, const uint8_t* bytes, size_t count, uint8_t k,
                     uint8_t replyCount) {
  count = std::min(count, kMaxTransactionBytes);
  const uint8_t address = engine.st.IspAddress;
  if (engine.st.IspPath == IspPath::Usb) {
    if (!UsbRoutinesPresent(engine)) return;
    UsbClearPacket(engine);
    uint8_t* p = engine.IspTransferBuffer.data();
    size_t i = LayOutWrite(p, address, bytes, count);
    p[i++] = UsbTokenStart;
    p[i++] = UsbTokenWrite;
    p[i++] = 0x01;
    p[i++] = static_cast<uint8_t>(address | 1);
    p[i++] = UsbTokenRead;
    p[i++] = k;
    p[i++] = UsbTokenStop;
    p[0] = static_cast<uint8_t>(i);
    p[1] = replyCount;
    UsbSendPacket(engine);
    UsbReadAnswer(engine, 0);
  } else {
    LptWrite(address, bytes, count);
    const IicBusRoutines& bus = IicBus();
    bus.Start();
    bus.TransByte(static_cast<uint8_t>(address | 1));
    bus.GetBytes(engine.IspTransferBuffer.data(), k, 0);
    bus.Stop();
  }
}

void TargetWriteRead(Engine& engine, std::initializer_list<uint8_t> bytes, uint8_t k) {
  TargetWriteRead(engine, bytes.begin(), bytes.size(), k, k);
}

void WaitTicks(Engine& engine, uint32_t n) {
  QTimer& timer = engine.ReceiveTimer;
  timer.setInterval(10);
  engine.TickFlag = true;
  timer.start();
  if (g_tickWait) {
    g_tickWait(engine, n);
  } else {
    const bool canBlock =
        QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
    uint32_t counted = 0;
    while (counted < n) {
      if (!engine.TickFlag) {
        ++counted;
        engine.TickFlag = true;
        continue;
      }
      engine.host.ProcessEvents();
      if (!engine.TickFlag) continue;
      // A handler run meanwhile may have stopped the timer (closing a port stops it);
      // without it no tick would ever come.
      if (!timer.isActive()) timer.start();
      // Sleep until the next event (at the latest the next tick) instead of spinning.
      if (canBlock) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  timer.stop();
}

void WaitMilliseconds(Engine& engine, uint32_t n) {
  const uint32_t start = engine.TickCount();
  while (static_cast<uint32_t>(engine.TickCount() - start) <= n) engine.host.ProcessEvents();
}

}  // namespace burnix
