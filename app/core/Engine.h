// The engine's context: everything the main window owns for the whole run, in one place.
//
// Every part of the engine reads and writes these fields directly (there is one thread).
// The window (or the headless host) creates one Engine, gives it its MessageLog and
// Host, and calls the engine's routines with it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "EngineClock.h"
#include "Host.h"
#include "LinkNotes.h"
#include "MessageLog.h"
#include "ProgrammerState.h"
#include "RunState.h"
#include "WorkingImage.h"

namespace burnix {

class Engine;

// The engine's current target window, set by SelectArea and read by every block
// transfer and erase.
struct AreaSelection {
  uint8_t Command = 0x32;
  uint8_t ChipSelect = 0;
  uint8_t Bank = 0;
  uint8_t BankByte = 0;
  uint16_t BaseOffset = 0;
  uint16_t BlockSize = 128;
};

constexpr size_t kIspTransferBufferSize = 300;

// What the runner dispatches to, and the link checks it makes before a run. The start-up
// object fills the table in, bound to the links of the current mode; an empty entry runs
// nothing.
struct OperationTable {
  using Operation = std::function<void(Engine&)>;
  std::array<Operation, kOperationCodeCount> Isp;
  std::array<Operation, kOperationCodeCount> Writer;

  // Isp-mode checks and target control used by the runner.
  std::function<uint8_t(Engine&)> CheckAdapter;  // 0 when the adapter answers
  std::function<bool(Engine&)> DetectEeprom;     // true when the EEPROM answers
  std::function<bool(Engine&)> DetectIspMode;    // true when the target answers
  std::function<void(Engine&)> SetTargetClock;   //
  std::function<void(Engine&)> RestartTarget;    //
  // Applies the clock setting to the library; empty means Tarvix's SetISPClockDelay.
  std::function<uint16_t(uint16_t)> SetClockDelay;
  // Single-writer checks used by the runner.
  std::function<bool(Engine&)> SerialPortOpen;    // a COM port is open
  std::function<int(Engine&, bool)> CheckSocket;  // 0 ok, 1 no MCU, 2 no reply
  // The receive timer's handler in single-writer mode (in Isp mode a tick only clears
  // TickFlag), the ring reset and closing the port.
  std::function<void(Engine&)> ReceiveTick;
  std::function<void(Engine&)> RingReset;
  std::function<void(Engine&)> CloseSerialPort;
};

class Engine {
 public:
  Engine(MessageLog& log, Host& host);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  MessageLog& log;
  Host& host;

  ProgrammerState st;

  // The working image and its 64 KB buffer (none when the allocation failed).
  WorkingImage image;
  bool HasWorkBuffer() const { return image.HasBuffer(); }

  // The 300-byte ISP transfer buffer; also the storage of the serial receive ring.
  std::array<uint8_t, kIspTransferBufferSize> IspTransferBuffer{};
  AreaSelection sel;
  bool InfoBlockSelected = false;

  // Lists stored with the settings: the port history (newest first, up to 5), the
  // recent files per area (PRG up to 6, OSD up to 5, USR up to 4) and the key table
  // (keys a..d then A..F).
  QStringList PortHistory;
  std::array<QStringList, 3> RecentFiles;  // indexed by AreaIndex()
  std::array<QString, 10> KeyTable;

  // The debug terminal's run-time state.
  bool DebugRevealed = false;
  bool KeyListening = true;
  uint16_t KeyHash = 0;
  bool ClearOnFirstSend = true;
  // The terminal's "Hexadecimal" box: how the send line is read and received bytes are
  // shown. It takes HexDisplay whenever the terminal is switched on or off.
  bool TerminalHex = true;

  // Busy, ExitRequested, Exited and what the last run left for the next.
  RunState run;
  // TickCount, the receive timer and the tick flag.
  EngineClock clock;

  OperationTable Ops;

  // What the port library and the USB adapter's library said about the link of the
  // current path; a failed adapter or target check writes it under its explanation.
  LinkNotes linkNotes;

 private:
  // A tick of the receive timer.
  void ReceiveTick();
};

// 0 for 'M' (PRG), 1 for 'O' (OSD), 2 for 'D' (USR); -1 for any other code.
inline int AreaIndex(char area) {
  switch (area) {
    case kAreaPrg:
      return 0;
    case kAreaOsd:
      return 1;
    case kAreaUsr:
      return 2;
    default:
      return -1;
  }
}

}  // namespace burnix
