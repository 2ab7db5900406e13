// The pure parts of the Linux OS services: device path, module loader arguments,
// modules-load.d and module lists, the version, and the message box routine; and the
// reports behind the messages (why the driver's device does not open, where the loader
// looked) against real temporary paths. Nothing here loads a module, writes /etc or asks
// for port rights.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os_linux.h"
#include "tarvix.h"
#include "tarvix_internal.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvix::linuxos;
using tarvix::OsError;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvix-os-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << text;
  }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& p) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(p.string(), &text));
  return text;
}

TEST(LinuxOs, DriverDevicePathFollowsTheEnvironment) {
  EXPECT_EQ(DriverDevicePath(nullptr), "/dev/parport0");
  EXPECT_EQ(DriverDevicePath(""), "/dev/parport0");
  EXPECT_EQ(DriverDevicePath("/tmp/sim/parport-sim"), "/tmp/sim/parport-sim");
}

TEST(LinuxOs, SandboxIsAnyNonEmptyValue) {
  EXPECT_FALSE(SandboxRequested(nullptr));
  EXPECT_FALSE(SandboxRequested(""));
  EXPECT_TRUE(SandboxRequested("1"));
  // The test environment itself is sandboxed, so no test can reach the system.
  EXPECT_TRUE(SandboxRequested(std::getenv("TARVIX_SANDBOX")));
}

TEST(LinuxOs, ModuleLoaderRunsWithFixedArgumentsAndNoShell) {
  const std::vector<std::string> args = ModprobeArguments();
  EXPECT_EQ(args, (std::vector<std::string>{"/sbin/modprobe", "ppdev"}));
  for (const std::string& a : args) {
    EXPECT_EQ(a.find_first_of(" ;|&$`'\"\\"), std::string::npos) << a;
  }
  EXPECT_EQ(ModprobeEnvironment(),
            (std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}

TEST(LinuxOs, ModulesLoadListing) {
  struct Case {
    const char* text;
    bool lists;
  };
  const Case cases[] = {
      {"ppdev\n", true},
      {"ppdev", true},
      {"  ppdev \t\r\n", true},
      {"lp\nppdev\nparport_pc\n", true},
      {"# ppdev\n", false},
      {"; ppdev\n", false},
      {"ppdevx\n", false},
      {"xppdev\n", false},
      {"", false},
      {"lp parport ppdev\n", false},  // one name per line
  };
  for (const Case& c : cases) EXPECT_EQ(ListsModule(c.text, "ppdev"), c.lists) << c.text;
}

TEST(LinuxOs, KernelShipsModuleReadsDepAndBuiltinLists) {
  struct Case {
    const char* dep;
    const char* builtin;
    bool ships;
  };
  const Case cases[] = {
      {"kernel/drivers/char/ppdev.ko: kernel/drivers/parport/parport.ko\n", nullptr, true},
      {"kernel/drivers/char/ppdev.ko.xz: kernel/drivers/parport/parport.ko.xz\n", nullptr, true},
      {"kernel/drivers/char/ppdev.ko.zst:\n", nullptr, true},
      {"kernel/drivers/parport/parport.ko:\n", "kernel/drivers/char/ppdev.ko\n", true},
      {"kernel/drivers/parport/parport.ko: kernel/drivers/char/ppdev.ko\n", nullptr, false},
      {"kernel/drivers/char/ppdevx.ko:\n", nullptr, false},
      {"kernel/drivers/char/ppdev.kox:\n", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.dep) dir.Write("modules.dep", c.dep);
    if (c.builtin) dir.Write("modules.builtin", c.builtin);
    EXPECT_EQ(KernelShipsModule(dir.path().string(), "ppdev"), c.ships)
        << (c.dep ? c.dep : "") << (c.builtin ? c.builtin : "");
  }
}

TEST(LinuxOs, CreatingTheBootEntry) {
  TempDir dir;
  const fs::path conf = dir.path() / "modules-load.d" / "ppdev.conf";
  EXPECT_EQ(CreateModulesLoadEntry(conf.string(), "ppdev"), OsError::None);
  EXPECT_TRUE(ListsModule(ReadFile(conf), "ppdev"));
  EXPECT_FALSE(fs::exists(conf.string() + ".tmp"));
  // Once there, the service exists.
  EXPECT_EQ(CreateModulesLoadEntry(conf.string(), "ppdev"), OsError::ServiceExists);
  // A file of that name that lists other modules keeps them, and gains the module.
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"# nothing\n", "# nothing\nppdev\n"},
      {"lp\nparport_pc", "lp\nparport_pc\nppdev\n"},
      {"", "ppdev\n"},
  };
  for (const Case& c : cases) {
    dir.Write("modules-load.d/ppdev.conf", c.before);
    EXPECT_EQ(CreateModulesLoadEntry(conf.string(), "ppdev"), OsError::None) << c.before;
    EXPECT_EQ(ReadFile(conf), c.after);
  }
}

TEST(LinuxOs, BootEntryThatCannotBeWrittenIsAnOtherError) {
  TempDir dir;
  dir.Write("blocker", "a file where a folder is needed\n");
  EXPECT_EQ(CreateModulesLoadEntry((dir.path() / "blocker" / "ppdev.conf").string(), "ppdev"),
            OsError::Other);
}

TEST(LinuxOs, VersionFromUname) {
  tarvix::SystemVersion v = VersionFromUname("Linux", "6.1.0-18-amd64");
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.platform, tarvix::SystemPlatform::Linux);
  EXPECT_EQ(v.major, 6u);
  EXPECT_EQ(v.minor, 1u);
  EXPECT_EQ(tarvix::ClassifySystem(v), 7);
  v = VersionFromUname("FreeBSD", "14.0-RELEASE");
  EXPECT_EQ(tarvix::ClassifySystem(v), -1);
  EXPECT_FALSE(VersionFromUname(nullptr, nullptr).valid);
}

struct Shown {
  std::string text, caption;
  int32_t icon = -1;
  int calls = 0;
};
Shown g_shown;
void RecordBox(const char* text, const char* caption, int32_t icon) {
  g_shown.text = text;
  g_shown.caption = caption;
  g_shown.icon = icon;
  ++g_shown.calls;
}

TEST(LinuxOs, MessageBoxThroughTheRegisteredRoutineElseStandardError) {
  tarvix::InstallOs(nullptr);  // the Linux services; showing a message is harmless
  SetMessageBoxRoutine(RecordBox);
  tarvix::ShowError("Driver Name is invalid.", "Open Server Error!");
  EXPECT_EQ(g_shown.calls, 1);
  EXPECT_EQ(g_shown.text, "Driver Name is invalid.");
  EXPECT_EQ(g_shown.caption, "Open Server Error!");
  EXPECT_EQ(g_shown.icon, TARVIX_ICON_ERROR);

  SetMessageBoxRoutine(nullptr);
  ::testing::internal::CaptureStderr();
  tarvix::ShowError("Alread running!", "Start Server Error!");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_shown.calls, 1);
  EXPECT_NE(err.find("Start Server Error!"), std::string::npos);
  EXPECT_NE(err.find("Alread running!"), std::string::npos);
}

TEST(LinuxOs, DeviceFaultFromTheOpenError) {
  struct Case {
    int error;
    bool moduleLoaded;
    tarvix::DeviceFault fault;
  };
  using F = tarvix::DeviceFault;
  const Case cases[] = {
      {0, false, F::None},
      {ENOENT, false, F::ModuleNotLoaded},
      {ENOENT, true, F::DeviceMissing},
      {ENODEV, false, F::ModuleNotLoaded},
      {ENXIO, true, F::DeviceMissing},
      {EACCES, true, F::PermissionDenied},
      {EPERM, false, F::PermissionDenied},
      {EIO, true, F::Other},
      {EBUSY, true, F::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDeviceFault(c.error, c.moduleLoaded), c.fault)
        << c.error << " " << c.moduleLoaded;
  }
}

TEST(LinuxOs, LoaderMessagesThatMeanNoFile) {
  EXPECT_TRUE(LoaderFoundNoFile(""));
  EXPECT_TRUE(LoaderFoundNoFile(
      "libEasyUSB.so: cannot open shared object file: No such file or directory"));
  EXPECT_FALSE(LoaderFoundNoFile("/opt/v/libEasyUSB.so: wrong ELF class: ELFCLASS32"));
  EXPECT_FALSE(LoaderFoundNoFile("/opt/v/libEasyUSB.so: invalid ELF header"));
}

TEST(LinuxOs, SearchFoldersAsTheUserReadsThem) {
  const std::vector<std::string> loader = {"/opt/vendor/lib/",
                                           "/usr/bin/../lib/x86_64-linux-gnu/burnix/vendor",
                                           "/usr/bin/../lib/x86_64-linux-gnu/burnix",
                                           "/lib/x86_64-linux-gnu",
                                           "/lib/",
                                           "/lib",
                                           "",
                                           "/usr/lib"};
  EXPECT_EQ(ReadableFolders(loader, "/opt/vendor/lib::/nowhere"),
            (std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/burnix/vendor",
                                      "/usr/lib/x86_64-linux-gnu/burnix", "/lib/x86_64-linux-gnu",
                                      "/lib", "/usr/lib"}));
  EXPECT_EQ(ReadableFolders({"/a/./b/", "/c"}, nullptr), (std::vector<std::string>{"/a/b", "/c"}));
}

// The Linux services' own report of a failed load: the library's name and the loader's
// words, the folders without those of LD_LIBRARY_PATH (the tests set it), and the folder
// of the code that asked (here the test program, which links the library's objects).
TEST(LinuxOs, LibrarySearchOfARealFailedLoad) {
  tarvix::InstallOs(nullptr);
  tarvix::OsServices& os = tarvix::Os();
  ASSERT_EQ(os.OpenLibrary("libBurnixNoSuchLibrary.so"), nullptr);
  tarvix::LibrarySearch search = os.DescribeLibrarySearch();
  EXPECT_FALSE(search.fileFound);
  EXPECT_NE(search.loaderMessage.find("libBurnixNoSuchLibrary.so"), std::string::npos);
  const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
  ASSERT_NE(libraryPath, nullptr);
  EXPECT_TRUE(search.libraryPathSet);
  EXPECT_EQ(search.libraryPath, libraryPath);
  EXPECT_EQ(search.ownFolder, fs::read_symlink("/proc/self/exe").parent_path().string());
  ASSERT_FALSE(search.folders.empty());
  for (const std::string& folder : search.folders) {
    EXPECT_EQ(std::string(libraryPath).find(folder + ":"), std::string::npos) << folder;
  }
  EXPECT_NE(std::find(search.folders.begin(), search.folders.end(), "/usr/lib"),
            search.folders.end());

  // A file that is there but is no library: found, and the loader says why it failed.
  TempDir dir;
  dir.Write("libjunk.so", "not an ELF file");
  ASSERT_EQ(os.OpenLibrary((dir.path() / "libjunk.so").c_str()), nullptr);
  search = os.DescribeLibrarySearch();
  EXPECT_TRUE(search.fileFound) << search.loaderMessage;
  EXPECT_NE(search.loaderMessage.find("libjunk.so"), std::string::npos);
}

// DescribeDriverDevice on the Linux services, in a child process that may drop its
// privileges (tests run as root in CI, and root opens any file): the report as text.
std::string DeviceReportInChild(const std::string& device, bool asNobody) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (asNobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    ::setenv("TARVIX_PORT_DRIVER", device.c_str(), 1);
    tarvix::InstallOs(nullptr);
    const tarvix::DriverDeviceReport r = tarvix::Os().DescribeDriverDevice();
    const std::string text = std::to_string(static_cast<int>(r.fault)) + " " + r.device + " " +
                             r.group + " " + std::to_string(r.error);
    const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

TEST(LinuxOs, DriverDeviceReportForRealPaths) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // an ordinary user may look inside
  dir.Write("parport-open", "");
  dir.Write("parport-shut", "");
  const fs::path shut = dir.path() / "parport-shut";
  // Readable by its owner only; an ordinary user (nobody, or the tester without root)
  // is refused.
  ASSERT_EQ(::chmod(shut.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
  struct stat st;
  ASSERT_EQ(::stat(shut.c_str(), &st), 0);
  const std::string owner = [&] {
    const struct group* g = ::getgrgid(st.st_gid);
    return g != nullptr ? std::string(g->gr_name) : std::to_string(st.st_gid);
  }();
  const bool moduleLoaded = fs::is_directory("/sys/module/ppdev");
  const fs::path absent = dir.path() / "parport-absent";
  using F = tarvix::DeviceFault;
  auto line = [](F fault, const fs::path& path, const std::string& group, int error) {
    return std::to_string(static_cast<int>(fault)) + " " + path.string() + " " + group + " " +
           std::to_string(error);
  };
  EXPECT_EQ(DeviceReportInChild((dir.path() / "parport-open").string(), true),
            line(F::None, dir.path() / "parport-open", "", 0));
  EXPECT_EQ(DeviceReportInChild(absent.string(), true),
            line(moduleLoaded ? F::DeviceMissing : F::ModuleNotLoaded, absent, "", ENOENT));
  EXPECT_EQ(DeviceReportInChild(shut.string(), true),
            line(F::PermissionDenied, shut, owner, EACCES));
}

}  // namespace
