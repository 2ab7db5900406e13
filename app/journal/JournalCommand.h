// `burnix-cli journal [--journal SETTING] [--since DATE] [--serial S] [--station S]
// [--failed] [--csv | --json]`: reading its arguments into a query, and the three forms it
// prints (a table for people, CSV, JSON). The front end opens the journal, runs the query
// and prints what FormatRecords gives.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "JournalStore.h"
#include "RunRecord.h"

namespace burnix {

enum class JournalOutput { Table, Csv, Json };

struct JournalCommand {
  JournalQuery Query;
  JournalOutput Output = JournalOutput::Table;
  std::optional<QString> Setting;  // --journal: the journal setting for this command only
  bool Help = false;
};

// Reads the arguments after the word "journal". Refused, with the reason, for an unknown
// option, a missing or bad value, or --csv with --json.
std::optional<JournalCommand> ParseJournalCommand(const QStringList& args, QString* error);
QString JournalCommandUsage();

// The records in the chosen form. The table has one line per record: start (UTC),
// station, serial, status, operation and run id, under a header line.
QString FormatRecords(const std::vector<RunRecord>& records, JournalOutput output);

}  // namespace burnix
