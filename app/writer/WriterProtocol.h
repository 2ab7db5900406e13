// The writer box's command protocol: every command is the escape byte 0x1B, a command
// letter and its argument bytes (numbers high byte first), built in the transmit buffer
// and sent with SerialSend. This layer holds the primitives the writer operations use:
// waiting for a reply, the socket check, the block read, the information-block switch and
// the area information record.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace burnix {

class Engine;
class WriterLink;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kReplyLetter = 'r';

// Results of WaitReply below 0.
constexpr int kNoReply = -1;     // no 0x1B within the time-out
constexpr int kReplyCut = -2;    // the 0x1B came, the rest of the reply did not
constexpr int kSendFailed = -3;  // the command could not be sent, so no reply can come

// Time-outs of the answered commands, in milliseconds.
constexpr uint16_t kSocketTimeoutMs = 2000;
constexpr uint16_t kEraseTimeoutMs = 3500;
constexpr uint16_t kBlankCheckTimeoutMs = 3000;
constexpr uint16_t kEncryptSocketTimeoutMs = 3500;

// Builds a command in the transmit buffer and sends it.
// True when it went out.
bool SendCommand(WriterLink& link, std::initializer_list<uint8_t> bytes);

// Waits for a status reply (0x1B, letter, status) in the receive ring: the status byte,
// or a negative result (kNoReply, kReplyCut). Bytes before the 0x1B are dropped; a letter
// other than 'r' writes "." to the log. The caller runs ReceiveTimer around the command
// and this wait.
int WaitReply(WriterLink& link, uint16_t timeoutMs);

// Sends ESC 'S' and waits for the reply: 0 an MCU answers, 1 the box reports no MCU
// (status bit 0x10), 2 no reply. With show, the label "Checking socket  ..." and its
// verdict go to the log. Clears InfoBlockSelected.
int CheckSocket(WriterLink& link, bool show);

// Sends ESC 'R' NO AH AL and reads the block reply (NO + 6 bytes) straight from the port
// into the transfer buffer from offset 5 on, so that the data bytes lie from offset 10.
// Bounded by 1 s plus the line time of the reply at the current rate; never stores past
// the transfer buffer (the surplus of an over-long reply is dropped). Runs with
// ReceiveTimer stopped. True when the whole reply arrived in time and begins with the
// escape byte.
bool WriterReadBlock(WriterLink& link, uint16_t address, uint8_t count);

// ESC 'I' 0x01 (and InfoBlockSelected set) or ESC 'I' 0x00 (and cleared).
void InfoBlockSwitch(WriterLink& link, bool on);

// The 12 data bytes of an area's information record, from the image as the last file
// check left it: signature, MaxAddress, ByteSum, ChkSumAll, NameCode, CRCChkCode.
std::array<uint8_t, 12> AreaInfoRecord(const Engine& engine, char area);

// Writes the area's information record (into the information block for PRG and OSD, at
// 0x5FC0 of the main array for USR). 1 when sent, 0 for an unknown area (nothing sent).
int WriteAreaInfo(WriterLink& link, char area);

}  // namespace burnix
