// The kernel I2C adapter as the bus of the packet scripts. A transaction (start ...
// stop) is collected as I2C messages, one per address byte, and goes out as one
// I2C_RDWR transfer: the bus sees a start, the messages with a repeated start between
// them, and a stop. A transaction that ends with a stop is sent when the stop comes; one
// still open when its packet ends (a block write, the trademark packets) is continued by
// the packets that follow and sent when the next start arrives, or when the library is
// unloaded. Bytes read exist only once their transaction has run; they are stored into
// the answer then.
//
// Failures: a packet during which a transfer failed gets no answer (ReadData leaves the
// caller's buffer untouched and returns 0), and what went wrong is said once (Os::Tell:
// standard error and the program's message log). An adapter that cannot be opened or offers no
// plain I2C transfers leaves the adapter check unanswered.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Os.h"
#include "usbscript/Interpreter.h"

namespace i2cadapter {

// The largest transfer the 54-byte block packets make: command, bank byte, two address
// bytes and 54 data bytes.
constexpr uint32_t kSmallBlockTransfer = 58;

class I2cBus : public usbscript::Bus {
 public:
  explicit I2cBus(Os& os);
  ~I2cBus() override;

  bool Prepare(const usbscript::PacketKind& kind) override;
  void Start() override;
  void Stop() override;
  void Write(uint8_t value) override;
  void Read(uint8_t* into, bool ack) override;
  usbscript::PacketResult EndPacket() override;

  // Sends a transaction still open (no packet can continue it any more) and closes the
  // device.
  void Shutdown();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& DevicePath() const { return device_; }

 private:
  struct Message {
    uint8_t addressByte;  // bit 0 set: a read
    uint32_t begin;       // first byte in data_
    uint32_t length;
  };

  bool OpenDevice();
  void CloseDevice();
  void BeginTransaction();
  void SendTransaction();
  void TransferFailed(int error);
  void Malformed(const char* what);
  void Report(const std::string& key, const std::string& text);
  std::string DeviceText() const;

  Os& os_;
  int fd_ = -1;
  bool tried_ = false;  // an open was tried: only the adapter check tries again
  std::string device_;
  std::string name_;
  std::set<std::string> said_;

  // The transaction being collected.
  bool open_ = false;           // a start came, no stop yet
  bool carried_ = false;        // it was open when an earlier packet ended
  bool spansPackets_ = false;   // a later packet continued it
  bool expectAddress_ = false;  // the next byte written is an address byte
  bool malformed_ = false;      // it holds something no transfer can carry
  std::vector<Message> messages_;
  std::vector<uint8_t> data_;   // written bytes, and room for the bytes read
  std::vector<uint8_t*> into_;  // per byte of data_: where a byte read goes, or null
  std::vector<i2c_msg> msgs_;

  // The packet being run.
  usbscript::PacketKind kind_;
  bool failed_ = false;
  bool sawAddress_ = false;
};

}  // namespace i2cadapter
