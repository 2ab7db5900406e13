// burnix-cli in single-writer mode: its options, and whole runs of the program against
// the writer-box emulator mapped to a COM port in this test's settings.
#include <QProcess>

#include "CliOptions.h"
#include "WriterFixture.h"
#include "core/SettingsStore.h"
#include "images/AreaFiles.h"
#include "session/ProgrammerSession.h"
#include "writer/WriterProtocol.h"

namespace burnix::testing {
namespace {

CliParse Parse(const QStringList& args) {
  return ParseCliArguments(args);
}

TEST(WriterCliOptionsTest, WriterOptionsAreReadAndChecked) {
  const CliParse ok = Parse({"--writer", "--com", "2", "--baud=9600", "--make-master",
                             "--auto-encrypt", "--no-detect", "auto"});
  ASSERT_FALSE(ok.Exit) << ok.Message.toStdString();
  EXPECT_TRUE(ok.Options.Writer);
  EXPECT_EQ(ok.Options.Com, 2);
  EXPECT_EQ(ok.Options.BaudIndex, 2);
  EXPECT_TRUE(ok.Options.MakeMaster);
  EXPECT_EQ(ok.Options.Operation, OpAuto);

  const QStringList refused[] = {
      {"--writer", "--com", "4", "auto"},
      {"--writer", "--com", "0", "auto"},
      {"--writer", "--baud", "12345", "auto"},
      {"--writer", "--baud", "fast", "auto"},
      {"--com", "1", "auto"},
      {"--make-master", "auto"},
      {"--baud", "9600", "erase"},
      {"--writer", "--port", "USB", "auto"},
      {"--writer", "--mcu", "LZ740", "erase"},
      {"--writer", "--clock", "100", "erase"},
      {"--writer", "chip-erase"},
      {"--writer", "wake-up"},
      {"--writer=1", "auto"},
  };
  for (const QStringList& args : refused) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliParse p = Parse(args);
    ASSERT_TRUE(p.Exit);
    EXPECT_EQ(*p.Exit, kCliUsage);
  }
}

TEST(WriterCliApply, WriterModeSettlesTheTypeThePortAndTheRateForTheRun) {
  TestApp();
  HeadlessHost host;
  ProgrammerSession session(host.log, host);
  ProgrammerState& st = session.engine().st;
  WriterLink& link = session.Writer();
  st.LinkMode = LinkMode::Isp;
  st.McuType = Lz740;
  st.FlashType = 3;
  st.SerialPortIndex = 0;
  const CliParse p = Parse(
      {"--writer", "--com", "3", "--baud", "115200", "--auto-encrypt", "--make-master", "program"});
  ASSERT_FALSE(p.Exit);
  QString error;
  ASSERT_TRUE(ApplyCliOptions(session, p.Options, &error)) << error.toStdString();
  EXPECT_EQ(st.LinkMode, LinkMode::SingleWriter);
  EXPECT_EQ(st.McuType, Rv310);
  EXPECT_EQ(st.FlashType, 0);
  EXPECT_EQ(st.SerialPortIndex, 2);
  EXPECT_EQ(link.BaudBoxIndex, 8);
  EXPECT_TRUE(st.WriterAutoEncrypt);
  EXPECT_FALSE(st.IspAutoEncrypt);
  EXPECT_TRUE(st.MakeMaster);

  // Without --com and --baud: the stored port, and the rate box's start position.
  st.SerialPortIndex = 1;
  link.BaudBoxIndex = 0;
  ASSERT_TRUE(ApplyCliOptions(session, Parse({"--writer", "erase"}).Options, &error));
  EXPECT_EQ(st.SerialPortIndex, 1);
  EXPECT_EQ(link.BaudBoxIndex, 5);
}

// ---- The program itself ----

class WriterCliProcessTest : public WriterEngineTest {
 protected:
  static CliRun Run(const QStringList& args) { return RunCli(args); }
  Bytes Image(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) % 253);
    return bytes;
  }
  static Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(from + count));
  }
  // The information record the file gives, as a fresh load computes it.
  Bytes RecordOf(char area, const QString& path) {
    AddRecentFile(*engine, area, path);
    EXPECT_EQ(LoadAreaFile(*engine, area, 0), 0);
    const auto record = AreaInfoRecord(*engine, area);
    return Bytes(record.begin(), record.end());
  }
};

TEST_F(WriterCliProcessTest, AutoOfAllThreeAreasLeavesTheImagesInTheChipAndExits0) {
  EmulatorBox emulator;
  MapComPort(2, emulator.SlavePath());
  const Bytes prg = Image(0x1234, 1), osd = Image(0x800, 2), usr = Image(0x2000, 3);
  const QString prgPath = WriteFile("prg.bin", prg);
  const QString osdPath = WriteFile("osd.bin", osd);
  const QString usrPath = WriteFile("usr.bin", usr);

  const CliRun run = Run({"--writer", "--com", "2", "--baud", "19200", "--prg", prgPath, "--osd",
                          osdPath, "--usr", usrPath, "auto"});
  EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
  for (const char* step :
       {"Checking socket  ............. OK.", "Verifying prg ................ OK.",
        "Verifying osd ................ OK.", "Verifying usr ................ OK."}) {
    EXPECT_TRUE(lines.contains(step)) << step;
  }
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):"));

  const Bytes prgRecord = RecordOf('M', prgPath);
  const Bytes osdRecord = RecordOf('O', osdPath);
  const Bytes usrRecord = RecordOf('D', usrPath);
  const Bytes program = emulator.Memory("program");
  const Bytes programInfo = emulator.Memory("program-info");
  const Bytes data = emulator.Memory("data");
  const Bytes dataInfo = emulator.Memory("data-info");
  EXPECT_EQ(Slice(program, 0, prg.size()), prg);
  EXPECT_EQ(Slice(programInfo, 0x40, 12), prgRecord);
  EXPECT_EQ(Slice(data, 0, osd.size()), osd);
  EXPECT_EQ(Slice(dataInfo, 0x40, 12), osdRecord);
  EXPECT_EQ(Slice(data, 0x6000, usr.size()), usr);
  EXPECT_EQ(Slice(data, 0x5FC0, 12), usrRecord);
  // The rate change command is never sent: the port is opened at the chosen rate.
  const Bytes log = emulator.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Slice(log, 0, 2), (Bytes{0x1B, 'S'}));
}

TEST_F(WriterCliProcessTest, ADebugTerminalLeftOnInTheStoredSettingsDoesNotBlockTheRun) {
  // The window stores the debug terminal's tick; the terminal itself never starts on, and
  // the program has none: the run must not be refused for it.
  engine->st.DebugTerminal = true;
  engine->st.PrgEnabled = true;
  ASSERT_TRUE(SaveSettings(*engine, 0));
  EmulatorBox emulator;
  MapComPort(1, emulator.SlavePath());
  const CliRun run = Run({"--writer", "--com", "1", "erase"});
  EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
  EXPECT_FALSE(run.out.contains("Please DISABLE/UNCHECK the DEBUG mode!"));
  EXPECT_TRUE(run.out.contains("Erasing prg area ............. OK.\n")) << run.out.toStdString();
}

TEST_F(WriterCliProcessTest, DownloadThroughTheBoxSavesTheAreasAsTheChipHoldsThem) {
  const Bytes program = Image(0x10000, 4), data = Image(0x8000, 5);
  EmulatorBox emulator({}, {{"program", program}, {"data", data}});
  MapComPort(2, emulator.SlavePath());
  const QString prg = dir.filePath("prg.bin");
  const QString osd = dir.filePath("osd.osd");
  const CliRun run = Run({"--writer", "--com", "2", "--baud", "115200", "--save-prg", prg,
                          "--save-osd", osd, "download"});
  EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("Downloading prg .............. OK.\nSaved to " + prg + "\n"));
  EXPECT_TRUE(run.out.contains("Downloading osd .............. OK.\nSaved to " + osd + "\n"));
  QFile prgFile(prg), osdFile(osd);
  ASSERT_TRUE(prgFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(osdFile.open(QIODevice::ReadOnly));
  const QByteArray prgRead = prgFile.readAll(), osdRead = osdFile.readAll();
  EXPECT_EQ(Bytes(prgRead.begin(), prgRead.end()), program);
  EXPECT_EQ(Bytes(osdRead.begin(), osdRead.end()), Slice(data, 0, 0x5100));
}

TEST_F(WriterCliProcessTest, AnEmptySocketOrAMissingPortFailsTheRunWithExit1) {
  {
    EmulatorBox emulator({"--empty-socket"});
    MapComPort(1, emulator.SlavePath());
    const CliRun run = Run({"--writer", "--com", "1", "erase"});
    EXPECT_EQ(run.exitCode, kCliFailed);
    EXPECT_TRUE(run.out.contains("Checking socket  ............. NG!\n"));
    EXPECT_TRUE(run.out.contains("MCU not found, please do as below\n"));
    EXPECT_EQ(emulator.Log(), (Bytes{0x1B, 'S'}));  // nothing after the check
  }
  MapComPort(3, dir.filePath("no-such-tty"));
  const CliRun run = Run({"--writer", "--com", "3", "erase"});
  EXPECT_EQ(run.exitCode, kCliFailed);
  EXPECT_TRUE(run.err.contains("Open Comm Port ERROR!")) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("Please open serial port at first!\n"));
}

}  // namespace
}  // namespace burnix::testing
