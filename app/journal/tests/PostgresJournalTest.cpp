// The journal on a shared PostgreSQL server: a real server, started once for this program
// in a temporary folder, with a database per test. Passwords come as a station's would
// (PGPASSWORD, a password file); the server goes away and comes back; three stations take
// numbers from one pool at once; a writer is killed on the way.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "JournalChildren.h"
#include "journal/Journal.h"
#include "journal/testing/PgServer.h"

namespace burnix {
namespace {

using testing::ChildSerialRule;
using testing::FullRecord;
using testing::PgServer;

// The one server of this program.
class ServerEnvironment : public ::testing::Environment {
 public:
  // GoogleTest runs this once, before the first test. A failed start is not reported here: the
  // server is set back to null and the reason stays in error, so that the SetUp of each test can
  // fail with it.
  void SetUp() override {
    server = new PgServer;
    if (!server->Start(&error)) {
      delete server;
      server = nullptr;
    }
  }
  // Runs after the last test. Deleting null does nothing, so a failed start needs no case of its
  // own.
  void TearDown() override {
    delete server;
    server = nullptr;
  }
  static inline PgServer* server = nullptr;
  static inline QString error;
};
// The registration has to happen before main calls RUN_ALL_TESTS, so it is done while the
// program's globals are set up. GoogleTest owns the environment from then on and deletes it. A
// process started with --journal-child leaves main before RUN_ALL_TESTS and so starts no server of
// its own.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Gives each test a running server, a database named after the test, and a target whose local file
// lies in a temporary folder, away from the user's own journal.
class PostgresJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ServerEnvironment::server)
        << "the PostgreSQL test server does not start: " << ServerEnvironment::error.toStdString();
    server_ = ServerEnvironment::server;
    QString error;
    // A test that stops the server may end early on a failed assertion, so the server is brought
    // up again before the database is created.
    if (!server_->Restart(&error)) FAIL() << error.toStdString();
    ASSERT_TRUE(dir_.isValid());
    // PostgreSQL folds unquoted names to lower case, so a lower-case name means the same database
    // with or without quotes. It also cuts names at 63 bytes by default: with t_ in front, a test
    // name should stay within 61 characters.
    database_ = QString("t_%1").arg(
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
            .toLower());
    ASSERT_TRUE(server_->CreateDatabase(database_, &error)) << error.toStdString();
    // The PostgreSQL client library reads this variable when it connects, so the password need not
    // stand in the URL. A password file named by an earlier test is dropped for the same reason:
    // it would be a second source.
    qputenv("PGPASSWORD", server_->Password().toLatin1());
    qunsetenv("PGPASSFILE");
    target_ = Target(server_->Url(database_));
  }
  void TearDown() override { qunsetenv("PGPASSWORD"); }

  JournalTarget Target(const QString& url) {
    QString error;
    std::optional<JournalTarget> t = ParseJournalSetting(url, &error);
    EXPECT_TRUE(t) << error.toStdString();
    // The parser fills in the default path here. Without this line, records kept while the server
    // is away would go to the user's own journal.
    t->LocalPath = dir_.filePath("local/journal.sqlite");
    return *t;
  }

  // Makes a new Journal on the same target at each call, so a second call within a test stands for
  // another station or for a program started again. A failed open is recorded and returns null,
  // which callers assert on before use.
  std::unique_ptr<Journal> Open() {
    QString error;
    std::unique_ptr<Journal> j = Journal::Open(target_, &error);
    EXPECT_TRUE(j) << error.toStdString();
    return j;
  }

  // Reads from the shared server; records waiting in the local file are not among them. A failed
  // query is recorded as a failure and gives an empty list.
  std::vector<RunRecord> All(Journal& j) {
    QString error;
    const std::optional<std::vector<RunRecord>> r = j.Query({}, &error);
    EXPECT_TRUE(r) << error.toStdString();
    return r.value_or(std::vector<RunRecord>{});
  }

  // Makes the end-of-run record that belongs to a begun one. The run id must be carried over,
  // since it ties the two together, and so must the start time and the serial fields, or the
  // finished record would lose the number that was handed out.
  static RunRecord Completed(const RunRecord& begun, RunStatus status) {
    RunRecord done = FullRecord(status);
    done.RunId = begun.RunId;
    done.Started = begun.Started;
    done.Serial = begun.Serial;
    done.SerialPool = begun.SerialPool;
    done.SerialValue = begun.SerialValue;
    return done;
  }

  PgServer* server_ = nullptr;
  // The fixture is made anew for each test, and this folder is removed with it, including the
  // local journal and a password file put there.
  QTemporaryDir dir_;
  QString database_;
  JournalTarget target_;
};

TEST_F(PostgresJournal, RecordsGoToTheSharedServerAndNoPasswordIsKept) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  EXPECT_TRUE(j->IsShared());
  EXPECT_TRUE(j->Online());
  EXPECT_EQ(j->Display(), server_->Url(database_));

  RunRecord begun = FullRecord(RunStatus::Running);
  QString error;
  const std::optional<uint64_t> v =
      j->TakeSerial(ChildSerialRule("line"), begun.RunId, begun.Station, &error);
  // The number is taken before Begin, under the run id, so it belongs to the run before the run
  // has a record. A new pool starts at 1.
  ASSERT_EQ(v, 1u) << error.toStdString();
  begun.SerialPool = "line";
  begun.SerialValue = *v;
  begun.Serial = "1";
  ASSERT_EQ(j->Begin(begun, &error), Journal::Placement::Shared) << error.toStdString();
  ASSERT_EQ(All(*j).size(), 1u);
  EXPECT_EQ(All(*j)[0], begun);
  const RunRecord done = Completed(begun, RunStatus::Passed);
  const Journal::Finished f = j->Finish(done);
  EXPECT_TRUE(f.Saved && !f.KeptLocally && f.Message.isEmpty()) << f.Message.toStdString();

  // Another station sees the record; the local file holds none.
  std::unique_ptr<Journal> other = Open();
  ASSERT_TRUE(other);
  const std::vector<RunRecord> records = All(*other);
  // Finish replaced the record that Begin had written, so there is still one and not two.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], done);
  EXPECT_EQ(j->LocalStore().Query({}, &error)->size(), 0u);
  // Number 1 went to a board that passed, so the next station gets 2.
  EXPECT_EQ(other->TakeSerial(ChildSerialRule("line"), "next", "s", &error), 2u);

  // The password is nowhere: not in the local file, not on the server, not shown.
  const QByteArray password = server_->Password().toLatin1();
  // The raw bytes of each file in the folder are searched, so side files that SQLite may leave
  // next to the journal count as well.
  for (const QString& file : QDir(dir_.filePath("local")).entryList(QDir::Files)) {
    QFile f(dir_.filePath("local/" + file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(password)) << file.toStdString();
  }
  QString dump;
  ASSERT_TRUE(
      server_->Psql(database_,
                    "SELECT r::text FROM runs r UNION ALL SELECT p::text FROM serial_pools p "
                    "UNION ALL SELECT n::text FROM serial_numbers n",
                    &dump, &error))
      << error.toStdString();
  // This shows that the dump really holds the rows. On an empty dump the password check below
  // would pass without proving a thing. Casting a whole row to text joins its columns, so a column
  // added later is searched too.
  EXPECT_TRUE(dump.contains(done.RunId));
  EXPECT_FALSE(dump.contains(server_->Password()));
  EXPECT_FALSE(j->Display().contains(server_->Password()));
}

TEST_F(PostgresJournal, ThePasswordComesFromThePasswordFileOrTheEnvironment) {
  const QString local = target_.LocalPath;
  QString error;
  // No password at all: the server refuses, the run does not start, nothing is written.
  qunsetenv("PGPASSWORD");
  QDir().mkpath(QDir::homePath());
  const QString pgpass = QDir::home().filePath(".pgpass");
  // Without a password in the environment the client library looks into ~/.pgpass, and a file left
  // there would let the connection through.
  QFile::remove(pgpass);
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains(server_->Url(database_)) && error.contains("password"))
      << error.toStdString();
  // The local file must not be created until the server has accepted the station; otherwise a
  // refused start would leave a journal behind.
  EXPECT_FALSE(QFileInfo::exists(local));

  // A wrong one, from the environment.
  qputenv("PGPASSWORD", "wrong");
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains("password authentication failed")) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(local));
  qunsetenv("PGPASSWORD");

  // The user's ~/.pgpass.
  {
    // The file has to be closed, and with that flushed, before Open makes the client library read
    // it. The inner block sees to that.
    QFile f(pgpass);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The fields are host, port, database, user and password. The * matches any database name, so
    // the line does not depend on the name of this test's database.
    f.write(QString("127.0.0.1:%1:*:%2:%3\n")
                .arg(server_->Port())
                .arg(server_->User(), server_->Password())
                .toLatin1());
    // On Unix the client library ignores a password file that the group or others can access, so
    // the rights are cut down to the owner's.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  std::unique_ptr<Journal> j = Journal::Open(target_, &error);
  EXPECT_TRUE(j && j->Online()) << error.toStdString();
  j.reset();
  // The file PGPASSFILE names.
  const QString elsewhere = dir_.filePath("line.pgpass");
  // The file is moved and not copied, so ~/.pgpass is gone and PGPASSFILE alone can supply the
  // password.
  ASSERT_TRUE(QFile::rename(pgpass, elsewhere));
  qputenv("PGPASSFILE", QFile::encodeName(elsewhere));
  j = Journal::Open(target_, &error);
  EXPECT_TRUE(j && j->Online()) << error.toStdString();
  qunsetenv("PGPASSFILE");
}

TEST_F(PostgresJournal, ARefusedConnectionSaysWhyAndChangesNothing) {
  struct Case {
    QString Url;
    const char* Says;
  };
  // Three refusals from a server that does answer: a database it does not have, a user it does not
  // let in, and encryption it does not offer.
  const Case cases[] = {
      {server_->Url("no_such_database"), "database \"no_such_database\" does not exist"},
      {QString("postgresql://nobody_here@127.0.0.1:%1/%2").arg(server_->Port()).arg(database_),
       "authentication failed for user \"nobody_here\""},
      {server_->Url(database_) + "?sslmode=require", "SSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url.toStdString());
    QString error;
    EXPECT_FALSE(Journal::Open(Target(c.Url), &error));
    EXPECT_TRUE(error.contains(c.Says)) << error.toStdString();
    // Target gives each case the same local path, so looking at the path of target_ covers them.
    EXPECT_FALSE(QFileInfo::exists(target_.LocalPath));
  }
  // A server that is not there at all is not a refusal: the journal works offline.
  QString error;
  std::unique_ptr<Journal> j = Journal::Open(
      Target(
          QString("postgresql://burnix@127.0.0.1:%1/%2").arg(PgServer::FreePort()).arg(database_)),
      &error);
  ASSERT_TRUE(j) << error.toStdString();
  // This is how the two outcomes differ: a refusal gives no journal at all, while a server that
  // cannot be reached gives one that is offline and knows the reason.
  EXPECT_FALSE(j->Online());
  EXPECT_TRUE(j->OfflineReason().contains("cannot be reached")) << j->OfflineReason().toStdString();
}

TEST_F(PostgresJournal, WhileTheServerIsAwayRecordsWaitAndAreSentOnce) {
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  QString error;
  // Run 1 starts online with a number from the shared pool...
  RunRecord r1 = FullRecord(RunStatus::Running);
  r1.SerialPool = "line";
  r1.SerialValue = j->TakeSerial(ChildSerialRule("line"), r1.RunId, r1.Station, &error);
  ASSERT_EQ(r1.SerialValue, 1u) << error.toStdString();
  r1.Serial = "1";
  ASSERT_EQ(j->Begin(r1, &error), Journal::Placement::Shared);
  // ...and ends while the server is away.
  ASSERT_TRUE(server_->Stop(&error)) << error.toStdString();
  // The server cannot take the record, so it goes to the local file and is marked unsent. Saved is
  // still true because the record is not lost; KeptLocally and the message tell where it is.
  Journal::Finished f = j->Finish(Completed(r1, RunStatus::Passed));
  EXPECT_TRUE(f.Saved && f.KeptLocally);
  EXPECT_TRUE(f.Message.contains("kept in the local journal " + target_.LocalPath))
      << f.Message.toStdString();
  EXPECT_FALSE(j->Online());

  // A run that needs a number from the shared pool does not start.
  RunRecord r2 = FullRecord(RunStatus::Running);
  // Another station could be given the same number if one were made up locally, so a pooled number
  // needs the server.
  EXPECT_FALSE(j->TakeSerial(ChildSerialRule("line"), r2.RunId, r2.Station, &error));
  EXPECT_TRUE(error.contains("cannot be reached; the run does not start")) << error.toStdString();
  // One without runs offline, its record kept locally.
  ASSERT_EQ(j->Begin(r2, &error), Journal::Placement::LocalUnsent) << error.toStdString();
  f = j->Finish(Completed(r2, RunStatus::Failed));
  EXPECT_TRUE(f.Saved && f.KeptLocally);
  // The finished records of run 1 and run 2.
  EXPECT_EQ(j->UnsentCount(&error), 2);
  // The query fails instead of answering from the local file, which would pass off one station's
  // waiting records as the whole journal.
  EXPECT_FALSE(j->Query({}, &error));
  EXPECT_TRUE(error.contains("cannot be reached")) << error.toStdString();
  // Run 3 starts offline and ends once the server is back: its record goes at once.
  RunRecord r3 = FullRecord(RunStatus::Running);
  ASSERT_EQ(j->Begin(r3, &error), Journal::Placement::LocalUnsent);

  ASSERT_TRUE(server_->Restart(&error)) << error.toStdString();
  // One call does it all: the journal finds the server again, stores run 3 there and sends the two
  // waiting records too. That is why the unsent count drops to 0 and SendPending then has none
  // left to send.
  f = j->Finish(Completed(r3, RunStatus::Passed));
  EXPECT_TRUE(f.Saved && !f.KeptLocally && f.Message.isEmpty()) << f.Message.toStdString();
  EXPECT_EQ(j->UnsentCount(&error), 0);
  EXPECT_EQ(j->SendPending(&error), 0);

  std::unique_ptr<Journal> again = Open();
  ASSERT_TRUE(again);
  const std::vector<RunRecord> records = All(*again);
  ASSERT_EQ(records.size(), 3u);
  QMap<QString, RunStatus> status;
  // Looked up by run id, so the test does not depend on the order in which the query returns the
  // records.
  for (const RunRecord& r : records) status[r.RunId] = r.Status;
  EXPECT_EQ(status.value(r1.RunId), RunStatus::Passed);
  EXPECT_EQ(status.value(r2.RunId), RunStatus::Failed);
  EXPECT_EQ(status.value(r3.RunId), RunStatus::Passed);
  // Run 1's number was used up when its record arrived.
  EXPECT_EQ(again->TakeSerial(ChildSerialRule("line"), "next", "s", &error), 2u);

  // A record sent but not marked as sent (the program died in between) goes once more:
  // the server keeps the record it has, once.
  {
    // Goes into the local SQLite file through the store's own connection, found by name. The new
    // journal uses the same local path as the first one, so run 2's row is there to be marked.
    QSqlQuery q(QSqlDatabase::database(again->LocalStore().ConnectionName()));
    ASSERT_TRUE(q.prepare("UPDATE runs SET unsent = 1 WHERE run_id = ?"));
    q.addBindValue(r2.RunId);
    ASSERT_TRUE(q.exec());
  }
  // The return value counts what was sent, so it is 1 although the server already had the record.
  // The counts below stay at 3, which shows that a repeated send adds no second row.
  EXPECT_EQ(again->SendPending(&error), 1) << error.toStdString();
  QString count;
  ASSERT_TRUE(server_->Psql(database_, "SELECT count(*) FROM runs", &count, &error))
      << error.toStdString();
  EXPECT_EQ(count.trimmed(), "3");
  EXPECT_EQ(All(*again).size(), 3u);
}

TEST_F(PostgresJournal, ThreeStationsShareOnePoolAndNeverHandOutANumberTwice) {
  { ASSERT_TRUE(Open()); }  // the schema before the stations start
  std::vector<std::unique_ptr<QProcess>> stations;
  for (int s = 0; s < 3; ++s) {
    // The children run at the same time, ten runs each on the pool "three". Station 0 alone gets 1
    // as its last argument, the others get -1, and the test expects one failed run: 30 lines, of
    // which 29 passed and 1 failed.
    stations.push_back(testing::StartJournalChild(
        {"pool-runs", server_->Url(database_), "three", "10", s == 0 ? "1" : "-1"}));
  }
  QStringList lines;
  for (auto& station : stations) {
    // Waiting for one station after another does not make them take turns; QProcess keeps the
    // output of the others until it is read.
    ASSERT_TRUE(station->waitForFinished(120000));
    const QString out = QString::fromUtf8(station->readAllStandardOutput());
    EXPECT_EQ(station->exitCode(), 0) << out.toStdString();
    lines += out.split('\n', Qt::SkipEmptyParts);
  }
  ASSERT_EQ(lines.size(), 30) << lines.join('\n').toStdString();
  QList<uint64_t> passed;
  QList<uint64_t> failed;
  for (const QString& line : lines) {
    const QStringList w = line.split(' ');
    // Of the four words in a line, the third is the number and the fourth the result.
    ASSERT_EQ(w.size(), 4) << line.toStdString();
    (w[3] == "passed" ? passed : failed) << w[2].toULongLong();
  }
  ASSERT_EQ(failed.size(), 1);
  ASSERT_EQ(passed.size(), 29);
  const QSet<uint64_t> distinct(passed.begin(), passed.end());
  EXPECT_EQ(distinct.size(), 29);  // no number twice
  // Thirty runs need at most thirty numbers. If the failed number was used again, the boards that
  // passed hold 1 to 29; if not, they hold 1 to 30 without the failed one.
  for (uint64_t v : passed) EXPECT_TRUE(v >= 1 && v <= 30) << v;

  // The failed run's number went to a later board; should every station have finished
  // before it came back, it is the next one handed out.
  QString error;
  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  // Say the failed number was 2 and no station took it again: the boards that passed then hold 1
  // and 3 to 30, and this call must return 2, not 31.
  if (!distinct.contains(failed[0])) {
    EXPECT_EQ(j->TakeSerial(ChildSerialRule("three"), "later", "s", &error), failed[0])
        << error.toStdString();
  }

  // Thirty records that say the same.
  const std::vector<RunRecord> records = All(*j);
  // The number taken just above adds no record, since Begin was not called for it.
  ASSERT_EQ(records.size(), 30u);
  QList<uint64_t> journalPassed;
  for (const RunRecord& r : records) {
    ASSERT_TRUE(r.SerialValue);
    EXPECT_EQ(r.Serial, QString::number(*r.SerialValue));
    if (r.Status == RunStatus::Passed) {
      journalPassed << *r.SerialValue;
    } else {
      // The failed record keeps its number even when a later board passed with the same one, so
      // the numbers of passed boards are compared on their own.
      EXPECT_EQ(r.Status, RunStatus::Failed);
      EXPECT_EQ(*r.SerialValue, failed[0]);
    }
  }
  // The printed lines come station by station and the records in the order of the query, so both
  // lists are sorted before they are compared.
  std::sort(passed.begin(), passed.end());
  std::sort(journalPassed.begin(), journalPassed.end());
  EXPECT_EQ(journalPassed, passed);
}

TEST_F(PostgresJournal, AKilledWriterLeavesAnUnfinishedRecordOnTheServer) {
  { ASSERT_TRUE(Open()); }
  std::unique_ptr<QProcess> child =
      testing::StartJournalChild({"begin-wait", server_->Url(database_), "k"});
  // The child has to be past Begin when it is killed. Its "begun" line, which also carries the run
  // id, is the sign to wait for.
  ASSERT_TRUE(child->waitForReadyRead(30000));
  const QStringList said = QString::fromUtf8(child->readLine()).trimmed().split(' ');
  ASSERT_EQ(said.value(0), "begun") << said.join(' ').toStdString();
  ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
  // SIGKILL cannot be caught, so the child had no chance to tidy up; what is read below is what
  // Begin had already stored on the server.
  ASSERT_TRUE(child->waitForFinished(10000));

  std::unique_ptr<Journal> j = Open();
  ASSERT_TRUE(j);
  const std::vector<RunRecord> records = All(*j);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].RunId, said.value(1));
  EXPECT_EQ(RecordToJson(records[0])["status"].toString(), "unfinished");
  QString error;
  // Unlike a failed run, an unfinished one does not give its number back: 1 stays taken and the
  // next is 2.
  EXPECT_EQ(j->TakeSerial(ChildSerialRule("k"), "next", "s", &error), 2u) << error.toStdString();
}

TEST_F(PostgresJournal, ASharedJournalOfANewerSchemaIsRefused) {
  { ASSERT_TRUE(Open()); }
  QString error;
  // Plays a database already moved on by a newer program. The version is worked out from the
  // constant, so the test still holds when the schema version goes up.
  ASSERT_TRUE(server_->Psql(
      database_, QString("UPDATE journal_schema SET version = %1").arg(kJournalSchemaVersion + 1),
      nullptr, &error))
      << error.toStdString();
  EXPECT_FALSE(Journal::Open(target_, &error));
  EXPECT_TRUE(error.contains("is newer than this program's")) << error.toStdString();
}

}  // namespace
}  // namespace burnix
