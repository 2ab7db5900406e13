// The Linux OS services: dlopen for libraries, the kernel's ppdev driver as the port
// driver (see os_services.h for how the service steps map), uname for the version,
// the registered message-box routine or standard error, and ioperm + inb/outb for
// in-process port access on x86.
#include "os_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Port input and output through ioperm, inb and outb exists on x86 only. On other processors the
// value is 0, and EnablePort then refuses every port.
#define TARVIX_HAVE_PORT_IO 1
#else
#define TARVIX_HAVE_PORT_IO 0
#endif

#include "tarvix.h"

namespace tarvix {
namespace linuxos {
namespace {

// Returns a view into the caller's text, which must outlive it; a blank line gives an empty view.
// Carriage returns are stripped too, so files with CRLF line ends compare equal.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Whether a module path of modules.dep or modules.builtin ("kernel/drivers/char/
// ppdev.ko.xz") names the module.
bool PathNamesModule(std::string_view path, std::string_view module) {
  const size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t ko = base.find(".ko");
  if (ko == std::string_view::npos) return false;
  const std::string_view rest = base.substr(ko + 3);
  if (!rest.empty() && rest.front() != '.') return false;  // ".ko" or ".ko.<compression>"
  const std::string_view name = base.substr(0, ko);
  if (name.size() != module.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // The kernel treats '-' and '_' in module names alike.
    const char a = name[i] == '-' ? '_' : name[i];
    const char b = module[i] == '-' ? '_' : module[i];
    if (a != b) return false;
  }
  return true;
}

// An unreadable list counts as not naming the module, so KernelShipsModule can go on to its second
// list.
bool ListFileNamesModule(const std::string& path, std::string_view module) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view entry = line;
    const size_t colon = entry.find(':');
    // A modules.dep line is "module: modules it needs". Only the part before the colon counts, or
    // a module that depends on the wanted one would match. Lines without a colon are used whole.
    if (colon != std::string_view::npos) entry = entry.substr(0, colon);
    if (PathNamesModule(Trim(entry), module)) return true;
  }
  return false;
}

}  // namespace

// Leaves *text unchanged when the file does not open. An empty file is a success with empty text.
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// A variable that is set but empty counts as unset, so the default device is used.
std::string DriverDevicePath(const char* environmentValue) {
  if (environmentValue != nullptr && environmentValue[0] != '\0') return environmentValue;
  return kDefaultDriverDevice;
}

// Any non-empty value switches the sandbox on, "0" included.
bool SandboxRequested(const char* environmentValue) {
  return environmentValue != nullptr && environmentValue[0] != '\0';
}

// The first entry is both the program to run and its argv[0]. It is a full path because
// posix_spawn does not search PATH.
std::vector<std::string> ModprobeArguments() {
  return {kModprobePath, kDriverModule};
}

// A fixed environment in place of the caller's, so variables set for the host program cannot
// change what modprobe does while it runs as root.
std::vector<std::string> ModprobeEnvironment() {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
}

// The module has to stand alone on its line, apart from blanks around it: "  ppdev " matches,
// "#ppdev" and "ppdev extra" do not. Unlike PathNamesModule, '-' and '_' are distinct here.
bool ListsModule(std::string_view confText, std::string_view module) {
  while (!confText.empty()) {
    const size_t end = confText.find('\n');
    const std::string_view line = Trim(confText.substr(0, end));
    if (!line.empty() && line.front() != '#' && line.front() != ';' && line == module) {
      return true;
    }
    // The last line may lack a line end; then end is npos, and end + 1 would wrap to 0 and loop
    // for ever.
    if (end == std::string_view::npos) break;
    confText.remove_prefix(end + 1);
  }
  return false;
}

// Looks in both lists because a driver compiled into the kernel appears in modules.builtin and not
// in modules.dep.
bool KernelShipsModule(const std::string& modulesDir, std::string_view module) {
  return ListFileNamesModule(modulesDir + "/modules.dep", module) ||
         ListFileNamesModule(modulesDir + "/modules.builtin", module);
}

// Adds the module to the boot list by writing a complete new file and putting it in place of the
// old one. If the module is already listed, nothing is written and the result is ServiceExists.
OsError CreateModulesLoadEntry(const std::string& confPath, std::string_view module) {
  std::string existing;
  const bool fileExists = ReadWholeFile(confPath, &existing);
  if (fileExists && ListsModule(existing, module)) return OsError::ServiceExists;
  const size_t slash = confPath.rfind('/');
  // A slash at position 0 means the file lies directly in the root folder, which needs no
  // creating.
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = confPath.substr(0, slash);
    // Creates the last folder only, not its parents. EEXIST is the normal case and no error.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return OsError::Other;
  }
  // Written beside the target and renamed over it, so a failed write leaves no half file.
  const std::string temp = confPath + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return OsError::Other;
    // A file of that name may already list other modules: they are kept, and the
    // module is added after them.
    if (fileExists) {
      out << existing;
      // Without this line end the new name would be glued to the last entry: "lp" would become
      // "lpppdev" instead of two lines.
      if (!existing.empty() && existing.back() != '\n') out << '\n';
    } else {
      out << "# Loads the parallel-port driver at boot for the Burnix port-access library.\n";
    }
    out << module << '\n';
    // Forces the buffered text out, so that a full disk shows up in the check below and not
    // unnoticed when the stream closes.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return OsError::Other;
    }
  }
  // Runs after the block above has closed the stream. Both names are in one folder, so the rename
  // replaces the target in a single step.
  if (std::rename(temp.c_str(), confPath.c_str()) != 0) {
    std::remove(temp.c_str());
    return OsError::Other;
  }
  return OsError::None;
}

// The same open error has two meanings: a missing device is a missing module if ppdev is not
// loaded, and a missing port if it is. moduleLoaded settles which, and the user's remedy depends
// on it.
DeviceFault ClassifyDeviceFault(int openError, bool moduleLoaded) {
  switch (openError) {
    case 0:
      return DeviceFault::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return moduleLoaded ? DeviceFault::DeviceMissing : DeviceFault::ModuleNotLoaded;
    case EACCES:
    case EPERM:
      return DeviceFault::PermissionDenied;
    default:
      return DeviceFault::Other;
  }
}

// Recognises the loader's English wording. No message at all also counts as no file, since nothing
// then shows that a file was found and rejected.
bool LoaderFoundNoFile(std::string_view loaderMessage) {
  return loaderMessage.empty() ||
         loaderMessage.find("No such file or directory") != std::string_view::npos;
}

// Tidies the loader's search list for the message, keeping its order. With libraryPath null,
// {"/a/vendor/..", "/a", "/lib"} becomes {"/a", "/lib"}: the first two have the same normal form.
// With libraryPath "/a", only "/lib" is left.
std::vector<std::string> ReadableFolders(const std::vector<std::string>& folders,
                                         const char* libraryPath) {
  auto normal = [](const std::string& folder) {
    // Purely textual, so folders that do not exist are handled too. A trailing slash is cut
    // afterwards, except from "/" itself.
    std::string n = std::filesystem::path(folder).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
  };
  std::vector<std::string> skip;
  for (std::string_view rest = libraryPath != nullptr ? libraryPath : ""; !rest.empty();) {
    // The dynamic loader accepts both ':' and ';' between the entries of LD_LIBRARY_PATH.
    const size_t end = rest.find_first_of(":;");
    const std::string_view entry = rest.substr(0, end);
    if (!entry.empty()) skip.push_back(normal(std::string(entry)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string n = normal(folder);
    bool seen = false;
    for (const std::string& s : skip) seen = seen || s == n;
    for (const std::string& s : out) seen = seen || s == n;
    if (!seen) out.push_back(n);
  }
  return out;
}

// Release "6.8.0-45-generic" gives major 6 and minor 8: strtoul stops at the first character that
// is no digit, and only a '.' at that place leads on to a minor number. Null input returns the
// default value without setting valid.
SystemVersion VersionFromUname(const char* sysname, const char* release) {
  SystemVersion v;
  if (sysname == nullptr || release == nullptr) return v;
  v.valid = true;
  v.platform = std::strcmp(sysname, "Linux") == 0 ? SystemPlatform::Linux : SystemPlatform::Other;
  char* end = nullptr;
  v.major = static_cast<uint32_t>(std::strtoul(release, &end, 10));
  if (end != nullptr && *end == '.')
    v.minor = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
  return v;
}

}  // namespace linuxos

namespace {

// Null means that messages go to standard error.
TarvixMessageBoxRoutine g_messageBoxRoutine = nullptr;

// The loader's message about the last library that did not load (kept in a plain buffer:
// the services must stay usable while the library is unloaded).
char g_loaderMessage[512] = {};

// Call it directly after the failed dlopen: dlerror hands out a message once and then forgets it.
// Text beyond 511 characters is cut off. A later successful load does not clear the buffer.
void RecordLoaderMessage() {
  const char* message = ::dlerror();
  std::snprintf(g_loaderMessage, sizeof g_loaderMessage, "%s", message != nullptr ? message : "");
}

// The folders the loader searches for a library that this library loads by name: its
// own search list (LD_LIBRARY_PATH, this library's run path, the system's folders).
std::vector<std::string> LoaderSearchList(void* self) {
  std::vector<std::string> folders;
  // The list has a variable length, so the first call only asks for its size in bytes and its
  // number of entries.
  Dl_serinfo size{};
  if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) {
    return folders;
  }
  std::vector<unsigned char> storage(size.dls_size);
  auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
  *info = size;
  // dlinfo requires the size fields to be filled in within the full buffer before RTLD_DI_SERINFO
  // is asked for. The paths it returns point into storage, so they are copied into strings below.
  if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) != 0 ||
      ::dlinfo(self, RTLD_DI_SERINFO, info) != 0) {
    return folders;
  }
  for (unsigned int i = 0; i < info->dls_cnt; ++i) {
    if (info->dls_serpath[i].dls_name != nullptr)
      folders.emplace_back(info->dls_serpath[i].dls_name);
  }
  return folders;
}

// Asks the user database for the real user first, as USER is only an environment variable and may
// be stale or unset. Returns an empty string when both fail.
std::string UserName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

// A group without an entry in the database is given by its number.
std::string GroupName(gid_t gid) {
  if (const group* gr = ::getgrgid(gid); gr != nullptr && gr->gr_name != nullptr) {
    return gr->gr_name;
  }
  return std::to_string(gid);
}

// Read from the environment at each call. The service steps and EnablePort test it before they
// touch the system, and then answer as if rights were missing.
bool Sandboxed() {
  return linuxos::SandboxRequested(std::getenv("TARVIX_SANDBOX"));
}

bool CanOpen(const std::string& path) {
  // The path may come from the environment and name anything: O_NONBLOCK keeps the open from
  // waiting on a device, O_NOCTTY keeps a terminal from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Asks sysfs, which needs no root rights and no module tools.
bool ModuleLoaded() {
  struct stat st;
  return ::stat(linuxos::kModuleSysfsDir, &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the module loader with its fixed arguments and environment, no shell; true when
// it exits with status 0.
bool RunModprobe() {
  // args and env own the strings that argv and envp point into, so they must live until the spawn
  // has returned.
  const std::vector<std::string> args = linuxos::ModprobeArguments();
  const std::vector<std::string> env = linuxos::ModprobeEnvironment();
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of each array by its null pointer.
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 means success.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  pid_t waited;
  do {
    // A signal handled by the host program can interrupt the wait; without the retry the child
    // would be left unreaped and its result lost.
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Holds no data of its own: the state is in g_loaderMessage and g_messageBoxRoutine. That and the
// constexpr constructor let the object exist before any run-time initialisation.
class LinuxOs final : public OsServices {
 public:
  constexpr LinuxOs() = default;

  void* OpenLibrary(const char* fileName) override {
    // RTLD_NOW makes a library with unresolved symbols fail here, where the failure can be
    // reported, and not at its first call. RTLD_LOCAL keeps its names from satisfying other
    // libraries.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) RecordLoaderMessage();
    return handle;
  }
  void* FindRoutine(void* library, const char* name) override { return ::dlsym(library, name); }
  void CloseLibrary(void* library) override { ::dlclose(library); }

  // Describes the last failed OpenLibrary and is meant to be called after one, since it uses the
  // message kept from it.
  LibrarySearch DescribeLibrarySearch() override {
    LibrarySearch search;
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    search.libraryPathSet = libraryPath != nullptr;
    search.libraryPath = libraryPath != nullptr ? libraryPath : "";
    search.loaderMessage = g_loaderMessage;
    search.fileFound = !linuxos::LoaderFoundNoFile(search.loaderMessage);
    // This library's own file, and its handle, whose search list a dlopen from here uses.
    Dl_info self{};
    // The address of a function in this library leads dladdr to the file that contains it.
    if (::dladdr(reinterpret_cast<void*>(&InstallOs), &self) != 0 && self.dli_fname != nullptr) {
      search.ownFolder =
          std::filesystem::path(self.dli_fname).lexically_normal().parent_path().string();
    }
    // RTLD_NOLOAD loads nothing: it yields a handle only if the file is already loaded. The handle
    // still adds a reference, which the dlclose below gives back.
    void* handle =
        self.dli_fname != nullptr ? ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (handle == nullptr) handle = ::dlopen(nullptr, RTLD_LAZY);  // linked into the program
    if (handle != nullptr) {
      search.folders = linuxos::ReadableFolders(LoaderSearchList(handle), libraryPath);
      ::dlclose(handle);
    }
    return search;
  }

  bool OpenDriverDevice() override {
    return CanOpen(linuxos::DriverDevicePath(std::getenv("TARVIX_PORT_DRIVER")));
  }

  // Makes its own attempt to open the device, so the report shows the state now and not that of an
  // earlier OpenDriverDevice. If it opens, only device and user are filled in.
  DriverDeviceReport DescribeDriverDevice() override {
    DriverDeviceReport report;
    report.device = linuxos::DriverDevicePath(std::getenv("TARVIX_PORT_DRIVER"));
    report.user = UserName();
    const int fd = ::open(report.device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return report;
    }
    // Saved at once, because the calls that follow may overwrite errno.
    report.error = errno;
    struct stat st;
    // stat needs no right to the device itself, so the group can be named even when opening was
    // refused.
    if (::stat(report.device.c_str(), &st) == 0) report.group = GroupName(st.st_gid);
    report.fault = linuxos::ClassifyDeviceFault(report.error, ModuleLoaded());
    return report;
  }

  // Checks only that modprobe could be run: root rights first, then the program. No handle is
  // kept, so there is nothing to close.
  OsError OpenServiceManager() override {
    if (Sandboxed() || ::geteuid() != 0) return OsError::AccessDenied;
    if (::access(linuxos::kModprobePath, X_OK) != 0) return OsError::Other;
    return OsError::None;
  }

  // The service counts as existing if the module is loaded now or is listed for loading at boot.
  OsError OpenDriverService() override {
    if (Sandboxed()) return OsError::AccessDenied;
    if (ModuleLoaded()) return OsError::None;
    std::string conf;
    if (linuxos::ReadWholeFile(linuxos::kModulesLoadFile, &conf) &&
        linuxos::ListsModule(conf, linuxos::kDriverModule)) {
      return OsError::None;
    }
    return OsError::NoSuchService;
  }

  OsError StartDriverService() override {
    if (Sandboxed()) return OsError::AccessDenied;
    // Tested before modprobe runs, since modprobe also succeeds for a module that is already
    // loaded and the two cases could not be told apart.
    if (ModuleLoaded()) return OsError::AlreadyRunning;
    if (!RunModprobe()) return OsError::Other;
    // The device node appears once udev has seen the new port; give it up to two seconds,
    // as a service start waits for its driver.
    const std::string device = linuxos::DriverDevicePath(std::getenv("TARVIX_PORT_DRIVER"));
    // 40 rounds of 50 ms make the two seconds. Running out of time is not an error here: the
    // result is still None, and only OpenDriverDevice tells whether the device is usable.
    for (int i = 0; i < 40 && !CanOpen(device); ++i) {
      const timespec pause{0, 50 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    return OsError::None;
  }

  // Copies nothing: it answers whether the running kernel's folder, such as
  // /lib/modules/6.8.0-45-generic, lists the module.
  bool CopyDriverFile() override {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    return linuxos::KernelShipsModule(std::string("/lib/modules/") + u.release,
                                      linuxos::kDriverModule);
  }

  OsError CreateDriverService() override {
    if (Sandboxed()) return OsError::AccessDenied;
    return linuxos::CreateModulesLoadEntry(linuxos::kModulesLoadFile, linuxos::kDriverModule);
  }

  SystemVersion QuerySystemVersion() override {
    struct utsname u;
    if (::uname(&u) != 0) return SystemVersion{};
    return linuxos::VersionFromUname(u.sysname, u.release);
  }

  // The registered routine gets the text unchanged, CRLF included. The icon has no counterpart on
  // standard error and is dropped there.
  void ShowMessage(const char* text, const char* caption, int32_t icon) override {
    if (g_messageBoxRoutine != nullptr) {
      g_messageBoxRoutine(text, caption, icon);
      return;
    }
    // A terminal line per line of the text.
    std::string lines = text != nullptr ? text : "";
    // Erasing the '\r' moves the '\n' to position at, so the search goes on from there: "a\r\nb"
    // becomes "a\nb".
    for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) {
      lines.erase(at, 1);
    }
    std::fprintf(stderr, "%s: %s\n", caption, lines.c_str());
    std::fflush(stderr);
  }

  bool EnablePort(uint16_t port) override {
#if TARVIX_HAVE_PORT_IO
    if (Sandboxed()) return false;
    // Opens exactly one port to the process. The kernel grants this only with raw I/O rights,
    // normally root's.
    return ::ioperm(port, 1, 1) == 0;
#else
    (void)port;
    return false;
#endif
  }

  // Call only after EnablePort has accepted the port: on x86 an inb without permission ends the
  // process with a signal. Granted in in_process.cpp keeps this order.
  uint8_t InPort(uint16_t port) override {
#if TARVIX_HAVE_PORT_IO
    return ::inb(port);
#else
    (void)port;
    return 0xFF;
#endif
  }

  // Needs an accepted EnablePort just as InPort does. Note the order of arguments for outb: value
  // first, then port.
  void OutPort(uint16_t port, uint8_t value) override {
#if TARVIX_HAVE_PORT_IO
    ::outb(value, port);
#else
    (void)port;
    (void)value;
#endif
  }
};

// constinit has both set at compile time, so Os() already works when load-time code such as
// TarvixLibraryLoad runs, whatever the order of initialisation.
constinit LinuxOs g_linuxOs;
constinit OsServices* g_os = &g_linuxOs;

}  // namespace

OsServices& Os() {
  return *g_os;
}

// Replaces the services for the whole library; null brings back the Linux ones. The object stays
// the caller's and must live as long as it is installed.
void InstallOs(OsServices* os) {
  g_os = os != nullptr ? os : &g_linuxOs;
}

}  // namespace tarvix

// Null returns to standard error. The routine must stay callable until another one is set.
extern "C" void SetMessageBoxRoutine(TarvixMessageBoxRoutine routine) {
  tarvix::g_messageBoxRoutine = routine;
}
