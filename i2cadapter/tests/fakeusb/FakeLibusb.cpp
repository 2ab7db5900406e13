// The tests' stand-in for libusb-1.0: see fake_libusb.h. Only the calls the CH341A
// back-end makes are here; each keeps libusb's documented results and error codes.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "burnix_sim.h"
#include "fake_libusb.h"

#define LIBUSB_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context {
  int unused = 0;
};

struct libusb_device {
  int bus = 0;
  int address = 0;
  uint16_t vendor = 0;
  uint16_t product = 0;
  std::string serial;
  bool gone = false;
  bool driverBound = false;
};

struct libusb_device_handle {
  libusb_device* device = nullptr;
  bool claimed = false;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPacket = 32;

struct Pending {
  libusb_transfer* transfer;
  Clock::time_point deadline;  // max() when the transfer has no time-out
  bool cancelled = false;
};

struct State {
  bool configured = false;
  std::vector<std::unique_ptr<libusb_device>> devices;
  // Faults.
  bool denied = false;
  bool busy = false;
  uint64_t unplugFrom = 0;
  uint64_t hangFrom = 0;
  uint64_t stallInFrom = 0;
  bool hanging = false;
  std::string reportFile;

  // The chip (one for all CH341A devices: they share the one simulated bus).
  std::vector<Pending> outQueue;
  std::vector<Pending> inQueue;
  size_t outOffset = 0;                          // of the front OUT transfer
  std::optional<std::vector<uint8_t>> inBuffer;  // a packet of answers not read yet

  FakeUsbStats stats{};
  std::string lastError;
  std::string outLog;
  uint64_t outLogged = 0;
};

State& S();

void Configure(State& s, const char* devices, const char* faults) {
  s.devices.clear();
  s.outQueue.clear();
  s.inQueue.clear();
  s.outOffset = 0;
  s.inBuffer.reset();
  s.denied = s.busy = s.hanging = false;
  s.unplugFrom = s.hangFrom = s.stallInFrom = 0;
  s.stats = FakeUsbStats{};
  s.stats.speed = -1;
  s.lastError.clear();
  s.outLog.clear();
  s.outLogged = 0;
  bool driver = false;
  std::stringstream faultList(faults ? faults : "");
  for (std::string item; std::getline(faultList, item, ',');) {
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const uint64_t value =
        eq == std::string::npos ? 0 : std::strtoull(item.c_str() + eq + 1, nullptr, 0);
    if (key == "denied") {
      s.denied = true;
    } else if (key == "busy") {
      s.busy = true;
    } else if (key == "driver") {
      driver = true;
    } else if (key == "unplug-from") {
      s.unplugFrom = value;
    } else if (key == "hang-from") {
      s.hangFrom = value;
    } else if (key == "stall-in-from") {
      s.stallInFrom = value;
    } else if (!key.empty()) {
      std::fprintf(stderr, "fake libusb: fault \"%s\" is not understood\n", item.c_str());
    }
  }
  // A mouse is always there, so that the back-end has something to pass over.
  auto mouse = std::make_unique<libusb_device>();
  mouse->bus = 1;
  mouse->address = 2;
  mouse->vendor = 0x046D;
  mouse->product = 0xC077;
  s.devices.push_back(std::move(mouse));
  std::stringstream list(devices ? devices : "");
  for (std::string item; std::getline(list, item, ',');) {
    if (item.empty()) continue;
    auto d = std::make_unique<libusb_device>();
    d->vendor = 0x1A86;
    d->product = 0x5512;
    const size_t colon = item.find(':');
    if (colon != std::string::npos) d->serial = item.substr(colon + 1);
    if (std::sscanf(item.c_str(), "%d-%d", &d->bus, &d->address) != 2) {
      std::fprintf(stderr, "fake libusb: device \"%s\" is not BUS-ADDRESS\n", item.c_str());
      continue;
    }
    d->driverBound = driver;
    s.devices.push_back(std::move(d));
  }
  s.configured = true;
}

State& S() {
  // Never destroyed: the library that uses this one may give its devices back after
  // this library's own destructors have run.
  static State* s = new State;
  if (!s->configured) {
    Configure(*s, std::getenv("BURNIX_FAKE_CH341"), std::getenv("BURNIX_FAKE_CH341_FAULTS"));
    const char* report = std::getenv("BURNIX_FAKE_CH341_REPORT");
    s->reportFile = report ? report : "";
  }
  return *s;
}

bool IsCh341(const libusb_device* d) {
  return d->vendor == 0x1A86 && d->product == 0x5512;
}

void CountNow(State& s, FakeUsbStats& out) {
  out = s.stats;
  out.driver_bound = 0;
  for (const auto& d : s.devices) out.driver_bound += IsCh341(d.get()) && d->driverBound;
}

void WriteReport() {
  State& s = S();
  if (s.reportFile.empty()) return;
  FakeUsbStats st;
  CountNow(s, st);
  std::FILE* f = std::fopen(s.reportFile.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "contexts=%d\nhandles=%d\nclaimed=%d\ndriver_bound=%d\nopens=%u\nclaims=%u\n"
               "releases=%u\ndetaches=%u\nattaches=%u\nout_transfers=%llu\nin_transfers=%llu\n"
               "out_packets=%llu\ntimeouts=%u\nmax_timeout_ms=%u\nuntimed_transfers=%u\n"
               "longest_wait_ms=%u\ndecode_errors=%u\nspeed=%d\nspeed_sets=%u\n",
               st.contexts, st.handles, st.claimed, st.driver_bound, st.opens, st.claims,
               st.releases, st.detaches, st.attaches,
               static_cast<unsigned long long>(st.out_transfers),
               static_cast<unsigned long long>(st.in_transfers),
               static_cast<unsigned long long>(st.out_packets), st.timeouts, st.max_timeout_ms,
               st.untimed_transfers, st.longest_wait_ms, st.decode_errors, st.speed, st.speed_sets);
  if (!s.lastError.empty()) std::fprintf(f, "last_error=%s\n", s.lastError.c_str());
  std::fclose(f);
}

__attribute__((destructor)) void WriteReportAtExit() {
  WriteReport();
}

void DecodeError(State& s, const std::string& what) {
  ++s.stats.decode_errors;
  if (s.lastError.empty()) s.lastError = what;
}

bool Silent(State& s) {
  if (!s.hanging && (bsim_faults() & BSIM_FAULT_ADAPTER_SILENT)) s.hanging = true;
  return s.hanging;
}

libusb_device* TheChip(State& s) {
  for (const auto& d : s.devices)
    if (IsCh341(d.get()) && !d->gone) return d.get();
  return nullptr;
}

// Carries out one packet of I2C stream commands; the answers it asks for.
std::vector<uint8_t> RunPacket(State& s, const uint8_t* p, int n) {
  std::vector<uint8_t> answers;
  ++s.stats.out_packets;
  if (n <= 0) return answers;
  if (p[0] != 0xAA) {
    char text[64];
    std::snprintf(text, sizeof text, "packet begins with %02X, not the I2C stream AA", p[0]);
    DecodeError(s, text);
    return answers;
  }
  int i = 1;
  while (i < n) {
    const uint8_t c = p[i++];
    if (c == 0x00) break;  // end of the commands in this packet
    if (c == 0x74) {
      bsim_bus_start();
    } else if (c == 0x75) {
      bsim_bus_stop();
    } else if ((c & 0xC0) == 0x80) {
      const int len = c & 0x3F;
      if (len == 0) {
        if (i >= n) {
          DecodeError(s, "byte out without its byte in the packet");
          break;
        }
        answers.push_back(bsim_bus_write(p[i++]) ? 0x00 : 0x80);
      } else {
        if (len > kPacket || i + len > n) {
          DecodeError(s, "bytes out past the packet");
          break;
        }
        for (int k = 0; k < len; ++k) bsim_bus_write(p[i++]);
      }
    } else if ((c & 0xC0) == 0xC0) {
      const int len = c & 0x3F;
      if (len > kPacket) {
        DecodeError(s, "more than 32 bytes in by one command");
        break;
      }
      if (len == 0) {
        answers.push_back(bsim_bus_read(0));
      } else {
        for (int k = 0; k < len; ++k) answers.push_back(bsim_bus_read(1));
      }
    } else if ((c & 0xF0) == 0x60) {
      s.stats.speed = c & 0x03;
      ++s.stats.speed_sets;
    } else if ((c & 0xF0) == 0x40 || (c & 0xF0) == 0x50) {
      // A delay in microseconds or milliseconds: the simulated bus does not wait.
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "unknown command %02X", c);
      DecodeError(s, text);
      break;
    }
  }
  if (answers.size() > static_cast<size_t>(kPacket)) {
    DecodeError(s, "a packet asked for more than 32 answers");
    answers.resize(kPacket);
  }
  return answers;
}

void Complete(libusb_transfer* t, libusb_transfer_status status,
              std::vector<libusb_transfer*>& done) {
  t->status = status;
  done.push_back(t);
}

// Moves the chip on as far as it goes without the host; finished transfers go to done.
void Step(State& s, std::vector<libusb_transfer*>& done) {
  for (;;) {
    if (!TheChip(s) || Silent(s)) return;
    if (s.inBuffer && !s.inQueue.empty()) {
      libusb_transfer* t = s.inQueue.front().transfer;
      if (s.stallInFrom && s.stats.in_transfers >= s.stallInFrom) {
        // The IN endpoint halts: the transfer ends with a stall, the answers stay.
        s.inQueue.erase(s.inQueue.begin());
        Complete(t, LIBUSB_TRANSFER_STALL, done);
        continue;
      }
      const std::vector<uint8_t>& packet = *s.inBuffer;
      const int room = t->length - t->actual_length;
      if (static_cast<int>(packet.size()) > room) {
        s.inBuffer.reset();
        s.inQueue.erase(s.inQueue.begin());
        Complete(t, LIBUSB_TRANSFER_OVERFLOW, done);
        continue;
      }
      std::memcpy(t->buffer + t->actual_length, packet.data(), packet.size());
      t->actual_length += static_cast<int>(packet.size());
      const bool shortPacket = packet.size() < static_cast<size_t>(kPacket);
      s.inBuffer.reset();
      if (shortPacket || t->actual_length == t->length) {
        s.inQueue.erase(s.inQueue.begin());
        Complete(t, LIBUSB_TRANSFER_COMPLETED, done);
      }
      continue;
    }
    if (!s.inBuffer && !s.outQueue.empty()) {
      libusb_transfer* t = s.outQueue.front().transfer;
      const int n = std::min<int>(kPacket, t->length - static_cast<int>(s.outOffset));
      std::vector<uint8_t> answers = RunPacket(s, t->buffer + s.outOffset, n);
      if (Silent(s)) return;  // it went silent while it ran that packet
      if (!answers.empty()) s.inBuffer = std::move(answers);
      s.outOffset += static_cast<size_t>(n);
      t->actual_length = static_cast<int>(s.outOffset);
      if (static_cast<int>(s.outOffset) >= t->length) {
        s.outQueue.erase(s.outQueue.begin());
        s.outOffset = 0;
        Complete(t, LIBUSB_TRANSFER_COMPLETED, done);
      }
      continue;
    }
    return;
  }
}

// Transfers cancelled, timed out, or left on a chip that is gone.
void Expire(State& s, std::vector<libusb_transfer*>& done) {
  const auto now = Clock::now();
  const bool gone = TheChip(s) == nullptr;
  for (std::vector<Pending>* queue : {&s.outQueue, &s.inQueue}) {
    for (auto it = queue->begin(); it != queue->end();) {
      if (gone) {
        Complete(it->transfer, LIBUSB_TRANSFER_NO_DEVICE, done);
      } else if (it->cancelled) {
        Complete(it->transfer, LIBUSB_TRANSFER_CANCELLED, done);
      } else if (now >= it->deadline) {
        ++s.stats.timeouts;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            now - (it->deadline - std::chrono::milliseconds(it->transfer->timeout)));
        s.stats.longest_wait_ms =
            std::max(s.stats.longest_wait_ms, static_cast<uint32_t>(waited.count()));
        Complete(it->transfer, LIBUSB_TRANSFER_TIMED_OUT, done);
      } else {
        ++it;
        continue;
      }
      if (queue == &s.outQueue && it == queue->begin()) s.outOffset = 0;
      it = queue->erase(it);
    }
  }
}

bool IsPending(const State& s, const libusb_transfer* t) {
  for (const std::vector<Pending>* queue : {&s.outQueue, &s.inQueue})
    for (const Pending& p : *queue)
      if (p.transfer == t) return true;
  return false;
}

void Unplug(State& s) {
  for (const auto& d : s.devices) {
    if (IsCh341(d.get())) d->gone = true;
  }
  s.inBuffer.reset();
}

void LogOut(State& s, const libusb_transfer* t) {
  if (s.outLogged++ >= 4096) return;
  char hex[4];
  for (int i = 0; i < t->length; ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", t->buffer[i]);
    s.outLog += hex;
  }
  s.outLog += '\n';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The control interface

extern "C" {

FAKEUSB_API void fakeusb_setup(const char* devices, const char* faults) {
  State& s = S();
  Configure(s, devices, faults);
}

FAKEUSB_API void fakeusb_stats(FakeUsbStats* stats) {
  if (stats) CountNow(S(), *stats);
}

FAKEUSB_API const char* fakeusb_last_error(void) {
  return S().lastError.c_str();
}

FAKEUSB_API const char* fakeusb_out_log(void) {
  return S().outLog.c_str();
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// libusb

LIBUSB_EXPORT int libusb_init(libusb_context** context) {
  State& s = S();
  ++s.stats.contexts;
  if (context) *context = new libusb_context;
  return 0;
}

LIBUSB_EXPORT void libusb_exit(libusb_context* context) {
  State& s = S();
  --s.stats.contexts;
  delete context;
  WriteReport();
}

LIBUSB_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  State& s = S();
  std::vector<libusb_device*> present;
  for (const auto& d : s.devices)
    if (!d->gone) present.push_back(d.get());
  auto** out = new libusb_device*[present.size() + 1];
  std::copy(present.begin(), present.end(), out);
  out[present.size()] = nullptr;
  *list = out;
  return static_cast<ssize_t>(present.size());
}

LIBUSB_EXPORT void libusb_free_device_list(libusb_device** list, int) {
  delete[] list;
}

LIBUSB_EXPORT int libusb_get_device_descriptor(libusb_device* device,
                                               libusb_device_descriptor* descriptor) {
  *descriptor = libusb_device_descriptor{};
  descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
  descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
  descriptor->bcdUSB = 0x0110;
  descriptor->bDeviceClass = 0xFF;
  descriptor->bMaxPacketSize0 = 8;
  descriptor->idVendor = device->vendor;
  descriptor->idProduct = device->product;
  descriptor->iProduct = 2;
  descriptor->iSerialNumber = device->serial.empty() ? 0 : 3;
  descriptor->bNumConfigurations = 1;
  return 0;
}

LIBUSB_EXPORT uint8_t libusb_get_bus_number(libusb_device* device) {
  return static_cast<uint8_t>(device->bus);
}

LIBUSB_EXPORT uint8_t libusb_get_device_address(libusb_device* device) {
  return static_cast<uint8_t>(device->address);
}

LIBUSB_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle) {
  State& s = S();
  if (device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (s.denied && IsCh341(device)) return LIBUSB_ERROR_ACCESS;
  *handle = new libusb_device_handle{device, false};
  ++s.stats.handles;
  ++s.stats.opens;
  return 0;
}

LIBUSB_EXPORT void libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  State& s = S();
  if (handle->claimed) {
    // Closing gives the interface back, as the kernel does when the file closes.
    handle->claimed = false;
    --s.stats.claimed;
    ++s.stats.releases;
  }
  --s.stats.handles;
  delete handle;
  WriteReport();
}

LIBUSB_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                                     unsigned char* data, int length) {
  const libusb_device* d = handle->device;
  if (d->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (index != 3 || d->serial.empty()) return LIBUSB_ERROR_PIPE;
  const int n = std::min<int>(length, static_cast<int>(d->serial.size()));
  std::memcpy(data, d->serial.data(), static_cast<size_t>(n));
  return n;
}

LIBUSB_EXPORT int libusb_kernel_driver_active(libusb_device_handle* handle, int interface) {
  if (handle->device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  return handle->device->driverBound ? 1 : 0;
}

LIBUSB_EXPORT int libusb_detach_kernel_driver(libusb_device_handle* handle, int interface) {
  if (handle->device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (interface != 0 || !handle->device->driverBound) return LIBUSB_ERROR_NOT_FOUND;
  handle->device->driverBound = false;
  ++S().stats.detaches;
  return 0;
}

LIBUSB_EXPORT int libusb_attach_kernel_driver(libusb_device_handle* handle, int interface) {
  if (handle->device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  if (handle->device->driverBound || handle->claimed) return LIBUSB_ERROR_BUSY;
  handle->device->driverBound = true;
  ++S().stats.attaches;
  return 0;
}

LIBUSB_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int interface) {
  State& s = S();
  if (handle->device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  if (s.busy || handle->device->driverBound) return LIBUSB_ERROR_BUSY;
  if (!handle->claimed) {
    handle->claimed = true;
    ++s.stats.claimed;
    ++s.stats.claims;
  }
  return 0;
}

LIBUSB_EXPORT int libusb_release_interface(libusb_device_handle* handle, int interface) {
  State& s = S();
  if (interface != 0 || !handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
  handle->claimed = false;
  --s.stats.claimed;
  ++s.stats.releases;
  WriteReport();
  return handle->device->gone ? LIBUSB_ERROR_NO_DEVICE : 0;
}

LIBUSB_EXPORT libusb_transfer* libusb_alloc_transfer(int iso_packets) {
  if (iso_packets != 0) return nullptr;
  return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

LIBUSB_EXPORT void libusb_free_transfer(libusb_transfer* transfer) {
  if (transfer && IsPending(S(), transfer)) {
    std::fprintf(stderr, "fake libusb: a transfer still pending was freed\n");
    std::abort();
  }
  std::free(transfer);
}

LIBUSB_EXPORT int libusb_submit_transfer(libusb_transfer* t) {
  State& s = S();
  libusb_device_handle* h = t->dev_handle;
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  if (h->device->gone) return LIBUSB_ERROR_NO_DEVICE;
  if (IsPending(s, t)) return LIBUSB_ERROR_BUSY;
  if (t->type != LIBUSB_TRANSFER_TYPE_BULK || !h->claimed) return LIBUSB_ERROR_NOT_FOUND;
  const bool out = t->endpoint == 0x02;
  if (!out && t->endpoint != 0x82) return LIBUSB_ERROR_NOT_FOUND;
  if (t->length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  t->actual_length = 0;
  t->status = LIBUSB_TRANSFER_COMPLETED;
  if (t->timeout == 0) ++s.stats.untimed_transfers;
  s.stats.max_timeout_ms = std::max(s.stats.max_timeout_ms, t->timeout);
  const auto deadline = t->timeout == 0 ? Clock::time_point::max()
                                        : Clock::now() + std::chrono::milliseconds(t->timeout);
  if (out) {
    ++s.stats.out_transfers;
    LogOut(s, t);
    s.outQueue.push_back({t, deadline});
    if (s.unplugFrom && s.stats.out_transfers >= s.unplugFrom) Unplug(s);
    if (s.hangFrom && s.stats.out_transfers >= s.hangFrom) s.hanging = true;
  } else {
    ++s.stats.in_transfers;
    s.inQueue.push_back({t, deadline});
  }
  return 0;
}

LIBUSB_EXPORT int libusb_cancel_transfer(libusb_transfer* t) {
  State& s = S();
  for (std::vector<Pending>* queue : {&s.outQueue, &s.inQueue}) {
    for (Pending& p : *queue) {
      if (p.transfer == t) {
        if (p.cancelled) return LIBUSB_ERROR_NOT_FOUND;
        p.cancelled = true;
        return 0;
      }
    }
  }
  return LIBUSB_ERROR_NOT_FOUND;
}

LIBUSB_EXPORT int libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv,
                                                         int* completed) {
  State& s = S();
  const auto until =
      Clock::now() + (tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                         : std::chrono::hours(1));
  for (;;) {
    std::vector<libusb_transfer*> done;
    Step(s, done);
    Expire(s, done);
    // Callbacks run last: they may submit again.
    for (libusb_transfer* t : done) {
      if (t->callback) t->callback(t);
    }
    if (!done.empty() || (completed && *completed)) return 0;
    if (s.outQueue.empty() && s.inQueue.empty()) return 0;
    // Nothing moves: wait for the first time-out, at most until the caller's.
    auto wake = until;
    for (const std::vector<Pending>* queue : {&s.outQueue, &s.inQueue})
      for (const Pending& p : *queue) wake = std::min(wake, p.deadline);
    const auto now = Clock::now();
    if (now >= until) return 0;
    if (wake > now) std::this_thread::sleep_for(wake - now);
  }
}

LIBUSB_EXPORT const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
      return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
      return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
      return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
      return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
      return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
      return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
      return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
      return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
      return "LIBUSB_ERROR_PIPE";
    default:
      return "LIBUSB_ERROR_OTHER";
  }
}
