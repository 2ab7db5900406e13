// Tarvix benchmarks. The IIC benchmark runs against the fake OS services' recording port
// (counting only), so it measures the library's own work per byte and checks the number
// of port accesses; nothing touches a real port.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "FakeOs.h"
#include "tarvix.h"
#include "tarvix_internal.h"

namespace {

std::vector<uint8_t> Image64K() {
  std::vector<uint8_t> data(65536);
  uint32_t x = 1;
  for (uint8_t& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

void BM_CheckCRC_64K(benchmark::State& state) {
  const std::vector<uint8_t> data = Image64K();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckCRC(data.data(), 0xFFFF, 0xFFFF));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_CheckCRC_64K);

void BM_CheckSum_64K(benchmark::State& state) {
  const std::vector<uint8_t> data = Image64K();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckSum(data.data(), 0, 0xFFFF));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_CheckSum_64K);

// One byte out with clock count 0, acknowledged at the first read, in-process access to
// the fake port in the smart wiring.
void BM_IIC_TransByte_ClockCount0(benchmark::State& state) {
  tarvix::testing::ScopedFakeOs fake;
  fake->recordAccesses = false;
  fake->statusPort = 0x379;
  fake->statusValue = 0x00;  // SDA low: acknowledged
  IicParameters p{0x378, 0, 0, TARVIX_FLAG_SMART_HW | TARVIX_FLAG_DIRECT_ACCESS, nullptr, nullptr};
  if (IICParameterConfig(&p) != 0) state.SkipWithError("configuration failed");
  uint8_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IIC_TransByte(value++));
  }
  const double bytes = static_cast<double>(state.iterations());
  state.counters["writes_per_byte"] = static_cast<double>(fake->writes) / bytes;
  state.counters["reads_per_byte"] = static_cast<double>(fake->reads) / bytes;
  state.counters["bytes_per_s"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
  const auto n = static_cast<uint64_t>(state.iterations());
  if (fake->writes != 28 * n || fake->reads != n) {
    state.SkipWithError("not 28 writes and 1 read per byte");
  }
}
BENCHMARK(BM_IIC_TransByte_ClockCount0);

// One clock delay of the given count; time_per_count is the time of one loop iteration,
// in seconds (shown with its SI prefix, e.g. 500ps).
void BM_WaitClock(benchmark::State& state) {
  const uint16_t count = static_cast<uint16_t>(state.range(0));
  tarvix::g_bus.ClockCount = count;
  for (auto _ : state) {
    tarvix::WaitClock();
  }
  state.counters["time_per_count"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tarvix::g_bus.ClockCount = 1000;
}
BENCHMARK(BM_WaitClock)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(6000)->Arg(12000);

}  // namespace
