/*
 * Answers the library's system calls from a directory tree and a simulated bus. Paths get the root
 * put in front, and a transfer becomes start, byte and stop calls on the bus model. The fault
 * settings are read anew at each call, so a test can change them between calls. Descriptors are
 * ignored once handed out: all open devices share one set of faults, one bus and one transfer
 * count.
 */
#include "FakeOs.h"

#include <dlfcn.h>
#include <linux/i2c-dev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "burnix_sim.h"

namespace i2cadapter {
namespace {

namespace fs = std::filesystem;

// Resolves symbolic links and dots. fs::canonical needs the path to exist; with the error code it
// does not throw, and a failure comes back as an empty string.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  return ec ? std::string() : p.string();
}

}  // namespace

FakeOs::FakeOs(std::string root) : root_(Canonical(root)) {
  // A root that does not exist is kept as given, so lookups under it simply find nothing.
  if (root_.empty()) root_ = root;
  // The bus model comes first, so that it is still there when a library that holds this
  // fake sends its last transaction at unload.
  bsim_faults();
}

std::string FakeOs::Real(const std::string& path) const {
  // Plain joining is needed: with the path operator /, an absolute right side would replace the
  // root. The path must therefore begin with a slash.
  return root_ + path;
}

std::string FakeOs::Env(const char* name) const {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::vector<std::string> FakeOs::ListDirectory(const std::string& path) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be read gives an empty list. The order of entries is unspecified, so
  // callers that need one must sort.
  for (fs::directory_iterator it(Real(path), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

std::optional<std::string> FakeOs::ReadFile(const std::string& path) const {
  std::ifstream in(Real(path));
  // Null means the file could not be opened; an empty file gives an empty string instead.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FakeOs::ResolvePath(const std::string& path) const {
  const std::string real = Canonical(Real(path));
  // With root /tmp/t, a link that leads to /tmp/t/sys/devices/x comes back as /sys/devices/x. A
  // missing path is empty after Canonical, hence shorter than the root, and gives "". The
  // comparison works because the constructor resolved the root the same way.
  if (real.size() < root_.size() || real.compare(0, root_.size(), root_) != 0) return "";
  return real.substr(root_.size());
}

int FakeOs::Open(const std::string& path) {
  std::error_code ec;
  if (path.empty() || path[0] != '/' || !fs::exists(Real(path), ec) || device.unplugged)
    return -ENOENT;
  if (device.denied) return -EACCES;
  // Only successful opens are counted; the refusals above leave both counters alone.
  ++opens;
  ++openNow;
  return nextFd_++;
}

void FakeOs::Close(int /*fd*/) {
  --openNow;
}

int FakeOs::Functionality(int /*fd*/, unsigned long* funcs) {
  if (device.unplugged) return -ENODEV;
  *funcs = device.funcs;
  return 0;
}

int FakeOs::Transfer(int /*fd*/, i2c_msg* msgs, uint32_t count) {
  if (count == 0 || count > I2C_RDWR_IOCTL_MAX_MSGS) return -EINVAL;
  if (device.unplugged) return -ENODEV;
  // Recorded before the fault checks, so a transfer refused below still counts. Numbering starts
  // at 1: with failFrom 3, two transfers can pass, and the third and all later ones fail.
  transfers.push_back(count);
  const uint32_t n = static_cast<uint32_t>(transfers.size());
  // Tested before failFrom, so ENODEV wins when both apply.
  if (device.goneFrom && n >= device.goneFrom) return -ENODEV;
  if (device.failFrom && n >= device.failFrom) return -EIO;
  // The adapter's limits are checked before anything goes on the bus.
  for (uint32_t i = 0; i < count; ++i) {
    if (device.maxLength && msgs[i].len > device.maxLength) return -EOPNOTSUPP;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const i2c_msg& m = msgs[i];
    const bool read = (m.flags & I2C_M_RD) != 0;
    bsim_bus_start();
    // The 7-bit address sits above the read bit: address 0x50 goes out as 0xA0 for a write and
    // 0xA1 for a read.
    if (!bsim_bus_write(static_cast<uint8_t>((m.addr << 1) | (read ? 1 : 0)))) {
      bsim_bus_stop();
      return -ENXIO;
    }
    // A message of length 0 skips this loop, so only its address is put on the bus.
    for (uint16_t k = 0; k < m.len; ++k) {
      if (read) {
        m.buf[k] = bsim_bus_read(k + 1 < m.len);  // every byte acknowledged but the last
      } else if (!bsim_bus_write(m.buf[k])) {
        bsim_bus_stop();
        return -EREMOTEIO;
      }
    }
  }
  bsim_bus_stop();
  // Success is the number of messages, as the kernel's I2C_RDWR call returns it.
  return static_cast<int>(count);
}

void FakeOs::Say(const std::string& text) {
  said.push_back(text);
  if (echo) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

const Libusb* FakeOs::Usb() const {
  // Loading waits for the first call that finds a file name, and is tried once: the flag is set
  // before the load, so a failure is not repeated. While the name is empty the flag stays clear,
  // and a name set later still works.
  if (!usbTried_ && !libusbFile.empty()) {
    usbTried_ = true;
    // The stand-in stays loaded for the life of the process (it is built so).
    void* library = ::dlopen(libusbFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "fake I2C: cannot load the stand-in libusb: %s\n", ::dlerror());
    } else if (!FindLibusbCalls(library, usb_)) {
      std::fprintf(stderr, "fake I2C: %s lacks libusb calls\n", libusbFile.c_str());
    }
  }
  return usb_.init ? &usb_ : nullptr;
}

FakeOs FakeOsFromEnvironment() {
  const char* root = std::getenv("BURNIX_FAKE_I2C_ROOT");
  // An empty root must not get through: Real would then return paths of the machine itself.
  FakeOs os(root && *root ? root : "/nonexistent-burnix-fake-root");
  os.echo = true;
  os.libusbFile = FAKE_LIBUSB_FILE;
  if (const char* device = std::getenv("BURNIX_I2C_DEVICE")) os.env["BURNIX_I2C_DEVICE"] = device;
  const char* faults = std::getenv("BURNIX_FAKE_I2C_FAULTS");
  std::stringstream list(faults ? faults : "");
  for (std::string item; std::getline(list, item, ',');) {
    const size_t eq = item.find('=');
    // Without "=" the whole item is the key and the value is 0. "max-len=32" splits into max-len
    // and 32; base 0 in strtoul also accepts 0x20.
    const std::string key = item.substr(0, eq);
    const uint32_t value =
        eq == std::string::npos
            ? 0
            : static_cast<uint32_t>(std::strtoul(item.c_str() + eq + 1, nullptr, 0));
    if (key == "denied") {
      os.device.denied = true;
    } else if (key == "no-i2c") {
      // Leaves out I2C_FUNC_I2C, so the adapter reports SMBus byte and word calls but no plain I2C
      // transfers.
      os.device.funcs = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;
    } else if (key == "max-len") {
      os.device.maxLength = value;
    } else if (key == "fail-from") {
      os.device.failFrom = value;
    } else if (key == "gone-from") {
      os.device.goneFrom = value;
    } else if (!key.empty()) {
      // An unknown key is reported and the rest of the list still applies; empty items are skipped
      // silently.
      std::fprintf(stderr, "fake I2C: fault \"%s\" is not understood\n", item.c_str());
    }
  }
  return os;
}

}  // namespace i2cadapter
