// ISP transport: what both adapters of the ISP bus share: the USB adapter's 64-byte packet
// layout, the parallel-port bus routines (core/PortLibrary.h), and the two waiting
// primitives of the ISP operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/PortLibrary.h"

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
// ReplyControl of the presence probe.
constexpr uint8_t kUsbReplyProbe = 0x84;

// ---- Waiting ----

// Waits n ticks of the receive timer set to 10 ms, processing events meanwhile; leaves
// the timer disabled. engine.TickWait, when set, is handed the count instead of real
// timer events being counted. Ends at once when Exit is (or was already) asked: the
// caller looks at ExitRequested.
void WaitTicks(Engine& engine, uint32_t n);
// Processes events until the millisecond counter has passed its value at the call plus n,
// or until Exit is asked.
void WaitMilliseconds(Engine& engine, uint32_t n);

}  // namespace burnix
