// The block link: how the engine reaches the chip. One link serves a run: the
// parallel-port adapter, the USB adapter or the writer box. The area steps (program,
// verify, blank check, read-back, erase, the trademark) work through this interface only
// and never ask which link they are on; each link keeps its own routines and state.
#pragma once

#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "ChipTable.h"

namespace burnix {

class Engine;

// Block-read data always lie from this offset of the transfer buffer, on every link.
constexpr size_t kBlockDataOffset = 10;

// A raw IIC transaction in the adapters' common script: a start, runs of bytes written
// (after a start the first is the address byte), counts of bytes read (every byte
// acknowledged but the last), a stop. The parallel-port link drives the bus token by
// token; the USB link lays the same tokens out in a packet.
class IicScript {
 public:
  static constexpr uint8_t kStart = 0xCC;
  static constexpr uint8_t kWrite = 0xAE;
  static constexpr uint8_t kRead = 0xFF;
  static constexpr uint8_t kStop = 0x33;

  IicScript& Start();
  IicScript& Write(const uint8_t* bytes, size_t count);
  IicScript& Write(std::initializer_list<uint8_t> bytes) {
    return Write(bytes.begin(), bytes.size());
  }
  IicScript& Read(uint8_t count);
  IicScript& Stop();
  // Marks the script as a presence probe: it asks only whether its address byte is
  // acknowledged, and a device that does not acknowledge it is the answer, not a failure
  // of the adapter (a device busy with its write cycle, an empty socket).
  IicScript& Probe() {
    probe_ = true;
    return *this;
  }

  // The tokens as laid out: CC; AE n b1..bn; FF k; 33.
  std::span<const uint8_t> Tokens() const { return {tokens_.data(), size_}; }
  // Bytes read by the whole script.
  uint16_t ReadCount() const { return readCount_; }
  // False when the script did not fit (nothing of it is run then).
  bool Fits() const { return fits_; }
  bool IsProbe() const { return probe_; }

 private:
  bool Room(size_t count);
  std::array<uint8_t, 280> tokens_{};
  size_t size_ = 0;
  uint16_t readCount_ = 0;
  bool fits_ = true;
  bool probe_ = false;
};

// What a link can tell of a transaction it ran.
struct IicResult {
  bool Ran = false;                  // the link ran it (a writer box has no IIC bus)
  bool AddressAcknowledged = false;  // the first byte after the last start was acknowledged
  bool AllAcknowledged = false;      // every byte written was acknowledged
};

class BlockLink {
 public:
  explicit BlockLink(Engine& engine) : engine_(engine) {}
  virtual ~BlockLink() = default;
  BlockLink(const BlockLink&) = delete;
  BlockLink& operator=(const BlockLink&) = delete;

  Engine& engine() const { return engine_; }

  virtual LinkKind Kind() const = 0;

  // The link's part of selecting an area, after the selection and AreaEndAddress are set
  // (SelectArea): the writer box's area command, the serial flash's write enable and bank.
  virtual void SelectArea(char area) = 0;
  // Writes length bytes at the area-relative address. `trailing` is the image byte after
  // the block, which the writer box takes in its command's last position. False when the
  // link knows the block did not get through (FailureLines says why).
  virtual bool WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                          uint8_t trailing) = 0;
  // Reads count bytes from the area-relative address into the transfer buffer from offset
  // kBlockDataOffset. False when the link knows the read failed.
  virtual bool ReadBlock(uint16_t address, uint16_t count) = 0;
  // Erases the area, with its label, progress and verdict; false when it failed (the
  // verdict and its explanation are written; the caller marks the log).
  virtual bool EraseArea(char area) = 0;
  // Directs the following writes into (on) or out of (off) the area's information block;
  // sets or clears InfoBlockSelected as the link managed to.
  virtual void InfoBlock(bool on) = 0;
  // Writes bytes from an address as it goes on the bus or to the box, without the area's
  // base offset (the trademark block).
  virtual void WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) = 0;
  // A raw IIC transaction; the bytes read land at the start of the transfer buffer.
  virtual IicResult Transaction(const IicScript& script) = 0;

  // A run (an operation, a read into the buffer) starts: what the link remembers of an
  // earlier run's failures is forgotten.
  virtual void BeginRun() {}
  // Before the chip is read outside an operation (the buffer's Read chip command): the
  // link's own check; false when it cannot read (its message box was shown).
  virtual bool PrepareRead() { return true; }
  // The link has given up for the rest of the run: a block or a command did not get
  // through. Block walks end; FailureLines says why.
  virtual bool GaveUp() const { return false; }
  // Explanation lines for the log when a block did not get through.
  virtual QStringList FailureLines() const { return {}; }

 private:
  Engine& engine_;
};

}  // namespace burnix
