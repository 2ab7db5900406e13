// ISP transport: the bus transactions to the target's ISP port on both adapter paths,
// the USB adapter's 64-byte packet scripts, and the two waiting primitives.
//
// Every primitive looks at IspPath when it runs: on the parallel-port path it frames the
// transaction with the port library's IIC_ exports (through IicBus()), on the USB path it
// lays the same transaction out as a script in the transfer buffer and hands it to the
// adapter library's WriteData / ReadData, which ConfigureAdapter stored in the state.
// Both forms put the same bytes on the target's bus. When the USB routines are missing
// nothing is called at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace burnix {

class Engine;

// ---- USB packet layout ----
constexpr size_t kUsbPacketSize = 64;
constexpr uint8_t kUsbFiller = 0x11;
constexpr uint8_t UsbTokenStart = 0xCC;
constexpr uint8_t UsbTokenWrite = 0xAE;
constexpr uint8_t UsbTokenRead = 0xFF;
constexpr uint8_t UsbTokenStop = 0x33;
// ReplyControl of a write whose answer is read (and ignored), and of one that is not read.
constexpr uint8_t kUsbReplyRead = 0x80;
constexpr uint8_t kUsbReplyNone = 0x00;

// Block-read data always start at this offset of the transfer buffer, on every path.
constexpr size_t kBlockDataOffset = 10;

// The parallel-port bus primitives the engine uses. Production code calls the port
// library's exports; tests may install recording stand-ins.
struct IicBusRoutines {
  void (*Start)();
  void (*Stop)();
  uint8_t (*TransByte)(uint8_t value);
  uint8_t (*RecvByte)();
  void (*Ack)(uint8_t noAck);
  void (*GetBytes)(uint8_t* buffer, uint16_t count, uint8_t more);
  void (*PutBytes)(const uint8_t* data, uint16_t count);
  uint8_t (*CheckHardware)();
};
// The routines the parallel-port forms call.
const IicBusRoutines& IicBus();
// Installs other routines (tests); null restores the port library's exports.
void SetIicBusRoutines(const IicBusRoutines* routines);

// Test seam for WaitTicks: when set, WaitTicks(n) hands the count to this routine instead
// of counting n real timer events (the timer is still left disabled). Empty restores the
// real behaviour.
void SetTickWaitOverride(std::function<void(Engine&, uint32_t)> wait);

// ---- USB packets ----

// True when both adapter routines are there to be called.
bool UsbRoutinesPresent(const Engine& engine);
// Sets the 64 packet bytes at the start of the transfer buffer to the filler.
void UsbClearPacket(Engine& engine);
// WriteData(3, packet, 64, -1) with the packet at the start of the transfer buffer.
void UsbSendPacket(Engine& engine);
// ReadData(2, answer, 64, -1) into the transfer buffer at the given offset.
void UsbReadAnswer(Engine& engine, size_t offset = 0);

// ---- Transactions (A is IspAddress, b1..bn the bytes after it) ----

// Start; A, b1..bn; stop. On USB the answer is read over the packet and ignored.
void TargetWrite(Engine& engine, const uint8_t* bytes, size_t count);
void TargetWrite(Engine& engine, std::initializer_list<uint8_t> bytes);
// As TargetWrite; on USB ReplyControl 0x00 and no answer is read.
void TargetWriteNoReply(Engine& engine, const uint8_t* bytes, size_t count);
void TargetWriteNoReply(Engine& engine, std::initializer_list<uint8_t> bytes);
// Start; A, b1..bn; stop; start; A OR 1; read k bytes (the last not acknowledged); stop.
// The bytes read land at the start of the transfer buffer. replyCount is the USB packet's
// ReplyControl (normally k).
void TargetWriteRead(Engine& engine, const uint8_t* bytes, size_t count, uint8_t k,
                     uint8_t replyCount);
void TargetWriteRead(Engine& engine, std::initializer_list<uint8_t> bytes, uint8_t k);

// ---- Waiting ----

// Waits n ticks of the receive timer set to 10 ms, processing events meanwhile; leaves
// the timer disabled.
void WaitTicks(Engine& engine, uint32_t n);
// Processes events until the millisecond counter has passed its value at the call plus n.
void WaitMilliseconds(Engine& engine, uint32_t n);

}  // namespace burnix
