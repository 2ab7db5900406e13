// The devices on the simulated IIC bus: the target MCU's ISP port, a 24Cxx EEPROM and
// the key-emulation receiver.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bus.h"
#include "memory.h"
#include "parts.h"

namespace bsim {

// Settings the devices read at every access (so tests can change them on the fly).
struct DeviceEnv {
  const SimClock* clock = nullptr;
  uint32_t busyMs = 2;
  uint32_t eepromWriteMs = 0;
  uint32_t faults = 0;

  // Faults that switch on part-way: during the armBlock-th block command at the ISP port
  // (counted from 1 since arming), after armByte of its data bytes (0: right after its
  // header). armed is 0 once they are on (or when nothing is armed).
  uint32_t armed = 0;
  uint32_t armBlock = 0;
  uint32_t armByte = 0;
  uint32_t blocksSeen = 0;
  uint32_t bytesSeen = 0;

  // A byte of a memory (where: BSIM_REGION_*) that reads with flipped bits.
  UnsteadyByte unsteady;

  void arm(uint32_t faultBits, uint32_t block, uint32_t byte) {
    armed = faultBits;
    armBlock = block;
    armByte = byte;
    blocksSeen = bytesSeen = 0;
  }
  // A block command's header is complete.
  void blockStarted() {
    if (!armed) return;
    ++blocksSeen;
    bytesSeen = 0;
    if (blocksSeen == armBlock && armByte == 0) fire();
  }
  // A data byte of a block command was written or read.
  void dataByte() {
    if (!armed || blocksSeen != armBlock) return;
    if (++bytesSeen == armByte) fire();
  }
  void fire() {
    faults |= armed;
    armed = 0;
  }
};

// The ISP port of the target MCU: RV310 (embedded program and data flash with info
// blocks), LZ740 (SPI flash, bank byte, dummy byte before read data) or LZ520-2
// (parallel flash, bank byte). Commands are carried out as their bytes arrive; block
// writes program each data byte as it comes, so a write that ends without a stop
// condition is complete all the same.
class IspPort : public Device {
 public:
  static constexpr uint8_t kDummyByte = 0x5A;  // precedes read data and the status byte

  IspPort(int target, const FlashPart* part, uint8_t address, DeviceEnv& env);

  int id() const override { return BSIM_DEV_ISP; }
  bool claims(uint8_t addressByte) const override { return (addressByte & 0xFE) == address_; }
  bool begin(uint8_t addressByte) override;
  bool write(uint8_t value) override;
  uint8_t read() override;
  void end() override;

  int target() const { return target_; }
  const FlashPart* part() const { return part_; }
  Rv310Memory& rv() { return rv_; }
  Memory& flash() { return flash_; }  // LZ740 / LZ520-2 flash
  void state(BsimTargetState& out) const;
  void powerOn();
  bool busy() const;

 private:
  enum class Cmd {
    None,
    Register,
    Restart,
    Status,
    Bank,
    Block,
    PageErase,
    ProgramErase,
    BlockErase,
    ChipErase,
    Rejected
  };
  enum class ReadMode { None, Block, Status };
  enum class Space { Program, ProgramInfo, Data, DataInfo, External };

  bool lz() const { return target_ != BSIM_TARGET_RV310; }
  void startCommand(uint8_t cmd);
  void execute();
  bool beginErase();
  uint8_t readAt(uint32_t at) const;
  // The BSIM_REGION_* that block reads and writes reach now.
  int region() const;
  void programAt(uint32_t at, uint8_t value);
  uint8_t statusNow() const;
  uint32_t header16(int from) const { return (uint32_t{hdr_[from]} << 8) | hdr_[from + 1]; }
  uint32_t externalAddress() const;

  int target_;
  const FlashPart* part_;
  uint8_t address_;
  DeviceEnv& env_;
  Rv310Memory rv_;
  Memory flash_;

  // Registers.
  uint8_t mode_ = 0;    // 0x74
  uint8_t status_ = 0;  // flash status bits other than busy
  uint8_t bankReg_ = 0;
  uint8_t chipSelect_ = 0;
  uint64_t busyUntil_ = 0;

  // The current segment.
  bool reading_ = false;
  Cmd cmd_ = Cmd::None;
  std::array<uint8_t, 4> hdr_{};
  int hdrLen_ = 0;
  int hdrNeed_ = 0;
  bool streaming_ = false;

  // Where block reads and writes go.
  ReadMode readMode_ = ReadMode::None;
  Space space_ = Space::Program;
  uint32_t pointer_ = 0;
  bool dummyPending_ = false;

  BsimTargetState counters_{};
};

// A 24Cxx EEPROM with 16-byte pages. 24C08 and 24C16 take the address bits above 8 in
// bits 1..3 of the device byte and one address byte; 24C32 and 24C64 take two address
// bytes and match their pins in bits 1..3. Written bytes wrap inside their page and are
// committed when the segment ends (stop or repeated start); sequential reads run on to
// the end of the memory and wrap to 0.
class Eeprom24 : public Device {
 public:
  Eeprom24(int kilobits, uint8_t address, DeviceEnv& env);

  int id() const override { return BSIM_DEV_EEPROM; }
  bool claims(uint8_t addressByte) const override;
  bool begin(uint8_t addressByte) override;
  bool write(uint8_t value) override;
  uint8_t read() override;
  void end() override;

  Memory& memory() { return mem_; }
  void powerOn();

 private:
  bool twoByteAddress() const { return kilobits_ >= 32; }
  uint8_t blockBitsMask() const { return kilobits_ == 8 ? 0x06 : kilobits_ == 16 ? 0x0E : 0; }

  int kilobits_;
  uint8_t address_;
  DeviceEnv& env_;
  Memory mem_;
  uint32_t pointer_ = 0;
  bool reading_ = false;
  int addressBytesLeft_ = 0;
  std::array<uint8_t, 16> latch_{};
  std::array<bool, 16> latched_{};
  bool anyLatched_ = false;
  uint64_t busyUntil_ = 0;
};

// The key-emulation device: records every frame of address byte, command and key.
class KeyReceiver : public Device {
 public:
  explicit KeyReceiver(uint8_t address) : address_(address & 0xFE) {}

  int id() const override { return BSIM_DEV_KEY; }
  bool claims(uint8_t addressByte) const override { return (addressByte & 0xFE) == address_; }
  bool begin(uint8_t addressByte) override;
  bool write(uint8_t value) override;
  uint8_t read() override { return 0xFF; }
  void end() override;

  std::vector<BsimKeyFrame>& frames() { return frames_; }

 private:
  uint8_t address_;
  uint8_t current_ = 0;
  bool reading_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<BsimKeyFrame> frames_;
};

}  // namespace bsim
