#include "SerialLink.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSettings>
#include <QThread>
#include <algorithm>

#include "DebugTerminal.h"
#include "WriterLink.h"
#include "core/Engine.h"
#include "core/UserNumber.h"
#include "writer/SerialDiagnosis.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace burnix {
namespace {

// The longest single block on the port while a wait for received bytes runs; events are
// processed between blocks. Bytes that arrive end the block at once.
constexpr int kPollSliceMs = 10;

void ShowError(WriterLink& link, const char* text) {
  link.engine().host.MessageBox(MsgIcon::Error, QString::fromLatin1(text), QString(),
                                MsgButtons::Ok);
}

// Bytes waiting in the kernel's input queue of the port (not yet taken into the port
// object's own buffer).
int64_t KernelInputQueue(QSerialPort& port) {
#ifdef Q_OS_UNIX
  int count = 0;
  if (::ioctl(static_cast<int>(port.handle()), FIONREAD, &count) == 0) return count;
#else
  Q_UNUSED(port);
#endif
  return 0;
}

// Bytes the kernel still has to put on the line.
int64_t KernelOutputQueue(QSerialPort& port) {
#ifdef Q_OS_UNIX
  int count = 0;
  if (::ioctl(static_cast<int>(port.handle()), TIOCOUTQ, &count) == 0) return count;
#else
  Q_UNUSED(port);
#endif
  return 0;
}

// Every received byte that is waiting, whether still in the kernel or already in the
// port object's buffer.
int64_t QueuedInput(QSerialPort& port) {
  if (KernelInputQueue(port) > 0) {
    // Readable now, so this takes the bytes in without blocking.
    port.waitForReadyRead(0);
    port.clearError();
  }
  return port.bytesAvailable();
}

// Hands the port object's pending output to the kernel, within the deadline.
bool FlushPortBuffer(QSerialPort& port, const QDeadlineTimer& deadline) {
  while (port.bytesToWrite() > 0) {
    if (deadline.hasExpired()) return false;
    if (!port.waitForBytesWritten(
            static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      return false;
    }
  }
  return true;
}

// Waits until the port's whole output queue is empty: the port object's buffer and the
// bytes the kernel still has to send. The kernel queue is waited for by its line time at
// the current rate, so the wait ends about when the last byte has left.
bool DrainOutput(QSerialPort& port, const QDeadlineTimer& deadline) {
  if (!FlushPortBuffer(port, deadline)) return false;
  for (;;) {
    const int64_t queued = KernelOutputQueue(port);
    if (queued <= 0) return true;
    if (deadline.hasExpired()) return false;
    const int64_t rate = std::max<int64_t>(port.baudRate(), 1);
    const int64_t lineMs = std::max<int64_t>(1, (queued * 10 * 1000 + rate - 1) / rate);
    QThread::msleep(
        static_cast<unsigned long>(std::min<int64_t>(lineMs, deadline.remainingTime())));
  }
}

void DropPort(WriterLink& link) {
  if (link.Port == nullptr) return;
  QSerialPort* port = link.Port;
  link.Port = nullptr;
  port->close();
  delete port;
}

// Steps 2 to 5 of opening: the port of the port box, at the given rate, 8N1.
bool OpenPortAtRate(WriterLink& link, int32_t rate) {
  Engine& engine = link.engine();
  // Never leave an earlier handle open behind the new one.
  if (link.Port != nullptr) {
    DropPort(link);
    engine.host.ControlsChanged();
  }
  const int com = engine.st.SerialPortIndex + 1;
  const QString path = ResolveComPort(com);
  if (path.isEmpty()) {
    ShowError(link, "Open Comm Port ERROR!");
    LogSerialOpenFailure(engine.log, com, path, QSerialPort::DeviceNotFoundError, QString());
    return false;
  }
  // Owned by the link, which closes it when it goes.
  auto* port = new QSerialPort();
  port->setPortName(path);
  if (!port->open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port->error();
    const QString errorText = port->errorString();
    delete port;
    ShowError(link, "Open Comm Port ERROR!");
    LogSerialOpenFailure(engine.log, com, path, error, errorText);
    return false;
  }
  const bool set = port->setBaudRate(rate) && port->setDataBits(QSerialPort::Data8) &&
                   port->setParity(QSerialPort::NoParity) &&
                   port->setStopBits(QSerialPort::OneStop);
  if (!set) {
    const QString errorText = port->errorString();
    port->close();
    delete port;
    ShowError(link, "Set Comm Port ERROR!");
    LogSerialSettingsFailure(engine.log, com, path, errorText);
    return false;
  }
  link.Port = port;
  link.LinkFailed = false;
  engine.host.ControlsChanged();
  return true;
}

void StoreInRing(WriterLink& link, const uint8_t* bytes, int64_t count) {
  Engine& engine = link.engine();
  for (int64_t i = 0; i < count; ++i) {
    engine.IspTransferBuffer[static_cast<size_t>(link.WritePos)] = bytes[i];
    const int32_t next = (link.WritePos + 1) % kRingSize;
    if (next == link.ReadPos) {
      // Full: this byte is dropped, WritePos stays.
      engine.log.Write(QStringLiteral("InputBuffer overflow!"), true);
    } else {
      link.WritePos = next;
    }
  }
}

}  // namespace

int32_t BaudRateAt(int32_t position, int32_t fallback) {
  if (position < 0 || position >= static_cast<int32_t>(kBaudTable.size())) return fallback;
  return kBaudTable[static_cast<size_t>(position)].Rate;
}

std::optional<uint8_t> BaudCode(int32_t rate) {
  switch (rate) {
    case 2400:
      return 0x01;
    case 4800:
      return 0x02;
    case 9600:
      return 0x03;
    case 19200:
      return 0x04;
    case 38400:
      return 0x05;
    default:
      return std::nullopt;
  }
}

QString ResolveComPort(int n) {
  if (n < 1) return {};
  const QString name = QStringLiteral("COM%1").arg(n);
  QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Burnix"));
  settings.beginGroup(QStringLiteral("Ports"));
  const QVariant value = settings.value(name);
  settings.endGroup();
  // A plain text; the INI reader splits one holding commas into a list.
  const QString mapped = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QLatin1Char(','))
                             : value.toString();
  if (!mapped.trimmed().isEmpty()) return mapped.trimmed();
  return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool SerialPortOpen(const WriterLink& link) {
  return link.Port != nullptr;
}

bool OpenSerialPort(WriterLink& link) {
  RingReset(link);
  return OpenPortAtRate(link, BaudRateAt(link.BaudBoxIndex, 9600));
}

void CloseSerialPort(WriterLink& link) {
  Engine& engine = link.engine();
  DropPort(link);
  engine.clock.StopReceiveTimer();
  engine.host.ControlsChanged();
}

bool SerialSend(WriterLink& link, const uint8_t* bytes, uint16_t count) {
  if (link.engine().st.LinkMode == LinkMode::Isp || link.Port == nullptr || count == 0)
    return false;
  if (bytes == nullptr || link.LinkFailed) return false;
  QSerialPort& port = *link.Port;
  const qint64 length = count;
  bool sent = DrainOutput(port, QDeadlineTimer(kSerialWaitMs)) &&
              port.write(reinterpret_cast<const char*>(bytes), length) == length &&
              FlushPortBuffer(port, QDeadlineTimer(kSerialWaitMs));
  if (!sent) {
    // Whatever did not go out is stale now; later sends of this run give up at once.
    port.clear(QSerialPort::Output);
    port.clearError();
    link.LinkFailed = true;
  }
  return sent;
}

void ReceiveTick(WriterLink& link) {
  Engine& engine = link.engine();
  if (engine.st.LinkMode == LinkMode::Isp) {
    engine.clock.ClearTickFlag();
    return;
  }
  if (link.Port == nullptr || link.InReceiveTick) return;
  link.InReceiveTick = true;
  QSerialPort& port = *link.Port;
  const int64_t n = QueuedInput(port);
  if (n > kMaxTickRead) {
    port.clear(QSerialPort::Input);
    port.clearError();
  } else if (n > 0) {
    std::array<uint8_t, kMaxTickRead> local{};
    const int64_t got = std::max<int64_t>(0, port.read(reinterpret_cast<char*>(local.data()), n));
    if (engine.st.DebugTerminal) {
      ShowTerminalBytes(engine, std::span<const uint8_t>(local.data(), static_cast<size_t>(got)));
    } else {
      StoreInRing(link, local.data(), got);
    }
  }
  link.InReceiveTick = false;
}

void WaitForReceive(WriterLink& link, uint32_t maxWaitMs) {
  Engine& engine = link.engine();
  if (RingAvailable(link)) return;
  engine.host.ProcessEvents();
  if (RingAvailable(link) || maxWaitMs == 0) return;
  const int slice = static_cast<int>(std::min<uint32_t>(maxWaitMs, kPollSliceMs));
  QSerialPort* port = link.Port;
  const bool feeding = port != nullptr && engine.clock.ReceiveTimerActive() &&
                       engine.st.LinkMode == LinkMode::SingleWriter;
  if (!feeding) {
    // Nothing can reach the ring now; let time pass without spinning.
    QThread::msleep(static_cast<unsigned long>(slice));
    return;
  }
  if (QueuedInput(*port) == 0) {
    // Blocks until a byte arrives, or for one slice at most.
    if (!port->waitForReadyRead(slice)) {
      const bool broken =
          port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError;
      port->clearError();
      // A port that fails at once (the far end gone) would turn this into a busy loop.
      if (broken) QThread::msleep(static_cast<unsigned long>(slice));
    }
  }
  if (port->bytesAvailable() > 0) ReceiveTick(link);
}

bool RingAvailable(const WriterLink& link) {
  return link.ReadPos != link.WritePos;
}

int RingReadByte(WriterLink& link, uint32_t timeoutMs) {
  Engine& engine = link.engine();
  if (!RingAvailable(link)) {
    const uint32_t start = engine.clock.TickCount();
    while (!RingAvailable(link)) {
      const uint32_t elapsed = engine.clock.TickCount() - start;
      if (elapsed >= timeoutMs) return -1;
      WaitForReceive(link, timeoutMs - elapsed);
    }
  }
  const uint8_t byte = engine.IspTransferBuffer[static_cast<size_t>(link.ReadPos)];
  link.ReadPos = (link.ReadPos + 1) % kRingSize;
  return byte;
}

void RingReset(WriterLink& link) {
  link.ReadPos = 0;
  link.WritePos = 0;
}

void BaudBoxChange(WriterLink& link, int32_t position) {
  Engine& engine = link.engine();
  engine.st.BaudIndex = position;
  link.BaudBoxIndex = position;
  const int32_t rate = BaudRateAt(position, 38400);
  if (QSerialPort* port = link.Port) {
    // Tell the box its new rate (one direct write, no wait for the output queue), then
    // give the port up at once. Rates without a code are not announced.
    if (const auto code = BaudCode(rate)) {
      const char command[3] = {0x1B, 'B', static_cast<char>(*code)};
      port->write(command, sizeof command);
      FlushPortBuffer(*port, QDeadlineTimer(kSerialWaitMs));
    }
    DropPort(link);
    engine.host.ControlsChanged();
  }
  OpenPortAtRate(link, rate);
}

void SerialOpenClick(WriterLink& link) {
  if (link.Port != nullptr) {
    link.engine().host.MessageBox(MsgIcon::Warning, QStringLiteral("Comm Port is opening!"),
                                  QString(), MsgButtons::Ok);
    return;
  }
  OpenSerialPort(link);
}

void SerialCloseClick(WriterLink& link) {
  Engine& engine = link.engine();
  if (engine.run.Busy()) return;
  engine.clock.StopReceiveTimer();
  CloseSerialPort(link);
}

void SerialPortBoxChange(WriterLink& link, int32_t position) {
  Engine& engine = link.engine();
  engine.st.SerialPortIndex = position;
  if (link.Port != nullptr) {
    CloseSerialPort(link);
    OpenSerialPort(link);
  }
  engine.host.ShowPort(QStringLiteral("COM%1").arg(position + 1));
}

void AutoOpenCheckClick(WriterLink& link, bool checked) {
  Engine& engine = link.engine();
  engine.st.AutoOpenSerial = checked;
  engine.host.ControlsChanged();
}

void AutoOpenMenuClick(WriterLink& link) {
  Engine& engine = link.engine();
  engine.st.AutoOpenSerial = !engine.st.AutoOpenSerial;
  engine.host.ControlsChanged();
}

}  // namespace burnix
