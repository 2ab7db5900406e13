// A directory tree that stands for "/" in the I2C adapter library's tests: the kernel's
// adapter list under sys/class/i2c-dev with each adapter's name and device link, and the
// device files under dev/.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace i2cadapter::testing {

class FakeTree {
 public:
  FakeTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "burnix-i2c-root-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "sys/class/i2c-dev");
    std::filesystem::create_directories(root_ / "dev");
  }
  ~FakeTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeTree(const FakeTree&) = delete;
  FakeTree& operator=(const FakeTree&) = delete;

  // Adapter i2c-N named `name`: its device below a USB device (onUsb) or a PCI one, its
  // entry in the class list with the device link, and /dev/i2c-N.
  void Adapter(int number, const std::string& name, bool onUsb) const {
    namespace fs = std::filesystem;
    const std::string entry = "i2c-" + std::to_string(number);
    const fs::path device =
        root_ / (onUsb ? "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + entry
                       : "sys/devices/pci0000:00/0000:00:02.0/" + entry);
    fs::create_directories(device);
    const fs::path listed = root_ / "sys/class/i2c-dev" / entry;
    fs::create_directories(listed);
    std::ofstream(listed / "name") << name << "\n";
    fs::create_symlink(device, listed / "device");
    DeviceFile("/dev/" + entry);
  }
  // A device file without an adapter entry (or one whose entry is gone).
  void DeviceFile(const std::string& path) const { std::ofstream(root_.string() + path); }
  void RemoveDeviceFile(const std::string& path) const {
    std::filesystem::remove(root_.string() + path);
  }

  std::string root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

}  // namespace i2cadapter::testing
