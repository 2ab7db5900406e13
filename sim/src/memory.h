// Byte arrays that behave like the memories of the simulated chips.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bsim {

// A memory array. Flash programming can only clear bits (the new byte is the AND of the
// old and the written one); only an erase sets bytes back to 0xFF. Raw stores (EEPROM
// writes, test preloads) set bytes exactly. Every change marks the array dirty so that
// the chip file is written again.
class Memory {
 public:
  explicit Memory(size_t size = 0) : bytes_(size, 0xFF) {}

  size_t size() const { return bytes_.size(); }
  uint8_t get(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0xFF; }
  void set(size_t at, uint8_t value) {
    if (at >= bytes_.size()) return;
    bytes_[at] = value;
    dirty_ = true;
  }
  // Flash programming of one byte. Returns false when the byte asked for a 1 where the
  // flash holds a 0 (that bit stays 0).
  bool program(size_t at, uint8_t value) {
    if (at >= bytes_.size()) return true;
    const uint8_t old = bytes_[at];
    bytes_[at] = old & value;
    dirty_ = true;
    return (old & value) == value;
  }
  void erase(size_t from, size_t count) {
    if (from >= bytes_.size()) return;
    count = std::min(count, bytes_.size() - from);
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), count, uint8_t{0xFF});
    dirty_ = true;
  }
  void eraseAll() { erase(0, bytes_.size()); }
  bool blank(size_t from, size_t count) const {
    for (size_t i = 0; i < count; ++i)
      if (get(from + i) != 0xFF) return false;
    return true;
  }

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool dirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }

 private:
  std::vector<uint8_t> bytes_;
  bool dirty_ = false;
};

// A byte that does not read the same every time, as from a weak cell or a marginal line:
// the next `left` reads of it (all of them with kAlways) give its value with bits
// flipped, XOR the number of flipped reads so far (1, 2, ... 255, then 1 again), so no
// flipped read gives the value and no two flipped reads in a row agree. `where` names the
// memory in the caller's terms (a region, an area letter).
struct UnsteadyByte {
  static constexpr uint32_t kAlways = 0xFFFFFFFFu;

  int where = -1;
  uint32_t offset = 0;
  uint32_t left = 0;
  uint32_t flipped = 0;

  void set(int memory, uint32_t at, uint32_t reads) {
    where = memory;
    offset = at;
    left = reads;
    flipped = 0;
  }
  // The value a read of `at` in `memory` gives.
  uint8_t read(int memory, uint32_t at, uint8_t value) {
    if (left == 0 || memory != where || at != offset) return value;
    if (left != kAlways) --left;
    flipped = flipped % 255 + 1;
    return static_cast<uint8_t>(value ^ flipped);
  }
};

// The RV310's embedded memories: the 64 KB program flash and the 32 KB data flash, each
// with a 512-byte info block. The program info block holds the encryption mark: while
// its byte 0 is not 0xFF the program flash reads back as 0x00.
struct Rv310Memory {
  static constexpr size_t kProgramSize = 0x10000;
  static constexpr size_t kDataSize = 0x8000;
  static constexpr size_t kInfoSize = 0x200;
  static constexpr size_t kPageSize = 0x200;

  Memory program{kProgramSize};
  Memory programInfo{kInfoSize};
  Memory data{kDataSize};
  Memory dataInfo{kInfoSize};

  bool encrypted() const { return programInfo.get(0) != 0xFF; }
  // Program flash as the ISP port reads it.
  uint8_t readProgram(size_t at) const { return encrypted() ? 0x00 : program.get(at); }
  // The program flash erase takes its info block (and so the encryption mark) with it.
  void eraseProgram() {
    program.eraseAll();
    programInfo.eraseAll();
  }
  void erasePage(size_t at) { data.erase(at & ~(kPageSize - 1), kPageSize); }
  void eraseAll() {
    eraseProgram();
    data.eraseAll();
    dataInfo.eraseAll();
  }
};

}  // namespace bsim
