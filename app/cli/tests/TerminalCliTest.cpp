// burnix-cli key and send as programs: against the simulated adapters and key receiver on
// both ISP paths, and against the writer-box emulator mapped to a COM port. Judged by the
// exit status, the output, and the bytes the simulators saw.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "CliOptions.h"
#include "writer/tests/WriterFixture.h"

namespace burnix::testing {
namespace {

// Each run gets its simulator settings through environment variables, and the USB packets come
// back through a trace file that is read after the program has ended.
class TerminalCliTest : public WriterEngineTest {
 protected:
  static CliRun Run(const QStringList& args, const QStringList& env = {}) {
    return RunCli(args, env);
  }
  // The USB packets sent, as the simulated adapter's trace lists them ("> 09 80 ...").
  QStringList PacketsSent(const QString& trace) {
    QFile file(trace);
    // A missing trace gives an empty list, so the failure shows up in the caller's comparison of
    // packets.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList sent;
    for (const QString& line : QString::fromLatin1(file.readAll()).split(u'\n')) {
      if (line.startsWith(u'>')) sent << line;
    }
    return sent;
  }
};

TEST_F(TerminalCliTest, KeySendsTheNumbersInOrderOnBothPaths) {
  for (const char* port : {"0x378", "USB"}) {
    SCOPED_TRACE(port);
    // The port is part of the name so that the two runs of the loop do not share one trace.
    const QString trace = dir.filePath(QStringLiteral("usb-%1.trace").arg(port));
    const CliRun run = Run({"--port", port, "key", "16", "16", "22"},
                           {QStringLiteral("BURNIX_SIM_USB_TRACE=") + trace});
    EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.Lines(), (QStringList{"KeyNum:16", "KeyNum:16", "KeyNum:22"}));
    if (QString::fromLatin1(port) == "USB") {
      // One packet per key: the frame with the stored address 0x00 and command 0x55.
      QStringList keys;
      for (const QString& p : PacketsSent(trace)) {
        // Drops the leading "> " and keeps 26 characters, which is nine two-digit bytes with eight
        // spaces between them; whatever follows the frame in the packet is left out.
        if (p.startsWith(QStringLiteral("> 09 80 CC AE 03"))) keys << p.mid(2, 26);
      }
      // The key number is the byte before the closing 33: 16 is 0x10 and 22 is 0x16. The repeated
      // 16 has to appear twice, so equal neighbours must not be merged.
      EXPECT_EQ(keys, (QStringList{"09 80 CC AE 03 00 55 10 33", "09 80 CC AE 03 00 55 10 33",
                                   "09 80 CC AE 03 00 55 16 33"}));
    }
  }
}

TEST_F(TerminalCliTest, SlaveOptionsOverrideTheStoredBytesForTheRun) {
  const QString trace = dir.filePath(QStringLiteral("usb.trace"));
  // The simulated receiver is moved to 0x60 as well, because a key sent to an address it does not
  // hold is reported as unanswered.
  const CliRun run = Run(
      {"--port", "USB", "--slave-id", "0x60", "--slave-cmd", "0x41", "--key-gap", "0", "key", "7"},
      {QStringLiteral("BURNIX_SIM_KEY_ADDR=0x60"),
       QStringLiteral("BURNIX_SIM_USB_TRACE=") + trace});
  EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
  EXPECT_EQ(run.Lines(), QStringList{"KeyNum:7"});
  // Exactly one match proves both that the overriding bytes 60 41 went out and that the key was
  // sent once.
  EXPECT_TRUE(PacketsSent(trace).filter(QStringLiteral("> 09 80 CC AE 03 60 41 07 33")).size() ==
              1);
}

TEST_F(TerminalCliTest, AKeyNobodyTakesSaysNoAnswerAndExits1) {
  for (const char* port : {"0x378", "USB"}) {
    SCOPED_TRACE(port);
    // The receiver listens at 0x70 while the keys go to the stored address, so neither is taken.
    // Two keys are given to show that the second is still tried after the first fails.
    const CliRun run = Run({"--port", port, "--key-gap", "0", "key", "16", "5"},
                           {QStringLiteral("BURNIX_SIM_KEY_ADDR=0x70")});
    EXPECT_EQ(run.exitCode, kCliFailed) << run.err.toStdString();
    EXPECT_EQ(run.Lines(), (QStringList{"KeyNum:16 (no answer)", "KeyNum:5 (no answer)"}));
  }
}

TEST_F(TerminalCliTest, AKeyNumberAbove35IsAUsageError) {
  // 36 is the first number past the range. The valid 16 before it must print nothing, so the whole
  // list has to be checked before a key is sent.
  const CliRun run = Run({"key", "16", "36"});
  EXPECT_EQ(run.exitCode, kCliUsage);
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("bad key number \"36\": key numbers are 0 to 35"))
      << run.err.toStdString();
}

TEST_F(TerminalCliTest, SendInIspModeWritesAndPrintsWhatTheReadsReturn) {
  for (const char* port : {"0x378", "USB"}) {
    SCOPED_TRACE(port);
    // One line holds three commands: two bytes written at 0010, three read back from 0010, then
    // one from 0011. The third byte read was not written and comes back as FF; the write itself
    // prints no line.
    const CliRun run = Run({"--port", port, "send", "--hex",
                            "1B 57 02 00 10 AA BB 00  1B 52 03 00 10  1B 52 01 00 11"});
    EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.Lines(), (QStringList{"AA BB FF", "BB"}));
  }
}

TEST_F(TerminalCliTest, SendCutAtTheTransmitBufferSaysSoAndExits1) {
  // Without --hex each character is one byte, so 602 - 300 = 302 are left over. A partial send
  // counts as a failure even though the first 300 bytes fit.
  const CliRun run = Run({"--port", "0x378", "send", QString(602, u'0')});
  EXPECT_EQ(run.exitCode, kCliFailed);
  EXPECT_EQ(run.Lines(), QStringList{"Send line cut to 300 bytes: 302 more not sent."});
}

TEST_F(TerminalCliTest, SendToTheWriterBoxPrintsItsAnswer) {
  EmulatorBox emulator;
  // The emulator has to exist before the mapping, since its path is what COM1 is pointed at.
  MapComPort(1, emulator.SlavePath());
  const CliRun run = Run({"--writer", "--com", "1", "send", "--hex", "1b 53"});
  EXPECT_EQ(run.exitCode, kCliOk) << run.out.toStdString() << run.err.toStdString();
  EXPECT_EQ(run.Lines(), QStringList{"1B 72 00"});
  EXPECT_EQ(emulator.Log(), (Bytes{0x1B, 0x53}));

  // Text: each character one byte; the box answers nothing to bytes outside a command.
  emulator.MarkLog();
  const CliRun text = Run({"--writer", "--com", "1", "--listen", "100", "send", "AB"});
  EXPECT_EQ(text.exitCode, kCliOk) << text.err.toStdString();
  EXPECT_TRUE(text.out.isEmpty()) << text.out.toStdString();
  EXPECT_EQ(emulator.Log(), (Bytes{'A', 'B'}));
}

TEST_F(TerminalCliTest, SendToAPortThatDoesNotOpenExits1) {
  // Nothing creates this file, so the port is known to the program but its device is missing.
  MapComPort(3, dir.filePath(QStringLiteral("no-such-tty")));
  const CliRun run = Run({"--writer", "--com", "3", "send", "--hex", "1B 53"});
  EXPECT_EQ(run.exitCode, kCliFailed);
  EXPECT_TRUE(run.err.contains("Open Comm Port ERROR!")) << run.err.toStdString();
  // The log names the device and why it did not open, then the terminal's own line.
  ASSERT_EQ(run.Lines().size(), 2);
  EXPECT_TRUE(run.Lines()[0].startsWith("COM3 (")) << run.Lines()[0].toStdString();
  EXPECT_TRUE(run.Lines()[0].contains("no such device")) << run.Lines()[0].toStdString();
  EXPECT_EQ(run.Lines()[1], "Please open com port!!!");
}

}  // namespace
}  // namespace burnix::testing
