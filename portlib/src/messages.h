// Every text the port-access library shows in a message box, in this one place.
//
// Windows builds show the texts written for the Windows components (DLPortIO.dll,
// EasyUSB.dll, the DLPortIO driver service). Linux builds name what is really there: the
// library file and the folders the loader searched, the kernel's ppdev driver and its
// device, the group that grants access, and the one command that fixes each cause.
#pragma once

#include <string>

#include "os_services.h"

namespace tarvix::messages {

struct Box {
  std::string text;
  std::string caption;
};

// A library the back-end may load, as the messages name it.
struct LibraryNames {
  bool usbAdapter;          // the USB adapter's library (else the port driver's)
  const char* windowsName;  // "EasyUSB.dll"
  const char* fileName;     // "libEasyUSB.so"
};

// Loading the library failed; search says where the loader looked.
Box LibraryNotLoaded(const LibraryNames& library, const LibrarySearch& search);
// The library loaded, but lacks its read or its write routine.
Box ReadRoutineMissing(const char* routine);
Box WriteRoutineMissing(const char* routine);

// The port driver's steps; device says why its device does not open.
Box ManagerDenied(const DriverDeviceReport& device);
Box ManagerFailed();
Box ServiceDenied(const DriverDeviceReport& device);
Box ServiceNameInvalid();
Box ServiceFailed();
Box AlreadyRunning(const DriverDeviceReport& device);
Box StartFailed();
Box CopyFailed();
Box ServiceExists();
Box CreateFailed();

// In-process port access refused by the system.
Box PortAccessRefused();

// Linux only: why the parallel port's device does not open, and the fix.
Box DriverDeviceFault(const DriverDeviceReport& device);

}  // namespace tarvix::messages
