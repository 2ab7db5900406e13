// A fake system for the I2C adapter library's tests. A directory tree stands for "/":
// /sys is read from it, and a device file exists when the tree holds a file of its
// name (root/dev/i2c-7 for /dev/i2c-7). An open device carries its transfers on the
// simulated bus (burnix_sim.h), as a kernel I2C adapter does: a start, each message's
// address byte and bytes with a repeated start between messages, one stop; a missing
// acknowledge ends the transfer with a stop (ENXIO on the address, EREMOTEIO on a data
// byte). Faults make a device refuse what a real one may refuse. libusb is the tests'
// stand-in (fake_libusb.h), loaded by its path when libusbFile names it, else there is
// none: a fake never reaches the machine's own USB.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Libusb.h"
#include "Os.h"

namespace i2cadapter {

struct FakeDevice {
  bool denied = false;                 // open fails with EACCES
  unsigned long funcs = I2C_FUNC_I2C;  // the functionality bits
  uint32_t maxLength = 0;              // > 0: longer messages are refused (EOPNOTSUPP)
  uint32_t failFrom = 0;               // > 0: this transfer and all after fail (EIO)
  uint32_t goneFrom = 0;               // > 0: from this transfer on the device is gone
  bool unplugged = false;              // gone: no file, every call on it fails (ENODEV)
};

class FakeOs : public Os {
 public:
  // root: the directory that stands for "/".
  explicit FakeOs(std::string root);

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

  // Settings and what happened.
  std::string libusbFile;                  // the stand-in libusb to load; empty = none
  std::map<std::string, std::string> env;  // the environment (Env reads only this)
  FakeDevice device;                       // how every device behaves
  bool echo = false;                       // Say also writes to standard error
  std::vector<std::string> said;           // every message
  std::vector<uint32_t> transfers;         // messages per transfer, in order
  int opens = 0;
  int openNow = 0;  // devices open at the moment

 private:
  std::string Real(const std::string& path) const;

  std::string root_;
  int nextFd_ = 100;
  mutable bool usbTried_ = false;
  mutable Libusb usb_;
};

// The fake the tests' copy of the library runs on, set up from the environment:
// BURNIX_FAKE_I2C_ROOT the directory that stands for "/", BURNIX_FAKE_I2C_FAULTS a comma
// list of denied, no-i2c, max-len=N, fail-from=N, gone-from=N. BURNIX_I2C_DEVICE is taken
// from the environment; messages go to standard error; libusb is the tests' stand-in
// (configured by its own variables, fake_libusb.h).
FakeOs FakeOsFromEnvironment();

}  // namespace i2cadapter
