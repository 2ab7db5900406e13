#include "EmulatorBox.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace burnix::testing {
namespace {

// Sizes of the emulated RV310's memories: 64 KB program flash, 32 KB data flash, 512-byte
// information blocks.
size_t MemorySize(const std::string& name) {
  if (name == "program") return 0x10000;
  if (name == "data") return 0x8000;
  return 0x200;
}

// Writes memories in the emulator's chip file format: a header line, then per memory a
// line "<name> <size>", the bytes and a newline.
void WriteChipFile(const QString& path, const std::map<std::string, Bytes>& chip) {
  QByteArray content("BURNIX-SIM-CHIP 1\n");
  for (const auto& [name, bytes] : chip) {
    const size_t size = MemorySize(name);
    Bytes padded = bytes;
    padded.resize(size, 0xFF);
    content += QByteArray::fromStdString(name) + ' ' + QByteArray::number(qulonglong{size}) + '\n';
    content +=
        QByteArray(reinterpret_cast<const char*>(padded.data()), static_cast<qsizetype>(size));
    content += '\n';
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
    throw std::runtime_error("cannot write the emulator's chip file");
  }
}

}  // namespace

QString EmulatorBox::Program() {
  return qEnvironmentVariable("BURNIX_SIM_DIR") + QStringLiteral("/burnix-writer-sim");
}

EmulatorBox::EmulatorBox(const QStringList& options, const std::map<std::string, Bytes>& chip) {
  if (!chip.empty()) WriteChipFile(dir_.filePath(QStringLiteral("chip.bin")), chip);
  QStringList args{QStringLiteral("--log"), dir_.filePath(QStringLiteral("bytes.log")),
                   QStringLiteral("--chip"), dir_.filePath(QStringLiteral("chip.bin"))};
  args += options;
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(Program(), args);
  if (!process_.waitForStarted(5000)) throw std::runtime_error("burnix-writer-sim did not start");
  while (!process_.canReadLine()) {
    if (!process_.waitForReadyRead(5000)) throw std::runtime_error("burnix-writer-sim: no path");
  }
  slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

EmulatorBox::~EmulatorBox() {
  Stop();
}

void EmulatorBox::Settle() const {
  // The emulator logs what it reads as soon as it arrives; once the log has stopped
  // growing for a while, everything the program sent has been logged.
  const QString path = dir_.filePath(QStringLiteral("bytes.log"));
  qint64 size = QFileInfo(path).size();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const qint64 now = QFileInfo(path).size();
    if (now == size) return;
    size = now;
  }
}

Bytes EmulatorBox::Log() const {
  Settle();
  return LogSoFar();
}

Bytes EmulatorBox::LogSoFar() const {
  QFile file(dir_.filePath(QStringLiteral("bytes.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  file.seek(logStart_);
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

void EmulatorBox::MarkLog() {
  Settle();
  logStart_ = QFile(dir_.filePath(QStringLiteral("bytes.log"))).size();
}

void EmulatorBox::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

Bytes EmulatorBox::Memory(const std::string& name) {
  // What the program sent last may still wait in the line: the emulator takes it all
  // before it is asked to end.
  if (process_.state() != QProcess::NotRunning) Settle();
  Stop();
  const size_t size = MemorySize(name);
  Bytes erased(size, 0xFF);
  QFile file(dir_.filePath(QStringLiteral("chip.bin")));
  if (!file.open(QIODevice::ReadOnly)) return erased;
  // "BURNIX-SIM-CHIP 1", then per memory "<name> <size>", the raw bytes and a newline.
  const QByteArray all = file.readAll();
  int pos = all.indexOf('\n') + 1;
  while (pos > 0 && pos < all.size()) {
    const int end = all.indexOf('\n', pos);
    if (end < 0) break;
    const QList<QByteArray> head = all.mid(pos, end - pos).split(' ');
    if (head.size() != 2) break;
    const int length = head[1].toInt();
    if (head[0].toStdString() == name) {
      const QByteArray bytes = all.mid(end + 1, length);
      return Bytes(bytes.begin(), bytes.end());
    }
    pos = end + 1 + length + 1;
  }
  return erased;
}

}  // namespace burnix::testing
