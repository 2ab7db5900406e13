#include "lpt.h"

#include <ctime>

namespace bsim {

void ParallelPort::configure(int wiring, uint16_t base, const uint32_t* faults) {
  closeVcd();
  wiring_ = wiring;
  base_ = base;
  faults_ = faults;
  // At power-on the data latch holds 0xFF (both wirings: SCL low, SDA pulled low) and
  // the control register 0x00.
  data_ = 0xFF;
  control_ = 0;
  accesses_ = 0;
  scl_ = sclFromRegisters() && !sclHeld();
  masterLow_ = sdaLowFromRegisters();
  deviceLow_ = false;
  phase_ = Phase::Idle;
  bits_ = 0;
  linked_ = true;
}

bool ParallelPort::linked() {
  const bool now = connected();
  if (now && !linked_) {
    // The adapter is back (a cable plugged in again): the lines are what the registers
    // say, a device that was driving SDA has let go, and a transaction the devices had
    // open ends as by a stop condition.
    scl_ = sclFromRegisters() && !sclHeld();
    masterLow_ = sdaLowFromRegisters();
    deviceLow_ = false;
    phase_ = Phase::Idle;
    bits_ = 0;
    if (bus_.open()) bus_.stop();
  }
  linked_ = now;
  return now;
}

bool ParallelPort::sclFromRegisters() const {
  if (wiring_ == BSIM_WIRING_SMART) return (control_ & 0x08) != 0;  // 1 = high
  return (data_ & 0x01) == 0;                                       // 0 = high
}

bool ParallelPort::sdaLowFromRegisters() const {
  if (wiring_ == BSIM_WIRING_SMART) return (data_ & 0x80) != 0;  // 1 = pulled low
  return (data_ & 0x02) != 0;                                    // 1 = pulled low
}

uint8_t ParallelPort::read(uint16_t port) {
  ++accesses_;
  substep_ = 0;
  if (port == base_) return data_;
  if (port == base_ + 2) return control_;
  if (port != base_ + 1) return 0xFF;
  const bool up = linked();
  // Status register: SDA in on bit 7. The smart adapter also shows its presence
  // signature, bits 5 and 3 set and bit 6 clear; bits 0..2 are not connected.
  if (wiring_ == BSIM_WIRING_SMART) {
    if (!up) return 0x87;  // nothing drives bits 3..6: no signature
    return static_cast<uint8_t>((sda() ? 0x80 : 0x00) | 0x28 | 0x07);
  }
  if (!up) return 0x07;  // SDA reads high
  return static_cast<uint8_t>((sda() ? 0x00 : 0x80) | 0x07);
}

void ParallelPort::write(uint16_t port, uint8_t value) {
  ++accesses_;
  substep_ = 0;
  if (port == base_)
    data_ = value;
  else if (port == base_ + 2)
    control_ = value;
  else
    return;
  if (!linked()) return;
  const bool scl = sclFromRegisters() && !sclHeld();
  const bool low = sdaLowFromRegisters();
  // When one write moves both lines (the plain wiring has both in the data register),
  // the data line changes while the clock is low: after a falling clock, before a
  // rising one.
  if (scl == scl_) {
    setMasterSda(low);
  } else if (!scl) {
    setScl(false);
    setMasterSda(low);
  } else {
    setMasterSda(low);
    setScl(true);
  }
}

void ParallelPort::setMasterSda(bool low) {
  if (low == masterLow_) return;
  const bool before = sda();
  masterLow_ = low;
  const bool after = sda();
  trace();
  if (!scl_ || before == after) return;
  // SDA moved while SCL is high: a start (falling) or stop (rising) condition.
  deviceLow_ = false;
  if (!after) {
    bus_.start();
    phase_ = Phase::Receive;
    bits_ = 0;
    shift_ = 0;
  } else {
    bus_.stop();
    phase_ = Phase::Idle;
  }
  trace();
}

void ParallelPort::setScl(bool high) {
  scl_ = high;
  trace();
  if (high)
    onRise();
  else
    onFall();
  trace();
}

void ParallelPort::onRise() {
  switch (phase_) {
    case Phase::Receive:
      if (bits_ < 8) {
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda() ? 1 : 0));
        ++bits_;
      }
      break;
    case Phase::Send:
      ++bits_;  // the master samples the bit the device drives
      break;
    case Phase::AckIn:
      ackSample_ = !sda();
      break;
    case Phase::AckOut:
    case Phase::Idle:
      break;
  }
}

void ParallelPort::onFall() {
  switch (phase_) {
    case Phase::Receive:
      if (bits_ == 8) {
        // A whole byte: the addressed device acknowledges it by pulling SDA low for
        // the ninth clock.
        deviceLow_ = bus_.write(shift_);
        phase_ = Phase::AckOut;
      }
      break;
    case Phase::AckOut:
      deviceLow_ = false;
      bits_ = 0;
      shift_ = 0;
      if (bus_.reading()) {
        sending_ = bus_.read();
        deviceLow_ = (sending_ & 0x80) == 0;
        phase_ = Phase::Send;
      } else {
        phase_ = Phase::Receive;
      }
      break;
    case Phase::Send:
      if (bits_ < 8) {
        deviceLow_ = ((sending_ << bits_) & 0x80) == 0;
      } else {
        deviceLow_ = false;  // release for the master's acknowledge
        phase_ = Phase::AckIn;
      }
      break;
    case Phase::AckIn:
      bus_.readAck(ackSample_);
      bits_ = 0;
      if (ackSample_) {
        sending_ = bus_.read();
        deviceLow_ = (sending_ & 0x80) == 0;
        phase_ = Phase::Send;
      } else {
        phase_ = Phase::Idle;  // not acknowledged: the device waits for a condition
      }
      break;
    case Phase::Idle:
      break;
  }
}

bool ParallelPort::openVcd(const std::string& path) {
  closeVcd();
  vcd_ = std::fopen(path.c_str(), "w");
  if (!vcd_) return false;
  std::setvbuf(vcd_, nullptr, _IOFBF, 1 << 16);
  char date[64] = "";
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(vcd_,
               "$date %s $end\n"
               "$version burnix simulated parallel-port adapter $end\n"
               "$comment one port access = 10 time units $end\n"
               "$timescale 1ns $end\n"
               "$scope module iic $end\n"
               "$var wire 1 ! scl $end\n"
               "$var wire 1 \" sda $end\n"
               "$upscope $end\n"
               "$enddefinitions $end\n"
               "#0\n$dumpvars\n%d!\n%d\"\n$end\n",
               date, scl_ ? 1 : 0, sda() ? 1 : 0);
  vcdScl_ = scl_;
  vcdSda_ = sda();
  vcdEnd_ = 0;
  return true;
}

void ParallelPort::closeVcd() {
  if (vcd_) {
    stampVcdEnd();
    std::fclose(vcd_);
  }
  vcd_ = nullptr;
}

void ParallelPort::flush() {
  if (!vcd_) return;
  stampVcdEnd();
  std::fflush(vcd_);
}

void ParallelPort::stampVcdEnd() {
  // A closing time stamp after the last change: a decoder then sees the lines hold their
  // last levels for a while, so the last stop condition is complete. It lies before any
  // change of the next port access, so the recording can go on after it.
  const unsigned long long end = accesses_ * 10 + 9;
  if (end <= vcdEnd_) return;
  std::fprintf(vcd_, "#%llu\n", end);
  vcdEnd_ = end;
}

void ParallelPort::trace() {
  if (!vcd_) return;
  const bool level = sda();
  if (scl_ == vcdScl_ && level == vcdSda_) return;
  const unsigned long long at = accesses_ * 10 + substep_++;
  std::fprintf(vcd_, "#%llu\n", at);
  vcdEnd_ = at;
  if (scl_ != vcdScl_) std::fprintf(vcd_, "%d!\n", scl_ ? 1 : 0);
  if (level != vcdSda_) std::fprintf(vcd_, "%d\"\n", level ? 1 : 0);
  vcdScl_ = scl_;
  vcdSda_ = level;
}

}  // namespace bsim
