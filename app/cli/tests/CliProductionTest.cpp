// burnix-cli on a production line, as a program: the JSON report against its schema
// (docs/report.schema.json) for a passing, a failing and an interrupted run; --quiet and
// --log; a run stopped by Ctrl-C or SIGTERM on each link, with the chip afterwards; the
// faults of the simulated hardware ending the program with status 1; three programs at
// once on three writer boxes.
//
// The schema is checked with Python's jsonschema (python3-jsonschema, installed by
// scripts/setup-deps.sh): a validator of the JSON Schema standard itself, so the test
// shows that the schema file is a valid schema and that the reports meet it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "burnix_sim.h"
#include "core/MessageLog.h"
#include "core/PortUtilities.h"
#include "core/SettingsStore.h"
#include "core/testing/EngineFixture.h"
#include "writer/tests/EmulatorBox.h"
#include "writer/tests/PtyBox.h"

namespace burnix {
namespace {

using testing::Bytes;
using testing::EmulatorBox;

struct Result {
  int exit = -1;   // the exit status; -1 when the program did not end normally
  int signal = 0;  // the signal that ended it (0: it ended by itself)
  QString out;
  QString err;
  qint64 ms = 0;  // how long it ran
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  uint32_t x = 0x1234567u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const auto b = static_cast<uint8_t>(x >> 16);
    out[i] = b == 0xFF ? 0x7E : b;
  }
  return out;
}

class CliProductionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureCoreApplication();
    ASSERT_TRUE(dir.isValid());
    // The programs read this test's settings (COM mappings included), never write them.
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("RV310"));
    env.insert(QStringLiteral("BURNIX_SIM_BUSY_MS"), QStringLiteral("1"));
    cli = env.value(QStringLiteral("BURNIX_BIN_DIR")) + QStringLiteral("/burnix-cli");
  }

  QString WriteFile(const QString& name, const Bytes& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
    return f.fileName();
  }
  QString PathOf(const QString& name) const { return dir.filePath(name); }

  // Runs the program; `during` is called with the process while it runs, every few ms,
  // with what it has printed so far (it may send the process signals). A program that
  // does not end within timeoutMs is killed and fails the test.
  Result Run(const QStringList& args,
             const std::function<void(QProcess&, const QString& out)>& during = {},
             int timeoutMs = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(cli, args);
    EXPECT_TRUE(p.waitForStarted(10000));
    QString out;
    while (!p.waitForFinished(5)) {
      out += QString::fromLocal8Bit(p.readAllStandardOutput());
      if (during) during(p, out);
      if (timer.elapsed() > timeoutMs) {
        ADD_FAILURE() << "burnix-cli did not end within " << timeoutMs << " ms";
        p.kill();
        p.waitForFinished(5000);
        break;
      }
    }
    Result r;
    r.ms = timer.elapsed();
    if (p.exitStatus() == QProcess::NormalExit) {
      r.exit = p.exitCode();
    } else {
      r.signal = p.exitCode();  // QProcess gives the signal's number here
    }
    r.out = out + QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

  // The report written by a run: parsed, and checked against the schema.
  QJsonObject Report(const QString& path) {
    ExpectMeetsTheSchema(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // The system's Python, which the Debian packages of scripts/setup-deps.sh give its
  // jsonschema module; another python3 first on the path (a virtual environment, pyenv)
  // may lack it. Only where there is none, the python3 on the path.
  static QString Python() {
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable()) return debian;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
  }

  void ExpectMeetsTheSchema(const QString& report) {
    const QString python = Python();
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed (scripts/setup-deps.sh)";
    const QString schema =
        env.value(QStringLiteral("BURNIX_SOURCE_DIR")) + QStringLiteral("/docs/report.schema.json");
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import json, sys\n"
                                    "import jsonschema\n"
                                    "schema = json.load(open(sys.argv[1]))\n"
                                    "jsonschema.Draft202012Validator.check_schema(schema)\n"
                                    "jsonschema.Draft202012Validator(schema).validate("
                                    "json.load(open(sys.argv[2])))\n"),
                     schema, report});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << "the report does not meet docs/report.schema.json "
                                  "(python3-jsonschema is needed: scripts/setup-deps.sh; "
                               << python.toStdString() << "):\n"
                               << p.readAllStandardError().toStdString();
  }

  // The RV310 program flash as a run left it in its chip file.
  static Bytes ProgramFlash(const QString& chipFile) {
    return bsim::chipFile(chipFile.toStdString(), "program", 0, 0x10000);
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  QString cli;
};

// ---- The report ----

TEST_F(CliProductionTest, ReportsOfAPassingAndAFailingRunMeetTheSchema) {
  const Bytes image = Pattern(0x400, 1);
  const QString prg = WriteFile(QStringLiteral("prg.bin"), image);
  const QString passing = PathOf(QStringLiteral("passing.json"));
  const Result ok = Run({"--port", "USB", "--prg", prg, "--report", passing, "auto"});
  ASSERT_EQ(ok.exit, 0) << ok.out.toStdString() << ok.err.toStdString();
  const QJsonObject r = Report(passing);
  EXPECT_EQ(r["version"].toString(), kVersionText.mid(1));
  EXPECT_EQ(r["operation"].toString(), "auto");
  EXPECT_EQ(r["link"].toString(), "USB");
  EXPECT_EQ(r["port"].toString(), "USB");
  EXPECT_EQ(r["mcu"].toString(), "RV310");
  EXPECT_EQ(r["part"].toString(), "EMBEDDED");
  EXPECT_EQ(r["status"].toString(), "passed");
  EXPECT_EQ(r["exit_code"].toInt(), 0);
  const QJsonArray areas = r["areas"].toArray();
  ASSERT_EQ(areas.size(), 1);
  const QJsonObject area = areas[0].toObject();
  EXPECT_EQ(area["area"].toString(), "PRG");
  EXPECT_EQ(area["file"].toString(), prg);
  EXPECT_EQ(area["last_address"].toString(), "0x03FF");
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", CheckSum(image.data(), 0, 0x3FF));
  EXPECT_EQ(area["byte_sum"].toString(), QString::fromLatin1(hex));
  std::snprintf(hex, sizeof hex, "0x%04X", CheckCRC(image.data(), 0xFFFF, 0x3FF));
  EXPECT_EQ(area["crc"].toString(), QString::fromLatin1(hex));
  // The steps in the log's order, each with its area.
  QStringList steps;
  for (const QJsonValue& v : r["steps"].toArray()) {
    const QJsonObject s = v.toObject();
    steps << s["area"].toString() + QLatin1Char(':') + s["step"].toString() + QLatin1Char(':') +
                 s["verdict"].toString();
  }
  EXPECT_EQ(steps,
            (QStringList{":Checking status:OK", ":Checking hardware:OK", ":Detecting ISP Mode:OK",
                         "PRG:Checking prg file:OK", "PRG:Erasing prg area:OK",
                         "PRG:Programming prg:OK", "PRG:Verifying prg:OK"}));

  // A failing run: the target does not answer.
  env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("none"));
  const QString failing = PathOf(QStringLiteral("failing.json"));
  const Result ng = Run({"--port", "0x378", "--prg", prg, "--report", failing, "program"});
  EXPECT_EQ(ng.exit, 1);
  const QJsonObject f = Report(failing);
  EXPECT_EQ(f["status"].toString(), "failed");
  EXPECT_EQ(f["exit_code"].toInt(), 1);
  EXPECT_EQ(f["link"].toString(), "LPT");
  EXPECT_EQ(f["port"].toString(), "0x378");
  const QJsonObject last = f["steps"].toArray().last().toObject();
  EXPECT_EQ(last["step"].toString(), "Detecting ISP Mode");
  EXPECT_EQ(last["verdict"].toString(), "NG");
  EXPECT_EQ(last["result"].toString(), "NG!");
  EXPECT_EQ(last["messages"].toArray().toVariantList(),
            (QVariantList{"Please make sure ISP mode ENABLED,", "and ISP ID is setting correct, or",
                          "make clock speed down to try again."}));
  EXPECT_TRUE(f["areas"].toArray()[0].toObject()["crc"].isNull()) << "no image was loaded";

  // A usage error found once the options were read (a bank the part does not offer)
  // still leaves a report; one found while reading them cannot.
  const QString usage = PathOf(QStringLiteral("usage.json"));
  const Result bad = Run({"--prg", prg, "--prg-bank", "9", "--report", usage, "auto"});
  EXPECT_EQ(bad.exit, 2);
  EXPECT_EQ(Report(usage)["exit_code"].toInt(), 2);
  const Result unreadable = Run({"--report", "", "auto"});
  EXPECT_EQ(unreadable.exit, 2);
}

TEST_F(CliProductionTest, QuietPrintsFailuresAndTheVerdictTheLogFileHoldsEverything) {
  const QString prg = WriteFile(QStringLiteral("prg.bin"), Pattern(0x200, 2));
  const Result loud = Run({"--prg", prg, "verify"});
  ASSERT_EQ(loud.exit, 1);
  const QString log = PathOf(QStringLiteral("run.log"));
  const Result quiet = Run({"--prg", prg, "--quiet", "--log", log, "verify"});
  EXPECT_EQ(quiet.exit, 1);
  EXPECT_EQ(quiet.out,
            "Verifying prg ................ NG!\n"
            "Check data failure at addr 0x0000.\n"
            "Max Address .............. 0x01FF.\n"
            "Check Sum ................ 0x" +
                loud.out.section(QStringLiteral("Check Sum ................ 0x"), 1, 1)
                    .section(QLatin1Char('\n'), 0, 0) +
                "\nResult: failed\n");
  EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
  // The log file holds what the loud run printed (its time line aside).
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString logged = QString::fromLocal8Bit(file.readAll());
  EXPECT_EQ(logged.section(QStringLiteral("Consumed time"), 0, 0),
            loud.out.section(QStringLiteral("Consumed time"), 0, 0));

  // A passing run says only that it passed.
  const Result auto_ = Run({"--prg", prg, "--quiet", "auto"});
  EXPECT_EQ(auto_.exit, 0);
  EXPECT_EQ(auto_.out, "Result: passed\n");

  // The output options go with an operation, and --log needs a file it can write.
  EXPECT_EQ(Run({"--quiet", "key", "3"}).exit, 2);
  EXPECT_EQ(Run({"--log", dir.path(), "auto"}).exit, 2);
  EXPECT_EQ(Run({"--log", PathOf("no-such-folder/x.log"), "auto"}).exit, 2);
}

// ---- A link that cannot be used: why, in the output, the log file and the report ----

TEST_F(CliProductionTest, WhyALinkCannotBeUsedIsInTheOutputTheLogFileAndTheReportOnce) {
  const QString prg = WriteFile(QStringLiteral("prg.bin"), Pattern(0x200, 4));
  // No folder of the library path holds a USB adapter library; the parallel port's
  // device does not exist.
  const QString empty = PathOf(QStringLiteral("empty"));
  ASSERT_TRUE(QDir().mkpath(empty));
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), empty);
  const QString noPort = PathOf(QStringLiteral("no-parport"));
  env.insert(QStringLiteral("TARVIX_PORT_DRIVER"), noPort);
  const QStringList hardware = {"Please check parallel/usb port cable,",
                                "hardware power or port attribute !"};
  struct Row {
    const char* Name;
    QStringList Args;
    QString Step;
    QStringList Lines;  // the check's own explanation
    QString Reason;     // the first line of the library's
    QString Box;        // its message box on standard error
  };
  const Row rows[] = {
      {"USB, the checks on",
       {"--port", "USB"},
       "Checking hardware",
       hardware,
       "Library libEasyUSB.so not found!",
       "Library Error!: Library libEasyUSB.so not found!"},
      {"USB, the checks off",
       {"--port", "USB", "--no-detect"},
       "Checking USB adapter",
       {"The USB adapter library is not loaded,", "please check EasyUSB.dll and the cable."},
       "Library libEasyUSB.so not found!",
       "Library Error!: Library libEasyUSB.so not found!"},
      {"parallel port without its device",
       {"--port", "0x378"},
       "Checking hardware",
       hardware,
       "The parallel-port driver ppdev is",
       "Port Driver Error!: The parallel-port driver"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString log = PathOf(QStringLiteral("run.log"));
    const QString report = PathOf(QStringLiteral("run.json"));
    const Result r =
        Run(row.Args + QStringList{"--prg", prg, "--log", log, "--report", report, "program"});
    EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();

    // The output: the step, its lines, then the library's reason, once.
    const QStringList out = r.out.split(QLatin1Char('\n'));
    const qsizetype at = out.indexOf(StepLabel(row.Step) + QStringLiteral("NG!"));
    ASSERT_GE(at, 0) << r.out.toStdString();
    EXPECT_EQ(out.mid(at + 1, 1 + row.Lines.size()),
              QStringList{QString(34, QLatin1Char('-'))} + row.Lines);
    EXPECT_TRUE(out.value(at + 2 + row.Lines.size()).startsWith(row.Reason)) << r.out.toStdString();
    EXPECT_EQ(r.out.count(row.Reason), 1) << r.out.toStdString();
    if (row.Reason.startsWith(QStringLiteral("The parallel-port"))) {
      EXPECT_TRUE(r.out.contains(noPort)) << "the device is named";
    }
    // The message box stays a line on standard error.
    EXPECT_EQ(r.err.count(row.Box), 1) << r.err.toStdString();

    // The log file holds the same lines.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString logged = QString::fromLocal8Bit(file.readAll());
    EXPECT_EQ(logged.section(QStringLiteral("Consumed time"), 0, 0),
              r.out.section(QStringLiteral("Consumed time"), 0, 0));

    // The report: the failed step's messages are the check's lines, then the reason.
    const QJsonObject last = Report(report)["steps"].toArray().last().toObject();
    EXPECT_EQ(last["step"].toString(), row.Step);
    EXPECT_EQ(last["verdict"].toString(), "NG");
    QStringList messages;
    for (const QJsonValue& v : last["messages"].toArray()) messages << v.toString();
    EXPECT_EQ(messages.mid(0, row.Lines.size()), row.Lines);
    EXPECT_TRUE(messages.value(row.Lines.size()).startsWith(row.Reason))
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter(row.Reason).size(), 1);
  }
}

// ---- A download read twice ----

// The report of a download names each saved file with its SHA-256, which --read-twice
// also writes into the log; a byte that never reads the same twice fails the area: exit
// status 1, no file, nothing named in the report.
TEST_F(CliProductionTest, ADownloadReadTwiceGivesTheFilesSha256OrNoFile) {
  const Bytes program = Pattern(0x10000, 7);
  const QString chip = PathOf(QStringLiteral("chip.sim"));
  {
    QFile file(chip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BURNIX-SIM-CHIP 1\nprogram 65536\n");
    file.write(reinterpret_cast<const char*>(program.data()), 0x10000);
    file.write("\n");
  }
  env.insert(QStringLiteral("BURNIX_SIM_CHIP_FILE"), chip);
  const QString out = PathOf(QStringLiteral("prg.bin"));
  const QString report = PathOf(QStringLiteral("download.json"));
  const Result ok =
      Run({"--port", "USB", "--save-prg", out, "--read-twice", "--report", report, "download"});
  ASSERT_EQ(ok.exit, 0) << ok.out.toStdString() << ok.err.toStdString();
  QFile saved(out);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), program);
  const QString sha =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  EXPECT_TRUE(ok.out.contains(QStringLiteral("\nSHA-256 .................. ") + sha + "\n"))
      << ok.out.toStdString();
  QJsonObject area = Report(report)["areas"].toArray().at(0).toObject();
  EXPECT_EQ(area["saved_file"].toString(), out);
  EXPECT_EQ(area["sha256"].toString(), sha);

  env.insert(QStringLiteral("BURNIX_SIM_UNSTEADY"), QStringLiteral("program:0x4321:always"));
  const QString never = PathOf(QStringLiteral("never.bin"));
  const Result ng =
      Run({"--port", "USB", "--save-prg", never, "--read-twice", "--report", report, "download"});
  EXPECT_EQ(ng.exit, 1) << ng.out.toStdString() << ng.err.toStdString();
  EXPECT_TRUE(ng.out.contains(QStringLiteral("Downloading prg .............. NG!")));
  EXPECT_TRUE(ng.out.contains(QStringLiteral("Reads disagree at addr 0x4321.")));
  EXPECT_FALSE(QFileInfo::exists(never));
  area = Report(report)["areas"].toArray().at(0).toObject();
  EXPECT_TRUE(area["saved_file"].isNull());
  EXPECT_TRUE(area["sha256"].isNull());
}

// ---- Stopping a run: Ctrl-C and SIGTERM, on each link, with the chip afterwards ----

struct StopRow {
  const char* Name;
  int Signal;
  QStringList Args;
  const char* WaitFor;  // the open step line the signal waits for
  int DelayMs;          // then this long
  const char* StoppedStep;
  bool Writer;
};

TEST_F(CliProductionTest, ASignalStopsTheRunAfterItsStepAndTheRunFails) {
  const Bytes image = Pattern(0x10000, 3);
  const QString prg = WriteFile(QStringLiteral("prg.bin"), image);
  const StopRow rows[] = {
      // The case as an operator met it: Ctrl-C in the erase wait of a 64 KB Auto on USB.
      {"Ctrl-C in the erase wait, USB",
       SIGINT,
       {"--port", "USB", "--prg", prg, "auto"},
       "Erasing prg area ............. ",
       0,
       "Erasing prg area ............. Stopped.",
       false},
      // With the stored clock and program delay 64 KB take about half a second here.
      {"SIGTERM in the program loop, parallel port",
       SIGTERM,
       {"--port", "0x378", "--prg", prg, "program"},
       "Programming prg .............. ",
       100,
       "Programming prg .............. Stopped.",
       false},
      {"SIGTERM in the program loop, writer box",
       SIGTERM,
       {"--writer", "--com", "1", "--prg", prg, "program"},
       "Programming prg .............. ",
       0,
       "Programming prg .............. Stopped.",
       true},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString chip = PathOf(QStringLiteral("chip.bin"));
    QFile::remove(chip);
    env.insert(QStringLiteral("BURNIX_SIM_CHIP_FILE"), chip);
    std::unique_ptr<EmulatorBox> box;
    if (row.Writer) {
      box = std::make_unique<EmulatorBox>();
      testing::MapComPort(1, box->SlavePath());
    }
    const QString report = PathOf(QStringLiteral("stopped.json"));
    QStringList args = row.Args;
    args << "--report" << report;
    QElapsedTimer since;
    bool sent = false;
    const Result r = Run(args, [&](QProcess& p, const QString& out) {
      if (!sent && out.endsWith(QString::fromLatin1(row.WaitFor))) {
        since.start();
        sent = true;
      }
      if (sent && since.isValid() && since.elapsed() >= row.DelayMs) {
        ::kill(static_cast<pid_t>(p.processId()), row.Signal);
        since.invalidate();
      }
    });
    ASSERT_TRUE(sent) << r.out.toStdString();
    EXPECT_EQ(r.exit, 128 + row.Signal) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("burnix-cli: interrupted"));
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf(QString::fromLatin1(row.StoppedStep));
    ASSERT_GE(at, 0) << r.out.toStdString();
    EXPECT_EQ(lines.value(at + 1), QString(34, QLatin1Char('-')));
    ASSERT_TRUE(lines.value(at + 2).startsWith("Stopped at 0x")) << r.out.toStdString();
    const uint32_t stoppedAt = lines.value(at + 2).mid(11, 6).toUInt(nullptr, 16);
    for (const char* never :
         {"Verifying prg ................ OK.", "Programming prg .............. OK."}) {
      EXPECT_FALSE(lines.contains(QString::fromLatin1(never))) << never;
    }
    const QJsonObject rep = Report(report);
    EXPECT_EQ(rep["status"].toString(), "failed");
    EXPECT_EQ(rep["exit_code"].toInt(), 128 + row.Signal);

    // The chip: nothing past the address the step names was done.
    const Bytes flash = row.Writer ? box->Memory("program") : ProgramFlash(chip);
    ASSERT_EQ(flash.size(), 0x10000u);
    if (row.Args.contains("auto")) {
      EXPECT_EQ(flash, Bytes(0x10000, 0xFF)) << "erased, nothing programmed";
    } else if (row.Args.contains("program")) {
      EXPECT_LT(stoppedAt, 0x10000u);
      EXPECT_EQ(Bytes(flash.begin(), flash.begin() + stoppedAt),
                Bytes(image.begin(), image.begin() + stoppedAt));
      EXPECT_EQ(Bytes(flash.begin() + stoppedAt, flash.end()), Bytes(0x10000 - stoppedAt, 0xFF));
    }
    std::printf("stop-row %-45s stopped at 0x%04X, %lld ms\n", row.Name, stoppedAt,
                static_cast<long long>(r.ms));
  }
}

TEST_F(CliProductionTest, CtrlCEndsTheChipEraseWaitAtOnce) {
  // The 24-second wait of a chip erase: Ctrl-C one second in ends it at once.
  env.insert(QStringLiteral("BURNIX_SIM_TARGET"), QStringLiteral("lz740"));
  QElapsedTimer since;
  qint64 signalAt = -1;
  QElapsedTimer run;
  run.start();
  const Result r =
      Run({"--mcu", "LZ740", "--port", "USB", "chip-erase"}, [&](QProcess& p, const QString& out) {
        if (signalAt >= 0 || !out.contains("Erasing Chip(")) return;
        if (!since.isValid()) since.start();
        if (since.elapsed() < 1000) return;
        signalAt = run.elapsed();
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
      });
  EXPECT_EQ(r.exit, 130) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Erasing Chip(Bank0-Chip0) .... Stopped.\n")) << r.out.toStdString();
  ASSERT_GE(signalAt, 0);
  const qint64 after = run.elapsed() - signalAt;
  // The bound is the behaviour here: the wait had 23 seconds to go.
  EXPECT_LT(after, 5000) << "the wait ended " << after << " ms after Ctrl-C";
  std::printf("chip-erase Ctrl-C: the program ended %lld ms after the signal\n",
              static_cast<long long>(after));
}

TEST_F(CliProductionTest, ASecondCtrlCEndsTheProgramAtOnce) {
  // A box that stops answering after the socket check: the erase waits 3.5 s for its
  // reply, and a first Ctrl-C lets that wait run out; the second ends everything.
  EmulatorBox box({"--silent", "--fault-after", "1"});
  testing::MapComPort(1, box.SlavePath());
  const QString prg = WriteFile(QStringLiteral("prg.bin"), Pattern(0x100, 4));
  QElapsedTimer since;
  int sent = 0;
  qint64 second = -1;
  QElapsedTimer run;
  run.start();
  const Result r =
      Run({"--writer", "--com", "1", "--prg", prg, "auto"}, [&](QProcess& p, const QString& out) {
        if (!out.contains("Erasing prg area ............. ")) return;
        if (!since.isValid()) since.start();
        if (sent == 0 && since.elapsed() >= 300) {
          ::kill(static_cast<pid_t>(p.processId()), SIGINT);
          sent = 1;
        } else if (sent == 1 && since.elapsed() >= 600) {
          ::kill(static_cast<pid_t>(p.processId()), SIGINT);
          second = run.elapsed();
          sent = 2;
        }
      });
  ASSERT_EQ(sent, 2);
  EXPECT_EQ(r.signal, SIGINT) << "ended by the second Ctrl-C itself";
  EXPECT_LT(run.elapsed() - second, 1500) << "at once, not after the 3.5 s wait";
}

// ---- The faults end the program with status 1 ----

struct CliFault {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Env;
  QStringList Args;
  // The NG line on standard output; where the fault may meet one of two steps, either
  // line, separated by '|', is the row's verdict.
  const char* Line;
  bool Writer = false;
  QStringList Box = {};
  bool NoSimulator = false;  // the adapter libraries are not on the library path
};

TEST_F(CliProductionTest, EveryFaultEndsTheProgramWithStatusOneAndAFailedReport) {
  const QString prg = WriteFile(QStringLiteral("prg.bin"), Pattern(0x600, 5));
  const QString usr = WriteFile(QStringLiteral("usr.bin"), Pattern(0x100, 6));
  const CliFault faults[] = {
      {"parallel-port library missing",
       {},
       {"--port", "0x378", "--prg", prg, "auto"},
       "Checking hardware ............ NG!",
       false,
       {},
       true},
      {"USB adapter library missing",
       {},
       {"--port", "USB", "--prg", prg, "auto"},
       "Checking hardware ............ NG!",
       false,
       {},
       true},
      {"parallel-port adapter silent",
       {{"BURNIX_SIM_FAULTS", "adapter-silent"}},
       {"--port", "0x378", "--prg", prg, "auto"},
       "Checking hardware ............ NG!"},
      {"USB adapter silent",
       {{"BURNIX_SIM_FAULTS", "adapter-silent"}},
       {"--port", "USB", "--prg", prg, "auto"},
       "Checking hardware ............ NG!"},
      {"USB transfer failing part-way",
       {{"BURNIX_SIM_FAULTS", "adapter-silent"}, {"BURNIX_SIM_FAULT_AT", "4"}},
       {"--port", "USB", "--prg", prg, "program"},
       "Programming prg .............. NG!"},
      {"target not acknowledging",
       {{"BURNIX_SIM_FAULTS", "no-ack"}},
       {"--port", "0x378", "--prg", prg, "program"},
       "Detecting ISP Mode ........... NG!"},
      {"target stops acknowledging mid-block, parallel port",
       {{"BURNIX_SIM_FAULTS", "no-ack"}, {"BURNIX_SIM_FAULT_AT", "2:40"}},
       {"--port", "0x378", "--prg", prg, "auto"},
       "Programming prg .............. NG!"},
      {"target stops acknowledging mid-block, USB",
       {{"BURNIX_SIM_FAULTS", "no-ack"}, {"BURNIX_SIM_FAULT_AT", "2:40"}},
       {"--port", "USB", "--prg", prg, "auto"},
       "Programming prg .............. NG!"},
      {"EEPROM absent",
       {{"BURNIX_SIM_TARGET", "none"}, {"BURNIX_SIM_EEPROM", "none"}},
       {"--port", "0x378", "--mcu", "EEPROM", "--flash", "24C16", "--usr", usr, "auto"},
       "Detecting EEPROM  ............ NG!"},
      {"writer box silent",
       {},
       {"--writer", "--com", "1", "--prg", prg, "auto"},
       "Checking socket  ............. NG.",
       true,
       {"--silent"}},
      {"writer box answering garbage",
       {},
       {"--writer", "--com", "1", "--prg", prg, "erase"},
       "Erasing prg area ............. NG!",
       true,
       {"--answer-garbage", "9", "--fault-after", "1"}},
      {"writer box answering slowly",
       {},
       {"--writer", "--com", "1", "--prg", prg, "verify"},
       "Verifying prg ................ NG!",
       true,
       {"--reply-ms", "1000", "--fault-after", "1"}},
      // Block writes are not answered, and a pseudo-terminal takes the whole image at
      // once: the hang-up meets either a block's send or the verify after the blocks.
      {"writer box cut off mid-program",
       {},
       {"--writer", "--com", "1", "--prg", prg, "auto"},
       "Programming prg .............. NG!|Verifying prg ................ NG!",
       true,
       {"--hang-up", "--fault-after", "6"}},
      {"writer box flooding the line",
       {},
       {"--writer", "--com", "1", "--prg", prg, "erase"},
       "Erasing prg area ............. NG!",
       true,
       {"--flood", "--fault-after", "1"}},
  };
  for (const CliFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    QProcessEnvironment saved = env;
    for (const auto& [name, value] : fault.Env) env.insert(name, value);
    if (fault.NoSimulator) {
      // Only the program's own libraries: no adapter library is found.
      env.insert(QStringLiteral("LD_LIBRARY_PATH"),
                 env.value(QStringLiteral("BURNIX_SIM_DIR")) + QStringLiteral("/../lib"));
    }
    std::unique_ptr<EmulatorBox> box;
    if (fault.Writer) {
      box = std::make_unique<EmulatorBox>(fault.Box);
      testing::MapComPort(1, box->SlavePath());
    }
    const QString report = PathOf(QStringLiteral("fault.json"));
    QStringList args = fault.Args;
    args << "--report" << report;
    const Result r = Run(args, {}, 30000);
    env = saved;
    EXPECT_EQ(r.exit, 1) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    const QStringList verdicts = QString::fromLatin1(fault.Line).split(QLatin1Char('|'));
    EXPECT_TRUE(std::any_of(verdicts.begin(), verdicts.end(), [&lines](const QString& line) {
      return lines.contains(line);
    })) << r.out.toStdString();
    const QJsonObject rep = Report(report);
    EXPECT_EQ(rep["status"].toString(), "failed");
    EXPECT_EQ(rep["exit_code"].toInt(), 1);
    std::printf("cli-fault %-55s %5lld ms\n", fault.Name, static_cast<long long>(r.ms));
  }
}

// ---- Several programs at once ----

TEST_F(CliProductionTest, ThreeProgramsOnThreeWriterBoxesAtOnceEachLeaveTheirChipRight) {
  std::vector<std::unique_ptr<EmulatorBox>> boxes;
  std::vector<Bytes> images;
  std::vector<QString> files;
  for (int n = 1; n <= 3; ++n) {
    boxes.push_back(std::make_unique<EmulatorBox>());
    testing::MapComPort(n, boxes.back()->SlavePath());
    images.push_back(Pattern(0x3000 + 0x400 * n, static_cast<uint8_t>(10 + n)));
    files.push_back(WriteFile(QStringLiteral("prg%1.bin").arg(n), images.back()));
  }
  const QString settings = QSettings(kSettingsOrganization, kSettingsApplication).fileName();
  QFile before(settings);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray stored = before.readAll();
  before.close();

  std::vector<std::unique_ptr<QProcess>> programs;
  for (int n = 1; n <= 3; ++n) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(cli, {"--writer", "--com", QString::number(n), "--prg", files[n - 1], "--report",
                   PathOf(QStringLiteral("r%1.json").arg(n)), "auto"});
    ASSERT_TRUE(p->waitForStarted(10000));
    programs.push_back(std::move(p));
  }
  for (int n = 1; n <= 3; ++n) {
    QProcess& p = *programs[n - 1];
    ASSERT_TRUE(p.waitForFinished(60000)) << "program " << n;
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString()
                               << p.readAllStandardError().toStdString();
    const QJsonObject rep = Report(PathOf(QStringLiteral("r%1.json").arg(n)));
    EXPECT_EQ(rep["port"].toString(), QStringLiteral("COM%1").arg(n));
    EXPECT_EQ(rep["status"].toString(), "passed");
    const Bytes program = boxes[n - 1]->Memory("program");
    EXPECT_EQ(
        Bytes(program.begin(), program.begin() + static_cast<ptrdiff_t>(images[n - 1].size())),
        images[n - 1])
        << "box " << n;
  }
  QFile after(settings);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), stored) << "the settings are only read";
}

}  // namespace
}  // namespace burnix
