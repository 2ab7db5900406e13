// A bare 24Cxx IIC EEPROM in the adapter's socket, reached at EepromAddress. The part's
// row of the chip table gives its size (SelectArea('D') sets AreaEndAddress from it), its
// page and its addressing: one address byte with the address bits 8 to 10 folded into the
// device byte (24C08, 24C16), or two address bytes (24C32, 24C64). One write never crosses
// a page boundary.
//
// On the parallel-port adapter the routines drive the bus byte by byte. On the USB adapter
// each transaction is the same bytes as one packet script: the presence check a probe of
// the device byte, a page write its device and address bytes and the page, a sequential
// read its address, a repeated start and the bytes read, in packets of at most the bytes a
// USB block read carries. There a page the device took is followed by acknowledge polling
// until its write cycle is over, because a USB adapter comes back to the device far sooner
// than the parallel port's bus does.
#pragma once

#include <cstdint>

namespace burnix {

class IspLink;

// Up to 11 attempts, 20 ms apart, to have the device acknowledge its address.
bool DetectEeprom(IspLink& link);
// Page writes of count bytes from src at addr, each followed by the 2 ms write time. False
// only when the adapter could not carry a page (the link says why).
bool EepromWrite(IspLink& link, const uint8_t* src, uint16_t addr, uint16_t count);
// Sequential read of count bytes (at least 1) into the transfer buffer at offset 10.
// False when the device did not acknowledge its address, or the adapter could not carry
// the read.
bool EepromRead(IspLink& link, uint16_t addr, uint16_t count);
// Writes 0xFF everywhere up to AreaEndAddress, with its log line and progress. False when
// Exit ended it between pages ("Stopped." and the first page left as it was), or when the
// adapter could not carry a page ("NG!" and the link's explanation).
bool EepromErase(IspLink& link);

}  // namespace burnix
