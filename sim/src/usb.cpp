#include "usb.h"

namespace bsim {

bool UsbScriptBus::Prepare(const usbscript::PacketKind& kind) {
  addressAcked_ = false;
  allAcked_ = true;
  afterStart_ = false;
  probe_ = kind.probe;
  read_ = false;
  // With the adapter-silent fault nothing reaches the bus and nothing is answered.
  return !(*faults_ & BSIM_FAULT_ADAPTER_SILENT);
}

void UsbScriptBus::Start() {
  bus_.start();
  afterStart_ = true;
}

void UsbScriptBus::Write(uint8_t value) {
  const bool ack = bus_.write(value);
  if (afterStart_) addressAcked_ = ack;
  afterStart_ = false;
  allAcked_ = allAcked_ && ack;
}

void UsbScriptBus::Read(uint8_t* into, bool ack) {
  read_ = true;
  const uint8_t value = bus_.read();
  bus_.readAck(ack);
  if (into) *into = value;
}

usbscript::PacketResult UsbScriptBus::EndPacket() {
  // A read from a device that did not acknowledge its address brings nothing back: the
  // packet gets no answer, as a kernel I2C adapter reports such a transfer. The presence
  // probe is the exception: a missing acknowledge is its answer.
  const bool answered = probe_ || !read_ || addressAcked_;
  return {addressAcked_, allAcked_, answered};
}

void UsbAdapter::configure(const uint32_t* faults) {
  closeTrace();
  faults_ = faults;
  bus_.configure(faults);
  interpreter_.Reset();
}

int32_t UsbAdapter::write(const uint8_t* packet, int32_t /*length*/) {
  // The caller always passes 64; the Length byte decides.
  if (!packet) return 0;
  const int32_t taken = interpreter_.Write(packet);
  traceLine('>', interpreter_.LastPacket(), interpreter_.LastPacketSize());
  return taken;
}

int32_t UsbAdapter::read(uint8_t* answer, int32_t length) {
  const int32_t n = (*faults_ & BSIM_FAULT_ADAPTER_SILENT) ? 0 : interpreter_.Read(answer, length);
  traceLine('<', answer, n);  // not answering: the caller's buffer is left as it was
  return n;
}

bool UsbAdapter::openTrace(const std::string& path) {
  closeTrace();
  trace_ = std::fopen(path.c_str(), "a");
  return trace_ != nullptr;
}

void UsbAdapter::closeTrace() {
  if (trace_) std::fclose(trace_);
  trace_ = nullptr;
}

void UsbAdapter::traceLine(char direction, const uint8_t* bytes, int count) {
  if (!trace_) return;
  std::fputc(direction, trace_);
  if (count == 0) std::fputs(" (no answer)", trace_);
  for (int i = 0; i < count; ++i) std::fprintf(trace_, " %02X", bytes[i]);
  std::fputc('\n', trace_);
}

}  // namespace bsim
