/*
 * Turns run records into the JSON and CSV that readers get, and turns stored lists of areas, steps
 * and mismatches back into records. Writing goes from RecordToJson and RecordsToCsv down to small
 * helpers that render hex words, absent texts and CSV cells; the list readers mirror the list
 * writers and skip entries that are not objects. The status has two spellings, one for storage and
 * one for display, and both outward forms use the second. Times are written through one function,
 * so they share a single UTC text form.
 */
#include "RunRecord.h"

#include <QJsonValue>
#include <QSysInfo>
#include <QTimeZone>
#include <QUuid>

#include "core/UserNumber.h"

namespace burnix {
namespace {

// An absent value becomes null rather than "0x0000", because zero is itself a possible byte sum or
// CRC.
QJsonValue Hex16(const std::optional<uint16_t>& value) {
  return value ? QJsonValue(HexText(*value, 4)) : QJsonValue(QJsonValue::Null);
}

// Reverses Hex16. A null, a JSON number or a text that does not parse gives no value, and so does
// a number beyond 16 bits: 0x10000 is refused here, where the cast below would turn it into 0.
std::optional<uint16_t> FromHex16(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  const std::optional<int32_t> n = ParseUserNumber(value.toString());
  if (!n || *n < 0 || *n > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*n);
}

QJsonValue TextOrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
QString CsvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
    return text;
  }
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString RunStatusWord(RunStatus status) {
  switch (status) {
    case RunStatus::Passed:
      return QStringLiteral("passed");
    case RunStatus::Failed:
      return QStringLiteral("failed");
    case RunStatus::Stopped:
      return QStringLiteral("stopped");
    case RunStatus::Running:
      // Leaves the switch instead of returning, so that a value outside the enumeration also
      // reaches a return and reads as "running".
      break;
  }
  return QStringLiteral("running");
}

// Compares with RunStatusWord itself, so the two directions cannot drift apart. The shown word
// "unfinished" matches none of the statuses and gives no value. A new status has to be added to
// this list by hand.
std::optional<RunStatus> RunStatusFromWord(const QString& word) {
  for (RunStatus s :
       {RunStatus::Running, RunStatus::Passed, RunStatus::Failed, RunStatus::Stopped}) {
    if (RunStatusWord(s) == word) return s;
  }
  return std::nullopt;
}

QString ShownStatusWord(RunStatus status) {
  return status == RunStatus::Running ? QStringLiteral("unfinished") : RunStatusWord(status);
}

QString NewRunId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString DefaultStation() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("localhost") : host;
}

// Ended, ExitCode and Seconds stay unset and the status keeps its default Running, so a record
// stored straight away already counts as an unfinished run.
RunRecord NewRunRecord() {
  RunRecord record;
  record.RunId = NewRunId();
  record.Started = QDateTime::currentDateTimeUtc();
  record.Station = DefaultStation();
  return record;
}

QString JournalTime(const QDateTime& time) {
  if (!time.isValid()) return QString();
  // The Z in the pattern is a plain letter, not a conversion, so the time must be in UTC before it
  // is formatted: 09:30 at UTC+2 is written as 07:30 with a Z.
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime JournalTimeFromText(const QString& text) {
  if (text.isEmpty()) return QDateTime();
  // Qt reads a text without a zone as local time, which toUTC then shifts; texts written by
  // JournalTime carry the Z and keep their value.
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  return time.isValid() ? time.toUTC() : QDateTime();
}

std::optional<QDateTime> ParseSinceDate(const QString& text, QString* error) {
  const QString t = text.trimmed();
  const QDate date = QDate::fromString(t, Qt::ISODate);
  // The length decides between the two forms: ten characters are a bare date, and longer text has
  // to parse as a date with a time. Without this check a text with a time could be taken for its
  // date alone.
  if (date.isValid() && t.size() == 10) return QDateTime(date, QTime(0, 0)).toUTC();
  const QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (time.isValid() && t.size() > 10) return time.toUTC();
  if (error) {
    *error = QStringLiteral("bad date \"%1\": give YYYY-MM-DD or an ISO 8601 date and time").arg(t);
  }
  return std::nullopt;
}

QJsonArray AreasToJson(const std::vector<AreaRecord>& areas) {
  QJsonArray array;
  for (const AreaRecord& a : areas) {
    array.append(QJsonObject{{QStringLiteral("area"), a.Area},
                             {QStringLiteral("file"), TextOrNull(a.File)},
                             {QStringLiteral("sha256"), TextOrNull(a.Sha256)},
                             {QStringLiteral("byte_sum"), Hex16(a.ByteSum)},
                             {QStringLiteral("crc"), Hex16(a.Crc)},
                             {QStringLiteral("last_address"), Hex16(a.LastAddress)}});
  }
  return array;
}

QJsonArray StepsToJson(const std::vector<StepRecord>& steps) {
  QJsonArray array;
  for (const StepRecord& s : steps) {
    // The verdict carries Passed on its own, because the result is the log's wording and is not
    // interpreted when the step is read back.
    array.append(QJsonObject{
        {QStringLiteral("area"), TextOrNull(s.Area)},
        {QStringLiteral("step"), s.Step},
        {QStringLiteral("verdict"), s.Passed ? QStringLiteral("OK") : QStringLiteral("NG")},
        {QStringLiteral("result"), s.Result},
        {QStringLiteral("messages"), QJsonArray::fromStringList(s.Messages)}});
  }
  return array;
}

QJsonArray MismatchesToJson(const std::vector<MismatchRecord>& mismatches) {
  QJsonArray array;
  for (const MismatchRecord& m : mismatches) {
    // The cast picks the qint64 constructor; without it the call would be ambiguous, as QJsonValue
    // has no constructor for a 32-bit unsigned number.
    array.append(QJsonObject{{QStringLiteral("area"), m.Area},
                             {QStringLiteral("start"), HexText(m.Start, 4)},
                             {QStringLiteral("end"), HexText(m.End, 4)},
                             {QStringLiteral("bytes"), static_cast<qint64>(m.Bytes)}});
  }
  return array;
}

std::vector<AreaRecord> AreasFromJson(const QJsonArray& array) {
  std::vector<AreaRecord> areas;
  for (const QJsonValue& v : array) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    AreaRecord a;
    a.Area = o.value(QStringLiteral("area")).toString();
    // toString gives an empty text for null, so a file or hash that TextOrNull wrote as null comes
    // back empty, as it was.
    a.File = o.value(QStringLiteral("file")).toString();
    a.Sha256 = o.value(QStringLiteral("sha256")).toString();
    a.ByteSum = FromHex16(o.value(QStringLiteral("byte_sum")));
    a.Crc = FromHex16(o.value(QStringLiteral("crc")));
    a.LastAddress = FromHex16(o.value(QStringLiteral("last_address")));
    areas.push_back(a);
  }
  return areas;
}

std::vector<StepRecord> StepsFromJson(const QJsonArray& array) {
  std::vector<StepRecord> steps;
  for (const QJsonValue& v : array) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    StepRecord s;
    s.Area = o.value(QStringLiteral("area")).toString();
    s.Step = o.value(QStringLiteral("step")).toString();
    s.Result = o.value(QStringLiteral("result")).toString();
    // Anything but "OK" counts as failed, a missing verdict included, although a fresh StepRecord
    // starts as passed.
    s.Passed = o.value(QStringLiteral("verdict")).toString() == QLatin1String("OK");
    for (const QJsonValue& m : o.value(QStringLiteral("messages")).toArray()) {
      s.Messages << m.toString();
    }
    steps.push_back(s);
  }
  return steps;
}

std::vector<MismatchRecord> MismatchesFromJson(const QJsonArray& array) {
  std::vector<MismatchRecord> mismatches;
  for (const QJsonValue& v : array) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    const std::optional<int32_t> start =
        ParseUserNumber(o.value(QStringLiteral("start")).toString());
    const std::optional<int32_t> end = ParseUserNumber(o.value(QStringLiteral("end")).toString());
    // A range is dropped unless both of its ends parse, whereas a missing byte count is read as 0.
    if (!start || !end) continue;
    MismatchRecord m;
    m.Area = o.value(QStringLiteral("area")).toString();
    m.Start = static_cast<uint32_t>(*start);
    m.End = static_cast<uint32_t>(*end);
    m.Bytes = static_cast<uint32_t>(o.value(QStringLiteral("bytes")).toInteger());
    mismatches.push_back(m);
  }
  return mismatches;
}

// SerialPool and SerialValue are not part of this form. QJsonObject keeps its keys sorted, so the
// order of the inserts does not show in the output.
QJsonObject RecordToJson(const RunRecord& r) {
  QJsonObject o;
  o.insert(QStringLiteral("run_id"), r.RunId);
  o.insert(QStringLiteral("started"), JournalTime(r.Started));
  o.insert(QStringLiteral("ended"), TextOrNull(JournalTime(r.Ended)));
  o.insert(QStringLiteral("station"), r.Station);
  o.insert(QStringLiteral("operator"), r.Operator);
  o.insert(QStringLiteral("version"), r.Version);
  o.insert(QStringLiteral("operation"), r.Operation);
  o.insert(QStringLiteral("link"), r.Link);
  o.insert(QStringLiteral("port"), r.Port);
  o.insert(QStringLiteral("adapter"), r.Adapter);
  o.insert(QStringLiteral("mcu"), r.Mcu);
  o.insert(QStringLiteral("part"), TextOrNull(r.Part));
  o.insert(QStringLiteral("serial"), TextOrNull(r.Serial));
  o.insert(QStringLiteral("status"), ShownStatusWord(r.Status));
  // Null keeps a run without an exit code apart from one that ended with code 0.
  o.insert(QStringLiteral("exit_code"),
           r.ExitCode ? QJsonValue(*r.ExitCode) : QJsonValue(QJsonValue::Null));
  o.insert(QStringLiteral("seconds"),
           r.Seconds ? QJsonValue(*r.Seconds) : QJsonValue(QJsonValue::Null));
  o.insert(QStringLiteral("areas"), AreasToJson(r.Areas));
  o.insert(QStringLiteral("steps"), StepsToJson(r.Steps));
  o.insert(QStringLiteral("mismatches"), MismatchesToJson(r.Mismatches));
  return o;
}

QJsonArray RecordsToJson(const std::vector<RunRecord>& records) {
  QJsonArray array;
  for (const RunRecord& r : records) array.append(RecordToJson(r));
  return array;
}

QString RecordsToCsv(const std::vector<RunRecord>& records) {
  // This header and the fields list below hold the same 19 columns in the same order. Nothing
  // compares them, so a column added, moved or removed in one must be changed in the other as
  // well.
  const QStringList header{
      QStringLiteral("run_id"),    QStringLiteral("started"),  QStringLiteral("ended"),
      QStringLiteral("station"),   QStringLiteral("operator"), QStringLiteral("version"),
      QStringLiteral("operation"), QStringLiteral("link"),     QStringLiteral("port"),
      QStringLiteral("adapter"),   QStringLiteral("mcu"),      QStringLiteral("part"),
      QStringLiteral("serial"),    QStringLiteral("status"),   QStringLiteral("exit_code"),
      QStringLiteral("seconds"),   QStringLiteral("areas"),    QStringLiteral("failed_steps"),
      QStringLiteral("mismatches")};
  QString out = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  for (const RunRecord& r : records) {
    QStringList areas;
    for (const AreaRecord& a : r.Areas) {
      QStringList parts{a.Area};
      if (!a.File.isEmpty()) parts << a.File;
      if (!a.Sha256.isEmpty()) parts << a.Sha256;
      areas << parts.join(QLatin1Char(' '));
    }
    QStringList failed;
    for (const StepRecord& s : r.Steps) {
      // The trim removes the trailing space left when a failed step has no result text.
      if (!s.Passed) failed << (s.Step + QLatin1Char(' ') + s.Result).trimmed();
    }
    QStringList mismatches;
    for (const MismatchRecord& m : r.Mismatches) {
      mismatches << QStringLiteral("%1 %2-%3 %4")
                        .arg(m.Area, HexText(m.Start, 4), HexText(m.End, 4))
                        .arg(m.Bytes);
    }
    // An absent exit code or duration becomes an empty cell. Seconds get three decimals with a
    // point whatever the locale, so 12.5 is written as 12.500.
    const QStringList fields{r.RunId,
                             JournalTime(r.Started),
                             JournalTime(r.Ended),
                             r.Station,
                             r.Operator,
                             r.Version,
                             r.Operation,
                             r.Link,
                             r.Port,
                             r.Adapter,
                             r.Mcu,
                             r.Part,
                             r.Serial,
                             ShownStatusWord(r.Status),
                             r.ExitCode ? QString::number(*r.ExitCode) : QString(),
                             r.Seconds ? QString::number(*r.Seconds, 'f', 3) : QString(),
                             areas.join(QStringLiteral("; ")),
                             failed.join(QStringLiteral("; ")),
                             mismatches.join(QStringLiteral("; "))};
    QStringList cells;
    // Escaping comes last, on the finished cell, so that a comma in a file name inside the joined
    // areas is covered too.
    for (const QString& f : fields) cells << CsvField(f);
    out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  }
  return out;
}

}  // namespace burnix
