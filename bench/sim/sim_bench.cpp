// Cost of the simulated hardware per port access and per USB packet, so that it never
// dominates a benchmark of the program that drives it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "burnix_sim.h"

extern "C" {
uint8_t DlPortReadPortUchar(uint16_t port);
void DlPortWritePortUchar(uint16_t port, uint8_t value);
int32_t WriteData(int32_t pipe, uint8_t* packet, int32_t length, int32_t timeout);
int32_t ReadData(int32_t pipe, uint8_t* answer, int32_t length, int32_t timeout);
}

namespace {

void configure(int wiring) {
  BsimConfig c;
  bsim_config_defaults(&c);
  c.wiring = wiring;
  bsim_configure(&c);
}

// The port library's line actions in the smart wiring, without delays.
struct Lines {
  uint8_t data = 0xFF, control = 0x0F;
  void scl(bool high) {
    control = high ? (control | 0x08) : (control & 0xF7);
    DlPortWritePortUchar(0x37A, control);
  }
  void sda(bool high) {
    data = high ? (data & 0x7F) : (data | 0x80);
    DlPortWritePortUchar(0x378, data);
  }
  bool read() { return (DlPortReadPortUchar(0x379) & 0x80) != 0; }
  void start() { scl(true), sda(true), sda(false), scl(false); }
  void stop() { scl(false), sda(false), scl(true), sda(true); }
  void byte(uint8_t value) {
    scl(false);
    for (int bit = 7; bit >= 0; --bit) {
      sda((value >> bit) & 1);
      scl(true);
      scl(false);
    }
    sda(true);
    scl(true);
    read();
    scl(false);
  }
};

// A 128-byte block write to the RV310's data flash, bit by bit: items are port accesses.
void BM_PortAccessBlockWrite(benchmark::State& state) {
  configure(BSIM_WIRING_SMART);
  Lines lines;
  for (auto _ : state) {
    lines.start();
    lines.byte(0xB4);
    lines.byte(0x32);
    lines.byte(0x10);
    lines.byte(0x00);
    for (int i = 0; i < 128; ++i) lines.byte(static_cast<uint8_t>(i));
    lines.stop();
    bsim_record_clear();  // keeps the record small; O(1)
  }
  // 132 bytes of 20 writes and one read, plus start and stop.
  state.SetItemsProcessed(state.iterations() * (132 * 21 + 8));
}
BENCHMARK(BM_PortAccessBlockWrite);

// One status read with nothing happening on the lines.
void BM_PortStatusRead(benchmark::State& state) {
  configure(BSIM_WIRING_SMART);
  for (auto _ : state) benchmark::DoNotOptimize(DlPortReadPortUchar(0x379));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortStatusRead);

// One clock toggle: the cheapest write.
void BM_PortClockWrite(benchmark::State& state) {
  configure(BSIM_WIRING_SMART);
  uint8_t control = 0;
  for (auto _ : state) {
    control ^= 0x08;
    DlPortWritePortUchar(0x37A, control);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortClockWrite);

// USB round trips: WriteData then ReadData, as the ISP transport sends them.
void usbRoundTrip(benchmark::State& state, const std::array<uint8_t, 64>& packet) {
  configure(BSIM_WIRING_SMART);
  std::array<uint8_t, 300> buffer{};
  for (auto _ : state) {
    std::copy(packet.begin(), packet.end(), buffer.begin());
    WriteData(3, buffer.data(), 64, -1);
    ReadData(2, buffer.data() + 10, 64, -1);
    benchmark::DoNotOptimize(buffer.data());
    bsim_record_clear();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UsbTargetWrite(benchmark::State& state) {
  std::array<uint8_t, 64> p;
  p.fill(0x11);
  const uint8_t bytes[] = {0x09, 0x80, 0xCC, 0xAE, 0x03, 0xB4, 0x74, 0x08, 0x33};
  std::copy(std::begin(bytes), std::end(bytes), p.begin());
  usbRoundTrip(state, p);
}
BENCHMARK(BM_UsbTargetWrite);

void BM_UsbBlockWrite54(benchmark::State& state) {
  std::array<uint8_t, 64> p;
  p.fill(0x11);
  const uint8_t head[] = {63, 0x80, 0xCC, 0xAE, 58, 0xB4, 0x32, 0x10, 0x00};
  std::copy(std::begin(head), std::end(head), p.begin());
  for (int i = 0; i < 54; ++i) p[9 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  p[63] = 0x33;
  usbRoundTrip(state, p);
}
BENCHMARK(BM_UsbBlockWrite54);

void BM_UsbBlockRead54(benchmark::State& state) {
  std::array<uint8_t, 64> p;
  p.fill(0x11);
  const uint8_t bytes[] = {0x11, 54,   0xCC, 0xAE, 0x04, 0xB4, 0x32, 0x10, 0x00,
                           0x33, 0xCC, 0xAE, 0x01, 0xB5, 0xFF, 54,   0x33};
  std::copy(std::begin(bytes), std::end(bytes), p.begin());
  usbRoundTrip(state, p);
}
BENCHMARK(BM_UsbBlockRead54);

}  // namespace
