// The buffer grid's model: the heap one model takes, and the time to show a 64 KB image
// in it (as after a load or a read of the whole chip). Run by hand:
//   <build>/bench/shell_grid_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "shell/BufferGridModel.h"

namespace {

using burnix::BufferGridModel;

// Heap taken by one grid model (its object and its cell storage).
void BM_GridModelMemory(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto model = std::make_unique<BufferGridModel>();
    bytes = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(model.get());
  }
  state.counters["heap_bytes"] = static_cast<double>(bytes);
  state.counters["cell_storage_bytes"] = static_cast<double>(BufferGridModel::StorageBytes());
}
BENCHMARK(BM_GridModelMemory)->Iterations(10);

// A whole 64 KB image shown in the grid: every byte cell and character column.
void BM_GridShowImage64K(benchmark::State& state) {
  BufferGridModel model;
  std::vector<uint8_t> image(65536);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + 7);
  for (auto _ : state) {
    model.ShowImage(image.data(), 0xFFFF);
    benchmark::DoNotOptimize(model.CellText(4096, 16));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_GridShowImage64K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
