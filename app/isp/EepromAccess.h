// A bare 24Cxx IIC EEPROM in the adapter's socket, reached at EepromAddress on the
// parallel-port adapter only. SelectArea('D') sets AreaEndAddress, which decides the
// addressing: up to 0x0A00 one address byte with address bits 8 to 10 folded into the
// device byte (24C08, 24C16), above it two address bytes (24C32, 24C64). Pages are 16
// bytes; one write never crosses a page boundary.
#pragma once

#include <cstdint>

namespace burnix {

class Engine;

// Up to 11 attempts, 20 ms apart, to have the device acknowledge its address. False
// without touching any bus on the USB path.
bool DetectEeprom(Engine& engine);
// Page writes of count bytes from src at addr, each followed by the 2 ms write time.
bool EepromWrite(Engine& engine, const uint8_t* src, uint16_t addr, uint16_t count);
// Sequential read of count bytes (at least 1) into the transfer buffer at offset 10.
void EepromRead(Engine& engine, uint16_t addr, uint16_t count);
// Writes 0xFF everywhere up to AreaEndAddress, with its log line and progress.
bool EepromErase(Engine& engine);

}  // namespace burnix
