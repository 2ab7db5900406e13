// Flash access through the target: the erase commands and the erase routine of each kind
// of memory. SelectArea must have run for the area first.
#pragma once

#include <QStringList>
#include <cstdint>

namespace burnix {

class IspLink;

// Embedded flash: erase the 512-byte page at the bus address (no answer read; the caller
// waits).
void ErasePage(IspLink& link, uint16_t addr);
// Serial flash: erase a 32 KB block, then wait for the flash; false when the wait gave up
// or the target did not take the command (LastCommandTaken).
bool EraseBlock32K(IspLink& link, uint8_t bank, uint16_t addr);
// Parallel flash: erase a sector, on the parallel-port bus only; the caller waits. False
// when the link has no parallel-port bus.
bool EraseSector(IspLink& link, uint8_t bank, uint16_t addr);
// Embedded flash PRG: erase the program flash with its info block, with the fixed waits
// and the progress bar, then restart the target and set its clock again. False when Exit
// ended the waits early (nothing after them is sent).
bool EraseProgramFlash(IspLink& link);
// Whole-chip erase command; the caller waits.
void SendChipErase(IspLink& link);

// Erases an area with the routine the chip table names for the type, with its label,
// progress and verdict. True when done; false when the flash stayed busy, the parallel
// flash cannot be erased on this link, or Exit ended a wait ("Stopped." and the area
// address of the unit whose wait was cut short); the verdict and the explanation are
// written and the log turned red.
bool EraseAreaOf(IspLink& link, char area);

// The explanation when a flash stays busy.
const QStringList& FlashBusyLines();

}  // namespace burnix
