// One run as the journal keeps it, and the forms it is read in: the JSON of
// `burnix-cli journal --json` (and of the report's matching fields) and CSV.
//
// A record is written when the run starts, with the status "running", and completed when
// it ends. A record that was never completed (the program was killed, the machine lost
// power) is read back as "unfinished", never as passed.
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace burnix {

enum class RunStatus : uint8_t { Running, Passed, Failed, Stopped };

// The word stored in the journal: "running", "passed", "failed", "stopped".
QString RunStatusWord(RunStatus status);
std::optional<RunStatus> RunStatusFromWord(const QString& word);
// The word a reader is shown: a record still running reads "unfinished".
QString ShownStatusWord(RunStatus status);

// One ticked area: its image file, the SHA-256 of that file, and the byte sum, CRC and
// last address of the image the run programmed (a serial number patched in included).
// The sums are absent when the run loaded no image for the area (erase, blank check).
struct AreaRecord {
  QString Area;    // "PRG", "OSD", "USR"
  QString File;    // empty: none
  QString Sha256;  // 64 lower-case hex digits; empty when there is no file
  std::optional<uint16_t> ByteSum;
  std::optional<uint16_t> Crc;
  std::optional<uint16_t> LastAddress;
  bool operator==(const AreaRecord&) const = default;
};

// One step of the log, as the report has it.
struct StepRecord {
  QString Area;    // "PRG", "OSD", "USR" or empty
  QString Step;    // the label without its dots
  QString Result;  // as the log writes it: "OK.", "NG!", "Stopped."...
  bool Passed = true;
  QStringList Messages;
  bool operator==(const StepRecord&) const = default;
};

// A range of addresses where the chip differs from the image.
struct MismatchRecord {
  QString Area;
  uint32_t Start = 0;
  uint32_t End = 0;    // the last differing address of the range
  uint32_t Bytes = 0;  // differing bytes in the range
  bool operator==(const MismatchRecord&) const = default;
};

struct RunRecord {
  QString RunId;
  QDateTime Started;  // UTC, milliseconds
  QDateTime Ended;    // invalid while the run is running
  QString Station;
  QString Operator;
  QString Version;    // the program's version
  QString Operation;  // "auto", "program"... as the command line spells it
  QString Link;       // "USB", "LPT" or "writer"
  QString Port;       // "USB", "0x378", "COM1"
  QString Adapter;    // the adapter on that link, as the front end names it
  QString Mcu;
  QString Part;
  QString Serial;                       // the serial number as written into the image; empty: none
  QString SerialPool;                   // the pool it was taken from; empty: none
  std::optional<uint64_t> SerialValue;  // its value in the pool
  RunStatus Status = RunStatus::Running;
  std::optional<int> ExitCode;
  std::optional<double> Seconds;
  std::vector<AreaRecord> Areas;
  std::vector<StepRecord> Steps;
  std::vector<MismatchRecord> Mismatches;
  bool operator==(const RunRecord&) const = default;
};

// A new record: a fresh run id, started now, on this station (the host name).
RunRecord NewRunRecord();
QString NewRunId();
QString DefaultStation();

// Times as the journal writes them: ISO 8601 in UTC with milliseconds and a Z
// ("2024-05-01T07:30:00.250Z"); they sort as text.
QString JournalTime(const QDateTime& time);
QDateTime JournalTimeFromText(const QString& text);

// Reads the --since value: a date ("2024-05-01", the start of that day in UTC) or a date
// and time in ISO 8601 (with a zone, or taken as UTC).
std::optional<QDateTime> ParseSinceDate(const QString& text, QString* error);

// The JSON forms. The field names are fixed: run_id, started, ended, station, operator,
// version, operation, link, port, adapter, mcu, part, serial, status, exit_code, seconds,
// areas (area, file, sha256, byte_sum, crc, last_address), steps (area, step, verdict,
// result, messages) and mismatches (area, start, end, bytes). Hexadecimal values are
// texts "0x" with four upper-case digits; absent values are null.
QJsonObject RecordToJson(const RunRecord& record);
QJsonArray RecordsToJson(const std::vector<RunRecord>& records);
QJsonArray AreasToJson(const std::vector<AreaRecord>& areas);
QJsonArray StepsToJson(const std::vector<StepRecord>& steps);
QJsonArray MismatchesToJson(const std::vector<MismatchRecord>& mismatches);
// The reverse of the three lists (as the journal stores them); entries of the wrong shape
// are skipped.
std::vector<AreaRecord> AreasFromJson(const QJsonArray& array);
std::vector<StepRecord> StepsFromJson(const QJsonArray& array);
std::vector<MismatchRecord> MismatchesFromJson(const QJsonArray& array);

// CSV (RFC 4180, a header line, CRLF line ends): the plain fields as they are, the areas
// as "PRG file sha256" entries joined by "; ", the steps that failed as their labels and
// results, and the mismatches as "PRG 0x0010-0x001F 3" entries.
QString RecordsToCsv(const std::vector<RunRecord>& records);

}  // namespace burnix
