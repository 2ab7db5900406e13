/*
 * Models bus slaves that work one segment at a time: begin takes the address byte and the
 * direction, write or read moves the bytes, and end closes the segment. The ISP port and the
 * EEPROM keep their pointer between segments, since a read gets its address from an earlier write.
 * Erase and write-cycle times are deadlines compared with the shared clock, so nothing waits.
 * Timing and faults come from the DeviceEnv, and block transfers report back to it so that an
 * armed fault can fire at a chosen byte.
 */
#include "devices.h"

namespace bsim {

// ---------------------------------------------------------------------------------------
// ISP port

IspPort::IspPort(int target, const FlashPart* part, uint8_t address, DeviceEnv& env)
    : target_(target),
      part_(part),
      address_(address & 0xFE),
      env_(env),
      flash_(target != BSIM_TARGET_RV310 && part ? part->size : 0) {}

// Resets the registers, the decoder and the counters, but leaves the contents of the memories
// alone.
void IspPort::powerOn() {
  mode_ = 0;
  status_ = 0;
  bankReg_ = 0;
  chipSelect_ = 0;
  busyUntil_ = 0;
  reading_ = false;
  cmd_ = Cmd::None;
  hdrLen_ = hdrNeed_ = 0;
  streaming_ = false;
  readMode_ = ReadMode::None;
  pointer_ = 0;
  dummyPending_ = false;
  counters_ = BsimTargetState{};
}

bool IspPort::busy() const {
  if (env_.faults & BSIM_FAULT_FLASH_STUCK_BUSY) return true;
  return env_.clock->nowMs() < busyUntil_;
}

uint8_t IspPort::statusNow() const {
  return static_cast<uint8_t>((status_ & 0xFE) | (busy() ? 0x01 : 0x00));
}

// Drops any half-received command but keeps readMode_, space_ and pointer_, so a read segment can
// follow the write segment that carried the block or status command.
bool IspPort::begin(uint8_t addressByte) {
  if (env_.faults & BSIM_FAULT_TARGET_NO_ACK) return false;
  reading_ = (addressByte & 1) != 0;
  cmd_ = Cmd::None;
  hdrLen_ = hdrNeed_ = 0;
  streaming_ = false;
  if (reading_) {
    // Every read transfer of the LZ740's flash, and every status read, starts with one
    // dummy byte.
    dummyPending_ = (readMode_ == ReadMode::Block && target_ == BSIM_TARGET_LZ740) ||
                    readMode_ == ReadMode::Status;
  }
  return true;
}

// Picks the command and how many header bytes it needs, counting the command byte itself. Anything
// not matched for this target stays Rejected, which write answers with no acknowledge.
void IspPort::startCommand(uint8_t cmd) {
  cmd_ = Cmd::Rejected;
  hdrNeed_ = 1;
  if (cmd == 0x74) {
    cmd_ = Cmd::Register;
    hdrNeed_ = 2;
  } else if (cmd == 0xB5) {
    cmd_ = Cmd::Restart;
  } else if ((cmd & 0xFE) == 0x34) {
    cmd_ = Cmd::Status;
  } else if (cmd >= 0x94 && cmd <= 0x97) {
    cmd_ = Cmd::Bank;
  } else if ((cmd & 0xFE) == 0x32) {
    cmd_ = Cmd::Block;
    hdrNeed_ = lz() ? 4 : 3;  // command, [bank], hi, lo
  } else if (cmd == 0xAA) {
    cmd_ = lz() ? Cmd::BlockErase : Cmd::PageErase;
    hdrNeed_ = lz() ? 4 : 3;
  } else if (!lz() && cmd == 0x55) {
    cmd_ = Cmd::ProgramErase;
    hdrNeed_ = 3;
  } else if (lz() && (cmd & 0xFE) == 0x54) {
    cmd_ = Cmd::ChipErase;
  }
}

// Joins bank, high and low byte and wraps the result at the flash size: header bytes 1..3 of 01 80
// 00 give 0x018000, which in a 64 KiB flash becomes 0x8000.
uint32_t IspPort::externalAddress() const {
  const uint32_t at = (uint32_t{hdr_[1]} << 16) | header16(2);
  return flash_.size() ? at % static_cast<uint32_t>(flash_.size()) : 0;
}

// Gate for the erase commands: one that arrives during the busy time is counted and dropped. The
// caller changes the memory at once after a true result; only the busy flag lasts for busyMs.
bool IspPort::beginErase() {
  if (busy()) {
    ++counters_.ignored_busy;
    return false;
  }
  ++counters_.erases;
  busyUntil_ = env_.clock->nowMs() + env_.busyMs;
  return true;
}

// Runs once per command, when the last header byte has arrived, so the hdr_ bytes used here are
// complete.
void IspPort::execute() {
  switch (cmd_) {
    case Cmd::Register:
      mode_ = hdr_[1];
      break;
    case Cmd::Restart:
      // The MCU restarts; its ISP port keeps answering with fresh registers.
      mode_ = 0;
      readMode_ = ReadMode::None;
      ++counters_.restarts;
      break;
    case Cmd::Status:
      chipSelect_ = hdr_[0] & 1;
      readMode_ = ReadMode::Status;
      break;
    case Cmd::Bank:
      bankReg_ = hdr_[0];
      break;
    case Cmd::Block:
      if (lz()) {
        space_ = Space::External;
        pointer_ = externalAddress();
      } else {
        const bool info = (mode_ & 0x10) != 0;
        if (hdr_[0] == 0x33)
          space_ = info ? Space::ProgramInfo : Space::Program;
        else
          space_ = info ? Space::DataInfo : Space::Data;
        pointer_ = header16(1);
      }
      readMode_ = ReadMode::Block;
      streaming_ = true;
      // An armed fault with byte 0 switches on here, yet write still acknowledges the header byte
      // that led to it.
      env_.blockStarted();
      break;
    case Cmd::PageErase: {
      const uint32_t at = header16(1);
      // The erase is counted and the busy time starts even if the address lies outside the data
      // flash; then nothing is erased.
      if (!beginErase()) break;
      if (mode_ & 0x10)
        rv_.dataInfo.eraseAll();
      else if (at < Rv310Memory::kDataSize)
        rv_.erasePage(at);
      break;
    }
    case Cmd::ProgramErase:
      if (beginErase()) rv_.eraseProgram();
      break;
    case Cmd::BlockErase:
    case Cmd::ChipErase: {
      if (cmd_ == Cmd::ChipErase) chipSelect_ = hdr_[0] & 1;
      if (target_ == BSIM_TARGET_LZ740 && !(status_ & 0x02)) {
        // The serial flash takes no erase without its write enable.
        ++counters_.ignored_protect;
        break;
      }
      if (!beginErase()) break;
      if (cmd_ == Cmd::ChipErase) {
        flash_.eraseAll();
      } else {
        const uint32_t unit = part_ ? part_->eraseUnit : 0x8000;
        // Rounds down to the start of the unit, which needs a power of two: with 0x8000, address
        // 0x9234 gives 0x8000.
        flash_.erase(externalAddress() & ~(unit - 1), unit);
      }
      break;
    }
    case Cmd::None:
    case Cmd::Rejected:
      break;
  }
}

// Takes the bytes of a segment in order: the command, the rest of its header, then block data or
// the one status value. After a rejected command each further byte is refused and counted until
// the next begin or end.
bool IspPort::write(uint8_t value) {
  if (reading_) return false;
  if (cmd_ == Cmd::None) {
    startCommand(value);
    if (cmd_ == Cmd::Rejected) {
      ++counters_.nacked;
      return false;
    }
    hdr_[0] = value;
    hdrLen_ = 1;
    if (hdrLen_ == hdrNeed_) execute();
    return true;
  }
  if (cmd_ == Cmd::Rejected) {
    ++counters_.nacked;
    return false;
  }
  if (hdrLen_ < hdrNeed_) {
    hdr_[hdrLen_++] = value;
    if (hdrLen_ == hdrNeed_) execute();
    return true;
  }
  if (streaming_) {
    // A fault switched on in the middle of a block: the rest of it is not taken.
    if (env_.faults & BSIM_FAULT_TARGET_NO_ACK) return false;
    // The byte is stored before it is reported, so a no-acknowledge fault armed for byte 3 leaves
    // three bytes written and refuses the fourth.
    programAt(pointer_, value);
    env_.dataByte();
    pointer_ =
        lz() ? (pointer_ + 1) % static_cast<uint32_t>(flash_.size()) : (pointer_ + 1) & 0xFFFF;
    return true;
  }
  if (cmd_ == Cmd::Status && hdrLen_ == 1) {
    // 0x34|cs, v: write the status byte (the busy bit is the flash's own).
    status_ = value & 0xFE;
    hdrLen_ = 2;
    return true;
  }
  ++counters_.nacked;
  return false;
}

// A byte dropped here is still acknowledged by write, and the pointer still moves on, so the
// master notices the loss only through the status or by reading back.
void IspPort::programAt(uint32_t at, uint8_t value) {
  if (busy()) {
    ++counters_.ignored_busy;
    return;
  }
  Memory* memory = nullptr;
  switch (space_) {
    case Space::Program:
      memory = &rv_.program;
      break;
    case Space::ProgramInfo:
      memory = &rv_.programInfo;
      break;
    case Space::Data:
      memory = &rv_.data;
      break;
    case Space::DataInfo:
      memory = &rv_.dataInfo;
      break;
    case Space::External:
      memory = &flash_;
      break;
  }
  if (at >= memory->size()) return;  // outside the array: nothing is written
  ++counters_.bytes_programmed;
  // Counts bytes, not bits: one step for each byte that program reports as not fully stored.
  if (!memory->program(at, value)) ++counters_.bits_not_set;
}

uint8_t IspPort::readAt(uint32_t at) const {
  switch (space_) {
    case Space::Program:
      return rv_.readProgram(at);
    case Space::ProgramInfo:
      return rv_.programInfo.get(at);
    case Space::Data:
      return rv_.data.get(at);
    case Space::DataInfo:
      return rv_.dataInfo.get(at);
    case Space::External:
      return flash_.get(at);
  }
  return 0xFF;
}

int IspPort::region() const {
  switch (space_) {
    case Space::Program:
      return BSIM_REGION_PROGRAM_FLASH;
    case Space::ProgramInfo:
      return BSIM_REGION_PROGRAM_INFO;
    case Space::Data:
      return BSIM_REGION_DATA_FLASH;
    case Space::DataInfo:
      return BSIM_REGION_DATA_INFO;
    case Space::External:
      break;
  }
  return target_ == BSIM_TARGET_LZ740 ? BSIM_REGION_SERIAL_FLASH : BSIM_REGION_PARALLEL_FLASH;
}

// The dummy byte does not move the pointer: after a block header for 0x100, an LZ740 read gives
// 0x5A first and then the byte at 0x100.
uint8_t IspPort::read() {
  if (!reading_) return 0xFF;
  if (dummyPending_) {
    dummyPending_ = false;
    return kDummyByte;
  }
  switch (readMode_) {
    case ReadMode::Block: {
      // A port that stopped answering drives nothing: the line reads high.
      if (env_.faults & BSIM_FAULT_TARGET_NO_ACK) return 0xFF;
      const uint8_t value = env_.unsteady.read(region(), pointer_, readAt(pointer_));
      env_.dataByte();
      pointer_ =
          lz() ? (pointer_ + 1) % static_cast<uint32_t>(flash_.size()) : (pointer_ + 1) & 0xFFFF;
      return value;
    }
    case ReadMode::Status:
      return statusNow();
    case ReadMode::None:
      break;
  }
  return 0x00;
}

// Leaves readMode_, space_ and pointer_ set, so a later read segment goes on where the last one
// stopped.
void IspPort::end() {
  cmd_ = Cmd::None;
  hdrLen_ = hdrNeed_ = 0;
  streaming_ = false;
  reading_ = false;
  dummyPending_ = false;
}

// The copy of the counters must come first, because it overwrites the whole structure, including
// the fields set below it.
void IspPort::state(BsimTargetState& out) const {
  out = counters_;
  out.target = target_;
  out.mode_register = mode_;
  out.info_selected = target_ == BSIM_TARGET_RV310 && (mode_ & 0x10) ? 1 : 0;
  out.encrypted = target_ == BSIM_TARGET_RV310 && rv_.encrypted() ? 1 : 0;
  out.busy = busy() ? 1 : 0;
  out.flash_status = statusNow();
  out.bank_register = bankReg_;
  out.chip_select = chipSelect_;
}

// ---------------------------------------------------------------------------------------
// 24Cxx EEPROM

Eeprom24::Eeprom24(int kilobits, uint8_t address, DeviceEnv& env)
    : kilobits_(kilobits),
      address_(address & 0xFE),
      env_(env),
      mem_(static_cast<size_t>(kilobits) * 128) {}

// Bytes latched but not yet committed are lost; the stored contents stay.
void Eeprom24::powerOn() {
  pointer_ = 0;
  reading_ = false;
  addressBytesLeft_ = 0;
  latched_.fill(false);
  anyLatched_ = false;
  busyUntil_ = 0;
}

// Ignores the bits that carry a block number. For 16 kilobits the mask is 0xF0, so a part at 0xA0
// answers to 0xA0 through 0xAF.
bool Eeprom24::claims(uint8_t addressByte) const {
  const uint8_t mask = static_cast<uint8_t>(0xFE & ~blockBitsMask());
  return (addressByte & mask) == (address_ & mask);
}

bool Eeprom24::begin(uint8_t addressByte) {
  // During its write cycle the EEPROM does not acknowledge its address.
  if (env_.clock->nowMs() < busyUntil_) return false;
  reading_ = (addressByte & 1) != 0;
  addressBytesLeft_ = 0;
  // Only a write segment expects address bytes; a read goes on from the current pointer. On a
  // 16-kilobit part, device byte 0xA6 selects block 3 and sets the pointer to 0x300.
  if (!reading_) {
    addressBytesLeft_ = twoByteAddress() ? 2 : 1;
    // Small parts: address bits 8..10 come with the device byte.
    if (!twoByteAddress())
      pointer_ = static_cast<uint32_t>((addressByte & blockBitsMask()) >> 1) << 8;
  }
  return true;
}

bool Eeprom24::write(uint8_t value) {
  if (reading_) return false;
  const uint32_t size = static_cast<uint32_t>(mem_.size());
  // The high byte comes first, and the size limit is applied with the low byte: on a 4096-byte
  // part, 0x12 then 0x34 gives 0x1234 % 4096 = 0x234.
  if (addressBytesLeft_ > 0) {
    if (twoByteAddress() && addressBytesLeft_ == 2)
      pointer_ = uint32_t{value} << 8;
    else
      pointer_ = ((pointer_ & 0xFF00) | value) % size;
    --addressBytesLeft_;
    latched_.fill(false);
    anyLatched_ = false;
    return true;
  }
  // Page write: the low four address bits wrap inside the 16-byte page.
  latch_[pointer_ & 15] = value;
  latched_[pointer_ & 15] = true;
  anyLatched_ = true;
  // After 0x1F comes 0x10, so a seventeenth byte replaces the first in the latch.
  pointer_ = (pointer_ & ~uint32_t{15}) | ((pointer_ + 1) & 15);
  return true;
}

uint8_t Eeprom24::read() {
  const uint8_t value = env_.unsteady.read(BSIM_REGION_EEPROM, pointer_, mem_.get(pointer_));
  pointer_ = (pointer_ + 1) % static_cast<uint32_t>(mem_.size());
  return value;
}

// Commits only the latched positions, so the other bytes of the page keep their values. The
// pointer never leaves the page while latching, so it still names the right one. A segment with
// only address bytes latches nothing and starts no write cycle.
void Eeprom24::end() {
  if (anyLatched_) {
    const uint32_t page = pointer_ & ~uint32_t{15};
    for (uint32_t i = 0; i < 16; ++i)
      if (latched_[i]) mem_.set(page + i, latch_[i]);
    latched_.fill(false);
    anyLatched_ = false;
    busyUntil_ = env_.clock->nowMs() + env_.eepromWriteMs;
  }
  reading_ = false;
  addressBytesLeft_ = 0;
}

// ---------------------------------------------------------------------------------------
// Key-emulation receiver

bool KeyReceiver::begin(uint8_t addressByte) {
  current_ = addressByte;
  reading_ = (addressByte & 1) != 0;
  bytes_.clear();
  return true;
}

// Bytes past the sixteenth are acknowledged but not kept, which bounds the buffer; such a segment
// is too long to become a frame anyway.
bool KeyReceiver::write(uint8_t value) {
  if (reading_) return false;
  if (bytes_.size() < 16) bytes_.push_back(value);
  return true;
}

// Only a write segment of exactly two bytes becomes a frame; shorter and longer ones are discarded
// without a trace.
void KeyReceiver::end() {
  if (!reading_ && bytes_.size() == 2)
    frames_.push_back(BsimKeyFrame{current_, bytes_[0], bytes_[1]});
  bytes_.clear();
  reading_ = false;
}

}  // namespace bsim
