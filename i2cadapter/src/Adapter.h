// The adapter of one process: the script interpreter on the kernel I2C adapter, with the
// system's Os. WriteData and ReadData are its two entries.
#pragma once

#include <cstdint>

#include "I2cBus.h"
#include "Os.h"
#include "usbscript/Interpreter.h"

namespace i2cadapter {

class Adapter {
 public:
  // The bus sends a transaction still open and closes the device when it goes.
  explicit Adapter(Os& os) : bus_(os), interpreter_(bus_) {}

  int32_t WriteData(const uint8_t* packet) { return interpreter_.Write(packet); }
  int32_t ReadData(uint8_t* answer, int32_t length) { return interpreter_.Read(answer, length); }

  I2cBus& bus() { return bus_; }

 private:
  I2cBus bus_;
  usbscript::Interpreter interpreter_;
};

}  // namespace i2cadapter
