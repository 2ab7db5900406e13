// Why a COM port did not open: the reason from the port's error and the device's facts
// (a table), the log line's exact texts (a table), and real paths opened by the link:
// a missing device, /dev/null, a terminal another program holds, and a terminal an
// ordinary user may not open (checked in a child process that gives up root, since the
// tests run as root in CI and root opens any device).
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>

#include "WriterFixture.h"
#include "writer/SerialDiagnosis.h"
#include "writer/SerialLink.h"

namespace burnix::testing {
namespace {

TEST(SerialDiagnosis, CauseFromThePortErrorAndTheDeviceFacts) {
  const SerialDeviceFacts missing{};
  const SerialDeviceFacts shut{true, false, true, QStringLiteral("dialout")};
  const SerialDeviceFacts device{true, true, true, QStringLiteral("dialout")};
  const SerialDeviceFacts plainFile{true, true, false, QStringLiteral("root")};
  struct Case {
    const char* name;
    QSerialPort::SerialPortError error;
    SerialDeviceFacts facts;
    SerialFault fault;
  };
  const Case cases[] = {
      {"no such file", QSerialPort::DeviceNotFoundError, missing, SerialFault::Missing},
      {"gone by the time it is looked at", QSerialPort::PermissionError, missing,
       SerialFault::Missing},
      {"not this user's", QSerialPort::PermissionError, shut, SerialFault::NoPermission},
      {"another program's lock", QSerialPort::PermissionError, device, SerialFault::Busy},
      {"open elsewhere", QSerialPort::OpenError, device, SerialFault::Busy},
      {"a plain file", QSerialPort::UnsupportedOperationError, plainFile,
       SerialFault::NotATerminal},
      {"a device without line settings", QSerialPort::UnsupportedOperationError, device,
       SerialFault::NotATerminal},
      {"a folder", QSerialPort::UnknownError, plainFile, SerialFault::NotATerminal},
      {"anything else", QSerialPort::ResourceError, device, SerialFault::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySerialFault(c.error, c.facts), c.fault) << c.name;
  }
}

TEST(SerialDiagnosis, LogLineTexts) {
  const QString conf = QStringLiteral("/home/alice/.config/Velmora/Burnix.conf");
  struct Case {
    int com;
    const char* path;
    SerialFault fault;
    const char* group;
    const char* errorText;
    const char* text;
  };
  const Case cases[] = {
      {0, "", SerialFault::NoSuchName, "", "",
       "COM0: there is no such port; choose COM1, COM2 or COM3."},
      {1, "/dev/ttyS0", SerialFault::Missing, "", "No such file or directory",
       "COM1 (/dev/ttyS0): no such device. Plug the adapter in, or map COM1 to the right device "
       "in the [Ports] group of /home/alice/.config/Velmora/Burnix.conf (COM1=/dev/ttyUSB0)."},
      {2, "/dev/ttyUSB0", SerialFault::NoPermission, "dialout", "Permission denied",
       "COM2 (/dev/ttyUSB0): permission denied; the device belongs to group dialout, which alice "
       "does not have in this session: sudo usermod -aG dialout alice, then log out and in "
       "again."},
      {1, "/dev/ttyACM0", SerialFault::NoPermission, "root", "Permission denied",
       "COM1 (/dev/ttyACM0): permission denied; only root may use the device. Give USB serial "
       "adapters to group dialout and join it: sudo burnix-cli install-driver, then sudo usermod "
       "-aG dialout alice, and log out and in again."},
      {3, "/dev/ttyUSB1", SerialFault::Busy, "dialout", "Permission error while locking",
       "COM3 (/dev/ttyUSB1): the device is busy; another program has it open."},
      {1, "/dev/null", SerialFault::NotATerminal, "root", "Inappropriate ioctl for device",
       "COM1 (/dev/null): not a serial port."},
      {1, "/dev/ttyS0", SerialFault::Other, "dialout", "Input/output error",
       "COM1 (/dev/ttyS0): Input/output error."},
  };
  for (const Case& c : cases) {
    SerialDeviceFacts facts;
    facts.group = QString::fromLatin1(c.group);
    EXPECT_EQ(SerialFaultText(c.com, QString::fromLatin1(c.path), c.fault, facts,
                              QString::fromLatin1(c.errorText), QStringLiteral("alice"), conf),
              QString::fromLatin1(c.text))
        << c.text;
  }
}

class SerialOpenFailureTest : public WriterFixture {
 protected:
  // Opens COM1 mapped to the device; the link must fail with its one box, and the log's
  // last line (which follows the box) is returned.
  QString FailingOpen(const QString& device) {
    MapComPort(1, device);
    host.Boxes.clear();
    EXPECT_FALSE(OpenSerialPort(*link));
    EXPECT_EQ(host.BoxTexts(), QStringList{QStringLiteral("Open Comm Port ERROR!")});
    return host.log.Lines().value(host.log.Lines().size() - 1);
  }
  static QString ConfFile() {
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("Burnix")).fileName();
  }
};

TEST_F(SerialOpenFailureTest, RealDevicesNameThePathAndTheReason) {
  const QString missing = dir.filePath(QStringLiteral("ttyGone"));
  EXPECT_EQ(FailingOpen(missing),
            QStringLiteral("COM1 (%1): no such device. Plug the adapter in, or map COM1 to the "
                           "right device in the [Ports] group of %2 (COM1=/dev/ttyUSB0).")
                .arg(missing, ConfFile()));
  EXPECT_EQ(FailingOpen(QStringLiteral("/dev/null")),
            QStringLiteral("COM1 (/dev/null): not a serial port."));

  // The writer box's terminal, held by another port object (its lock file and exclusive
  // mode keep a second opener out).
  QSerialPort holder;
  holder.setPortName(box.SlavePath());
  ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
  EXPECT_EQ(FailingOpen(box.SlavePath()),
            QStringLiteral("COM1 (%1): the device is busy; another program has it open.")
                .arg(box.SlavePath()));
  holder.close();

  // Once free, it opens, and no line is added.
  const int lines = host.log.Lines().size();
  ASSERT_TRUE(OpenSerialPort(*link));
  EXPECT_EQ(host.log.Lines().size(), lines);
}

TEST_F(SerialOpenFailureTest, ThereIsNoCom0) {
  engine->st.SerialPortIndex = -1;
  host.Boxes.clear();
  EXPECT_FALSE(OpenSerialPort(*link));
  EXPECT_EQ(host.BoxTexts(), QStringList{QStringLiteral("Open Comm Port ERROR!")});
  EXPECT_EQ(host.log.Lines().value(host.log.Lines().size() - 1),
            QStringLiteral("COM0: there is no such port; choose COM1, COM2 or COM3."));
}

// A terminal that only its owner may use, tried by an ordinary user: as root the child
// becomes nobody first; without root the terminal is shut to its owner as well.
TEST_F(SerialOpenFailureTest, ATerminalAnOrdinaryUserMayNotOpen) {
  const QByteArray path = box.SlavePath().toLocal8Bit();
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(path.constData(), root ? 0600 : 0000), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.constData(), &st), 0);
  const struct group* g = ::getgrgid(st.st_gid);
  const QString owner =
      g != nullptr ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    QSerialPort port;
    port.setPortName(box.SlavePath());
    const bool opened = port.open(QIODevice::ReadWrite);
    const SerialDeviceFacts facts = ReadSerialDeviceFacts(box.SlavePath());
    const QByteArray answer =
        (QString::number(opened) + QLatin1Char(' ') +
         QString::number(static_cast<int>(ClassifySerialFault(port.error(), facts))) +
         QLatin1Char(' ') + facts.group)
            .toUtf8();
    const bool written = ::write(fds[1], answer.constData(), answer.size()) == answer.size();
    ::_exit(written ? 0 : 4);
  }
  ::close(fds[1]);
  QByteArray answer;
  char buffer[128];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(QString::fromUtf8(answer),
            QStringLiteral("0 %1 %2").arg(static_cast<int>(SerialFault::NoPermission)).arg(owner));
}

}  // namespace
}  // namespace burnix::testing
