// burnix-cli as a program: runs against the simulated adapters with its own settings
// directory, and is judged by its exit status, standard output and standard error.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "core/SettingsStore.h"
#include "core/testing/EngineFixture.h"

namespace burnix {
namespace {

// exit stays -1 unless the process ended normally, so a crash cannot be mistaken for one of the
// program's own statuses.
struct Result {
  int exit = -1;
  QString out;
  QString err;
};

class CliProcessTest : public ::testing::Test {
 protected:
  // The child gets a copy of the environment with its settings folder moved into the temporary
  // directory, so the user's own settings are neither read nor changed. Single tests add to or
  // change env before they call Run.
  void SetUp() override {
    testing::EnsureCoreApplication();
    // A fatal failure in SetUp makes Google Test skip the test body, so nothing runs without a
    // working directory.
    ASSERT_TRUE(dir.isValid());
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("RV310"));
    env.insert(QStringLiteral("BURNIX_SIM_BUSY_MS"), QStringLiteral("1"));
    // The folder comes from the BURNIX_BIN_DIR variable, which must be set in the environment the
    // tests are started in.
    cli = env.value(QStringLiteral("BURNIX_BIN_DIR")) + QStringLiteral("/burnix-cli");
  }

  // The file is closed when f goes out of scope, so its content is on disk before a child process
  // opens it. A file of the same name is replaced.
  QString WriteFile(const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName();
  }

  // Starts the program with the present env, waits up to 60 seconds and collects both streams
  // separately, since the tests judge which stream a text went to.
  Result Run(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(cli, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << "burnix-cli did not finish";
    Result r;
    // After a crash exitCode() has no meaning, so -1 takes its place.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

  // A small PRG image (binary, no 0xFF bytes).
  QString Image() {
    // 0x400 bytes, so the last address is 0x03FF. The remainder modulo 251 is at most 250 (0xFA),
    // which keeps 0xFF out: i = 19 gives 247 and i = 20 gives 260 % 251 = 9. The first byte is
    // 0x00, which is why the failing checks below name address 0x0000.
    QByteArray bytes(0x400, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    return WriteFile(QStringLiteral("prg.bin"), bytes);
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  QString cli;
};

TEST_F(CliProcessTest, CleanAutoExitsZeroWithTheLogOnStandardOutput) {
  // The same expectations hold for the parallel port and the USB adapter, so both must produce the
  // same log.
  for (const char* port : {"0x378", "USB"}) {
    SCOPED_TRACE(port);
    const Result r =
        Run({QStringLiteral("--port"), QString::fromLatin1(port), QStringLiteral("--clock"),
             QStringLiteral("300"), QStringLiteral("--prog-delay"), QStringLiteral("0"),
             QStringLiteral("--prg"), Image(), QStringLiteral("auto")});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // The whole line is compared, dots included, so a change in the log's layout shows up here.
    EXPECT_EQ(lines.value(0), "Checking status .............. OK.");
    EXPECT_TRUE(lines.contains("Erasing prg area ............. OK."));
    EXPECT_TRUE(lines.contains("Verifying prg ................ OK."));
    EXPECT_TRUE(lines.contains("Max Address .............. 0x03FF."));
    // The output ends with a line end, so the split leaves an empty last entry and the last real
    // line is at size - 2.
    EXPECT_TRUE(lines.value(lines.size() - 2).startsWith("Consumed time Second(s):"));
    EXPECT_FALSE(r.out.contains(QLatin1Char('\r'))) << "LF line ends on a terminal";
    // Standard error is a pipe to the test here, not a terminal.
    EXPECT_TRUE(r.err.isEmpty()) << "no progress when standard error is not a terminal: "
                                 << r.err.toStdString();
  }
}

TEST_F(CliProcessTest, AVerifyFailureExitsOne) {
  // Nothing has been programmed in this test, so the chip's content differs from the image at its
  // very first byte.
  const Result r = Run({QStringLiteral("--prg"), Image(), QStringLiteral("verify")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(r.out.contains("Verifying prg ................ NG!"));
  EXPECT_TRUE(r.out.contains("Check data failure at addr 0x0000."));
}

TEST_F(CliProcessTest, AFailedCheckExitsOne) {
  // With no target simulated, the run starts but ISP detection fails: status 1 for a failed run,
  // not 2 for a usage error.
  env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("none"));
  const Result r = Run({QStringLiteral("--prg"), Image(), QStringLiteral("program")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(r.out.contains("Detecting ISP Mode ........... NG!"));
}

TEST_F(CliProcessTest, UsageErrorsExitTwoWithoutRunning) {
  // The cases fail at different stages: the first three on the option or its value alone, the last
  // because the LZ740 does not offer the EMBEDDED flash. All must look the same from outside.
  for (const QStringList& args :
       {QStringList{QStringLiteral("--frobnicate"), QStringLiteral("auto")},
        QStringList{QStringLiteral("--prg"), dir.filePath(QStringLiteral("missing.hex")),
                    QStringLiteral("auto")},
        QStringList{QStringLiteral("--clock"), QStringLiteral("999"), QStringLiteral("auto")},
        QStringList{QStringLiteral("--mcu"), QStringLiteral("LZ740"), QStringLiteral("--flash"),
                    QStringLiteral("EMBEDDED"), QStringLiteral("auto")}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 2);
    // An empty standard output shows that no step was logged, so the refusal came before the run.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith("burnix-cli: ")) << r.err.toStdString();
  }
  const Result help = Run({QStringLiteral("--help")});
  EXPECT_EQ(help.exit, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: burnix-cli [options] OPERATION"));
}

TEST_F(CliProcessTest, DownloadSavesTheChipAndNeverReplacesAFileUnasked) {
  // The simulated chip lives in a file between the runs: one run programs it, the next
  // reads it back.
  env.insert(QStringLiteral("BURNIX_SIM_CHIP_FILE"), dir.filePath(QStringLiteral("chip")));
  const QString image = Image();
  // Shared by the runs in this test; the options are put in front of each command line.
  const QStringList quick{QStringLiteral("--clock"), QStringLiteral("300"),
                          QStringLiteral("--prog-delay"), QStringLiteral("0")};
  const Result programmed =
      Run(quick + QStringList{QStringLiteral("--prg"), image, QStringLiteral("program")});
  // Fatal, because the read-back below has nothing to compare with unless the chip was programmed.
  ASSERT_EQ(programmed.exit, 0) << programmed.out.toStdString();

  QFile source(image);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray expected = source.readAll();
  // A PRG download covers the full 64 KB, and what the image did not fill reads as 0xFF: 0x400
  // bytes from the file and 0xFC00 bytes added here.
  expected.append(QByteArray(0x10000 - expected.size(), '\xFF'));

  for (const char* port : {"0x378", "USB"}) {
    SCOPED_TRACE(port);
    // One file for each port, so the second round does not meet the first round's output. The name
    // has no extension, and the program adds .bin.
    const QString out = dir.filePath(QStringLiteral("read-%1").arg(QLatin1String(port)));
    const QStringList args =
        quick + QStringList{QStringLiteral("--port"), QString::fromLatin1(port),
                            QStringLiteral("--save-prg"), out, QStringLiteral("download")};
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Downloading prg .............. OK.")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Saved to ") + out + QStringLiteral(".bin")));
    QFile read(out + QStringLiteral(".bin"));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), expected);

    // Again into the same file: refused before the chip is touched, the file unchanged.
    const QString trace = dir.filePath(QStringLiteral("usb-trace"));
    // Set for the refused run alone and removed after it, so the trace file can only come from
    // that run.
    env.insert(QStringLiteral("BURNIX_SIM_USB_TRACE"), trace);
    const Result again = Run(args);
    env.remove(QStringLiteral("BURNIX_SIM_USB_TRACE"));
    EXPECT_EQ(again.exit, 2);
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    EXPECT_TRUE(again.err.contains(QStringLiteral("output file exists")))
        << again.err.toStdString();
    EXPECT_FALSE(QFile::exists(trace)) << "no packet went to the adapter";
    // The first readAll left the position at the end, and without going back this would compare an
    // empty array.
    read.seek(0);
    EXPECT_EQ(read.readAll(), expected);

    // With --force the file is replaced.
    const Result forced = Run(args + QStringList{QStringLiteral("--force")});
    EXPECT_EQ(forced.exit, 0) << forced.out.toStdString();
  }

  // A download that cannot read the chip exits 1 and leaves no file.
  env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("none"));
  const QString none = dir.filePath(QStringLiteral("none.bin"));
  const Result failed =
      Run(quick + QStringList{QStringLiteral("--save-usr"), none, QStringLiteral("download")});
  EXPECT_EQ(failed.exit, 1);
  EXPECT_FALSE(QFile::exists(none));
}

// The EEPROM blank check reads the EEPROM: 0 on a blank one, 1 once it holds data, on the
// parallel port and on the USB adapter alike.
TEST_F(CliProcessTest, EepromBlankCheckJudgesTheEeprom) {
  env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("eeprom"));
  env.insert(QStringLiteral("BURNIX_SIM_EEPROM"), QStringLiteral("24C08"));
  // The EEPROM's content has to last from one process to the next, since the steps below build on
  // each other: blank, programmed, checked on USB, erased, blank again.
  env.insert(QStringLiteral("BURNIX_SIM_CHIP_FILE"), dir.filePath(QStringLiteral("chip")));
  // The 24C08 holds 8 Kbit, which is 1024 bytes, so the 0x400-byte image fills it exactly. The
  // arguments are shared, and each run adds its operation.
  const QStringList eeprom{QStringLiteral("--mcu"),   QStringLiteral("EEPROM"),
                           QStringLiteral("--flash"), QStringLiteral("24C08"),
                           QStringLiteral("--clock"), QStringLiteral("300"),
                           QStringLiteral("--usr"),   Image()};
  // Must come before the programming run: the chip file does not exist yet, and this run shows the
  // blank state.
  const Result blank = Run(eeprom + QStringList{QStringLiteral("blank-check")});
  EXPECT_EQ(blank.exit, 0) << blank.out.toStdString() << blank.err.toStdString();
  EXPECT_TRUE(blank.out.contains("Blank checking usr ........... OK.")) << blank.out.toStdString();

  const Result programmed = Run(eeprom + QStringList{QStringLiteral("program")});
  ASSERT_EQ(programmed.exit, 0) << programmed.out.toStdString();
  const Result written = Run(eeprom + QStringList{QStringLiteral("blank-check")});
  // The same command as the first one now gives 1, so the result follows the EEPROM's content and
  // not the image or the options.
  EXPECT_EQ(written.exit, 1) << written.out.toStdString();
  EXPECT_TRUE(written.out.contains("Blank checking usr ........... NG!"));
  EXPECT_TRUE(written.out.contains("Check data failure at addr 0x0000."));

  for (const char* detect : {"", "--no-detect"}) {
    SCOPED_TRACE(detect);
    QStringList args = eeprom + QStringList{QStringLiteral("--port"), QStringLiteral("USB")};
    // The empty entry stands for a run with detection and is left out, as an empty string would
    // reach the program as an argument of its own.
    if (*detect) args << QString::fromLatin1(detect);
    const Result usb = Run(args + QStringList{QStringLiteral("blank-check")});
    EXPECT_EQ(usb.exit, 1) << usb.out.toStdString();
    EXPECT_TRUE(usb.out.contains("Blank checking usr ........... NG!")) << usb.out.toStdString();
    EXPECT_TRUE(usb.out.contains("Check data failure at addr 0x0000."));
  }
  // Erasing brings the EEPROM back to blank through the USB path, so the last check shows that
  // path can also report 0 and does not fail regardless of content.
  const Result erased = Run(eeprom + QStringList{QStringLiteral("--port"), QStringLiteral("USB"),
                                                 QStringLiteral("erase")});
  ASSERT_EQ(erased.exit, 0) << erased.out.toStdString();
  const Result usbBlank = Run(eeprom + QStringList{QStringLiteral("--port"), QStringLiteral("USB"),
                                                   QStringLiteral("blank-check")});
  EXPECT_EQ(usbBlank.exit, 0) << usbBlank.out.toStdString();
}

// A merge address past the 64 KB image is refused with the limit it broke.
TEST_F(CliProcessTest, AMergeAddressPastTheImageNamesItsLimit) {
  const QString osd = WriteFile(QStringLiteral("font.osd"), QByteArray(0x10, '\x22'));
  // 0x10000 is the first address beyond 64 KB, the smallest value that breaks the limit. The
  // option itself is accepted, so the refusal comes from the run: status 1, with its text in the
  // log on standard output.
  const Result r =
      Run({QStringLiteral("--prg"), Image(), QStringLiteral("--osd"), osd,
           QStringLiteral("--merge"), QStringLiteral("0x10000"), QStringLiteral("program")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(
      r.out.contains("Start merge address past 64KB.\nMerge address must be below 0x10000."))
      << r.out.toStdString();
  // The message for the other limit must not appear as well, as it would send the user in the
  // wrong direction.
  EXPECT_FALSE(r.out.contains("Mergee address must over")) << r.out.toStdString();
}

TEST_F(CliProcessTest, MessageBoxesBecomeLinesOnStandardError) {
  // The first record's bytes add up to 02 + 00 + 00 + 00 + 01 + 02 = 05, so its checksum would
  // have to be FB; with 0A the sum is 0F and not zero. The end record is correct, so the checksum
  // is the one thing to complain about.
  const QString bad = WriteFile(QStringLiteral("bad.hex"), ":0200000001020A\r\n:00000001FF\r\n");
  const Result r = Run({QStringLiteral("--prg"), bad, QStringLiteral("program")});
  EXPECT_EQ(r.exit, 1);
  // The box text goes to standard error with the program's prefix, while the step's verdict stays
  // in the log on standard output.
  EXPECT_TRUE(r.err.contains("burnix-cli: error: Hex file chksum error at 0x"))
      << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Checking prg file ............ NG."));
}

TEST_F(CliProcessTest, StoredSettingsAreReadAndNeverWritten) {
  // Stored: the USB path first in the port list, and a performance level that sends no
  // clock register.
  QString file;
  {
    // SaveSettings runs inside the test process, which does not use env. The variable must
    // therefore be set here too, or the settings would land outside the folder that the child
    // reads.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    HeadlessHost host;
    Engine engine(host.log, host);
    DefaultSettings(engine);
    engine.PortHistory = {QStringLiteral("USB"), QStringLiteral("0x378")};
    engine.st.ClockSetting = 300;
    engine.st.ProgDelaySetting = 0;
    // Fatal, since the rest of the test reads back the file this call creates.
    ASSERT_TRUE(SaveSettings(engine, 0));
    file = dir.filePath(QStringLiteral("config/Velmora/Burnix.conf"));
  }
  QFile stored(file);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  // Kept as raw bytes, so even a rewrite with the same settings in another order or form would be
  // noticed.
  const QByteArray before = stored.readAll();
  stored.close();

  const QString trace = dir.filePath(QStringLiteral("usb-trace.txt"));
  env.insert(QStringLiteral("BURNIX_SIM_USB_TRACE"), trace);
  // No --port is given, so the USB path can only come from the stored port list. The --performance
  // option differs from what was stored and would change the file if options were saved.
  const Result r = Run({QStringLiteral("--prg"), Image(), QStringLiteral("--performance"),
                        QStringLiteral("other"), QStringLiteral("auto")});
  EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
  // A missing file has size 0, so this also fails when no trace was written at all.
  EXPECT_GT(QFile(trace).size(), 0) << "the run went through the USB adapter";

  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), before) << "nothing saved";
}

}  // namespace
}  // namespace burnix
