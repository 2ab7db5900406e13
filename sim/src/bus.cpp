#include "bus.h"

namespace bsim {

void IicBus::note(uint8_t kind, uint8_t value, bool ack) {
  if (events_.size() >= kRecordLimit) {
    full_ = true;
    return;
  }
  const uint8_t device = active_ ? static_cast<uint8_t>(active_->id()) : BSIM_DEV_NONE;
  events_.push_back(BsimEvent{kind, value, static_cast<uint8_t>(ack ? 1 : 0), device});
}

void IicBus::endSegment() {
  if (readPending_) {
    // The master ended the transfer in the middle of a byte: nobody acknowledged it.
    note(BSIM_EV_READ, readValue_, false);
    readPending_ = false;
  }
  if (active_) active_->end();
  active_ = nullptr;
  reading_ = false;
}

void IicBus::start() {
  const bool repeated = open_;
  endSegment();
  note(repeated ? BSIM_EV_RESTART : BSIM_EV_START, 0, false);
  open_ = true;
  expectAddress_ = true;
}

void IicBus::stop() {
  // A stop on an idle bus changes nothing for any device (the port library's first line
  // actions can make one); it is not recorded.
  if (!open_) return;
  endSegment();
  note(BSIM_EV_STOP, 0, false);
  open_ = false;
  expectAddress_ = false;
  if (stopHook_) stopHook_();
}

bool IicBus::write(uint8_t value) {
  if (expectAddress_) {
    expectAddress_ = false;
    reading_ = (value & 1) != 0;
    for (Device* device : devices_) {
      if (!device->claims(value)) continue;
      if (device->begin(value)) active_ = device;
      break;
    }
    note(BSIM_EV_WRITE, value, active_ != nullptr);
    return active_ != nullptr;
  }
  const bool ack = open_ && active_ && !reading_ && active_->write(value);
  note(BSIM_EV_WRITE, value, ack);
  return ack;
}

uint8_t IicBus::read() {
  if (readPending_) note(BSIM_EV_READ, readValue_, false);
  readValue_ = (active_ && reading_) ? active_->read() : 0xFF;
  readPending_ = true;
  return readValue_;
}

void IicBus::readAck(bool ack) {
  if (!readPending_) return;
  readPending_ = false;
  note(BSIM_EV_READ, readValue_, ack);
}

void IicBus::reset() {
  active_ = nullptr;
  open_ = expectAddress_ = reading_ = readPending_ = false;
  clearRecord();
}

}  // namespace bsim
