// The buffer grid's model: the heap one model takes, the time to show a 64 KB image in it
// (as after a load), and the time to fill it block by block (as a read of the whole chip
// into the buffer does). Run by hand:
//   <build>/bench/shell_grid_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QTableView>
#include <algorithm>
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

// The grid filled as a read into the buffer fills it: the bytes of each block shown as it
// arrives (blocks of 128 on the parallel port and the writer box, 54 on USB), on a
// shown view of the grid, with the window's events run at the end so the grid is drawn.
void BM_GridFillDuringRead64K(benchmark::State& state) {
  const auto block = static_cast<uint32_t>(state.range(0));
  BufferGridModel model;
  QTableView view;
  view.setModel(&model);
  view.resize(640, 480);
  view.show();
  QCoreApplication::processEvents();
  std::vector<uint8_t> image(65536);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + 7);
  for (auto _ : state) {
    for (uint32_t first = 0; first < image.size(); first += block) {
      model.ShowBytes(image.data(), first,
                      std::min<uint32_t>(block, static_cast<uint32_t>(image.size()) - first));
    }
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(model.CellText(4096, 16));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_GridFillDuringRead64K)
    ->ArgName("block")
    ->Arg(54)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The view is drawn off screen unless a display is chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
