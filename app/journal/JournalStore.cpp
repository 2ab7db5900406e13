#include "JournalStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace burnix {
namespace {

// The columns of a run record, in the order every statement binds them.
const QStringList& RunColumns() {
  static const QStringList columns{
      QStringLiteral("run_id"),    QStringLiteral("started"),     QStringLiteral("ended"),
      QStringLiteral("station"),   QStringLiteral("operator"),    QStringLiteral("version"),
      QStringLiteral("operation"), QStringLiteral("link"),        QStringLiteral("port"),
      QStringLiteral("adapter"),   QStringLiteral("mcu"),         QStringLiteral("part"),
      QStringLiteral("serial"),    QStringLiteral("serial_pool"), QStringLiteral("serial_value"),
      QStringLiteral("status"),    QStringLiteral("exit_code"),   QStringLiteral("seconds"),
      QStringLiteral("areas"),     QStringLiteral("steps"),       QStringLiteral("mismatches"),
      QStringLiteral("unsent"),    QStringLiteral("destination")};
  return columns;
}

// The schema. The same text serves SQLite and PostgreSQL: texts, whole numbers and
// doubles only; times are ISO 8601 texts in UTC, which sort as the times; serial numbers
// are 20-digit texts, which sort as the numbers and hold all 64 bits.
const char* const kSchema[] = {
    "CREATE TABLE journal_schema (version INTEGER NOT NULL)",
    "CREATE TABLE runs ("
    " run_id TEXT PRIMARY KEY,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " station TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " operation TEXT NOT NULL,"
    " link TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " adapter TEXT NOT NULL,"
    " mcu TEXT NOT NULL,"
    " part TEXT,"
    " serial TEXT,"
    " serial_pool TEXT,"
    " serial_value TEXT,"
    " status TEXT NOT NULL CHECK (status IN ('running', 'passed', 'failed', 'stopped')),"
    " exit_code INTEGER,"
    " seconds DOUBLE PRECISION,"
    " areas TEXT NOT NULL,"
    " steps TEXT NOT NULL,"
    " mismatches TEXT NOT NULL,"
    " unsent INTEGER NOT NULL DEFAULT 0,"
    " destination TEXT)",
    "CREATE INDEX runs_by_serial ON runs (serial)",
    "CREATE INDEX runs_by_started ON runs (started)",
    "CREATE INDEX runs_by_station ON runs (station, started)",
    "CREATE INDEX runs_unsent ON runs (unsent, destination)",
    "CREATE TABLE serial_pools ("
    " name TEXT PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK (kind IN ('counter', 'list')),"
    " start_value TEXT,"
    " step_value TEXT,"
    " last_value TEXT,"
    " issued_last TEXT,"
    " list_sha256 TEXT,"
    " created TEXT NOT NULL)",
    "CREATE TABLE serial_numbers ("
    " pool TEXT NOT NULL REFERENCES serial_pools (name),"
    " value TEXT NOT NULL,"
    " position BIGINT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('free', 'taken', 'used')),"
    " run_id TEXT,"
    " station TEXT,"
    " changed TEXT NOT NULL,"
    " PRIMARY KEY (pool, value))",
    "CREATE INDEX serial_numbers_free ON serial_numbers (pool, state, position, value)",
};

// A key of the advisory lock that keeps two stations from making the schema at once.
constexpr qint64 kSchemaLockKey = 0x4255524E4A4E4CLL;

QVariant NullText() {
  return QVariant(QMetaType::fromType<QString>());
}

// A text for a column that is never empty: a null text is bound as an empty one, not as
// NULL.
QVariant Text(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant TextOrNull(const QString& text) {
  return text.isEmpty() ? NullText() : QVariant(text);
}

QString JsonText(const QJsonArray& array) {
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonArray JsonArrayOf(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).array();
}

// Texts of the client library and the server that say the server was not reached or the
// connection went away; anything else (a refused login, a missing database, a missing
// privilege) is the server's answer.
bool IsConnectionFailure(const QString& text) {
  static const char* const patterns[] = {"Connection refused",
                                         "timeout expired",
                                         "No route to host",
                                         "Network is unreachable",
                                         "Host is unreachable",
                                         "could not translate host name",
                                         "Connection timed out",
                                         "No such file or directory",
                                         "server closed the connection",
                                         "no connection to the server",
                                         "terminating connection",
                                         "could not receive data",
                                         "could not send data",
                                         "connection to server was lost",
                                         "the database system is starting up",
                                         "the database system is shutting down",
                                         "the database system is in recovery mode",
                                         "Connection reset by peer",
                                         "Broken pipe",
                                         "connection not open",
                                         "Temporary failure in name resolution"};
  for (const char* p : patterns) {
    if (text.contains(QLatin1String(p), Qt::CaseInsensitive)) return true;
  }
  return false;
}

QString FirstLine(const QString& text) {
  const QString t = text.trimmed();
  const qsizetype nl = t.indexOf(QLatin1Char('\n'));
  return (nl < 0 ? t : t.left(nl)).trimmed();
}

// The server's own words where there are some, else the driver's, without the severity
// word the server puts in front.
QString ErrorText(const QSqlError& e) {
  QString text = FirstLine(e.databaseText());
  if (text.isEmpty()) text = FirstLine(e.driverText());
  for (const char* severity : {"FATAL:  ", "ERROR:  "})
    text.replace(QLatin1String(severity), QString());
  return text;
}

std::optional<uint64_t> ValueFromKey(const QString& key) {
  bool ok = false;
  const qulonglong v = key.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<uint64_t>(v);
}

QString ListDigest(const std::vector<uint64_t>& values) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (uint64_t v : values) hash.addData(SerialValueKey(v).toLatin1());
  return QString::fromLatin1(hash.result().toHex());
}

QString Now() {
  return JournalTime(QDateTime::currentDateTimeUtc());
}

}  // namespace

QString SerialValueKey(uint64_t value) {
  return QStringLiteral("%1").arg(static_cast<qulonglong>(value), 20, 10, QLatin1Char('0'));
}

JournalStore::JournalStore(Dialect dialect, QString connection, QString display)
    : dialect_(dialect), connection_(std::move(connection)), display_(std::move(display)) {}

JournalStore::~JournalStore() {
  {
    QSqlDatabase db = Db();
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

QSqlDatabase JournalStore::Db() const {
  return QSqlDatabase::database(connection_, false);
}

JournalStore::Opened JournalStore::OpenSqlite(const QString& path, const JournalOptions& options) {
  Opened result;
  const QFileInfo info(path);
  if (info.isDir()) {
    result.Error = QStringLiteral("journal %1: a folder, not a database file").arg(path);
    return result;
  }
  if (!QDir().mkpath(info.absolutePath())) {
    result.Error = QStringLiteral("journal %1: its folder cannot be made").arg(path);
    return result;
  }
  const QString name =
      QStringLiteral("burnix-journal-") + QUuid::createUuid().toString(QUuid::Id128);
  std::unique_ptr<JournalStore> store(new JournalStore(Dialect::Sqlite, name, path));
  store->busyTimeoutMs_ = options.BusyTimeoutMs;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
      result.Error = QStringLiteral(
                         "journal %1: Qt's SQLite driver is missing (install "
                         "libqt6sql6-sqlite)")
                         .arg(path);
      return result;
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.BusyTimeoutMs));
    if (!db.open()) {
      result.Error = store->Describe(db.lastError(), QStringLiteral("opening"));
      return result;
    }
    QSqlQuery q(db);
    // Write-ahead logging: readers never wait for the writer, and a killed writer leaves
    // the last committed state. Every commit reaches the disk before it counts.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
      if (!q.exec(QString::fromLatin1(pragma))) {
        result.Error = store->Describe(q.lastError(), QStringLiteral("opening"));
        return result;
      }
    }
  }
  if (!store->PrepareSchema(&result.Error)) return result;
  result.Store = std::move(store);
  return result;
}

JournalStore::Opened JournalStore::OpenPostgres(const PostgresAddress& address,
                                                const JournalOptions& options) {
  Opened result;
  const QString url = PostgresUrl(address);
  const QString name =
      QStringLiteral("burnix-journal-") + QUuid::createUuid().toString(QUuid::Id128);
  std::unique_ptr<JournalStore> store(new JournalStore(Dialect::Postgres, name, url));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
      result.Error = QStringLiteral(
                         "journal %1: Qt's PostgreSQL driver is missing (install "
                         "libqt6sql6-psql)")
                         .arg(url);
      return result;
    }
    if (!address.Host.isEmpty()) db.setHostName(address.Host);
    if (address.Port > 0) db.setPort(address.Port);
    db.setDatabaseName(address.Database);
    if (!address.User.isEmpty()) db.setUserName(address.User);
    // No password is ever set: the client library reads ~/.pgpass or PGPASSWORD.
    QStringList connect{QStringLiteral("connect_timeout=%1")
                            .arg(address.ConnectTimeout > 0 ? address.ConnectTimeout
                                                            : options.ConnectTimeoutSeconds),
                        QStringLiteral("application_name=burnix")};
    if (!address.SslMode.isEmpty()) connect << QStringLiteral("sslmode=") + address.SslMode;
    if (!address.SslRootCert.isEmpty()) {
      connect << QStringLiteral("sslrootcert='%1'").arg(address.SslRootCert);
    }
    db.setConnectOptions(connect.join(QLatin1Char(';')));
    if (!db.open()) {
      const QSqlError e = db.lastError();
      result.Unreachable =
          IsConnectionFailure(e.databaseText() + QLatin1Char(' ') + e.driverText());
      result.Error = store->Describe(e, QStringLiteral("connecting"));
      return result;
    }
  }
  if (!store->PrepareSchema(&result.Error)) {
    result.Unreachable = store->lostConnection_;
    return result;
  }
  result.Store = std::move(store);
  return result;
}

QString JournalStore::Describe(const QSqlError& e, const QString& doing) {
  QString what = ErrorText(e);
  if (dialect_ == Dialect::Sqlite) {
    const int code = e.nativeErrorCode().toInt() & 0xFF;
    switch (code) {
      case 5:  // SQLITE_BUSY
      case 6:  // SQLITE_LOCKED
        what = QStringLiteral("the database is locked by another program (waited %1 s)")
                   .arg(busyTimeoutMs_ / 1000.0);
        break;
      case 13:  // SQLITE_FULL
        what = QStringLiteral("the disk or the database is full");
        break;
      case 11:  // SQLITE_CORRUPT
      case 26:  // SQLITE_NOTADB
        what = QStringLiteral("the file is damaged or not a journal database (%1)").arg(what);
        break;
      case 8:  // SQLITE_READONLY
        what = QStringLiteral("the database cannot be written (read-only)");
        break;
      case 14:  // SQLITE_CANTOPEN
        what = QStringLiteral("the database file cannot be opened");
        break;
      default:
        break;
    }
    lostConnection_ = false;
  } else {
    lostConnection_ = IsConnectionFailure(e.databaseText() + QLatin1Char(' ') + e.driverText());
    if (lostConnection_) {
      what = QStringLiteral("the server cannot be reached (%1)").arg(what);
    } else if (what.contains(QLatin1String("no password supplied")) ||
               what.contains(QLatin1String("password authentication failed"))) {
      what += QStringLiteral(" (the password comes from ~/.pgpass, PGPASSFILE or PGPASSWORD)");
    }
  }
  return QStringLiteral("journal %1: %2: %3").arg(display_, doing, what);
}

bool JournalStore::Begin(QString* error) {
  QSqlDatabase db = Db();
  if (dialect_ == Dialect::Sqlite) {
    // The write lock at once: a transaction that reads first and writes later could find
    // the lock taken in between and fail without waiting.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
      if (error) *error = Describe(q.lastError(), QStringLiteral("starting a transaction"));
      return false;
    }
    return true;
  }
  if (!db.transaction()) {
    if (error) *error = Describe(db.lastError(), QStringLiteral("starting a transaction"));
    return false;
  }
  return true;
}

bool JournalStore::Commit(QString* error) {
  QSqlDatabase db = Db();
  if (dialect_ == Dialect::Sqlite) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
      if (error) *error = Describe(q.lastError(), QStringLiteral("committing"));
      Rollback();
      return false;
    }
    return true;
  }
  if (!db.commit()) {
    if (error) *error = Describe(db.lastError(), QStringLiteral("committing"));
    Rollback();
    return false;
  }
  return true;
}

void JournalStore::Rollback() {
  QSqlDatabase db = Db();
  if (dialect_ == Dialect::Sqlite) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
  } else {
    db.rollback();
  }
}

bool JournalStore::PrepareSchema(QString* error) {
  if (!Begin(error)) return false;
  QSqlQuery q(Db());
  auto fail = [&](const QString& doing) {
    if (error) *error = Describe(q.lastError(), doing);
    Rollback();
    return false;
  };
  const QString doing = QStringLiteral("preparing the journal's tables");
  if (dialect_ == Dialect::Postgres) {
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    q.addBindValue(kSchemaLockKey);
    if (!q.exec()) return fail(doing);
    if (!q.exec(QStringLiteral("SELECT to_regclass('journal_schema') IS NOT NULL")))
      return fail(doing);
  } else {
    if (!q.exec(QStringLiteral("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND "
                               "name = 'journal_schema'"))) {
      return fail(doing);
    }
  }
  const bool exists = q.next() && q.value(0).toBool();
  if (exists) {
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM journal_schema"))) return fail(doing);
    const int version = q.next() ? q.value(0).toInt() : 0;
    if (version > kJournalSchemaVersion) {
      Rollback();
      if (error) {
        *error = QStringLiteral(
                     "journal %1: its schema version %2 is newer than this program's "
                     "(%3); use a newer Burnix")
                     .arg(display_)
                     .arg(version)
                     .arg(kJournalSchemaVersion);
      }
      return false;
    }
    if (version < 1) {
      Rollback();
      if (error) *error = QStringLiteral("journal %1: its schema version is missing").arg(display_);
      return false;
    }
  } else {
    for (const char* statement : kSchema) {
      if (!q.exec(QString::fromLatin1(statement))) return fail(doing);
    }
    q.prepare(QStringLiteral("INSERT INTO journal_schema (version) VALUES (?)"));
    q.addBindValue(kJournalSchemaVersion);
    if (!q.exec()) return fail(doing);
  }
  q.finish();
  return Commit(error);
}

namespace {

void BindRecord(QSqlQuery& q, const RunRecord& r, bool unsent, const QString& destination) {
  q.addBindValue(r.RunId);
  q.addBindValue(JournalTime(r.Started));
  q.addBindValue(TextOrNull(JournalTime(r.Ended)));
  q.addBindValue(Text(r.Station));
  q.addBindValue(Text(r.Operator));
  q.addBindValue(Text(r.Version));
  q.addBindValue(Text(r.Operation));
  q.addBindValue(Text(r.Link));
  q.addBindValue(Text(r.Port));
  q.addBindValue(Text(r.Adapter));
  q.addBindValue(Text(r.Mcu));
  q.addBindValue(TextOrNull(r.Part));
  q.addBindValue(TextOrNull(r.Serial));
  q.addBindValue(TextOrNull(r.SerialPool));
  q.addBindValue(r.SerialValue ? QVariant(SerialValueKey(*r.SerialValue)) : NullText());
  q.addBindValue(RunStatusWord(r.Status));
  q.addBindValue(r.ExitCode ? QVariant(*r.ExitCode) : QVariant(QMetaType::fromType<int>()));
  q.addBindValue(r.Seconds ? QVariant(*r.Seconds) : QVariant(QMetaType::fromType<double>()));
  q.addBindValue(JsonText(AreasToJson(r.Areas)));
  q.addBindValue(JsonText(StepsToJson(r.Steps)));
  q.addBindValue(JsonText(MismatchesToJson(r.Mismatches)));
  q.addBindValue(unsent ? 1 : 0);
  q.addBindValue(TextOrNull(destination));
}

QString Placeholders(qsizetype n) {
  QStringList marks;
  for (qsizetype i = 0; i < n; ++i) marks << QStringLiteral("?");
  return marks.join(QStringLiteral(", "));
}

RunRecord RecordFromRow(const QSqlQuery& q) {
  RunRecord r;
  r.RunId = q.value(0).toString();
  r.Started = JournalTimeFromText(q.value(1).toString());
  r.Ended = JournalTimeFromText(q.value(2).toString());
  r.Station = q.value(3).toString();
  r.Operator = q.value(4).toString();
  r.Version = q.value(5).toString();
  r.Operation = q.value(6).toString();
  r.Link = q.value(7).toString();
  r.Port = q.value(8).toString();
  r.Adapter = q.value(9).toString();
  r.Mcu = q.value(10).toString();
  r.Part = q.value(11).toString();
  r.Serial = q.value(12).toString();
  r.SerialPool = q.value(13).toString();
  if (!q.value(14).isNull()) r.SerialValue = ValueFromKey(q.value(14).toString());
  r.Status = RunStatusFromWord(q.value(15).toString()).value_or(RunStatus::Running);
  if (!q.value(16).isNull()) r.ExitCode = q.value(16).toInt();
  if (!q.value(17).isNull()) r.Seconds = q.value(17).toDouble();
  r.Areas = AreasFromJson(JsonArrayOf(q.value(18).toString()));
  r.Steps = StepsFromJson(JsonArrayOf(q.value(19).toString()));
  r.Mismatches = MismatchesFromJson(JsonArrayOf(q.value(20).toString()));
  return r;
}

}  // namespace

bool JournalStore::InsertRunning(const RunRecord& record, bool unsent, const QString& destination,
                                 QString* error) {
  if (!Begin(error)) return false;
  QSqlQuery q(Db());
  q.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2)")
                .arg(RunColumns().join(QStringLiteral(", ")), Placeholders(RunColumns().size())));
  RunRecord running = record;
  running.Status = RunStatus::Running;
  BindRecord(q, running, unsent, destination);
  if (!q.exec()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("writing the run's record"));
    Rollback();
    return false;
  }
  q.finish();
  return Commit(error);
}

bool JournalStore::Settle(const RunRecord& r, QString* error) {
  if (!r.SerialValue || r.SerialPool.isEmpty() || r.Status == RunStatus::Running) return true;
  QSqlQuery q(Db());
  if (r.Status == RunStatus::Passed) {
    q.prepare(
        QStringLiteral("UPDATE serial_numbers SET state = 'used', changed = ? "
                       "WHERE pool = ? AND value = ? AND state = 'taken' AND run_id = ?"));
  } else {
    q.prepare(QStringLiteral(
        "UPDATE serial_numbers SET state = 'free', run_id = NULL, station = NULL, changed = ? "
        "WHERE pool = ? AND value = ? AND state = 'taken' AND run_id = ?"));
  }
  q.addBindValue(Now());
  q.addBindValue(r.SerialPool);
  q.addBindValue(SerialValueKey(*r.SerialValue));
  q.addBindValue(r.RunId);
  if (!q.exec()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("settling the serial number"));
    return false;
  }
  return true;
}

bool JournalStore::Complete(const std::vector<RunRecord>& records, bool unsent,
                            const QString& destination, bool settlePool, QString* error) {
  if (!Begin(error)) return false;
  QStringList updates;
  for (const QString& column : RunColumns()) {
    if (column != QLatin1String("run_id"))
      updates << column + QStringLiteral(" = excluded.") + column;
  }
  // A record still running takes the completed fields; a completed record stays as it is,
  // so a record sent twice is never doubled nor changed.
  const QString sql =
      QStringLiteral(
          "INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (run_id) DO UPDATE SET %3 "
          "WHERE runs.status = 'running'")
          .arg(RunColumns().join(QStringLiteral(", ")), Placeholders(RunColumns().size()),
               updates.join(QStringLiteral(", ")));
  {
    QSqlQuery q(Db());
    if (!q.prepare(sql)) {
      if (error) *error = Describe(q.lastError(), QStringLiteral("completing the run's record"));
      Rollback();
      return false;
    }
    for (const RunRecord& record : records) {
      BindRecord(q, record, unsent, destination);
      if (!q.exec()) {
        if (error) *error = Describe(q.lastError(), QStringLiteral("completing the run's record"));
        q.finish();
        Rollback();
        return false;
      }
      if (settlePool && !Settle(record, error)) {
        q.finish();
        Rollback();
        return false;
      }
    }
  }
  return Commit(error);
}

std::optional<std::vector<RunRecord>> JournalStore::Unsent(const QString& destination,
                                                           QString* error) {
  QSqlQuery q(Db());
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE unsent = 1 AND destination = ? AND status <> "
                           "'running' ORDER BY started, run_id")
                .arg(RunColumns().join(QStringLiteral(", "))));
  q.addBindValue(destination);
  if (!q.exec()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("reading the records to send"));
    return std::nullopt;
  }
  std::vector<RunRecord> records;
  while (q.next()) records.push_back(RecordFromRow(q));
  return records;
}

bool JournalStore::MarkSent(const QStringList& runIds, QString* error) {
  if (!Begin(error)) return false;
  for (const QString& id : runIds) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("UPDATE runs SET unsent = 0 WHERE run_id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
      if (error) *error = Describe(q.lastError(), QStringLiteral("marking records as sent"));
      q.finish();
      Rollback();
      return false;
    }
  }
  return Commit(error);
}

int JournalStore::UnsentCount(QString* error) {
  QSqlQuery q(Db());
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM runs WHERE unsent = 1")) || !q.next()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("counting unsent records"));
    return -1;
  }
  return q.value(0).toInt();
}

std::optional<std::vector<RunRecord>> JournalStore::Query(const JournalQuery& query,
                                                          QString* error) {
  // The conditions are fixed texts; only their values are bound.
  QStringList where;
  QVariantList values;
  if (query.Since) {
    where << QStringLiteral("started >= ?");
    values << JournalTime(*query.Since);
  }
  if (!query.Serial.isEmpty()) {
    where << QStringLiteral("serial = ?");
    values << query.Serial;
  }
  if (!query.Station.isEmpty()) {
    where << QStringLiteral("station = ?");
    values << query.Station;
  }
  if (query.FailedOnly) where << QStringLiteral("status <> 'passed'");
  QString sql = QStringLiteral("SELECT %1 FROM runs").arg(RunColumns().join(QStringLiteral(", ")));
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  sql += QStringLiteral(" ORDER BY started, run_id");
  if (query.Limit > 0) {
    sql += QStringLiteral(" LIMIT ?");
    values << query.Limit;
  }
  QSqlQuery q(Db());
  q.setForwardOnly(true);
  q.prepare(sql);
  for (const QVariant& v : values) q.addBindValue(v);
  if (!q.exec()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("reading the journal"));
    return std::nullopt;
  }
  std::vector<RunRecord> records;
  while (q.next()) records.push_back(RecordFromRow(q));
  return records;
}

std::optional<uint64_t> JournalStore::TakeSerial(const SerialRule& rule, const QString& runId,
                                                 const QString& station, QString* error) {
  const QString doing = QStringLiteral("taking a number from serial pool \"%1\"").arg(rule.Pool);
  const QString kind = rule.FromList ? QStringLiteral("list") : QStringLiteral("counter");
  const QString digest = rule.FromList ? ListDigest(rule.ListValues) : QString();
  if (!Begin(error)) return std::nullopt;
  QSqlQuery q(Db());
  auto fail = [&]() -> std::optional<uint64_t> {
    if (error) *error = Describe(q.lastError(), doing);
    q.finish();
    Rollback();
    return std::nullopt;
  };
  auto refuse = [&](const QString& why) -> std::optional<uint64_t> {
    if (error)
      *error = QStringLiteral("serial pool \"%1\" in journal %2: %3").arg(rule.Pool, display_, why);
    q.finish();
    Rollback();
    return std::nullopt;
  };

  // The pool's row, made on first use; then locked (on SQLite the write lock of the
  // transaction already keeps every other taker out).
  q.prepare(QStringLiteral(
      "INSERT INTO serial_pools (name, kind, start_value, step_value, last_value, issued_last, "
      "list_sha256, created) VALUES (?, ?, ?, ?, ?, NULL, NULL, ?) ON CONFLICT (name) DO NOTHING"));
  q.addBindValue(rule.Pool);
  q.addBindValue(kind);
  q.addBindValue(rule.FromList ? NullText() : QVariant(SerialValueKey(rule.Start)));
  q.addBindValue(rule.FromList ? NullText() : QVariant(SerialValueKey(rule.Step)));
  q.addBindValue(rule.FromList ? NullText() : QVariant(SerialValueKey(rule.EffectiveLast())));
  q.addBindValue(Now());
  if (!q.exec()) return fail();
  QString select = QStringLiteral(
      "SELECT kind, start_value, step_value, last_value, issued_last, list_sha256 FROM "
      "serial_pools "
      "WHERE name = ?");
  if (dialect_ == Dialect::Postgres) select += QStringLiteral(" FOR UPDATE");
  q.prepare(select);
  q.addBindValue(rule.Pool);
  if (!q.exec() || !q.next()) return fail();
  const QString poolKind = q.value(0).toString();
  const std::optional<uint64_t> start = ValueFromKey(q.value(1).toString());
  const std::optional<uint64_t> step = ValueFromKey(q.value(2).toString());
  const std::optional<uint64_t> last = ValueFromKey(q.value(3).toString());
  // The counter's last number handed out, if any.
  const bool issuedAny = !q.value(4).isNull();
  const uint64_t issuedLast =
      issuedAny ? ValueFromKey(q.value(4).toString()).value_or(UINT64_MAX) : 0;
  const QString poolDigest = q.value(5).toString();
  q.finish();

  if (poolKind != kind) {
    return refuse(QStringLiteral("the pool hands out numbers from a %1, this rule asks for a %2")
                      .arg(poolKind, kind));
  }
  if (!rule.FromList) {
    if (start != rule.Start || step != rule.Step) {
      return refuse(QStringLiteral("the pool counts from %1 in steps of %2, this rule from %3 in "
                                   "steps of %4; give the rule its own pool name")
                        .arg(start ? QString::number(*start) : QStringLiteral("?"),
                             step ? QString::number(*step) : QStringLiteral("?"),
                             QString::number(rule.Start), QString::number(rule.Step)));
    }
    if (last != rule.EffectiveLast()) {
      // The rule's last number moves the end of the counter.
      q.prepare(QStringLiteral("UPDATE serial_pools SET last_value = ? WHERE name = ?"));
      q.addBindValue(SerialValueKey(rule.EffectiveLast()));
      q.addBindValue(rule.Pool);
      if (!q.exec()) return fail();
    }
  } else if (poolDigest != digest) {
    // The list's numbers join the pool; numbers already there keep their state.
    q.prepare(QStringLiteral(
        "INSERT INTO serial_numbers (pool, value, position, state, run_id, station, changed) "
        "VALUES (?, ?, ?, 'free', NULL, NULL, ?) ON CONFLICT (pool, value) DO NOTHING"));
    const QString now = Now();
    for (size_t i = 0; i < rule.ListValues.size(); ++i) {
      q.addBindValue(rule.Pool);
      q.addBindValue(SerialValueKey(rule.ListValues[i]));
      q.addBindValue(static_cast<qint64>(i + 1));
      q.addBindValue(now);
      if (!q.exec()) return fail();
    }
    q.prepare(QStringLiteral("UPDATE serial_pools SET list_sha256 = ? WHERE name = ?"));
    q.addBindValue(digest);
    q.addBindValue(rule.Pool);
    if (!q.exec()) return fail();
  }

  // A number given back comes first, the lowest one.
  q.prepare(
      QStringLiteral("SELECT value FROM serial_numbers WHERE pool = ? AND state = 'free' "
                     "ORDER BY position, value LIMIT 1"));
  q.addBindValue(rule.Pool);
  if (!q.exec()) return fail();
  std::optional<uint64_t> value;
  if (q.next()) {
    value = ValueFromKey(q.value(0).toString());
    q.finish();
    if (!value) return refuse(QStringLiteral("a stored number is damaged"));
    q.prepare(
        QStringLiteral("UPDATE serial_numbers SET state = 'taken', run_id = ?, station = ?, "
                       "changed = ? WHERE pool = ? AND value = ?"));
    q.addBindValue(runId);
    q.addBindValue(station);
    q.addBindValue(Now());
    q.addBindValue(rule.Pool);
    q.addBindValue(SerialValueKey(*value));
    if (!q.exec()) return fail();
  } else if (!rule.FromList) {
    q.finish();
    // The counter's next number, if it has one left.
    const uint64_t end = rule.EffectiveLast();
    if (!issuedAny) {
      value = rule.Start;
    } else if (issuedLast <= end && end - issuedLast >= rule.Step) {
      value = issuedLast + rule.Step;
    }
    if (value) {
      q.prepare(QStringLiteral(
          "INSERT INTO serial_numbers (pool, value, position, state, run_id, station, changed) "
          "VALUES (?, ?, 0, 'taken', ?, ?, ?)"));
      q.addBindValue(rule.Pool);
      q.addBindValue(SerialValueKey(*value));
      q.addBindValue(runId);
      q.addBindValue(station);
      q.addBindValue(Now());
      if (!q.exec()) return fail();
      q.prepare(QStringLiteral("UPDATE serial_pools SET issued_last = ? WHERE name = ?"));
      q.addBindValue(SerialValueKey(*value));
      q.addBindValue(rule.Pool);
      if (!q.exec()) return fail();
    }
  } else {
    q.finish();
  }

  if (!value) {
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM serial_numbers WHERE pool = ? AND state = 'taken'"));
    q.addBindValue(rule.Pool);
    if (!q.exec() || !q.next()) return fail();
    const qint64 held = q.value(0).toLongLong();
    QString why = rule.FromList
                      ? QStringLiteral("used up: every number of its list has been handed out")
                      : QStringLiteral(
                            "used up: every number from %1 to %2 in steps of %3 has been "
                            "handed out")
                            .arg(QString::number(rule.Start), QString::number(rule.EffectiveLast()),
                                 QString::number(rule.Step));
    if (held > 0) why += QStringLiteral(" (%1 held by runs that did not finish)").arg(held);
    return refuse(why);
  }
  q.finish();
  if (!Commit(error)) return std::nullopt;
  return value;
}

bool JournalStore::GiveBackSerial(const QString& pool, uint64_t value, const QString& runId,
                                  QString* error) {
  QSqlQuery q(Db());
  q.prepare(QStringLiteral(
      "UPDATE serial_numbers SET state = 'free', run_id = NULL, station = NULL, changed = ? "
      "WHERE pool = ? AND value = ? AND state = 'taken' AND run_id = ?"));
  q.addBindValue(Now());
  q.addBindValue(pool);
  q.addBindValue(SerialValueKey(value));
  q.addBindValue(runId);
  if (!q.exec()) {
    if (error) *error = Describe(q.lastError(), QStringLiteral("giving back a serial number"));
    return false;
  }
  return true;
}

}  // namespace burnix
