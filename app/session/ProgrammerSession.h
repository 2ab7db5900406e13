// The programmer as its front ends drive it: the engine with its three block links, from
// start-up to shutdown. The window and burnix-cli each create one session and call it for
// everything below the widgets: loading the stored settings, applying the mode (links,
// port library, chip type, serial port), the port entry with its history, the clock and
// the adapter attributes, saving the settings and closing the links.
//
// It is the one engine piece that knows every layer: it creates the parallel-port, USB
// and writer-box links and installs the operations bound to the link of the current mode
// and path.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/ChipType.h"
#include "core/Engine.h"
#include "core/SettingsStore.h"
#include "isp/IspTransport.h"

namespace burnix {

class BlockLink;
class IspLink;
class LptLink;
class UsbLink;
class WriterLink;

// What applying the mode settled that the window shows.
struct ModeSetup {
  ChipTypeView Chip;  // the chip type as applied
};

class ProgrammerSession {
 public:
  // `bus` is what the parallel-port link drives: the port library's bus routines unless a
  // test hands in its own.
  ProgrammerSession(MessageLog& log, Host& host, const IicBusRoutines& bus = PortLibrary::Bus());
  ~ProgrammerSession();
  ProgrammerSession(const ProgrammerSession&) = delete;
  ProgrammerSession& operator=(const ProgrammerSession&) = delete;

  Engine& engine() { return engine_; }
  const Engine& engine() const { return engine_; }
  LptLink& Lpt() { return *lpt_; }
  UsbLink& Usb() { return *usb_; }
  WriterLink& Writer() { return *writer_; }
  // The ISP link of the current path, and the link of the current mode and path.
  IspLink& Isp();
  BlockLink& Link();

  // ---- Start-up ----

  // Who reads the stored settings: the window owns them (it stores them when it closes),
  // burnix-cli only reads them.
  enum class SettingsUse { Owner, ReadOnly };

  // The stored settings: the defaults, then the stored values, the defaults again when
  // they are of another version; then the start values of the run-time state (the debug
  // terminal off, the performance level within its range, the port-driver flag from the
  // system). A stored file that is unreadable, corrupt or of a newer version is set aside
  // as Burnix.conf.bad by its owner (left as it is when read only), and the log says so.
  LoadOutcome LoadSettings(SettingsUse use = SettingsUse::Owner);
  // The port library's version, and the box text when it is older than the program needs
  // (nothing when it is recent enough).
  static std::optional<QString> LibraryVersionProblem(uint16_t version);

  // ---- Mode ----

  // Brings the links and the port library in line with the state. In Isp mode: the clock
  // within 0..300, the serial port closed, the port library released, the path and the
  // port address from the first port-history entry, the chip type applied, the adapter
  // configured (its USB routines handed to the USB link), the port shown, the adapter
  // checked once. In single-writer mode: the port library released, the port closed, the
  // type RV310 with its one memory, the ring reset, the port shown and, with Auto Open,
  // the serial port opened.
  ModeSetup ApplyMode();

  // ---- The port entry ----

  // The text the port entry takes when Enter is pressed on what was typed: "USB" in any
  // letter case, else "0x" and the parsed address in at least three hex digits (text that
  // does not parse gives 0x378).
  static QString PortEntryText(const QString& typed);
  // Puts a port text at the head of the port history (moved there when present) and cuts
  // the history to its five entries.
  void RememberPort(const QString& text);
  // The operator confirmed a port entry: it heads the history and is shown; an address on
  // the parallel-port path goes to the port library at once. A change between the
  // parallel port and USB applies the mode again: then the new setup is returned.
  std::optional<ModeSetup> CommitPortEntry(const QString& text);

  // ---- Adapter settings ----

  // Fills the port library's parameter record from the state and configures the adapter;
  // the USB link takes the routines it returns. The library's result. What the port
  // library and the USB adapter's library say about the link (while the session lives,
  // it takes their notes) is kept in the engine's link notes from here on.
  int32_t ConfigureAdapter();
  // The clock track bar moved: ClockSetting and the library's clock; the loop count.
  uint16_t SetClock(int32_t position);
  // The program delay as the configuration dialog set it, to the library; the loop count.
  uint16_t ApplyProgramDelay();

  // ---- Shutdown ----

  // Stores the settings; winPos is the window's left edge times 65536 plus its top edge.
  bool SaveSettings(int32_t winPos);
  // Closes the serial port and releases the port library's back-end.
  void CloseLinks();

 private:
  Engine engine_;
  std::unique_ptr<LptLink> lpt_;
  std::unique_ptr<UsbLink> usb_;
  std::unique_ptr<WriterLink> writer_;
  // The port library's link notes go to the engine's notes while the session lives.
  PortLibrary port_;
};

}  // namespace burnix
