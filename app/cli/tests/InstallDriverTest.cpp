// burnix-cli install-driver against a temporary root folder, with stand-in scripts for
// the module loader and the udev tool that record their arguments: the files written and
// named, lines already there kept, a second run that changes nothing, the package's rule,
// a failing loader; and the program itself: --root loads nothing, and without root it
// refuses and writes nothing. No test here writes outside its temporary folder.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include "InstallDriver.h"
#include "core/testing/EngineFixture.h"

namespace burnix {
namespace {

// A file that cannot be opened is recorded as a failure and read as empty text. EXPECT is used
// because ASSERT cannot return from a function that has a result.
QString Read(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(f.readAll());
}

// Makes the parent folders, so a test can place a file deep under the empty root. Existing content
// is replaced, which lets a test set the same file again for its next run.
void Write(const QString& path, const QString& text) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.toUtf8());
}

class InstallDriverTest : public ::testing::Test {
 protected:
  // The order matters: calls, ModuleDir and groups are written into the scripts as text, so each
  // must be set before the StandIn call that uses it.
  void SetUp() override {
    testing::EnsureCoreApplication();
    ASSERT_TRUE(dir.isValid());
    root = dir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    calls = dir.filePath(QStringLiteral("calls.log"));
    setup.Root = root;
    // With true, groups are created, rules reloaded and modules loaded; tests that look only at
    // the files set it to false.
    setup.Live = true;
    // Does not exist at first, so both modules count as not loaded. After "modprobe i2c-dev" it
    // holds the folder i2c_dev, after "modprobe ppdev" the folder ppdev.
    setup.ModuleDir = dir.filePath(QStringLiteral("sys/module"));
    // The loader "loads" the module the way the kernel shows it: a folder in ModuleDir,
    // named with '_' for '-'.
    setup.Modprobe =
        StandIn(QStringLiteral("modprobe"),
                QStringLiteral("mkdir -p \"%1/$(echo \"$1\" | tr - _)\"\n").arg(setup.ModuleDir));
    setup.Udevadm = StandIn(QStringLiteral("udevadm"), QString());
    // The system's groups are the lines of a file; the group tool adds to it.
    groups = dir.filePath(QStringLiteral("groups"));
    // Debian's own groups are there; i2c is not.
    Write(groups, QStringLiteral("lp\ndialout\nplugdev\n"));
    // The tool is called as "groupadd --system i2c", so the name is the second argument. Appending
    // keeps the groups in the order they were created.
    setup.Groupadd =
        StandIn(QStringLiteral("groupadd"), QStringLiteral("echo \"$2\" >> '%1'\n").arg(groups));
    // Reads the file anew on each call, so a group created earlier in the same run is found. Whole
    // lines are compared, so a longer name that contains "lp" does not count as lp.
    setup.GroupExists = [this](const QString& group) {
      return Read(groups).split(QLatin1Char('\n')).contains(group);
    };
    // Appears in the usermod command that the output suggests at the end.
    setup.User = QStringLiteral("alice");
  }

  // A script that appends its name and arguments to the calls log, then runs body.
  QString StandIn(const QString& name, const QString& body, int status = 0) {
    // A second call with the same name replaces the script at the same path, while the log keeps
    // its earlier entries.
    const QString path = dir.filePath(name);
    // A body that is not empty must end with a line break, since "exit" follows it directly. It
    // must also have its own % marks filled in already, because the last arg() fills the lowest
    // mark still in the text. The call is logged before the body runs, so a failing tool is
    // recorded too.
    Write(path, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3exit %4\n")
                    .arg(name, calls, body)
                    .arg(status));
    // Without the execute permission the script could not be started, and each test would see a
    // missing tool instead.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  // Both strings are cleared first because the streams append to them. Tests that run twice can
  // therefore search the second run's output without finding text of the first.
  int Run(QString* out, QString* err) {
    out->clear();
    err->clear();
    QTextStream o(out);
    QTextStream e(err);
    return InstallDriver(setup, o, e);
  }

  // No log file means that no tool was called, which is a valid result and not a failure. Dropping
  // empty parts removes the one after the final line break, so the size is the number of calls.
  QStringList Calls() const {
    QFile f(calls);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // The file name is also that of the packaged rule under /usr/lib, which decides which of the two
  // udev uses.
  QString RulePath() const { return root + QStringLiteral("/etc/udev/rules.d/60-burnix.rules"); }
  QString ConfPath() const { return root + QStringLiteral("/etc/modules-load.d/ppdev.conf"); }
  QString I2cConfPath() const { return root + QStringLiteral("/etc/modules-load.d/i2c-dev.conf"); }

  QTemporaryDir dir;
  QString root;
  QString calls;
  QString groups;
  // Filled by SetUp; tests change single fields before they call Run.
  InstallDriverSetup setup;
};

// In a udev rule "==" compares and "=" assigns. Mode 0660 gives nothing to users outside the
// group, so the group named in each line is what opens the device to a user.
TEST(DeviceRule, GivesEachAdapterItsGroup) {
  const QString rule = DeviceRuleText();
  EXPECT_TRUE(rule.contains(QStringLiteral(
      "SUBSYSTEM==\"ppdev\", KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\"")));
  EXPECT_TRUE(
      rule.contains(QStringLiteral("KERNEL==\"ttyUSB[0-9]*|ttyACM[0-9]*\", "
                                   "GROUP=\"dialout\", MODE=\"0660\"")));
  EXPECT_TRUE(rule.contains(QStringLiteral(
      "SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", GROUP=\"i2c\", MODE=\"0660\"")));
  // The same vendor and product numbers are used in the udevadm trigger call checked in the
  // first-run test, so the two must change together.
  EXPECT_TRUE(rule.contains(
      QStringLiteral("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"1a86\", "
                     "ATTR{idProduct}==\"5512\", GROUP=\"plugdev\", MODE=\"0660\"")));
}

TEST_F(InstallDriverTest, FirstRunCreatesTheMissingGroupWritesTheFilesReloadsAndLoadsTheModules) {
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  // Only i2c was missing, so it is the one line added, after the three that SetUp wrote.
  EXPECT_EQ(Read(groups), QStringLiteral("lp\ndialout\nplugdev\ni2c\n"));
  EXPECT_EQ(Read(RulePath()), DeviceRuleText());
  // A file that is newly created gets a heading line. One that exists already, even empty, gets
  // only the module name, as the table in LinesAlreadyInTheFilesAreKept shows.
  EXPECT_EQ(Read(ConfPath()),
            "# Loads the parallel-port driver ppdev at every start, for the Burnix flash "
            "programmer.\nppdev\n");
  EXPECT_EQ(Read(I2cConfPath()),
            "# Loads the I2C device driver i2c-dev at every start, for the Burnix flash "
            "programmer.\ni2c-dev\n");
  // Compares the whole output, so a new, lost or moved message fails here. The USB devices have a
  // trigger call of their own because attribute matches narrow the whole call: joined to the first
  // one, they would shut out the ppdev, tty and i2c-dev devices.
  EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{
                QStringLiteral("created the group i2c: %1 --system i2c").arg(setup.Groupadd),
                QStringLiteral("unchanged: the groups lp, dialout, plugdev exist"),
                QStringLiteral("wrote %1: parallel ports to group lp, USB serial adapters to "
                               "dialout, I2C adapters to i2c, the CH341A to plugdev")
                    .arg(RulePath()),
                QStringLiteral("wrote %1: ppdev loads at every start").arg(ConfPath()),
                QStringLiteral("wrote %1: i2c-dev loads at every start").arg(I2cConfPath()),
                QStringLiteral("reloaded the device rules: %1 control --reload-rules; %1 trigger "
                               "--action=add --subsystem-match=ppdev --subsystem-match=tty "
                               "--subsystem-match=i2c-dev; %1 trigger --action=add "
                               "--subsystem-match=usb --attr-match=idVendor=1a86 "
                               "--attr-match=idProduct=5512")
                    .arg(setup.Udevadm),
                QStringLiteral("loaded the kernel module ppdev: %1 ppdev").arg(setup.Modprobe),
                QStringLiteral("loaded the kernel module i2c-dev: %1 i2c-dev").arg(setup.Modprobe),
                QStringLiteral("Users of the adapters need their groups (then log out and in "
                               "again): sudo usermod -aG lp,dialout,i2c,plugdev alice"),
            }));
  // The group before the rule that names it; the rules reloaded before the modules load,
  // so that the new devices get their groups.
  EXPECT_EQ(Calls(),
            (QStringList{QStringLiteral("groupadd --system i2c"),
                         QStringLiteral("udevadm control --reload-rules"),
                         QStringLiteral("udevadm trigger --action=add "
                                        "--subsystem-match=ppdev --subsystem-match=tty "
                                        "--subsystem-match=i2c-dev"),
                         QStringLiteral("udevadm trigger --action=add --subsystem-match=usb "
                                        "--attr-match=idVendor=1a86 --attr-match=idProduct=5512"),
                         QStringLiteral("modprobe ppdev"), QStringLiteral("modprobe i2c-dev")}));
}

TEST_F(InstallDriverTest, EveryMissingGroupIsCreatedAndAFailingGroupToolFailsTheRun) {
  // An empty list makes all four groups missing at once.
  Write(groups, QString());
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  // The file shows the order of creation, with i2c before plugdev, unlike the order in SetUp's
  // list.
  EXPECT_EQ(Read(groups), QStringLiteral("lp\ndialout\ni2c\nplugdev\n"));
  EXPECT_TRUE(out.contains(
      QStringLiteral("created the group plugdev: %1 --system plugdev").arg(setup.Groupadd)))
      << out.toStdString();
  // The text stops at "group" so that it covers a message about one group as well as one about
  // several.
  EXPECT_FALSE(out.contains(QStringLiteral("unchanged: the group"))) << out.toStdString();

  // A tool that fails: said, the run fails, the other steps are done all the same.
  Write(groups, QStringLiteral("lp\ndialout\nplugdev\n"));
  // This script adds nothing to the list, so i2c is still missing in the run after it. What it
  // prints on standard output must turn up in the error message, and its status 10 becomes exit
  // code 1 of the run.
  setup.Groupadd = StandIn(QStringLiteral("groupadd"),
                           QStringLiteral("echo \"groupadd: cannot lock /etc/group\"\n"), 10);
  ASSERT_EQ(Run(&out, &err), 1);
  EXPECT_EQ(err, QStringLiteral("burnix-cli install-driver: %1 --system i2c failed: groupadd: "
                                "cannot lock /etc/group\n")
                     .arg(setup.Groupadd));
  // The first run in this test has loaded the module, hence "unchanged". The line proves that the
  // module step is still reached after the group step has failed.
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: the kernel module i2c-dev is loaded")));

  // A tool that cannot be started has a message of its own, "cannot run", apart from "failed" for
  // one that ran and returned an error.
  setup.Groupadd = dir.filePath(QStringLiteral("no-such-groupadd"));
  ASSERT_EQ(Run(&out, &err), 1);
  EXPECT_TRUE(err.startsWith(QStringLiteral("burnix-cli install-driver: cannot run %1 to create "
                                            "the group i2c")
                                 .arg(setup.Groupadd)))
      << err.toStdString();
}

TEST_F(InstallDriverTest, SecondRunChangesNothing) {
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0);
  const QString rule = Read(RulePath());
  const QString conf = Read(ConfPath());
  const QString i2cConf = Read(I2cConfPath());
  const QString groupList = Read(groups);
  // The times are kept besides the contents because a file rewritten with the same text would pass
  // a comparison of contents alone.
  const QDateTime ruleTime = QFileInfo(RulePath()).lastModified();
  const QDateTime confTime = QFileInfo(ConfPath()).lastModified();
  const QDateTime i2cConfTime = QFileInfo(I2cConfPath()).lastModified();
  // Six calls after the first run: one groupadd, three udevadm and two modprobe. The second run
  // must leave it at six.
  const int callsAfterFirst = static_cast<int>(Calls().size());

  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  EXPECT_EQ(Read(RulePath()), rule);
  EXPECT_EQ(Read(ConfPath()), conf);
  EXPECT_EQ(Read(I2cConfPath()), i2cConf);
  EXPECT_EQ(Read(groups), groupList);
  EXPECT_EQ(QFileInfo(RulePath()).lastModified(), ruleTime);
  EXPECT_EQ(QFileInfo(ConfPath()).lastModified(), confTime);
  EXPECT_EQ(QFileInfo(I2cConfPath()).lastModified(), i2cConfTime);
  EXPECT_EQ(Calls().size(), callsAfterFirst) << "nothing created, reloaded or loaded again";
  EXPECT_FALSE(out.contains(QStringLiteral("wrote"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("created"))) << out.toStdString();
  EXPECT_TRUE(
      out.contains(QStringLiteral("unchanged: the groups lp, dialout, i2c, plugdev exist")));
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: %1 has the device rule").arg(RulePath())));
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: %1 lists ppdev").arg(ConfPath())));
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: %1 lists i2c-dev").arg(I2cConfPath())));
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: the kernel module ppdev is loaded")));
  EXPECT_TRUE(out.contains(QStringLiteral("unchanged: the kernel module i2c-dev is loaded")));
}

TEST_F(InstallDriverTest, LinesAlreadyInTheFilesAreKept) {
  struct Case {
    const char* name;
    QString before;
    QString after;  // empty: unchanged
  };
  // The first row needs a line break before the new name, or the file would end in
  // "parport_pcppdev". In the second, spaces around ppdev do not keep it from counting as listed.
  // In the third, a name inside a comment does not count.
  const Case confCases[] = {
      {"other modules, no final line break", QStringLiteral("# mine\nlp\nparport_pc"),
       QStringLiteral("# mine\nlp\nparport_pc\nppdev\n")},
      {"ppdev listed among others", QStringLiteral("lp\n  ppdev  \nparport_pc\n"), QString()},
      {"ppdev only in a comment", QStringLiteral("# ppdev\n"), QStringLiteral("# ppdev\nppdev\n")},
      {"empty file", QString(), QStringLiteral("ppdev\n")},
  };
  // Only the files matter here, so the group, udev and module tools are left out.
  setup.Live = false;
  for (const Case& c : confCases) {
    SCOPED_TRACE(c.name);
    Write(ConfPath(), c.before);
    QString out, err;
    ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
    EXPECT_EQ(Read(ConfPath()), c.after.isEmpty() ? c.before : c.after);
    // The message must appear exactly when the file changed: a "wrote" line for an untouched file
    // fails as well as a silent change.
    EXPECT_EQ(out.contains(QStringLiteral("wrote %1").arg(ConfPath())), !c.after.isEmpty());
  }

  // A rule file of the administrator's, holding one of the rule's lines: the others are
  // added after everything it holds.
  const QStringList ruleLines = DeviceRuleText().split(QLatin1Char('\n'));
  QString parallelLine;
  for (const QString& l : ruleLines) {
    // Takes the line from the rule text itself, so this test keeps working when the rest of that
    // line changes.
    if (l.startsWith(QLatin1String("SUBSYSTEM==\"ppdev\""))) parallelLine = l;
  }
  // An empty string is counted at every position of a text, so the count below would mean nothing
  // if no line had been found.
  ASSERT_FALSE(parallelLine.isEmpty());
  const QString mine = QStringLiteral("# local\nKERNEL==\"ttyS0\", GROUP=\"dialout\"\n") +
                       parallelLine + QLatin1Char('\n');
  // Replaces the rule file that the runs in the loop above have already written.
  Write(RulePath(), mine);
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0);
  const QString after = Read(RulePath());
  // The old text must still be the beginning, byte for byte: new lines go to the end and nothing
  // is moved or reworded.
  EXPECT_TRUE(after.startsWith(mine)) << after.toStdString();
  // One occurrence shows that the line already there was recognised and not added a second time.
  EXPECT_EQ(after.count(parallelLine), 1);
  EXPECT_TRUE(after.contains(QStringLiteral("GROUP=\"i2c\"")));
  EXPECT_TRUE(after.contains(QStringLiteral("ttyUSB")));
}

TEST_F(InstallDriverTest, ThePackagesRuleIsEnoughUnlessItLacksALine) {
  const QString packaged = root + QStringLiteral("/usr/lib/udev/rules.d/60-burnix.rules");
  Write(packaged, DeviceRuleText());
  setup.Live = false;
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0);
  // A copy in /etc would take the place of the packaged file, so none may be made while the
  // packaged one is complete.
  EXPECT_FALSE(QFileInfo::exists(RulePath()));
  EXPECT_TRUE(out.contains(
      QStringLiteral("unchanged: %1 (installed with Burnix) has the device rule").arg(packaged)));

  // An older packaged rule without the I2C line: /etc gets the whole rule.
  QString older = DeviceRuleText();
  // The pattern stops at the line break, so exactly the I2C line goes and the others stay.
  older.remove(QRegularExpression(QStringLiteral("SUBSYSTEM==\"i2c-dev\"[^\n]*\n")));
  Write(packaged, older);
  ASSERT_EQ(Run(&out, &err), 0);
  // udev reads a file in /etc instead of the one with the same name in /usr/lib, not in addition
  // to it. With just the missing line in /etc, the rules for the other adapters would be lost.
  EXPECT_EQ(Read(RulePath()), DeviceRuleText());
}

TEST_F(InstallDriverTest, ALoaderThatFailsOrIsMissingFailsTheRunAfterTheFiles) {
  // Fails for both modules and creates no module folder, so they still count as not loaded when
  // the second run starts.
  setup.Modprobe = StandIn(QStringLiteral("modprobe"),
                           QStringLiteral("echo \"modprobe: FATAL: Module $1 not found\"\n"), 1);
  QString out, err;
  EXPECT_EQ(Run(&out, &err), 1);
  EXPECT_TRUE(QFileInfo::exists(RulePath()));
  EXPECT_TRUE(QFileInfo::exists(ConfPath()));
  EXPECT_TRUE(QFileInfo::exists(I2cConfPath()));
  // Two messages show that the failure of ppdev does not keep i2c-dev from being tried. The single
  // arg() fills both marks, as they have the same number.
  EXPECT_EQ(err, QStringLiteral("burnix-cli install-driver: %1 ppdev failed: modprobe: FATAL: "
                                "Module ppdev not found\n"
                                "burnix-cli install-driver: %1 i2c-dev failed: modprobe: FATAL: "
                                "Module i2c-dev not found\n")
                     .arg(setup.Modprobe));

  // The files are complete by now, yet the run must still fail, because the modules are not
  // loaded.
  setup.Modprobe = dir.filePath(QStringLiteral("no-such-modprobe"));
  EXPECT_EQ(Run(&out, &err), 1);
  EXPECT_TRUE(err.startsWith(
      QStringLiteral("burnix-cli install-driver: cannot run %1 to load ppdev").arg(setup.Modprobe)))
      << err.toStdString();
}

TEST_F(InstallDriverTest, UnderAnotherRootNothingIsLoadedOrReloaded) {
  setup.Live = false;
  QString out, err;
  // Success is expected even though i2c is missing and no module is loaded: those belong to the
  // running system, not to the folder.
  ASSERT_EQ(Run(&out, &err), 0);
  EXPECT_TRUE(QFileInfo::exists(RulePath()));
  EXPECT_TRUE(QFileInfo::exists(ConfPath()));
  EXPECT_TRUE(QFileInfo::exists(I2cConfPath()));
  EXPECT_TRUE(Calls().isEmpty());
  EXPECT_EQ(Read(groups), QStringLiteral("lp\ndialout\nplugdev\n")) << "no group created";
  EXPECT_TRUE(out.contains(QStringLiteral("nothing created, loaded or reloaded (--root)")));
}

// ---- The program ----

class InstallDriverProcessTest : public InstallDriverTest {
 protected:
  struct Result {
    // Lies outside the range of real exit codes, so a program that crashed cannot be taken for one
    // that returned a result.
    int exit = -1;
    QString out, err;
  };
  // Runs burnix-cli with the arguments; asNobody drops root in the child first.
  Result Cli(const QStringList& args, bool asNobody) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BURNIX_MODPROBE"), setup.Modprobe);
    env.insert(QStringLiteral("BURNIX_UDEVADM"), setup.Udevadm);
    env.insert(QStringLiteral("BURNIX_GROUPADD"), setup.Groupadd);
    p.setProcessEnvironment(env);
    // Without root there is nothing to drop, and setgroups would be refused.
    if (asNobody && ::geteuid() == 0) {
      // The modifier runs in the child after the fork and before burnix-cli is started, so the
      // test process keeps its own rights.
      p.setChildProcessModifier([] {
        // The user must be changed last, since the two calls before it need root. A failure ends
        // the child with _exit, which skips the exit handlers copied from the test process, and
        // with a code that no test here expects.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
          ::_exit(99);
        }
      });
    }
    p.start(qEnvironmentVariable("BURNIX_BIN_DIR") + QStringLiteral("/burnix-cli"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    Result r;
    // exitCode() has a meaning only after a normal exit; a crash is reported as -1.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }
};

TEST_F(InstallDriverProcessTest, WithoutRootItSaysWhatItNeedsAndWritesNothing) {
  // QTemporaryDir opens its folder to the owner alone. With 0755 the child can reach the root
  // folder and read it, though not write to it.
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);  // nobody may enter
  const Result r = Cli({QStringLiteral("install-driver"), QStringLiteral("--root"), root}, true);
  EXPECT_EQ(r.exit, 1) << r.err.toStdString();
  EXPECT_EQ(r.err,
            QStringLiteral("burnix-cli install-driver: needs root: it writes %1, %2 and %3.\n"
                           "Run it as root: sudo burnix-cli install-driver --root %4\n")
                .arg(RulePath(), ConfPath(), I2cConfPath(), root));
  // Not even the folder etc may be left behind, so the refusal has to come before the first folder
  // is made.
  EXPECT_TRUE(QDir(root).isEmpty());
  EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(InstallDriverProcessTest, AsRootUnderAnotherRootItWritesTheFilesAndLoadsNothing) {
  // The program refuses to write without root even under another root folder, so this test could
  // not pass there.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs";
  // Uses the form with "=", while the test without root passes the folder as a separate argument;
  // both must be understood.
  const Result r = Cli({QStringLiteral("install-driver"), QStringLiteral("--root=") + root}, false);
  EXPECT_EQ(r.exit, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("wrote %1").arg(RulePath())));
  EXPECT_TRUE(r.out.contains(QStringLiteral("wrote %1").arg(ConfPath())));
  EXPECT_TRUE(r.out.contains(QStringLiteral("wrote %1").arg(I2cConfPath())));
  EXPECT_EQ(Read(RulePath()), DeviceRuleText());
  EXPECT_TRUE(Calls().isEmpty()) << "--root creates, loads and reloads nothing";
}

TEST_F(InstallDriverProcessTest, UsageAndHelp) {
  Result r = Cli({QStringLiteral("install-driver"), QStringLiteral("--bogus")}, false);
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(
      r.err.startsWith(QStringLiteral("burnix-cli install-driver: unknown argument --bogus")));
  // --root without a folder is a usage error, not a request to work on the real root.
  r = Cli({QStringLiteral("install-driver"), QStringLiteral("--root")}, false);
  EXPECT_EQ(r.exit, 2);
  r = Cli({QStringLiteral("install-driver"), QStringLiteral("--help")}, false);
  EXPECT_EQ(r.exit, 0);
  // Help goes to standard output and must be exactly the usage text, with nothing before or after
  // it.
  EXPECT_EQ(r.out, InstallDriverUsage());
  r = Cli({QStringLiteral("--help")}, false);
  EXPECT_EQ(r.exit, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("burnix-cli install-driver [--root DIR]")));
  // Checked once at the end, this covers all four runs above, as the log is never cleared.
  EXPECT_TRUE(Calls().isEmpty());
}

}  // namespace
}  // namespace burnix
