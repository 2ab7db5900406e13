// The operations of single-writer mode: Auto, Erase, Blank check, Program, Verify and
// Encrypt. Each walks the ticked areas in the order PRG, OSD, USR and drives the writer
// box, which erases, programs and computes CRCs itself. The runner has drained old input,
// checked the port and the socket before any of them runs.
#pragma once

#include <cstdint>

namespace burnix {

class WriterLink;
struct OperationTable;

// Area steps proper to the writer: false on success, true on failure (the verdict and
// any explanation lines are written; the caller marks the log failed).
bool WriterEraseArea(WriterLink& link, char area);
bool WriterBlankCheckArea(WriterLink& link, char area);
// Compares the box's CRC of the area with the image's; may cut the image's MaxAddress to
// the area's end (until the next file check).
bool WriterVerifyArea(WriterLink& link, char area);
// Writes the encryption byte into the PRG information block.
void EncryptFlash(WriterLink& link);
// How long the verify waits for the box's CRC of the range 0..last: 150 ms per started
// kilobyte plus 200 ms.
uint32_t VerifyTimeoutMs(uint16_t last);

void WriterAuto(WriterLink& link);
void WriterErase(WriterLink& link);
void WriterBlankCheck(WriterLink& link);
void WriterProgram(WriterLink& link);
void WriterVerify(WriterLink& link);
void WriterEncrypt(WriterLink& link);

// Fills the single-writer operation table and the serial hooks the runner and the
// engine's timer use (SerialPortOpen, CheckSocket, ReceiveTick, RingReset,
// CloseSerialPort), all on the link.
void InstallWriterOperations(OperationTable& ops, WriterLink& link);

}  // namespace burnix
