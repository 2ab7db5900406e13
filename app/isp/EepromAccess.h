// A bare 24Cxx IIC EEPROM in the adapter's socket, reached at EepromAddress on the
// parallel-port adapter's bus only. The part's row of the chip table gives its size
// (SelectArea('D') sets AreaEndAddress from it), its page and its addressing: one address
// byte with the address bits 8 to 10 folded into the device byte (24C08, 24C16), or two
// address bytes (24C32, 24C64). One write never crosses a page boundary.
#pragma once

#include <cstdint>

namespace burnix {

class IspLink;

// Up to 11 attempts, 20 ms apart, to have the device acknowledge its address. False
// without touching any bus when the link has no parallel-port bus.
bool DetectEeprom(IspLink& link);
// Page writes of count bytes from src at addr, each followed by the 2 ms write time.
bool EepromWrite(IspLink& link, const uint8_t* src, uint16_t addr, uint16_t count);
// Sequential read of count bytes (at least 1) into the transfer buffer at offset 10.
// False when the device did not acknowledge its address, or there is no bus.
bool EepromRead(IspLink& link, uint16_t addr, uint16_t count);
// Writes 0xFF everywhere up to AreaEndAddress, with its log line and progress. False when
// Exit ended it between pages ("Stopped." and the first page left as it was).
bool EepromErase(IspLink& link);

}  // namespace burnix
