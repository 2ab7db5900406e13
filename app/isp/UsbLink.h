// The USB adapter: every transaction is laid out as a byte script in a 64-byte packet at
// the start of the transfer buffer and handed to the adapter library's WriteData; the
// adapter's answer comes back through ReadData. The link holds the two routines the port
// library found; without them nothing is called at all.
#pragma once

#include "IspLink.h"
#include "core/PortLibrary.h"

namespace burnix {

class UsbLink final : public IspLink {
 public:
  explicit UsbLink(Engine& engine) : IspLink(engine) {}

  // The adapter library's routines (both null when it is not loaded).
  void SetRoutines(UsbRoutine readData, UsbRoutine writeData);
  UsbRoutine ReadRoutine() const { return read_; }
  UsbRoutine WriteRoutine() const { return write_; }

  LinkKind Kind() const override { return LinkKind::Usb; }

  void SendWrite(const uint8_t* bytes, size_t count, bool readAnswer) override;
  void SendWriteRead(const uint8_t* bytes, size_t count, uint8_t k, uint8_t replyCount) override;
  uint8_t CheckAdapter() override;
  bool ProbeTarget() override;
  // The probe packet with one byte read: byte 1 of the answer is 00 when the address was
  // acknowledged; an answer that leaves the packet as it was means no adapter carried it.
  ProbeAnswer ReadProbe(uint8_t addressByte) override;
  bool SendBlock(uint16_t busAddress, const uint8_t* data, uint16_t length) override;
  bool FetchBlock(uint16_t busAddress, uint16_t count, uint8_t dummy) override;
  const IicBusRoutines* ParallelBus() const override { return nullptr; }
  bool Usable() const override { return read_ != nullptr && write_ != nullptr; }
  QString UnusableStep() const override;
  QStringList UnusableLines() const override;
  QStringList TransferFailureLines() const override;

  // A routine of the adapter library reported a packet it could not carry out (a result
  // of 0 or below: no answer) in this run: the walks over blocks end.
  void BeginRun() override {
    failed_ = false;
    nacked_ = false;
  }
  bool GaveUp() const override { return failed_; }

  // The trademark: an opening packet without a stop, then continuation packets of at most
  // six bytes that carry on the same write; no stop follows the last one.
  void WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) override;
  IicResult Transaction(const IicScript& script) override;

 private:
  uint8_t* Packet();
  // Fills the 64 packet bytes with the filler.
  void ClearPacket();
  // WriteData(3, packet, 64, -1); false when the library did not take the packet.
  bool SendPacket();
  // ReadData(2, answer, 64, -1) into the transfer buffer at the offset: the number of
  // answer bytes the library gives, 0 (or less) when the adapter gave no answer.
  int32_t ReadAnswer(size_t offset);
  // Start, write token with A and the bytes, stop, from byte 2; the index past the stop.
  size_t LayOutWrite(const uint8_t* bytes, size_t count);

  UsbRoutine read_ = nullptr;
  UsbRoutine write_ = nullptr;
  bool failed_ = false;
  // The answer to the last block write said a byte was not acknowledged: the adapter
  // carried the packet, the target did not take it.
  bool nacked_ = false;
};

}  // namespace burnix
