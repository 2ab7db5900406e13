#include "Ch341Bus.h"

#include <algorithm>
#include <cstdio>

#include "DeviceChoice.h"

namespace i2cadapter {
namespace {

using Clock = std::chrono::steady_clock;

// Time given to transfers to finish after they were cancelled.
constexpr auto kCancelGrace = std::chrono::milliseconds(100);

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string UsbPath(int bus, int address) {
  char text[32];
  std::snprintf(text, sizeof text, "/dev/bus/usb/%03d/%03d", bus, address);
  return text;
}

const char* StatusName(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_ERROR:
      return "transfer error";
    case LIBUSB_TRANSFER_TIMED_OUT:
      return "timed out";
    case LIBUSB_TRANSFER_CANCELLED:
      return "cancelled";
    case LIBUSB_TRANSFER_STALL:
      return "endpoint stalled";
    case LIBUSB_TRANSFER_NO_DEVICE:
      return "device gone";
    case LIBUSB_TRANSFER_OVERFLOW:
      return "more data than asked for";
    default:
      return "failed";
  }
}

}  // namespace

Ch341Bus::Ch341Bus(Os& os) : os_(os) {
  stream_.reserve(1024);
  responses_.reserve(512);
  reads_.reserve(ch341::kMaxIn);
  received_.reserve(512);
}

Ch341Bus::~Ch341Bus() {
  Shutdown();
}

void Ch341Bus::Report(const std::string& key, const std::string& text) {
  if (said_.insert(key).second) os_.Tell("libEasyUSB: " + text);
}

std::string Ch341Bus::DeviceText() const {
  return "the CH341A " + name_;
}

void Ch341Bus::Use(const std::string& name) {
  if (name == name_) return;
  Close();
  name_ = name;
  tried_ = false;
}

void Ch341Bus::SetClockCount(uint16_t count) {
  const int speed = ch341::SpeedForClockCount(count);
  if (speed != speed_) speedSent_ = false;
  speed_ = speed;
}

// ---------------------------------------------------------------------------------------
// Opening and closing

bool Ch341Bus::Open() {
  usb_ = os_.Usb();
  if (!usb_) {
    Report("libusb", std::string("the CH341A ") + name_ + " is reached through libusb-1.0 (" +
                         kLibusbFile +
                         "), which cannot be loaded: install it (\"sudo apt install "
                         "libusb-1.0-0\").");
    return false;
  }
  const std::optional<Ch341Place> place = ParseCh341Name(name_);
  if (!place) {
    Report("name " + name_, std::string(kDeviceVariable) + "=" + name_ +
                                " does not name a CH341A: write ch341:BUS-ADDRESS, the "
                                "numbers lsusb shows (burnix-cli list-adapters lists the "
                                "adapters).");
    return false;
  }
  if (usb_->init(&context_) != 0) {
    context_ = nullptr;
    Report("init",
           "libusb cannot reach USB on this machine, so " + DeviceText() + " cannot be used.");
    return false;
  }

  libusb_device** list = nullptr;
  const ssize_t count = usb_->get_device_list(context_, &list);
  libusb_device* device = nullptr;
  bool other = false;  // something else sits at that place
  for (ssize_t i = 0; i < count; ++i) {
    if (usb_->get_bus_number(list[i]) != place->bus ||
        usb_->get_device_address(list[i]) != place->address)
      continue;
    libusb_device_descriptor descriptor{};
    if (usb_->get_device_descriptor(list[i], &descriptor) == 0 &&
        descriptor.idVendor == ch341::kVendor && descriptor.idProduct == ch341::kProduct) {
      device = list[i];
    } else {
      other = true;
    }
  }
  int r = device ? usb_->open(device, &handle_) : LIBUSB_ERROR_NOT_FOUND;
  if (count >= 0) usb_->free_device_list(list, 1);
  const std::string path = UsbPath(place->bus, place->address);
  if (r != 0) {
    handle_ = nullptr;
    if (r == LIBUSB_ERROR_ACCESS) {
      Report("denied " + name_,
             "no permission to open " + DeviceText() + " (" + path +
                 "). The group \"plugdev\" grants it through the udev rule 60-burnix.rules "
                 "(installed with Burnix, or by \"sudo burnix-cli install-driver\"): add "
                 "yourself with \"sudo usermod -aG plugdev $USER\", log in again and plug "
                 "the adapter in again.");
    } else if (r == LIBUSB_ERROR_NOT_FOUND || r == LIBUSB_ERROR_NO_DEVICE) {
      Report("missing " + name_,
             other
                 ? "the USB device at " + name_ + " is not a CH341A (USB " + "1a86:5512): check " +
                       kDeviceVariable + " (burnix-cli list-adapters lists the adapters)."
                 : "no CH341A at " + name_ + " (bus " + std::to_string(place->bus) + ", address " +
                       std::to_string(place->address) +
                       "): is it plugged in? Its address changes whenever it is plugged "
                       "in (burnix-cli list-adapters lists the adapters).");
    } else {
      Report("open " + name_,
             "cannot open " + DeviceText() + " (" + path + "): " + LibusbErrorName(*usb_, r) + ".");
    }
    Close();
    return false;
  }

  // A kernel driver bound to the chip (its serial driver) gives way while it is used.
  if (usb_->kernel_driver_active(handle_, ch341::kInterface) == 1) {
    r = usb_->detach_kernel_driver(handle_, ch341::kInterface);
    if (r != 0 && r != LIBUSB_ERROR_NOT_FOUND) {
      Report("detach " + name_, "cannot detach the kernel driver bound to " + DeviceText() + ": " +
                                    LibusbErrorName(*usb_, r) + ".");
      Close();
      return false;
    }
    detached_ = r == 0;
  }
  r = usb_->claim_interface(handle_, ch341::kInterface);
  if (r != 0) {
    if (r == LIBUSB_ERROR_BUSY) {
      Report("busy " + name_,
             DeviceText() + " (" + path +
                 ") is claimed by another program (another programmer or a second Burnix): "
                 "close it and run again.");
    } else if (r == LIBUSB_ERROR_NO_DEVICE) {
      Report("missing " + name_, "no CH341A at " + name_ + " any more: is it plugged in?");
    } else {
      Report("claim " + name_,
             "cannot claim " + DeviceText() + ": " + LibusbErrorName(*usb_, r) + ".");
    }
    Close();
    return false;
  }
  out_ = usb_->alloc_transfer(0);
  in_ = usb_->alloc_transfer(0);
  if (!out_ || !in_) {
    Report("memory", "no memory for the USB transfers of " + DeviceText() + ".");
    Close();
    return false;
  }
  speedSent_ = false;
  busOpen_ = false;
  said_.clear();  // a later failure is news again
  return true;
}

void Ch341Bus::Close() {
  if (usb_) {
    if (out_) usb_->free_transfer(out_);
    if (in_) usb_->free_transfer(in_);
    if (handle_) {
      usb_->release_interface(handle_, ch341::kInterface);
      if (detached_) usb_->attach_kernel_driver(handle_, ch341::kInterface);
      usb_->close(handle_);
    }
    if (context_) usb_->exit(context_);
  }
  out_ = in_ = nullptr;
  handle_ = nullptr;
  context_ = nullptr;
  detached_ = false;
  busOpen_ = false;
}

void Ch341Bus::Shutdown() {
  if (handle_ && busOpen_) {
    // Leave the bus idle: the target sees the end of the transaction.
    kind_ = {};
    BeginStream();
    Emit(ch341::kStop, 0);
    FinishStream();
    Exchange();
  }
  Close();
}

// ---------------------------------------------------------------------------------------
// One packet

bool Ch341Bus::Prepare(const usbscript::PacketKind& kind) {
  kind_ = kind;
  if (handle_ && kind.adapterCheck) {
    // The check answers only for a chip that is still there: the speed goes out again,
    // and a chip that is gone is opened afresh.
    speedSent_ = false;
    BeginStream();
    FinishStream();
    if (!Exchange()) Close();
  }
  if (!handle_) {
    if (tried_ && !kind.adapterCheck) return false;
    tried_ = true;
    if (!Open()) return false;
  }
  BeginStream();
  return true;
}

void Ch341Bus::BeginStream() {
  stream_.clear();
  responses_.clear();
  reads_.clear();
  chunkBegin_ = 0;
  chunkResponses_ = 0;
  afterStart_ = false;
  speedInStream_ = !speedSent_;
  if (speedInStream_) Emit(static_cast<uint8_t>(ch341::kSet | speed_), 0);
}

void Ch341Bus::NewChunk() {
  if (!stream_.empty()) {
    // The rest of a packet that cannot take the next command: end mark and padding, so
    // that every packet but the last is whole.
    const size_t end = chunkBegin_ + ch341::kPacketSize;
    stream_.resize(end, ch341::kEnd);
  }
  chunkBegin_ = stream_.size();
  chunkResponses_ = 0;
  stream_.push_back(ch341::kStream);
}

void Ch341Bus::Emit(uint8_t command, int responses) {
  if (stream_.empty() || stream_.size() + 1 > chunkBegin_ + ch341::kPacketSize ||
      chunkResponses_ + responses > ch341::kPacketSize)
    NewChunk();
  stream_.push_back(command);
  chunkResponses_ += responses;
}

void Ch341Bus::Emit2(uint8_t command, uint8_t value, int responses) {
  if (stream_.empty() || stream_.size() + 2 > chunkBegin_ + ch341::kPacketSize ||
      chunkResponses_ + responses > ch341::kPacketSize)
    NewChunk();
  stream_.push_back(command);
  stream_.push_back(value);
  chunkResponses_ += responses;
}

void Ch341Bus::FlushReads() {
  size_t at = 0;
  while (at < reads_.size()) {
    // As many as this packet can still answer, at most one command's worth.
    int n = std::min<int>(static_cast<int>(reads_.size() - at), ch341::kMaxIn);
    const int room = ch341::kPacketSize - chunkResponses_;
    const bool byteRoom =
        !stream_.empty() && stream_.size() + 1 <= chunkBegin_ + ch341::kPacketSize;
    if (room <= 0 || !byteRoom) {
      NewChunk();
      continue;
    }
    n = std::min(n, room);
    Emit(static_cast<uint8_t>(ch341::kIn | n), n);
    for (int k = 0; k < n; ++k) responses_.push_back({Slot::Data, 0, reads_[at + k]});
    at += static_cast<size_t>(n);
  }
  reads_.clear();
}

void Ch341Bus::FinishStream() {
  FlushReads();
  if (!stream_.empty() && stream_.size() < chunkBegin_ + ch341::kPacketSize)
    stream_.push_back(ch341::kEnd);
}

void Ch341Bus::Start() {
  FlushReads();
  Emit(ch341::kStart, 0);
  busOpen_ = true;
  afterStart_ = true;
}

void Ch341Bus::Stop() {
  FlushReads();
  Emit(ch341::kStop, 0);
  busOpen_ = false;
  afterStart_ = false;
}

void Ch341Bus::Write(uint8_t value) {
  FlushReads();
  Emit2(ch341::kOut, value, 1);
  responses_.push_back({afterStart_ ? Slot::AddressAck : Slot::Ack, value, nullptr});
  afterStart_ = false;
}

void Ch341Bus::Read(uint8_t* into, bool ack) {
  afterStart_ = false;
  if (ack) {
    reads_.push_back(into);  // laid out with the next command, split as the packets need
    return;
  }
  FlushReads();
  Emit(ch341::kIn, 1);  // one byte, not acknowledged
  responses_.push_back({Slot::Data, 0, into});
}

usbscript::PacketResult Ch341Bus::EndPacket() {
  FinishStream();
  if (!Exchange()) return {false, false, false};

  bool addressAcked = false;
  bool allAcked = true;
  bool read = false;
  for (size_t i = 0; i < responses_.size(); ++i) {
    const uint8_t byte = received_[i];
    const Response& r = responses_[i];
    if (r.slot == Slot::Data) {
      read = true;
      if (r.into) *r.into = byte;
      continue;
    }
    const bool acked = (byte & ch341::kNoAck) == 0;
    allAcked = allAcked && acked;
    if (r.slot == Slot::AddressAck) addressAcked = acked;
  }
  // Say once why a device stays silent; the presence probe's silence is its answer.
  if (!kind_.probe) {
    for (size_t i = 0; i < responses_.size(); ++i) {
      if (responses_[i].slot != Slot::AddressAck || !(received_[i] & ch341::kNoAck)) continue;
      const uint8_t address = responses_[i].value;
      Report("nack " + Hex2(address & 0xFE),
             "no acknowledge from the device at address byte " + Hex2(address & 0xFE) +
                 " (7-bit address " + Hex2(address >> 1) + ") on " + DeviceText() +
                 ": check the wiring (SDA, SCL, ground), the pull-ups, the target's power "
                 "and its ISP ID.");
    }
  }
  // A read from a device that did not acknowledge its address brings nothing back, as
  // on the simulated adapter; the presence probe is the exception.
  return {addressAcked, allAcked, kind_.probe || !read || addressAcked};
}

// ---------------------------------------------------------------------------------------
// The exchange

void Ch341Bus::OnTransfer(libusb_transfer* transfer) {
  auto* self = static_cast<Ch341Bus*>(transfer->user_data);
  if (transfer == self->out_) {
    self->outPending_ = false;
    self->outStatus_ = transfer->status;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED && self->inPending_)
      self->usb_->cancel_transfer(self->in_);
  } else {
    self->inDone_ += transfer->actual_length;
    const int wanted = static_cast<int>(self->received_.size());
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && self->inDone_ < wanted &&
        Clock::now() < self->deadline_) {
      // A short packet ended this transfer before every byte was in: ask for the rest.
      self->Submit(self->in_, true);
    } else {
      self->inPending_ = false;
      self->inStatus_ = transfer->status == LIBUSB_TRANSFER_COMPLETED && self->inDone_ < wanted
                            ? LIBUSB_TRANSFER_TIMED_OUT
                            : transfer->status;
      if (self->inStatus_ != LIBUSB_TRANSFER_COMPLETED && self->outPending_)
        self->usb_->cancel_transfer(self->out_);
    }
  }
  if (!self->outPending_ && !self->inPending_) self->completed_ = 1;
}

void Ch341Bus::Submit(libusb_transfer* transfer, bool in) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  const unsigned timeout = static_cast<unsigned>(std::max<long long>(1, left.count()));
  if (in) {
    libusb_fill_bulk_transfer(transfer, handle_, ch341::kEndpointIn, received_.data() + inDone_,
                              static_cast<int>(received_.size()) - inDone_, &OnTransfer, this,
                              timeout);
  } else {
    libusb_fill_bulk_transfer(transfer, handle_, ch341::kEndpointOut, stream_.data(),
                              static_cast<int>(stream_.size()), &OnTransfer, this, timeout);
  }
  ++transfers_;
  const int r = usb_->submit_transfer(transfer);
  if (r == 0) return;
  // Not even submitted: it ends here, as a transfer that failed at once.
  const int status =
      r == LIBUSB_ERROR_NO_DEVICE ? LIBUSB_TRANSFER_NO_DEVICE : LIBUSB_TRANSFER_ERROR;
  if (in) {
    inPending_ = false;
    inStatus_ = status;
    if (outPending_) usb_->cancel_transfer(out_);
  } else {
    outPending_ = false;
    outStatus_ = status;
  }
}

bool Ch341Bus::Exchange() {
  if (!handle_) return false;
  if (stream_.empty()) return true;  // nothing for the chip
  received_.assign(responses_.size(), 0);
  inDone_ = 0;
  outStatus_ = inStatus_ = LIBUSB_TRANSFER_COMPLETED;
  completed_ = 0;
  deadline_ = Clock::now() + std::chrono::milliseconds(kTimeoutMs);

  outPending_ = true;
  Submit(out_, false);
  if (outPending_ && !received_.empty()) {
    inPending_ = true;
    Submit(in_, true);
  }
  if (!outPending_ && !inPending_) completed_ = 1;

  // libusb ends each transfer at its time-out; the loop waits for that, and cancels what
  // is still pending should it take longer.
  bool cancelled = false;
  while (!completed_) {
    const auto now = Clock::now();
    if (now > deadline_ + kCancelGrace && !cancelled) {
      if (outPending_) usb_->cancel_transfer(out_);
      if (inPending_) usb_->cancel_transfer(in_);
      cancelled = true;
    } else if (now > deadline_ + 2 * kCancelGrace) {
      // libusb gives the transfers back neither done nor cancelled: the device, its
      // transfers and the context are left to it rather than freed under it.
      out_ = in_ = nullptr;
      handle_ = nullptr;
      context_ = nullptr;
      detached_ = false;
      TransferFailed(LIBUSB_TRANSFER_TIMED_OUT);
      return false;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
        std::max(deadline_ + kCancelGrace - now, Clock::duration(std::chrono::milliseconds(1))));
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(wait.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(wait.count() % 1000000);
    usb_->handle_events_timeout_completed(context_, &tv, &completed_);
  }
  // The cause, not the cancellation it brought on the other transfer.
  int status = LIBUSB_TRANSFER_COMPLETED;
  for (const int s : {outStatus_, inStatus_}) {
    if (s == LIBUSB_TRANSFER_COMPLETED) continue;
    if (status == LIBUSB_TRANSFER_COMPLETED || status == LIBUSB_TRANSFER_CANCELLED) status = s;
  }
  if (status == LIBUSB_TRANSFER_COMPLETED) {
    if (speedInStream_) speedSent_ = true;
    return true;
  }
  TransferFailed(status);
  return false;
}

void Ch341Bus::TransferFailed(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_NO_DEVICE:
      Report("gone " + name_,
             "adapter unplugged: " + DeviceText() + " went away. Plug it in again and run again.");
      break;
    case LIBUSB_TRANSFER_TIMED_OUT:
      Report("timeout " + name_, DeviceText() + " did not answer within " +
                                     std::to_string(kTimeoutMs) +
                                     " ms: unplug it, plug it in again and run again.");
      break;
    default:
      Report(std::string("transfer ") + StatusName(status),
             "a transfer with " + DeviceText() + " failed (" + StatusName(status) + ").");
      break;
  }
  // The chip's state is unknown now: it is given back, and only the adapter check opens
  // it again.
  busOpen_ = false;
  Close();
}

}  // namespace i2cadapter
