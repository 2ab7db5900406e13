// The connection check's bus scan: 112 read probes on the simulated parallel port and on
// the simulated USB adapter; with BURNIX_BENCH_CH341=1 the USB scan runs through Burnix's
// own libEasyUSB.so on the CH341A stand-in instead. Run by hand:
//   <build>/bench/doctor_bench
//   BURNIX_BENCH_CH341=1 <build>/bench/doctor_bench --benchmark_filter=Usb
// It sets up the simulated hardware's environment itself (and starts itself again with it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "burnix_sim.h"
#include "core/HeadlessHost.h"
#include "isp/IspLink.h"
#include "session/Doctor.h"
#include "session/ProgrammerSession.h"

namespace {

using namespace burnix;

void Scan(benchmark::State& state, IspPath path) {
  bsim_configure_from_env();
  HeadlessHost host;
  ProgrammerSession session(host.log, host);
  ProgrammerState& st = session.engine().st;
  st.LinkMode = LinkMode::Isp;
  st.IspPath = path;
  st.BasePortAddress = 0x378;
  st.SmartHW = true;
  st.NtFamily = true;  // the port driver, as loading the settings sets it on Linux
  st.ClockSetting = 300;
  session.ConfigureAdapter();
  session.SetClock(300);
  IspLink& link = session.Isp();
  size_t found = 0;
  for (auto _ : state) {
    bool answered = false;
    found = ScanBus(link, &answered).size();
    if (!answered) state.SkipWithError("the adapter carried no probe");
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["probes"] = static_cast<double>(ScanAddresses().size());
  session.CloseLinks();
}

void BM_ScanParallelPort(benchmark::State& state) {
  Scan(state, IspPath::Lpt);
}
BENCHMARK(BM_ScanParallelPort)->Unit(benchmark::kMillisecond);

void BM_ScanUsb(benchmark::State& state) {
  Scan(state, IspPath::Usb);
}
BENCHMARK(BM_ScanUsb)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("TARVIX_PORT_DRIVER") == nullptr) {
    const bool ch341 = std::getenv("BURNIX_BENCH_CH341") != nullptr;
    const std::string path =
        ch341 ? std::string(BURNIX_I2C_DIR ":" BURNIX_FAKE_LIBUSB_DIR ":") : std::string();
    setenv("LD_LIBRARY_PATH", (path + BURNIX_SIM_DIR ":" BURNIX_LIB_DIR).c_str(), 1);
    if (ch341) {
      setenv("BURNIX_I2C_DEVICE", "ch341:3-7", 1);
      setenv("BURNIX_FAKE_CH341", "3-7", 1);
    }
    setenv("TARVIX_PORT_DRIVER", BURNIX_SIM_DIR "/parport-sim", 1);
    setenv("TARVIX_SANDBOX", "1", 1);
    setenv("BURNIX_SIM_TARGET", "RV310", 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
