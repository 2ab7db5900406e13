// The USB ISP adapter: the packet scripts run by the shared script interpreter on the
// bus model, as the tokens come; the answer is kept for the next ReadData.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bus.h"
#include "usbscript/Interpreter.h"

namespace bsim {

// The bus model as the interpreter's bus: every token acts on the lines at once, so the
// acknowledges and the bytes read are known as they happen.
class UsbScriptBus : public usbscript::Bus {
 public:
  explicit UsbScriptBus(IicBus& bus) : bus_(bus) {}
  void configure(const uint32_t* faults) { faults_ = faults; }

  bool Prepare(const usbscript::PacketKind& kind) override;
  void Start() override;
  void Stop() override { bus_.stop(); }
  void Write(uint8_t value) override;
  void Read(uint8_t* into, bool ack) override;
  usbscript::PacketResult EndPacket() override;

 private:
  IicBus& bus_;
  const uint32_t* faults_ = nullptr;
  bool addressAcked_ = false;
  bool allAcked_ = true;
  bool afterStart_ = false;
  bool probe_ = false;  // the packet is the presence probe
  bool read_ = false;   // the packet read bytes
};

class UsbAdapter {
 public:
  explicit UsbAdapter(IicBus& bus) : bus_(bus), interpreter_(bus_) {}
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

  UsbScriptBus bus_;
  usbscript::Interpreter interpreter_;
  const uint32_t* faults_ = nullptr;
  std::FILE* trace_ = nullptr;
};

}  // namespace bsim
