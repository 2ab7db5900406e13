// burnix-cli on the USB path, run twice per case: through the simulated USB adapter, and
// through the tests' copy of the kernel I2C adapter library on a fake /dev/i2c-N that
// carries its transfers on the same simulated bus. Both runs start from blank chips kept
// in a chip file; the exit statuses, the logs (without the time taken) and the chips must
// be the same. Then the failures that only the kernel adapter has, and the device choice.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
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
  static char name[] = "i2c_adapter_cli_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct Result {
  int exit = -1;
  QString out;  // without the time taken
  QString err;
};

enum class Link { Sim, I2c };

const char* LinkName(Link link) {
  return link == Link::Sim ? "simulated adapter" : "I2C adapter library";
}

class CliOnBothLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(dir.isValid());
    base = QProcessEnvironment::systemEnvironment();
    base.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    base.insert("BURNIX_SIM_BUSY_MS", "1");
    base.remove("BURNIX_I2C_DEVICE");
    cli = base.value("BURNIX_BIN_DIR") + "/burnix-cli";
    tree.Adapter(0, "i915 gmbus dpb", false);
    tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
  }

  // The environment of a run on a link: the chip file of that link, and for the library
  // its folder first on the library path and the fake system.
  QProcessEnvironment Environment(Link link) const {
    QProcessEnvironment env = base;
    env.insert("BURNIX_SIM_CHIP_FILE", ChipFile(link));
    if (link == Link::I2c) {
      env.insert("LD_LIBRARY_PATH", QString(I2C_FAKE_DIR) + ":" + base.value("LD_LIBRARY_PATH"));
      env.insert("BURNIX_FAKE_I2C_ROOT", QString::fromStdString(tree.root()));
      env.insert(i2cEnv);
    }
    return env;
  }
  QString ChipFile(Link link) const {
    return dir.filePath(link == Link::Sim ? "chip-sim.bin" : "chip-i2c.bin");
  }
  QByteArray Chip(Link link) const {
    QFile f(ChipFile(link));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void ForgetChips() {
    QFile::remove(ChipFile(Link::Sim));
    QFile::remove(ChipFile(Link::I2c));
  }

  Result Run(Link link, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(Environment(link));
    p.start(cli, QStringList{"--port", "USB", "--clock", "300", "--prog-delay", "0"} + args);
    EXPECT_TRUE(p.waitForFinished(120000)) << "burnix-cli did not finish";
    Result r;
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n');
    for (const QString& line : lines) {
      if (!line.startsWith("Consumed time")) r.out += line + "\n";
    }
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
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

  // How many lines of the text hold `part`.
  static int Lines(const QString& text, const QString& part) {
    int n = 0;
    for (const QString& line : text.split('\n')) n += line.contains(part);
    return n;
  }

  QTemporaryDir dir;
  QProcessEnvironment base;
  QProcessEnvironment i2cEnv;  // added to the library's runs
  QString cli;
  FakeTree tree;
};

struct Step {
  QStringList args;
  int exit;
};

struct Case {
  const char* title;
  const char* target;  // BURNIX_SIM_TARGET
  const char* part;    // BURNIX_SIM_PART
  std::vector<Step> steps;
  bool writes = true;  // the steps change the chip
};

// Every operation on an EEPROM in turn, from a blank chip: the read-back lands in one
// file, so its "Saved to" line is the same on both links.
std::vector<Step> EepromSteps(const char* part, const QString& usr, const QString& saved) {
  const QStringList eeprom = {"--mcu", "EEPROM", "--flash", part};
  return {{eeprom + QStringList{"--usr", usr, "auto"}, 0},
          {eeprom + QStringList{"--usr", usr, "verify"}, 0},
          {eeprom + QStringList{"--buffer128", "--usr", usr, "verify"}, 0},
          {eeprom + QStringList{"--usr", usr, "blank-check"}, 1},
          {eeprom + QStringList{"--force", "--save-usr", saved, "download"}, 0},
          {eeprom + QStringList{"--usr", usr, "erase"}, 0},
          {eeprom + QStringList{"--usr", usr, "blank-check"}, 0},
          {eeprom + QStringList{"--no-detect", "--usr", usr, "program"}, 0}};
}

TEST_F(CliOnBothLinks, EveryOperationGivesTheSameChipVerdictsAndLog) {
  const QString prg = Image("prg.bin", 0x2000, 1);
  const QString prg2 = Image("prg2.bin", 0x1800, 2);
  const QString osd = Image("osd.bin", 0x0800, 3);
  const QString usr = Image("usr.bin", 0x0400, 4);
  const QString saved = dir.filePath("read-usr.bin");
  const QStringList lz740 = {"--mcu", "LZ740", "--flash", "PM25LV010", "--prg-bank", "1"};
  const QStringList lz520 = {"--mcu", "LZ520-2", "--flash", "Am29F040", "--prg-bank", "2"};
  const std::vector<Case> cases = {
      // Auto of all three areas with encryption: the three trademark blocks (the USR one
      // and the OSD one in the info block), the mark.
      {"RV310 Auto, all areas, encrypted",
       "rv310",
       "",
       {{{"--prg", prg, "--osd", osd, "--usr", usr, "--auto-encrypt", "auto"}, 0}}},
      // 118-byte blocks; the PRG trademark block is the run's last transaction.
      {"RV310 Auto, 118-byte blocks", "rv310", "", {{{"--buffer128", "--prg", prg, "auto"}, 0}}},
      // Every other operation in turn on one chip.
      {"RV310 operations",
       "rv310",
       "",
       {{{"--prg", prg, "--usr", usr, "erase"}, 0},
        {{"--prg", prg, "--usr", usr, "blank-check"}, 0},
        {{"--prg", prg, "--usr", usr, "program"}, 0},
        {{"--prg", prg, "--usr", usr, "verify"}, 0},
        {{"--buffer128", "--prg", prg, "verify"}, 0},
        {{"--prg", prg, "blank-check"}, 1},
        {{"--prg", prg2, "program"}, 0},
        {{"--prg", prg2, "verify"}, 1},
        {{"--prg", prg, "encrypt"}, 0},
        {{"--prg", prg, "wake-up"}, 0},
        {{"--prg", prg, "verify"}, 1}}},
      {"RV310 Auto without the checks",
       "rv310",
       "",
       {{{"--no-detect", "--prg", prg, "--usr", usr, "auto"}, 0}}},
      // A bank of an SPI flash, both block sizes, chip erase.
      {"LZ740 with a bank",
       "lz740",
       "PM25LV010",
       {{lz740 + QStringList{"--prg", prg, "auto"}, 0},
        {lz740 + QStringList{"--buffer128", "--prg", prg, "verify"}, 0},
        {lz740 + QStringList{"--buffer128", "--prg", prg2, "auto"}, 0},
        {lz740 + QStringList{"--prg", prg2, "verify"}, 0},
        {lz740 + QStringList{"--prg", prg2, "chip-erase"}, 0},
        {lz740 + QStringList{"--prg", prg2, "blank-check"}, 0}}},
      // The parallel flash: program and verify over USB, its erase only over the parallel
      // port.
      {"LZ520-2",
       "lz520-2",
       "Am29F040",
       {{lz520 + QStringList{"--prg", prg, "program"}, 0},
        {lz520 + QStringList{"--buffer128", "--prg", prg, "verify"}, 0},
        {lz520 + QStringList{"--prg", prg, "auto"}, 1}}},
      // A 24Cxx EEPROM: a 24C08, whose address bits 8 and 9 travel in the device byte,
      // and a 24C64 with two address bytes; every operation, both read sizes.
      {"EEPROM 24C08", "eeprom", "24C08", EepromSteps("24C08", usr, saved)},
      {"EEPROM 24C64", "eeprom", "24C64", EepromSteps("24C64", usr, saved)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    base.insert("BURNIX_SIM_TARGET", c.target);
    base.insert("BURNIX_SIM_PART", c.part);
    ForgetChips();
    std::vector<Result> results[2];
    for (Link link : {Link::Sim, Link::I2c}) {
      for (const Step& step : c.steps) {
        const Result r = Run(link, step.args);
        SCOPED_TRACE(std::string(LinkName(link)) + ": " + step.args.join(' ').toStdString());
        EXPECT_EQ(r.exit, step.exit) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        results[link == Link::I2c].push_back(r);
      }
    }
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(c.steps[i].args.join(' ').toStdString());
      EXPECT_EQ(results[1][i].exit, results[0][i].exit);
      EXPECT_EQ(results[1][i].out.toStdString(), results[0][i].out.toStdString());
    }
    const QByteArray chip = Chip(Link::Sim);
    if (c.writes) {
      EXPECT_GT(chip.size(), 0);
    }
    EXPECT_TRUE(Chip(Link::I2c) == chip) << "the chips differ";
    if (QLatin1String(c.target) == QLatin1String("eeprom")) {
      // The read-back (of the second link) holds the image Auto wrote, blank after it.
      QFile file(saved);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray read = file.readAll();
      QFile image(usr);
      ASSERT_TRUE(image.open(QIODevice::ReadOnly));
      const QByteArray written = image.readAll();
      ASSERT_GE(read.size(), written.size());
      EXPECT_TRUE(read.left(written.size()) == written);
      EXPECT_EQ(read.mid(written.size()), QByteArray(read.size() - written.size(), '\xFF'));
      QFile::remove(saved);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Failures of the kernel adapter

TEST_F(CliOnBothLinks, AnAdapterThatCannotBeUsedFailsTheHardwareCheckAndSaysWhyOnce) {
  struct ErrorCase {
    const char* title;
    const char* device;  // BURNIX_I2C_DEVICE, or null
    const char* faults;  // BURNIX_FAKE_I2C_FAULTS
    bool secondBridge;
    QStringList says;
  };
  const std::vector<ErrorCase> cases = {
      {"missing device",
       "/dev/i2c-9",
       "",
       false,
       {"cannot open /dev/i2c-9: No such file or directory"}},
      {"permission denied",
       nullptr,
       "denied",
       false,
       {"/dev/i2c-7", "Permission denied", "group \"i2c\""}},
      {"no plain I2C", nullptr, "no-i2c", false, {"/dev/i2c-7", "no plain I2C transfers"}},
      {"two bridges", nullptr, "", true, {"2 USB I2C bridges found", "BURNIX_I2C_DEVICE"}},
  };
  const QString prg = Image("prg.bin", 0x400, 1);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.title);
    i2cEnv = QProcessEnvironment();
    if (c.device) i2cEnv.insert("BURNIX_I2C_DEVICE", c.device);
    i2cEnv.insert("BURNIX_FAKE_I2C_FAULTS", c.faults);
    if (c.secondBridge) tree.Adapter(9, "MCP2221 usb-i2c bridge", true);
    ForgetChips();
    const Result r = Run(Link::I2c, {"--prg", prg, "program"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(Lines(r.out, "Checking hardware ............ NG!"), 1) << r.out.toStdString();
    EXPECT_EQ(Lines(r.out, "Programming"), 0);
    ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
    for (const QString& part : c.says) EXPECT_TRUE(r.err.contains(part)) << part.toStdString();
    // The same explanation in the log, once, right under the check's own two lines (its
    // long lines wrapped: continuations are indented).
    const QStringList out = r.out.split('\n');
    const qsizetype at = out.indexOf("hardware power or port attribute !");
    ASSERT_GE(at, 0) << r.out.toStdString();
    EXPECT_TRUE(out.value(at + 1).startsWith("libEasyUSB: ")) << r.out.toStdString();
    EXPECT_EQ(Lines(r.out, "libEasyUSB: "), 1) << r.out.toStdString();
    QString logged = out.mid(at + 1).join('\n');
    logged.replace(QRegularExpression("\n +"), " ");
    for (const QString& part : c.says) EXPECT_TRUE(logged.contains(part)) << part.toStdString();
  }
}

TEST_F(CliOnBothLinks, ALengthLimitOfSixtyBytes) {
  const QString prg = Image("prg.bin", 0x2000, 1);
  const QStringList lz740 = {"--mcu", "LZ740", "--flash", "PM25LV010", "--prg", prg};
  base.insert("BURNIX_SIM_TARGET", "lz740");
  base.insert("BURNIX_SIM_PART", "PM25LV010");
  i2cEnv.insert("BURNIX_FAKE_I2C_FAULTS", "max-len=60");

  // 54-byte blocks pass, as on the simulated adapter.
  const Result sim = Run(Link::Sim, lz740 + QStringList{"auto"});
  const Result small = Run(Link::I2c, lz740 + QStringList{"auto"});
  EXPECT_EQ(small.exit, 0) << small.out.toStdString() << small.err.toStdString();
  EXPECT_EQ(small.out.toStdString(), sim.out.toStdString());
  EXPECT_TRUE(small.err.isEmpty()) << small.err.toStdString();
  EXPECT_TRUE(Chip(Link::I2c) == Chip(Link::Sim));

  // 118-byte blocks fail: the program step notices the packets the adapter could not
  // carry, and the message names the transfer and the fix, once.
  ForgetChips();
  const Result large = Run(Link::I2c, lz740 + QStringList{"--buffer128", "auto"});
  EXPECT_EQ(large.exit, 1);
  EXPECT_EQ(Lines(large.out, "Programming prg .............. NG!"), 1) << large.out.toStdString();
  EXPECT_EQ(Lines(large.out, "The USB adapter did not carry the"), 1);
  EXPECT_EQ(Lines(large.out, "Verifying prg"), 0);
  ASSERT_EQ(Lines(large.err, "libEasyUSB: "), 1) << large.err.toStdString();
  for (const char* part :
       {"refused a transfer of 122 bytes", "54-byte blocks", "without --buffer128"})
    EXPECT_TRUE(large.err.contains(part)) << part;
}

TEST_F(CliOnBothLinks, ALengthLimitAndTheTrademarkBlock) {
  // The RV310's PRG trademark block (151 bytes, one transfer of 154) does not fit a
  // 60-byte adapter even with 54-byte blocks. The message says so and how to skip it.
  const QString prg = Image("prg.bin", 0x2000, 1);
  base.insert("BURNIX_SIM_TARGET", "rv310");
  i2cEnv.insert("BURNIX_FAKE_I2C_FAULTS", "max-len=60");
  const Result r = Run(Link::I2c, {"--prg", prg, "auto"});
  EXPECT_EQ(Lines(r.out, "Verifying prg ................ OK."), 1) << r.out.toStdString();
  ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
  for (const char* part : {"refused a transfer of 154 bytes", "several packets", "--no-detect"})
    EXPECT_TRUE(r.err.contains(part)) << part << "\n" << r.err.toStdString();

  // Without the checks (and so without the trademark) the run matches the simulated
  // adapter's.
  ForgetChips();
  const Result sim = Run(Link::Sim, {"--no-detect", "--prg", prg, "auto"});
  const Result skip = Run(Link::I2c, {"--no-detect", "--prg", prg, "auto"});
  EXPECT_EQ(skip.exit, 0);
  EXPECT_EQ(skip.out.toStdString(), sim.out.toStdString());
  EXPECT_TRUE(skip.err.isEmpty()) << skip.err.toStdString();
  EXPECT_TRUE(Chip(Link::I2c) == Chip(Link::Sim));
}

TEST_F(CliOnBothLinks, ATargetThatDoesNotAcknowledge) {
  const QString prg = Image("prg.bin", 0x400, 1);
  base.insert("BURNIX_SIM_TARGET", "rv310");
  base.insert("BURNIX_SIM_FAULTS", "no-ack");
  // With the checks: the probe finds nobody on both links; the program reports it.
  const Result sim = Run(Link::Sim, {"--prg", prg, "program"});
  const Result i2c = Run(Link::I2c, {"--prg", prg, "program"});
  EXPECT_EQ(i2c.exit, 1);
  EXPECT_EQ(Lines(i2c.out, "Detecting ISP Mode ........... NG!"), 1) << i2c.out.toStdString();
  EXPECT_EQ(i2c.out.toStdString(), sim.out.toStdString());
  EXPECT_TRUE(i2c.err.isEmpty()) << i2c.err.toStdString();
  // Without them: the verify fails, and the library says once that nobody answers.
  const Result unchecked = Run(Link::I2c, {"--no-detect", "--prg", prg, "verify"});
  EXPECT_EQ(unchecked.exit, 1);
  EXPECT_EQ(Lines(unchecked.out, "Verifying prg ................ NG!"), 1);
  ASSERT_EQ(Lines(unchecked.err, "libEasyUSB: "), 1) << unchecked.err.toStdString();
  EXPECT_TRUE(unchecked.err.contains("no acknowledge from the device at address byte 0xB4"));
}

TEST_F(CliOnBothLinks, TransfersFailingFromTheNthOnFailTheRun) {
  const QString prg = Image("prg.bin", 0x2000, 1);
  base.insert("BURNIX_SIM_TARGET", "rv310");
  // The adapter check, probe and clock take a few transfers; the 40th is a block write
  // of the program step.
  i2cEnv.insert("BURNIX_FAKE_I2C_FAULTS", "fail-from=40");
  const Result r = Run(Link::I2c, {"--prg", prg, "auto"});
  EXPECT_EQ(r.exit, 1);
  // The block that failed is noticed where it was written: the program step fails.
  EXPECT_EQ(Lines(r.out, "Programming prg .............. NG!"), 1) << r.out.toStdString();
  EXPECT_EQ(Lines(r.out, "Programming prg .............. OK."), 0);
  EXPECT_EQ(Lines(r.out, "Verifying prg"), 0);
  ASSERT_EQ(Lines(r.err, "libEasyUSB: "), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("failed: Input/output error"));
}

TEST_F(CliOnBothLinks, TheDeviceIsFoundByItsNameOrNamedByTheVariable) {
  const QString prg = Image("prg.bin", 0x400, 1);
  base.insert("BURNIX_SIM_TARGET", "rv310");
  // The one USB bridge of the fake /sys (SetUp) is taken without any setting; a
  // non-bridge adapter is taken when the variable names it.
  tree.Adapter(1, "bcm2835 (i2c@7e804000)", false);
  for (const char* device : {"", "/dev/i2c-1"}) {
    SCOPED_TRACE(device);
    i2cEnv = QProcessEnvironment();
    if (*device) i2cEnv.insert("BURNIX_I2C_DEVICE", device);
    ForgetChips();
    const Result r = Run(Link::I2c, {"--prg", prg, "auto"});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
}

}  // namespace
}  // namespace i2cadapter
