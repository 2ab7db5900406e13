// The Linux system under the I2C adapter library: getenv, /sys read as files, the
// /dev/i2c-N ioctls, standard error, and libusb-1.0 through the dynamic loader.
#pragma once

#include <memory>

#include "Libusb.h"
#include "Os.h"

namespace i2cadapter {

class LinuxOs : public Os {
 public:
  LinuxOs() = default;
  ~LinuxOs() override;
  LinuxOs(const LinuxOs&) = delete;
  LinuxOs& operator=(const LinuxOs&) = delete;

  std::string Env(const char* name) const override;
  std::vector<std::string> ListDirectory(const std::string& path) const override;
  std::optional<std::string> ReadFile(const std::string& path) const override;
  std::string ResolvePath(const std::string& path) const override;
  int Open(const std::string& path) override;
  void Close(int fd) override;
  int Functionality(int fd, unsigned long* funcs) override;
  int Transfer(int fd, i2c_msg* msgs, uint32_t count) override;
  void Say(const std::string& text) override;
  const Libusb* Usb() const override;

 private:
  mutable bool usbTried_ = false;
  mutable void* usbLibrary_ = nullptr;
  mutable std::unique_ptr<Libusb> usb_;
};

}  // namespace i2cadapter
