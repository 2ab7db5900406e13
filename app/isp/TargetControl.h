// Target control: finding the adapter and the target, the clock/mode register and the
// info-block selection, restart, the encryption mark, the flash controller's status byte
// and bank selection. Every command goes through the link's transaction forms, so it puts
// the same bytes on the bus over either adapter.
#pragma once

#include <QString>
#include <cstdint>

namespace burnix {

class Engine;
class IspLink;

// How long WaitFlashReady polls a flash that stays busy before it gives up.
constexpr uint32_t kFlashReadyTimeoutMs = 30000;

// 0 when the adapter answers, 0xFF when it is not found (also on the USB path without
// the adapter library's routines).
uint8_t CheckAdapter(IspLink& link);
// Probes the target's ISP port; when it answers, also sets the target clock.
bool DetectIspMode(IspLink& link);
// Register 0x74 from the ClockTable for the part and Performance; clears
// InfoBlockSelected. Does nothing at level Other and for targets without the register.
void SetTargetClock(IspLink& link);
// Register 0x74 with bit 4 (row 0); sets InfoBlockSelected. Does nothing at the levels
// Lowest and Other.
void SelectInfoBlock(IspLink& link);
// Target leaves ISP mode and runs (0xB5).
void RestartTarget(IspLink& link);
// Data 0x00 to address 0 of the program flash's info block, then the clock again.
void WriteEncryptMark(IspLink& link);
// The flash controller's status byte (bit 0 busy).
uint8_t ReadFlashStatus(IspLink& link);
void WriteFlashStatus(IspLink& link, uint8_t value);
// Sets the write-enable bit and waits for ready; false when the wait gave up.
bool EnableFlashWrite(IspLink& link);
// Polls the status until bit 0 clears. Gives up after kFlashReadyTimeoutMs (then sets
// FlashReadyTimedOut in the run state) or when Exit was chosen; the result is true when ready.
bool WaitFlashReady(IspLink& link);
// Bank select command 0x94 OR bank.
void SelectBank(IspLink& link, uint8_t bank);

// The text of an area's start-address choice as the address list shows it: "0x0000" for a
// single fixed start, else "0x" + the bank in two hex digits + ",0000".
QString StartAddressText(const Engine& engine, char area);

}  // namespace burnix
