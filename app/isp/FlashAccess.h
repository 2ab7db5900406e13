// Flash access through the target: block write and read, the erase commands, and the two
// comparison helpers of the area loops. SelectArea must have run for the area first.
#pragma once

#include <cstdint>

namespace burnix {

class Engine;

// Writes len bytes from src (a place in the working image) at the area-relative address.
// In single-writer mode the writer's write command goes to the writer box; an EEPROM is
// written with page writes; otherwise one bus transaction. Always 0.
uint8_t WriteBlock(Engine& engine, const uint8_t* src, uint16_t addr, uint16_t len);
// Reads count bytes from the area-relative address into the transfer buffer at offset 10.
void ReadBlock(Engine& engine, uint16_t addr, uint16_t count);
// RV310: erase the 512-byte page at the bus address (no answer read; the caller waits).
void ErasePage(Engine& engine, uint16_t addr);
// LZ740: erase a 32 KB block, then wait for the flash; false when the wait gave up.
bool EraseBlock32K(Engine& engine, uint8_t bank, uint16_t addr);
// LZ520-2: erase a sector, on the parallel-port bus only; the caller waits.
void EraseSector(Engine& engine, uint8_t bank, uint16_t addr);
// RV310 PRG: erase the program flash with its info block, with the fixed waits and the
// progress bar, then restart the target and set its clock again.
void EraseProgramFlash(Engine& engine);
// Whole-chip erase command; the caller waits.
void SendChipErase(Engine& engine);
// Number of 0xFF bytes at the start of p, at most n.
uint16_t CountBlankPrefix(const uint8_t* p, uint16_t n);
// Index of the first difference of a and b below n, or n when they agree.
uint16_t FirstMismatch(const uint8_t* a, const uint8_t* b, uint16_t n);

}  // namespace burnix
