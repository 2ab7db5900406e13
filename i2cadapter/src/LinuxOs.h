// The Linux system under the I2C adapter library: getenv, /sys read as files, the
// /dev/i2c-N ioctls, standard error.
#pragma once

#include "Os.h"

namespace i2cadapter {

class LinuxOs : public Os {
 public:
  std::string Env(const char* name) const override;
  std::vector<std::string> ListDirectory(const std::string& path) const override;
  std::optional<std::string> ReadFile(const std::string& path) const override;
  std::string ResolvePath(const std::string& path) const override;
  int Open(const std::string& path) override;
  void Close(int fd) override;
  int Functionality(int fd, unsigned long* funcs) override;
  int Transfer(int fd, i2c_msg* msgs, uint32_t count) override;
  void Say(const std::string& text) override;
};

}  // namespace i2cadapter
