// The wire, pinned. For a small fixed image, every operation's whole stream on each link is
// kept as a text file in wire/ beside this test: the bytes the program sends the writer
// box (from the writer-box emulator's byte log), the USB adapter's packets both ways (from
// the simulated adapter's trace), and the parallel-port adapter's IIC bus record (from the
// simulated bus). A run that puts anything else on a wire fails here, with the first line
// that differs; a change made on purpose rewrites the files (wire/README.md says how).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/Runner.h"
#include "core/SettingsStore.h"
#include "isp/tests/SimFixture.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/tests/EmulatorBox.h"
#include "writer/tests/PtyBox.h"

namespace burnix::isptest {
namespace {

using TextLines = std::vector<std::string>;

// ---- The text form ----

std::string Hex(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// Tokens joined by blanks; a run of four or more equal tokens is written once with its
// count ("11*56"), so filler and blank reads stay short.
std::string Compact(const TextLines& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size();) {
    size_t run = 1;
    while (i + run < tokens.size() && tokens[i + run] == tokens[i]) ++run;
    const size_t shown = run >= 4 ? 1 : run;
    for (size_t k = 0; k < shown; ++k) {
      if (!out.empty()) out += ' ';
      out += tokens[i];
    }
    if (run >= 4) out += '*' + std::to_string(run);
    i += run;
  }
  return out;
}

TextLines HexTokens(const uint8_t* bytes, size_t count) {
  TextLines tokens;
  for (size_t i = 0; i < count; ++i) tokens.push_back(Hex(bytes[i]));
  return tokens;
}

TextLines SplitBlanks(const std::string& line) {
  TextLines tokens;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t end = std::min(line.find(' ', pos), line.size());
    if (end > pos) tokens.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return tokens;
}

TextLines SplitLines(const std::string& text) {
  TextLines lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The byte stream to the writer box, one command per line in hex; a block write as its
// head (ESC 'W' NO AH AL) | its data | its trailing byte. Bytes outside any command (the
// program never sends such) get lines of their own, marked "?".
TextLines WriterLines(const Bytes& stream) {
  TextLines lines;
  size_t pos = 0;
  while (pos < stream.size()) {
    if (stream[pos] != 0x1B) {
      TextLines stray;
      while (pos < stream.size() && stream[pos] != 0x1B) stray.push_back(Hex(stream[pos++]));
      lines.push_back("? " + Compact(stray));
      continue;
    }
    const uint8_t letter = pos + 1 < stream.size() ? stream[pos + 1] : 0;
    if (letter == 'W' && pos + 5 <= stream.size()) {
      const size_t count = stream[pos + 2];
      const size_t end = std::min(stream.size(), pos + 5 + count + 1);
      std::string line = Compact(HexTokens(&stream[pos], 5));
      const size_t data = std::min(end, pos + 5 + count);
      line += " | " + Compact(HexTokens(&stream[pos + 5], data - (pos + 5)));
      if (end > data) line += " | " + Hex(stream[data]);
      lines.push_back(line);
      pos = end;
      continue;
    }
    const size_t end = std::min(stream.size(), pos + 2 + testing::ArgCount(letter));
    lines.push_back(Compact(HexTokens(&stream[pos], end - pos)));
    pos = end;
  }
  return lines;
}

// Every line of text with its tokens compacted.
TextLines CompactLines(const std::string& text) {
  TextLines lines;
  for (const std::string& line : SplitLines(text)) lines.push_back(Compact(SplitBlanks(line)));
  return lines;
}

// ---- Comparing with the kept streams ----

QString WireDir() {
  return qEnvironmentVariable("BURNIX_SOURCE_DIR") + QStringLiteral("/app/session/tests/wire");
}

bool Rewriting() {
  const QByteArray value = qgetenv("BURNIX_WIRE_UPDATE");
  return !value.isEmpty() && value != "0";
}

// The first place where two texts' lines differ, shown with the lines before it and, kept
// (-) and of this run (+), the line itself and the two after it.
std::string FirstDifference(const TextLines& expected, const TextLines& actual,
                            const QString& file) {
  size_t n = 0;
  while (n < expected.size() && n < actual.size() && expected[n] == actual[n]) ++n;
  std::string out =
      "the stream differs from " + file.toStdString() + " at line " + std::to_string(n + 1) + ":\n";
  for (size_t i = n >= 3 ? n - 3 : 0; i < n; ++i) out += "    " + expected[i] + "\n";
  const std::string want = n < expected.size() ? expected[n] : "(end of the kept stream)";
  const std::string got = n < actual.size() ? actual[n] : "(end of the stream)";
  size_t column = 0;
  while (column < want.size() && column < got.size() && want[column] == got[column]) ++column;
  out += "  - " + want + "\n  + " + got + "\n";
  out += "    (first differing character at column " + std::to_string(column + 1) + ")\n";
  for (size_t i = n + 1; i < n + 3 && i < expected.size(); ++i) out += "  - " + expected[i] + "\n";
  for (size_t i = n + 1; i < n + 3 && i < actual.size(); ++i) out += "  + " + actual[i] + "\n";
  out += "kept stream " + std::to_string(expected.size()) + " lines, this run " +
         std::to_string(actual.size()) +
         " lines. A change made on purpose: run again with BURNIX_WIRE_UPDATE=1 and commit "
         "the files (app/session/tests/wire/README.md).";
  return out;
}

// Compares the stream with its kept file (or rewrites the file when asked to). The stream
// of this run is also left in wire-actual/ of the test's working folder, for a diff.
void ExpectPinned(const QString& name, const TextLines& head, const TextLines& stream,
                  const QString& actualDir) {
  TextLines all;
  for (const std::string& line : head) all.push_back("# " + line);
  all.insert(all.end(), stream.begin(), stream.end());
  std::string text;
  for (const std::string& line : all) text += line + '\n';

  const QString path = WireDir() + QLatin1Char('/') + name;
  QDir().mkpath(actualDir);
  QFile actual(actualDir + QLatin1Char('/') + name);
  if (actual.open(QIODevice::WriteOnly)) actual.write(text.data(), qsizetype(text.size()));

  if (Rewriting()) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text.data(), qsizetype(text.size()));
    std::printf("wire-pin: rewrote %s\n", qPrintable(path));
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "no kept stream " << path.toStdString()
                  << ": run with BURNIX_WIRE_UPDATE=1 to write it";
    return;
  }
  const TextLines expected = SplitLines(file.readAll().toStdString());
  if (expected != all) ADD_FAILURE() << FirstDifference(expected, all, path);
}

// ---- The fixed images ----

// n bytes of a pattern that never holds 0xFF.
Bytes Image(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 29 + seed * 7 + 1) % 251);
  return out;
}

// PRG: four blocks of 128, the second all 0xFF (left out of every block walk), the last
// one 32 bytes. OSD: a whole and a short block. USR: the same, shorter.
struct Images {
  Bytes Prg = [] {
    Bytes b = Image(0x1A0, 1);
    std::fill(b.begin() + 0x80, b.begin() + 0x100, uint8_t{0xFF});
    return b;
  }();
  Bytes Osd = Image(0x0F0, 2);
  Bytes Usr = Image(0x090, 3);
};

const char* OpWord(uint8_t op) {
  const char* word = OperationWordOf(op);
  return word ? word : "?";
}

// A few figures for the report of the run.
struct Tally {
  int Operations = 0;
  uint64_t ByteCount = 0;
  uint64_t LineCount = 0;
};

class WirePinTest : public SimTest {
 protected:
  void SetUp() override {
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    actualDir_ = QDir::current().absoluteFilePath(QStringLiteral("wire-actual"));
    home_ = QDir::currentPath();
  }
  void TearDown() override {
    session.CloseLinks();
    QDir::setCurrent(home_);
  }

  void TickAreas(bool prg, bool osd, bool usr) {
    ProgrammerState& st = engine.st;
    st.PrgEnabled = prg;
    st.OsdEnabled = osd;
    st.UsrEnabled = usr;
  }

  // Writes the three images into the test's folder and makes them the areas' files by
  // their bare names: the writer box's information record carries a code of the file's
  // path, which must not depend on where the folder is.
  void UseImagesByName() {
    QDir::setCurrent(dir.path());
    const Images images;
    const struct {
      char Area;
      const char* Name;
      const Bytes& Content;
    } files[] = {
        {'M', "prg.bin", images.Prg}, {'O', "osd.bin", images.Osd}, {'D', "usr.bin", images.Usr}};
    for (const auto& file : files) {
      const QString name = QString::fromLatin1(file.Name);
      WriteFile(name, QByteArray(reinterpret_cast<const char*>(file.Content.data()),
                                 static_cast<qsizetype>(file.Content.size())));
      UseFile(file.Area, name);
    }
  }

  // Save answers for a download of the ticked areas.
  void AnswerDownload() {
    host.SaveAnswers.clear();
    for (const char* name : {"read-prg.bin", "read-osd.bin", "read-usr.bin"}) {
      host.SaveAnswers.push_back(PathOf(QString::fromLatin1(name)));
    }
  }

  void RunPassing(uint8_t op) {
    if (op == OpDownload) AnswerDownload();
    ASSERT_TRUE(RunCommand(engine, op, LogBefore::Reset));
    EXPECT_FALSE(host.log.IsFailed()) << OpWord(op) << ":\n" << host.log.Text().toStdString();
  }

  QString actualDir_;
  QString home_;
};

// ---- The writer box ----

struct WriterRow {
  const char* File;
  uint8_t Op;
  bool AutoEncrypt = false;
  bool MakeMaster = false;
  bool Detect = true;         // the "Set ISP detect flag" button down: the trademark goes
  bool ProgramFirst = false;  // the images programmed before the run (not pinned)
};

TEST_F(WirePinTest, WriterBoxCommandsOfEveryOperation) {
  const WriterRow rows[] = {
      {"writer-erase.txt", OpErase},
      {"writer-blank-check.txt", OpBlankCheck},
      {"writer-program.txt", OpProgram},
      {"writer-verify.txt", OpVerify, false, false, true, true},
      {"writer-download.txt", OpDownload, false, false, true, true},
      {"writer-encrypt.txt", OpEncrypt},
      {"writer-encrypt-master.txt", OpEncrypt, false, true},
      {"writer-auto.txt", OpAuto},
      {"writer-auto-encrypt.txt", OpAuto, true},
      {"writer-auto-encrypt-master.txt", OpAuto, true, true},
      {"writer-auto-master.txt", OpAuto, false, true},
      {"writer-auto-no-detect.txt", OpAuto, false, false, false},
  };
  QElapsedTimer timer;
  timer.start();
  Tally tally;
  for (const WriterRow& row : rows) {
    SCOPED_TRACE(row.File);
    session.CloseLinks();
    auto box = std::make_unique<testing::EmulatorBox>();
    testing::MapComPort(1, box->SlavePath());
    engine.clock.SetTickCount(&SystemTickCount);
    ProgrammerState& st = engine.st;
    st.LinkMode = LinkMode::SingleWriter;
    st.SerialPortIndex = 0;
    st.AutoOpenSerial = true;
    session.ApplyMode();
    ASSERT_TRUE(SerialPortOpen(session.Writer()));
    TickAreas(true, true, true);
    UseImagesByName();
    st.WriterAutoEncrypt = false;
    st.MakeMaster = false;
    st.IspDetect = true;
    if (row.ProgramFirst) RunPassing(OpProgram);
    box->MarkLog();

    st.WriterAutoEncrypt = row.AutoEncrypt;
    st.MakeMaster = row.MakeMaster;
    st.IspDetect = row.Detect;
    RunPassing(row.Op);
    const Bytes stream = box->Log();
    const TextLines lines = WriterLines(stream);
    ExpectPinned(QString::fromLatin1(row.File),
                 {std::string("Writer box: ") + OpWord(row.Op) + " of PRG, OSD and USR" +
                      (row.AutoEncrypt ? ", encrypt flag set" : "") +
                      (row.MakeMaster ? ", make-master flag set" : "") +
                      (row.Detect ? "" : ", ISP detect flag up") +
                      (row.ProgramFirst ? ", the images programmed before" : "") + ".",
                  "Every byte the program sent, one command per line (hex); a block write",
                  "as head | data | trailing byte; a run of equal bytes as byte*count."},
                 lines, actualDir_);
    ++tally.Operations;
    tally.ByteCount += stream.size();
    tally.LineCount += lines.size();
  }
  std::printf("wire-pin writer box: %d operations, %llu bytes, %llu lines, %lld ms\n",
              tally.Operations, static_cast<unsigned long long>(tally.ByteCount),
              static_cast<unsigned long long>(tally.LineCount),
              static_cast<long long>(timer.elapsed()));
}

// ---- The ISP adapters ----

struct IspRow {
  const char* Name;
  int32_t Mcu;
  uint8_t Op;
  bool AutoEncrypt = false;
  bool ProgramFirst = false;
};

const IspRow kIspRows[] = {
    {"rv310-auto", Rv310, OpAuto},
    {"rv310-auto-encrypt", Rv310, OpAuto, true},
    {"rv310-verify", Rv310, OpVerify, false, true},
    {"rv310-download", Rv310, OpDownload, false, true},
    {"lz740-auto", Lz740, OpAuto},
    {"lz740-verify", Lz740, OpVerify, false, true},
    {"lz740-download", Lz740, OpDownload, false, true},
};

class IspWireTest : public WirePinTest {
 protected:
  // Runs the row on the path; gives the pinned lines and counts the bytes they hold.
  TextLines RunRow(const IspRow& row, IspPath path, uint64_t* bytes) {
    const QString trace = PathOf(QStringLiteral("usb.trace"));
    QFile::remove(trace);
    const QByteArray tracePath = QFile::encodeName(trace);
    SimTarget target{row.Mcu, 0, path};
    if (path == IspPath::Usb) target.usbTrace = tracePath.constData();
    Configure(target);
    if (HasFatalFailure()) return {};
    ProgrammerState& st = engine.st;
    // LZ740 (PM25LV010, two banks): PRG in bank 0, OSD in bank 1; it has no USR.
    st.PrgBank = 0;
    st.OsdBank = row.Mcu == Lz740 ? 1 : 0;
    TickAreas(true, true, row.Mcu == Rv310);
    st.IspAutoEncrypt = false;
    st.IspDetect = true;
    const Images images;
    UseImage('M', images.Prg);
    UseImage('O', images.Osd);
    UseImage('D', images.Usr);
    if (row.ProgramFirst) RunPassing(OpProgram);
    bsim_flush();
    const qint64 traceStart = QFileInfo(trace).size();
    bsim_record_clear();

    st.IspAutoEncrypt = row.AutoEncrypt;
    RunPassing(row.Op);
    bsim_flush();
    if (path == IspPath::Usb) {
      QFile file(trace);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      file.seek(traceStart);
      const std::string text = file.readAll().toStdString();
      for (const std::string& line : SplitLines(text)) {
        for (const std::string& token : SplitBlanks(line)) *bytes += token.size() == 2 ? 1 : 0;
      }
      return CompactLines(text);
    }
    BsimEvent e;
    for (size_t i = 0; bsim_record_get(i, &e) == 0; ++i) {
      if (e.kind == BSIM_EV_WRITE || e.kind == BSIM_EV_READ) ++*bytes;
    }
    return CompactLines(bsim::record());
  }

  void RunTable(IspPath path) {
    QElapsedTimer timer;
    timer.start();
    Tally tally;
    const bool usb = path == IspPath::Usb;
    for (const IspRow& row : kIspRows) {
      SCOPED_TRACE(row.Name);
      uint64_t bytes = 0;
      const TextLines lines = RunRow(row, path, &bytes);
      if (HasFatalFailure()) return;
      const std::string chip = row.Mcu == Rv310 ? "RV310, PRG, OSD and USR"
                                                : "LZ740 PM25LV010, PRG in bank 0, OSD in bank 1";
      const TextLines head =
          usb ? TextLines{"USB adapter: " + std::string(OpWord(row.Op)) + " of " + chip +
                              (row.AutoEncrypt ? ", with encryption" : "") +
                              (row.ProgramFirst ? ", the images programmed before" : "") + ".",
                          "Every packet the program wrote (>) and every answer it read (<), in "
                          "hex;",
                          "a run of equal bytes as byte*count."}
              : TextLines{
                    "Parallel port: " + std::string(OpWord(row.Op)) + " of " + chip +
                        (row.AutoEncrypt ? ", with encryption" : "") +
                        (row.ProgramFirst ? ", the images programmed before" : "") + ".",
                    "The IIC bus, one transaction per line: S start, Sr repeated start, P stop,",
                    "a byte written with the acknowledge it got (+ or -), =byte a byte read",
                    "with the program's acknowledge; a run of equal tokens as token*count."};
      ExpectPinned(QString::fromLatin1(usb ? "usb-" : "lpt-") + QString::fromLatin1(row.Name) +
                       QStringLiteral(".txt"),
                   head, lines, actualDir_);
      ++tally.Operations;
      tally.ByteCount += bytes;
      tally.LineCount += lines.size();
    }
    std::printf("wire-pin %s: %d operations, %llu bytes, %llu lines, %lld ms\n",
                usb ? "USB adapter" : "parallel port", tally.Operations,
                static_cast<unsigned long long>(tally.ByteCount),
                static_cast<unsigned long long>(tally.LineCount),
                static_cast<long long>(timer.elapsed()));
  }
};

TEST_F(IspWireTest, UsbPacketsOfAutoVerifyAndDownload) {
  RunTable(IspPath::Usb);
}

TEST_F(IspWireTest, ParallelPortBusOfAutoVerifyAndDownload) {
  RunTable(IspPath::Lpt);
}

// The text form itself: what the kept files rely on.
TEST(WireTextTest, CommandsRunsAndStrayBytes) {
  EXPECT_EQ(Compact({"11", "11", "11"}), "11 11 11");
  EXPECT_EQ(Compact({"AA", "11", "11", "11", "11", "BB"}), "AA 11*4 BB");
  const Bytes stream{0x55, 0x1B, 'S',  0x1B, 'I',  0x00, 0x1B, 'W',  0x02, 0x01,
                     0x80, 0xAA, 0xBB, 0xCC, 0x1B, 'V',  0x00, 0x00, 0x01, 0x9F};
  EXPECT_EQ(WriterLines(stream), (TextLines{"? 55", "1B 53", "1B 49 00",
                                            "1B 57 02 01 80 | AA BB | CC", "1B 56 00 00 01 9F"}));
  // A stream cut off inside a block write keeps what arrived.
  EXPECT_EQ(WriterLines({0x1B, 'W', 0x04, 0x00, 0x00, 0x01}), (TextLines{"1B 57 04 00 00 | 01"}));
  EXPECT_EQ(CompactLines("S B4+ =FF+ =FF+ =FF+ =FF+ =FF- P\n> 03 04 77"),
            (TextLines{"S B4+ =FF+*4 =FF- P", "> 03 04 77"}));
}

}  // namespace
}  // namespace burnix::isptest
