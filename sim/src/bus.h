// The IIC bus model: conditions and bytes at transaction level, the devices on the bus,
// and the record of everything that crossed it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "burnix_sim.h"

namespace bsim {

// Milliseconds for busy times: the monotonic clock, or a manual clock for tests.
class SimClock {
 public:
  uint64_t nowMs() const {
    if (manual_) return manualMs_;
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void setManual(bool on) {
    if (on && !manual_) manualMs_ = nowMs();
    manual_ = on;
  }
  void advance(uint32_t ms) { manualMs_ += ms; }

 private:
  bool manual_ = false;
  uint64_t manualMs_ = 0;
};

// A slave on the bus. A segment runs from the acknowledged address byte to the next
// start or stop condition.
class Device {
 public:
  virtual ~Device() = default;
  virtual int id() const = 0;  // BSIM_DEV_*
  // True when the device answers to this address byte (bit 0 = read is ignored).
  virtual bool claims(uint8_t addressByte) const = 0;
  // The address byte selected the device; false = it does not acknowledge (and the
  // segment does not begin).
  virtual bool begin(uint8_t addressByte) = 0;
  // A byte written by the master after the address; returns the acknowledge.
  virtual bool write(uint8_t value) = 0;
  // The next byte the device sends in a read segment.
  virtual uint8_t read() = 0;
  // A start or stop condition ended the segment. A write is committed here, on a
  // repeated start exactly as on a stop.
  virtual void end() = 0;
};

class IicBus {
 public:
  static constexpr size_t kRecordLimit = 4u << 20;  // events kept; later ones are dropped

  void setDevices(std::vector<Device*> devices) { devices_ = std::move(devices); }
  void setStopHook(std::function<void()> hook) { stopHook_ = std::move(hook); }

  void start();
  void stop();
  // A byte from the master; the first after a start is the address byte. Returns the
  // acknowledge (false when no device takes part).
  bool write(uint8_t value);
  // A byte from the addressed device (0xFF, the released line, when there is none).
  uint8_t read();
  // The master's acknowledge of the byte just read.
  void readAck(bool ack);

  bool open() const { return open_; }
  bool reading() const { return reading_; }

  // The record.
  const std::vector<BsimEvent>& events() const { return events_; }
  bool recordFull() const { return full_; }
  void clearRecord() {
    events_.clear();
    full_ = false;
  }
  void reset();

 private:
  void endSegment();
  void note(uint8_t kind, uint8_t value, bool ack);

  std::vector<Device*> devices_;
  std::function<void()> stopHook_;
  Device* active_ = nullptr;
  bool open_ = false;
  bool expectAddress_ = false;
  bool reading_ = false;
  bool readPending_ = false;
  uint8_t readValue_ = 0;
  std::vector<BsimEvent> events_;
  bool full_ = false;
};

}  // namespace bsim
