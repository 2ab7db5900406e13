// The journal in an SQLite file: records at start and end, queries, serial pools, and a
// file that is locked, full, damaged or newer than this program, or a writer killed on the
// way.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "JournalChildren.h"
#include "journal/Journal.h"

namespace burnix {
namespace {

using testing::ChildSerialRule;
using testing::FullRecord;

class SqliteJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("line/journal.sqlite");
    target_.LocalPath = path_;
  }

  std::unique_ptr<Journal> Open(const JournalOptions& options = {}) {
    QString error;
    std::unique_ptr<Journal> j = Journal::Open(target_, &error, options);
    EXPECT_TRUE(j) << error.toStdString();
    return j;
  }

  std::vector<RunRecord> All(Journal& j, JournalQuery q = {}) {
    QString error;
    const std::optional<std::vector<RunRecord>> records = j.Query(q, &error);
    EXPECT_TRUE(records) << error.toStdString();
    return records.value_or(std::vector<RunRecord>{});
  }

  // One run from start to end.
  RunRecord Run(Journal& j, RunStatus status, const QString& serial = QString(),
                const QString& station = "bench-1") {
    RunRecord begun = FullRecord(RunStatus::Running);
    begun.Station = station;
    begun.Serial = serial;
    QString error;
    EXPECT_EQ(j.Begin(begun, &error), Journal::Placement::Local) << error.toStdString();
    RunRecord done = FullRecord(status);
    done.RunId = begun.RunId;
    done.Started = begun.Started;
    done.Station = station;
    done.Serial = serial;
    const Journal::Finished f = j.Finish(done);
    EXPECT_TRUE(f.Saved) << f.Message.toStdString();
    EXPECT_FALSE(f.KeptLocally);
    EXPECT_TRUE(f.Message.isEmpty());
    return done;
  }

  // A second connection to the file, as another program would have it.
  QSqlDatabase Raw(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path_);
    EXPECT_TRUE(db.open());
    return db;
  }

  QTemporaryDir dir_;
  QString path_;
  JournalTarget target_;
};

TEST_F(SqliteJournal, ARunIsWrittenAtItsStartAndCompletedAtItsEnd) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  EXPECT_TRUE(QFileInfo(path_).isFile());
  EXPECT_FALSE(j->IsShared());
  EXPECT_EQ(j->Display(), path_);

  RunRecord begun = FullRecord(RunStatus::Running);
  begun.Serial = "SN0001";
  QString error;
  ASSERT_EQ(j->Begin(begun, &error), Journal::Placement::Local) << error.toStdString();
  std::vector<RunRecord> records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], begun);
  EXPECT_EQ(RecordToJson(records[0])["status"].toString(), "unfinished");

  RunRecord done = FullRecord(RunStatus::Failed);
  done.RunId = begun.RunId;
  done.Started = begun.Started;
  done.Serial = begun.Serial;
  done.Mismatches = {{"PRG", 0x100, 0x1FF, 17}};
  done.Steps[2].Messages = {"Check data failure at addr 0x0100"};
  ASSERT_TRUE(j->Finish(done).Saved);
  records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], done);

  // A completed record is never changed again (a record sent twice stays as it was).
  RunRecord again = done;
  again.Status = RunStatus::Passed;
  again.ExitCode = 0;
  EXPECT_TRUE(j->Finish(again).Saved);
  EXPECT_EQ(All(*j)[0], done);

  // A record with only what a new one holds (no operator, no part, no link yet).
  const RunRecord bare = NewRunRecord();
  ASSERT_TRUE(j->Begin(bare, &error)) << error.toStdString();
  RunRecord bareDone = bare;
  bareDone.Status = RunStatus::Stopped;
  bareDone.Ended = bare.Started;
  EXPECT_TRUE(j->Finish(bareDone).Saved);
  EXPECT_EQ(All(*j).back(), bareDone);

  // A run id is written once.
  EXPECT_FALSE(j->Begin(begun, &error));
  EXPECT_TRUE(error.contains(path_)) << error.toStdString();
  EXPECT_EQ(All(*j).size(), 2u);
}

TEST_F(SqliteJournal, QueriesFilterBySinceSerialStationAndFailure) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  const RunRecord a = Run(*j, RunStatus::Passed, "100", "bench-1");
  const RunRecord b = Run(*j, RunStatus::Failed, "101", "bench-2");
  const RunRecord c = Run(*j, RunStatus::Stopped, "", "bench-1");
  const RunRecord d = Run(*j, RunStatus::Passed, "101", "bench-2");
  RunRecord running = FullRecord(RunStatus::Running);
  running.Station = "bench-3";
  QString error;
  ASSERT_TRUE(j->Begin(running, &error));

  auto query = [](auto change) {
    JournalQuery q;
    change(q);
    return q;
  };
  auto ids = [&](JournalQuery q) {
    QStringList out;
    for (const RunRecord& r : All(*j, q)) out << r.RunId;
    return out;
  };
  EXPECT_EQ(ids({}), (QStringList{a.RunId, b.RunId, c.RunId, d.RunId, running.RunId}));
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.Serial = "101"; })), (QStringList{b.RunId, d.RunId}));
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.Station = "bench-1"; })),
            (QStringList{a.RunId, c.RunId}));
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.FailedOnly = true; })),
            (QStringList{b.RunId, c.RunId, running.RunId}));
  EXPECT_EQ(ids(query([](JournalQuery& q) {
              q.Serial = "101";
              q.FailedOnly = true;
            })),
            (QStringList{b.RunId}));
  EXPECT_EQ(ids(query([&](JournalQuery& q) { q.Since = c.Started; })),
            (QStringList{c.RunId, d.RunId, running.RunId}));
  EXPECT_EQ(ids(query([&](JournalQuery& q) { q.Since = running.Started.addSecs(1); })),
            QStringList{});
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.Limit = 2; })), (QStringList{a.RunId, b.RunId}));
  // Values are data, never SQL.
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.Serial = "101' OR '1'='1"; })), QStringList{});
  EXPECT_EQ(ids(query([](JournalQuery& q) { q.Station = "x\"); DROP TABLE runs; --"; })),
            QStringList{});
  EXPECT_EQ(ids({}).size(), 5);

  const QJsonArray json =
      RecordsToJson(All(*j, query([](JournalQuery& q) { q.FailedOnly = true; })));
  QStringList statuses;
  for (const QJsonValue& v : json) statuses << v["status"].toString();
  EXPECT_EQ(statuses, (QStringList{"failed", "stopped", "unfinished"}));
}

TEST_F(SqliteJournal, AQueryBySerialUsesItsIndex) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  QSqlQuery q(QSqlDatabase::database(j->LocalStore().ConnectionName()));
  ASSERT_TRUE(
      q.prepare("EXPLAIN QUERY PLAN SELECT run_id FROM runs WHERE serial = ? ORDER BY started"));
  q.addBindValue("SN1");
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  QString plan;
  while (q.next()) plan += q.value(3).toString() + "\n";
  EXPECT_TRUE(plan.contains("USING INDEX runs_by_serial")) << plan.toStdString();
}

TEST_F(SqliteJournal, CounterPoolHandsOutEachNumberOnceAndTakesBackFailures) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  SerialRule rule = ChildSerialRule("line-a");
  rule.Start = 10;
  rule.Step = 5;
  rule.Last = 30;  // 10, 15, 20, 25, 30
  QString error;
  auto take = [&](const QString& run) { return j->TakeSerial(rule, run, "bench-1", &error); };
  // A run that takes a number and ends: the number settles with the record.
  auto runWith = [&](RunStatus status) -> std::optional<uint64_t> {
    RunRecord r = FullRecord(RunStatus::Running);
    const std::optional<uint64_t> v = take(r.RunId);
    if (!v) return std::nullopt;
    r.SerialPool = rule.Pool;
    r.SerialValue = *v;
    r.Serial = SerialText(rule, *v);
    EXPECT_TRUE(j->Begin(r, &error));
    RunRecord done = FullRecord(status);
    done.RunId = r.RunId;
    done.Started = r.Started;
    done.SerialPool = r.SerialPool;
    done.SerialValue = r.SerialValue;
    done.Serial = r.Serial;
    EXPECT_TRUE(j->Finish(done).Saved);
    return v;
  };
  EXPECT_EQ(runWith(RunStatus::Passed), 10u);
  EXPECT_EQ(runWith(RunStatus::Failed), 15u);   // given back
  EXPECT_EQ(runWith(RunStatus::Passed), 15u);   // to the next board
  EXPECT_EQ(runWith(RunStatus::Stopped), 20u);  // given back
  // Taken by a run that never finished: held, never handed out again.
  ASSERT_EQ(take("killed-run"), 20u);
  // Given back before the run's record was written (the image could not be patched).
  ASSERT_EQ(take("no-record"), 25u);
  EXPECT_TRUE(j->GiveBackSerial(rule, 25, "no-record", &error)) << error.toStdString();
  // Only the run that took a number can give it back.
  EXPECT_EQ(runWith(RunStatus::Passed), 25u);
  EXPECT_TRUE(j->GiveBackSerial(rule, 25, "someone-else", &error));
  EXPECT_EQ(runWith(RunStatus::Passed), 30u);
  EXPECT_FALSE(take("late"));
  EXPECT_TRUE(error.contains("serial pool \"line-a\"")) << error.toStdString();
  EXPECT_TRUE(error.contains("used up: every number from 10 to 30 in steps of 5"))
      << error.toStdString();
  EXPECT_TRUE(error.contains("1 held by runs that did not finish")) << error.toStdString();

  // A later last number extends the counter; another start or step is another pool.
  rule.Last = 40;
  EXPECT_EQ(take("extended"), 35u);
  SerialRule other = rule;
  other.Start = 11;
  EXPECT_FALSE(j->TakeSerial(other, "x", "bench-1", &error));
  EXPECT_TRUE(error.contains("give the rule its own pool name")) << error.toStdString();
  other = rule;
  other.FromList = true;
  other.ListValues = {1, 2};
  EXPECT_FALSE(j->TakeSerial(other, "x", "bench-1", &error));
  EXPECT_TRUE(error.contains("from a counter, this rule asks for a list")) << error.toStdString();
}

TEST_F(SqliteJournal, ListPoolHandsOutInListOrderAndGrowsWithTheList) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  SerialRule rule = ChildSerialRule("keys");
  rule.FromList = true;
  rule.ListValues = {900, 5, 70};
  QString error;
  EXPECT_EQ(j->TakeSerial(rule, "r1", "s", &error), 900u);
  EXPECT_EQ(j->TakeSerial(rule, "r2", "s", &error), 5u);
  EXPECT_TRUE(j->GiveBackSerial(rule, 900, "r1", &error));
  EXPECT_EQ(j->TakeSerial(rule, "r3", "s", &error), 900u);
  EXPECT_EQ(j->TakeSerial(rule, "r4", "s", &error), 70u);
  EXPECT_FALSE(j->TakeSerial(rule, "r5", "s", &error));
  EXPECT_TRUE(error.contains("every number of its list")) << error.toStdString();
  // A longer list adds its new numbers; those handed out stay handed out.
  rule.ListValues = {900, 5, 70, 71};
  EXPECT_EQ(j->TakeSerial(rule, "r6", "s", &error), 71u);
  EXPECT_FALSE(j->TakeSerial(rule, "r7", "s", &error));
}

TEST_F(SqliteJournal, AKilledWriterLeavesAnUnfinishedRecordAndKeepsItsNumber) {
  const QString setting = path_;
  {
    std::unique_ptr<Journal> j = Open();  // the file and the pool exist before the child
    ASSERT_TRUE(j);
  }
  std::unique_ptr<QProcess> child = testing::StartJournalChild({"begin-wait", setting, "line-k"});
  ASSERT_TRUE(child->waitForReadyRead(30000));
  const QStringList said = QString::fromUtf8(child->readLine()).trimmed().split(' ');
  ASSERT_EQ(said.value(0), "begun") << said.join(' ').toStdString();
  ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
  ASSERT_TRUE(child->waitForFinished(10000));
  EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);

  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  const std::vector<RunRecord> records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].RunId, said.value(1));
  EXPECT_EQ(records[0].Status, RunStatus::Running);
  EXPECT_EQ(RecordToJson(records[0])["status"].toString(), "unfinished");
  EXPECT_EQ(records[0].Serial, said.value(2));
  // The killed run's number is never handed out again.
  QString error;
  EXPECT_EQ(j->TakeSerial(ChildSerialRule("line-k"), "next", "s", &error), 2u)
      << error.toStdString();
}

TEST_F(SqliteJournal, AWriterKilledAtAnyMomentNeverLeavesAHalfPassedRecord) {
  std::unique_ptr<QProcess> child = testing::StartJournalChild({"loop", path_});
  // Let it write a few dozen runs, then kill it wherever it is.
  int passed = 0;
  while (passed < 40 && child->waitForReadyRead(30000)) {
    while (child->canReadLine()) {
      const QString line = QString::fromUtf8(child->readLine()).trimmed();
      ASSERT_TRUE(line.startsWith("passed")) << line.toStdString();
      ++passed;
    }
  }
  ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
  ASSERT_TRUE(child->waitForFinished(10000));
  ASSERT_GE(passed, 40);

  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  const std::vector<RunRecord> records = All(*j);
  ASSERT_GE(records.size(), 40u);
  int running = 0;
  for (const RunRecord& r : records) {
    if (r.Status == RunStatus::Running) {
      ++running;
      EXPECT_FALSE(r.Ended.isValid());
      EXPECT_TRUE(r.Steps.empty());
      EXPECT_FALSE(r.ExitCode);
    } else {
      EXPECT_EQ(r.Status, RunStatus::Passed);
      EXPECT_TRUE(r.Ended.isValid());
      EXPECT_EQ(r.Steps.size(), 3u);
      EXPECT_EQ(r.ExitCode, 0);
    }
  }
  EXPECT_LE(running, 1);
}

TEST_F(SqliteJournal, ALockedFileRefusesTheRunAndChangesNothing) {
  JournalOptions impatient;
  impatient.BusyTimeoutMs = 200;
  std::unique_ptr<Journal> j = Open(impatient);
  ASSERT_TRUE(j);
  const RunRecord kept = Run(*j, RunStatus::Passed);
  {
    QSqlDatabase other = Raw("locker");
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE")) << lock.lastError().text().toStdString();
    QString error;
    RunRecord r = FullRecord(RunStatus::Running);
    EXPECT_FALSE(j->Begin(r, &error));
    EXPECT_TRUE(error.contains(path_) && error.contains("locked by another program"))
        << error.toStdString();
    EXPECT_FALSE(j->TakeSerial(ChildSerialRule("p"), r.RunId, "s", &error));
    EXPECT_TRUE(error.contains("locked by another program")) << error.toStdString();
    // Opening waits for the lock as well, and gives up the same way.
    EXPECT_FALSE(Journal::Open(target_, &error, impatient));
    EXPECT_TRUE(error.contains("locked by another program")) << error.toStdString();
    ASSERT_TRUE(lock.exec("ROLLBACK"));
  }
  QSqlDatabase::removeDatabase("locker");
  const std::vector<RunRecord> records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], kept);
}

TEST_F(SqliteJournal, AFullFileRefusesTheRecordAndKeepsWhatItHolds) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  const RunRecord kept = Run(*j, RunStatus::Passed);
  {
    QSqlQuery q(QSqlDatabase::database(j->LocalStore().ConnectionName()));
    ASSERT_TRUE(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(q.exec("PRAGMA page_count") && q.next());
    const int pages = q.value(0).toInt();
    ASSERT_TRUE(q.exec(QString("PRAGMA max_page_count = %1").arg(pages)));
  }
  RunRecord big = FullRecord(RunStatus::Running);
  big.Areas[0].File = QString(200000, 'x');
  QString error;
  EXPECT_FALSE(j->Begin(big, &error));
  EXPECT_TRUE(error.contains("the disk or the database is full")) << error.toStdString();
  const std::vector<RunRecord> records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], kept);
}

TEST_F(SqliteJournal, ADamagedFileIsRefusedAndLeftAsItIs) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QByteArray garbage;
  for (int i = 0; i < 8192; ++i) garbage.append(static_cast<char>((i * 131 + 7) & 0xFF));
  {
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(garbage);
  }
  QString error;
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains(path_) && error.contains("damaged or not a journal database"))
      << error.toStdString();
  QFile f(path_);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), garbage);

  // A folder where the file should be.
  target_.LocalPath = dir_.filePath("line");
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains("a folder")) << error.toStdString();
}

TEST_F(SqliteJournal, AJournalOfANewerSchemaIsRefused) {
  { ASSERT_TRUE(Open()); }
  {
    QSqlDatabase db = Raw("newer");
    QSqlQuery q(db);
    ASSERT_TRUE(
        q.exec(QString("UPDATE journal_schema SET version = %1").arg(kJournalSchemaVersion + 1)));
  }
  QSqlDatabase::removeDatabase("newer");
  QString error;
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains(QString("schema version %1 is newer").arg(kJournalSchemaVersion + 1)))
      << error.toStdString();
}

TEST_F(SqliteJournal, TheDefaultJournalLivesInTheUsersDataFolder) {
  QString error;
  const std::optional<JournalTarget> target = ParseJournalSetting("", &error);
  ASSERT_TRUE(target);
  // The tests run with their own home folder; the file goes under its data folder.
  EXPECT_TRUE(target->LocalPath.startsWith(QDir::homePath()) ||
              target->LocalPath.startsWith(qEnvironmentVariable("XDG_DATA_HOME")))
      << target->LocalPath.toStdString();
  QFile::remove(target->LocalPath);
  std::unique_ptr<Journal> j = Journal::Open(*target, &error);
  ASSERT_TRUE(j) << error.toStdString();
  EXPECT_TRUE(QFileInfo(target->LocalPath).isFile());
  EXPECT_TRUE(target->LocalPath.endsWith("/Velmora/Burnix/journal.sqlite"));
}

}  // namespace
}  // namespace burnix
