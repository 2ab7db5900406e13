// What the I2C adapter library itself costs per packet (WriteData and ReadData), with the
// system's side free: a kernel device whose transfers return at once, and a libusb whose
// CH341A takes every transfer at once and answers every byte as acknowledged. The
// adapter's USB frames, not the library, should set the pace: the goal is well under
// 5 us per packet on both back-ends.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Adapter.h"
#include "Libusb.h"
#include "Os.h"

namespace {

using i2cadapter::Adapter;

// A system whose one device answers every transfer at once.
class FreeOs : public i2cadapter::Os {
 public:
  std::string Env(const char*) const override { return "/dev/i2c-0"; }
  std::vector<std::string> ListDirectory(const std::string&) const override { return {}; }
  std::optional<std::string> ReadFile(const std::string&) const override { return {}; }
  std::string ResolvePath(const std::string& path) const override { return path; }
  int Open(const std::string&) override { return 3; }
  void Close(int) override {}
  int Functionality(int, unsigned long* funcs) override {
    *funcs = I2C_FUNC_I2C;
    return 0;
  }
  int Transfer(int, i2c_msg*, uint32_t count) override { return static_cast<int>(count); }
  void Say(const std::string&) override {}
};

// A libusb with one CH341A (bus 1, address 1) whose transfers complete in full at the
// next event handling; answers read as zeros (every byte acknowledged).
namespace freeusb {

libusb_device* const kDevice = reinterpret_cast<libusb_device*>(0x1000);
libusb_device_handle* const kHandle = reinterpret_cast<libusb_device_handle*>(0x2000);
libusb_context* const kContext = reinterpret_cast<libusb_context*>(0x3000);
libusb_device* list[] = {kDevice, nullptr};
libusb_transfer* pending[4];
int pendingCount = 0;

int Init(libusb_context** c) {
  *c = kContext;
  return 0;
}
void Exit(libusb_context*) {}
ssize_t DeviceList(libusb_context*, libusb_device*** out) {
  *out = list;
  return 1;
}
void FreeList(libusb_device**, int) {}
int Descriptor(libusb_device*, libusb_device_descriptor* d) {
  *d = {};
  d->idVendor = 0x1A86;
  d->idProduct = 0x5512;
  return 0;
}
uint8_t One(libusb_device*) {
  return 1;
}
int Open(libusb_device*, libusb_device_handle** h) {
  *h = kHandle;
  return 0;
}
void Close(libusb_device_handle*) {}
int Serial(libusb_device_handle*, uint8_t, unsigned char*, int) {
  return LIBUSB_ERROR_PIPE;
}
int NoDriver(libusb_device_handle*, int) {
  return 0;
}
libusb_transfer* Alloc(int) {
  return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}
void Free(libusb_transfer* t) {
  std::free(t);
}
int Submit(libusb_transfer* t) {
  pending[pendingCount++] = t;
  return 0;
}
int Cancel(libusb_transfer*) {
  return 0;
}
int Events(libusb_context*, timeval*, int*) {
  while (pendingCount > 0) {
    libusb_transfer* t = pending[--pendingCount];
    t->status = LIBUSB_TRANSFER_COMPLETED;
    t->actual_length = t->length;
    if (t->endpoint & 0x80) std::fill_n(t->buffer, t->length, 0);
    t->callback(t);
  }
  return 0;
}
const char* Name(int) {
  return "error";
}

const i2cadapter::Libusb kCalls = [] {
  i2cadapter::Libusb c;
  c.init = Init;
  c.exit = Exit;
  c.get_device_list = DeviceList;
  c.free_device_list = FreeList;
  c.get_device_descriptor = Descriptor;
  c.get_bus_number = One;
  c.get_device_address = One;
  c.open = Open;
  c.close = Close;
  c.get_string_descriptor_ascii = Serial;
  c.kernel_driver_active = NoDriver;
  c.detach_kernel_driver = NoDriver;
  c.attach_kernel_driver = NoDriver;
  c.claim_interface = NoDriver;
  c.release_interface = NoDriver;
  c.alloc_transfer = Alloc;
  c.free_transfer = Free;
  c.submit_transfer = Submit;
  c.cancel_transfer = Cancel;
  c.handle_events_timeout_completed = Events;
  c.error_name = Name;
  return c;
}();

}  // namespace freeusb

class FreeUsbOs : public FreeOs {
 public:
  std::string Env(const char*) const override { return "ch341:1-1"; }
  const i2cadapter::Libusb* Usb() const override { return &freeusb::kCalls; }
};

// WriteData then ReadData of one packet, as the program sends them; items are packets.
template <typename System = FreeOs>
void RoundTrips(benchmark::State& state, const std::vector<uint8_t>& packet, size_t answerAt) {
  System os;
  Adapter adapter(os);
  std::array<uint8_t, 300> buffer;
  buffer.fill(0x11);
  for (auto _ : state) {
    std::copy(packet.begin(), packet.end(), buffer.begin());
    adapter.WriteData(buffer.data());
    adapter.ReadData(buffer.data() + answerAt, 64);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<uint8_t> BlockWrite(size_t len) {
  // LZ740: command, bank, address, data; Length counts one byte less than laid out.
  std::vector<uint8_t> p = {0,    0x80, 0xCC, 0xAE, static_cast<uint8_t>(5 + len),
                            0xB4, 0x32, 0x01, 0x10, 0x00};
  for (size_t i = 0; i < len; ++i) p.push_back(static_cast<uint8_t>(i));
  p.push_back(0x33);
  p[0] = static_cast<uint8_t>(p.size() - 1);
  return p;
}

std::vector<uint8_t> BlockRead(uint8_t count) {
  return {0x12, count, 0xCC, 0xAE, 0x05, 0xB4, 0x32, 0x01,  0x10,
          0x00, 0x33,  0xCC, 0xAE, 0x01, 0xB5, 0xFF, count, 0x33};
}

void BM_I2cTargetWrite(benchmark::State& state) {
  RoundTrips(state, {0x09, 0x80, 0xCC, 0xAE, 0x03, 0xB4, 0x74, 0x08, 0x33}, 0);
}
BENCHMARK(BM_I2cTargetWrite);

// Each block write stays open and goes out when the next packet's start arrives.
void BM_I2cBlockWrite54(benchmark::State& state) {
  RoundTrips(state, BlockWrite(54), 0);
}
BENCHMARK(BM_I2cBlockWrite54);

void BM_I2cBlockWrite118(benchmark::State& state) {
  RoundTrips(state, BlockWrite(118), 0);
}
BENCHMARK(BM_I2cBlockWrite118);

void BM_I2cBlockRead54(benchmark::State& state) {
  RoundTrips(state, BlockRead(55), 9);
}
BENCHMARK(BM_I2cBlockRead54);

void BM_I2cBlockRead118(benchmark::State& state) {
  RoundTrips(state, BlockRead(119), 9);
}
BENCHMARK(BM_I2cBlockRead118);

void BM_I2cKeyFrame(benchmark::State& state) {
  RoundTrips(state, {0x09, 0x80, 0xCC, 0xAE, 0x03, 0x00, 0x55, 0x0C, 0x33}, 0);
}
BENCHMARK(BM_I2cKeyFrame);

}  // namespace

// The same packets through the CH341A back-end: each becomes the chip's stream commands in
// one bulk transfer out and the acknowledges and bytes read in.
void BM_Ch341TargetWrite(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, {0x09, 0x80, 0xCC, 0xAE, 0x03, 0xB4, 0x74, 0x08, 0x33}, 0);
}
BENCHMARK(BM_Ch341TargetWrite);

void BM_Ch341BlockWrite54(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, BlockWrite(54), 0);
}
BENCHMARK(BM_Ch341BlockWrite54);

void BM_Ch341BlockWrite118(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, BlockWrite(118), 0);
}
BENCHMARK(BM_Ch341BlockWrite118);

void BM_Ch341BlockRead54(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, BlockRead(55), 9);
}
BENCHMARK(BM_Ch341BlockRead54);

void BM_Ch341BlockRead118(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, BlockRead(119), 9);
}
BENCHMARK(BM_Ch341BlockRead118);

void BM_Ch341KeyFrame(benchmark::State& state) {
  RoundTrips<FreeUsbOs>(state, {0x09, 0x80, 0xCC, 0xAE, 0x03, 0x00, 0x55, 0x0C, 0x33}, 0);
}
BENCHMARK(BM_Ch341KeyFrame);
