// Process-wide state of the port-access library and the routines its exports share.
// Nothing here is exported from libTarvix.so; the tests link the same objects statically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os_services.h"
#include "tarvix.h"

namespace tarvix {

using PortReadRoutine = uint8_t (*)(uint16_t port);
using PortWriteRoutine = void (*)(uint16_t port, uint8_t value);
// The USB adapter library's optional routine that takes the clock count (an adapter with
// a bus clock of its own sets it from the count).
using UsbClockRoutine = void (*)(uint16_t count);

// The IIC bus over the parallel port; members hold their values at library load.
struct BusState {
  uint16_t BasePortAddress = 0x378;  // data register; status +1, control +2
  uint16_t ClockCount = 1000;        // iterations of one clock delay
  uint16_t ProgCount = 1000;         // iterations of one program delay
  uint8_t DataShadow = 0xFF;         // last byte a line action wrote to the data register
  uint8_t ControlShadow = 0x0F;      // the same for the control register
};

// The four option flags and the back-end slots; members hold their load values except
// FlagPortDriver, which follows the system code at load.
struct BackendState {
  bool FlagUsbAdapter = false;
  bool FlagDirectAccess = false;
  bool FlagSmartHW = true;
  bool FlagPortDriver = false;
  void* DriverLibrary = nullptr;
  PortReadRoutine PortRead = nullptr;
  PortWriteRoutine PortWrite = nullptr;
  TarvixUsbRoutine UsbReadData = nullptr;
  TarvixUsbRoutine UsbWriteData = nullptr;
  UsbClockRoutine UsbClock = nullptr;  // found when the USB library has it
  // In-process access was taken because the port driver or its library failed; their own
  // messages have explained that, so a refused port is not reported again.
  bool InProcessIsFallback = false;
  // While a selection runs, each distinct message box is shown once; these are the ones
  // shown so far (caption and text).
  bool OncePerCause = false;
  std::vector<std::string> ShownThisSelection;
  // The program's routine for link notes and its context (SetLinkNoteRoutine).
  TarvixNoteRoutine NoteRoutine = nullptr;
  void* NoteContext = nullptr;
  // The loaded USB library's optional message export, while it holds Tarvix's routine.
  TarvixAdapterMessageSetter AdapterMessages = nullptr;
};

extern BusState g_bus;
extern BackendState g_backend;

// Sets every load value (bus, flags, empty slots, in-process permissions and the
// refusal message) without unloading anything. Runs at library load; tests use it to
// start from a clean library.
void LoadValues();

// The system code of GetOperatingSystem for a version answer.
int32_t ClassifySystem(const SystemVersion& version);

// A modal error message through the OS services (once per cause while a selection runs);
// its text also goes to the program's note routine.
void ShowError(const char* text, const char* caption);
// Hands a text to the program's note routine, when one is registered.
void NoteLink(int32_t source, const char* text);
namespace messages {
struct Box;
}
void ShowError(const messages::Box& box);

// Back-end selection and the port driver's service steps.
int32_t SelectPortBackend();
int32_t OpenPortDriver();
int32_t StartPortDriver();
void InstallPortDriver();

// In-process port access. A port the system refuses is never touched: reads give 0xFF
// and writes are dropped; the first refusal is reported once per process unless
// in-process access is the fall-back of a failed port driver.
uint8_t InProcessRead(uint16_t port);
void InProcessWrite(uint16_t port, uint8_t value);
// Reads a port when the system grants it; false when refused.
bool InProcessTryRead(uint16_t port, uint8_t* value);
// Whether the three registers of the port at base may be touched.
bool InProcessReachable(uint16_t base);
void ResetInProcessAccess();

// The delays: busy loops of ClockCount and ProgCount iterations; BusyWait(n) makes n.
void BusyWait(uint32_t count);
void WaitClock();
void WaitProg();

}  // namespace tarvix
