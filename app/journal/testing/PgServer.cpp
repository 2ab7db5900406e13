/*
 * Builds a private PostgreSQL cluster and drives it by running PostgreSQL's own programs as child
 * processes. Start chooses the user, folder, password and port, runs initdb and leaves the launch
 * to StartServer, which Restart uses again with the same folder and port. The programs go through
 * Run, which supplies the password and the user switch and turns a bad exit into error text. Run
 * works inside the temporary folder, so Start has to come before queries and new databases.
 */
#include "PgServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QVersionNumber>

namespace burnix::testing {
namespace {

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// A folder from the environment is returned unchecked. Otherwise versions compare as numbers, so
// 16 beats 9.6 although it sorts lower as text, and a folder without initdb is passed over. The
// result is empty when nothing is found.
QString PgServer::BinDir() {
  const QString given = qEnvironmentVariable("BURNIX_PG_BIN");
  if (!given.isEmpty()) return given;
  QDir root(QStringLiteral("/usr/lib/postgresql"));
  QString best;
  QVersionNumber bestVersion;
  for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QVersionNumber v = QVersionNumber::fromString(entry);
    if (QFile::exists(root.filePath(entry + QStringLiteral("/bin/initdb"))) && v > bestVersion) {
      bestVersion = v;
      best = root.filePath(entry + QStringLiteral("/bin"));
    }
  }
  return best;
}

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname. The result 0 stands for failure, which Start checks.
int PgServer::FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The body runs before the members are destroyed, so the server is told to stop before dir_
// removes its folder.
PgServer::~PgServer() {
  if (running_) Stop(nullptr);
}

// Runs one program to its end and succeeds only on a normal exit with code 0. Standard output and
// standard error arrive merged, so the failure text holds the program's own message. output is
// filled even on a bad exit code, but not after a timeout.
bool PgServer::Run(const QString& program, const QStringList& args, QString* output, QString* error,
                   bool asServerUser, int timeoutMs) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The server's programs get a plain environment: no test library path, no sanitizer.
  env.remove(QStringLiteral("LD_LIBRARY_PATH"));
  env.remove(QStringLiteral("LD_PRELOAD"));
  env.insert(QStringLiteral("PGPASSWORD"), password_);
  env.remove(QStringLiteral("PGPASSFILE"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(dir_->path());
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Start sets switchUser_ only under root, which may change user. setpriv sets both ids and drops
  // root's supplementary groups; the -- keeps the program's own options from being read as
  // setpriv's.
  if (asServerUser && switchUser_) {
    QStringList wrapped{QStringLiteral("--reuid=%1").arg(uid_),
                        QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), program};
    wrapped += args;
    process.start(QStringLiteral("setpriv"), wrapped);
  } else {
    process.start(program, args);
  }
  if (!process.waitForStarted(10000)) {
    return Fail(error, QStringLiteral("%1 does not start: %2").arg(program, process.errorString()));
  }
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return Fail(error, QStringLiteral("%1 did not finish").arg(program));
  }
  const QString out = QString::fromLocal8Bit(process.readAll());
  if (output) *output = out;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return Fail(error, QStringLiteral("%1 %2 failed (%3): %4")
                           .arg(program, args.join(QLatin1Char(' ')))
                           .arg(process.exitCode())
                           .arg(out.trimmed()));
  }
  return true;
}

bool PgServer::Start(QString* error, PgServerOptions options) {
  durable_ = options.Durable;
  const QString bin = BinDir();
  if (bin.isEmpty()) {
    return Fail(error, QStringLiteral("PostgreSQL's server programs are not installed "
                                      "(/usr/lib/postgresql/N/bin; Debian package postgresql)"));
  }
  // The server refuses to run as root: there it runs as an ordinary system user.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (!user) user = ::getpwnam("nobody");
    if (!user)
      return Fail(error, QStringLiteral("no user postgres or nobody to run the server as"));
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    switchUser_ = true;
  }
  dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/burnix-pg-XXXXXX"));
  if (!dir_->isValid()) return Fail(error, QStringLiteral("no temporary folder for the server"));
  // QTemporaryDir makes the folder accessible to its owner alone, so without the change of owner
  // initdb could not create data_ in it.
  if (switchUser_ && ::chown(QFile::encodeName(dir_->path()).constData(), uid_, gid_) != 0) {
    return Fail(error, QStringLiteral("the server's folder cannot be handed to its user"));
  }
  password_ = QString::number(QRandomGenerator::global()->generate64(), 36) +
              QString::number(QRandomGenerator::global()->generate64(), 36);
  const QString pwfile = dir_->filePath(QStringLiteral("pw"));
  {
    // The block ends before initdb runs, because closing the file is what flushes the buffered
    // password to disk.
    QFile file(pwfile);
    if (!file.open(QIODevice::WriteOnly)) return Fail(error, QStringLiteral("password file"));
    file.write(password_.toLatin1() + '\n');
  }
  if (switchUser_ && ::chown(QFile::encodeName(pwfile).constData(), uid_, gid_) != 0) {
    return Fail(error, QStringLiteral("the password file cannot be handed to the server's user"));
  }
  data_ = dir_->filePath(QStringLiteral("data"));
  if (!Run(bin + QStringLiteral("/initdb"),
           {QStringLiteral("-D"), data_, QStringLiteral("-U"), User(),
            QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth-local=trust"),
            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("-N")},
           nullptr, error, true)) {
    return false;
  }
  QFile::remove(pwfile);
  port_ = FreePort();
  if (port_ == 0) return Fail(error, QStringLiteral("no free port"));
  if (!StartServer(error)) return false;

  // Should this process die without stopping the server, a watchdog stops it and removes
  // its folder once this process is gone.
  const QString watch =
      QStringLiteral(
          "while kill -0 %1 2>/dev/null; do sleep 1; done; "
          "pid=$(head -n 1 '%2/postmaster.pid' 2>/dev/null); "
          "[ -n \"$pid\" ] && kill -QUIT \"$pid\" 2>/dev/null; sleep 2; rm -rf '%3'")
          .arg(QCoreApplication::applicationPid())
          .arg(data_, dir_->path());
  // Detached, so that the shell outlives this process. The first line of postmaster.pid is the
  // server's process id; after an orderly stop that file is gone, pid stays empty and the kill is
  // skipped. The two seconds give the server time to quit before its folder is deleted.
  QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), watch});
  return true;
}

bool PgServer::StartServer(QString* error) {
  // pg_ctl hands these to the server as one string through -o. -k puts the Unix socket into the
  // temporary folder, so the system's socket folder is not needed.
  QStringList options{QStringLiteral("-p %1").arg(port_), QStringLiteral("-k ") + dir_->path(),
                      QStringLiteral("-c listen_addresses=127.0.0.1")};
  if (!durable_) {
    options << QStringLiteral("-c fsync=off") << QStringLiteral("-c synchronous_commit=off")
            << QStringLiteral("-c full_page_writes=off");
  }
  // -w makes pg_ctl return once the server is ready or the 60 seconds of -t are over, well inside
  // the 120 seconds Run allows.
  if (!Run(
          BinDir() + QStringLiteral("/pg_ctl"),
          {QStringLiteral("-D"), data_, QStringLiteral("-w"), QStringLiteral("-t"),
           QStringLiteral("60"), QStringLiteral("-l"), dir_->filePath(QStringLiteral("server.log")),
           QStringLiteral("-o"), options.join(QLatin1Char(' ')), QStringLiteral("start")},
          nullptr, error, true)) {
    QFile log(dir_->filePath(QStringLiteral("server.log")));
    if (error && log.open(QIODevice::ReadOnly))
      *error += QStringLiteral("\n") + QString::fromLocal8Bit(log.readAll());
    return false;
  }
  running_ = true;
  return true;
}

// Succeeds at once when no server is running. Fast mode disconnects clients and rolls back their
// open transactions instead of waiting for them to leave.
bool PgServer::Stop(QString* error) {
  if (!running_) return true;
  running_ = false;
  return Run(BinDir() + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data_, QStringLiteral("-w"), QStringLiteral("-m"),
              QStringLiteral("fast"), QStringLiteral("stop")},
             nullptr, error, true);
}

// A running server is left as it is, so a real restart is Stop followed by this call. It relies on
// the data_, port_ and durable_ that Start set.
bool PgServer::Restart(QString* error) {
  if (running_) return true;
  return StartServer(error);
}

QString PgServer::Url(const QString& database) const {
  return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(User()).arg(port_).arg(database);
}

// -X ignores a personal psqlrc, and -q, -A and -t strip the output down to bare values. With
// ON_ERROR_STOP a failing statement gives a non-zero exit code, which Run reports as failure.
bool PgServer::Psql(const QString& database, const QString& sql, QString* output, QString* error) {
  return Run(
      BinDir() + QStringLiteral("/psql"),
      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
       QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
       QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_),
       QStringLiteral("-U"), User(), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
      output, error, false);
}

bool PgServer::CreateDatabase(const QString& name, QString* error) {
  return Run(BinDir() + QStringLiteral("/createdb"),
             {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
              QString::number(port_), QStringLiteral("-U"), User(), name},
             nullptr, error, false);
}

}  // namespace burnix::testing
