// The adapter of one process: the script interpreter on the adapter's bus, with the
// system's Os. WriteData and ReadData are its two entries; SetClockCount takes the port
// library's clock count for the buses that have a clock to set.
#pragma once

#include <cstdint>

#include "Ch341Bus.h"
#include "DeviceChoice.h"
#include "I2cBus.h"
#include "Os.h"
#include "usbscript/Interpreter.h"

namespace i2cadapter {

// The bus of the device that the choice names: a kernel I2C adapter (/dev/i2c-N) or a
// CH341A (ch341:BUS-ADDRESS). The choice is made at the first packet and again at an
// adapter check while no device is open, so an adapter plugged in between runs is found.
class AdapterBus : public usbscript::Bus {
 public:
  explicit AdapterBus(Os& os) : os_(os), i2c_(os), ch341_(os) {}

  bool Prepare(const usbscript::PacketKind& kind) override {
    if (!active_ || (kind.adapterCheck && !i2c_.IsOpen() && !ch341_.IsOpen())) Choose();
    return active_->Prepare(kind);
  }
  void Start() override { active_->Start(); }
  void Stop() override { active_->Stop(); }
  void Write(uint8_t value) override { active_->Write(value); }
  void Read(uint8_t* into, bool ack) override { active_->Read(into, ack); }
  usbscript::PacketResult EndPacket() override { return active_->EndPacket(); }

  I2cBus& i2c() { return i2c_; }
  Ch341Bus& ch341() { return ch341_; }

 private:
  void Choose() {
    const DeviceChoice choice = ChooseDevice(os_);
    if (IsCh341Name(choice.device)) {
      ch341_.Use(choice.device);
      active_ = &ch341_;
    } else {
      // The kernel adapter's bus makes the same choice itself, and says why when there
      // is none.
      active_ = &i2c_;
    }
  }

  Os& os_;
  I2cBus i2c_;
  Ch341Bus ch341_;
  usbscript::Bus* active_ = nullptr;
};

class Adapter {
 public:
  // The buses send what is still open and give their devices back when they go.
  explicit Adapter(Os& os) : bus_(os), interpreter_(bus_) {}

  int32_t WriteData(const uint8_t* packet) { return interpreter_.Write(packet); }
  int32_t ReadData(uint8_t* answer, int32_t length) { return interpreter_.Read(answer, length); }
  void SetClockCount(uint16_t count) { bus_.ch341().SetClockCount(count); }

  I2cBus& bus() { return bus_.i2c(); }
  Ch341Bus& ch341() { return bus_.ch341(); }

 private:
  AdapterBus bus_;
  usbscript::Interpreter interpreter_;
};

}  // namespace i2cadapter
