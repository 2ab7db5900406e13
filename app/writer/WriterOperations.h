// The operations of single-writer mode: Auto, Erase, Blank check, Program, Verify and
// Encrypt. Each walks the ticked areas in the order PRG, OSD, USR and drives the writer
// box, which erases, programs and computes CRCs itself. The runner has drained old input,
// checked the port and the socket before any of them runs.
#pragma once

#include <cstdint>

namespace burnix {

class Engine;

// Area steps proper to the writer: false on success, true on failure (the verdict and
// any explanation lines are written; the caller marks the log failed).
bool WriterEraseArea(Engine& engine, char area);
bool WriterBlankCheckArea(Engine& engine, char area);
// Compares the box's CRC of the area with the image's; may cut the image's MaxAddress to
// the area's end (until the next file check).
bool WriterVerifyArea(Engine& engine, char area);
// Writes the encryption byte into the PRG information block.
void EncryptFlash(Engine& engine);
// How long the verify waits for the box's CRC of the range 0..last: 150 ms per started
// kilobyte plus 200 ms.
uint32_t VerifyTimeoutMs(uint16_t last);

void WriterAuto(Engine& engine);
void WriterErase(Engine& engine);
void WriterBlankCheck(Engine& engine);
void WriterProgram(Engine& engine);
void WriterVerify(Engine& engine);
void WriterEncrypt(Engine& engine);

// Fills the engine's single-writer operation table and the serial hooks the runner and
// the shared area steps use (ReceiveTick, RingReset, CloseSerialPort, WriterSend,
// InfoBlockSwitch, CheckSocket). The window and burnix-cli call it at start-up.
void InstallWriterOperations(Engine& engine);

}  // namespace burnix
