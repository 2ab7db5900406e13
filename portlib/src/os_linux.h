// The pure parts of the Linux OS services: paths, arguments and file formats. They run
// nothing and touch no system file unless given a path, so tests can call them freely.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os_services.h"

namespace tarvix::linuxos {

inline constexpr const char* kDefaultDriverDevice = "/dev/parport0";
inline constexpr const char* kModprobePath = "/sbin/modprobe";
inline constexpr const char* kDriverModule = "ppdev";
inline constexpr const char* kModulesLoadFile = "/etc/modules-load.d/ppdev.conf";
inline constexpr const char* kModuleSysfsDir = "/sys/module/ppdev";

// The device whose opening means "the driver runs": the value of TARVIX_PORT_DRIVER when
// it is set and not empty, else /dev/parport0.
std::string DriverDevicePath(const char* environmentValue);

// Whether TARVIX_SANDBOX (given its value, or null when unset) asks the library to leave
// the system alone.
bool SandboxRequested(const char* environmentValue);

// The argument vector for starting the driver: the program path first, then its fixed
// arguments. Run without a shell.
std::vector<std::string> ModprobeArguments();

// The environment the module loader runs with: a fixed search path and nothing else.
std::vector<std::string> ModprobeEnvironment();

// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* text);

// Whether a modules-load.d text lists the module (one name per line; lines starting
// with '#' or ';' are comments; surrounding blanks ignored).
bool ListsModule(std::string_view confText, std::string_view module);

// Whether the kernel whose module folder is modulesDir (/lib/modules/<release>) ships
// the module, as a loadable module (modules.dep) or built in (modules.builtin).
bool KernelShipsModule(const std::string& modulesDir, std::string_view module);

// Makes the module load at boot by writing confPath; lines the file holds already are
// kept. ServiceExists when the file lists the module already, Other when it cannot be
// written, None when written.
OsError CreateModulesLoadEntry(const std::string& confPath, std::string_view module);

// Why a device did not open, from the open's error code and whether the driver module
// is loaded: a device that does not exist is the module's fault while it is not loaded.
DeviceFault ClassifyDeviceFault(int openError, bool moduleLoaded);

// Whether the loader's message about a failed load means that no file of that name was
// found (rather than a file that did not load).
bool LoaderFoundNoFile(std::string_view loaderMessage);

// The folders of a search list as a user reads them: "." and ".." resolved, no trailing
// slash, each folder once, and the folders of LD_LIBRARY_PATH (given its value) left out.
std::vector<std::string> ReadableFolders(const std::vector<std::string>& folders,
                                         const char* libraryPath);

// The system version from uname's fields: the platform from sysname, major and minor
// from the leading numbers of release.
SystemVersion VersionFromUname(const char* sysname, const char* release);

}  // namespace tarvix::linuxos
