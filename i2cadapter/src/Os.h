// What the I2C adapter library needs of the system, behind one small interface: the
// environment, the kernel's list of I2C adapters under /sys, the adapter's device (open,
// functionality, transfers), and libusb for the CH341A. LinuxOs is the real one; the tests
// put a fake device on the simulated bus, fake /sys trees and a stand-in libusb in its
// place.
#pragma once

#include <linux/i2c.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace i2cadapter {

struct Libusb;

class Os {
 public:
  virtual ~Os() = default;

  // An environment variable; empty when unset or empty.
  virtual std::string Env(const char* name) const = 0;
  // The entry names of a directory (not "." and ".."), in no particular order; empty when
  // it cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& path) const = 0;
  // A small text file's contents; nothing when it cannot be read.
  virtual std::optional<std::string> ReadFile(const std::string& path) const = 0;
  // The path with every symbolic link resolved; empty when it does not resolve.
  virtual std::string ResolvePath(const std::string& path) const = 0;

  // Opens a device for reading and writing: the descriptor, or -errno.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  // The adapter's functionality bits (I2C_FUNCS): 0, or -errno.
  virtual int Functionality(int fd, unsigned long* funcs) = 0;
  // One combined transfer (I2C_RDWR): a start, the messages with a repeated start
  // between them, one stop. The number of messages done, or -errno.
  virtual int Transfer(int fd, i2c_msg* msgs, uint32_t count) = 0;

  // A message for the person running the program (the library has no window): standard
  // error. The library's code says nothing through it directly; it tells (Tell, below).
  virtual void Say(const std::string& text) = 0;

  // libusb-1.0's calls, loaded when first asked for; null when no usable libusb can be
  // loaded (then no CH341A is found, and the kernel adapters work as ever).
  virtual const Libusb* Usb() const { return nullptr; }

  // Every message of the library goes out through Tell: it is said (Say) and handed to
  // the program's routine, when the program gave one (SetAdapterMessageRoutine), so that
  // it reaches the program's message log as well.
  using MessageRoutine = void (*)(const char* text);
  void Tell(const std::string& text) {
    Say(text);
    if (programRoutine_ != nullptr) programRoutine_(text.c_str());
  }
  void SetProgramRoutine(MessageRoutine routine) { programRoutine_ = routine; }

 private:
  MessageRoutine programRoutine_ = nullptr;
};

// The system's Os for the library of this process: LinuxOs in the shipped library, the
// fake in the tests' copy of it.
Os& ProcessOs();

}  // namespace i2cadapter
