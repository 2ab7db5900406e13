#include "SerialDiagnosis.h"

#include <QSettings>

#include "core/MessageLog.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace burnix {

SerialDeviceFacts ReadSerialDeviceFacts(const QString& path) {
  SerialDeviceFacts facts;
#ifndef _WIN32
  const QByteArray file = path.toLocal8Bit();
  struct stat st;
  if (path.isEmpty() || ::stat(file.constData(), &st) != 0) return facts;
  facts.exists = true;
  facts.characterDevice = S_ISCHR(st.st_mode);
  facts.accessible = ::access(file.constData(), R_OK | W_OK) == 0;
  const struct group* g = ::getgrgid(st.st_gid);
  facts.group = g != nullptr ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
#else
  Q_UNUSED(path);
#endif
  return facts;
}

SerialFault ClassifySerialFault(QSerialPort::SerialPortError error,
                                const SerialDeviceFacts& facts) {
  if (!facts.exists || error == QSerialPort::DeviceNotFoundError) return SerialFault::Missing;
  if (!facts.accessible) return SerialFault::NoPermission;
  if (!facts.characterDevice || error == QSerialPort::UnsupportedOperationError) {
    return SerialFault::NotATerminal;
  }
  // The user may open the device, yet the port could not: another program's lock (or
  // its exclusive mode) stands in the way.
  if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
    return SerialFault::Busy;
  }
  return SerialFault::Other;
}

QString SerialFaultText(int comNumber, const QString& path, SerialFault fault,
                        const SerialDeviceFacts& facts, const QString& errorText,
                        const QString& user, const QString& settingsFile) {
  const QString com = QStringLiteral("COM%1").arg(comNumber);
  if (fault == SerialFault::NoSuchName) {
    return QStringLiteral("%1: there is no such port; choose COM1, COM2 or COM3.").arg(com);
  }
  const QString head = QStringLiteral("%1 (%2): ").arg(com, path);
  switch (fault) {
    case SerialFault::Missing:
      return head + QStringLiteral(
                        "no such device. Plug the adapter in, or map %1 to the "
                        "right device in the [Ports] group of %2 (%1=/dev/ttyUSB0).")
                        .arg(com, settingsFile);
    case SerialFault::NoPermission:
      if (!facts.group.isEmpty() && facts.group != QLatin1String("root")) {
        return head + QStringLiteral(
                          "permission denied; the device belongs to group %1, which "
                          "%2 does not have in this session: sudo usermod -aG %1 %2, "
                          "then log out and in again.")
                          .arg(facts.group, user);
      }
      return head + QStringLiteral(
                        "permission denied; only root may use the device. Give USB "
                        "serial adapters to group dialout and join it: sudo "
                        "burnix-cli install-driver, then sudo usermod -aG dialout "
                        "%1, and log out and in again.")
                        .arg(user);
    case SerialFault::Busy:
      return head + QStringLiteral("the device is busy; another program has it open.");
    case SerialFault::NotATerminal:
      return head + QStringLiteral("not a serial port.");
    default:
      return head + errorText + QLatin1Char('.');
  }
}

namespace {

QString UserName() {
#ifndef _WIN32
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    return QString::fromLocal8Bit(pw->pw_name);
  }
#endif
  return qEnvironmentVariable("USER", QStringLiteral("$USER"));
}

QString SettingsFile() {
  return QSettings(QStringLiteral("Velmora"), QStringLiteral("Burnix")).fileName();
}

}  // namespace

void LogSerialOpenFailure(MessageLog& log, int comNumber, const QString& path,
                          QSerialPort::SerialPortError error, const QString& errorText) {
#ifndef _WIN32
  const SerialDeviceFacts facts = ReadSerialDeviceFacts(path);
  const SerialFault fault =
      path.isEmpty() ? SerialFault::NoSuchName : ClassifySerialFault(error, facts);
  log.Write(SerialFaultText(comNumber, path, fault, facts, errorText, UserName(), SettingsFile()),
            true);
#else
  // Windows opens the port by its COM name; the box says all there is.
  Q_UNUSED(log);
  Q_UNUSED(comNumber);
  Q_UNUSED(path);
  Q_UNUSED(error);
  Q_UNUSED(errorText);
#endif
}

void LogSerialSettingsFailure(MessageLog& log, int comNumber, const QString& path,
                              const QString& errorText) {
#ifndef _WIN32
  log.Write(QStringLiteral("COM%1 (%2): the line settings were refused: %3.")
                .arg(comNumber)
                .arg(path, errorText),
            true);
#else
  Q_UNUSED(log);
  Q_UNUSED(comNumber);
  Q_UNUSED(path);
  Q_UNUSED(errorText);
#endif
}

}  // namespace burnix
