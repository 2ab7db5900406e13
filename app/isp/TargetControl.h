// Target control: finding the adapter and the target, the clock/mode register and the
// info-block selection, restart, the encryption mark, the flash controller's status
// byte, bank selection, and SelectArea, which turns the operator's choices into the
// AreaSelection every block transfer and erase works with.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace burnix {

class Engine;

// Values for the clock/mode register 0x74: one row of three (Normal, Highest, Lowest) per
// clock group. Row 0 serves RV310 and every info-block selection, rows 2 to 5 the serial
// flash parts of the LZ740; row 1 (LZ520-2 and EEPROM) is never sent.
constexpr std::array<uint8_t, 18> ClockTable{
    0x08, 0x04, 0xCF,  // 0: RV310, info block
    0x00, 0x00, 0x00,  // 1: never sent
    0xC0, 0x54, 0xE8,  // 2: PM25LV010, PM25LV512
    0x40, 0x54, 0xE8,  // 3: SST25VF020, SST25VF040, SST25VF080, SST25VF010
    0x40, 0x54, 0xE8,  // 4: ST M25P80, ST M25P10
    0x40, 0x50, 0xE8,  // 5: AT25F512, AT25F1024, AT25F2048
};

// How long WaitFlashReady polls a flash that stays busy before it gives up.
constexpr uint32_t kFlashReadyTimeoutMs = 30000;

// 0 when the adapter answers, 0xFF when it is not found (also on the USB path without
// the adapter library's routines).
uint8_t CheckAdapter(Engine& engine);
// Probes the target's ISP port; when it answers, also sets the target clock.
bool DetectIspMode(Engine& engine);
// Register 0x74 from the ClockTable for the type and Performance; clears
// InfoBlockSelected. Does nothing at level Other, for LZ520-2 and for EEPROM.
void SetTargetClock(Engine& engine);
// Register 0x74 with bit 4 (row 0); sets InfoBlockSelected. Does nothing at the levels
// Lowest and Other.
void SelectInfoBlock(Engine& engine);
// Target leaves ISP mode and runs (0xB5).
void RestartTarget(Engine& engine);
// Data 0x00 to address 0 of the program flash's info block, then the clock again.
void WriteEncryptMark(Engine& engine);
// The flash controller's status byte (bit 0 busy).
uint8_t ReadFlashStatus(Engine& engine);
void WriteFlashStatus(Engine& engine, uint8_t value);
// Sets the write-enable bit and waits for ready; false when the wait gave up.
bool EnableFlashWrite(Engine& engine);
// Polls the status until bit 0 clears. Gives up after kFlashReadyTimeoutMs (then sets
// engine.FlashReadyTimedOut) or when Exit was chosen; the result is true when ready.
bool WaitFlashReady(Engine& engine);
// Bank select command 0x94 OR bank.
void SelectBank(Engine& engine, uint8_t bank);
// Fills engine.sel and AreaEndAddress for the area ('M', 'O' or 'D'); returns the
// ClockTable row of the type and part.
uint8_t SelectArea(Engine& engine, char area);

// The text of an area's start-address choice as the address list shows it: "0x0000" for a
// single fixed start, else "0x" + the bank in two hex digits + ",0000".
QString StartAddressText(const Engine& engine, char area);

}  // namespace burnix
