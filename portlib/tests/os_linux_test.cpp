// The pure parts of the Linux OS services: device path, module loader arguments,
// modules-load.d and module lists, the version, and the message box routine. Nothing
// here loads a module, writes /etc or asks for port rights.
#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
