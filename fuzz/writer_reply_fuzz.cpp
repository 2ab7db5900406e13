// libFuzzer target for the writer box's reply stream. Each input runs one single-writer
// operation (Auto, Erase, Program, Verify, Blank check, Encrypt, Download or Read chip to
// buffer) through the runner and the real receive path: SerialLink's receive poll and
// ring, WriterProtocol's reply waits and block read, the operations and the area driver.
// The box is a QSerialPort whose device side is this program: it is handed to the link as
// its open port, takes what the program sends, and gives the input's reply bytes on the
// engine's clock, which only moves when the program reads it or waits on the port, so an
// input runs in a few milliseconds however long the waits it takes.
//
// Input: byte 0 the operation, byte 1 the settings (areas, encryption, master, merge, a
// large image), byte 2 when Exit arrives (0: never), then the reply stream. In the stream
// 0xFE is a marker: FE FE a literal 0xFE; FE 00 holds the rest until the program sends
// its next command that the box answers (S, L, C, V, R) after the stream reached the
// hold; FE 01 the two bytes of the CRC the verify expects; FE 02 n a flood of (n + 1) * 16
// bytes; FE c (c >= 3) a gap of c * 10 ms before the next byte arrives. Where the stream
// ends the line goes silent.
//
// Checks, besides memory errors and undefined behaviour: the run ends with Busy down; the
// receive ring's positions stay inside it; no downloaded file is longer than 64 KB; and a
// run that the log shows as passed (or a read to buffer that reports the area read) has
// had a reply for every command whose answer decides the verdict (the socket check, erase,
// blank check, verify, the check after an area's blocks and every block read), and every
// reply begins with its own escape byte, so such a run never sent more of these commands
// than the line delivered escape bytes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "core/PortUtilities.h"
#include "core/Runner.h"
#include "images/AreaFiles.h"
#include "images/BufferTransfer.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterOperations.h"
#include "writer/WriterProtocol.h"

namespace {

using namespace burnix;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "writer_reply_fuzz: %s\n", what);
  std::abort();
}

// The engine's millisecond counter: every read moves it on by one, so no wait on it can
// last for ever; the box moves it on by the time a wait on the port lets pass.
struct Clock {
  uint32_t Now = 1000;
  uint32_t Read() { return Now++; }
};

// The box's side of the line: what the program sent, and the reply stream with its times.
class ReplyBox {
 public:
  enum class Kind : uint8_t { Byte, Crc, Gap, Hold };
  struct Event {
    Kind What;
    uint32_t Value;
  };

  ReplyBox(Clock& clock, Engine& engine) : clock_(clock), engine_(engine) {}

  void Parse(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] != 0xFE) {
        events_.push_back({Kind::Byte, data[i]});
        continue;
      }
      if (++i >= size) break;
      const uint8_t code = data[i];
      if (code == 0xFE) {
        events_.push_back({Kind::Byte, 0xFE});
      } else if (code == 0x00) {
        events_.push_back({Kind::Hold, 0});
      } else if (code == 0x01) {
        events_.push_back({Kind::Crc, 0});
      } else if (code == 0x02) {
        if (++i >= size) break;
        for (uint32_t k = 0; k < (data[i] + 1u) * 16u; ++k) {
          events_.push_back({Kind::Byte, (k & 1) ? 0x1Bu : 0xA5u});
        }
      } else {
        events_.push_back({Kind::Gap, code * 10u});
      }
    }
  }

  // Moves every byte due by now to the port's input queue.
  void Advance() {
    while (next_ < events_.size() && !holding_) {
      const Event& e = events_[next_];
      if (e.What == Kind::Hold) {
        holding_ = true;
        ++next_;
      } else if (e.What == Kind::Gap) {
        at_ += e.Value;
        ++next_;
      } else {
        if (static_cast<int32_t>(clock_.Now - at_) < 0) break;
        if (e.What == Kind::Byte) {
          Deliver(static_cast<uint8_t>(e.Value));
        } else {
          // The CRC of the range the verify asks for, as the image holds it now.
          const WorkingImage& image = engine_.image;
          const uint16_t crc =
              CheckCRC(image.Data(), 0xFFFF, static_cast<uint16_t>(image.MaxAddress()));
          Deliver(static_cast<uint8_t>(crc >> 8));
          Deliver(static_cast<uint8_t>(crc & 0xFF));
        }
        ++next_;
      }
    }
  }

  int64_t Queued() {
    Advance();
    return static_cast<int64_t>(input_.size());
  }

  // A wait of the port for input of at most ms milliseconds: true as soon as a byte is
  // queued; otherwise the whole time passes.
  bool Wait(int ms) {
    Advance();
    if (!input_.empty()) return true;
    const uint32_t span = static_cast<uint32_t>(std::max(ms, 0));
    while (!holding_ && next_ < events_.size() && events_[next_].What == Kind::Gap) {
      at_ += events_[next_].Value;
      ++next_;
    }
    if (!holding_ && next_ < events_.size() && events_[next_].What != Kind::Hold) {
      const int32_t until = static_cast<int32_t>(at_ - clock_.Now);
      if (until <= static_cast<int32_t>(span)) {
        if (until > 0) clock_.Now = at_;
        Advance();
        return !input_.empty();
      }
    }
    clock_.Now += span;
    return false;
  }

  int64_t Take(char* out, int64_t max) {
    int64_t n = 0;
    while (n < max && !input_.empty()) {
      out[n++] = static_cast<char>(input_.front());
      input_.pop_front();
    }
    return n;
  }

  // The port's input was cleared.
  void DropQueued() { input_.clear(); }

  // Bytes the program sent: split into commands; a command the box answers releases a
  // hold of the reply stream.
  void Receive(const uint8_t* data, int64_t n) {
    for (int64_t i = 0; i < n; ++i) TakeCommandByte(data[i]);
  }

  struct Command {
    uint8_t Letter;
    std::vector<uint8_t> Args;
  };
  const std::vector<Command>& Commands() const { return commands_; }
  size_t EscapesDelivered() const { return escapes_; }

 private:
  void Deliver(uint8_t byte) {
    input_.push_back(byte);
    if (byte == kEsc) ++escapes_;
  }

  static size_t ArgCount(uint8_t letter, const std::vector<uint8_t>& args) {
    switch (letter) {
      case 'I':
      case 'C':
      case 'B':
        return 1;
      case 'R':
        return 3;
      case 'V':
        return 4;
      case 'W':
        return args.empty() ? 1 : 3u + args[0] + 1u;
      default:
        return 0;
    }
  }

  void TakeCommandByte(uint8_t byte) {
    if (!inCommand_) {
      if (byte == kEsc) {
        inCommand_ = true;
        letter_ = 0;
        args_.clear();
      }
      return;
    }
    if (letter_ == 0) {
      letter_ = byte;
    } else {
      args_.push_back(byte);
    }
    if (ArgCount(letter_, args_) > args_.size()) return;
    inCommand_ = false;
    commands_.push_back({letter_, args_});
    switch (letter_) {
      case 'S':
      case 'L':
      case 'C':
      case 'V':
      case 'R':
        // The stream catches up first: a hold it reaches only now waits for this command.
        Advance();
        if (holding_) {
          holding_ = false;
          at_ = clock_.Now;
        }
        break;
      default:
        break;
    }
  }

  Clock& clock_;
  Engine& engine_;
  std::vector<Event> events_;
  size_t next_ = 0;
  bool holding_ = false;
  uint32_t at_ = 0;
  std::deque<uint8_t> input_;
  size_t escapes_ = 0;
  bool inCommand_ = false;
  uint8_t letter_ = 0;
  std::vector<uint8_t> args_;
  std::vector<Command> commands_;
};

// The open COM port as the link sees it. The QSerialPort underneath never opens a device
// (its handle stays -1, so the link's queue queries on the handle give 0); the data path
// is this object's. QSerialPort::clear() is not virtual: on a port without a handle it
// reports an error, which is where the box learns that its queued input was dropped.
class BoxPort final : public QSerialPort {
 public:
  explicit BoxPort(ReplyBox& box) : box_(box) {
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    connect(this, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
      if (error != QSerialPort::NoError) box_.DropQueued();
    });
  }
  ~BoxPort() override { QIODevice::close(); }

  void close() override { QIODevice::close(); }
  qint64 bytesAvailable() const override { return box_.Queued(); }
  qint64 bytesToWrite() const override { return 0; }
  bool waitForReadyRead(int msecs) override { return box_.Wait(msecs); }
  bool waitForBytesWritten(int) override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override { return box_.Take(data, maxSize); }
  qint64 writeData(const char* data, qint64 maxSize) override {
    box_.Receive(reinterpret_cast<const uint8_t*>(data), maxSize);
    return maxSize;
  }

 private:
  ReplyBox& box_;
};

QTemporaryDir* g_dir = nullptr;
QString g_smallImage;
QString g_largeImage;

QString WriteImage(const QString& name, size_t size) {
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  for (size_t i = 0; i < size; ++i) bytes[static_cast<qsizetype>(i)] = static_cast<char>(i * 7 + 3);
  const QString path = g_dir->filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) Fail("image");
  return path;
}

// The box's answer to QSerialPort::clear() must reach it, or the target would test a line
// whose input can never be dropped.
void CheckClearReachesBox() {
  Clock clock;
  HeadlessHost host;
  Engine engine(host.log, host);
  ReplyBox box(clock, engine);
  const uint8_t stream[] = {1, 2, 3};
  box.Parse(stream, sizeof stream);
  BoxPort port(box);
  if (port.bytesAvailable() != 3) Fail("self-check: bytes not queued");
  port.clear(QSerialPort::Input);
  port.clearError();
  if (port.bytesAvailable() != 0) Fail("self-check: clear() does not reach the box");
}

// The commands of the run whose answer decides its verdict.
size_t DecidingCommands(const std::vector<ReplyBox::Command>& commands, bool chipToBuffer) {
  size_t count = 0;
  bool afterEncryptWrite = false;
  for (const auto& c : commands) {
    if (c.Letter == 'W' && c.Args.size() == 5 && c.Args[0] == 1 && c.Args[1] == 0 &&
        c.Args[2] == 0 && c.Args[3] == 0xF0 && c.Args[4] == 0x55) {
      afterEncryptWrite = true;
      continue;
    }
    switch (c.Letter) {
      case 'S':
        // The socket check after the encryption byte is sent for the box's sake; its
        // answer decides nothing. Read chip to buffer ignores its socket check as well.
        if (!afterEncryptWrite && !chipToBuffer) ++count;
        afterEncryptWrite = false;
        break;
      case 'L':
      case 'C':
      case 'V':
      case 'R':
        ++count;
        break;
      default:
        break;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "writer_reply_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  g_dir = new QTemporaryDir();
  if (!g_dir->isValid()) Fail("temporary directory");
  g_smallImage = WriteImage(QStringLiteral("small.bin"), 300);
  g_largeImage = WriteImage(QStringLiteral("large.bin"), 0x6100);
  CheckClearReachesBox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t op = data[0] % 8;
  const uint8_t flags = data[1];
  const uint32_t exitAt = data[2] * 4u;

  Clock clock;
  HeadlessHost host;
  host.ProcessQtEvents = false;
  Engine engine(host.log, host);
  engine.clock.SetTickCount([&clock] { return clock.Read(); });
  ReplyBox box(clock, engine);
  box.Parse(data + 3, size - 3);
  auto link = std::make_unique<WriterLink>(engine);
  InstallWriterOperations(engine.Ops, *link);

  ProgrammerState& st = engine.st;
  st.LinkMode = LinkMode::SingleWriter;
  st.PrgEnabled = (flags & 0x01) != 0;
  st.OsdEnabled = (flags & 0x02) != 0;
  st.UsrEnabled = (flags & 0x04) != 0;
  st.WriterAutoEncrypt = (flags & 0x08) != 0;
  st.MakeMaster = (flags & 0x10) != 0;
  st.MergePrgOsd = (flags & 0x20) != 0;
  const QString& image = (flags & 0x40) ? g_largeImage : g_smallImage;
  for (char area : kAreaOrder) AddRecentFile(engine, area, image);
  QStringList downloads;
  for (char area : kAreaOrder) {
    downloads << g_dir->filePath(QStringLiteral("dump-%1.bin").arg(QLatin1Char(area)));
    host.SaveAnswers.push_back(downloads.back());
  }

  // The receive timer on the engine's clock: it ticks when the program processes events,
  // every interval while it runs. Exit arrives at the chosen event.
  uint32_t nextTick = 0;
  uint32_t events = 0;
  host.OnProcessEvents = [&] {
    ++events;
    if (exitAt != 0 && events == exitAt) ExitCommand(engine);
    if (!engine.clock.ReceiveTimerActive()) {
      nextTick = 0;
      return;
    }
    if (nextTick == 0) {
      nextTick = clock.Now + static_cast<uint32_t>(engine.clock.ReceiveTimer().interval());
    } else if (static_cast<int32_t>(clock.Now - nextTick) >= 0) {
      nextTick = clock.Now + static_cast<uint32_t>(engine.clock.ReceiveTimer().interval());
      if (engine.Ops.ReceiveTick) engine.Ops.ReceiveTick(engine);
    }
  };

  link->Port = new BoxPort(box);  // owned by the link from here on

  static constexpr uint8_t kCodes[] = {OpAuto,       OpErase,   OpProgram, OpVerify,
                                       OpBlankCheck, OpEncrypt, OpDownload};
  bool passed = false;
  if (op < 7) {
    RunCommand(engine, kCodes[op], op == 6 ? LogBefore::ClearText : LogBefore::Reset);
    passed = !host.log.IsFailed();
  } else {
    ReadChipToBuffer(*link);
    passed = host.StatusMessage.startsWith(QStringLiteral("Read data"));
  }

  if (qEnvironmentVariableIsSet("WRITER_REPLY_FUZZ_LOG")) {
    // For reading a finding: the run's log, its commands and the clock at its end.
    std::fprintf(stderr, "%s\n-- status: %s\n-- commands:", host.log.Text().toUtf8().constData(),
                 host.StatusMessage.toUtf8().constData());
    for (const auto& c : box.Commands()) std::fprintf(stderr, " %c", c.Letter);
    std::fprintf(stderr, "\n-- escapes delivered %zu, passed %d, clock %u ms\n",
                 box.EscapesDelivered(), passed ? 1 : 0, clock.Now - 1000);
  }
  if (engine.run.Busy()) Fail("the run left Busy raised");
  if (link->ReadPos < 0 || link->ReadPos >= kRingSize || link->WritePos < 0 ||
      link->WritePos >= kRingSize) {
    Fail("the receive ring's positions left the ring");
  }
  for (const QString& path : downloads) {
    if (QFileInfo(path).size() > 0x10000) Fail("a download holds more than 64 KB");
    QFile::remove(path);
  }
  if (passed && DecidingCommands(box.Commands(), op == 7) > box.EscapesDelivered()) {
    Fail("a run passed without a reply to every command that decides its verdict");
  }
  link.reset();
  return 0;
}
