#include "LinuxOs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace i2cadapter {
namespace {

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}

}  // namespace

std::string LinuxOs::Env(const char* name) const {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> LinuxOs::ListDirectory(const std::string& path) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::optional<std::string> LinuxOs::ReadFile(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return std::nullopt;
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 4096)
    text.append(buffer, n);
  std::fclose(f);
  return text;
}

std::string LinuxOs::ResolvePath(const std::string& path) const {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? resolved : "";
}

int LinuxOs::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}

void LinuxOs::Close(int fd) {
  if (fd >= 0) ::close(fd);
}

int LinuxOs::Functionality(int fd, unsigned long* funcs) {
  const int r = Ioctl(fd, I2C_FUNCS, funcs);
  return r < 0 ? r : 0;
}

int LinuxOs::Transfer(int fd, i2c_msg* msgs, uint32_t count) {
  i2c_rdwr_ioctl_data data{msgs, count};
  return Ioctl(fd, I2C_RDWR, &data);
}

LinuxOs::~LinuxOs() {
  usb_.reset();
  if (usbLibrary_) ::dlclose(usbLibrary_);
}

const Libusb* LinuxOs::Usb() const {
  if (!usbTried_) {
    usbTried_ = true;
    // Through the loader's usual search: LD_LIBRARY_PATH, then the system's libraries.
    usbLibrary_ = ::dlopen(kLibusbFile, RTLD_NOW | RTLD_LOCAL);
    auto calls = std::make_unique<Libusb>();
    if (usbLibrary_ && FindLibusbCalls(usbLibrary_, *calls)) {
      usb_ = std::move(calls);
    } else if (usbLibrary_) {
      ::dlclose(usbLibrary_);
      usbLibrary_ = nullptr;
    }
  }
  return usb_.get();
}

void LinuxOs::Say(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace i2cadapter
