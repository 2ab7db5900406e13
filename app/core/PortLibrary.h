// The port-access library Tarvix as the program uses it: its configuration calls, the
// parallel-port bus primitives it exports, and the routines the program registers with
// it for its message boxes and its link notes. Nothing else in the program calls the
// library's port and bus family; its checksum and conversion exports are in
// PortUtilities.h.
//
// The library keeps its settings, its back-end and its registrations process-wide; the
// program holds nothing of them. The one object of this class that a session owns takes
// the link notes while it lives.
#pragma once

#include <cstdint>

#include "Host.h"

namespace burnix {

class LinkNotes;

// The USB adapter library's ReadData and WriteData as the port library hands them over:
// (2 or 3, packet address, 64, -1); results are never examined.
using UsbRoutine = int32_t (*)(int32_t command, uint8_t* packet, int32_t length, int32_t timeout);

// The parallel-port bus primitives a parallel-port link drives: the library's exports in
// the program (PortLibrary::Bus), recording stand-ins in tests.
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

// What a configuration of the adapter hands the library: the base address, the clock and
// program delay settings unchanged, and which path and wiring are used.
struct PortParameters {
  uint16_t BasePortAddress = 0;
  uint16_t ClockDelay = 0;
  uint16_t ProgDelay = 0;
  bool UsbAdapter = false;    // the path is the USB adapter
  bool DirectAccess = false;  // in-process port access
  bool SmartHW = false;       // the adapter's other wiring
  bool PortDriver = false;    // ports only through the driver (the NT family)
};

// The USB adapter's routines after a configuration; both null unless the USB path's
// library loaded with them.
struct UsbRoutines {
  UsbRoutine ReadData = nullptr;
  UsbRoutine WriteData = nullptr;
};

// A routine that shows one of the library's message boxes (text, caption, the library's
// icon code) and returns when the user has dismissed it.
using LibraryBoxRoutine = void (*)(const char* text, const char* caption, int32_t icon);

class PortLibrary {
 public:
  PortLibrary() = default;
  // Takes the link-note routine back if this object registered it.
  ~PortLibrary();
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;

  // ---- Configuration ----

  // Stores the bus settings, selects and loads the back-end and gives the USB routines
  // back. 0, or -1 when the USB path was asked for and its library or routines are
  // missing.
  static int32_t Configure(const PortParameters& params, UsbRoutines* usb);
  // Unloads whatever library was loaded.
  static void Release();
  static void SetBasePortAddress(uint16_t address);
  // The speed and program delay settings to loop counts; each gives the new count.
  static uint16_t SetClockDelay(uint16_t speed);
  static uint16_t SetProgDelay(uint16_t delay);
  // The library's IIC_ exports and its adapter check.
  static const IicBusRoutines& Bus();
  // The library's version number and the system code it reports (above 3: ports only
  // through a driver).
  static uint16_t Version();
  static int32_t OperatingSystem();

  // ---- Registrations ----

  // The library's link notes (what it showed in its boxes, what the USB adapter library
  // said) are kept in `notes` until this is called again or the object ends; null stops.
  void KeepNotesIn(LinkNotes* notes);
  // The library's message boxes are shown by `routine`; null: the library writes them to
  // standard error.
  static void ShowBoxesWith(LibraryBoxRoutine routine);
  // The icon of a box from the library's icon code.
  static MsgIcon BoxIcon(int32_t icon);

 private:
  bool keepsNotes_ = false;
};

}  // namespace burnix
