// The serial link to the writer box: choosing and opening the COM port, the line
// settings, sending a prepared command, and collecting received bytes into the receive
// ring (or, while the debug terminal is on, into the message log).
//
// Received bytes enter only through ReceiveTick, the handler of the engine's periodic
// ReceiveTimer; code that waits for a reply keeps processing events so that it can run.
// Every wait here is bounded: a box that is unplugged mid-run gives the caller a failure
// instead of hanging the program.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace burnix {

class WriterLink;

// The rate box's items, in order.
struct BaudEntry {
  const char* Text;
  int32_t Rate;
};
constexpr std::array<BaudEntry, 9> kBaudTable{{{"2400", 2400},
                                               {"4800", 4800},
                                               {"9600", 9600},
                                               {"14400", 14400},
                                               {"19200", 19200},
                                               {"38400", 38400},
                                               {"56000", 56000},
                                               {"57600", 57600},
                                               {"115200", 115200}}};
constexpr int32_t kDefaultBaudBoxIndex = 5;  // "38400"

// The receive ring's size; one slot always stays free, so it holds 299 unread bytes.
constexpr int32_t kRingSize = 300;
// A tick reads at most this many bytes; a larger backlog is discarded unread.
constexpr int64_t kMaxTickRead = 301;
// Bound of the wait for an empty output queue and of the wait for each byte of a reply
// after its escape byte.
constexpr uint32_t kSerialWaitMs = 2000;

// The rate at a position of the rate box, or fallback for a position outside the table.
int32_t BaudRateAt(int32_t position, int32_t fallback);
// The rate-change command's code for a rate (2400, 4800, 9600, 19200, 38400); none for
// the rates the writer box has no code for.
std::optional<uint8_t> BaudCode(int32_t rate);

// The device behind "COMn": the settings' Ports group value for that name when it holds
// one, else /dev/ttyS{n-1}. Empty for n below 1 (there is no COM0).
QString ResolveComPort(int n);

// Opens "COM" + (SerialPortIndex + 1) at the rate of the rate box, 8N1. Shows "Open Comm
// Port ERROR!" or "Set Comm Port ERROR!" on failure, followed by a log line naming the
// device and the reason (SerialDiagnosis.h). True when the port is open.
bool OpenSerialPort(WriterLink& link);
// Closes the port if open and stops ReceiveTimer.
void CloseSerialPort(WriterLink& link);
// Waits (at most 2 s) for the port's output queue to empty, then writes `length` bytes.
// Nothing is sent in Isp mode, with the port closed or a length of 0. True when the bytes
// went out; false when nothing was sent or the line did not take them in time (which also
// sets LinkFailed, so that later sends give up at once).
bool SerialSend(WriterLink& link, const uint8_t* bytes, uint16_t length);
// The receive poll (each tick of ReceiveTimer in single-writer mode).
void ReceiveTick(WriterLink& link);
// Waits up to maxWaitMs for received bytes to reach the ring, processing events
// meanwhile; returns at once when the ring holds bytes. Bytes are taken from the port as
// soon as they arrive while ReceiveTimer runs, rather than at the timer's next tick.
void WaitForReceive(WriterLink& link, uint32_t maxWaitMs);

bool RingAvailable(const WriterLink& link);
// The byte at ReadPos, waiting for one (processing events) at most timeoutMs; -1 when
// none arrived in time.
int RingReadByte(WriterLink& link, uint32_t timeoutMs = kSerialWaitMs);
void RingReset(WriterLink& link);

// Closes the open port after sending the rate-change command (when the new rate has a
// code), then opens it again at the new rate. The ring is kept.
void BaudBoxChange(WriterLink& link, int32_t position);

// The serial panel and the "Auto &open serial port" menu item.
void SerialOpenClick(WriterLink& link);
void SerialCloseClick(WriterLink& link);
void SerialPortBoxChange(WriterLink& link, int32_t position);
void AutoOpenCheckClick(WriterLink& link, bool checked);
void AutoOpenMenuClick(WriterLink& link);

// "Open" is enabled exactly while the link is closed, "Close" exactly while it is open.
bool SerialPortOpen(const WriterLink& link);

}  // namespace burnix
