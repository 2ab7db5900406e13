// burnix-cli install-driver [--root DIR]: sets a machine up for Burnix's adapters, once,
// as root. On the running system it first creates the groups the device rule names
// (lp, dialout, i2c, plugdev) when the system has none of that name. It installs the
// device rule (parallel ports to group lp, USB serial adapters to dialout, I2C adapters
// to i2c, the CH341A USB bridge to plugdev) into /etc/udev/rules.d unless the same rule
// came with the package, makes the kernel's ppdev driver (parallel port) and i2c-dev
// driver (/dev/i2c-N of the USB path) load at every start (/etc/modules-load.d/ppdev.conf
// and i2c-dev.conf), and on the running system reloads the device rules (replaying the
// events of the adapters present now, the CH341A's among them) and loads both modules
// now. Lines already in those files are kept; a second run changes nothing. With
// --root DIR the files are written under DIR and nothing is created, loaded or reloaded
// (for packagers and tests).
//
// The programs it runs, each with fixed arguments and no shell: /sbin/modprobe MODULE
// (another path in BURNIX_MODPROBE), /bin/udevadm (another path in BURNIX_UDEVADM) and
// /usr/sbin/groupadd --system GROUP (another path in BURNIX_GROUPADD).
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace burnix {

// Everything the steps touch, so that tests can point all of it into a temporary folder.
struct InstallDriverSetup {
  QString Root = QStringLiteral("/");  // files are written under this folder
  bool Live = true;  // the running system: create the groups, reload the rules, load modules
  QString Modprobe = QStringLiteral("/sbin/modprobe");
  QString Udevadm = QStringLiteral("/bin/udevadm");
  QString Groupadd = QStringLiteral("/usr/sbin/groupadd");
  QString ModuleDir = QStringLiteral("/sys/module");  // a loaded module shows here
  QString User;                                       // named in the closing advice
  // Whether the system has a group of that name; empty: the system's group database.
  std::function<bool(const QString& group)> GroupExists;
};

// The device rule as installed (packaging/udev/60-burnix.rules, built in).
QString DeviceRuleText();
// The rule file's name.
inline constexpr const char* kDeviceRuleFile = "60-burnix.rules";

// Runs the steps; reports each on out (every file written is named) and failures on
// err. 0 when every step succeeded (or had nothing to do), 1 otherwise.
int InstallDriver(const InstallDriverSetup& setup, QTextStream& out, QTextStream& err);

// The command after the word install-driver: its arguments, the root check, the steps.
// 0 done, 1 a step failed or not root, 2 usage.
int RunInstallDriver(const QStringList& args);

QString InstallDriverUsage();

}  // namespace burnix
