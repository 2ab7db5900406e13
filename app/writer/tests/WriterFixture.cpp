/*
 * Gives the writer tests one process-wide application object, a fresh engine with its writer link
 * per test, and a way to run the command-line tool as a separate process. The base constructor
 * clears the stored settings, then a derived fixture maps COM1 to its box's pseudo-terminal, and
 * only after that can the port open. Received bytes can be counted where they wait or drained
 * through the link's ring. Teardown runs the other way round: port, link, engine.
 */
#include "WriterFixture.h"

#include <sys/ioctl.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <chrono>
#include <thread>

#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterOperations.h"

namespace burnix::testing {

QCoreApplication& TestApp() {
  // The tests write COM mappings into the settings: never into a real profile.
  if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
    qFatal("XDG_CONFIG_HOME is not set: run the writer tests through ctest");
  }
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "writer_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

CliRun RunCli(const QStringList& args, const QStringList& env) {
  QProcess cli;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  // Splits at the first '=' only: "A=b=c" sets A to "b=c".
  for (const QString& pair : env) e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
  cli.setProcessEnvironment(e);
  cli.start(qEnvironmentVariable("BURNIX_BIN_DIR") + QStringLiteral("/burnix-cli"), args);
  CliRun run;
  if (!cli.waitForFinished(120000)) {
    cli.kill();
    // Reaps the killed process before its QProcess is destroyed; the caller gets the default exit
    // code -1 and no output.
    cli.waitForFinished();
    return run;
  }
  run.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
  run.out = QString::fromLocal8Bit(cli.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(cli.readAllStandardError());
  return run;
}

WriterEngineTest::WriterEngineTest() {
  TestApp();
  engine = std::make_unique<Engine>(host.log, host);
  link = std::make_unique<WriterLink>(*engine);
  engine->st.LinkMode = LinkMode::SingleWriter;
  InstallWriterOperations(engine->Ops, *link);
  // This test's own settings: no mapping left over from an earlier test.
  QSettings(QStringLiteral("Velmora"), QStringLiteral("Burnix")).clear();
}

WriterEngineTest::~WriterEngineTest() {
  CloseSerialPort(*link);
  link.reset();
  engine.reset();
}

void WriterEngineTest::OpenPort() {
  ASSERT_TRUE(OpenSerialPort(*link)) << host.BoxTexts().join(QLatin1Char('|')).toStdString();
  ASSERT_NE(link->Port, nullptr);
}

int64_t WriterEngineTest::Queued() {
  QSerialPort* port = link->Port;
  if (port == nullptr) return 0;
  int kernel = 0;
  ::ioctl(static_cast<int>(port->handle()), FIONREAD, &kernel);
  // Bytes move from the kernel to the port object as it reads, so both are summed: 3 and 2 give 5.
  return kernel + port->bytesAvailable();
}

bool WriterEngineTest::WaitQueued(int64_t count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Queued() < count) {
    // Checked after the count, so bytes already queued succeed even with a timeout of 0.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Bytes WriterEngineTest::DrainRing() {
  Bytes out;
  while (RingAvailable(*link)) out.push_back(static_cast<uint8_t>(RingReadByte(*link, 0)));
  return out;
}

QString WriterEngineTest::WriteFile(const QString& name, const Bytes& content) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
  return path;
}

WriterFixture::WriterFixture() {
  // Runs after the base constructor has cleared the settings, so the mapping survives.
  MapComPort(1, box.SlavePath());
}

void EmulatorFixture::StartEmulator(const QStringList& options,
                                    const std::map<std::string, Bytes>& chip) {
  emulator = std::make_unique<EmulatorBox>(options, chip);
  MapComPort(1, emulator->SlavePath());
  OpenPort();
}

}  // namespace burnix::testing
