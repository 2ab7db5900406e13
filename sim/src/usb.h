// The USB ISP adapter: runs each packet's token script on the bus model and keeps the
// answer for the next ReadData.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bus.h"

namespace bsim {

class UsbAdapter {
 public:
  static constexpr int kPacket = 64;
  static constexpr uint8_t kTokenStart = 0xCC;
  static constexpr uint8_t kTokenWrite = 0xAE;
  static constexpr uint8_t kTokenRead = 0xFF;
  static constexpr uint8_t kTokenStop = 0x33;

  explicit UsbAdapter(IicBus& bus) : bus_(bus) {}
  ~UsbAdapter() { closeTrace(); }

  void configure(const uint32_t* faults);
  int32_t write(const uint8_t* packet, int32_t length);
  int32_t read(uint8_t* answer, int32_t length);

  bool openTrace(const std::string& path);
  void closeTrace();
  void flush() {
    if (trace_) std::fflush(trace_);
  }

 private:
  void traceLine(char direction, const uint8_t* bytes, int count);

  IicBus& bus_;
  const uint32_t* faults_ = nullptr;
  std::array<uint8_t, 256> answer_{};
  int answerLength_ = 0;
  std::FILE* trace_ = nullptr;
};

}  // namespace bsim
