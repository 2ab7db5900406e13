#include "WriterFixture.h"

#include <sys/ioctl.h>

#include <QSettings>

#include <chrono>
#include <thread>

#include "writer/SerialLink.h"

namespace burnix::testing {

QCoreApplication& TestApp() {
  // The tests write COM mappings into the settings: never into a real profile.
  if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
    qFatal("XDG_CONFIG_HOME is not set: run the writer tests through ctest");
  }
  static int argc = 1;
  static char name[] = "writer_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

WriterFixture::WriterFixture() {
  TestApp();
  engine = std::make_unique<Engine>(host.log, host);
  engine->st.LinkMode = LinkMode::SingleWriter;
  engine->Ops.ReceiveTick = &ReceiveTick;
  // This test's own settings: no mapping left over from an earlier test.
  QSettings(QStringLiteral("Velmora"), QStringLiteral("Burnix")).clear();
  MapComPort(1, box.SlavePath());
}

WriterFixture::~WriterFixture() {
  CloseSerialPort(*engine);
  engine.reset();
}

void WriterFixture::OpenPort() {
  ASSERT_TRUE(OpenSerialPort(*engine)) << host.BoxTexts().join(QLatin1Char('|')).toStdString();
  ASSERT_NE(engine->serial.Port, nullptr);
}

int64_t WriterFixture::Queued() {
  QSerialPort* port = engine->serial.Port;
  if (port == nullptr) return 0;
  int kernel = 0;
  ::ioctl(static_cast<int>(port->handle()), FIONREAD, &kernel);
  return kernel + port->bytesAvailable();
}

bool WriterFixture::WaitQueued(int64_t count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Queued() < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Bytes WriterFixture::DrainRing() {
  Bytes out;
  while (RingAvailable(*engine)) out.push_back(static_cast<uint8_t>(RingReadByte(*engine, 0)));
  return out;
}

}  // namespace burnix::testing
