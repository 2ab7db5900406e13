// The writer box on a serial line: the link of single-writer mode. It holds the serial
// port and its receive ring, and carries the area steps as the box's commands: the area
// command, the block write and read, the erase, the information-block switch and the
// trademark write. The box has no IIC bus of its own to offer.
#pragma once

#include <QStringList>
#include <array>
#include <cstdint>

#include "core/BlockLink.h"

class QSerialPort;

namespace burnix {

constexpr size_t kTransmitBufferSize = 300;

class WriterLink final : public BlockLink {
 public:
  explicit WriterLink(Engine& engine);
  ~WriterLink() override;

  LinkKind Kind() const override { return LinkKind::WriterBox; }

  // The area command (ESC 'M', 'O' or 'D'), then the information block off.
  void SelectArea(char area) override;
  // ESC 'W' NO AH AL, then the block and its trailing byte; no reply is awaited.
  bool WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                  uint8_t trailing) override;
  // ESC 'R' NO AH AL and the box's block reply (NO at most 255).
  bool ReadBlock(uint16_t address, uint16_t count) override;
  // ESC 'L' and its status reply.
  bool EraseArea(char area) override;
  // ESC 'I' 0x01 / 0x00.
  void InfoBlock(bool on) override;
  // ESC 'W' n AH AL, the bytes and 0x00, in one send.
  void WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) override;
  // The box runs no raw IIC transaction for the PC.
  IicResult Transaction(const IicScript&) override { return {}; }

  // The port must be open; the receive timer stops and the box's socket is checked.
  bool PrepareRead() override;
  // The box answers no block write: a block counts as written once its send got through,
  // and a send that did not is the failure the program knows of.
  bool GaveUp() const override { return LinkFailed; }
  QStringList FailureLines() const override;

  // ---- The serial line ----
  QSerialPort* Port = nullptr;  // the open COM port, or null when closed; owned
  // The receive ring: its storage is the engine's transfer buffer (idle in this mode).
  int32_t ReadPos = 0;
  int32_t WritePos = 0;
  std::array<uint8_t, kTransmitBufferSize> TransmitBuffer{};
  // Position of the rate box; it starts at "38400" at every start-up (BaudIndex only
  // records the last choice).
  int32_t BaudBoxIndex = 5;
  // A send could not get through within its bound (or the port failed); later sends give
  // up at once until the next socket check or open gives the line another chance.
  bool LinkFailed = false;
  // Guards the receive poll against running inside itself (a log write processes events).
  bool InReceiveTick = false;

 private:
  // The last block read got no complete reply.
  bool readFailed_ = false;
};

}  // namespace burnix
