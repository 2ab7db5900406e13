// Port back-ends: choosing and loading the library that serves the port registers (or
// the USB adapter's routines), and starting or installing the port driver.
#include <cstddef>
#include <string>

#include "messages.h"
#include "tarvix_internal.h"

// The record crosses between the program and the library: four 16-bit fields, then the
// two routine fields, with no gaps.
static_assert(offsetof(IicParameters, ClockDelay) == 2 && offsetof(IicParameters, ProgDelay) == 4 &&
              offsetof(IicParameters, Flags) == 6 && offsetof(IicParameters, UsbReadData) == 8 &&
              offsetof(IicParameters, UsbWriteData) == 8 + sizeof(void*) &&
              sizeof(IicParameters) == 8 + 2 * sizeof(void*));

namespace tarvix {

BusState g_bus;
BackendState g_backend;

namespace {

// A library the back-end may load: its names for the messages (the Windows file and the
// file the loader searches for), and its two routines.
struct DriverLibrarySpec {
  messages::LibraryNames names;
  const char* readRoutine;
  const char* writeRoutine;
};

constexpr DriverLibrarySpec kUsbLibrary{
    {true, "EasyUSB.dll", "libEasyUSB.so"}, "ReadData", "WriteData"};
// Looked up besides the two routines, and used only when the library has it: the clock
// count goes to it whenever it changes, so an adapter with a bus clock of its own follows
// the clock setting. Other USB libraries lack it and see no difference.
constexpr const char* kUsbClockRoutine = "SetIicClockCount";
constexpr DriverLibrarySpec kPortDriverLibrary{
    {false, "DLPortIO.dll", "libDLPortIO.so"}, "DlPortReadPortUchar", "DlPortWritePortUchar"};

constexpr int kServiceOpenAttempts = 5;

// Loads the library and finds both routines; on any failure shows why, leaves nothing
// loaded and returns false.
bool LoadDriverLibrary(const DriverLibrarySpec& spec, void** library, void** read, void** write) {
  OsServices& os = Os();
  void* handle = os.OpenLibrary(spec.names.fileName);
  if (handle == nullptr) {
    ShowError(messages::LibraryNotLoaded(spec.names, os.DescribeLibrarySearch()));
    return false;
  }
  void* const readRoutine = os.FindRoutine(handle, spec.readRoutine);
  if (readRoutine == nullptr) {
    os.CloseLibrary(handle);
    ShowError(messages::ReadRoutineMissing(spec.readRoutine));
    return false;
  }
  void* const writeRoutine = os.FindRoutine(handle, spec.writeRoutine);
  if (writeRoutine == nullptr) {
    os.CloseLibrary(handle);
    ShowError(messages::WriteRoutineMissing(spec.writeRoutine));
    return false;
  }
  *library = handle;
  *read = readRoutine;
  *write = writeRoutine;
  return true;
}

int32_t SelectPortBackendSteps();

// The routine a USB adapter library's messages come through: they become link notes.
void AdapterMessage(const char* text) {
  if (text != nullptr) NoteLink(TARVIX_NOTE_USB_ADAPTER, text);
}

// A USB library that offers the optional message export gets the routine above; one
// without it is used all the same.
void ConnectAdapterMessages(void* library) {
  void* const setter = Os().FindRoutine(library, TARVIX_ADAPTER_MESSAGE_EXPORT);
  g_backend.AdapterMessages = reinterpret_cast<TarvixAdapterMessageSetter>(setter);
  if (g_backend.AdapterMessages != nullptr) g_backend.AdapterMessages(&AdapterMessage);
}

}  // namespace

void NoteLink(int32_t source, const char* text) {
  if (g_backend.NoteRoutine != nullptr) g_backend.NoteRoutine(g_backend.NoteContext, source, text);
}

void ShowError(const char* text, const char* caption) {
  if (g_backend.OncePerCause) {
    std::string key = std::string(caption) + '\n' + text;
    for (const std::string& shown : g_backend.ShownThisSelection) {
      if (shown == key) return;
    }
    g_backend.ShownThisSelection.push_back(std::move(key));
  }
  NoteLink(TARVIX_NOTE_PORT_LIBRARY, text);
  Os().ShowMessage(text, caption, TARVIX_ICON_ERROR);
}

void ShowError(const messages::Box& box) {
  ShowError(box.text.c_str(), box.caption.c_str());
}

int32_t SelectPortBackend() {
  // The driver steps may meet the same cause more than once (each of the two start
  // attempts, each install attempt); its box is shown once per selection.
  g_backend.OncePerCause = true;
  g_backend.ShownThisSelection.clear();
  const int32_t result = SelectPortBackendSteps();
  g_backend.OncePerCause = false;
  g_backend.ShownThisSelection.clear();
  return result;
}

namespace {

int32_t SelectPortBackendSteps() {
  const bool usb = g_backend.FlagUsbAdapter;
  const DriverLibrarySpec& spec = usb ? kUsbLibrary : kPortDriverLibrary;
  bool toLoad = true;
  bool driverWanted = false;
  if (!usb) {
    driverWanted = g_backend.FlagPortDriver && !g_backend.FlagDirectAccess;
    toLoad = false;
    if (driverWanted) {
      int32_t r = OpenPortDriver();
      if (r != 0) r = StartPortDriver();  // a second start attempt
      toLoad = r == 0;
    }
  }

  void* library = nullptr;
  void* read = nullptr;
  void* write = nullptr;
  const bool loaded = toLoad && LoadDriverLibrary(spec, &library, &read, &write);

  g_backend.PortRead = nullptr;
  g_backend.PortWrite = nullptr;
  g_backend.UsbReadData = nullptr;
  g_backend.UsbWriteData = nullptr;
  g_backend.UsbClock = nullptr;
  g_backend.InProcessIsFallback = false;

  if (!loaded) {
    g_backend.DriverLibrary = nullptr;
    if (usb) return -1;
    g_backend.PortRead = InProcessRead;
    g_backend.PortWrite = InProcessWrite;
    g_backend.InProcessIsFallback = driverWanted;
    return 0;
  }

  g_backend.DriverLibrary = library;
  if (usb) {
    g_backend.UsbReadData = reinterpret_cast<TarvixUsbRoutine>(read);
    g_backend.UsbWriteData = reinterpret_cast<TarvixUsbRoutine>(write);
    ConnectAdapterMessages(library);
    g_backend.UsbClock =
        reinterpret_cast<UsbClockRoutine>(Os().FindRoutine(library, kUsbClockRoutine));
    if (g_backend.UsbClock) g_backend.UsbClock(g_bus.ClockCount);
  } else {
    g_backend.PortRead = reinterpret_cast<PortReadRoutine>(read);
    g_backend.PortWrite = reinterpret_cast<PortWriteRoutine>(write);
  }
  return 0;
}

}  // namespace

int32_t OpenPortDriver() {
  if (Os().OpenDriverDevice()) return 0;
  StartPortDriver();
  return Os().OpenDriverDevice() ? 0 : -1;
}

int32_t StartPortDriver() {
  OsServices& os = Os();
  const OsError manager = os.OpenServiceManager();
  if (manager == OsError::AccessDenied) {
    ShowError(messages::ManagerDenied(os.DescribeDriverDevice()));
    return -1;
  }

  // Without a manager the service cannot be opened either; that counts as an unknown
  // failure.
  if (manager != OsError::None) {
    ShowError(messages::ManagerFailed());
    return 1;
  }

  bool serviceOpen = false;
  for (int attempt = 0; attempt < kServiceOpenAttempts && !serviceOpen; ++attempt) {
    switch (os.OpenDriverService()) {
      case OsError::None:
        serviceOpen = true;
        break;
      case OsError::AccessDenied:
        ShowError(messages::ServiceDenied(os.DescribeDriverDevice()));
        return -1;
      case OsError::InvalidName:
        ShowError(messages::ServiceNameInvalid());
        return -1;
      case OsError::NoSuchService:
        InstallPortDriver();
        break;
      default:
        ShowError(messages::ServiceFailed());
        return 1;
    }
  }

  // All attempts finding no service fails like a start that fails.
  const OsError start = serviceOpen ? os.StartDriverService() : OsError::Other;
  if (start != OsError::None) {
    // Running already, yet the device did not open: on Linux the device says why.
    ShowError(start == OsError::AlreadyRunning ? messages::AlreadyRunning(os.DescribeDriverDevice())
                                               : messages::StartFailed());
    return -1;
  }
  return 0;
}

void InstallPortDriver() {
  OsServices& os = Os();
  if (!os.CopyDriverFile()) ShowError(messages::CopyFailed());
  const OsError manager = os.OpenServiceManager();
  const OsError created = manager == OsError::None ? os.CreateDriverService() : OsError::Other;
  if (created != OsError::None) {
    ShowError(created == OsError::ServiceExists ? messages::ServiceExists()
                                                : messages::CreateFailed());
  }
}

}  // namespace tarvix

extern "C" {

int32_t IICParameterConfig(IicParameters* params) {
  if (params == nullptr) return -1;
  using tarvix::g_backend;
  using tarvix::g_bus;
  g_bus.BasePortAddress = params->BasePortAddress;
  g_bus.ClockCount = params->ClockDelay;
  g_bus.ProgCount = params->ProgDelay;
  const uint16_t flags = params->Flags;
  g_backend.FlagUsbAdapter = (flags & TARVIX_FLAG_USB_ADAPTER) != 0;
  g_backend.FlagDirectAccess = (flags & TARVIX_FLAG_DIRECT_ACCESS) != 0;
  g_backend.FlagSmartHW = (flags & TARVIX_FLAG_SMART_HW) != 0;
  g_backend.FlagPortDriver = (flags & TARVIX_FLAG_PORT_DRIVER) != 0;
  ReleasePortDriver();
  const int32_t result = tarvix::SelectPortBackend();
  params->UsbReadData = g_backend.UsbReadData;
  params->UsbWriteData = g_backend.UsbWriteData;
  return result;
}

void ReleasePortDriver(void) {
  using tarvix::g_backend;
  // The adapter library lets go of Tarvix's routine before it goes.
  if (g_backend.AdapterMessages != nullptr) g_backend.AdapterMessages(nullptr);
  g_backend.AdapterMessages = nullptr;
  if (g_backend.DriverLibrary != nullptr) tarvix::Os().CloseLibrary(g_backend.DriverLibrary);
  g_backend.DriverLibrary = nullptr;
  g_backend.PortRead = nullptr;
  g_backend.PortWrite = nullptr;
  g_backend.UsbReadData = nullptr;
  g_backend.UsbWriteData = nullptr;
  g_backend.UsbClock = nullptr;
  g_backend.InProcessIsFallback = false;
}

void SetLinkNoteRoutine(TarvixNoteRoutine routine, void* context) {
  tarvix::g_backend.NoteRoutine = routine;
  tarvix::g_backend.NoteContext = routine != nullptr ? context : nullptr;
}

}  // extern "C"
