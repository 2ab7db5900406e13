// burnix-cli doctor on every simulated adapter: the parallel-port simulator, the
// simulated USB adapter, the CH341A stand-in behind Burnix's own libEasyUSB.so, and the
// writer-box emulator; a healthy run of each (exit 0, the addresses found named) and each
// fault the simulators can stage, in one table. The faults that need another system
// (no permission, ppdev missing) are staged on a made-up system in the session's tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "../../writer/tests/EmulatorBox.h"
#include "../../writer/tests/PtyBox.h"
#include "../../writer/tests/WriterFixture.h"
#include "CliOptions.h"

namespace burnix::testing {
namespace {

// The application is made once and never deleted, so any test here may call this first or again.
// argc, name and argv are static because QCoreApplication keeps referring to them for as long as
// it lives.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "doctor_cli_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// What the case needs around the run: an emulator mapped to COM1, a port held by another
// program.
struct Stage {
  // Owned here so that the emulator goes on running after Prepare has returned. It stays null in
  // the cases that need no writer box.
  std::unique_ptr<EmulatorBox> box;
  // Declared after box and so destroyed before it: the port is closed while the emulator behind it
  // still exists.
  std::unique_ptr<QSerialPort> holder;
};

struct Case {
  const char* Name;
  QStringList Args;
  QStringList Env;  // NAME=value added to the test's environment
  // Called before the CLI runs. Whatever must last through the run goes into the Stage. It must
  // hold a callable, as an empty std::function throws when called.
  std::function<void(Stage&, QTemporaryDir&)> Prepare;
  int Exit;
  // Each entry is compared with the start of a line, so it may stop before text that varies. Other
  // lines may stand between two matches.
  QStringList Lines;   // lines the output must hold, in this order
  QString FailedStep;  // the step label whose line must read NG! (empty: none fails)
};

QStringList Ch341Env(const QString& devices, const QString& faults = {}) {
  return {"LD_LIBRARY_PATH=" + QString(I2C_DIR) + ":" + FAKE_LIBUSB_DIR + ":" +
              qEnvironmentVariable("LD_LIBRARY_PATH"),
          "BURNIX_I2C_DEVICE=ch341:3-7", "BURNIX_FAKE_CH341=" + devices,
          "BURNIX_FAKE_CH341_FAULTS=" + faults};
}

const QStringList kLpt = {"--port", "0x378", "--smart-hw", "doctor"};
const QStringList kUsb = {"--port", "USB", "doctor"};
// The port number must stay the one that Emulator and the serial port cases map, COM1.
const QStringList kWriter = {"--writer", "--com", "1", "doctor"};

// The box has to exist before the mapping, since the path that COM1 is mapped to comes from it.
void Emulator(Stage& s, const QStringList& options) {
  s.box = std::make_unique<EmulatorBox>(options);
  MapComPort(1, s.box->SlavePath());
}

// The leading spaces count in the comparison. A 24C16 answers at eight addresses, 0xA0 to 0xAE in
// steps of 2, with 256 bytes behind each: 8 x 256 = 2048 bytes, the 2 KB named here.
const QStringList kFound = {"  0xA0  EEPROM, 24C16 (2 KB) answering at 0xA0 to 0xAE",
                            "  0xB4  ISP target, RV310 (ISP ID 0x5A)",
                            "The connection can be used."};

TEST(DoctorCli, EverySimulatedAdapterHealthyAndWithItsFaults) {
  EnsureApplication();
  const auto none = [](Stage&, QTemporaryDir&) {};
  // Rows are filled by position, so a new one must follow the field order of Case. "CH341A silent"
  // shows why Lines and FailedStep are both needed: its Adapter line still reads OK and only the
  // bus scan fails, while the denied and busy devices fail at Adapter already.
  const std::vector<Case> cases = {
      {"parallel port", kLpt, {}, none, 0, kFound, {}},
      {"parallel port, adapter silent",
       kLpt,
       {"BURNIX_SIM_FAULTS=adapter-silent"},
       none,
       1,
       {"The connection cannot be used. First failure: Adapter: no presence signature at 0x378"},
       "Adapter"},
      {"parallel port, SDA held low",
       kLpt,
       {"BURNIX_SIM_FAULTS=sda-low"},
       none,
       1,
       {"The connection cannot be used. First failure: Bus lines: SDA is held low"},
       "Bus lines"},
      {"parallel port, no port device",
       kLpt,
       {"TARVIX_PORT_DRIVER=/nonexistent/parport9"},
       none,
       1,
       {"The connection cannot be used. First failure: Port device: /nonexistent/parport9 does not "
        "exist"},
       "Port device"},
      {"simulated USB", kUsb, {}, none, 0, kFound, {}},
      {"simulated USB, adapter silent",
       kUsb,
       {"BURNIX_SIM_FAULTS=adapter-silent"},
       none,
       1,
       {"The connection cannot be used. First failure: Adapter: does not answer"},
       "Adapter"},
      {"USB, no adapter library",
       kUsb,
       {"LD_LIBRARY_PATH=/nonexistent-library-folder"},
       none,
       1,
       {"The connection cannot be used. First failure: Adapter library: libEasyUSB.so did not "
        "load"},
       "Adapter library"},
      {"CH341A",
       kUsb,
       Ch341Env("3-7"),
       none,
       0,
       QStringList{"Adapter device ............... OK. ch341:3-7 (\"CH341A\"), named by "
                   "BURNIX_I2C_DEVICE"} +
           kFound,
       {}},
      {"CH341A not plugged in",
       kUsb,
       Ch341Env(""),
       none,
       1,
       {"The connection cannot be used. First failure: Adapter device: no CH341A at ch341:3-7"},
       "Adapter device"},
      {"CH341A, no permission",
       kUsb,
       Ch341Env("3-7", "denied"),
       none,
       1,
       {"The connection cannot be used. First failure: Adapter: does not answer"},
       "Adapter"},
      {"CH341A claimed by another program",
       kUsb,
       Ch341Env("3-7", "busy"),
       none,
       1,
       {"The connection cannot be used. First failure: Adapter: does not answer"},
       "Adapter"},
      {"CH341A silent",
       kUsb,
       Ch341Env("3-7", "hang-from=1"),
       none,
       1,
       {"Adapter ...................... OK. answers",
        "    libEasyUSB: the CH341A ch341:3-7 did not answer within 500 ms",
        "The connection cannot be used. First failure: Bus scan: the adapter carried none of the "
        "probes"},
       "Bus scan"},
      {"writer box",
       kWriter,
       {},
       [](Stage& s, QTemporaryDir&) { Emulator(s, {}); },
       0,
       {"Writer box ................... OK. answers; an MCU is in its socket",
        "Bus scan ..................... -- the writer box drives its own bus; nothing to scan",
        "The connection can be used."},
       {}},
      {"writer box silent",
       kWriter,
       {},
       [](Stage& s, QTemporaryDir&) { Emulator(s, {"--silent"}); },
       1,
       {"The connection cannot be used. First failure: Writer box: no answer on COM1"},
       "Writer box"},
      {"serial port absent",
       kWriter,
       {},
       [](Stage&, QTemporaryDir& dir) { MapComPort(1, dir.filePath("no-such-tty")); },
       1,
       {"  Fix: Plug the adapter in, or map COM1 to the right device in the [Ports] group of"},
       "Serial port"},
      {"serial port busy",
       kWriter,
       {},
       [](Stage& s, QTemporaryDir&) {
         Emulator(s, {});
         s.holder = std::make_unique<QSerialPort>();
         s.holder->setPortName(s.box->SlavePath());
         // ASSERT_TRUE returns from the lambda, so the lambda must return void. The port stays
         // open in the stage until this case's pass through the loop ends.
         ASSERT_TRUE(s.holder->open(QIODevice::ReadWrite));
       },
       1,
       {"  Fix: close the other program that has"},
       "Serial port"},
  };
  for (const Case& c : cases) {
    // Names the row in each failure message of this pass, which the shared checks below could not
    // tell by themselves.
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every case runs on the test's settings folder; the writer cases map COM1 there
    // themselves, so no case can reach a real serial port.
    Stage stage;
    c.Prepare(stage, dir);
    const CliRun run = RunCli(c.Args, c.Env);
    // The lines are searched for in standard output alone; standard error is joined on only for
    // the failure message.
    const QStringList lines = run.out.split('\n');
    const std::string shown = (run.out + run.err).toStdString();
    EXPECT_EQ(run.exitCode, c.Exit) << shown;
    // Index of the first line still open to a match. If one wanted line is found at index 4, the
    // next search starts at 5, which enforces the order and keeps one line from serving two
    // entries.
    qsizetype from = 0;
    for (const QString& want : c.Lines) {
      qsizetype at = -1;
      for (qsizetype i = from; i < lines.size() && at < 0; ++i) {
        if (lines[i].startsWith(want)) at = i;
      }
      EXPECT_GE(at, 0) << "missing: " << want.toStdString() << "\n" << shown;
      // After a miss the start stays where it was, so the remaining entries are still looked for
      // and each missing one is reported.
      if (at >= 0) from = at + 1;
    }
    // Picks unindented step lines such as "Bus scan ..... NG!": a capital, then small letters and
    // spaces, then the dots. A step label with a digit or a second capital would need a wider
    // pattern.
    const QStringList failed = lines.filter(QRegularExpression(R"(^[A-Z][a-z ]+ \.+ NG!)"));
    if (c.FailedStep.isEmpty()) {
      EXPECT_TRUE(failed.isEmpty()) << shown;
    } else {
      // Must stop the test here, because first() below may not be called on an empty list.
      ASSERT_FALSE(failed.isEmpty()) << shown;
      // The added " ." marks the end of the label; without it "Adapter" would also accept a failed
      // "Adapter library" or "Adapter device".
      EXPECT_TRUE(failed.first().startsWith(c.FailedStep + " .")) << shown;
      // Every failure comes with its fix, and the first failure is named last.
      EXPECT_TRUE(lines.filter("  Fix: ").size() >= failed.size() + 1) << shown;
    }
  }
}

TEST(DoctorCli, TheLinkOptionsChooseWhatIsChecked) {
  // Only the parser is called, so no adapter is needed. The command word stands last here and
  // first in the second call, and both orders must be taken.
  const CliParse isp = ParseCliArguments(
      {"--port", "USB", "--mcu", "EEPROM", "--eeprom-id", "0xA4", "--isp-id", "0x30", "doctor"});
  ASSERT_FALSE(isp.Exit) << isp.Message.toStdString();
  EXPECT_TRUE(isp.Options.Doctor);
  EXPECT_EQ(isp.Options.Port, QString("USB"));
  // The argument is hexadecimal text and must arrive as the number 0xA4.
  EXPECT_EQ(isp.Options.EepromId, 0xA4);
  const CliParse writer = ParseCliArguments({"doctor", "--writer", "--com", "2", "--baud", "9600"});
  ASSERT_FALSE(writer.Exit) << writer.Message.toStdString();
  EXPECT_TRUE(writer.Options.Doctor && writer.Options.Writer);
  EXPECT_EQ(writer.Options.Com, 2);
}

TEST(DoctorCli, OptionsThatDoNotBelongToACheckAreRefused) {
  EnsureApplication();
  // Exit code 2 stands for refused arguments, as distinct from 1 for a check that failed. The last
  // entry shows that even the command word may not be given twice.
  for (const QStringList& args :
       {QStringList{"doctor", "auto"}, QStringList{"doctor", "--prg", "x"},
        QStringList{"doctor", "--report", "r.json"}, QStringList{"doctor", "doctor"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(RunCli(args).exitCode, 2);
  }
}

}  // namespace
}  // namespace burnix::testing
