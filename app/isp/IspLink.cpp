/*
 * Sends block reads, writes and erases down one of two paths by the chip type in the engine state:
 * an IIC memory goes to the EEPROM routines, other types to the adapter's own SendBlock and
 * FetchBlock. Both paths work from engine().sel, so the area must be selected before a block
 * moves.
 */
#include "IspLink.h"

#include "EepromAccess.h"
#include "FlashAccess.h"
#include "TargetControl.h"
#include "core/Engine.h"

namespace burnix {

void IspLink::SelectArea(char) {
  Engine& e = engine();
  // A serial flash takes writes only after write enable, in the bank just chosen.
  if (McuRowOf(e.st.McuType).SerialFlash) {
    EnableFlashWrite(*this);
    SelectBank(*this, e.sel.Bank);
  }
}

bool IspLink::WriteBlock(const uint8_t* data, uint16_t address, uint16_t length, uint8_t) {
  Engine& e = engine();
  if (McuRowOf(e.st.McuType).IicMemory) return EepromWrite(*this, data, address, length);
  // The sum is cut to 16 bits: base 0x8000 with address 0x0100 gives 0x8100, and a sum past 0xFFFF
  // wraps without touching the bank.
  return SendBlock(static_cast<uint16_t>(address + e.sel.BaseOffset), data, length);
}

bool IspLink::ReadBlock(uint16_t address, uint16_t count) {
  Engine& e = engine();
  const McuRow& type = McuRowOf(e.st.McuType);
  if (type.IicMemory) return EepromRead(*this, address, count);
  return FetchBlock(static_cast<uint16_t>(address + e.sel.BaseOffset), count, type.ReadDummyBytes);
}

bool IspLink::EraseArea(char area) {
  return EraseAreaOf(*this, area);
}

void IspLink::InfoBlock(bool on) {
  if (on) {
    SelectInfoBlock(*this);
  } else {
    // Setting the clock again is the whole way back from the info block.
    SetTargetClock(*this);
  }
}

QStringList IspLink::FailureLines() const {
  if (!Usable()) return UnusableLines();
  return TransferFailureLines();
}

QStringList IspLink::TransferFailureLines() const {
  return {QStringLiteral("No answer on the bus: please check the"),
          QStringLiteral("cable, the target's power and its ID.")};
}

void TargetWrite(IspLink& link, std::initializer_list<uint8_t> bytes) {
  link.SendWrite(bytes.begin(), bytes.size(), true);
}

void TargetWriteNoReply(IspLink& link, std::initializer_list<uint8_t> bytes) {
  link.SendWrite(bytes.begin(), bytes.size(), false);
}

void TargetWriteRead(IspLink& link, std::initializer_list<uint8_t> bytes, uint8_t k) {
  link.SendWriteRead(bytes.begin(), bytes.size(), k, k);
}

}  // namespace burnix
