/*
 * Carries ISP transactions by driving the bus routines directly, one byte at a time. TransByte
 * gives 0 for an acknowledged byte, and this is the only sign of success here: after a missing
 * acknowledge the sequence still runs on to its stop, so the bus is released on every path. Bytes
 * read land in the engine's IspTransferBuffer, which the next read overwrites, so callers take
 * their data out first.
 */
#include "LptLink.h"

#include <algorithm>

#include "core/Engine.h"

namespace burnix {
namespace {

// The longest run of bytes after the address byte that a plain transaction carries, and
// the largest block a transfer buffer holds.
constexpr size_t kMaxTransactionBytes = 40;
constexpr uint16_t kMaxBlock = 256;

}  // namespace

LptLink::LptLink(Engine& engine, const IicBusRoutines& bus) : IspLink(engine), bus_(bus) {}

bool LptLink::WriteTransaction(const uint8_t* bytes, size_t count) {
  // Bytes past the fortieth are dropped, and the result does not show it.
  count = std::min(count, kMaxTransactionBytes);
  bus_.Start();
  const bool acked = bus_.TransByte(engine().st.IspAddress) == 0;
  for (size_t k = 0; k < count; ++k) bus_.TransByte(bytes[k]);
  bus_.Stop();
  return acked;
}

void LptLink::SendWrite(const uint8_t* bytes, size_t count, bool) {
  // The acknowledge is seen on the bus itself, so the flag asking for an answer has no use here.
  // SendWriteRead records nothing, which leaves LastCommandTaken telling of the last SendWrite.
  NoteCommandTaken(WriteTransaction(bytes, count));
}

void LptLink::SendWriteRead(const uint8_t* bytes, size_t count, uint8_t k, uint8_t) {
  // A stop and a new start between the two halves, not a repeated start.
  WriteTransaction(bytes, count);
  Engine& e = engine();
  bus_.Start();
  bus_.TransByte(static_cast<uint8_t>(e.st.IspAddress | 1));
  bus_.GetBytes(e.IspTransferBuffer.data(), k, 0);
  bus_.Stop();
}

uint8_t LptLink::CheckAdapter() {
  return bus_.CheckHardware();
}

bool LptLink::ProbeTarget() {
  bus_.Start();
  const uint8_t ack = bus_.TransByte(static_cast<uint8_t>(engine().st.IspAddress | 1));
  uint8_t discard = 0;
  bus_.GetBytes(&discard, 1, 0);
  bus_.Stop();
  return ack == 0;
}

ProbeAnswer LptLink::ReadProbe(uint8_t addressByte) {
  bus_.Start();
  const uint8_t ack = bus_.TransByte(static_cast<uint8_t>(addressByte | 1));
  uint8_t discard = 0;
  bus_.GetBytes(&discard, 1, 0);
  bus_.Stop();
  return ack == 0 ? ProbeAnswer::Acknowledged : ProbeAnswer::NotAcknowledged;
}

bool LptLink::DataLineReleasedHigh() {
  bus_.Stop();
  const uint8_t bits = bus_.RecvByte();
  bus_.Stop();
  return bits != 0x00;
}

bool LptLink::SendBlockHeader(uint16_t a) {
  const Engine& e = engine();
  bus_.Start();
  const bool acked = bus_.TransByte(e.st.IspAddress) == 0;
  bus_.TransByte(e.sel.Command);
  // The target must expect this extra byte, since it shifts the address bytes that follow by one
  // place.
  if (e.st.McuFeatures & FeatBankByte) bus_.TransByte(e.sel.BankByte);
  bus_.TransByte(static_cast<uint8_t>(a >> 8));
  bus_.TransByte(static_cast<uint8_t>(a));
  return acked;
}

bool LptLink::SendBlock(uint16_t busAddress, const uint8_t* data, uint16_t length) {
  length = std::min(length, kMaxBlock);
  const bool acked = SendBlockHeader(busAddress);
  // With the program delay after every byte, for a target that writes each as it comes.
  bus_.PutBytes(data, length);
  bus_.Stop();
  return acked;
}

bool LptLink::FetchBlock(uint16_t busAddress, uint16_t count, uint8_t dummy) {
  count = std::min(count, kMaxBlock);
  Engine& e = engine();
  const bool acked = SendBlockHeader(busAddress);
  bus_.Stop();
  bus_.Start();
  const bool readAcked = bus_.TransByte(static_cast<uint8_t>(e.st.IspAddress | 1)) == 0;
  // Dummy bytes go just below kBlockDataOffset so that the data starts exactly on it: count 256
  // with dummy 1 reads 257 bytes from one place lower. The dummy count must therefore not exceed
  // kBlockDataOffset.
  bus_.GetBytes(e.IspTransferBuffer.data() + kBlockDataOffset - dummy,
                static_cast<uint16_t>(count + dummy), 0);
  bus_.Stop();
  // Either half can fail alone, so both address bytes must have been acknowledged.
  return acked && readAcked;
}

void LptLink::WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) {
  const Engine& e = engine();
  bus_.Start();
  bus_.TransByte(e.st.IspAddress);
  // The chip select is merged into the command byte: select 1 gives 0x33.
  bus_.TransByte(static_cast<uint8_t>(e.sel.ChipSelect | 0x32));
  bus_.TransByte(static_cast<uint8_t>(address >> 8));
  bus_.TransByte(static_cast<uint8_t>(address));
  bus_.PutBytes(bytes, count);
  bus_.Stop();
}

IicResult LptLink::Transaction(const IicScript& script) {
  IicResult result;
  // A script that does not fit is turned away before the bus is touched.
  if (!script.Fits()) return result;
  result.Ran = true;
  result.AllAcknowledged = true;
  Engine& e = engine();
  const auto tokens = script.Tokens();
  size_t read = 0;
  bool afterStart = false;
  for (size_t i = 0; i < tokens.size();) {
    const uint8_t token = tokens[i++];
    if (token == IicScript::kStart) {
      bus_.Start();
      afterStart = true;
    } else if (token == IicScript::kStop) {
      bus_.Stop();
    } else if (token == IicScript::kWrite) {
      const size_t n = tokens[i++];
      for (size_t k = 0; k < n; ++k) {
        const bool ack = bus_.TransByte(tokens[i++]) == 0;
        // Only the first byte written after a start counts as an address, and a later start
        // replaces the result. For start, write A0 00, start, write A1, it is the acknowledge of
        // A1 that stays, while AllAcknowledged covers all three bytes.
        if (afterStart) result.AddressAcknowledged = ack;
        afterStart = false;
        result.AllAcknowledged = result.AllAcknowledged && ack;
      }
    } else if (token == IicScript::kRead) {
      const uint16_t n = tokens[i++];
      // Successive reads are packed together: reads of 2 and 4 bytes land at offsets 0 and 2. A
      // read longer than the room left is shortened to it.
      const size_t room = e.IspTransferBuffer.size() - read;
      const uint16_t take = static_cast<uint16_t>(std::min<size_t>(n, room));
      bus_.GetBytes(e.IspTransferBuffer.data() + read, take, 0);
      read += take;
    }
  }
  return result;
}

}  // namespace burnix
