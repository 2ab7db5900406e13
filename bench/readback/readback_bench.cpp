// Reading a whole 64 KB PRG area back: Download into a file on the simulated parallel
// port, the simulated USB adapter (54-byte blocks) and the writer-box emulator (128-byte
// blocks), each against the bare block reads of the same area on the same link. The
// difference is what the program adds to the transfers: the loop, the file, the log and
// the progress. The download also runs with the area read twice, which shows what the
// second read costs on each link. Run by hand:
//   <build>/bench/readback_bench
// It sets up the simulated hardware's environment itself (and starts itself again with it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/AreaDriver.h"
#include "core/BlockLink.h"
#include "core/ChipType.h"
#include "core/HeadlessHost.h"
#include "core/Runner.h"
#include "images/BufferTransfer.h"
#include "isp/IspLink.h"
#include "session/ProgrammerSession.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/tests/EmulatorBox.h"

namespace {

using namespace burnix;

QTemporaryDir& WorkDir() {
  static QTemporaryDir dir;
  return dir;
}

// The chip's program flash: a pattern without blank blocks.
std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> bytes(0x10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

enum class Path { ParallelPort, Usb, WriterBox };

// A session on one link with PRG ticked, ready to read.
struct Rig {
  HeadlessHost host;
  ProgrammerSession session{host.log, host};
  Engine& engine = session.engine();
  std::unique_ptr<testing::EmulatorBox> emulator;

  explicit Rig(Path path) {
    ProgrammerState& st = engine.st;
    engine.clock.SetTickCount(&SystemTickCount);
    st.PrgEnabled = true;
    st.OsdEnabled = st.UsrEnabled = false;
    if (path == Path::WriterBox) {
      emulator = std::make_unique<testing::EmulatorBox>(
          QStringList{}, std::map<std::string, testing::Bytes>{{"program", Pattern()}});
      testing::MapComPort(1, emulator->SlavePath());
      st.LinkMode = LinkMode::SingleWriter;
      st.SerialPortIndex = 0;
      st.AutoOpenSerial = true;
      session.ApplyMode();
      OpenSerialPort(session.Writer());
    } else {
      bsim_configure_from_env();
      const std::vector<uint8_t> pattern = Pattern();
      bsim_mem_write(BSIM_REGION_PROGRAM_FLASH, 0, pattern.data(), pattern.size());
      st.LinkMode = LinkMode::Isp;
      st.NtFamily = true;
      st.ClockSetting = 300;
      st.McuType = Rv310;
      st.IspPath = path == Path::Usb ? IspPath::Usb : IspPath::Lpt;
      ChipTypeLayout(st);
      session.ConfigureAdapter();
    }
  }
  ~Rig() { session.CloseLinks(); }
};

Path PathOf(const benchmark::State& state) {
  return static_cast<Path>(state.range(0));
}

// Download of the PRG area into a file: the whole operation body; with range(1) set, the
// area read twice (and saved once both reads agree).
void BM_DownloadPrg(benchmark::State& state) {
  Rig rig(PathOf(state));
  rig.engine.st.DownloadReadTwice = state.range(1) != 0;
  const QString out = WorkDir().filePath(QStringLiteral("prg.bin"));
  for (auto _ : state) {
    rig.host.log.Reset();
    rig.host.SaveAnswers = {out};
    rig.session.Link().BeginRun();
    DownloadAreas(rig.session.Link());
    if (rig.host.log.IsFailed()) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}

// The same blocks of the same area read on the same link, and nothing else.
void BM_ReadBlocksPrg(benchmark::State& state) {
  Rig rig(PathOf(state));
  BlockLink& link = rig.session.Link();
  for (auto _ : state) {
    link.BeginRun();
    // As the download does: the PRG end is taken as 0xFFFF, the whole flash.
    rig.engine.image.SetMaxAddress(0xFFFF);
    SelectArea(link, kAreaPrg);
    const uint32_t last = rig.engine.st.AreaEndAddress;
    uint32_t off = 0;
    const uint32_t block = rig.engine.sel.BlockSize;
    while (off <= last) {
      const auto size = static_cast<uint16_t>(std::min<uint32_t>(block, last - off + 1));
      if (!link.ReadBlock(static_cast<uint16_t>(off), size)) state.SkipWithError("read failed");
      off += size;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}

void Paths(benchmark::internal::Benchmark* b) {
  b->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}
void PathsOnceAndTwice(benchmark::internal::Benchmark* b) {
  b->ArgNames({"path", "twice"})
      ->ArgsProduct({{0, 1, 2}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
}
BENCHMARK(BM_DownloadPrg)->Apply(PathsOnceAndTwice);
BENCHMARK(BM_ReadBlocksPrg)->Apply(Paths);

// Find over the whole image without a match: every position is tried.
void BM_Find64K(benchmark::State& state) {
  std::vector<uint8_t> image(0x10000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 1);
  const QByteArray pattern("Burnix!");
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindInImage(image.data(), pattern, 0));
  }
}
BENCHMARK(BM_Find64K)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The simulated adapters are loaded through the library path the program starts with.
  if (std::getenv("TARVIX_PORT_DRIVER") == nullptr) {
    setenv("LD_LIBRARY_PATH", BURNIX_SIM_DIR ":" BURNIX_LIB_DIR, 1);
    setenv("TARVIX_PORT_DRIVER", BURNIX_SIM_DIR "/parport-sim", 1);
    setenv("TARVIX_SANDBOX", "1", 1);
    setenv("BURNIX_SIM_TARGET", "RV310", 1);
    setenv("BURNIX_SIM_DIR", BURNIX_SIM_DIR, 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  QCoreApplication app(argc, argv);
  // Settings (the COM1 mapping) go into a folder of the benchmark's own.
  qputenv("XDG_CONFIG_HOME", WorkDir().filePath(QStringLiteral("config")).toLocal8Bit());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
