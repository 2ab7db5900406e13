// What the I2C adapter library itself costs per packet (WriteData and ReadData), with the
// kernel's side free: a device whose transfers return at once. The adapter's USB frames,
// not the library, should set the pace: the goal is well under 5 us per packet.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Adapter.h"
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

// WriteData then ReadData of one packet, as the program sends them; items are packets.
void RoundTrips(benchmark::State& state, const std::vector<uint8_t>& packet, size_t answerAt) {
  FreeOs os;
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
