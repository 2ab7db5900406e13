// A 64 KB PRG Program in single-writer mode against the writer-box emulator: the wall
// time, the bytes on the line and their ratio to the image bytes. The protocol allows
// 134 line bytes per 128 image bytes (5 command bytes and one trailing byte per block).
//
// The benchmark keeps its settings (the COM1 mapping) in a settings directory of its own,
// never in the user's profile.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "images/AreaFiles.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterOperations.h"

namespace {

constexpr int kImageSize = 0x10000;

// The emulator as a child process with a byte log.
class Emulator {
 public:
  explicit Emulator(const QString& logPath) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(BURNIX_SIM_DIR "/burnix-writer-sim"),
                   {QStringLiteral("--log"), logPath});
    process_.waitForStarted(5000);
    while (process_.state() == QProcess::Running && !process_.canReadLine()) {
      process_.waitForReadyRead(5000);
    }
    path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
  }
  ~Emulator() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  QString Path() const { return path_; }

 private:
  QProcess process_;
  QString path_;
};

// Size of the emulator's byte log once it has stopped growing.
qint64 SettledSize(const QString& path) {
  qint64 size = QFileInfo(path).size();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const qint64 now = QFileInfo(path).size();
    if (now == size) break;
    size = now;
  }
  return size;
}

QString WriteImage(const QTemporaryDir& dir) {
  QByteArray image(kImageSize, '\0');
  for (int i = 0; i < kImageSize; ++i) image[i] = static_cast<char>((i * 7 + 3) % 251);
  const QString path = dir.filePath(QStringLiteral("prg64k.bin"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(image);
  return path;
}

void MapCom1(const QString& device) {
  QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Burnix"));
  settings.setValue(QStringLiteral("Ports/COM1"), device);
  settings.sync();
}

void Report(benchmark::State& state, qint64 lineBytes) {
  state.counters["image_bytes"] = kImageSize;
  state.counters["line_bytes"] = static_cast<double>(lineBytes);
  state.counters["line_per_image"] = static_cast<double>(lineBytes) / kImageSize;
}

// The Program operation itself, driven through the engine (no process start, no checks
// of the runner).
void BM_WriterProgramPrg64K_Engine(benchmark::State& state) {
  QTemporaryDir dir;
  const QString image = WriteImage(dir);
  qint64 lineBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString log = dir.filePath(QStringLiteral("engine.log"));
    QFile::remove(log);
    auto emulator = std::make_unique<Emulator>(log);
    MapCom1(emulator->Path());
    burnix::HeadlessHost host;
    burnix::Engine engine(host.log, host);
    burnix::WriterLink link(engine);
    engine.st.LinkMode = burnix::LinkMode::SingleWriter;
    engine.st.PrgEnabled = true;
    burnix::AddRecentFile(engine, 'M', image);
    if (!burnix::OpenSerialPort(link)) {
      state.SkipWithError("COM1 did not open");
      break;
    }
    state.ResumeTiming();

    burnix::WriterProgram(link);

    state.PauseTiming();
    burnix::CloseSerialPort(link);
    if (engine.log.IsFailed()) {
      state.SkipWithError(engine.log.Text().toStdString().c_str());
      break;
    }
    lineBytes = SettledSize(log);
    emulator.reset();
    state.ResumeTiming();
  }
  Report(state, lineBytes);
}
BENCHMARK(BM_WriterProgramPrg64K_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program: burnix-cli --writer program, from process start to exit (settings,
// opening the port, the runner's checks with its 50 ms drain and the socket check, the
// operation, closing).
void BM_WriterProgramPrg64K_Cli(benchmark::State& state) {
  QTemporaryDir dir;
  const QString image = WriteImage(dir);
  qint64 lineBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString log = dir.filePath(QStringLiteral("cli.log"));
    QFile::remove(log);
    auto emulator = std::make_unique<Emulator>(log);
    MapCom1(emulator->Path());
    QProcess cli;
    state.ResumeTiming();

    cli.start(QStringLiteral(BURNIX_BIN_DIR "/burnix-cli"),
              {QStringLiteral("--writer"), QStringLiteral("--com"), QStringLiteral("1"),
               QStringLiteral("--prg"), image, QStringLiteral("program")});
    cli.waitForFinished(60000);

    state.PauseTiming();
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
      state.SkipWithError(cli.readAllStandardOutput().toStdString().c_str());
      break;
    }
    lineBytes = SettledSize(log);
    emulator.reset();
    state.ResumeTiming();
  }
  Report(state, lineBytes);
}
BENCHMARK(BM_WriterProgramPrg64K_Cli)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir settingsHome;
  qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
