// Port back-ends: choosing and loading the library that serves the port registers (or
// the USB adapter's routines), and starting or installing the port driver.
#include <cstddef>
#include <string>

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

// A library the back-end may load: the name the user knows it by (in messages), the file
// the loader searches for, and its two routines.
struct DriverLibrarySpec {
  const char* displayName;
  const char* fileName;
  const char* readRoutine;
  const char* writeRoutine;
};

constexpr DriverLibrarySpec kUsbLibrary{"EasyUSB.dll", "libEasyUSB.so", "ReadData", "WriteData"};
constexpr DriverLibrarySpec kPortDriverLibrary{"DLPortIO.dll", "libDLPortIO.so",
                                               "DlPortReadPortUchar", "DlPortWritePortUchar"};

constexpr int kServiceOpenAttempts = 5;

// Loads the library and finds both routines; on any failure shows why, leaves nothing
// loaded and returns false.
bool LoadDriverLibrary(const DriverLibrarySpec& spec, void** library, void** read, void** write) {
  OsServices& os = Os();
  void* handle = os.OpenLibrary(spec.fileName);
  if (handle == nullptr) {
    const std::string text = std::string("DLL Library ") + spec.displayName + " not found!";
    ShowError(text.c_str(), "Dll Error!");
    return false;
  }
  std::string text;
  void* readRoutine = os.FindRoutine(handle, spec.readRoutine);
  void* writeRoutine = nullptr;
  if (readRoutine == nullptr) {
    text = std::string("Read function \"") + spec.readRoutine + "\" not found!";
  } else {
    writeRoutine = os.FindRoutine(handle, spec.writeRoutine);
    if (writeRoutine == nullptr) {
      text = std::string("Write function \"") + spec.writeRoutine + "\" not found!";
    }
  }
  if (!text.empty()) {
    os.CloseLibrary(handle);
    ShowError(text.c_str(), "Function Name Error!");
    return false;
  }
  *library = handle;
  *read = readRoutine;
  *write = writeRoutine;
  return true;
}

}  // namespace

void ShowError(const char* text, const char* caption) {
  Os().ShowMessage(text, caption, TARVIX_ICON_ERROR);
}

int32_t SelectPortBackend() {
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
  } else {
    g_backend.PortRead = reinterpret_cast<PortReadRoutine>(read);
    g_backend.PortWrite = reinterpret_cast<PortWriteRoutine>(write);
  }
  return 0;
}

int32_t OpenPortDriver() {
  if (Os().OpenDriverDevice()) return 0;
  StartPortDriver();
  return Os().OpenDriverDevice() ? 0 : -1;
}

int32_t StartPortDriver() {
  OsServices& os = Os();
  const OsError manager = os.OpenServiceManager();
  if (manager == OsError::AccessDenied) {
    ShowError(
        "Port Driver is not installed or started.\r\n"
        "Please ask your administrator to install\r\n"
        "the driver with cmd \"Burnix -install\"",
        "Open Manager Error!");
    return -1;
  }

  bool serviceOpen = false;
  for (int attempt = 0; attempt < kServiceOpenAttempts && !serviceOpen; ++attempt) {
    // Without a manager the service cannot be opened either; that counts as an
    // unknown failure.
    const OsError error = manager == OsError::None ? os.OpenDriverService() : OsError::Other;
    switch (error) {
      case OsError::None:
        serviceOpen = true;
        break;
      case OsError::AccessDenied:
        ShowError("No rights to server database.", "Open Server Error!");
        return -1;
      case OsError::InvalidName:
        ShowError("Driver Name is invalid.", "Open Server Error!");
        return -1;
      case OsError::NoSuchService:
        InstallPortDriver();
        break;
      default:
        ShowError("Unknow Failure.", "Open Server Error!");
        return 1;
    }
  }

  // All attempts finding no service fails like a start that fails.
  const OsError start = serviceOpen ? os.StartDriverService() : OsError::Other;
  if (start != OsError::None) {
    ShowError(start == OsError::AlreadyRunning
                  ? "Alread running!"
                  : "Failure. Make sure DLPortIO.sys in your \\System32\\Drivers.",
              "Start Server Error!");
    return -1;
  }
  return 0;
}

void InstallPortDriver() {
  OsServices& os = Os();
  if (!os.CopyDriverFile()) {
    ShowError(
        "Copying driver file DLPortIO.sys Error!\r\n"
        "You can manually copy driver to your system32/driver",
        "Copy Error!");
  }
  const OsError manager = os.OpenServiceManager();
  const OsError created = manager == OsError::None ? os.CreateDriverService() : OsError::Other;
  if (created != OsError::None) {
    ShowError(created == OsError::ServiceExists ? "Driver already exists."
                                                : "Unknow error while install.",
              "Install Error!");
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
  if (g_backend.DriverLibrary != nullptr) tarvix::Os().CloseLibrary(g_backend.DriverLibrary);
  g_backend.DriverLibrary = nullptr;
  g_backend.PortRead = nullptr;
  g_backend.PortWrite = nullptr;
  g_backend.UsbReadData = nullptr;
  g_backend.UsbWriteData = nullptr;
  g_backend.InProcessIsFallback = false;
}

}  // extern "C"
