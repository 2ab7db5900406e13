// One journal database behind one connection: an SQLite file or a PostgreSQL server. It
// keeps the schema (with its version), writes and completes run records, sends records on
// by run id, answers queries and hands out serial numbers from its pools. Every value
// travels as a bound parameter; no SQL text is ever built from a value.
//
// The Journal (Journal.h) puts a local store and a shared one together; front ends use
// the Journal, not this class.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "JournalTarget.h"
#include "RunRecord.h"
#include "SerialRule.h"

class QSqlDatabase;
class QSqlError;

namespace burnix {

// The schema version this program writes and reads.
constexpr int kJournalSchemaVersion = 1;

struct JournalOptions {
  int BusyTimeoutMs = 5000;       // SQLite: how long a locked database is waited for
  int ConnectTimeoutSeconds = 5;  // PostgreSQL, when the URL names no connect_timeout
};

// What `burnix-cli journal` asks for. Empty fields do not filter.
struct JournalQuery {
  std::optional<QDateTime> Since;  // runs started at or after
  QString Serial;
  QString Station;
  bool FailedOnly = false;  // runs that did not pass: failed, stopped or unfinished
  int Limit = 0;            // 0: all
};

class JournalStore {
 public:
  enum class Dialect { Sqlite, Postgres };

  // Opening: the store, or the reason. `unreachable` says that a server could not be
  // reached at all (as opposed to one that refused the connection or holds a journal of a
  // newer schema).
  struct Opened {
    std::unique_ptr<JournalStore> Store;
    QString Error;
    bool Unreachable = false;
  };
  static Opened OpenSqlite(const QString& path, const JournalOptions& options);
  static Opened OpenPostgres(const PostgresAddress& address, const JournalOptions& options);

  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  Dialect dialect() const { return dialect_; }
  // The file, or the URL without a password.
  QString Display() const { return display_; }
  // The Qt SQL connection's name (for tests and tools that look into the database).
  QString ConnectionName() const { return connection_; }
  // Whether the last failure was a lost or refused connection to the server.
  bool LastFailureWasConnection() const { return lostConnection_; }

  // A new record as the run starts. `unsent` and `destination` mark a record kept here
  // for a shared server that could not be reached.
  bool InsertRunning(const RunRecord& record, bool unsent, const QString& destination,
                     QString* error);
  // Completes records in one transaction: a record still running takes every field of
  // the given one; a completed record is never changed; a record not yet here is written
  // whole. With settlePool the run's serial number is settled in the same transaction:
  // used up when the run passed, given back otherwise.
  bool Complete(const std::vector<RunRecord>& records, bool unsent, const QString& destination,
                bool settlePool, QString* error);
  // The completed records kept for a destination and not sent yet, oldest first.
  std::optional<std::vector<RunRecord>> Unsent(const QString& destination, QString* error);
  bool MarkSent(const QStringList& runIds, QString* error);
  int UnsentCount(QString* error);

  std::optional<std::vector<RunRecord>> Query(const JournalQuery& query, QString* error);

  // Takes the next number of the rule's pool for a run, under the database's lock (a row
  // lock on PostgreSQL, the write lock on SQLite). The pool is made on first use; a pool of
  // the same name with another rule is refused.
  std::optional<uint64_t> TakeSerial(const SerialRule& rule, const QString& runId,
                                     const QString& station, QString* error);
  // Gives a taken number back to its pool (only the run that took it can).
  bool GiveBackSerial(const QString& pool, uint64_t value, const QString& runId, QString* error);

 private:
  JournalStore(Dialect dialect, QString connection, QString display);
  QSqlDatabase Db() const;
  bool PrepareSchema(QString* error);
  bool Begin(QString* error);
  bool Commit(QString* error);
  void Rollback();
  QString Describe(const QSqlError& error, const QString& doing);
  bool Settle(const RunRecord& record, QString* error);

  Dialect dialect_;
  QString connection_;
  QString display_;
  bool lostConnection_ = false;
  int busyTimeoutMs_ = 0;
};

// The pool's form of a number: 20 decimal digits, so that the texts sort as the numbers.
QString SerialValueKey(uint64_t value);

}  // namespace burnix
