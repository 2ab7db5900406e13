// The USB ISP adapter's packet scripts: one interpreter for every bus that runs them.
//
// The program hands the adapter 64-byte packets (WriteData) and takes a 64-byte answer
// (ReadData). Byte 0 (Length) counts the meaningful bytes, byte 1 (ReplyControl) says what
// is to be answered, and bytes 2 .. Length-1 are a script of tokens:
//
//   CC        start condition (a repeated start while a transaction is open)
//   AE n ...  write the n bytes that follow; after a start the first is the address byte
//   FF k      read k bytes, acknowledging every byte but the last
//   33        stop condition
//
// Anything else ends the script. Packet rules every bus keeps:
// - Length decides; a stop token at Length or past it is not part of the packet, so the
//   block-write packet (which counts one byte less than it lays out) leaves its
//   transaction open, and so do the trademark packets. A packet without a start token
//   continues the transaction an earlier packet left open.
// - Length is honoured above 64 (the adapter with the 128-byte buffer), although the
//   caller always passes 64; a read answers as many bytes as it read, even past 64.
// - The adapter check (Length 3, bytes 03 04 77, no tokens) is answered 03 00 10 when the
//   adapter is there and usable; otherwise it gets no answer.
// - The answer echoes the packet with the bytes read placed first, in bus order; for a
//   packet without reads byte 1 is 00 when every byte was acknowledged, else FF; for the
//   presence probe (ReplyControl 84) byte 1 is 00 when the address was acknowledged.
// - A packet the bus could not carry out gets no answer: WriteData returns 0, and
//   ReadData leaves the caller's buffer untouched and returns 0.
//
// What a start, a write, a read and a stop do is the bus's matter: the simulated adapter
// drives its bit-level bus model as the tokens come, the kernel I2C adapter collects a
// transaction's messages and sends them in one transfer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace usbscript {

constexpr int kPacketSize = 64;
constexpr int kMaxPacket = 255;  // Length is one byte
constexpr uint8_t kTokenStart = 0xCC;
constexpr uint8_t kTokenWrite = 0xAE;
constexpr uint8_t kTokenRead = 0xFF;
constexpr uint8_t kTokenStop = 0x33;
constexpr uint8_t kReplyProbe = 0x84;

// The adapter check packet and the answer of an adapter that is there (status 0,
// firmware 0x10).
constexpr uint8_t kCheckLength = 0x03;
constexpr uint8_t kCheckCommand = 0x04;
constexpr uint8_t kCheckCode = 0x77;
constexpr uint8_t kCheckStatus = 0x00;
constexpr uint8_t kCheckFirmware = 0x10;

// What a packet's bus actions came to, as the answer needs it.
struct PacketResult {
  bool addressAcked = false;  // the address byte after the packet's last start
  bool allAcked = false;      // every byte the packet wrote
  bool answered = true;       // false: the packet gets no answer
};

// What a bus may want to know of a packet before it runs.
struct PacketKind {
  bool adapterCheck = false;  // the adapter check: no script, a bus may try again to
                              // reach its device here
  bool probe = false;         // the presence probe: a missing acknowledge is its answer, no fault
};

// The bus a script runs on.
class Bus {
 public:
  virtual ~Bus() = default;
  // Before every packet: whether the adapter can carry packets at all. False: nothing
  // of the packet reaches the bus and it gets no answer.
  virtual bool Prepare(const PacketKind& kind) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // A byte from the master; the first after a start is the address byte.
  virtual void Write(uint8_t value) = 0;
  // A byte from the device, stored at *into once it exists (at the latest when the
  // transaction ends); ack is the master's acknowledge after it.
  virtual void Read(uint8_t* into, bool ack) = 0;
  // The packet's script is over.
  virtual PacketResult EndPacket() = 0;
};

class Interpreter {
 public:
  explicit Interpreter(Bus& bus) : bus_(bus) {}

  // WriteData: runs one packet (Length bytes, at least 64 are read). Returns the bytes
  // taken (64, or Length when it is larger), or 0 when the packet gets no answer.
  int32_t Write(const uint8_t* packet);
  // ReadData: the answer to the last packet into answer (64 bytes, or as many as its
  // reads gave when more). Returns the bytes written, 0 when there is no answer (the
  // buffer is left as it was).
  int32_t Read(uint8_t* answer, int32_t length);

  // The bytes the last packet took, for traces.
  const uint8_t* LastPacket() const { return packet_.data(); }
  int LastPacketSize() const { return taken_; }
  // Forgets the last answer.
  void Reset() { answerLength_ = 0; }

 private:
  Bus& bus_;
  std::array<uint8_t, kMaxPacket + 1> packet_{};
  std::array<uint8_t, kMaxPacket + 1> received_{};
  std::array<uint8_t, kMaxPacket + 1> answer_{};
  int taken_ = 0;
  int answerLength_ = 0;
};

}  // namespace usbscript
