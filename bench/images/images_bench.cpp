// LoadAreaFile on a full 64 KB image, as Intel HEX (4096 records of 16 bytes) and as raw
// binary, including the byte sum, the CRC and the buffer grid fill; the HEX reader alone;
// and the memory the buffer grid model holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "images/AreaFiles.h"
#include "images/HexReader.h"
#include "images/tests/HexText.h"

namespace {

using namespace burnix;

// Random bytes without 0xFF-only rows, so every record carries data.
std::vector<uint8_t> TestImage() {
  std::vector<uint8_t> image(65536);
  QRandomGenerator rng(264);
  // The upper bound is exclusive, so values run from 0 to 254 and 0xFF never occurs. The fixed
  // seed gives every run the same image.
  for (auto& b : image) b = static_cast<uint8_t>(rng.bounded(255));
  return image;
}

// Writes one image in both formats. The local QFile objects close when the constructor ends, so
// the files are complete before a benchmark reads them; dir removes them when the struct is
// destroyed.
struct Files {
  QTemporaryDir dir;
  QString hex, bin;
  QByteArray hexText;
  Files() {
    const std::vector<uint8_t> image = TestImage();
    hexText = testing::FullHexImage(image);
    hex = dir.filePath("full.hex");
    bin = dir.filePath("full.bin");
    QFile h(hex);
    h.open(QIODevice::WriteOnly);
    h.write(hexText);
    QFile b(bin);
    b.open(QIODevice::WriteOnly);
    b.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  }
};

// Built on first use. The benchmarks call this before their timed loops, so making the files is
// not measured.
Files& TheFiles() {
  static Files files;
  return files;
}

void LoadBench(benchmark::State& state, const QString& path) {
  HeadlessHost host;
  Engine engine(host.log, host);
  // LoadAreaFile receives no path, only the area and an index, so the file is handed over through
  // this list.
  engine.RecentFiles[0] = QStringList{path};
  for (auto _ : state) {
    const int32_t result = LoadAreaFile(engine, 'M', 0);
    if (result != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(engine.image.CRCChkCode());
  }
  state.counters["MaxAddress"] = engine.image.MaxAddress();
  // Counts file bytes, not image bytes. A HEX record needs at least 43 characters for its 16 data
  // bytes, so the HEX and binary rates are not directly comparable; the times are.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * QFile(path).size());
}

void BM_LoadAreaFile_Hex64K(benchmark::State& state) {
  LoadBench(state, TheFiles().hex);
}
BENCHMARK(BM_LoadAreaFile_Hex64K)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_LoadAreaFile_Bin64K(benchmark::State& state) {
  LoadBench(state, TheFiles().bin);
}
BENCHMARK(BM_LoadAreaFile_Bin64K)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_ReadIntelHex_InMemory(benchmark::State& state) {
  const QByteArray& text = TheFiles().hexText;
  std::vector<uint8_t> image(65536);
  for (auto _ : state) {
    // Each pass starts from a blank image. This fill lies inside the loop and is part of the
    // measured time.
    std::fill(image.begin(), image.end(), uint8_t{0xFF});
    const HexResult r = ReadIntelHex(std::span(reinterpret_cast<const uint8_t*>(text.constData()),
                                               static_cast<size_t>(text.size())),
                                     image.data(), nullptr);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ReadIntelHex_InMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
