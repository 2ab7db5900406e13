/*
 * Stands in for an adapter link: requests are logged in Calls, Writes and Reads, while the public
 * fields set by the test decide the answers.
 */
#include "core/testing/RecordingLink.h"

#include "core/Engine.h"

namespace burnix::testing {

void RecordingLink::SelectArea(char area) {
  Calls.push_back(std::string("select ") + area);
}

bool RecordingLink::WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                               uint8_t trailing) {
  // The bytes are copied, so the record survives the caller reusing its buffer.
  Writes.push_back(RecordedWrite{address, std::vector<uint8_t>(data, data + length), trailing});
  // The current write counts: with a limit of 3, the third is still recorded but returns false, as
  // does each later one.
  if (GiveUpAfterWrites >= 0 && static_cast<int>(Writes.size()) >= GiveUpAfterWrites) {
    gaveUp_ = true;
  }
  return !gaveUp_;
}

bool RecordingLink::ReadBlock(uint16_t address, uint16_t count) {
  Reads.push_back(RecordedRead{address, count});
  // The data goes to the engine's transfer buffer, where the caller must look for it.
  uint8_t* out = engine().IspTransferBuffer.data() + kBlockDataOffset;
  for (uint16_t i = 0; i < count; ++i) {
    // Not cut to 16 bits: address 0xFFFF with i = 1 gives 0x10000, not 0.
    const size_t at = size_t{address} + i;
    out[i] = at < Memory.size() ? Memory[at] : 0xFF;
  }
  return true;
}

bool RecordingLink::EraseArea(char area) {
  Calls.push_back(std::string("erase ") + area);
  return !EraseFails;
}

void RecordingLink::InfoBlock(bool on) {
  Calls.push_back(on ? "info on" : "info off");
  engine().InfoBlockSelected = on;
}

void RecordingLink::WriteMark(uint16_t address, const uint8_t*, uint16_t count) {
  char text[32];
  std::snprintf(text, sizeof text, "mark %04X+%u", address, static_cast<unsigned>(count));
  Calls.push_back(text);
}

IicResult RecordingLink::Transaction(const IicScript&) {
  Calls.push_back("transaction");
  return {};
}

}  // namespace burnix::testing
