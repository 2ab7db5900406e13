// The fault table of the writer-box link: the writer-box emulator silent, answering
// garbage, answering slowly, flooding the line or hanging up the line part-way, and the
// image file gone, against the single-writer operations. Each row runs the operation as a
// tool button does and checks the step line that says NG and its explanation, the log
// red, how long the run took against the waits it is allowed (real time: the box is a
// process on a pseudo-terminal), the chip afterwards, and that the next command works
// once a well box is on the line again.
//
// The box answers no block write: the program learns of a line that fails during the
// blocks only when a send fails. A real line paces the blocks at its rate, so a line that
// goes away mid-program meets the sends that follow; the pseudo-terminal takes every block
// at once. So in the rows that hang the line up, the run waits after each block until the
// box has taken it, as a real line would make it wait.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Runner.h"
#include "core/SettingsStore.h"
#include "session/testing/SessionFixture.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterOperations.h"
#include "writer/tests/EmulatorBox.h"

namespace burnix {
namespace {

using Strings = std::vector<std::string>;
using testing::Bytes;
using testing::EmulatorBox;

const std::string kSep(34, '-');
constexpr size_t kImageSize = 0x300;  // six blocks of 128

// What the program flash holds afterwards.
enum class Chip { Untouched, Image, FirstBlocks };

struct Row {
  const char* Name;
  QStringList Box;  // the emulator's options
  uint8_t Op;
  // Consecutive log lines that must appear; empty: the run passes.
  Strings Lines;
  Chip After;
  uint32_t FirstBlocks;  // with Chip::FirstBlocks: blocks of the image written
  // The waits the run may spend, in ms.
  uint32_t BoundMs;
  bool RemoveFile = false;
};

const Strings kNoReplyCheck = {"Checking socket  ............. NG.", kSep,
                               "No reply, please check serial cable!"};

Strings With(const char* step, std::initializer_list<std::string> lines) {
  Strings out{step};
  out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// The waits: the runner drains the line for 50 ms, the socket check waits 2 s at most.
constexpr uint32_t kCheck = 50 + 2000;
const uint32_t kVerify = VerifyTimeoutMs(kImageSize - 1);  // 350 ms
// A block read waits 1 s and the line time of its reply.
constexpr uint32_t kRead = 1100;

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const uint8_t every[] = {OpAuto,       OpErase,   OpProgram, OpVerify,
                           OpBlankCheck, OpEncrypt, OpDownload};
  // A box that never answers fails every operation at the socket check.
  for (uint8_t op : every) {
    rows.push_back({"box silent", {"--silent"}, op, kNoReplyCheck, Chip::Untouched, 0, kCheck});
  }
  // Silent after the socket check: each answered step waits out its time-out; block
  // writes are not answered anyway and get through, so a Program passes.
  const QStringList silentAfter{"--silent", "--fault-after", "1"};
  rows.push_back(
      {"box silent after the check", silentAfter, OpErase,
       With("Erasing prg area ............. NG!", {"No reply, please check serial cable!"}),
       Chip::Untouched, 0, kCheck + 3500});
  rows.push_back(
      {"box silent after the check", silentAfter, OpAuto,
       With("Erasing prg area ............. NG!", {"No reply, please check serial cable!"}),
       Chip::Untouched, 0, kCheck + 3500});
  rows.push_back(
      {"box silent after the check", silentAfter, OpBlankCheck,
       With("Blank checking prg ........... NG!", {"No reply, please check serial cable!"}),
       Chip::Untouched, 0, kCheck + 3000});
  rows.push_back(
      {"box silent after the check", silentAfter, OpVerify,
       With("Verifying prg ................ NG!", {"Overtime, check rs232 cable again."}),
       Chip::Untouched, 0, kCheck + kVerify});
  rows.push_back({"box silent after the check", silentAfter, OpDownload,
                  With("Downloading prg .............. NG!",
                       {kSep, "Read failed at 0x0000.", "No reply, please check serial cable!"}),
                  Chip::Untouched, 0, kCheck + kRead});
  rows.push_back(
      {"box silent after the check", silentAfter, OpProgram, {}, Chip::Image, 0, kCheck});
  // Encrypt is not confirmed by the box; its closing socket check waits 3.5 s unanswered.
  rows.push_back({"box silent after the check",
                  silentAfter,
                  OpEncrypt,
                  {},
                  Chip::Untouched,
                  0,
                  kCheck + 3500});
  // Garbage in place of every reply: never a reply, so the same as silence, with bytes.
  rows.push_back({"box answering garbage",
                  {"--answer-garbage", "16"},
                  OpErase,
                  kNoReplyCheck,
                  Chip::Untouched,
                  0,
                  kCheck});
  const QStringList garbageAfter{"--answer-garbage", "16", "--fault-after", "1"};
  rows.push_back(
      {"box answering garbage after the check", garbageAfter, OpErase,
       With("Erasing prg area ............. NG!", {"No reply, please check serial cable!"}),
       Chip::Untouched, 0, kCheck + 3500});
  rows.push_back(
      {"box answering garbage after the check", garbageAfter, OpVerify,
       With("Verifying prg ................ NG!", {"Overtime, check rs232 cable again."}),
       Chip::Untouched, 0, kCheck + kVerify});
  rows.push_back({"box answering garbage after the check", garbageAfter, OpDownload,
                  With("Downloading prg .............. NG!",
                       {kSep, "Read failed at 0x0000.", "No reply, please check serial cable!"}),
                  Chip::Untouched, 0, kCheck + kRead});
  // A slow box: slower than the socket check's 2 s, or after the check slower than the
  // verify's and the block read's waits but within the erase's and the blank check's.
  rows.push_back({"box answering slowly",
                  {"--reply-ms", "2500"},
                  OpProgram,
                  kNoReplyCheck,
                  Chip::Untouched,
                  0,
                  kCheck});
  const QStringList slowAfter{"--reply-ms", "1500", "--fault-after", "1"};
  rows.push_back({"box answering slowly after the check",
                  slowAfter,
                  OpErase,
                  {},
                  Chip::Untouched,
                  0,
                  kCheck + 1500 + 200});
  rows.push_back({"box answering slowly after the check",
                  slowAfter,
                  OpBlankCheck,
                  {},
                  Chip::Untouched,
                  0,
                  kCheck + 1500 + 200});
  rows.push_back(
      {"box answering slowly after the check", slowAfter, OpVerify,
       With("Verifying prg ................ NG!", {"Overtime, check rs232 cable again."}),
       Chip::Untouched, 0, kCheck + kVerify});
  rows.push_back({"box answering slowly after the check", slowAfter, OpDownload,
                  With("Downloading prg .............. NG!",
                       {kSep, "Read failed at 0x0000.", "No reply, please check serial cable!"}),
                  Chip::Untouched, 0, kCheck + kRead});
  // Cut off mid-program: the box hangs up the line as the fourth block arrives (after the
  // socket check, the area command, the information-block switch and three blocks). The
  // fifth block's send fails: the step is an NG with its cause, never an OK, and the
  // blocks after it are not sent.
  const Strings sendFailed =
      With("Programming prg .............. NG!", {"Send failed, please check serial cable!"});
  rows.push_back({"line cut off mid-program",
                  {"--hang-up", "--fault-after", "6"},
                  OpProgram,
                  sendFailed,
                  Chip::FirstBlocks,
                  3,
                  kCheck});
  // Auto: the erase (one more command) comes first; the area goes no further.
  rows.push_back({"line cut off mid-program",
                  {"--hang-up", "--fault-after", "7"},
                  OpAuto,
                  sendFailed,
                  Chip::FirstBlocks,
                  3,
                  kCheck});
  // A box flooding the line with noise.
  rows.push_back(
      {"box flooding the line", {"--flood"}, OpErase, kNoReplyCheck, Chip::Untouched, 0, kCheck});
  const QStringList floodAfter{"--flood", "--fault-after", "1"};
  rows.push_back(
      {"box flooding the line after the check", floodAfter, OpErase,
       With("Erasing prg area ............. NG!", {"No reply, please check serial cable!"}),
       Chip::Untouched, 0, kCheck + 3500});
  rows.push_back(
      {"box flooding the line after the check", floodAfter, OpVerify,
       With("Verifying prg ................ NG!", {"Overtime, check rs232 cable again."}),
       Chip::Untouched, 0, kCheck + kVerify});
  rows.push_back({"box flooding the line after the check", floodAfter, OpDownload,
                  With("Downloading prg .............. NG!",
                       {kSep, "Read failed at 0x0000.", "No reply, please check serial cable!"}),
                  Chip::Untouched, 0, kCheck + kRead});
  // The box still carries out what it is sent while it floods; block writes want no reply.
  rows.push_back(
      {"box flooding the line after the check", floodAfter, OpProgram, {}, Chip::Image, 0, kCheck});
  // The image file gone before the run's file check.
  for (uint8_t op : {OpAuto, OpProgram, OpVerify}) {
    Row row{"image file removed", {}, op,    {"Checking prg file ............ NG."},
            Chip::Untouched,      0,  kCheck};
    row.RemoveFile = true;
    rows.push_back(row);
  }
  return rows;
}

std::string OpName(uint8_t op) {
  const char* word = OperationWordOf(op);
  return word ? word : "?";
}

// Complete block writes (ESC 'W' NO AH AL, NO data bytes, the trailing byte) in the bytes
// the box received.
size_t BlockWrites(const Bytes& stream) {
  size_t writes = 0;
  size_t pos = 0;
  while (pos + 1 < stream.size()) {
    if (stream[pos] != 0x1B) {
      ++pos;
      continue;
    }
    const uint8_t letter = stream[pos + 1];
    size_t length = 2;
    if (letter == 'B' || letter == 'C' || letter == 'I') length = 3;
    if (letter == 'R') length = 5;
    if (letter == 'V') length = 6;
    if (letter == 'W') {
      if (pos + 2 >= stream.size()) break;
      length = size_t{5} + stream[pos + 2] + 1;
    }
    if (pos + length > stream.size()) break;
    if (letter == 'W') ++writes;
    pos += length;
  }
  return writes;
}

// n bytes of a pattern that never holds 0xFF, so no block is skipped.
Bytes Pattern(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
  return out;
}

class WriterFaultTableTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    engine.clock.SetTickCount(&SystemTickCount);
    engine.st.LinkMode = LinkMode::SingleWriter;
    engine.st.SerialPortIndex = 0;
    engine.st.AutoOpenSerial = true;
    engine.st.PrgEnabled = true;
    engine.st.OsdEnabled = engine.st.UsrEnabled = false;
    image_ = Pattern(kImageSize);
  }
  void TearDown() override { session.CloseLinks(); }

  // A box on COM1 with the options, the port opened as the mode does it.
  void Connect(const QStringList& options) {
    session.CloseLinks();
    box_.reset();
    box_ = std::make_unique<EmulatorBox>(options);
    testing::MapComPort(1, box_->SlavePath());
    session.ApplyMode();
    ASSERT_TRUE(SerialPortOpen(session.Writer()));
  }

  void UseImage() {
    imagePath_ = WriteFile(QStringLiteral("prg.bin"),
                           QByteArray(reinterpret_cast<const char*>(image_.data()),
                                      static_cast<qsizetype>(image_.size())));
    UseFile('M', imagePath_);
  }

  // From the programming step's label on, waits after each block until the box has taken
  // it (at most 5 s): the pace of a real line.
  void PaceTheBlocks() {
    auto labelAt = std::make_shared<int>(-1);
    host.OnProcessEvents = [this, labelAt] {
      if (!host.log.OpenLine().startsWith(QStringLiteral("Programming"))) return;
      if (*labelAt < 0) *labelAt = host.BlockStepCount;
      const auto sent = static_cast<size_t>(host.BlockStepCount - *labelAt);
      QElapsedTimer waited;
      waited.start();
      while (BlockWrites(box_->LogSoFar()) < sent && waited.elapsed() < 5000) {
        QThread::msleep(1);
      }
    };
  }

  std::unique_ptr<EmulatorBox> box_;
  Bytes image_;
  QString imagePath_;
};

TEST_F(WriterFaultTableTest, EveryFaultOfTheBoxAgainstTheOperations) {
  qint64 longest = 0;
  std::string longestRow;
  for (const Row& row : Rows()) {
    const std::string name = std::string(row.Name) + " / " + OpName(row.Op);
    // BURNIX_FAULT_ROW=text runs only the rows whose name holds the text (by hand).
    if (const char* only = std::getenv("BURNIX_FAULT_ROW");
        only && name.find(only) == std::string::npos) {
      continue;
    }
    SCOPED_TRACE(name);
    Connect(row.Box);
    if (HasFatalFailure()) return;
    UseImage();
    if (row.RemoveFile) {
      ASSERT_TRUE(QFile::remove(imagePath_));
    }
    host.SaveAnswers.clear();
    host.SaveAnswers.push_back(PathOf(QStringLiteral("dump.bin")));
    QFile::remove(PathOf(QStringLiteral("dump.bin")));

    const bool hangUp = row.Box.contains(QStringLiteral("--hang-up"));
    if (hangUp) PaceTheBlocks();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(RunCommand(engine, row.Op, LogBefore::Reset));
    const qint64 took = timer.elapsed();
    host.OnProcessEvents = nullptr;
    std::printf("fault-row writer %-50s %6lld ms, waits allowed %6u ms\n", name.c_str(),
                static_cast<long long>(took), row.BoundMs);
    if (took > longest) {
      longest = took;
      longestRow = name;
    }

    const Strings lines = [this] {
      Strings out;
      for (const QString& line : host.log.Lines()) out.push_back(line.toStdString());
      return out;
    }();
    if (row.Lines.empty()) {
      EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    } else {
      auto holds = [&lines](const Strings& run) {
        return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
      };
      std::string want;
      for (const std::string& line : row.Lines) want += "\n  " + line;
      EXPECT_TRUE(holds(row.Lines)) << "expected, in a row:" << want << "\nin:\n"
                                    << host.log.Text().toStdString();
      EXPECT_TRUE(host.log.IsFailed()) << "the log turns red";
    }
    EXPECT_FALSE(engine.run.Busy());
    EXPECT_FALSE(engine.clock.ReceiveTimerActive());
    // A wait that does not end fails here rather than hanging: the run is over, and it
    // took no longer than its waits (with room for a loaded machine).
    EXPECT_LT(took, static_cast<qint64>(row.BoundMs) * 3 / 2 + 1500) << "the waits end";
    if (row.Op == OpDownload && !row.Lines.empty()) {
      EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("dump.bin")))) << "no half a dump";
    }

    // A line that was hung up: the next command on it fails at once and says why.
    if (hangUp) {
      timer.restart();
      ASSERT_TRUE(RunCommand(engine, OpProgram, LogBefore::Reset));
      EXPECT_TRUE(host.log.IsFailed());
      EXPECT_TRUE(host.log.Text().contains(QStringLiteral("Checking socket  ............. NG.")))
          << host.log.Text().toStdString();
      EXPECT_LT(timer.elapsed(), 2 * kCheck);
    }

    const Bytes program = box_->Memory("program");
    const Bytes head(program.begin(), program.begin() + kImageSize);
    switch (row.After) {
      case Chip::Untouched:
        EXPECT_EQ(head, Bytes(kImageSize, 0xFF));
        break;
      case Chip::Image:
        EXPECT_EQ(head, image_);
        break;
      case Chip::FirstBlocks: {
        const size_t written = row.FirstBlocks * 128;
        EXPECT_EQ(Bytes(head.begin(), head.begin() + written),
                  Bytes(image_.begin(), image_.begin() + written));
        EXPECT_EQ(Bytes(head.begin() + written, head.end()), Bytes(kImageSize - written, 0xFF));
        break;
      }
    }

    // The next command, with a well box on the line: the program works as before.
    Connect({});
    if (HasFatalFailure()) return;
    UseImage();
    ASSERT_TRUE(RunCommand(engine, OpAuto, LogBefore::Reset));
    EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    const Bytes after = box_->Memory("program");
    EXPECT_EQ(Bytes(after.begin(), after.begin() + kImageSize), image_);
  }
  std::printf("fault-table writer longest row: %s, %lld ms\n", longestRow.c_str(),
              static_cast<long long>(longest));
}

}  // namespace
}  // namespace burnix
