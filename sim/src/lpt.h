// The parallel-port ISP adapter: three port registers whose bits are the SCL and SDA
// lines, in either wiring, and a bit-level IIC slave front end that turns line changes
// into conditions and bytes on the bus model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bus.h"

namespace bsim {

class ParallelPort {
 public:
  explicit ParallelPort(IicBus& bus) : bus_(bus) {}
  ~ParallelPort() { closeVcd(); }

  // Power-on: registers cleared, lines as the registers say, decoder idle.
  void configure(int wiring, uint16_t base, const uint32_t* faults);
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  uint64_t accesses() const { return accesses_; }

  // VCD recording of SCL and SDA. Time advances 10 units per port access; the changes
  // that one access causes (a master line, then a device's reaction) follow each other
  // one unit apart inside those 10. Closing and flushing end the file with a time stamp
  // after the last change.
  bool openVcd(const std::string& path);
  void closeVcd();
  void flush();

 private:
  enum class Phase { Idle, Receive, AckOut, Send, AckIn };

  bool connected() const { return !(*faults_ & BSIM_FAULT_ADAPTER_SILENT); }
  // connected(), bringing the line state in order when the adapter has just come back.
  bool linked();
  bool sclFromRegisters() const;
  bool sdaLowFromRegisters() const;
  // A line held low by a faulty device (the sda-low and scl-low faults) stays low
  // whatever the master does.
  bool sdaHeld() const { return (*faults_ & BSIM_FAULT_SDA_LOW) != 0; }
  bool sclHeld() const { return (*faults_ & BSIM_FAULT_SCL_LOW) != 0; }
  bool sda() const { return !(masterLow_ || deviceLow_ || sdaHeld()); }
  void setScl(bool high);
  void setMasterSda(bool low);
  void onRise();
  void onFall();
  void trace();

  IicBus& bus_;
  const uint32_t* faults_ = nullptr;
  int wiring_ = BSIM_WIRING_SMART;
  uint16_t base_ = 0x378;
  uint8_t data_ = 0;
  uint8_t control_ = 0;
  uint64_t accesses_ = 0;

  // Line levels.
  bool scl_ = false;
  bool masterLow_ = false;
  bool deviceLow_ = false;

  // Bit-level decoder.
  Phase phase_ = Phase::Idle;
  int bits_ = 0;
  uint8_t shift_ = 0;
  uint8_t sending_ = 0;
  bool ackSample_ = false;

  bool linked_ = true;  // the adapter was connected at the last access

  // VCD.
  std::FILE* vcd_ = nullptr;
  bool vcdScl_ = false;
  bool vcdSda_ = false;
  uint32_t substep_ = 0;
  unsigned long long vcdEnd_ = 0;  // the last time stamp written
  void stampVcdEnd();
};

}  // namespace bsim
