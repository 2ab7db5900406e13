// Journal append per run (Begin and Finish, each its own transaction) on an SQLite file and
// on a local PostgreSQL server started for the benchmark, the number taken from a serial
// pool, and a query by serial number over 100,000 records.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "journal/Journal.h"
#include "journal/testing/PgServer.h"

namespace {

using namespace burnix;

// Also the bound for the random serials in QueryBySerial, so every number asked for has been
// filled in.
constexpr int kRecords = 100000;

// Points to the server object local to main and stays null when that could not start, so each
// PostgreSQL benchmark tests it before use.
testing::PgServer* g_server = nullptr;
// The large journals, filled once and kept for every run of their query benchmark.
std::unique_ptr<QTemporaryDir> g_bigDir;
std::unique_ptr<Journal> g_bigSqlite;
std::unique_ptr<Journal> g_bigPostgres;

// Builds a record with two areas. With Running it is left as a run that has only begun; any other
// status also fills in the end, the exit code and eight steps. Ended lies 4200 ms after Started,
// in line with the 4.2 in Seconds.
RunRecord Record(RunStatus status, const QString& serial) {
  RunRecord r = NewRunRecord();
  r.Operator = QStringLiteral("bench");
  r.Version = QStringLiteral("4.53");
  r.Operation = QStringLiteral("auto");
  r.Link = QStringLiteral("USB");
  r.Port = QStringLiteral("USB");
  r.Adapter = QStringLiteral("usb");
  r.Mcu = QStringLiteral("RV310");
  r.Part = QStringLiteral("EMBEDDED");
  r.Serial = serial;
  r.Areas = {{QStringLiteral("PRG"), QStringLiteral("/srv/line/images/main.hex"),
              QString(64, QLatin1Char('a')), 0x1234, 0x5678, 0x7FFF},
             {QStringLiteral("USR"), QStringLiteral("/srv/line/images/user.bin"),
              QString(64, QLatin1Char('b')), 0x0FF0, 0x1111, 0x1FFF}};
  if (status != RunStatus::Running) {
    r.Status = status;
    r.Ended = r.Started.addMSecs(4200);
    r.Seconds = 4.2;
    r.ExitCode = 0;
    const char* const steps[] = {"Checking adapter", "Checking target", "Erasing prg area",
                                 "Programming prg",  "Verifying prg",   "Erasing usr area",
                                 "Programming usr",  "Verifying usr"};
    for (const char* s : steps) {
      r.Steps.push_back({QString(), QString::fromLatin1(s), QStringLiteral("OK."), true, {}});
    }
  }
  return r;
}

// Turns a setting into an open journal, or prints the reason to stderr and returns null. The
// SQLite benchmarks pass the same path twice; the PostgreSQL ones pass a server URL and a separate
// local file.
std::unique_ptr<Journal> OpenJournal(const QString& setting, const QString& local) {
  QString error;
  std::optional<JournalTarget> target = ParseJournalSetting(setting, &error);
  if (!target) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return nullptr;
  }
  target->LocalPath = local;
  std::unique_ptr<Journal> j = Journal::Open(*target, &error);
  if (!j) std::fprintf(stderr, "%s\n", qPrintable(error));
  return j;
}

// One run's records: written at its start and completed at its end.
void Append(benchmark::State& state, Journal& journal) {
  // Both records are built inside the loop, so the time covers their construction as well as the
  // two journal calls.
  for (auto _ : state) {
    const RunRecord begun = Record(RunStatus::Running, QString());
    QString error;
    if (!journal.Begin(begun, &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    RunRecord done = Record(RunStatus::Passed, QString());
    // The finished record is made afresh, so it takes over the id and start of the begun one;
    // otherwise Finish would be given a different run.
    done.RunId = begun.RunId;
    done.Started = begun.Started;
    const Journal::Finished f = journal.Finish(done);
    if (!f.Saved) {
      state.SkipWithError(qPrintable(f.Message));
      return;
    }
  }
}

void BM_AppendSqlite(benchmark::State& state) {
  // Declared before the journal, so it is destroyed after it: the database is closed before its
  // directory is removed.
  QTemporaryDir dir;
  std::unique_ptr<Journal> j = OpenJournal(dir.filePath(QStringLiteral("journal.sqlite")),
                                           dir.filePath(QStringLiteral("journal.sqlite")));
  if (!j) return state.SkipWithError("journal");
  Append(state, *j);
}
BENCHMARK(BM_AppendSqlite)->Unit(benchmark::kMillisecond);

void BM_AppendPostgres(benchmark::State& state) {
  QTemporaryDir dir;
  // The library may call this function several times with growing iteration counts. The counter
  // gives each call a new, empty database: append1, append2 and so on.
  static int database = 0;
  const QString name = QStringLiteral("append%1").arg(++database);
  QString error;
  if (!g_server || !g_server->CreateDatabase(name, &error)) return state.SkipWithError("server");
  std::unique_ptr<Journal> j =
      OpenJournal(g_server->Url(name), dir.filePath(QStringLiteral("local.sqlite")));
  if (!j) return state.SkipWithError("journal");
  Append(state, *j);
}
BENCHMARK(BM_AppendPostgres)->Unit(benchmark::kMillisecond);

// The number taken from a counter pool for each board.
void TakeSerials(benchmark::State& state, Journal& journal) {
  // The rule is set up once, outside the timed loop. Every pass then draws from the same pool,
  // with a new run id each time so that it counts as another board.
  SerialRule rule;
  ParseSerialPlace(QStringLiteral("usr:0x10:le4"), rule, nullptr);
  rule.Start = 1;
  rule.Pool = QStringLiteral("bench");
  for (auto _ : state) {
    QString error;
    if (!journal.TakeSerial(rule, NewRunId(), QStringLiteral("bench"), &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
  }
}

void BM_TakeSerialSqlite(benchmark::State& state) {
  QTemporaryDir dir;
  std::unique_ptr<Journal> j = OpenJournal(dir.filePath(QStringLiteral("journal.sqlite")),
                                           dir.filePath(QStringLiteral("journal.sqlite")));
  if (!j) return state.SkipWithError("journal");
  TakeSerials(state, *j);
}
BENCHMARK(BM_TakeSerialSqlite)->Unit(benchmark::kMillisecond);

void BM_TakeSerialPostgres(benchmark::State& state) {
  QTemporaryDir dir;
  static int database = 0;
  // A prefix of its own keeps these names apart from the append databases on the same server.
  const QString name = QStringLiteral("take%1").arg(++database);
  QString error;
  if (!g_server || !g_server->CreateDatabase(name, &error)) return state.SkipWithError("server");
  std::unique_ptr<Journal> j =
      OpenJournal(g_server->Url(name), dir.filePath(QStringLiteral("local.sqlite")));
  if (!j) return state.SkipWithError("journal");
  TakeSerials(state, *j);
}
BENCHMARK(BM_TakeSerialPostgres)->Unit(benchmark::kMillisecond);

// 100,000 completed records with distinct serial numbers, written in batches.
bool Fill(JournalStore& store) {
  std::vector<RunRecord> batch;
  for (int i = 0; i < kRecords; ++i) {
    batch.push_back(
        Record(RunStatus::Passed, QStringLiteral("SN%1").arg(i, 8, 10, QLatin1Char('0'))));
    // 100,000 records make 20 batches of 5000. The second condition writes the remainder should
    // kRecords stop being a multiple of 5000.
    if (batch.size() == 5000 || i + 1 == kRecords) {
      QString error;
      if (!store.Complete(batch, false, QString(), false, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
      }
      batch.clear();
    }
  }
  return true;
}

void QueryBySerial(benchmark::State& state, Journal& journal) {
  // A fixed seed makes each call, and so both back-ends, ask for the same series of serial
  // numbers.
  QRandomGenerator rng(2024);
  for (auto _ : state) {
    JournalQuery q;
    // Must be formatted just as in Fill, padded with zeros to eight digits: 42 becomes SN00000042.
    q.Serial = QStringLiteral("SN%1").arg(rng.bounded(kRecords), 8, 10, QLatin1Char('0'));
    QString error;
    const std::optional<std::vector<RunRecord>> found = journal.Query(q, &error);
    // The serial numbers are distinct, so anything but one record means that the fill or the query
    // went wrong.
    if (!found || found->size() != 1) {
      state.SkipWithError("query");
      return;
    }
  }
}

void BM_QueryBySerialSqlite(benchmark::State& state) {
  // A reference to the global, so the journal opened and filled here is still there when the
  // library calls again. Filling happens before the timed loop.
  std::unique_ptr<Journal>& j = g_bigSqlite;
  if (!j) {
    const QString file = g_bigDir->filePath(QStringLiteral("big.sqlite"));
    j = OpenJournal(file, file);
    if (!j || !Fill(j->LocalStore())) return state.SkipWithError("fill");
  }
  QueryBySerial(state, *j);
}
BENCHMARK(BM_QueryBySerialSqlite)->Unit(benchmark::kMillisecond);

void BM_QueryBySerialPostgres(benchmark::State& state) {
  std::unique_ptr<Journal>& j = g_bigPostgres;
  if (!j) {
    QString error;
    if (!g_server || !g_server->CreateDatabase(QStringLiteral("big"), &error)) {
      return state.SkipWithError("server");
    }
    j = OpenJournal(g_server->Url(QStringLiteral("big")),
                    g_bigDir->filePath(QStringLiteral("local.sqlite")));
    // The records go straight into the shared store on the server, not into the local SQLite file.
    if (!j || !j->SharedStore() || !Fill(*j->SharedStore())) return state.SkipWithError("fill");
    // Refreshes the planner's statistics after the bulk load, so that the query plan is chosen for
    // the full table.
    g_server->Psql(QStringLiteral("big"), QStringLiteral("ANALYZE runs"), nullptr, nullptr);
  }
  QueryBySerial(state, *j);
}
BENCHMARK(BM_QueryBySerialPostgres)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  g_bigDir = std::make_unique<QTemporaryDir>();
  burnix::testing::PgServer server;
  QString error;
  burnix::testing::PgServerOptions durable;
  durable.Durable = true;
  // Without a server the run goes on: the SQLite benchmarks work as usual and the PostgreSQL ones
  // report an error.
  if (server.Start(&error, durable)) {
    g_server = &server;
    // The PostgreSQL client library reads this variable when it connects, so it has to be set
    // before the benchmarks run.
    qputenv("PGPASSWORD", server.Password().toLatin1());
  } else {
    std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(error));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // As globals the journals would outlive main. They are closed here while the server, a local of
  // main, still runs, and before the directory with their files is removed.
  g_bigSqlite.reset();
  g_bigPostgres.reset();
  g_bigDir.reset();
  return 0;
}
