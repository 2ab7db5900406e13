// The operating-system services the port-access library needs, behind one small
// interface: loading a library and finding its routines, the port driver and its
// service, the system version, the modal message box, and in-process port I/O.
//
// The library calls the system only through Os(). The Linux implementation
// (os_linux.cpp) is installed by default; tests install a fake with InstallOs().
//
// The port driver's service steps keep the shape of a service control manager, because
// the driver-installation logic (and its messages) is written against that shape:
//
//   step                    Linux meaning
//   ----------------------  --------------------------------------------------------
//   driver device opens     open(2) of TARVIX_PORT_DRIVER, else /dev/parport0, read-only
//   open service manager    the caller may load kernel modules: effective uid 0
//                           (AccessDenied otherwise) and /sbin/modprobe is executable
//                           (Other otherwise)
//   open the service        the ppdev module is loaded (/sys/module/ppdev) or listed in
//                           /etc/modules-load.d/ppdev.conf; NoSuchService otherwise
//   start the service       /sbin/modprobe ppdev, spawned without a shell with fixed
//                           arguments; AlreadyRunning when ppdev is loaded already,
//                           Other when modprobe fails
//   copy the driver file    the running kernel ships ppdev (modules.dep or
//                           modules.builtin under /lib/modules/<release>)
//   create the service      write /etc/modules-load.d/ppdev.conf so that ppdev loads at
//                           boot; ServiceExists when it lists ppdev already
//
// When the driver's device does not open, DescribeDriverDevice says why (module not
// loaded, device missing, no permission and the group that owns it), and when a library
// cannot be loaded, DescribeLibrarySearch says where the loader looked; the messages
// (messages.cpp) are made from these reports.
//
// With TARVIX_SANDBOX set to a non-empty value the Linux layer changes nothing and
// touches no port: the service manager reports AccessDenied and in-process port access
// is refused. The test environment sets it, since tests may run as root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

enum class OsError {
  None,
  AccessDenied,    // the caller lacks the rights
  InvalidName,     // the service name is not valid
  NoSuchService,   // the service is not installed
  ServiceExists,   // creating a service that exists already
  AlreadyRunning,  // starting a service that runs already
  Other,
};

enum class SystemPlatform { Windows9x, WindowsNt, Linux, Other };

struct SystemVersion {
  bool valid = false;  // false when the query failed
  SystemPlatform platform = SystemPlatform::Other;
  uint32_t major = 0;
  uint32_t minor = 0;
  char service[128] = {};  // service text (zero-terminated)
};

// Why the port driver's device does not open.
enum class DeviceFault {
  None,              // it opens
  ModuleNotLoaded,   // it does not exist, and the driver module is not loaded
  DeviceMissing,     // it does not exist although the driver module is loaded
  PermissionDenied,  // it exists, but this user may not open it
  Other,             // any other reason; error holds the system's code
};

struct DriverDeviceReport {
  DeviceFault fault = DeviceFault::None;
  std::string device;  // the device that was tried
  std::string group;   // the group that owns the device, when it exists
  std::string user;    // the user this program runs as
  int error = 0;       // the system's error code of the failed open
};

// Where the loader looked for a library loaded by file name, and what it said.
struct LibrarySearch {
  bool libraryPathSet = false;       // LD_LIBRARY_PATH is set
  std::string libraryPath;           // ...and its value
  std::vector<std::string> folders;  // the other folders searched, in order
  std::string ownFolder;             // the folder the port-access library lies in
  bool fileFound = false;            // a file of that name was found but did not load
  std::string loaderMessage;         // the loader's words about the failed load
};

class OsServices {
 public:
  // Libraries, found by the loader's usual search. Null when the library cannot be
  // loaded or the routine is missing.
  virtual void* OpenLibrary(const char* fileName) = 0;
  virtual void* FindRoutine(void* library, const char* name) = 0;
  virtual void CloseLibrary(void* library) = 0;
  // Where the last failed OpenLibrary looked, for its message.
  virtual LibrarySearch DescribeLibrarySearch() = 0;

  // The port driver: its device opens while the driver runs.
  virtual bool OpenDriverDevice() = 0;
  // Why the device does not open (fault None when it does).
  virtual DriverDeviceReport DescribeDriverDevice() = 0;
  // The service steps (see the table above). Each reports how it failed, or None.
  virtual OsError OpenServiceManager() = 0;
  virtual OsError OpenDriverService() = 0;
  virtual OsError StartDriverService() = 0;
  virtual bool CopyDriverFile() = 0;
  virtual OsError CreateDriverService() = 0;

  virtual SystemVersion QuerySystemVersion() = 0;

  // A modal message box (no owner, an OK button); returns once it is dismissed.
  virtual void ShowMessage(const char* text, const char* caption, int32_t icon) = 0;

  // In-process port I/O. EnablePort asks the system for the right to use one port and
  // reports whether it was granted; InPort and OutPort are called only on granted ports.
  virtual bool EnablePort(uint16_t port) = 0;
  virtual uint8_t InPort(uint16_t port) = 0;
  virtual void OutPort(uint16_t port, uint8_t value) = 0;

 protected:
  // Implementations are never deleted through this interface; a trivial destructor
  // keeps the default instance usable during library unload.
  ~OsServices() = default;
};

// The services in use.
OsServices& Os();
// Installs other services (a fake in tests); null restores the Linux implementation.
void InstallOs(OsServices* os);

}  // namespace tarvix
