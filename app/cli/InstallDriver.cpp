/*
 * Sets up groups, udev rules and kernel modules for the adapters by writing files under a chosen
 * root and, on the running system, by running the system's own tools. RunInstallDriver turns
 * arguments and environment into an InstallDriverSetup, checks for root and passes it to
 * InstallDriver, which takes the steps in a fixed order. Files, groups and modules are looked at
 * first and touched only where something is missing, so the command can be repeated. Once the
 * built-in rule has been found, a failed step does not hold back the later ones; it is reported
 * and turns the exit status to 1.
 */
#include "InstallDriver.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <cstdio>
#include <optional>

#ifndef _WIN32
#include <grp.h>
#endif

namespace burnix {
namespace {

// The kernel modules the adapters need, each loaded at every start by a file of its own
// in modules-load.d: the parallel port's ppdev and the I2C adapters' i2c-dev.
struct KernelModule {
  const char* Name;      // as modprobe takes it
  // The kernel shows a dash in a module's name as an underscore here. Looking for i2c-dev under
  // its modprobe name would not find it even when it is loaded.
  const char* Sysfs;     // its folder under /sys/module once loaded
  const char* LoadFile;  // below the root
  const char* Purpose;   // for the file's comment
};
// A row added here gets its load file, is loaded on the running system and has its file named in
// the root check's message. The usage text and the words "ppdev and i2c-dev" in that message are
// written by hand and must be changed with it.
constexpr KernelModule kModules[] = {
    {"ppdev", "ppdev", "etc/modules-load.d/ppdev.conf", "the parallel-port driver"},
    {"i2c-dev", "i2c_dev", "etc/modules-load.d/i2c-dev.conf", "the I2C device driver"},
};
constexpr const char* kRuleFolder = "etc/udev/rules.d";
// Where a package or cmake --install puts the same rule; udev reads them after /etc.
constexpr const char* kPackagedRuleFolders[] = {"usr/lib/udev/rules.d", "lib/udev/rules.d",
                                                "usr/local/lib/udev/rules.d"};
// Used twice: CreateGroups makes the missing ones, and the closing advice joins them to
// lp,dialout,i2c,plugdev for usermod.
constexpr const char* kGroups[] = {"lp", "dialout", "i2c", "plugdev"};
// One minute for a started tool to finish; the wait for its start has Qt's own limit.
constexpr int kProgramTimeoutMs = 60000;

const QString kName = QStringLiteral("burnix-cli install-driver");

// The lines of a file that carry meaning: no blanks around, no empty lines, no comments.
QStringList MeaningfulLines(const QString& text) {
  QStringList lines;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    // In modules-load.d files both # and ; open a comment, so a disabled "; ppdev" does not count
    // as present and the real line gets added.
    if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1Char(';')))
      lines << line;
  }
  return lines;
}

// The file's new text when lines of wanted are missing from it: the old text as it was,
// then the missing lines. Empty when nothing is missing.
std::optional<QString> WithMissingLines(const QString& existing, const QString& wanted) {
  // Lines are compared whole and with case, but without the blanks around them, so an indented
  // line or one ending in a carriage return still counts as present. Comments of wanted are not
  // carried over into an existing text.
  const QStringList present = MeaningfulLines(existing);
  QString added;
  for (const QString& line : MeaningfulLines(wanted)) {
    if (!present.contains(line)) added += line + QLatin1Char('\n');
  }
  if (added.isEmpty()) return std::nullopt;
  QString text = existing;
  // An unfinished last line is closed first; otherwise "ppdev" followed by an added "i2c-dev"
  // would become the single line "ppdevi2c-dev".
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  return text + added;
}

// An empty file gives an empty text, while nullopt means that the file could not be opened.
// EnsureLines and InstallRule depend on the difference.
std::optional<QString> ReadText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(f.readAll());
}

bool WriteText(const QString& path, const QString& text, QString* error) {
  // Succeeds when the folder is already there. Under a fresh --root folder it makes the whole
  // chain, such as etc/udev/rules.d.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    *error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
    return false;
  }
  // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves
  // the old file whole and a reader does not meet half a file.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
    *error = f.errorString();
    return false;
  }
  // Gives the finished file mode 0644 whatever the umask or its earlier mode. A failure here does
  // not fail the write.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
  return true;
}

// Makes the file hold every meaningful line of wanted, keeping what it holds; a new file
// gets wanted as it is. Reports on out; false (reported on err) when it cannot be written.
bool EnsureLines(const QString& path, const QString& wanted, const QString& what,
                 const QString& unchanged, bool* written, QTextStream& out, QTextStream& err) {
  *written = false;
  // Three cases follow: a file that cannot be opened gets wanted with its comment header, one that
  // lacks lines gets just those lines appended, and one that has them all is not written. An empty
  // file belongs to the second case, so it gets the lines without the header.
  const std::optional<QString> existing = ReadText(path);
  const std::optional<QString> text =
      existing ? WithMissingLines(*existing, wanted) : std::optional<QString>(wanted);
  if (!text) {
    out << "unchanged: " << path << ' ' << unchanged << Qt::endl;
    return true;
  }
  QString error;
  if (!WriteText(path, *text, &error)) {
    err << kName << ": cannot write " << path << ": " << error << Qt::endl;
    return false;
  }
  *written = true;
  out << "wrote " << path << ": " << what << Qt::endl;
  return true;
}

// Runs a program with fixed arguments, no shell, a plain environment. The exit status,
// or -1 when it could not run; its output goes to output.
int RunProgram(const QString& program, const QStringList& args, QString* output) {
  QProcess p;
  QProcessEnvironment env;
  // PATH is the only variable the tool gets, so the caller's locale and other settings do not
  // change what it does or prints.
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
  p.setProcessEnvironment(env);
  // Error output is merged in because callers put the collected text into their failure messages.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // False both when the program does not start and when it outlasts the time limit. Both end in
  // kill, and the second wait lets the killed child be collected before the QProcess goes.
  if (!p.waitForStarted() || !p.waitForFinished(kProgramTimeoutMs)) {
    p.kill();
    p.waitForFinished();
    *output = p.errorString();
    return -1;
  }
  *output = QString::fromLocal8Bit(p.readAll()).trimmed();
  // A tool ended by a signal has no exit code of its own and counts as -1. Callers test only for a
  // status other than 0.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// For messages only: arguments are joined without quoting. RunProgram passes the list itself, so
// blanks in a path do no harm there.
QString CommandText(const QString& program, const QStringList& args) {
  return (QStringList{program} + args).join(QLatin1Char(' '));
}

// Looks at the path as given and does not search PATH, so a bare name such as modprobe counts only
// when the current folder holds such a file.
bool Executable(const QString& program) {
  const QFileInfo f(program);
  return f.isFile() && f.isExecutable();
}

QString Under(const QString& root, const char* path) {
  // With root "/" the join gives //etc/udev/rules.d, which cleanPath reduces to /etc/udev/rules.d;
  // with /tmp/x it gives /tmp/x/etc/udev/rules.d.
  return QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(path));
}

bool SystemGroupExists(const QString& name) {
#ifndef _WIN32
  return ::getgrnam(name.toLocal8Bit().constData()) != nullptr;
#else
  Q_UNUSED(name);
  // Without a Unix group database each group is said to exist, so CreateGroups has nothing to
  // create.
  return true;
#endif
}

bool GroupExists(const InstallDriverSetup& s, const QString& name) {
  return s.GroupExists ? s.GroupExists(name) : SystemGroupExists(name);
}

// The groups of the device rule, each created (as a system group) when the system has
// none of that name, so that the rule can give the devices to it and users can join it.
bool CreateGroups(const InstallDriverSetup& s, QTextStream& out, QTextStream& err) {
  bool ok = true;
  // Groups found are collected and reported in one line at the end, while each creation or failure
  // gets its own.
  QStringList present;
  for (const char* name : kGroups) {
    const QString group = QLatin1String(name);
    if (GroupExists(s, group)) {
      present << group;
      continue;
    }
    // With --system, groupadd takes the number from the range for system groups, not from that of
    // ordinary users.
    const QStringList args{QStringLiteral("--system"), group};
    if (!Executable(s.Groupadd)) {
      err << kName << ": cannot run " << s.Groupadd << " to create the group " << group
          << " (install the passwd package, or name the tool in BURNIX_GROUPADD)" << Qt::endl;
      // The loop goes on, so one run reports every group that could not be made; the result is
      // still false.
      ok = false;
      continue;
    }
    QString output;
    if (RunProgram(s.Groupadd, args, &output) != 0) {
      err << kName << ": " << CommandText(s.Groupadd, args) << " failed"
          << (output.isEmpty() ? QString() : QStringLiteral(": ") + output) << Qt::endl;
      ok = false;
      continue;
    }
    out << "created the group " << group << ": " << CommandText(s.Groupadd, args) << Qt::endl;
  }
  if (!present.isEmpty()) {
    out << "unchanged: the group" << (present.size() > 1 ? "s " : " ")
        << present.join(QStringLiteral(", ")) << (present.size() > 1 ? " exist" : " exists")
        << Qt::endl;
  }
  return ok;
}

// The device rule: in /etc when it is there or no package brought it; else the
// package's copy, which already holds every line, is enough.
bool InstallRule(const InstallDriverSetup& s, bool* written, QTextStream& out, QTextStream& err) {
  const QString rule = DeviceRuleText();
  const QString etc =
      Under(s.Root, kRuleFolder) + QLatin1Char('/') + QLatin1String(kDeviceRuleFile);
  // A file of this name in /etc takes the place of a packaged one for udev, so the packaged copies
  // matter only while /etc has none. When /etc has it, that file is the one to complete.
  if (!QFileInfo::exists(etc)) {
    for (const char* folder : kPackagedRuleFolders) {
      const QString packaged =
          Under(s.Root, folder) + QLatin1Char('/') + QLatin1String(kDeviceRuleFile);
      const std::optional<QString> text = ReadText(packaged);
      // A packaged copy that lacks even one line of the rule is not enough. The search goes on,
      // and if no folder has a full copy the whole rule is written to /etc.
      if (text && !WithMissingLines(*text, rule)) {
        *written = false;
        out << "unchanged: " << packaged << " (installed with Burnix) has the device rule"
            << Qt::endl;
        return true;
      }
    }
  }
  return EnsureLines(etc, rule,
                     QStringLiteral("parallel ports to group lp, USB serial adapters to "
                                    "dialout, I2C adapters to i2c, the CH341A to plugdev"),
                     QStringLiteral("has the device rule"), written, out, err);
}

// Reloads udev's rules and replays the events of the adapters' devices, so that devices
// present now get their groups. A system without udev gets them at its next start.
void ReloadRules(const InstallDriverSetup& s, QTextStream& out) {
  // Nothing here changes the exit status: the rule file is already written, so a missing or
  // failing udevadm only delays its effect and gives a note.
  if (!Executable(s.Udevadm)) {
    out << "note: " << s.Udevadm << " not found: the device rule applies from the next start"
        << Qt::endl;
    return;
  }
  // The reload must come before both triggers, or the replayed events would be handled under the
  // old rules. The triggers ask for "add" because udevadm would otherwise send "change" events.
  const QStringList reload{QStringLiteral("control"), QStringLiteral("--reload-rules")};
  const QStringList trigger{QStringLiteral("trigger"), QStringLiteral("--action=add"),
                            QStringLiteral("--subsystem-match=ppdev"),
                            QStringLiteral("--subsystem-match=tty"),
                            QStringLiteral("--subsystem-match=i2c-dev")};
  // The CH341A alone of the USB devices: its attributes narrow the second replay.
  const QStringList triggerUsb{QStringLiteral("trigger"), QStringLiteral("--action=add"),
                               QStringLiteral("--subsystem-match=usb"),
                               QStringLiteral("--attr-match=idVendor=1a86"),
                               QStringLiteral("--attr-match=idProduct=5512")};
  QString output;
  // The chain stops at the first command that fails. As each run overwrites output, the note shows
  // the text of that command.
  if (RunProgram(s.Udevadm, reload, &output) != 0 || RunProgram(s.Udevadm, trigger, &output) != 0 ||
      RunProgram(s.Udevadm, triggerUsb, &output) != 0) {
    out << "note: the device rules could not be reloaded (" << output
        << "); the rule applies from the next start" << Qt::endl;
    return;
  }
  out << "reloaded the device rules: " << CommandText(s.Udevadm, reload) << "; "
      << CommandText(s.Udevadm, trigger) << "; " << CommandText(s.Udevadm, triggerUsb) << Qt::endl;
}

bool LoadModule(const InstallDriverSetup& s, const KernelModule& module, QTextStream& out,
                QTextStream& err) {
  // Checked before the tool is looked for, so a system with the module already loaded succeeds
  // even without modprobe.
  if (QFileInfo(s.ModuleDir + QLatin1Char('/') + QLatin1String(module.Sysfs)).isDir()) {
    out << "unchanged: the kernel module " << module.Name << " is loaded" << Qt::endl;
    return true;
  }
  const QStringList args{QLatin1String(module.Name)};
  if (!Executable(s.Modprobe)) {
    err << kName << ": cannot run " << s.Modprobe << " to load " << module.Name
        << " (install the kmod package, or name the module loader in BURNIX_MODPROBE)" << Qt::endl;
    return false;
  }
  QString output;
  const int status = RunProgram(s.Modprobe, args, &output);
  if (status != 0) {
    err << kName << ": " << CommandText(s.Modprobe, args) << " failed"
        << (output.isEmpty() ? QString() : QStringLiteral(": ") + output) << Qt::endl;
    return false;
  }
  out << "loaded the kernel module " << module.Name << ": " << CommandText(s.Modprobe, args)
      << Qt::endl;
  return true;
}

}  // namespace

// Read from the program's own Qt resources, so no file has to be installed beside it. An empty
// text means that the resource is not there, which InstallDriver takes as an error.
QString DeviceRuleText() {
  QFile f(QStringLiteral(":/burnix/udev/60-burnix.rules"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

int InstallDriver(const InstallDriverSetup& s, QTextStream& out, QTextStream& err) {
  // An empty rule would otherwise pass as installed: no line would be missing from an existing
  // file, and a new file would be written empty and reported as the rule.
  if (DeviceRuleText().isEmpty()) {
    err << kName << ": the device rule is missing from this program" << Qt::endl;
    return 1;
  }
  bool ok = true;
  // The groups first: udev gives a device only to a group that exists.
  if (s.Live) ok = CreateGroups(s, out, err) && ok;
  bool ruleWritten = false;
  // The step stands to the left of "&& ok" so that it runs even after an earlier failure; the
  // other way round, one failure would skip it.
  ok = InstallRule(s, &ruleWritten, out, err) && ok;
  for (const KernelModule& module : kModules) {
    const QString name = QLatin1String(module.Name);
    bool confWritten = false;
    // Both %2 take the module's name. For ppdev a new file gets the comment "# Loads the
    // parallel-port driver ppdev at every start, ..." and then the line "ppdev".
    ok = EnsureLines(Under(s.Root, module.LoadFile),
                     QStringLiteral("# Loads %1 %2 at every start, for the Burnix flash "
                                    "programmer.\n%2\n")
                         .arg(QLatin1String(module.Purpose), name),
                     QStringLiteral("%1 loads at every start").arg(name),
                     QStringLiteral("lists %1").arg(name), &confWritten, out, err) &&
         ok;
  }
  // With another root the work ends here, since the steps below act on the running kernel and
  // udev, not on the system in that folder.
  if (!s.Live) {
    out << "nothing created, loaded or reloaded (--root): the files take effect when the "
        << "system in " << QDir::cleanPath(s.Root) << " starts" << Qt::endl;
    return ok ? 0 : 1;
  }
  // Needed only when this run wrote the rule, so a repeated run does not replay device events. It
  // comes before the modules are loaded, so that devices they bring up already meet the new rule.
  if (ruleWritten) ReloadRules(s, out);
  for (const KernelModule& module : kModules) ok = LoadModule(s, module, out, err) && ok;

  QStringList groups;
  for (const char* group : kGroups) groups << QLatin1String(group);
  // SUDO_USER is empty without sudo and "root" when root itself used sudo. Neither names the
  // person who needs the groups, so the advice shows the word USER to be replaced.
  const QString user =
      s.User.isEmpty() || s.User == QLatin1String("root") ? QStringLiteral("USER") : s.User;
  out << "Users of the adapters need their groups (then log out and in again): sudo usermod -aG "
      << groups.join(QLatin1Char(',')) << ' ' << user << Qt::endl;
  return ok ? 0 : 1;
}

// Paths, groups and default tools are written out by hand here and must follow kModules, kGroups
// and InstallDriverSetup.
QString InstallDriverUsage() {
  return QStringLiteral(
      "Usage: burnix-cli install-driver [--root DIR]\n"
      "\n"
      "Sets this machine up for Burnix's adapters; needs root:\n"
      "  - creates the groups lp, dialout, i2c and plugdev, each when the system has none\n"
      "    of that name;\n"
      "  - installs the device rule /etc/udev/rules.d/60-burnix.rules (parallel ports to\n"
      "    group lp, USB serial adapters to dialout, I2C adapters to i2c, the CH341A\n"
      "    USB bridge 1a86:5512 to plugdev), unless Burnix's package brought the same rule;\n"
      "  - makes the parallel-port driver ppdev and the I2C adapters' driver i2c-dev load\n"
      "    at every start (/etc/modules-load.d/ppdev.conf and i2c-dev.conf);\n"
      "  - reloads the device rules and loads ppdev and i2c-dev now.\n"
      "Lines already in those files are kept; running it again changes nothing. Every file\n"
      "written and every group created is named.\n"
      "\n"
      "  --root DIR   write the files under DIR instead of /, and create, load or reload\n"
      "               nothing (for packagers)\n"
      "  --help       this text\n"
      "\n"
      "Environment: BURNIX_MODPROBE names the module loader (default /sbin/modprobe),\n"
      "BURNIX_UDEVADM the udev tool (default /bin/udevadm), BURNIX_GROUPADD the group tool\n"
      "(default /usr/sbin/groupadd).\n"
      "\n"
      "Exit status: 0 done; 1 a step failed, or not run as root; 2 usage error.\n");
}

int RunInstallDriver(const QStringList& args) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  InstallDriverSetup setup;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Answered while reading, before the root check, so any user can get the text. A bad argument
    // standing before it is reported instead.
    if (arg == QLatin1String("--help")) {
      out << InstallDriverUsage();
      return 0;
    }
    QString root;
    // A --root that comes last has no folder after it, fails the size test and falls to the last
    // branch, which has a message of its own for it.
    if (arg == QLatin1String("--root") && i + 1 < args.size()) {
      root = args[++i];
    } else if (arg.startsWith(QLatin1String("--root="))) {
      root = arg.mid(7);
    } else {
      err << kName << ": "
          << (arg == QLatin1String("--root") ? QStringLiteral("--root needs a folder")
                                             : QStringLiteral("unknown argument %1").arg(arg))
          << "\nTry 'burnix-cli install-driver --help'." << Qt::endl;
      return 2;
    }
    if (root.isEmpty()) {
      err << kName << ": --root needs a folder" << Qt::endl;
      return 2;
    }
    // A relative folder is taken from the current one. The cleaned path decides Live, so "--root
    // /" or "--root /tmp/.." still means the running system. Of several --root options the last
    // one counts.
    setup.Root = QDir::cleanPath(QDir::current().absoluteFilePath(root));
    setup.Live = setup.Root == QLatin1String("/");
  }
  // A variable that is set but empty is treated as unset and keeps the default path.
  const QString modprobe = qEnvironmentVariable("BURNIX_MODPROBE");
  if (!modprobe.isEmpty()) setup.Modprobe = modprobe;
  const QString udevadm = qEnvironmentVariable("BURNIX_UDEVADM");
  if (!udevadm.isEmpty()) setup.Udevadm = udevadm;
  const QString groupadd = qEnvironmentVariable("BURNIX_GROUPADD");
  if (!groupadd.isEmpty()) setup.Groupadd = groupadd;
  setup.User = qEnvironmentVariable("SUDO_USER");

  // Checked after the arguments, so usage errors show without root, and for --root as well. The
  // message names the files for the chosen root and repeats it as a full path, so the suggested
  // command works from any folder.
  if (::geteuid() != 0) {
    const QString rule =
        Under(setup.Root, kRuleFolder) + QLatin1Char('/') + QLatin1String(kDeviceRuleFile);
    QStringList confs;
    for (const KernelModule& module : kModules) confs << Under(setup.Root, module.LoadFile);
    err << kName << ": needs root: it writes " << rule << ", "
        << confs.join(QStringLiteral(" and "))
        << (setup.Live ? ", creates the groups that are missing, reloads the device rules and "
                         "loads the kernel modules ppdev and i2c-dev"
                       : "")
        << ".\nRun it as root: sudo burnix-cli install-driver"
        << (setup.Live ? QString() : QStringLiteral(" --root ") + setup.Root) << Qt::endl;
    return 1;
  }
  return InstallDriver(setup, out, err);
}

}  // namespace burnix
