// Test helpers: configure the model, and two masters that put the same transactions on
// the simulated bus, one through the simulated port registers (bit by bit, as the port
// library drives them), one through USB packets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "burnix_sim.h"

extern "C" {
uint8_t DlPortReadPortUchar(uint16_t port);
void DlPortWritePortUchar(uint16_t port, uint8_t value);
int32_t WriteData(int32_t pipe, uint8_t* packet, int32_t length, int32_t timeout);
int32_t ReadData(int32_t pipe, uint8_t* answer, int32_t length, int32_t timeout);
}

namespace simtest {

using Bytes = std::vector<uint8_t>;

struct Setup {
  int target = BSIM_TARGET_RV310;
  const char* part = nullptr;
  int eeprom = 16;
  int wiring = BSIM_WIRING_SMART;
  uint16_t base = 0x378;
  uint32_t busyMs = 0;
  uint8_t ispAddress = 0xB4;
  uint8_t eepromAddress = 0xA0;
  uint8_t keyAddress = 0x00;
  const char* vcd = nullptr;
  const char* usbTrace = nullptr;
  const char* chipFile = nullptr;
};

// Configures the model; returns the bsim_configure result.
inline int configure(const Setup& s) {
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = s.target;
  c.part = s.part;
  c.eeprom = s.eeprom;
  c.wiring = s.wiring;
  c.base_port = s.base;
  c.busy_ms = s.busyMs;
  c.isp_address = s.ispAddress;
  c.eeprom_address = s.eepromAddress;
  c.key_address = s.keyAddress;
  c.vcd_file = s.vcd;
  c.usb_trace = s.usbTrace;
  c.chip_file = s.chipFile;
  return bsim_configure(&c);
}

inline std::string hex(const Bytes& bytes) {
  std::string out;
  char text[4];
  for (uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02X ", b);
    out += text;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// A master on the bus at transaction level.
class Master {
 public:
  virtual ~Master() = default;
  // Start, address byte, bytes, stop.
  virtual void write(uint8_t address, const Bytes& bytes) = 0;
  // Write then read as two transactions (stop and start between them), the last byte
  // read not acknowledged.
  virtual Bytes writeRead(uint8_t address, const Bytes& bytes, int count) = 0;
  // The EEPROM's random read: the address bytes, a repeated start, then count bytes.
  virtual Bytes restartRead(uint8_t address, const Bytes& bytes, uint8_t readAddress,
                            int count) = 0;
  virtual const char* name() const = 0;
};

// The parallel-port master: the line actions of the port library, with no delays.
class LptMaster : public Master {
 public:
  LptMaster(int wiring, uint16_t base = 0x378) : smart_(wiring == BSIM_WIRING_SMART), base_(base) {}

  void sclHigh() {
    if (smart_) {
      control_ |= 0x08;
      DlPortWritePortUchar(base_ + 2, control_);
    } else {
      data_ &= 0xFE;
      DlPortWritePortUchar(base_, data_);
    }
  }
  void sclLow() {
    if (smart_) {
      control_ &= 0xF7;
      DlPortWritePortUchar(base_ + 2, control_);
    } else {
      data_ |= 0x01;
      DlPortWritePortUchar(base_, data_);
    }
  }
  void sdaHigh() {
    data_ &= smart_ ? 0x7F : 0xFD;
    DlPortWritePortUchar(base_, data_);
  }
  void sdaLow() {
    data_ |= smart_ ? 0x80 : 0x02;
    DlPortWritePortUchar(base_, data_);
  }
  int readSda() {
    const uint8_t status = DlPortReadPortUchar(base_ + 1);
    return smart_ ? (status >> 7) : ((status >> 7) ^ 1);
  }

  void start() {
    sclHigh();
    sdaHigh();
    sdaLow();
    sclLow();
  }
  void stop() {
    sclLow();
    sdaLow();
    sclHigh();
    sdaHigh();
  }
  // 0 = acknowledged, 0xFF = not; counts the status reads of the acknowledge poll.
  uint8_t transByte(uint8_t value) {
    sclLow();
    for (int bit = 7; bit >= 0; --bit) {
      if ((value >> bit) & 1)
        sdaHigh();
      else
        sdaLow();
      sclHigh();
      sclLow();
    }
    sdaHigh();
    sclHigh();
    int sda = 1;
    polls = 0;
    do {
      sda = readSda();
      ++polls;
    } while (sda == 1 && polls <= 2000);
    sclLow();
    return sda == 0 ? 0x00 : 0xFF;
  }
  uint8_t recvByte() {
    sdaHigh();
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
      sclHigh();
      value = static_cast<uint8_t>((value << 1) | readSda());
      sclLow();
    }
    return value;
  }
  void ack(uint8_t noAck) {
    if (noAck == 0)
      sdaLow();
    else
      sdaHigh();
    sclHigh();
    sclLow();
  }
  Bytes getBytes(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
      out.push_back(recvByte());
      ack(i + 1 == count ? 0xFF : 0x00);
    }
    return out;
  }

  void write(uint8_t address, const Bytes& bytes) override {
    start();
    transByte(address);
    for (uint8_t b : bytes) transByte(b);
    stop();
  }
  Bytes writeRead(uint8_t address, const Bytes& bytes, int count) override {
    write(address, bytes);
    start();
    transByte(address | 1);
    Bytes out = getBytes(count);
    stop();
    return out;
  }
  Bytes restartRead(uint8_t address, const Bytes& bytes, uint8_t readAddress, int count) override {
    start();
    transByte(address);
    for (uint8_t b : bytes) transByte(b);
    start();
    transByte(readAddress);
    Bytes out = getBytes(count);
    stop();
    return out;
  }
  const char* name() const override { return smart_ ? "lpt-smart" : "lpt-plain"; }

  int polls = 0;

 private:
  bool smart_;
  uint16_t base_;
  uint8_t data_ = 0xFF;  // the port library's shadows at load
  uint8_t control_ = 0x0F;
};

// The USB master: one packet per transaction, as the ISP transport builds them.
class UsbMaster : public Master {
 public:
  // Sends a packet (filled to 64 with 0x11) and reads the answer over the buffer.
  // Returns the answer's first 64 bytes (more when reply is larger).
  Bytes packet(const Bytes& bytes, bool readAnswer = true) {
    buffer.fill(0x11);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    WriteData(3, buffer.data(), 64, -1);
    if (!readAnswer) return {};
    ReadData(2, buffer.data(), 64, -1);
    return Bytes(buffer.begin(), buffer.begin() + 64);
  }
  void write(uint8_t address, const Bytes& bytes) override {
    Bytes p = {static_cast<uint8_t>(bytes.size() + 7), 0x80,   0xCC, 0xAE,
               static_cast<uint8_t>(bytes.size() + 1), address};
    p.insert(p.end(), bytes.begin(), bytes.end());
    p.push_back(0x33);
    packet(p);
  }
  Bytes writeRead(uint8_t address, const Bytes& bytes, int count) override {
    Bytes p = {static_cast<uint8_t>(bytes.size() + 14),
               static_cast<uint8_t>(count),
               0xCC,
               0xAE,
               static_cast<uint8_t>(bytes.size() + 1),
               address};
    p.insert(p.end(), bytes.begin(), bytes.end());
    for (int b : {0x33, 0xCC, 0xAE, 0x01, address | 1, 0xFF, count, 0x33})
      p.push_back(static_cast<uint8_t>(b));
    Bytes answer = packet(p);
    answer.resize(static_cast<size_t>(count));
    return answer;
  }
  Bytes restartRead(uint8_t address, const Bytes& bytes, uint8_t readAddress, int count) override {
    Bytes p = {
        0,      static_cast<uint8_t>(count), 0xCC, 0xAE, static_cast<uint8_t>(bytes.size() + 1),
        address};
    p.insert(p.end(), bytes.begin(), bytes.end());
    for (int b : {0xCC, 0xAE, 0x01, int{readAddress}, 0xFF, count, 0x33})
      p.push_back(static_cast<uint8_t>(b));
    p[0] = static_cast<uint8_t>(p.size());
    Bytes answer = packet(p);
    answer.resize(static_cast<size_t>(count));
    return answer;
  }
  const char* name() const override { return "usb"; }

  std::array<uint8_t, 300> buffer{};
};

}  // namespace simtest
