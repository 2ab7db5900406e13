// The ISP links: the PC is the IIC master on the target's ISP port, through the
// parallel-port adapter (LptLink) or the USB adapter (UsbLink). Both put the same bytes on
// the target's bus; they differ only in how a transaction is carried, which each adapter
// class implements. Everything above the transaction forms (target commands, block
// transfers, erases, the EEPROM) is written once here and in the ISP files beside it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "IspTransport.h"
#include "core/BlockLink.h"

namespace burnix {

// What a read probe of one address met on the bus.
enum class ProbeAnswer {
  Acknowledged,     // a device took the address byte
  NotAcknowledged,  // the adapter carried the probe; nothing took the address
  NoAnswer,         // the adapter did not carry the probe at all
};

class IspLink : public BlockLink {
 public:
  using BlockLink::BlockLink;

  // ---- How the adapter carries a transaction (A is IspAddress) ----

  // Start; A, b1..bn; stop. On USB the answer is read over the packet (and ignored)
  // unless readAnswer is false.
  virtual void SendWrite(const uint8_t* bytes, size_t count, bool readAnswer) = 0;
  // Start; A, b1..bn; stop; start; A OR 1; k bytes read (the last not acknowledged); stop.
  // The bytes read land at the start of the transfer buffer. replyCount is the USB
  // packet's reply count (normally k).
  virtual void SendWriteRead(const uint8_t* bytes, size_t count, uint8_t k, uint8_t replyCount) = 0;
  // 0 when the adapter answers, 0xFF when it is not found.
  virtual uint8_t CheckAdapter() = 0;
  // The presence probe: A OR 1 and one byte read; true when the target acknowledged.
  virtual bool ProbeTarget() = 0;
  // A read probe of any address, as a bus scan makes it: start, the address byte with
  // the read bit set, one byte read and not acknowledged, stop. Nothing is written to
  // the device, so no device changes its memory or its registers.
  virtual ProbeAnswer ReadProbe(uint8_t addressByte) = 0;
  // One block transfer at a bus address with the selection's command and bank byte:
  // the data written, or count bytes (after `dummy` bytes the target sends first) read to
  // the transfer buffer from offset kBlockDataOffset.
  virtual bool SendBlock(uint16_t busAddress, const uint8_t* data, uint16_t length) = 0;
  virtual bool FetchBlock(uint16_t busAddress, uint16_t count, uint8_t dummy) = 0;
  // The parallel-port bus routines, on the adapter that drives them; null otherwise. The
  // parallel flash's sector erase is sent on this bus only; an IIC EEPROM is driven on it
  // byte by byte, and through Transaction on an adapter without it.
  virtual const IicBusRoutines* ParallelBus() const = 0;
  // Whether the adapter can be talked to at all; when not, the step label and the lines
  // that explain it.
  virtual bool Usable() const { return true; }
  virtual QString UnusableStep() const { return {}; }
  virtual QStringList UnusableLines() const { return {}; }
  // Why a transfer of this adapter failed, for the log: by default, that the target's
  // address byte was not acknowledged.
  virtual QStringList TransferFailureLines() const;
  // Whether the last command sent with SendWrite reached the target as far as the adapter
  // can tell: its address byte was acknowledged (parallel port), or the adapter carried
  // the packet and, where its answer is read, reported every byte acknowledged (USB).
  // The erase, encryption and restart steps have no other sign that their command was
  // taken.
  bool LastCommandTaken() const { return lastCommandTaken_; }

 protected:
  void NoteCommandTaken(bool taken) { lastCommandTaken_ = taken; }

 public:
  // ---- BlockLink ----
  void SelectArea(char area) override;
  bool WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                  uint8_t trailing) override;
  bool ReadBlock(uint16_t address, uint16_t count) override;
  bool EraseArea(char area) override;
  void InfoBlock(bool on) override;
  // Why a block did not get through: the adapter cannot be used, or the adapter's own
  // reason.
  QStringList FailureLines() const override;

 private:
  bool lastCommandTaken_ = true;
};

// ---- Transactions ----
void TargetWrite(IspLink& link, std::initializer_list<uint8_t> bytes);
void TargetWriteNoReply(IspLink& link, std::initializer_list<uint8_t> bytes);
// Reads k bytes to the start of the transfer buffer.
void TargetWriteRead(IspLink& link, std::initializer_list<uint8_t> bytes, uint8_t k);

}  // namespace burnix
