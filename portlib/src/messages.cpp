// The port-access library's message texts (see messages.h).
#include "messages.h"

#include <cstring>

namespace tarvix::messages {

namespace {

// Joins the name with operator+, which needs a real C string: routine must not be null.
std::string Quoted(const char* routine) {
  return std::string("\"") + routine + "\"";
}

#ifndef _WIN32

// Where the kernel's parallel-port driver and its tools are; the device comes from the
// report, since TARVIX_PORT_DRIVER may name another one.
constexpr const char* kDriverCaption = "Port Driver Error!";
constexpr const char* kLibraryCaption = "Library Error!";
// Repeated in several Linux texts as the one set-up step, so a renamed installer command is
// changed here alone.
constexpr const char* kInstallCommand = "sudo burnix-cli install-driver";
// Used in message texts only. CreateDriverService writes to linuxos::kModulesLoadFile, so the two
// constants have to name the same file or the user is sent to the wrong one.
constexpr const char* kModulesLoadFile = "/etc/modules-load.d/ppdev.conf";
constexpr const char* kIndent = "    ";

// An empty user means no name could be found. The literal $USER then goes into the command, where
// the user's own shell fills it in when the line is pasted.
std::string UserOrPlaceholder(const DriverDeviceReport& device) {
  return device.user.empty() ? std::string("$USER") : device.user;
}

// "LD_LIBRARY_PATH (not set), /a/vendor, /a, /lib and the folders listed in
// /etc/ld.so.cache"
std::string SearchedFolders(const LibrarySearch& search) {
  std::string text = "LD_LIBRARY_PATH (";
  // Set but empty and not set are kept apart: the first prints "LD_LIBRARY_PATH ()", the second
  // "LD_LIBRARY_PATH (not set)".
  text += search.libraryPathSet ? search.libraryPath : std::string("not set");
  text += ")";
  // On Linux the folders come from ReadableFolders, which has already dropped those named in
  // LD_LIBRARY_PATH, so none is printed twice.
  for (const std::string& folder : search.folders) text += ", " + folder;
  text += " and the folders listed in /etc/ld.so.cache";
  return text;
}

#endif

}  // namespace

#ifdef _WIN32

// The Windows text names only the DLL; the search details are taken to keep one signature for both
// platforms and are ignored.
Box LibraryNotLoaded(const LibraryNames& library, const LibrarySearch&) {
  return {std::string("DLL Library ") + library.windowsName + " not found!", "Dll Error!"};
}

Box ManagerDenied(const DriverDeviceReport&) {
  return {
      "Port Driver is not installed or started.\r\n"
      "Please ask your administrator to install\r\n"
      "the driver with cmd \"Burnix -install\"",
      "Open Manager Error!"};
}

Box ManagerFailed() {
  return {"Unknow Failure.", "Open Server Error!"};
}

Box ServiceDenied(const DriverDeviceReport&) {
  return {"No rights to server database.", "Open Server Error!"};
}

Box ServiceNameInvalid() {
  return {"Driver Name is invalid.", "Open Server Error!"};
}

Box ServiceFailed() {
  return {"Unknow Failure.", "Open Server Error!"};
}

Box AlreadyRunning(const DriverDeviceReport&) {
  return {"Alread running!", "Start Server Error!"};
}

Box StartFailed() {
  return {"Failure. Make sure DLPortIO.sys in your \\System32\\Drivers.", "Start Server Error!"};
}

Box CopyFailed() {
  return {
      "Copying driver file DLPortIO.sys Error!\r\n"
      "You can manually copy driver to your system32/driver",
      "Copy Error!"};
}

Box ServiceExists() {
  return {"Driver already exists.", "Install Error!"};
}

Box CreateFailed() {
  return {"Unknow error while install.", "Install Error!"};
}

Box PortAccessRefused() {
  return {"Direct port access is not allowed.\r\nNo port is read or written.",
          "Port Access Error!"};
}

// On Windows this forwards to ManagerDenied, while on Linux ManagerDenied forwards here. Within
// one platform the forwarding must stay one-way, or the two would call each other without end.
Box DriverDeviceFault(const DriverDeviceReport& device) {
  return ManagerDenied(device);
}

#else  // Linux

// Builds the text in three parts: what failed, where the loader searched, and what to do. With
// usbAdapter set, fileName "libEasyUSB.so" and ownFolder "/a", the last part reads "Put the USB
// adapter's libEasyUSB.so into /a/vendor or into a folder named in LD_LIBRARY_PATH."
Box LibraryNotLoaded(const LibraryNames& library, const LibrarySearch& search) {
  std::string text = std::string("Library ") + library.fileName +
                     (search.fileFound ? " cannot be loaded!" : " not found!");
  // The loader's own words are added only when a file was found but rejected; for a missing file
  // they would just say "not found" a second time.
  if (search.fileFound && !search.loaderMessage.empty()) {
    text += "\r\nThe loader says: " + search.loaderMessage;
  }
  text += "\r\nSearched: " + SearchedFolders(search) + ".";
  if (library.usbAdapter) {
    text += std::string("\r\nPut the USB adapter's ") + library.fileName + " into ";
    // ownFolder is empty when the library could not locate its own file. The sentence is worded to
    // stay whole without it, here and in the branch below.
    if (!search.ownFolder.empty()) text += search.ownFolder + "/vendor or into ";
    text += "a folder named in LD_LIBRARY_PATH.";
  } else {
    text += std::string("\r\n") + library.fileName + " comes with Burnix";
    if (!search.ownFolder.empty()) text += " and belongs in " + search.ownFolder;
    text += ": install Burnix again.";
  }
  return {text, kLibraryCaption};
}

// Turns the classified fault into one cause and one remedy. The switch has no default and text
// starts empty, so a new DeviceFault value needs its own case here or the box comes up blank.
Box DriverDeviceFault(const DriverDeviceReport& device) {
  const std::string& path = device.device;
  std::string text;
  switch (device.fault) {
    // The missing device is a consequence here: without the module no device node is made, so the
    // advice is to load the driver.
    case DeviceFault::ModuleNotLoaded:
      text = "The parallel-port driver ppdev is not loaded, so " + path +
             " does not exist.\r\n"
             "Load it now and at every start of the system with:\r\n" +
             kIndent + kInstallCommand;
      break;
    // Loading ppdev again would not help in this case: the module is there, but no port has been
    // registered for it, so the advice turns to firmware and port card drivers.
    case DeviceFault::DeviceMissing:
      text = "The parallel-port driver ppdev is loaded, but there is no " + path +
             ": the system has found no parallel port.\r\n"
             "Enable the port in the firmware set-up, or load the driver of a port card "
             "with:\r\n" +
             kIndent +
             "sudo modprobe parport_pc\r\n"
             "Another port is chosen with TARVIX_PORT_DRIVER=/dev/parportN.";
      break;
    case DeviceFault::PermissionDenied:
      // An empty group means the device's owner could not be read. That case and group root share
      // the other branch, because joining root is no fitting advice; there the user is told to set
      // up group lp first.
      if (!device.group.empty() && device.group != "root") {
        text = "No permission to open " + path + ": it belongs to group " + device.group +
               ", which " + UserOrPlaceholder(device) +
               " does not have in this session.\r\n"
               "Join the group, then log out and in again:\r\n" +
               kIndent + "sudo usermod -aG " + device.group + " " + UserOrPlaceholder(device);
      } else {
        text = "No permission to open " + path +
               ": only root may use it.\r\n"
               "Give parallel ports to group lp and join it (then log out and in again):\r\n" +
               kIndent + kInstallCommand + "\r\n" + kIndent + "sudo usermod -aG lp " +
               UserOrPlaceholder(device);
      }
      break;
    // No advice fits an unforeseen error, so the system's own text for the saved errno is shown.
    case DeviceFault::Other:
      text = path + " cannot be opened: " + std::strerror(device.error) + ".";
      break;
    // The device itself gave no open error, so the text blames the missing root rights for
    // starting the driver and not the device.
    case DeviceFault::None:
      text = std::string(
                 "The parallel-port driver ppdev cannot be started: that needs root rights.\r\n"
                 "Set it up once with:\r\n") +
             kIndent + kInstallCommand;
      break;
  }
  return {text, kDriverCaption};
}

// A refused step alone says little, so the text is chosen by the state of the device: a user
// without root rights may lack only a group membership or a loaded module.
Box ManagerDenied(const DriverDeviceReport& device) {
  return DriverDeviceFault(device);
}

// Matches the check in OpenServiceManager that /sbin/modprobe exists and may be executed.
Box ManagerFailed() {
  return {
      "The kernel module loader /sbin/modprobe cannot be run, so ppdev cannot be loaded.\r\n"
      "Install the kmod package.",
      kDriverCaption};
}

Box ServiceDenied(const DriverDeviceReport& device) {
  return DriverDeviceFault(device);
}

Box ServiceNameInvalid() {
  return {"The driver module name ppdev is not valid.", kDriverCaption};
}

Box ServiceFailed() {
  return {"The state of the driver module ppdev cannot be read.", kDriverCaption};
}

// A loaded module is no fault in itself, so the text explains why the device still does not open.
Box AlreadyRunning(const DriverDeviceReport& device) {
  return DriverDeviceFault(device);
}

// RunModprobe reports only success or failure, not the cause, hence the advice to run the same
// command by hand.
Box StartFailed() {
  return {std::string("Loading the parallel-port driver failed: /sbin/modprobe ppdev reported "
                      "an error.\r\n"
                      "Run it in a terminal to see why:\r\n") +
              kIndent + "sudo /sbin/modprobe ppdev",
          kDriverCaption};
}

// Nothing is copied on Linux: CopyDriverFile only looks the module up in the two lists named in
// this text.
Box CopyFailed() {
  return {
      "The running kernel ships no ppdev module (neither modules.dep nor modules.builtin "
      "in /lib/modules lists it).",
      kDriverCaption};
}

Box ServiceExists() {
  return {std::string("ppdev is listed in ") + kModulesLoadFile + " already.", kDriverCaption};
}

// Only loading at boot is affected by this failure; a module that is already loaded stays loaded.
Box CreateFailed() {
  return {std::string("Cannot write ") + kModulesLoadFile +
              ": ppdev will not be loaded at the next start.",
          kDriverCaption};
}

// NoteRefusal shows this at most once until ResetInProcessAccess, and not at all while in-process
// access is merely the fallback.
Box PortAccessRefused() {
  return {std::string("Direct port access is not allowed: it needs root rights, so no port is "
                      "read or written.\r\n"
                      "Use the ppdev port driver instead (without Direct Access); it is set up "
                      "with:\r\n") +
              kIndent + kInstallCommand,
          "Port Access Error!"};
}

#endif

Box ReadRoutineMissing(const char* routine) {
  return {"Read function " + Quoted(routine) + " not found!", "Function Name Error!"};
}

Box WriteRoutineMissing(const char* routine) {
  return {"Write function " + Quoted(routine) + " not found!", "Function Name Error!"};
}

}  // namespace tarvix::messages
