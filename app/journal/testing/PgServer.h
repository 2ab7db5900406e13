// A throwaway PostgreSQL server for tests and benchmarks: initdb and pg_ctl from the
// system's PostgreSQL in a temporary folder, on a free port on 127.0.0.1, stopped and
// removed at the end. The server never runs as root: under root it runs as the system user
// "postgres" (or "nobody" where there is none).
//
// Its superuser "burnix" logs in over TCP with a random password (scram-sha-256), which
// the tests hand to the client library the way a station would: PGPASSWORD or a password
// file.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace burnix::testing {

struct PgServerOptions {
  bool Durable = false;  // fsync on (benchmarks); tests run without it
};

class PgServer {
 public:
  PgServer() = default;
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Makes the cluster and starts the server.
  bool Start(QString* error, PgServerOptions options = {});
  // Stops the server (its data stays) and starts it again on the same port.
  bool Stop(QString* error);
  bool Restart(QString* error);

  int Port() const { return port_; }
  QString User() const { return QStringLiteral("burnix"); }
  QString Password() const { return password_; }
  // postgresql://burnix@127.0.0.1:PORT/DATABASE
  QString Url(const QString& database) const;
  // A new database on the server.
  bool CreateDatabase(const QString& name, QString* error);
  // Runs an SQL text through psql as the superuser; its output.
  bool Psql(const QString& database, const QString& sql, QString* output, QString* error);

  // The folder of the server programs: $BURNIX_PG_BIN, else the newest
  // /usr/lib/postgresql/N/bin.
  static QString BinDir();
  // A free TCP port on 127.0.0.1 (nobody listens on it once this returns).
  static int FreePort();

 private:
  bool Run(const QString& program, const QStringList& args, QString* output, QString* error,
           bool asServerUser, int timeoutMs = 120000);
  bool StartServer(QString* error);

  std::unique_ptr<QTemporaryDir> dir_;
  QString data_;
  QString password_;
  int port_ = 0;
  bool running_ = false;
  bool durable_ = false;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  bool switchUser_ = false;
};

}  // namespace burnix::testing
