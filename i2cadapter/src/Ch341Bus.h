// A CH341A in I2C mode as the bus of the packet scripts, through libusb. Each packet's
// tokens become the chip's stream commands (Ch341.h): a start and a stop as they are,
// every byte written with its acknowledge asked back, the bytes read in runs that are
// acknowledged but for a last one that is not. The commands are laid out in the chip's
// 32-byte packets and go out in one bulk transfer when the packet's script is over,
// while the status and data bytes come back on the IN endpoint; then the acknowledges
// are known and the bytes read are stored into the answer. The bus keeps its state
// between packets, so a transaction that a packet leaves open (a block write, the
// trademark packets) is continued by the next one, as on the simulated adapter.
//
// The device is opened at the first packet and kept: a kernel driver bound to it is
// detached, the interface claimed, and both undone when the library is unloaded (a
// transaction still open gets its stop first). Every exchange is bounded by a time-out.
// A failure is said once (Os::Tell: standard error and the program's message log) and
// the packet gets no answer; a device that went away or stopped answering is closed, and
// only the adapter check opens it again.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Ch341.h"
#include "Libusb.h"
#include "Os.h"
#include "usbscript/Interpreter.h"

namespace i2cadapter {

class Ch341Bus : public usbscript::Bus {
 public:
  // The longest an exchange with the chip may take; a packet of 255 bytes takes about
  // 120 ms at 20 kHz.
  static constexpr int kTimeoutMs = 500;

  explicit Ch341Bus(Os& os);
  ~Ch341Bus() override;
  Ch341Bus(const Ch341Bus&) = delete;
  Ch341Bus& operator=(const Ch341Bus&) = delete;

  // The device to use (ch341:BUS-ADDRESS), as the device choice gives it. Another device
  // open now is closed first.
  void Use(const std::string& name);

  bool Prepare(const usbscript::PacketKind& kind) override;
  void Start() override;
  void Stop() override;
  void Write(uint8_t value) override;
  void Read(uint8_t* into, bool ack) override;
  usbscript::PacketResult EndPacket() override;

  // The port library's clock count (see ch341::SpeedForClockCount); it takes effect with
  // the next packet.
  void SetClockCount(uint16_t count);
  int Speed() const { return speed_; }

  // Ends a transaction still open with a stop, then gives the device back (interface
  // released, kernel driver attached again) and closes it.
  void Shutdown();

  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& DeviceName() const { return name_; }
  // USB transfers submitted since the library was loaded (out and in).
  uint64_t Transfers() const { return transfers_; }

 private:
  enum class Slot : uint8_t { Ack, AddressAck, Data };
  struct Response {
    Slot slot;
    uint8_t value;  // Ack, AddressAck: the byte written
    uint8_t* into;  // Data: where the byte goes, or null
  };

  bool Open();
  void Close();
  void Report(const std::string& key, const std::string& text);
  std::string DeviceText() const;

  // Building the packet's stream.
  void BeginStream();
  void NewChunk();
  void Emit(uint8_t command, int responses);
  void Emit2(uint8_t command, uint8_t value, int responses);
  void FlushReads();
  void FinishStream();

  // One exchange: the stream out, the expected bytes in. False when it failed (said).
  bool Exchange();
  void Submit(libusb_transfer* transfer, bool in);
  void TransferFailed(int status);
  static void OnTransfer(libusb_transfer* transfer);

  Os& os_;
  const Libusb* usb_ = nullptr;
  std::string name_;  // ch341:BUS-ADDRESS
  std::set<std::string> said_;
  bool tried_ = false;

  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  bool detached_ = false;  // a kernel driver was detached and is attached again at close
  libusb_transfer* out_ = nullptr;
  libusb_transfer* in_ = nullptr;

  int speed_ = ch341::kStandardSpeed;
  bool speedSent_ = false;      // the chip runs at speed_
  bool speedInStream_ = false;  // the stream being built sets it
  bool busOpen_ = false;        // a start went out, no stop yet

  // The packet being run.
  usbscript::PacketKind kind_;
  std::vector<uint8_t> stream_;
  size_t chunkBegin_ = 0;
  int chunkResponses_ = 0;
  std::vector<Response> responses_;
  std::vector<uint8_t*> reads_;  // acknowledged reads waiting to become one command
  bool afterStart_ = false;

  // The exchange in flight.
  std::vector<uint8_t> received_;
  int inDone_ = 0;  // bytes received so far
  bool outPending_ = false;
  bool inPending_ = false;
  int outStatus_ = LIBUSB_TRANSFER_COMPLETED;
  int inStatus_ = LIBUSB_TRANSFER_COMPLETED;
  int completed_ = 0;  // set when nothing is pending any more
  std::chrono::steady_clock::time_point deadline_;
  uint64_t transfers_ = 0;
};

}  // namespace i2cadapter
