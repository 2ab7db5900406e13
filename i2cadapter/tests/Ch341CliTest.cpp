// burnix-cli on the USB path through the CH341A: the project's own libEasyUSB.so, as
// shipped, finds the tests' stand-in for libusb on the library path, whose CH341A carries
// the chip's stream commands onto the simulated bus. Each case runs twice, through the
// simulated USB adapter and through the CH341A, from blank chips kept in chip files: the
// exit statuses, the logs (without the time taken), the chips and the files read back
// must be the same. Then the CH341A's own failures, and what the stand-in saw of the
// device: given back at the end, never left claimed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "FakeTree.h"

namespace i2cadapter {
namespace {

using testing::FakeTree;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "ch341_cli_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct Result {
  int exit = -1;
  QString out;  // without the time taken
  QString err;
  qint64 ms = 0;
  QMap<QString, QString> usb;  // the stand-in's counters at the end
};

enum class Link { Sim, Ch341 };

class Ch341Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(dir.isValid());
    base = QProcessEnvironment::systemEnvironment();
    base.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    base.insert("BURNIX_SIM_BUSY_MS", "1");
    base.insert("BURNIX_SIM_TARGET", "rv310");
    base.remove("BURNIX_I2C_DEVICE");
    cli = base.value("BURNIX_BIN_DIR") + "/burnix-cli";
    // The stand-in's CH341A, named as a user names it.
    ch341.insert("BURNIX_I2C_DEVICE", "ch341:3-7");
    ch341.insert("BURNIX_FAKE_CH341", "3-7");
  }

  // The library as shipped first on the library path, the stand-in libusb next.
  QProcessEnvironment Environment(Link link) const {
    QProcessEnvironment env = base;
    env.insert("BURNIX_SIM_CHIP_FILE", ChipFile(link));
    if (link == Link::Ch341) {
      env.insert("LD_LIBRARY_PATH",
                 QString(I2C_DIR) + ":" + FAKE_LIBUSB_DIR + ":" + base.value("LD_LIBRARY_PATH"));
      env.insert("BURNIX_FAKE_CH341_REPORT", dir.filePath("usb-report.txt"));
      env.insert(ch341);
    }
    return env;
  }
  QString ChipFile(Link link) const {
    return dir.filePath(link == Link::Sim ? "chip-sim.bin" : "chip-ch341.bin");
  }
  QByteArray Read(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void ForgetChips() {
    QFile::remove(ChipFile(Link::Sim));
    QFile::remove(ChipFile(Link::Ch341));
  }

  Result Run(Link link, const QStringList& args, const QProcessEnvironment* env = nullptr) {
    QFile::remove(dir.filePath("usb-report.txt"));
    QProcess p;
    p.setProcessEnvironment(env ? *env : Environment(link));
    QElapsedTimer timer;
    timer.start();
    p.start(cli, QStringList{"--port", "USB", "--clock", "300", "--prog-delay", "0"} + args);
    EXPECT_TRUE(p.waitForFinished(120000)) << "burnix-cli did not finish";
    Result r;
    r.ms = timer.elapsed();
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
      if (!line.startsWith("Consumed time")) r.out += line + "\n";
    }
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& line :
         QString::fromUtf8(Read(dir.filePath("usb-report.txt"))).split('\n')) {
      const int eq = line.indexOf('=');
      if (eq > 0) r.usb[line.left(eq)] = line.mid(eq + 1);
    }
    return r;
  }

  QString Image(const QString& name, int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31) % 251);
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }

  static int Lines(const QString& text, const QString& part) {
    int n = 0;
    for (const QString& line : text.split('\n')) n += line.contains(part);
    return n;
  }

  // The device was given back: nothing claimed, open or bound to no driver at the end.
  static void GivenBack(const Result& r) {
    ASSERT_FALSE(r.usb.isEmpty()) << "the stand-in wrote no report";
    EXPECT_EQ(r.usb.value("claimed"), "0");
    EXPECT_EQ(r.usb.value("handles"), "0");
    EXPECT_EQ(r.usb.value("contexts"), "0");
    EXPECT_EQ(r.usb.value("decode_errors"), "0") << r.usb.value("last_error").toStdString();
    EXPECT_EQ(r.usb.value("untimed_transfers"), "0");
  }

  QTemporaryDir dir;
  QProcessEnvironment base;
  QProcessEnvironment ch341;  // added to the CH341A's runs
  QString cli;
};

TEST_F(Ch341Cli, AutoVerifyAndDownloadOf64KbGiveTheSameChipLogAndFile) {
  const QString prg = Image("prg.bin", 0x10000, 1);
  const QString usr = Image("usr.bin", 0x0400, 4);
  struct Step {
    QStringList args;
    const char* saved;  // the file download writes, or null
  };
  const std::vector<Step> steps = {
      {{"--prg", prg, "--usr", usr, "auto"}, nullptr},
      {{"--prg", prg, "--usr", usr, "verify"}, nullptr},
      {{"--buffer128", "--prg", prg, "verify"}, nullptr},
      {{"--force", "--save-prg", "%1/read-prg.bin", "download"}, "read-prg.bin"},
  };
  std::vector<Result> results[2];
  std::vector<QByteArray> files[2];
  ForgetChips();
  for (Link link : {Link::Sim, Link::Ch341}) {
    const QString folder = dir.filePath(link == Link::Sim ? "sim" : "ch341");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Step& step : steps) {
      QStringList args = step.args;
      for (QString& a : args) a.replace("%1", folder);
      Result r = Run(link, args);
      r.out.replace(folder, "FOLDER");  // the files are saved in a folder per link
      SCOPED_TRACE(args.join(' ').toStdString());
      EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
      if (link == Link::Ch341) {
        GivenBack(r);
        EXPECT_EQ(r.usb.value("opens"), "1") << "opened once and kept";
        // 300 on the CLK bar asks for no delay: the fastest clock.
        EXPECT_EQ(r.usb.value("speed"), "3");
      }
      results[link == Link::Ch341].push_back(r);
      if (step.saved) files[link == Link::Ch341].push_back(Read(folder + "/" + step.saved));
    }
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].args.join(' ').toStdString());
    EXPECT_EQ(results[1][i].out.toStdString(), results[0][i].out.toStdString());
  }
  EXPECT_EQ(Read(ChipFile(Link::Ch341)), Read(ChipFile(Link::Sim))) << "the chips differ";
  ASSERT_EQ(files[0].size(), 1u);
  EXPECT_EQ(files[0][0].size(), 0x10000);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[1][0], Read(prg));

  // What the 64 KB Auto cost in USB transfers, for the record.
  const Result& autoRun = results[1][0];
  ::testing::Test::RecordProperty("auto_64k_out_transfers",
                                  autoRun.usb.value("out_transfers").toStdString());
  ::testing::Test::RecordProperty("auto_64k_in_transfers",
                                  autoRun.usb.value("in_transfers").toStdString());
  std::printf("64 KB Auto on the CH341A: %s transfers out, %s in, %s packets; %lld ms\n",
              autoRun.usb.value("out_transfers").toUtf8().constData(),
              autoRun.usb.value("in_transfers").toUtf8().constData(),
              autoRun.usb.value("out_packets").toUtf8().constData(),
              static_cast<long long>(autoRun.ms));
}

TEST_F(Ch341Cli, TheOneCh341aIsTakenWithoutASetting) {
  // The tests' copy of the library on a fake /sys with a kernel adapter that is no USB
  // bridge: the one CH341A on the stand-in's USB is the one bridge.
  FakeTree tree;
  tree.Adapter(0, "i915 gmbus dpb", false);
  const QString prg = Image("prg.bin", 0x2000, 1);
  ForgetChips();
  const Result sim = Run(Link::Sim, {"--prg", prg, "auto"});
  QProcessEnvironment env = Environment(Link::Ch341);
  env.remove("BURNIX_I2C_DEVICE");
  env.insert("LD_LIBRARY_PATH", QString(I2C_FAKE_DIR) + ":" + base.value("LD_LIBRARY_PATH"));
  env.insert("BURNIX_FAKE_I2C_ROOT", QString::fromStdString(tree.root()));
  const Result r = Run(Link::Ch341, {"--prg", prg, "auto"}, &env);
  EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  EXPECT_EQ(r.out.toStdString(), sim.out.toStdString());
  GivenBack(r);
  EXPECT_EQ(Read(ChipFile(Link::Ch341)), Read(ChipFile(Link::Sim)));
}

TEST_F(Ch341Cli, AKernelDriverBoundToTheChipGivesWayAndIsBoundAgain) {
  ch341.insert("BURNIX_FAKE_CH341_FAULTS", "driver");
  const QString prg = Image("prg.bin", 0x800, 1);
  const Result r = Run(Link::Ch341, {"--prg", prg, "program"});
  EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
  GivenBack(r);
  EXPECT_EQ(r.usb.value("detaches"), "1");
  EXPECT_EQ(r.usb.value("attaches"), "1");
  EXPECT_EQ(r.usb.value("driver_bound"), "1");
}

TEST_F(Ch341Cli, ADeviceThatCannotBeUsedFailsTheHardwareCheckAndSaysWhy) {
  struct Case {
    const char* title;
    const char* faults;
    const char* device;
    QStringList says;
  };
  const std::vector<Case> cases = {
      {"no permission",
       "denied",
       "ch341:3-7",
       {"ch341:3-7", "/dev/bus/usb/003/007", "60-burnix.rules", "\"plugdev\"",
        "sudo usermod -aG plugdev $USER"}},
      {"claimed by another program", "busy", "ch341:3-7", {"is claimed by another program"}},
      {"not plugged in", "", "ch341:3-9", {"no CH341A at ch341:3-9", "is it plugged in?"}},
  };
  const QString prg = Image("prg.bin", 0x400, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ch341.insert("BURNIX_FAKE_CH341_FAULTS", c.faults);
    ch341.insert("BURNIX_I2C_DEVICE", c.device);
    const Result r = Run(Link::Ch341, {"--prg", prg, "program"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(Lines(r.out, "Checking hardware ............ NG!"), 1) << r.out.toStdString();
    EXPECT_EQ(Lines(r.out, "Programming"), 0);
    ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
    for (const QString& part : c.says) EXPECT_TRUE(r.err.contains(part)) << part.toStdString();
    GivenBack(r);
  }
}

// Everything after the line that failed: no step may say OK.
QString After(const QString& out, const QString& failed) {
  const int at = out.indexOf(failed);
  return at < 0 ? QString() : out.mid(at + failed.size());
}

TEST_F(Ch341Cli, UnpluggedMidRunFailsTheStepAndNothingAfterIsOk) {
  // The adapter check, the probe and the clock take a few transfers; the 40th is a block
  // of the program step.
  ch341.insert("BURNIX_FAKE_CH341_FAULTS", "unplug-from=40");
  const QString prg = Image("prg.bin", 0x2000, 1);
  const Result r = Run(Link::Ch341, {"--prg", prg, "auto"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(Lines(r.out, "Programming prg .............. NG!"), 1) << r.out.toStdString();
  EXPECT_FALSE(After(r.out, "NG!").contains("OK.")) << r.out.toStdString();
  EXPECT_EQ(Lines(r.out, "Verifying prg"), 0);
  ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("adapter unplugged")) << r.err.toStdString();
  GivenBack(r);
}

TEST_F(Ch341Cli, AChipThatStopsAnsweringFailsTheRunAtItsFirstTimeOut) {
  // The chip hangs during the program step's blocks: the step fails after one time-out,
  // and the library does not wait for it again.
  ch341.insert("BURNIX_FAKE_CH341_FAULTS", "hang-from=60");
  const QString prg = Image("prg.bin", 0x2000, 1);
  const Result r = Run(Link::Ch341, {"--prg", prg, "auto"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(Lines(r.out, "NG!"), 1) << r.out.toStdString();
  EXPECT_FALSE(After(r.out, "NG!").contains("OK.")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("did not answer within 500 ms")) << r.err.toStdString();
  GivenBack(r);
  EXPECT_EQ(r.usb.value("timeouts").toInt() >= 1, true);
  EXPECT_LE(r.usb.value("max_timeout_ms").toInt(), 500);
  std::printf("A chip that stops answering: the run ended after %lld ms in all\n",
              static_cast<long long>(r.ms));
}

// The library's reason is not only on standard error: it reaches the message log, so the
// output, the --log file and the --report all give it, once, right under the lines of the
// step that failed (long lines wrapped, the continuations indented).
TEST_F(Ch341Cli, TheReasonReachesTheLogFileAndTheReportOnce) {
  struct Case {
    const char* title;
    const char* faults;
    const char* operation;
    QString failedStep;   // the step that fails, as the report names it
    QString lastOwnLine;  // the step's own last line; the reason follows it
    QString reason;       // as the library says it (on standard error)
  };
  const std::vector<Case> cases = {
      {"unplugged during the program step", "unplug-from=40", "auto", "Programming prg",
       "transfer: please check it and its cable.",
       "libEasyUSB: adapter unplugged: the CH341A ch341:3-7 went away. Plug it in again and "
       "run again."},
      {"no permission", "denied", "program", "Checking hardware",
       "hardware power or port attribute !",
       "libEasyUSB: no permission to open the CH341A ch341:3-7 (/dev/bus/usb/003/007). The "
       "group \"plugdev\" grants it through the udev rule 60-burnix.rules"},
      {"a chip that stops answering", "hang-from=60", "auto", "Programming prg",
       "transfer: please check it and its cable.",
       "libEasyUSB: the CH341A ch341:3-7 did not answer within 500 ms"},
  };
  const QString prg = Image("prg.bin", 0x2000, 1);
  const QString logFile = dir.filePath("run.log");
  const QString reportFile = dir.filePath("run.json");
  // Wrapped log lines joined again, as the text was said.
  const auto joined = [](QStringList lines) {
    return lines.join('\n').replace(QRegularExpression("\n +"), " ").split('\n');
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ForgetChips();
    QFile::remove(logFile);
    QFile::remove(reportFile);
    ch341.insert("BURNIX_FAKE_CH341_FAULTS", c.faults);
    const Result r =
        Run(Link::Ch341, {"--prg", prg, "--log", logFile, "--report", reportFile, c.operation});
    EXPECT_EQ(r.exit, 1);
    ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
    ASSERT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();

    const QString log = QString::fromUtf8(Read(logFile));
    for (const QString& text : {r.out, log}) {
      const QStringList lines = joined(text.split('\n'));
      const qsizetype at = lines.indexOf(c.lastOwnLine);
      ASSERT_GE(at, 0) << text.toStdString();
      EXPECT_TRUE(lines.value(at + 1).startsWith(c.reason)) << text.toStdString();
      EXPECT_EQ(Lines(text, "libEasyUSB: "), 1) << text.toStdString();
    }

    const QJsonObject report = QJsonDocument::fromJson(Read(reportFile)).object();
    QStringList messages;
    for (const QJsonValue step : report.value("steps").toArray()) {
      if (step.toObject().value("step").toString() != c.failedStep) continue;
      EXPECT_EQ(step.toObject().value("verdict").toString(), "NG");
      for (const QJsonValue line : step.toObject().value("messages").toArray())
        messages << line.toString();
    }
    messages = joined(messages);
    EXPECT_EQ(messages.filter(c.reason).size(), 1) << messages.join('\n').toStdString();
    GivenBack(r);
  }
}

TEST_F(Ch341Cli, TheClockSettingChoosesTheChipsClock) {
  const QString prg = Image("prg.bin", 0x400, 1);
  // The runner sets the clock from the CLK setting before the operation.
  const std::pair<const char*, const char*> cases[] = {
      {"300", "3"}, {"250", "3"}, {"210", "2"}, {"150", "1"}, {"50", "0"}};
  for (const auto& [clock, speed] : cases) {
    SCOPED_TRACE(clock);
    QProcessEnvironment env = Environment(Link::Ch341);
    QProcess p;
    QFile::remove(dir.filePath("usb-report.txt"));
    p.setProcessEnvironment(env);
    p.start(cli, {"--port", "USB", "--clock", clock, "--prg", prg, "verify"});
    ASSERT_TRUE(p.waitForFinished(60000));
    QMap<QString, QString> usb;
    for (const QString& line :
         QString::fromUtf8(Read(dir.filePath("usb-report.txt"))).split('\n')) {
      const int eq = line.indexOf('=');
      if (eq > 0) usb[line.left(eq)] = line.mid(eq + 1);
    }
    EXPECT_EQ(usb.value("speed"), speed);
  }
}

}  // namespace
}  // namespace i2cadapter
