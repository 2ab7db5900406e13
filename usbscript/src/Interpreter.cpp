#include "usbscript/Interpreter.h"

#include <algorithm>
#include <cstring>

namespace usbscript {

int32_t Interpreter::Write(const uint8_t* packet) {
  answerLength_ = 0;
  if (!packet) return 0;
  // Length says how many bytes are meaningful; the adapter with the 128-byte buffer takes
  // packets longer than the 64 bytes the caller passes.
  const int meaningful = packet[0];
  taken_ = std::max(kPacketSize, meaningful);
  packet_.fill(0);
  std::memcpy(packet_.data(), packet, static_cast<size_t>(taken_));
  const uint8_t* bytes = packet_.data();

  const bool adapterCheck =
      meaningful == kCheckLength && bytes[1] == kCheckCommand && bytes[2] == kCheckCode;
  const PacketKind kind{adapterCheck, bytes[1] == kReplyProbe};
  if (!bus_.Prepare(kind)) return 0;  // nothing reaches the bus, no answer

  // The answer starts as an echo of the packet.
  answer_.fill(0);
  std::memcpy(answer_.data(), bytes, kPacketSize);
  if (adapterCheck) {
    answer_[1] = kCheckStatus;
    answer_[2] = kCheckFirmware;
    answerLength_ = kPacketSize;
    return taken_;
  }

  // The script, bytes 2 .. Length-1.
  int count = 0;  // bytes read
  int i = 2;
  while (i < meaningful) {
    const uint8_t token = bytes[i++];
    if (token == kTokenStart) {
      bus_.Start();
    } else if (token == kTokenStop) {
      bus_.Stop();
    } else if (token == kTokenWrite) {
      if (i >= meaningful) break;
      const int n = bytes[i++];
      for (int k = 0; k < n && i < meaningful; ++k) bus_.Write(bytes[i++]);
    } else if (token == kTokenRead) {
      if (i >= meaningful) break;
      const int n = bytes[i++];
      for (int k = 0; k < n; ++k) {
        // Bytes beyond what an answer can hold are read all the same and dropped.
        uint8_t* into = count < static_cast<int>(received_.size()) ? &received_[count] : nullptr;
        bus_.Read(into, k + 1 < n);
        if (into) ++count;
      }
    } else {
      break;  // not a token: the rest of the packet is not a script
    }
  }
  const PacketResult result = bus_.EndPacket();
  if (!result.answered) return 0;

  // Reads answer with the bytes received first, as many as were read, even past 64.
  std::memcpy(answer_.data(), received_.data(), static_cast<size_t>(count));
  answerLength_ = std::max(kPacketSize, count);
  if (bytes[1] == kReplyProbe)
    answer_[1] = result.addressAcked ? 0x00 : 0xFF;  // 0 = the device acknowledged
  else if (count == 0)
    answer_[1] = result.allAcked ? 0x00 : 0xFF;
  return taken_;
}

int32_t Interpreter::Read(uint8_t* answer, int32_t length) {
  if (!answer || answerLength_ == 0) return 0;  // no answer: the buffer stays as it was
  const int n =
      answerLength_ > kPacketSize ? answerLength_ : std::clamp<int>(length, 0, kPacketSize);
  std::memcpy(answer, answer_.data(), static_cast<size_t>(n));
  return n;
}

}  // namespace usbscript
