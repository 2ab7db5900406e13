#include "I2cBus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DeviceChoice.h"

namespace i2cadapter {
namespace {

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string Reason(int error) {
  return std::strerror(error);
}

}  // namespace

I2cBus::I2cBus(Os& os) : os_(os) {
  messages_.reserve(64);
  data_.reserve(1024);
  into_.reserve(1024);
  msgs_.reserve(64);
}

I2cBus::~I2cBus() {
  Shutdown();
}

void I2cBus::Report(const std::string& key, const std::string& text) {
  if (said_.insert(key).second) os_.Tell("libEasyUSB: " + text);
}

std::string I2cBus::DeviceText() const {
  return name_.empty() ? device_ : device_ + " (\"" + name_ + "\")";
}

bool I2cBus::OpenDevice() {
  const DeviceChoice choice = ChooseDevice(os_);
  if (choice.device.empty()) {
    Report("choice " + choice.problem, choice.problem);
    return false;
  }
  device_ = choice.device;
  name_ = choice.name;
  const int fd = os_.Open(device_);
  if (fd < 0) {
    const int error = -fd;
    if (error == EACCES || error == EPERM) {
      Report("denied " + device_,
             "no permission to open " + DeviceText() + " (" + Reason(error) +
                 "). The group \"i2c\" grants it: add yourself with \"sudo usermod -aG i2c "
                 "$USER\" and log in again (the udev rule installed with Burnix gives "
                 "/dev/i2c-* to that group).");
    } else {
      std::string text = "cannot open " + DeviceText() + ": " + Reason(error) + ".";
      if (error == ENOENT || error == ENODEV || error == ENXIO) {
        text += os_.Env(kDeviceVariable).empty()
                    ? " Is the adapter plugged in?"
                    : std::string(" Check ") + kDeviceVariable +
                          " (burnix-cli list-adapters lists the adapters).";
      }
      Report("open " + device_ + " " + std::to_string(error), text);
    }
    return false;
  }
  unsigned long funcs = 0;
  const int r = os_.Functionality(fd, &funcs);
  if (r < 0 || !(funcs & I2C_FUNC_I2C)) {
    os_.Close(fd);
    Report("funcs " + device_,
           r < 0 ? "cannot ask " + DeviceText() + " what it can do: " + Reason(-r) + "."
                 : "the adapter " + DeviceText() +
                       " offers no plain I2C transfers, only SMBus commands, which cannot "
                       "carry the programmer's transactions. Use an adapter whose driver "
                       "offers I2C transfers (I2C_FUNC_I2C).");
    return false;
  }
  fd_ = fd;
  said_.clear();  // a later failure is news again
  return true;
}

void I2cBus::CloseDevice() {
  if (fd_ >= 0) os_.Close(fd_);
  fd_ = -1;
  open_ = false;  // a transaction still open cannot go out any more
}

bool I2cBus::Prepare(const usbscript::PacketKind& kind) {
  kind_ = kind;
  failed_ = false;
  sawAddress_ = false;
  if (fd_ >= 0 && kind.adapterCheck) {
    // The check answers only for a device that is still there (a USB bridge may have
    // been unplugged since it was opened): ask it again, else open it afresh.
    unsigned long funcs = 0;
    if (os_.Functionality(fd_, &funcs) < 0) CloseDevice();
  }
  if (fd_ >= 0) return true;
  if (tried_ && !kind.adapterCheck) return false;
  tried_ = true;
  return OpenDevice();
}

void I2cBus::BeginTransaction() {
  open_ = true;
  carried_ = false;
  spansPackets_ = false;
  malformed_ = false;
  messages_.clear();
  data_.clear();
  into_.clear();
}

void I2cBus::Start() {
  // The next start ends a transaction that an earlier packet left open; a start inside
  // this packet's transaction is a repeated start in the same transfer.
  if (open_ && carried_) SendTransaction();
  if (!open_) BeginTransaction();
  expectAddress_ = true;
}

void I2cBus::Stop() {
  if (open_) SendTransaction();  // a stop on an idle bus changes nothing
}

void I2cBus::Write(uint8_t value) {
  if (!open_) {
    // A continuation with no transaction open: the bytes reach no device.
    failed_ = true;
    Report("stray",
           "a packet continued a transaction that is not open; its bytes reached "
           "no device.");
    return;
  }
  if (carried_) spansPackets_ = true;
  if (expectAddress_) {
    expectAddress_ = false;
    messages_.push_back({value, static_cast<uint32_t>(data_.size()), 0});
    sawAddress_ = true;
    return;
  }
  Message& m = messages_.back();
  if (m.addressByte & 1) return Malformed("bytes written after a read address");
  data_.push_back(value);
  into_.push_back(nullptr);
  ++m.length;
}

void I2cBus::Read(uint8_t* into, bool /*ack*/) {
  // The kernel acknowledges every byte of a read message but its last.
  if (!open_) {
    failed_ = true;
    Report("stray",
           "a packet continued a transaction that is not open; its bytes reached "
           "no device.");
    return;
  }
  if (carried_) spansPackets_ = true;
  if (expectAddress_ || messages_.empty() || !(messages_.back().addressByte & 1))
    return Malformed("a read without a read address before it");
  data_.push_back(0);
  into_.push_back(into);
  ++messages_.back().length;
}

void I2cBus::Malformed(const char* what) {
  malformed_ = true;
  Report(std::string("script ") + what,
         std::string("a packet script the I2C adapter cannot carry out (") + what +
             "); that transaction was not sent.");
}

usbscript::PacketResult I2cBus::EndPacket() {
  if (open_) {
    carried_ = true;
    // Bytes read in a transaction that is still open arrive after this packet's answer.
    for (uint8_t*& into : into_) {
      if (into) failed_ = true;
      into = nullptr;
    }
  }
  return {sawAddress_ && !failed_, !failed_, !failed_};
}

void I2cBus::SendTransaction() {
  open_ = false;
  if (messages_.empty()) return;  // a start and a stop with nothing between
  if (malformed_ || fd_ < 0) {
    failed_ = true;
    return;
  }
  msgs_.clear();
  for (const Message& m : messages_) {
    i2c_msg msg{};
    msg.addr = static_cast<uint16_t>(m.addressByte >> 1);
    msg.flags = (m.addressByte & 1) ? I2C_M_RD : 0;
    msg.len = static_cast<uint16_t>(m.length);
    msg.buf = data_.data() + m.begin;
    msgs_.push_back(msg);
  }
  const int r = os_.Transfer(fd_, msgs_.data(), static_cast<uint32_t>(msgs_.size()));
  if (r != static_cast<int>(msgs_.size())) {
    failed_ = true;
    TransferFailed(r < 0 ? -r : EIO);
    return;
  }
  for (size_t i = 0; i < data_.size(); ++i) {
    if (into_[i]) *into_[i] = data_[i];
  }
}

void I2cBus::TransferFailed(int error) {
  const uint8_t address = messages_.front().addressByte;
  uint32_t longest = 0;
  for (const Message& m : messages_) longest = std::max(longest, m.length);
  switch (error) {
    case ENXIO:
    case EREMOTEIO:
      // A probe that finds nobody answers so itself; the program reports it.
      if (kind_.probe && !carried_) return;
      Report("nack " + Hex2(address & 0xFE),
             "no acknowledge from the device at address byte " + Hex2(address & 0xFE) +
                 " (7-bit address " + Hex2(address >> 1) + ") on " + DeviceText() +
                 ": check the wiring (SDA, SCL, ground), the pull-ups, the target's power "
                 "and its ISP ID.");
      return;
    case EOPNOTSUPP:
    case EINVAL:
    case EMSGSIZE:
    case E2BIG: {
      std::string text = "the I2C adapter " + DeviceText() + " refused a transfer of " +
                         std::to_string(longest) + " bytes (" + Reason(error) + ").";
      if (spansPackets_) {
        text +=
            " It is a block written over several packets (the trademark block that Auto "
            "writes while the ISP detect flag is set), which this adapter cannot take in "
            "one transfer: run Auto with the detect flag up (burnix-cli --no-detect), or "
            "use an adapter without this limit.";
      } else if (longest > kSmallBlockTransfer) {
        text +=
            " Some USB bridges take at most about 60 bytes per transfer: use the 54-byte "
            "blocks (\"Buffer128\" off; burnix-cli without --buffer128).";
      }
      Report("refused", text);
      return;
    }
    case ENODEV:
    case ESHUTDOWN:
      Report("gone", "the I2C adapter " + DeviceText() +
                         " is gone (unplugged?): plug it in again and run again.");
      CloseDevice();
      return;
    default:
      Report("error " + std::to_string(error),
             "a transfer on " + DeviceText() + " failed: " + Reason(error) + ".");
      return;
  }
}

void I2cBus::Shutdown() {
  if (open_ && fd_ >= 0) {
    kind_ = {};
    SendTransaction();
  }
  CloseDevice();
}

}  // namespace i2cadapter
