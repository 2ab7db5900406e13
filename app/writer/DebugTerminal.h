// The hidden debug terminal: a service tool that sends raw bytes to the writer box (or, in
// Isp mode, carries writer commands out on the target's ISP port) and shows what comes
// back, and the writer box's firmware-update command.
//
// The terminal is revealed by typing an access word into the message log: every character
// feeds a 16-bit hash, and the first Enter compares it with DebugAccessValue. Once shown
// and switched on, bytes received from the box appear in the log as they arrive (the
// receive poll of SerialLink.cpp hands them to ShowTerminalBytes), and the send line is
// parsed into at most 300 bytes (the transmit buffer) and sent.
//
// In Isp mode the bytes of a send line are read as writer commands: ESC 'D' / 'M' / 'O'
// choose the area window, ESC 'R' NO AH AL reads NO bytes through the ISP link's block
// read and shows them, ESC 'W' NO AH AL data.. ck writes the data with one IIC write
// transaction (the byte in the ck position ends it with a stop). Reads and writes both use
// the data command 0x32 with the window's chip select (0x33 after ESC 'M', the program
// flash). The transactions go
// through the link's raw IIC transaction, so the terminal works on the parallel-port and
// the USB adapter alike.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/BlockLink.h"

namespace burnix {

class Engine;
class WriterLink;

// A typed or sent character as one byte: its code when it fits eight bits, else '?'.
uint8_t CharacterByte(QChar ch);

// ---- The reveal ----

enum class RevealStep {
  Ignored,   // a run is going on, or the terminal's access was decided already
  Counted,   // a character went into the hash
  Revealed,  // Enter with the hash at DebugAccessValue: the terminal is revealed
  Refused,   // Enter with any other hash: no later typing of this run can reveal it
};

// The hash after one more typed character.
constexpr uint16_t NextKeyHash(uint16_t hash, uint8_t c) {
  return static_cast<uint16_t>(static_cast<uint16_t>(hash + 16 * c) ^ c);
}

// A character typed into the message log (13 for Enter). On Revealed, DebugRevealed is
// set and the writer's command summary is written to the log.
RevealStep RevealKey(Engine& engine, uint8_t c);

// The summary of the writer's commands written on the reveal, seven lines.
QStringList DebugCommandSummary();

// ---- The send line ----

// The send line as bytes: at most the transmit buffer's 300; Dropped counts the bytes the
// line yielded beyond them.
struct SendLineBytes {
  std::vector<uint8_t> Bytes;
  size_t Dropped = 0;
};

// With hex: every two hexadecimal digits in a row make a byte (the first the high half);
// any other character drops a pending first digit; a lone digit at the end is dropped.
// Without: each character is one byte (CharacterByte: Latin-1, "?" for any other).
SendLineBytes ParseSendLine(const QString& line, bool hex);

// The log line that says a send line was cut to the transmit buffer.
QString SendLineCutText(size_t dropped);

// ---- Switching, display, clearing ----

// The engine's part of switching the terminal on or off (the caller guards against Busy):
// DebugTerminal, the log cleared, TerminalHex := HexDisplay, the receive timer started or
// stopped; switching on also sets the selection's chip select to 0.
void SwitchDebugTerminal(Engine& engine, bool on);

// The bytes as the terminal shows them: two upper-case hex digits and a blank each, or the
// characters themselves.
QString TerminalText(std::span<const uint8_t> bytes, bool hex);
// Appends received or read bytes to the log in the terminal's form (byte by byte in hex),
// then tells the host (which gives the send line the focus).
void ShowTerminalBytes(Engine& engine, std::span<const uint8_t> bytes);

// "Clear": empties the log and sets its normal colour; nothing while Busy. True when done.
bool ClearTerminal(Engine& engine);

// ---- Sending ----

// Isp mode: the send line's bytes as writer commands carried out through an ISP link. The
// state runs over one Run call (each Send starts afresh).
class IspTerminal {
 public:
  using ReadHandler = std::function<void(std::span<const uint8_t> bytes)>;

  // Data bytes carried per IIC transaction before the rest follows without a new start
  // (so a long write fits the USB adapter's 64-byte packet).
  static constexpr size_t kWriteChunk = 48;

  IspTerminal(Engine& engine, BlockLink& link) : engine_(engine), link_(link) {}

  // Carries the bytes out; each read command hands its bytes to onRead. A write whose
  // line ends before its ck position is left without a stop.
  void Run(std::span<const uint8_t> bytes, const ReadHandler& onRead);

 private:
  void Read(const ReadHandler& onRead);
  void BeginWrite();
  void WriteData(uint8_t byte);
  void EndWrite(bool stop);

  Engine& engine_;
  BlockLink& link_;
  int state_ = 0;
  bool reading_ = false;
  uint8_t count_ = 0;
  uint16_t address_ = 0;
  IicScript script_;
  std::vector<uint8_t> pending_;
  bool writeOpen_ = false;
};

// One direct write of the bytes to the open port (no wait for the output queue, no reply
// handling). False when the port is closed or did not take them.
bool WriterDirectWrite(WriterLink& link, std::span<const uint8_t> bytes);

// "Send" (the caller guards against Busy): the first send of the run clears the log; the
// send line is parsed by TerminalHex; in single-writer mode the bytes go to the box in one
// direct write ("Please open com port!!!" when it is closed), in Isp mode through the ISP
// link, with the bytes of each read shown. False when nothing could be sent.
bool TerminalSend(Engine& engine, WriterLink& writer, BlockLink& isp, const QString& line);

// Collects what the box sends within ms milliseconds (events are processed meanwhile).
std::vector<uint8_t> ListenTerminal(WriterLink& link, uint32_t ms);

// ---- Firmware update ----

// The firmware-update command's question, three lines.
QString FirmwareUpdateQuestion();
// "&Firmware update" (the caller guards against Busy): the question with OK and Cancel;
// on OK ESC 'P' goes to the box (nothing is sent while the port is closed or in Isp mode).
// True when it was sent.
bool FirmwareUpdate(WriterLink& link);

}  // namespace burnix
