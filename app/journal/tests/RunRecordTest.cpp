// The forms a run record is read in: the JSON field names front ends and factory scripts
// rely on, CSV, times and dates.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>

#include "journal/JournalCommand.h"
#include "journal/RunRecord.h"

namespace burnix {
namespace {

QSet<QString> Keys(const QJsonObject& o) {
  QSet<QString> keys;
  for (auto it = o.begin(); it != o.end(); ++it) keys.insert(it.key());
  return keys;
}

RunRecord Sample() {
  RunRecord r;
  r.RunId = "6f1c1f7e-1111-4222-8333-944445555666";
  r.Started = QDateTime(QDate(2024, 5, 1), QTime(7, 30, 0, 250), QTimeZone::utc());
  r.Ended = r.Started.addMSecs(12345);
  r.Station = "bench-3";
  r.Operator = "Smith, \"J\"";
  r.Version = "4.53";
  r.Operation = "auto";
  r.Link = "USB";
  r.Port = "USB";
  r.Adapter = "usb";
  r.Mcu = "RV310";
  r.Part = "EMBEDDED";
  r.Serial = "SN000042";
  r.Status = RunStatus::Failed;
  r.ExitCode = 1;
  r.Seconds = 12.345;
  r.Areas = {{"PRG", "/srv/fw.hex", QString(64, 'a'), 0x1234, 0xBEEF, 0x7FFF},
             {"USR", QString(), QString(), std::nullopt, std::nullopt, std::nullopt}};
  r.Steps = {{"PRG", "Programming prg", "OK.", true, {}},
             {"PRG", "Verifying prg", "NG!", false, {"Check data failure at addr 0x0010"}}};
  r.Mismatches = {{"PRG", 0x10, 0x1F, 3}};
  return r;
}

TEST(RunRecordJson, FieldNamesAreFixed) {
  const QJsonObject o = RecordToJson(Sample());
  EXPECT_EQ(Keys(o),
            (QSet<QString>{"run_id", "started", "ended", "station", "operator", "version",
                           "operation", "link", "port", "adapter", "mcu", "part", "serial",
                           "status", "exit_code", "seconds", "areas", "steps", "mismatches"}));
  EXPECT_EQ(o["started"].toString(), "2024-05-01T07:30:00.250Z");
  EXPECT_EQ(o["ended"].toString(), "2024-05-01T07:30:12.595Z");
  EXPECT_EQ(o["status"].toString(), "failed");
  EXPECT_EQ(o["exit_code"].toInt(), 1);
  const QJsonObject area = o["areas"].toArray()[0].toObject();
  EXPECT_EQ(Keys(area),
            (QSet<QString>{"area", "file", "sha256", "byte_sum", "crc", "last_address"}));
  EXPECT_EQ(area["byte_sum"].toString(), "0x1234");
  EXPECT_EQ(area["crc"].toString(), "0xBEEF");
  EXPECT_EQ(area["last_address"].toString(), "0x7FFF");
  EXPECT_TRUE(o["areas"].toArray()[1].toObject()["file"].isNull());
  EXPECT_TRUE(o["areas"].toArray()[1].toObject()["crc"].isNull());
  const QJsonObject step = o["steps"].toArray()[1].toObject();
  EXPECT_EQ(Keys(step), (QSet<QString>{"area", "step", "verdict", "result", "messages"}));
  EXPECT_EQ(step["verdict"].toString(), "NG");
  const QJsonObject mismatch = o["mismatches"].toArray()[0].toObject();
  EXPECT_EQ(Keys(mismatch), (QSet<QString>{"area", "start", "end", "bytes"}));
  EXPECT_EQ(mismatch["start"].toString(), "0x0010");
  EXPECT_EQ(mismatch["end"].toString(), "0x001F");
  EXPECT_EQ(mismatch["bytes"].toInt(), 3);

  // The lists read back as they were written.
  const RunRecord r = Sample();
  EXPECT_EQ(AreasFromJson(AreasToJson(r.Areas)), r.Areas);
  EXPECT_EQ(StepsFromJson(StepsToJson(r.Steps)), r.Steps);
  EXPECT_EQ(MismatchesFromJson(MismatchesToJson(r.Mismatches)), r.Mismatches);

  // A run that never ended reads as unfinished, with nothing of an end.
  RunRecord running = Sample();
  running.Status = RunStatus::Running;
  running.Ended = QDateTime();
  running.ExitCode.reset();
  running.Seconds.reset();
  running.Serial.clear();
  const QJsonObject u = RecordToJson(running);
  EXPECT_EQ(u["status"].toString(), "unfinished");
  EXPECT_TRUE(u["ended"].isNull());
  EXPECT_TRUE(u["exit_code"].isNull());
  EXPECT_TRUE(u["seconds"].isNull());
  EXPECT_TRUE(u["serial"].isNull());
}

TEST(RunRecordCsv, QuotedWhereNeededOneLineARecord) {
  RunRecord second = Sample();
  second.Status = RunStatus::Passed;
  second.Steps.clear();
  second.Mismatches.clear();
  second.Operator = "line\nbreak";
  const QString csv = RecordsToCsv({Sample(), second});
  const QStringList lines = csv.split("\r\n");
  ASSERT_EQ(lines.size(), 4);  // header, two records (one field spans a line), and the empty rest
  EXPECT_EQ(lines[0],
            "run_id,started,ended,station,operator,version,operation,link,port,adapter,mcu,part,"
            "serial,status,exit_code,seconds,areas,failed_steps,mismatches");
  EXPECT_TRUE(
      lines[1].startsWith("6f1c1f7e-1111-4222-8333-944445555666,2024-05-01T07:30:00.250Z,"
                          "2024-05-01T07:30:12.595Z,bench-3,\"Smith, \"\"J\"\"\",4.53,auto,"))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(",failed,1,12.345,PRG /srv/fw.hex " + QString(64, 'a') +
                                "; USR,Verifying prg NG!,PRG 0x0010-0x001F 3"))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(",\"line\nbreak\",")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].isEmpty());
}

TEST(RunRecordTimes, JournalTimesAndSinceDates) {
  const QDateTime t(QDate(2024, 12, 31), QTime(23, 59, 59, 7), QTimeZone::utc());
  EXPECT_EQ(JournalTime(t), "2024-12-31T23:59:59.007Z");
  EXPECT_EQ(JournalTimeFromText(JournalTime(t)), t);
  EXPECT_FALSE(JournalTimeFromText("").isValid());
  // Times in another zone are written in UTC.
  EXPECT_EQ(JournalTime(QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone(7200))),
            "2024-06-01T10:00:00.000Z");

  QString error;
  std::optional<QDateTime> since = ParseSinceDate("2024-05-01T10:00:00Z", &error);
  ASSERT_TRUE(since) << error.toStdString();
  EXPECT_EQ(*since, QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()));
  since = ParseSinceDate("2024-05-01T12:00:00+02:00", &error);
  ASSERT_TRUE(since);
  EXPECT_EQ(*since, QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()));
  // A date alone is the start of that day where the user is.
  since = ParseSinceDate("2024-05-01", &error);
  ASSERT_TRUE(since);
  EXPECT_EQ(*since, QDateTime(QDate(2024, 5, 1), QTime(0, 0)).toUTC());
  for (const char* bad : {"yesterday", "2024-13-01", "01.05.2024", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseSinceDate(bad, &error));
    EXPECT_TRUE(error.contains("bad date")) << error.toStdString();
  }
}

TEST(RunRecordIds, FreshIdsAndTheStation) {
  const RunRecord a = NewRunRecord();
  const RunRecord b = NewRunRecord();
  EXPECT_NE(a.RunId, b.RunId);
  EXPECT_EQ(a.RunId.size(), 36);
  EXPECT_EQ(a.Started.timeSpec(), Qt::UTC);
  EXPECT_FALSE(a.Station.isEmpty());
  EXPECT_EQ(a.Status, RunStatus::Running);
}

TEST(JournalCommandLine, OptionsMakeTheQuery) {
  QString error;
  std::optional<JournalCommand> c =
      ParseJournalCommand({"--since", "2024-05-01T00:00:00Z", "--serial=SN0042", "--station",
                           "bench-3", "--failed", "--json"},
                          &error);
  ASSERT_TRUE(c) << error.toStdString();
  EXPECT_EQ(c->Query.Since, QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()));
  EXPECT_EQ(c->Query.Serial, "SN0042");
  EXPECT_EQ(c->Query.Station, "bench-3");
  EXPECT_TRUE(c->Query.FailedOnly);
  EXPECT_EQ(c->Output, JournalOutput::Json);
  EXPECT_FALSE(c->Setting);

  c = ParseJournalCommand({"--csv", "--journal", "postgresql://station@db/burnix"}, &error);
  ASSERT_TRUE(c) << error.toStdString();
  EXPECT_EQ(c->Output, JournalOutput::Csv);
  EXPECT_EQ(c->Setting, "postgresql://station@db/burnix");
  c = ParseJournalCommand({}, &error);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Output, JournalOutput::Table);
  EXPECT_FALSE(c->Query.FailedOnly);

  struct Refused {
    QStringList Args;
    const char* Says;
  };
  const Refused refused[] = {
      {{"--csv", "--json"}, "do not go together"},
      {{"--since", "last week"}, "--since: bad date"},
      {{"--serial"}, "--serial needs a value"},
      {{"--serial", " "}, "bad value for --serial"},
      {{"--failed=yes"}, "takes no value"},
      {{"--verbose"}, "unknown option for journal: --verbose"},
      {{"--journal", "postgresql://u:s3cret@db/x"}, "holds a password"},
      {{"--journal=postgresql://u:s3cret@db/x", "--bogus=postgresql://u:s3cret@db/x"},
       "holds a password"},
      {{"--bogus=postgresql://u:s3cret@db/x"}, "unknown option"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.Says);
    EXPECT_FALSE(ParseJournalCommand(r.Args, &error));
    EXPECT_TRUE(error.contains(r.Says)) << error.toStdString();
    EXPECT_FALSE(error.contains("s3cret")) << error.toStdString();
  }
}

TEST(JournalCommandLine, TheTableHasALineARecord) {
  RunRecord running = Sample();
  running.Status = RunStatus::Running;
  running.Serial.clear();
  const QStringList lines = FormatRecords({Sample(), running}, JournalOutput::Table).split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(
      lines[0].startsWith("STARTED (UTC)        STATION  SERIAL    STATUS      OPERATION  RUN ID"))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1],
            "2024-05-01 07:30:00  bench-3  SN000042  failed      auto       " + Sample().RunId);
  EXPECT_EQ(lines[2],
            "2024-05-01 07:30:00  bench-3  -         unfinished  auto       " + Sample().RunId);
  EXPECT_EQ(
      QJsonDocument::fromJson(FormatRecords({Sample()}, JournalOutput::Json).toUtf8()).array(),
      RecordsToJson({Sample()}));
  EXPECT_EQ(FormatRecords({Sample()}, JournalOutput::Csv), RecordsToCsv({Sample()}));
}

}  // namespace
}  // namespace burnix
