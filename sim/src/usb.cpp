#include "usb.h"

#include <algorithm>
#include <cstring>

namespace bsim {

void UsbAdapter::configure(const uint32_t* faults) {
  closeTrace();
  faults_ = faults;
  answerLength_ = 0;
}

int32_t UsbAdapter::write(const uint8_t* packet, int32_t length) {
  if (!packet) return 0;
  // Length (byte 0) says how many bytes are meaningful. The adapter with the 128-byte
  // buffer takes packets longer than the 64 the caller passes: Length is honoured.
  const int meaningful = packet[0];
  const int taken = std::max(kPacket, meaningful);
  (void)length;  // always 64; the Length byte decides
  std::array<uint8_t, 256> bytes{};
  std::memcpy(bytes.data(), packet, static_cast<size_t>(taken));
  traceLine('>', bytes.data(), taken);

  if (*faults_ & BSIM_FAULT_ADAPTER_SILENT) {
    answerLength_ = 0;  // no adapter: nothing reaches the bus, nothing is answered
    return 0;
  }

  // Start the answer as an echo of the packet.
  answer_.fill(0);
  std::memcpy(answer_.data(), bytes.data(), kPacket);
  answerLength_ = kPacket;

  // The adapter check: 03 04 77. The adapter answers by changing the first bytes:
  // 03 00 10 (status 0, firmware 0x10).
  if (meaningful == 3 && bytes[1] == 0x04 && bytes[2] == 0x77) {
    answer_[1] = 0x00;
    answer_[2] = 0x10;
    return taken;
  }

  // The script, bytes 2 .. Length-1. A stop token lying at Length or past it is not
  // part of the packet: the transaction stays open and the next start ends it.
  std::array<uint8_t, 256> received{};
  int count = 0;
  bool allAcked = true;
  bool addressAcked = false;
  bool afterStart = false;
  int i = 2;
  while (i < meaningful) {
    const uint8_t token = bytes[static_cast<size_t>(i++)];
    if (token == kTokenStart) {
      bus_.start();
      afterStart = true;
    } else if (token == kTokenStop) {
      bus_.stop();
    } else if (token == kTokenWrite) {
      if (i >= meaningful) break;
      const int n = bytes[static_cast<size_t>(i++)];
      for (int k = 0; k < n && i < meaningful; ++k) {
        const bool ack = bus_.write(bytes[static_cast<size_t>(i++)]);
        if (afterStart) addressAcked = ack;
        afterStart = false;
        allAcked = allAcked && ack;
      }
    } else if (token == kTokenRead) {
      if (i >= meaningful) break;
      const int n = bytes[static_cast<size_t>(i++)];
      for (int k = 0; k < n; ++k) {
        const uint8_t value = bus_.read();
        bus_.readAck(k + 1 < n);  // every byte acknowledged but the last
        if (count < static_cast<int>(received.size()))
          received[static_cast<size_t>(count++)] = value;
      }
    } else {
      break;  // not a token: the rest of the packet is not a script
    }
  }

  // Reads answer with the bytes received first, as many as were read, even past 64.
  std::memcpy(answer_.data(), received.data(), static_cast<size_t>(count));
  answerLength_ = std::max(kPacket, count);
  if (bytes[1] == 0x84)
    answer_[1] = addressAcked ? 0x00 : 0xFF;  // presence probe: 0 = target acknowledged
  else if (count == 0)
    answer_[1] = allAcked ? 0x00 : 0xFF;
  return taken;
}

int32_t UsbAdapter::read(uint8_t* answer, int32_t length) {
  if (!answer || answerLength_ == 0 || (*faults_ & BSIM_FAULT_ADAPTER_SILENT)) {
    traceLine('<', nullptr, 0);
    return 0;  // not answering: the caller's buffer is left as it was
  }
  const int n =
      answerLength_ > kPacket ? answerLength_ : std::min<int>(std::max(length, 0), kPacket);
  std::memcpy(answer, answer_.data(), static_cast<size_t>(n));
  traceLine('<', answer_.data(), n);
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
